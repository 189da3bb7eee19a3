#pragma once
// The layer every command on the engine's instrument document passes on its
// way to the reducers, whichever entry it came by (a JSON request or a typed
// command of the audio object), so both entries give the same document and
// journal:
//
// - the Strap's step sequencer: in LOAD mode (LOAD on, RUN off) a played
//   note and every press of REST or TIE is appended to the stored sequence
//   by a "sequence.set" of its own, journaled as caused by the press and
//   sent by the press's sender; a press that cannot store anything is
//   refused with the reason, before it reaches the reducer;
// - the Dust and Console kits: a "panel.set" of a generic voice knob goes
//   to the voice the kit's selector picks;
// - every other design: the command as it came.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/src/commands/command_request.h"
#include "engine/src/commands/document_commands.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/commands/instrument_document.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/kit_voice_values.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// The Strap's TIE key went down with this "panel.set" payload: the name is
// "seq_tie", the payload's "previous" is absent, not a number or below 0.5,
// and its "value" is a number of 0.5 or more.
bool strap_tie_value(std::string_view name, const nlohmann::json& payload);

// The JSON entry. Every command the store applies is applied to the
// design's document too, so that the design's readers follow; the outcome
// of a recorded step carries the document with the step and the journal
// entry of the command itself. Without `with_state` an outcome carries no
// copy of the document, except a Strap refusal's.
CommandOutcome engine_apply_command(EngineDesign& design, DocumentStore& store,
                                    CommandRequest request, bool with_state = true);

// What a typed command changes: the design whose document is the store's
// live copy, and the values in force the models read, refreshed after
// every change.
struct TypedCommandTarget {
  EngineDesign& design;
  DocumentStore& store;
  TrimmedSlots& values;
  const KitVoiceSlots& kit_slots;
  const KitVoiceKeys& kit_keys;
};

// Whether a typed "panel.set" of `key`, bound to `slot` of the values in
// force, only stores the value whatever the document holds: no Strap key
// whose acceptance and recorded step depend on the sequence, no kit value
// steered to the selected voice (or the selector that steers them).
bool typed_value_plain(const KitVoiceSlots& kits, std::string_view key, std::size_t slot);

// Whether a typed "panel.set" of `key`, bound to `slot`, may go by
// `engine_store_value`: every value but a kit's or the Strap's keys is
// plain; those take that entry's steps.
bool typed_value_stored(const KitVoiceSlots& kits, std::string_view key, std::size_t slot);

// A typed "panel.set" of `control` whose value the caller keeps in `slot`
// of the values in force (the engine's bound values), with the same
// acceptance and recorded step as the typed entry: the value is stored
// ahead of the document and journaled, then the kit step follows or the
// Strap's press records its step. `slot` is the one the value lands in (a
// kit's generic control already taken to the selected voice's own).
// Allocates nothing, but for a recorded step as the typed entry.
CommandAnswer engine_store_value(const TypedCommandTarget& target, const DocumentStore::BoundControl& control,
                                 std::size_t slot, double value, std::string_view participant);

// The typed entry, on the audio thread: nothing here allocates, except a
// recorded step that makes the sequence longer than the typed commands'
// fixed storage (kMaxCommandSteps); that one goes the JSON way.
CommandAnswer engine_apply_command(const TypedCommandTarget& target, const DocumentCommand& command,
                                   std::string_view participant);

}  // namespace engine
