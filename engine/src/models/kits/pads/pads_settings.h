#pragma once
// What the Pads kit reads of its controls, once per note or render call:
// the kit's own controls, the module's tone and decay of each voice and the
// level and ring of the pad that strikes it. The slot form reads the slots
// bound once per design (the audio thread); the map form reads a design and
// a map of overrides (tests and tools) and gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/pads/pads_voices.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

// One voice's controls as `control_value` reads them (a control the design
// lacks reads 0).
struct PadsRowSettings {
  double tone = 0.0;       // the module's "synth_<id>_tone"
  double decay = 0.0;      // the module's "synth_<id>_decay"
  double pad_level = 0.0;  // the pad's "<pad>_level"
  double pad_decay = 0.0;  // the pad's "<pad>_decay"
  bool has_pad = false;    // whether a pad strikes the voice

  bool operator==(const PadsRowSettings&) const = default;
};

struct PadsSettings {
  double out_level = 0.0;
  double source = 0.0;  // 1 pads, 2 both, 3 the pattern alone
  double swing = 0.0;
  double pattern = 0.0;
  double synth_level = 0.0;
  double synth_tone = 0.0;
  std::array<PadsRowSettings, kPadsRowCount> rows{};

  bool operator==(const PadsSettings&) const = default;
};

// The controls' slots, found once per design.
struct PadsBinding {
  PadsBinding() = default;
  explicit PadsBinding(const TrimmedSlots& values);

  struct Row {
    std::optional<std::size_t> tone, decay, pad_level, pad_decay;
  };
  std::optional<std::size_t> out_level, source, swing, pattern, synth_level, synth_tone;
  std::array<Row, kPadsRowCount> rows{};
};

PadsSettings pads_settings(const PadsBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
PadsSettings pads_settings(const EngineDesign& design, const ControlValues& overrides);

// A strike of `row` (0 to 5) at `velocity`; `with_pad` for a pad's strike,
// whose level and ring join the module's.
KitVoiceParams pads_voice_params(const PadsSettings& settings, std::size_t row, double velocity,
                                 bool with_pad);

}  // namespace engine
