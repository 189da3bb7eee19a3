#pragma once
// What the code all models share needs to know about the models that play a
// design, kept with the design's kinds: one row per model family, read
// through the design's kinds (design_kinds.h) that were found once when
// the design was bound. Shared code asks these facts; it never tests a
// design for a family itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/design/design_kinds.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"

namespace engine {

// Which kit's per-voice controls the generic panel controls stand for.
enum class KitVoices : std::uint8_t { None, Dust, Console };

// The facts of every family the design belongs to, taken together.
struct ModelFacts {
  // The Strap: tunes to its "reference_pitch" control (69 its reference
  // note) and its panel keys record sequencer steps.
  bool strap_panel = false;
  // The note the design's pitch is reckoned from, where its model fixes it
  // rather than its "reference_pitch" control: 69 for the Strap, 45 for
  // the Pin.
  std::optional<double> reference_note;
  // The Copy: a note plays one of its drum voices at the voice's recorded
  // pitch, not an equal-tempered one.
  bool copy_pitch = false;
  // The Pilot: its "legato" switch holds the glide to notes played legato.
  bool pilot_legato = false;
  // The Titan: the "voice_mode" control picks how its layers share voices.
  bool titan_layers = false;
  // The two-oscillator voice: its amplifier may follow the second envelope,
  // and its control tables are its own.
  bool two_oscillators = false;
  // The Click, Console and Song play their own patterns, never the generic
  // sequencer.
  bool own_sequencer = false;
  // A modular patch runs the generic sequencer whether or not the design
  // has the feature.
  bool patch_sequencer = false;
  // The Station's one-measure step sequencer is part of the model: its
  // manual's sequencer block is the eight-timbre song recorder, which the
  // catalogue realises as the parts, so no design lights the feature for it.
  bool station_sequencer = false;
  // The Clav's recording sequencer, the Pocket's tape tricks and the Mini's
  // A-440 tone: layers the factory puts over the design's model.
  bool clav_sequencer = false;
  bool pocket_tape = false;
  bool a440_tone = false;
  KitVoices kit_voices = KitVoices::None;
  // Which per-model states a voice of the design carries.
  VoiceStateFlags voice_states;
};

ModelFacts model_facts(const DesignKinds& kinds);
// The facts of the kinds the design was bound with.
ModelFacts design_facts(const EngineDesign& design);

// ---- the controls a family's model reads ------------------------------------

using OwnsControl = bool (*)(std::string_view);
using NoteControls = void (*)(const EngineDesign&, std::vector<std::string_view>&);

// When the unused-control notes add a family's notes: with the models,
// after the patch's and the stages' notes, or last.
enum class NotePhase : std::uint8_t { Models, AfterPatch, Last };

struct FamilyControls {
  DesignFamily family;
  // The controls the stage step leaves to the model even when the design
  // lacks their stage.
  OwnsControl stage_exempt = nullptr;
  // Adds the design's controls the model has no use for.
  NoteControls note_unused = nullptr;
  NotePhase phase = NotePhase::Models;
  // The model's voice has no gate width and no accent of the generic kind.
  bool claims_gate_and_accent = false;
  // The model's voice tunes to "reference_pitch".
  bool keeps_reference_pitch = false;
};

// In the order the notes are added.
std::span<const FamilyControls> family_controls();

}  // namespace engine
