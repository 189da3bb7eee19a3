#pragma once
// The Station's 32 stored waveforms: synthesised once per process, then
// shared read-only by every Station voice, which holds plain references.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

inline constexpr std::size_t kStationWaveCount = 32;
// Every waveform is stored at this rate.
inline constexpr double kStationWaveRate = 32000.0;

struct StationWaveform {
  // Signed 16-bit words at kStationWaveRate: attack_len words that play once,
  // then loop_len words that repeat.
  std::vector<std::int16_t> samples;
  std::uint32_t attack_len = 0;
  std::uint32_t loop_len = 1;
  // The pitch the waveform sounds when played at kStationWaveRate.
  double base_hz = 0.0;
  bool pitched = true;
};

// The whole bank, built on the first call (reached when a Station model is
// built, never from the audio thread).
std::span<const StationWaveform, kStationWaveCount> station_waveform_bank();

// One waveform; the wave number is held to 0..31.
const StationWaveform& station_waveform(std::int64_t wave);

}  // namespace engine
