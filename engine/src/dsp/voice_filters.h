#pragma once
// Per-sample filters the synthesizer voices share. They keep nothing of
// their own: the owning voice passes its filter record on every sample, so
// cutoff and resonance may move at audio rate. Nothing here allocates.

#include <cstdint>

namespace engine {

// Mode codes are taken modulo 3, so 3, 4 and 5 repeat 0, 1 and 2.
inline constexpr std::uint64_t kBiquadLowPass = 0;
inline constexpr std::uint64_t kBiquadBandPass = 1;
inline constexpr std::uint64_t kBiquadHighPass = 2;

// One second-order section: coefficients already divided by a0, then the
// Direct Form I memory.
struct VoiceBiquad {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
};

// One sample through one section, Direct Form I.
inline double biquad_section_tick(VoiceBiquad& s, double x) {
  const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// Two identical sections in series; a value-initialised pair is a low-pass
// with empty memory.
struct VoiceBiquadPair {
  VoiceBiquad first;
  VoiceBiquad second;
  std::uint64_t mode = kBiquadLowPass;
};

// The two integrator memories of the morphing state-variable filter.
struct VoiceSvf {
  double ic1 = 0.0;
  double ic2 = 0.0;
};

// Writes the coefficients of `section` and leaves its memory alone. The
// cutoff is held to [1, 0.45 x rate] (NaN stays NaN) and the Q to [0.5, 8];
// a rate that is not positive and finite counts as 44,100. The low-pass has
// unity gain at DC, the high-pass at Nyquist, the band-pass at its centre.
void biquad_design(VoiceBiquad& section, double cutoff_hz, double q, double sample_rate,
                   std::uint64_t mode);

// The two outputs of a pair: after both sections (24 dB per octave) and
// after the first alone (12 dB per octave).
struct BiquadPairOutput {
  double four_pole = 0.0;
  double two_pole = 0.0;
};

// One sample through both sections of `pair`, designed afresh for this
// sample in the pair's mode. The resonance 0..1 sets Q from 0.70710678 to
// 4; a resonance that is not finite plays as 0.
BiquadPairOutput biquad_pair_tick(VoiceBiquadPair& pair, double x, double cutoff_hz,
                                  double resonance, double sample_rate);

// One sample of a zero-delay-feedback state-variable filter (cutoff held to
// [5, 0.45 x rate], Q to [0.5, 10]) whose output morphs from low-pass at 0
// through notch at 0.5 to high-pass at 1; a morph that is not finite gives
// the low-pass.
double svf_morph_tick(VoiceSvf& state, double x, double cutoff_hz, double q, double morph,
                      double sample_rate);

}  // namespace engine
