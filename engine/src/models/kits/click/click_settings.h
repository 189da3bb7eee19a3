#pragma once
// What the Click reads of its controls, once per note or render call: each
// voice's own controls, the sixteen lanes' step switches, the kit's volume,
// shuffle and "wired" switch. The slot form reads the slots bound once per
// design (the audio thread); the map form reads a design and a map of
// overrides (tests and tools) and gives the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/click/click_voices.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {

inline constexpr std::size_t kClickLaneCount = 16;
inline constexpr std::size_t kClickLaneSteps = 16;

// The pattern's lanes in the order they strike, each by its voice's id; a
// lane's step controls are its id, "_step_" and the step number 1 to 16.
inline constexpr std::array<std::string_view, kClickLaneCount> click_lanes{
    "bd", "sd", "ch", "cl", "lt", "ht", "oh", "lc", "hc", "rs", "ri", "cr", "rv", "cb", "tb", "hp"};

// One lane: the row it strikes (none for a lane whose id names no voice)
// and its switched-on steps, bit s − 1 for step s.
struct ClickLaneReading {
  std::optional<std::size_t> row;
  std::uint16_t steps = 0;

  bool operator==(const ClickLaneReading&) const = default;
};

struct ClickSettings {
  std::array<KitRowControls, kClickVoiceCount> rows{};
  std::array<ClickLaneReading, kClickLaneCount> lanes{};
  double gain = 0.0;  // "volume", held to 0 .. 1
  bool shuffle = false;
  bool wired = false;
};

// The params of a strike of `row` at `velocity`.
KitVoiceParams click_strike_params(const ClickSettings& settings, std::size_t row, double velocity);

// The kit's control slots, found once per design.
class ClickBinding {
 public:
  ClickBinding() = default;
  explicit ClickBinding(const TrimmedSlots& values);

  ClickSettings read(const TrimmedSlots& values) const;
  // A note's strike reads its row's controls only.
  KitRowControls read_row(std::size_t row, const TrimmedSlots& values) const;

 private:
  KitRowBinding rows_;
  std::array<std::array<std::optional<std::size_t>, kClickLaneSteps>, kClickLaneCount> steps_{};
  std::optional<std::size_t> volume_, shuffle_, wired_;
};

// The design's values with `overrides` laid over them.
ClickSettings click_settings(const EngineDesign& design, const ControlValues& overrides);

}  // namespace engine
