#pragma once
// The Dust and Console kits share one set of panel knobs among their drum
// voices: the generic controls (`voice_level` ...) stand for whichever voice
// the selector picks, beside one control per voice and field (`kick_level`).
// These keep the two views in step: the values in force show the selected
// voice's values under the generic names, an override of a generic control
// lands on the selected voice, and a "panel.set" of a generic control is
// redirected to the selected voice's own control.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/commands/command_request.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// The selected voice, 0-based, from the 1-based selector in `values`
// ("scan" of 26 voices, default 15; "voice" of 12, default 2).
std::size_t dust_scan(const ControlValues& values);
std::size_t console_voice_select(const ControlValues& values);

// The kit step of the values in force, on the name-keyed map; nothing
// unless the design has all of the kit's blocks.
void dust_selected_voice_values(const EngineDesign& design, ControlValues& values);
void console_selected_voice_values(const EngineDesign& design, ControlValues& values);

// A "panel.set" of a generic control, with the key of the voice the stored
// selector picks; any other command as it came.
CommandRequest dust_voice_values(const EngineDesign& design, CommandRequest command);
CommandRequest console_voice_values(const EngineDesign& design, CommandRequest command);

// The same redirect for a typed "panel.set", by the Dust's table when the
// design is the Dust kit and by the Console's otherwise (none for other
// designs). The voices' own control names are made once per design, so a
// redirect on the audio thread allocates nothing.
class KitVoiceKeys {
 public:
  KitVoiceKeys() = default;
  explicit KitVoiceKeys(const EngineDesign& design);

  // The selected voice's own control for a generic one; any other key as
  // it came. The view lives as long as this or `key`.
  std::string_view redirect(const EngineDesign& design, std::string_view key) const;

 private:
  std::string_view selector_;
  double default_select_ = 1.0;
  std::size_t voice_count_ = 0;
  std::vector<std::string_view> generic_;  // per field
  std::vector<std::string> own_;           // voice * fields + field
};

// The same kit step on the value slots, bound once per design so that the
// audio thread rewrites the selected voice's entries in place without
// allocating. The generic slots hold the step's result, so the step must
// start again from the stored values whenever one of its slots changes.
class KitVoiceSlots {
 public:
  KitVoiceSlots() = default;
  KitVoiceSlots(const EngineDesign& design, const TrimmedSlots& values);

  // The slot is one the kit step reads or writes.
  bool touches(std::size_t slot) const;
  // Reads the kit step's slots again from the design's document, then runs
  // the step: the Console first, then the Dust.
  void apply(const EngineDesign& design, TrimmedSlots& values) const;

  // The audio thread's way in, on the slots alone. The slot a value set on
  // `slot` is stored in: for a generic control the selected voice's own
  // (picked by the stored selector, as the "panel.set" redirect picks it),
  // none when the design lacks that control; any other slot itself.
  std::optional<std::size_t> target(const TrimmedSlots& values, std::size_t slot) const;
  // The step again after a value was stored into one of its slots: from
  // what each slot last read of the document or was stored ahead, so that
  // it gives what `apply` would once the document held the stored values.
  // Reads no map and allocates nothing.
  void follow(TrimmedSlots& values) const;

  // Every slot the kit step reads or writes, sorted.
  std::span<const std::size_t> touched() const { return touched_; }

 private:
  struct Kit {
    std::optional<std::size_t> selector;
    double default_select = 1.0;
    std::size_t voice_count = 0;
    std::vector<std::optional<std::size_t>> generic;    // per field
    std::vector<std::optional<std::size_t>> per_voice;  // voice * fields + field
  };
  void step(TrimmedSlots& values) const;

  std::vector<Kit> kits_;
  std::vector<std::size_t> touched_;  // sorted
};

}  // namespace engine
