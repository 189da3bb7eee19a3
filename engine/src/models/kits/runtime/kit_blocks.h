#pragma once
// The per-sample pieces the kits' voice renders are written with: a noise
// stream seeded per voice, phase accumulators and their readouts, one-pole
// low- and high-pass stages, a constant-peak band-pass and the exponential
// decay. Each keeps its memory in the voice's state slots, which are zero at
// the strike; `t` is seconds since the strike.

#include <cmath>
#include <cstddef>
#include <numbers>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

// The band-pass biquad's memory: x1, x2, y1, y2.
inline constexpr std::size_t kKitBandpassSlot = 16;

// One value of the voice's noise stream in [-1, 1); advances its seed.
inline double kit_noise(KitVoice& voice) {
  voice.seed = lcg_next(voice.seed);
  return lcg_signed(voice.seed);
}

// Steps the phase in `slot` by `inc` and gives the phase before the step.
inline double kit_phase(KitVoice& voice, std::size_t slot, double inc) {
  const double p = voice.state[slot];
  voice.state[slot] = wrap_phase(p + inc);
  return p;
}

inline double kit_sine(double p) { return std::sin(2.0 * std::numbers::pi * p); }
// -1 at phase 0, +1 at phase 0.5.
inline double kit_triangle(double p) { return 1.0 - 4.0 * std::abs(wrap_phase(p) - 0.5); }
inline double kit_saw(double p) { return 2.0 * p - 1.0; }

// The edge correction of the squares (the metallic bank's too).
inline double kit_blep(double u, double dt) { return polyblep_correction(u, dt); }

// The polyBLEP square, +1 for the first half cycle; `dt` is the step.
inline double kit_square(double p, double dt) {
  const double q = wrap_phase(p);
  double value = q < 0.5 ? 1.0 : -1.0;
  if (dt > 0.0) value += kit_blep(q, dt) - kit_blep(wrap_phase(q + 0.5), dt);
  return value;
}

// The one-pole coefficient of a corner `fc` Hz at the voice's rate.
inline double kit_pole(const KitVoice& voice, double fc) {
  return std::exp(-2.0 * std::numbers::pi * fc / voice.sample_rate);
}

// One-pole low-pass with its output in `slot`, for the coefficient `k` of
// its corner (`kit_pole`); a recipe whose corner is fixed for the voice can
// work the coefficient out once.
inline double kit_lowpass_at(KitVoice& voice, std::size_t slot, double x, double k) {
  double& y = voice.state[slot];
  y = y + (x - y) * (1.0 - k);
  return y;
}

inline double kit_lowpass(KitVoice& voice, std::size_t slot, double x, double fc) {
  return kit_lowpass_at(voice, slot, x, kit_pole(voice, fc));
}

// One-pole high-pass with its output in `slot_y` and its previous input in
// `slot_x`, for the coefficient `e` of its corner (`kit_pole`).
inline double kit_highpass_at(KitVoice& voice, std::size_t slot_y, std::size_t slot_x, double x, double e) {
  double& y = voice.state[slot_y];
  y = e * (y + x - voice.state[slot_x]);
  voice.state[slot_x] = x;
  return y;
}

inline double kit_highpass(KitVoice& voice, std::size_t slot_y, std::size_t slot_x, double x,
                           double fc) {
  return kit_highpass_at(voice, slot_y, slot_x, x, kit_pole(voice, fc));
}

// The band-pass's coefficients for a centre `fc` Hz (held to 0.0005 .. 0.45
// of the rate) and a divisor `k`, twice the quality factor.
struct KitBandCoefficients {
  double alpha = 0.0;  // sin(w) / k, above 0
  double cos2 = 0.0;   // 2 cos(w)
};

inline KitBandCoefficients kit_band_coefficients(const KitVoice& voice, double fc, double k) {
  double ratio = fc / voice.sample_rate;
  ratio = ratio < 0.0005 ? 0.0005 : ratio;
  ratio = ratio > 0.45 ? 0.45 : ratio;
  const double w = 2.0 * std::numbers::pi * ratio;
  return {std::sin(w) / k, 2.0 * std::cos(w)};
}

// The constant-peak band-pass for its coefficients; its memory is slots 16
// to 19.
inline double kit_bandpass_at(KitVoice& voice, double x, const KitBandCoefficients& c) {
  double* m = &voice.state[kKitBandpassSlot];  // x1, x2, y1, y2
  const double a0 = 1.0 + c.alpha;
  const double y = (c.alpha * x - c.alpha * m[1] + c.cos2 * m[2] - (1.0 - c.alpha) * m[3]) / a0;
  m[1] = m[0];
  m[0] = x;
  m[3] = m[2];
  m[2] = y;
  return y;
}

// The constant-peak band-pass at `fc` Hz; `k` is twice the quality factor.
inline double kit_bandpass(KitVoice& voice, double x, double fc, double k) {
  return kit_bandpass_at(voice, x, kit_band_coefficients(voice, fc, k));
}

// Falls to about a thousandth at t = d; d is taken as at least 1 ms.
inline double kit_decay(double t, double d) {
  return std::exp(-6.9078 * t / (d > 0.001 ? d : 0.001));
}

}  // namespace engine
