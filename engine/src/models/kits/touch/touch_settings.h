#pragma once
// What the Touch reads of its controls, once per note or render call: the
// pulse generator's tune and width, the noise's mix and colour, the output
// level and each band's pitch and decay. The slot form reads the slots bound
// once per design (the audio thread); the map form reads a design and a map
// of overrides (tests and tools) and gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

// As `control_value` reads them (a control the design lacks reads 0).
struct TouchSettings {
  double osc_tune = 0.0;  // 240 is unity
  double osc_width = 0.0;
  double noise_mix = 0.0;
  double noise_colour = 0.0;
  double out_level = 0.0;
  std::array<double, 3> pitch{};  // Hz, by band
  std::array<double, 3> decay{};  // seconds, by band

  bool operator==(const TouchSettings&) const = default;
};

// The controls' slots, found once per design.
struct TouchBinding {
  TouchBinding() = default;
  explicit TouchBinding(const TrimmedSlots& values);

  std::optional<std::size_t> osc_tune, osc_width, noise_mix, noise_colour, out_level;
  std::array<std::optional<std::size_t>, 3> pitch{};
  std::array<std::optional<std::size_t>, 3> decay{};
};

TouchSettings touch_settings(const TouchBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
TouchSettings touch_settings(const EngineDesign& design, const ControlValues& overrides);

}  // namespace engine
