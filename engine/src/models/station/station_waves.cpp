#include "engine/src/models/station/station_waves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

// Stand-in for the synthesised bank that replaces it: every row is one
// 128-word sine period looped, sounding 250 Hz at the stored rate.
StationWaveform station_stand_in_wave() {
  constexpr std::uint32_t kLength = 128;
  StationWaveform wave;
  wave.samples.resize(kLength);
  for (std::uint32_t i = 0; i < kLength; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / kLength;
    wave.samples[i] = static_cast<std::int16_t>(std::lround(0.5 * 32767.0 * std::sin(phase)));
  }
  wave.attack_len = 0;
  wave.loop_len = kLength;
  wave.base_hz = kStationWaveRate / kLength;
  return wave;
}

}  // namespace

std::span<const StationWaveform, kStationWaveCount> station_waveform_bank() {
  static const std::array<StationWaveform, kStationWaveCount> bank = [] {
    std::array<StationWaveform, kStationWaveCount> rows;
    rows.fill(station_stand_in_wave());
    return rows;
  }();
  return bank;
}

const StationWaveform& station_waveform(std::int64_t wave) {
  const std::int64_t row = std::clamp<std::int64_t>(wave, 0, kStationWaveCount - 1);
  return station_waveform_bank()[static_cast<std::size_t>(row)];
}

}  // namespace engine
