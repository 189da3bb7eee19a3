#pragma once
// What the Steps kit reads of its controls, once per note or render call:
// the five kit-wide knobs and every row's own controls. The slot form reads
// the slots bound once per design (the audio thread); the map form reads a
// design and a map of overrides (tests and tools) and gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/steps/steps_voices.h"

namespace engine {

struct StepsSettings {
  double volume = 0.0;
  double bass_swap = 0.0;
  double voice_level = 0.0;
  double voice_tune = 0.0;  // cents
  double voice_decay = 0.0;
  std::array<KitRowControls, kStepsChannels> rows{};
};

// The kit's slots, found once per design.
struct StepsBinding {
  StepsBinding() = default;
  explicit StepsBinding(const TrimmedSlots& values);

  std::optional<std::size_t> volume, bass_swap, voice_level, voice_tune, voice_decay;
  KitRowBinding rows;
};

StepsSettings steps_settings(const StepsBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
StepsSettings steps_settings(const EngineDesign& design, const ControlValues& overrides);

}  // namespace engine
