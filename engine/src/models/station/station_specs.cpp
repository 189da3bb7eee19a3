/*
 * Reads the instrument's stated figures and derives from them how many oscillators there are and
 * what a voice costs. Each table row is looked up by label among the stated values, with its
 * default and scale passed along; five of the results then become the figures that the budget and
 * cost are worked out from.
 */
#include "engine/src/models/station/station_specs.h"

#include <algorithm>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr std::array<StationSpecRow, kStationSpecCount> kStationSpecRows{{
    {"Single-mode voice count", 16, 1},
    {"Single-mode oscillator count", 16, 1},
    {"Double-mode voice count", 8, 1},
    {"Double-mode oscillator count", 16, 1},
    {"Keyboard size", 61, 1},
    // Stated in units of 2^20 words.
    {"Waveform memory word capacity", 2097152, 1048576},
    {"Quantization", 16, 1},
    {"DAC resolution", 16, 1},
    {"Filter slope", 24, 1},
    {"Effect systems", 2, 1},
    {"Sequencer timbre count", 8, 1},
    {"Sequencer track count", 8, 1},
}};

std::uint64_t station_at_least_one(double x) {
  // A cost of 0 would let voices start without ever using up the budget.
  return std::max<std::uint64_t>(common::saturating_nearest<std::uint64_t>(x), 1);
}

}  // namespace

std::span<const StationSpecRow, kStationSpecCount> station_spec_rows() { return kStationSpecRows; }

StationSpecs station_specs(std::span<const ModelValue> stated) {
  StationSpecs specs;
  for (std::size_t i = 0; i < kStationSpecCount; ++i) {
    const StationSpecRow& row = kStationSpecRows[i];
    specs[i] = stage_default_note(stated, row.label, row.default_value, row.scale);
  }
  return specs;
}

StationFigures station_figures(const StationSpecs& specs) {
  // These are row positions in kStationSpecRows, so moving a row changes what is read; 7 is the
  // DAC resolution, not the quantization at 6.
  return {specs[0].value, specs[1].value, specs[2].value, specs[3].value, specs[7].value};
}

std::uint64_t station_oscillator_budget(const StationFigures& figures) {
  return station_at_least_one(figures.single_oscillators);
}

std::uint64_t station_oscillator_cost(const StationFigures& figures, bool double_mode) {
  const double oscillators = double_mode ? figures.double_oscillators : figures.single_oscillators;
  const double voices = double_mode ? figures.double_voices : figures.single_voices;
  // By the default rows a single-mode voice costs 16 / 16 = 1 and a double-mode voice 16 / 8 = 2,
  // so a budget of 16 holds eight double-mode voices. Holding the divisor to at least 1 avoids
  // dividing by zero.
  return station_at_least_one(oscillators / std::max(voices, 1.0));
}

}  // namespace engine
