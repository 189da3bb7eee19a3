#pragma once
// The figures of the modelled instrument that size the Station's polyphony
// and its output converter: each the manual's stated value when the design
// states it, else the engine's own default, with where it came from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/src/controls/manual_text.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

inline constexpr std::size_t kStationSpecCount = 12;

using StationSpec = StageFigure;
using StationSpecs = std::array<StationSpec, kStationSpecCount>;

struct StationSpecRow {
  std::string_view label;
  double default_value = 0.0;
  double scale = 1.0;
};

// The twelve figures in their fixed order.
std::span<const StationSpecRow, kStationSpecCount> station_spec_rows();

// Each row looked up among the design's stated values.
StationSpecs station_specs(std::span<const ModelValue> stated);

// The numbers the notes and the render read, taken once from the specs so
// that the audio thread copies no text.
struct StationFigures {
  double single_voices = 16.0;
  double single_oscillators = 16.0;
  double double_voices = 8.0;
  double double_oscillators = 16.0;
  double dac_bits = 16.0;
};

StationFigures station_figures(const StationSpecs& specs);

// max(round(single-mode oscillators), 1).
std::uint64_t station_oscillator_budget(const StationFigures& figures);
// Oscillators a voice of a double or single part costs, at least 1.
std::uint64_t station_oscillator_cost(const StationFigures& figures, bool double_mode);

}  // namespace engine
