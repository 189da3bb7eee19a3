#pragma once
// What the Grid reads of its controls, once per note or render call: each
// row's level, pitch and decay, the kit-wide trims over them, the trigger
// threshold, the master tune, the mix gain and the master low-pass. The
// slot form reads the slots bound once per design (the audio thread); the
// map form reads a design and a map of overrides (tests and tools) and
// gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/grid/grid_voices.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

// One row's controls, as `control_value` reads them (a control the design
// lacks reads 0).
struct GridRowSettings {
  double level = 0.0;
  double pitch = 0.0;
  double decay = 0.0;

  bool operator==(const GridRowSettings&) const = default;
};

struct GridSettings {
  double voice_level = 0.0;
  double voice_pitch = 0.0;
  double voice_decay = 0.0;
  double threshold = 0.0;
  double tune = 0.0;  // hundredths of a semitone
  double mix = 0.0;
  double filter = 0.0;  // Hz
  std::array<GridRowSettings, kGridRowCount> rows{};

  bool operator==(const GridSettings&) const = default;
};

// The controls' slots, found once per design.
struct GridBinding {
  GridBinding() = default;
  explicit GridBinding(const TrimmedSlots& values);

  struct Row {
    std::optional<std::size_t> level;
    std::optional<std::size_t> pitch;
    std::optional<std::size_t> decay;
  };
  std::optional<std::size_t> voice_level;
  std::optional<std::size_t> voice_pitch;
  std::optional<std::size_t> voice_decay;
  std::optional<std::size_t> threshold;
  std::optional<std::size_t> tune;
  std::optional<std::size_t> mix;
  std::optional<std::size_t> filter;
  std::array<Row, kGridRowCount> rows{};
};

GridSettings grid_settings(const GridBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
GridSettings grid_settings(const EngineDesign& design, const ControlValues& overrides);

// The strike of `row` (0 to 14) at `velocity`: silent at or below the
// threshold, though it still takes a voice and chokes its alias.
KitVoiceParams grid_voice_params(const GridSettings& settings, std::size_t row, double velocity);
KitVoiceParams grid_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                 double velocity);

// The mix gain, 0 to 2.
double grid_mix_gain(const GridSettings& settings);
// The master low-pass corner, 20 Hz to 20 kHz.
double grid_filter_hz(const GridSettings& settings);

}  // namespace engine
