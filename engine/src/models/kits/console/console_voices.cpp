#include "engine/src/models/kits/console/console_voices.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/tables/console.h"

namespace engine {
namespace {

constexpr double kConsoleTwoPi = 2.0 * std::numbers::pi;

// The voice's state slots: the read phase, the three smoothing stages and
// the smoothing coefficient, fixed for the voice, kept so that a frame
// takes no exponential for it (0 until the first frame).
constexpr std::size_t kConsoleReadSlot = 0;
constexpr std::size_t kConsoleSmoothSlot = 1;  // 1 to 3
constexpr std::size_t kConsoleSmoothStages = 3;
constexpr std::size_t kConsoleCoefficientSlot = 4;
// The noise band's coefficients, fixed for the voice like the smoothing's:
// alpha, the centre's cosine and the normaliser (never 0 once set).
constexpr std::size_t kConsoleBandAlphaSlot = 5;
constexpr std::size_t kConsoleBandCosineSlot = 6;
constexpr std::size_t kConsoleBandNormSlot = 7;

// A stored sound never plays faster than twenty times its own pitch.
constexpr double kConsoleMinRatio = 0.05;
constexpr double kConsoleNoiseShare = 0.8;
constexpr double kConsoleBandDivisor = 1.4;

constexpr std::string_view kConsoleControls[] = {"level", "pitch", "decay", "noise"};

// sin(2π f τ) at τ = L × x, taken as sin(K × x) with K = 2π × f × L.
double console_partial(double f, double length, double x) { return std::sin(kConsoleTwoPi * f * length * x); }

// A drum whose pitch falls from f_end + S to f_end = E / L at the rate k,
// over a burst of hash noise.
struct ConsoleSweep {
  double length, e, s, k, d_body, a_body, d_noise, a_noise;
};

constexpr ConsoleSweep kConsoleBassSweep{0.5, 24, 31, 26, 7, 1, 130, 0.3};
constexpr ConsoleSweep kConsoleTom1Sweep{0.42, 34.44, 18.942, 42, 8, 1, 60, 0.34};
constexpr ConsoleSweep kConsoleTom2Sweep{0.4, 44, 24.2, 42, 8, 1, 60, 0.34};
constexpr ConsoleSweep kConsoleTom3Sweep{0.38, 55.86, 30.723, 42, 8, 1, 60, 0.34};
constexpr ConsoleSweep kConsoleCongaSweep{0.32, 62.72, 68.992, 55, 9, 1.15, 70, 0.42};

double console_swept(const ConsoleSweep& w, double x) {
  const double tau = w.length * x;
  const double cycles = w.e * x + (w.s / w.k) * (1.0 - std::exp(-w.k * tau));
  return w.a_body * std::exp(-w.d_body * tau) * std::sin(kConsoleTwoPi * cycles) +
         w.a_noise * std::exp(-w.d_noise * tau) * console_hash_noise(x);
}

// Partials (frequency, weight) summed at x over a wave of `length` seconds.
struct ConsolePartial {
  double hz, weight;
};

template <std::size_t N>
double console_partials(const ConsolePartial (&partials)[N], double length, double x) {
  double sum = 0.0;
  for (const ConsolePartial& p : partials) sum += p.weight * console_partial(p.hz, length, x);
  return sum;
}

constexpr double kConsoleSnareLength = 0.3;
constexpr double kConsoleClapLength = 0.34;
constexpr double kConsoleHatLength = 0.14;
constexpr double kConsoleRideLength = 0.35;
constexpr double kConsoleCrashLength = 0.7;
constexpr double kConsoleCowbellLength = 0.42;
constexpr double kConsoleClaveLength = 0.1;

constexpr ConsolePartial kConsoleSnarePartials[] = {{182, 0.62}, {268, 0.3}};
constexpr ConsolePartial kConsoleHatPartials[] = {{317, 0.5},  {465, 0.42},  {621, 0.36},
                                                  {802, 0.3},  {1073, 0.24}, {1429, 0.2}};
constexpr ConsolePartial kConsoleRideHigh[] = {{640, 0.4}, {913, 0.32}, {1327, 0.26}, {1889, 0.2}, {2611, 0.15}};
constexpr ConsolePartial kConsoleRideBell[] = {{520, 0.45}, {783, 0.26}, {1187, 0.16}};
constexpr ConsolePartial kConsoleCrashPartials[] = {{312, 0.46},  {487, 0.4},   {743, 0.34}, {1097, 0.28},
                                                    {1613, 0.22}, {2311, 0.17}, {3277, 0.12}};
constexpr ConsolePartial kConsoleCowbellPartials[] = {{562, 0.62}, {845, 0.48}, {1124, 0.3}, {1690, 0.18}};

// The wave grids, one per row, built once per process.
struct ConsoleWaveGrids {
  std::array<std::vector<double>, kConsoleVoiceCount> rows;
};

const ConsoleWaveGrids& console_wave_grids() {
  static const ConsoleWaveGrids grids = [] {
    ConsoleWaveGrids built;
    for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
      const ConsoleRowSound& sound = kConsoleRowSounds[r];
      std::vector<double>& grid = built.rows[r];
      grid.resize(sound.positions);
      const double q = static_cast<double>(sound.positions);
      for (std::size_t i = 0; i < sound.positions; ++i) grid[i] = sound.wave(static_cast<double>(i) / q);
    }
    return built;
  }();
  return grids;
}

// What a row's sound adds to its card (engine/src/tables/console.h, which
// holds the key, ids, level, decays and noise the controls start from):
// its runtime name, its key and the pitch its stored wave is made at.
struct ConsoleRowVoice {
  std::string_view name;
  std::uint8_t note = 0;
  double base_hz = 0.0;
  KitVoiceRender render = nullptr;
};

// Every row: no aliases, the four pad controls, its card's figures, ended
// by the plain decay test; the readers carry their own pitch.
constexpr KitVoiceSpec console_row_spec(const ConsoleVoice& card, const ConsoleRowVoice& row) {
  KitVoiceSpec spec;
  spec.id = card.key;
  spec.code = card.short_id;
  spec.name = card.label;
  spec.label = row.name;
  spec.controls = kConsoleControls;
  spec.base_hz = row.base_hz;
  spec.gain = card.level;
  spec.decay_default = card.decay;
  spec.decay_min = card.decay_min;
  spec.decay_max = card.decay_max;
  spec.noise_default = card.noise;
  spec.render = row.render;
  spec.finished = kit_done_decay;
  spec.note = row.note;
  return spec;
}

// The runtime's constant-peak band-pass with its coefficients taken once
// per voice: the same arithmetic on the same values, so the same output,
// without a sine and a cosine every frame.
double console_band(KitVoice& voice, double x, double fc, double k) {
  std::array<double, kKitVoiceStateSlots>& s = voice.state;
  if (s[kConsoleBandNormSlot] == 0.0) {
    double ratio = fc / voice.sample_rate;
    ratio = ratio < 0.0005 ? 0.0005 : ratio;
    ratio = ratio > 0.45 ? 0.45 : ratio;
    const double w = 2.0 * std::numbers::pi * ratio;
    s[kConsoleBandAlphaSlot] = std::sin(w) / k;
    s[kConsoleBandCosineSlot] = std::cos(w);
    s[kConsoleBandNormSlot] = 1.0 + s[kConsoleBandAlphaSlot];
  }
  const double alpha = s[kConsoleBandAlphaSlot];
  double* m = &s[kKitBandpassSlot];  // x1, x2, y1, y2
  const double y = (alpha * x - alpha * m[1] + 2.0 * s[kConsoleBandCosineSlot] * m[2] - (1.0 - alpha) * m[3]) /
                   s[kConsoleBandNormSlot];
  m[1] = m[0];
  m[0] = x;
  m[3] = m[2];
  m[2] = y;
  return y;
}

double console_row(std::size_t row, KitVoice& voice, const KitVoiceParams& params, double t) {
  const ConsoleRowSound& sound = kConsoleRowSounds[row];
  return console_sample_render(voice, params.decay, params.noise, t, console_wave_grid(row), sound.length,
                               sound.lowpass_hz, sound.noise_hz);
}

}  // namespace

double console_hash_noise(double x) { return kit_position_noise(x, 1.0); }

double console_bass_wave(double x) { return console_swept(kConsoleBassSweep, x); }
double console_tom1_wave(double x) { return console_swept(kConsoleTom1Sweep, x); }
double console_tom2_wave(double x) { return console_swept(kConsoleTom2Sweep, x); }
double console_tom3_wave(double x) { return console_swept(kConsoleTom3Sweep, x); }
double console_conga_wave(double x) { return console_swept(kConsoleCongaSweep, x); }

double console_snare_wave(double x) {
  const double tau = kConsoleSnareLength * x;
  return std::exp(-9.0 * tau) * console_partials(kConsoleSnarePartials, kConsoleSnareLength, x) +
         0.85 * std::exp(-42.0 * tau) * console_hash_noise(x);
}

double console_clave_wave(double x) {
  const double tau = kConsoleClaveLength * x;
  return 0.7 * std::exp(-28.0 * tau) * console_partial(1180.0, kConsoleClaveLength, x) +
         0.55 * std::exp(-110.0 * tau) * console_hash_noise(x);
}

double console_clap_wave(double x) {
  const double tau = kConsoleClapLength * x;
  // Three bursts 11 ms apart, then the room's tail from the third.
  const double bursts = tau < 0.033 ? std::exp(-640.0 * std::fmod(tau, 0.011)) : 0.0;
  const double tail = tau >= 0.022 ? 0.55 * std::exp(-10.0 * (tau - 0.022)) : 0.0;
  return console_hash_noise(x) * (bursts + tail) * 1.25;
}

double console_hat_wave(double x) {
  const double tau = kConsoleHatLength * x;
  return 0.55 * std::exp(-15.0 * tau) * console_partials(kConsoleHatPartials, kConsoleHatLength, x) +
         0.45 * std::exp(-30.0 * tau) * console_hash_noise(x);
}

double console_ride_wave(double x) {
  const double tau = kConsoleRideLength * x;
  return 0.42 * std::exp(-5.6 * tau) * console_partials(kConsoleRideHigh, kConsoleRideLength, x) +
         1.1 * std::exp(-9.0 * tau) * console_partials(kConsoleRideBell, kConsoleRideLength, x) +
         0.22 * std::exp(-6.2 * tau) * console_hash_noise(x);
}

double console_crash_wave(double x) {
  const double tau = kConsoleCrashLength * x;
  // The partials swell in over the first tens of milliseconds.
  return 0.4 * (1.0 - std::exp(-26.0 * tau)) * std::exp(-4.2 * tau) *
             console_partials(kConsoleCrashPartials, kConsoleCrashLength, x) +
         0.26 * std::exp(-4.6 * tau) * console_hash_noise(x);
}

double console_cowbell_wave(double x) {
  const double tau = kConsoleCowbellLength * x;
  return 0.5 * std::exp(-9.5 * tau) * console_partials(kConsoleCowbellPartials, kConsoleCowbellLength, x) +
         0.18 * std::exp(-40.0 * tau) * console_hash_noise(x);
}

const std::array<ConsoleRowSound, kConsoleVoiceCount> kConsoleRowSounds{{
    {console_bass_wave, 0.5, 4096, 2000, 4000},
    {console_snare_wave, 0.3, 4096, 3400, 5000},
    {console_tom1_wave, 0.42, 4096, 2400, 3000},
    {console_tom2_wave, 0.4, 4096, 2400, 3200},
    {console_tom3_wave, 0.38, 4096, 2400, 3400},
    {console_clap_wave, 0.34, 4096, 3000, 2500},
    {console_hat_wave, 0.14, 4096, 7000, 8000},
    {console_ride_wave, 0.35, 4096, 2900, 5000},
    {console_crash_wave, 0.7, 8192, 2900, 6000},
    {console_cowbell_wave, 0.42, 4096, 2400, 3000},
    {console_conga_wave, 0.32, 4096, 3200, 3200},
    {console_clave_wave, 0.1, 4096, 10000, 6000},
}};

std::span<const double> console_wave_grid(std::size_t row) { return console_wave_grids().rows[row]; }

double console_sample_render(KitVoice& voice, double decay, double noise, double t,
                             std::span<const double> grid, double length, double lowpass_hz,
                             double noise_hz) {
  // The stored sound plays faster and shorter at a higher pitch.
  const double len = length / std::max(voice.ratio, kConsoleMinRatio);
  if (t >= len) return 0.0;
  const double x = kit_phase(voice, kConsoleReadSlot, 1.0 / (len * voice.sample_rate));
  const std::size_t positions = grid.size();
  const std::size_t at = std::min(
      common::saturating_floor<std::size_t>(x * static_cast<double>(positions)), positions - 1);
  double& share = voice.state[kConsoleCoefficientSlot];
  if (share == 0.0) share = 1.0 - kit_pole(voice, lowpass_hz);
  double p = grid[at];
  for (std::size_t stage = 0; stage < kConsoleSmoothStages; ++stage) {
    double& y = voice.state[kConsoleSmoothSlot + stage];
    y = y + (p - y) * share;
    p = y;
  }
  const double b = console_band(voice, kit_noise(voice), noise_hz, kConsoleBandDivisor);
  const double m = std::clamp(noise, 0.0, 1.0);
  return kit_decay(t, std::min(decay, len)) * (kConsoleNoiseShare * m * b + (1.0 - m) * p);
}

double console_bass_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(0, voice, params, t);
}
double console_snare_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(1, voice, params, t);
}
double console_tom1_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(2, voice, params, t);
}
double console_tom2_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(3, voice, params, t);
}
double console_tom3_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(4, voice, params, t);
}
double console_clap_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(5, voice, params, t);
}
double console_hat_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(6, voice, params, t);
}
double console_ride_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(7, voice, params, t);
}
double console_crash_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(8, voice, params, t);
}
double console_cowbell_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(9, voice, params, t);
}
double console_conga_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(10, voice, params, t);
}
double console_clave_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return console_row(11, voice, params, t);
}

// Made at compile time, so no other file's start-up reads it unmade.
constinit const std::array<KitVoiceSpec, kConsoleVoiceCount> kConsoleVoiceTable = [] {
  static_assert(kConsoleVoices.size() == kConsoleVoiceCount);
  constexpr std::array<ConsoleRowVoice, kConsoleVoiceCount> kRows{{
      {"BassDrum", 36, 48, console_bass_render},
      {"Snare", 38, 182, console_snare_render},
      {"Tom", 41, 82, console_tom1_render},
      {"Tom", 45, 110, console_tom2_render},
      {"Tom", 48, 147, console_tom3_render},
      {"Clap", 39, 1100, console_clap_render},
      {"HiHat", 42, 800, console_hat_render},
      {"Ride", 51, 520, console_ride_render},
      {"Crash", 49, 312, console_crash_render},
      {"Cowbell", 56, 562, console_cowbell_render},
      {"Conga", 64, 196, console_conga_render},
      {"Clave", 75, 1180, console_clave_render},
  }};
  std::array<KitVoiceSpec, kConsoleVoiceCount> table{};
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) table[r] = console_row_spec(kConsoleVoices[r], kRows[r]);
  return table;
}();

}  // namespace engine
