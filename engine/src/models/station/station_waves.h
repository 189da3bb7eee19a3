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

// The figures one waveform is synthesised from. Pitched rows sum whole-cycle
// partials over the loop; noise rows band-limit a noise stream and crossfade
// the loop's end into its start. Columns a row's kind does not use hold
// filler values.
struct StationWaveRow {
  double root_note = 60.0;          // MIDI note of the waveform's pitch
  std::uint32_t harmonics = 1;      // highest harmonic number
  double slope = 1.0;               // partial i has amplitude i^-slope
  double even_cut = 0.0;            // even partials scaled by 1 - even_cut
  double stretch = 0.0;             // partial i sits at i * (1 + stretch * (i^2 - 1))
  double attack_brightness = 0.0;   // extra level of upper partials in the attack
  double brightness_ms = 40.0;      // decay of that extra brightness
  double burst_level = 0.0;         // noise burst (pitched) or accent (noise)
  double burst_ms = 20.0;           // decay of burst, accent and tone
  double formant_centre = 0.0;      // in harmonic numbers
  double formant_width = 2.0;       // in harmonic numbers
  double formant_gain = 0.0;        // extra gain at the centre, 0 = none
  double loop_ms = 500.0;
  double attack_ms = 40.0;
  double sweep_ratio = 0.0;         // starting pitch ratio of the attack, 0 = none
  double noise_low_hz = 100.0;      // one-pole high-pass corner of a noise row
  double noise_high_hz = 4000.0;    // one-pole low-pass corner of a noise row
  double tone_level = 0.0;          // tone added to a noise row's attack
  bool noise = false;
};

// The whole bank, built on the first call (reached when a Station model is
// built, never from the audio thread).
std::span<const StationWaveform, kStationWaveCount> station_waveform_bank();

// One waveform; the wave number is held to 0..31.
const StationWaveform& station_waveform(std::int64_t wave);

// The figures of the bank's rows, in row order.
std::span<const StationWaveRow, kStationWaveCount> station_wave_rows();

// Synthesises one waveform from its figures; `row` seeds its noise, so the
// same figures and row give the same words on every run.
StationWaveform station_build_waveform(const StationWaveRow& figures, std::uint32_t row);

// How many samples a noise loop of `loop_len` samples crossfades at its join.
std::uint32_t station_noise_crossfade_len(std::uint32_t loop_len);

}  // namespace engine
