#include "engine/src/models/station/station_waves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/saturating.h"

namespace engine {

namespace {

constexpr double kStationTwoPi = 2.0 * std::numbers::pi;
// Samples per millisecond at the stored rate.
constexpr double kStationSamplesPerMs = kStationWaveRate / 1000.0;
// Partials whose whole-cycle frequency lies above this stop the series.
constexpr double kStationTopPartialHz = 14500.0;
// One-pole low-pass of white noise at 5 kHz, 32 kHz rate: the attack burst.
constexpr double kStationBurstSmoothing = 0.6253442610954423;
// The longest crossfade at a noise loop's join.
constexpr std::uint32_t kStationMaxCrossfade = 384;
// The fade-in that makes every attack start from silence.
constexpr std::uint32_t kStationFadeInLen = 24;
constexpr double kStationTargetRms = 0.2;
constexpr double kStationPeakLimit = 0.97;
constexpr double kStationWordScale = 32767.0;

// root, harmonics, slope, even_cut, stretch, attack_brightness,
// brightness_ms, burst_level, burst_ms, formant_centre, formant_width,
// formant_gain, loop_ms, attack_ms, sweep_ratio, noise_low_hz,
// noise_high_hz, tone_level, noise.
constexpr std::array<StationWaveRow, kStationWaveCount> kStationWaveRows{{
    {60, 24, 1.3, 0, 0.00003, 4, 25, 0.25, 15, 0, 2, 0, 350, 70, 0, 100, 4000, 0, false},
    {72, 7, 1.8, 0, 0.01, 3, 30, 0.08, 10, 0, 2, 0, 350, 50, 0, 100, 4000, 0, false},
    {60, 6, 1, 0, 0, 2, 20, 0.4, 8, 4, 0.6, 2.5, 300, 40, 0, 100, 4000, 0, false},
    {55, 28, 1, 0, 0, 5, 30, 0.15, 12, 0, 2, 0, 350, 60, 0, 100, 4000, 0, false},
    {55, 18, 1.4, 0, 0, 3, 25, 0.2, 10, 3, 2, 1.5, 350, 50, 0, 100, 4000, 0, false},
    {72, 10, 0.6, 0, 0.08, 2, 40, 0.1, 10, 0, 2, 0, 500, 60, 0, 100, 4000, 0, false},
    {79, 8, 1, 0.5, 0.04, 1.5, 30, 0, 20, 0, 2, 0, 450, 50, 0, 100, 4000, 0, false},
    {55, 14, 0.7, 0, 0, 6, 14, 0.5, 8, 0, 2, 0, 300, 40, 0, 100, 4000, 0, false},
    {55, 20, 1.2, 0, 0, 0, 40, 0, 20, 0, 2, 0, 700, 40, 0, 100, 4000, 0, false},
    {60, 30, 0.9, 0, 0, 0, 40, 0.05, 60, 0, 2, 0, 600, 80, 0, 100, 4000, 0, false},
    {57, 20, 1, 0, 0, 0, 40, 0, 20, 4, 1.5, 3, 650, 60, 0, 100, 4000, 0, false},
    {76, 21, 0.2, 0, 0, 0, 40, 0.3, 120, 0, 2, 0, 500, 120, 0, 100, 4000, 0, false},
    {58, 22, 0.8, 0, 0, 1.5, 80, 0, 20, 5, 3, 1.5, 500, 90, 0, 100, 4000, 0, false},
    {60, 15, 1, 0.9, 0, 1, 40, 0, 20, 0, 2, 0, 500, 60, 0, 100, 4000, 0, false},
    {60, 8, 0.5, 0.2, 0, 0, 40, 0, 20, 0, 2, 0, 450, 30, 0, 100, 4000, 0, false},
    {55, 30, 0.8, 0, 0, 0.5, 100, 0.1, 100, 0, 2, 0, 600, 110, 0, 100, 4000, 0, false},
    {36, 3, 3, 0, 0, 0, 40, 0, 20, 0, 2, 0, 500, 40, 0, 100, 4000, 0, false},
    {40, 14, 1.4, 0, 0, 3, 30, 0.2, 10, 0, 2, 0, 450, 50, 0, 100, 4000, 0, false},
    {60, 40, 1, 0, 0, 0, 40, 0, 20, 0, 2, 0, 400, 30, 0, 100, 4000, 0, false},
    {60, 30, 1, 1, 0, 0, 40, 0, 20, 0, 2, 0, 400, 30, 0, 100, 4000, 0, false},
    {48, 40, 0.6, 0, 0, 0, 40, 0, 20, 6, 2, 5, 500, 40, 0, 100, 4000, 0, false},
    {55, 28, 0.8, 0, 0, 0, 40, 0.15, 40, 8, 2.5, 3, 500, 70, 0, 100, 4000, 0, false},
    {36, 30, 1, 0.3, 0, 2, 40, 0, 20, 0, 2, 0, 500, 40, 0, 100, 4000, 0, false},
    {48, 36, 1, 0, 0, 0, 40, 0, 20, 3, 0.6, 3, 450, 30, 0, 100, 4000, 0, false},
    {36, 2, 1, 0, 0, 0, 40, 0.3, 8, 0, 2, 0, 300, 120, 6, 100, 4000, 0, false},
    {55, 12, 1, 0, 0, 0, 40, 1.5, 60, 0, 2, 0, 400, 90, 0, 180, 9000, 0.6, true},
    {60, 12, 1, 0, 0, 0, 40, 1, 30, 0, 2, 0, 300, 30, 0, 6000, 15000, 0, true},
    {45, 3, 1, 0, 0, 0, 40, 0.15, 8, 0, 2, 0, 300, 110, 2.5, 100, 4000, 0, false},
    {60, 12, 1, 0, 0, 0, 40, 0, 20, 0, 2, 0, 600, 20, 0, 60, 9000, 0, true},
    {60, 12, 1, 0, 0, 0, 40, 3, 4, 0, 2, 0, 120, 8, 0, 1500, 12000, 0, true},
    {60, 14, 0.3, 0, 0.15, 0, 40, 0, 20, 0, 2, 0, 800, 60, 0, 100, 4000, 0, false},
    {36, 12, 1, 0, 0, 0, 40, 1, 50, 0, 2, 0, 400, 100, 0, 40, 1500, 0.8, true},
}};

// 32-bit xorshift, seeded by the row, so every waveform is the same on every
// run and thread.
struct StationNoise {
  std::uint32_t state = 0;

  explicit StationNoise(std::uint32_t row)
      : state(((row + 1u) * 2654435761u) ^ 2654435769u) {}

  // The next value in [0, 1).
  double unit() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 4294967296.0;
  }
};

std::uint32_t station_samples_of_ms(double ms) {
  return common::saturating_nearest<std::uint32_t>(ms * kStationSamplesPerMs);
}

// The half-cosine fade from 1 to 0 over the attack, one value per sample.
std::vector<double> station_raised_fade(std::uint32_t attack_len) {
  std::vector<double> raised(attack_len);
  const double h = static_cast<double>(attack_len);
  for (std::uint32_t j = 0; j < attack_len; ++j) {
    raised[j] = (std::cos(std::numbers::pi * static_cast<double>(j) / h) + 1.0) / 2.0;
  }
  return raised;
}

// A pitched row: whole-cycle partials over the loop, so it repeats without a
// join, plus the attack's extra brightness, pitch sweep and noise burst.
std::vector<double> station_pitched_buffer(const StationWaveRow& row, double root_hz,
                                           std::uint32_t attack_len, StationNoise& noise,
                                           StationWaveform& wave) {
  const double period = kStationWaveRate / root_hz;
  const double cycles =
      std::max(common::round_half_away(row.loop_ms * kStationSamplesPerMs / period), 1.0);
  const std::uint32_t loop_len = common::saturating_nearest<std::uint32_t>(period * cycles);
  const double n = static_cast<double>(loop_len);
  wave.loop_len = loop_len;
  wave.base_hz = cycles * kStationWaveRate / n;

  const std::size_t total = static_cast<std::size_t>(attack_len) + loop_len;
  std::vector<double> buffer(total, 0.0);
  const std::vector<double> raised = station_raised_fade(attack_len);
  std::vector<double> brightness(attack_len);
  const double brightness_len = std::max(row.brightness_ms * kStationSamplesPerMs, 1.0);
  for (std::uint32_t j = 0; j < attack_len; ++j) {
    brightness[j] = std::exp(-3.0 * static_cast<double>(j) / brightness_len) * raised[j];
  }

  // At least the fundamental is considered, so the brightness spread never
  // divides by zero.
  const std::uint32_t top = std::max<std::uint32_t>(row.harmonics, 1);
  const double top_harmonic = static_cast<double>(top);
  double amp_sum = 0.0;
  for (std::uint32_t i = 1; i <= top; ++i) {
    const double di = static_cast<double>(i);
    const double k = std::max(
        common::round_half_away((1.0 + row.stretch * (di * di - 1.0)) * di * cycles), 1.0);
    if (k * kStationWaveRate / n > kStationTopPartialHz) break;
    double formant = 1.0;
    if (row.formant_gain != 0.0) {
      const double distance = (di - row.formant_centre) / row.formant_width;
      formant = 1.0 + row.formant_gain * std::exp(-(distance * distance));
    }
    const double parity = (i % 2 == 1) ? 1.0 : 1.0 - row.even_cut;
    const double amp = std::pow(di, -row.slope) * parity * formant;
    const double phase = noise.unit() * kStationTwoPi;
    if (amp > 0.000001) {
      const double spread = di / top_harmonic;
      for (std::size_t j = 0; j < attack_len; ++j) {
        const double arg = static_cast<double>(j) * kStationTwoPi * k / n + phase;
        buffer[j] += std::sin(arg) * amp * (brightness[j] * spread * row.attack_brightness + 1.0);
      }
      // Past the attack the brightness factor is exactly 1.
      for (std::size_t j = attack_len; j < total; ++j) {
        const double arg = static_cast<double>(j) * kStationTwoPi * k / n + phase;
        buffer[j] += std::sin(arg) * amp;
      }
    }
    amp_sum += amp;
  }

  const double h = static_cast<double>(attack_len);
  if (row.sweep_ratio != 0.0 && attack_len > 0) {
    double theta = 0.0;
    for (std::uint32_t j = 0; j < attack_len; ++j) {
      const double ratio =
          std::exp(-static_cast<double>(j) / (h / 6.0)) * (row.sweep_ratio - 1.0) + 1.0;
      theta += kStationTwoPi * wave.base_hz * ratio / kStationWaveRate;
      buffer[j] += raised[j] * std::sin(theta) * amp_sum * 1.2;
    }
  }

  if (row.burst_level > 0.0 && attack_len > 0) {
    const double burst_len = std::max(row.burst_ms * kStationSamplesPerMs, 1.0);
    double smoothed = 0.0;
    for (std::uint32_t j = 0; j < attack_len; ++j) {
      const double white = 2.0 * noise.unit() - 1.0;
      smoothed += (white - smoothed) * kStationBurstSmoothing;
      buffer[j] += raised[j] * std::exp(-static_cast<double>(j) / (burst_len / 2.0)) * amp_sum *
                   row.burst_level * smoothed;
    }
  }
  return buffer;
}

// A noise row: band-limited noise, an accented attack with a decaying tone,
// and a loop whose end is crossfaded into its start so the wrap continues the
// noise without a step.
std::vector<double> station_noise_buffer(const StationWaveRow& row, double root_hz,
                                         std::uint32_t attack_len, StationNoise& noise,
                                         StationWaveform& wave) {
  const std::uint32_t loop_len = station_samples_of_ms(row.loop_ms);
  const std::uint32_t fade_len = station_noise_crossfade_len(loop_len);
  wave.loop_len = loop_len;
  wave.base_hz = root_hz;

  const std::size_t body = static_cast<std::size_t>(attack_len) + loop_len;
  std::vector<double> value(body + fade_len);
  const double lp_coeff = 1.0 - std::exp(-kStationTwoPi * row.noise_high_hz / kStationWaveRate);
  const double hp_coeff = 1.0 - std::exp(-kStationTwoPi * row.noise_low_hz / kStationWaveRate);
  double lp = 0.0;
  double hp = 0.0;
  for (double& v : value) {
    const double white = 2.0 * noise.unit() - 1.0;
    lp += (white - lp) * lp_coeff;
    hp += (lp - hp) * hp_coeff;
    v = lp - hp;
  }

  double loop_energy = 0.0;
  for (std::size_t j = attack_len; j < body; ++j) loop_energy += value[j] * value[j];
  const double loop_root = std::sqrt(loop_energy);

  if (attack_len > 0) {
    const std::vector<double> raised = station_raised_fade(attack_len);
    const double burst_len = std::max(row.burst_ms * kStationSamplesPerMs, 1.0);
    const double root_len = std::sqrt(static_cast<double>(loop_len));
    for (std::uint32_t j = 0; j < attack_len; ++j) {
      const double dj = static_cast<double>(j);
      value[j] *= raised[j] * std::exp(-dj / (burst_len / 2.0)) * row.burst_level + 1.0;
      value[j] += std::sin(kStationTwoPi * root_hz * dj / kStationWaveRate) * raised[j] *
                  std::exp(-dj / (1.2 * burst_len)) * loop_root / root_len * row.tone_level * 6.0;
    }
  }

  std::vector<double> buffer(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(body));
  const double fade = static_cast<double>(fade_len);
  for (std::uint32_t j = 0; j < fade_len; ++j) {
    const double a = (static_cast<double>(j) + 0.5) / fade * std::numbers::pi / 2.0;
    buffer[attack_len + j] =
        std::cos(a) * value[body + j] + std::sin(a) * value[attack_len + j];
  }
  return buffer;
}

}  // namespace

std::uint32_t station_noise_crossfade_len(std::uint32_t loop_len) {
  return std::min(loop_len / 4, kStationMaxCrossfade);
}

StationWaveform station_build_waveform(const StationWaveRow& figures, std::uint32_t row) {
  StationWaveform wave;
  const double root_hz = 440.0 * std::pow(2.0, (figures.root_note - 69.0) / 12.0);
  const std::uint32_t attack_len = station_samples_of_ms(figures.attack_ms);
  StationNoise noise(row);
  wave.attack_len = attack_len;
  wave.pitched = !figures.noise;
  std::vector<double> buffer =
      figures.noise ? station_noise_buffer(figures, root_hz, attack_len, noise, wave)
                    : station_pitched_buffer(figures, root_hz, attack_len, noise, wave);

  // Every attack starts from silence; a waveform without one starts as it is.
  const std::uint32_t fade_in = std::min(attack_len, kStationFadeInLen);
  for (std::uint32_t j = 0; j < fade_in; ++j) {
    buffer[j] = buffer[j] * static_cast<double>(j) / static_cast<double>(kStationFadeInLen);
  }

  // The loop is brought to one RMS unless that would push a peak past the
  // limit, so every waveform plays at a like level without clipping.
  double loop_energy = 0.0;
  for (std::size_t j = attack_len; j < buffer.size(); ++j) loop_energy += buffer[j] * buffer[j];
  const double rms = std::sqrt(loop_energy / static_cast<double>(wave.loop_len));
  double peak = 1e-9;
  for (const double v : buffer) peak = std::max(peak, std::fabs(v));
  const double gain = std::min(kStationTargetRms / std::max(rms, 1e-9), kStationPeakLimit / peak);

  wave.samples.resize(buffer.size());
  for (std::size_t j = 0; j < buffer.size(); ++j) {
    wave.samples[j] = common::saturating_nearest<std::int16_t>(buffer[j] * gain * kStationWordScale);
  }
  return wave;
}

std::span<const StationWaveRow, kStationWaveCount> station_wave_rows() { return kStationWaveRows; }

std::span<const StationWaveform, kStationWaveCount> station_waveform_bank() {
  // One table for the process, built before any voice can play it: voices on
  // any thread read the same words and nothing is built or freed in a render.
  static const std::array<StationWaveform, kStationWaveCount> bank = [] {
    std::array<StationWaveform, kStationWaveCount> rows;
    for (std::uint32_t row = 0; row < kStationWaveCount; ++row) {
      rows[row] = station_build_waveform(kStationWaveRows[row], row);
    }
    return rows;
  }();
  return bank;
}

const StationWaveform& station_waveform(std::int64_t wave) {
  const std::int64_t row = std::clamp<std::int64_t>(wave, 0, kStationWaveCount - 1);
  return station_waveform_bank()[static_cast<std::size_t>(row)];
}

}  // namespace engine
