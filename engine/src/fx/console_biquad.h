#pragma once
// The console effects' biquads: a designer after the audio-EQ cookbook and a
// biquad whose coefficients glide toward new targets, so that a control
// change never steps a filter. Kept apart from the rack units' filters: the
// console's limits (1 Hz .. 0.49 of the rate, Q at least 0.05) are its own.

#include <cmath>
#include <cstdint>

namespace engine::console {

// The designer's filter kinds.
inline constexpr std::uint8_t kLowPassKind = 0;
inline constexpr std::uint8_t kHighPassKind = 1;
inline constexpr std::uint8_t kBandPassKind = 2;
inline constexpr std::uint8_t kNotchKind = 3;
inline constexpr std::uint8_t kAllPassKind = 4;
inline constexpr std::uint8_t kPeakKind = 5;
inline constexpr std::uint8_t kLowShelfKind = 6;
inline constexpr std::uint8_t kHighShelfKind = 7;

// Normalised by a0.
// The cosine and sine of a design's angle, 2 pi f / rate, with the
// frequency held as design holds it.
struct BiquadAngle {
  double cosine = 1.0;
  double sine = 0.0;

  static BiquadAngle of(float rate, float frequency);
};

struct BiquadCoeffs {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  // kind: 0 low-pass (also any kind above 7), 1 high-pass, 2 band-pass with
  // a 0 dB peak, 3 notch, 4 all-pass, 5 peak, 6 low shelf, 7 high shelf. The
  // frequency is held to 1 Hz .. 0.49 * rate (the lower bound first, so a
  // rate below 2.05 Hz still designs below Nyquist); a Q that is below 0.05
  // or not a number counts as 0.05.
  static BiquadCoeffs design(std::uint8_t kind, float rate, float frequency, float q, float gain_db);
  // The same design from the angle's cosine and sine worked out once: for a
  // filter whose frequency stays while its gain moves.
  static BiquadCoeffs design_at(std::uint8_t kind, const BiquadAngle& angle, float q, float gain_db);
};

}  // namespace engine::console

namespace engine {

// Transposed direct form II. To move the filter, write `target` and clear
// `settled`; each sample then covers `glide` of the remaining distance.
struct GlidingBiquad {
  console::BiquadCoeffs current;
  console::BiquadCoeffs target;
  double s1 = 0.0;
  double s2 = 0.0;
  double glide = 1.0;
  bool settled = true;

  float process(float sample) {
    if (!settled) glide_step();
    const double x = static_cast<double>(sample);
    const double y = current.b0 * x + s1;
    s1 = current.b1 * x - current.a1 * y + s2;
    s2 = current.b2 * x - current.a2 * y;
    // Subnormal states would slow the filter to a crawl once the input stops.
    if (std::fabs(s1) < 1e-200) s1 = 0.0;
    if (std::fabs(s2) < 1e-200) s2 = 0.0;
    return static_cast<float>(y);
  }

 private:
  void glide_step();
};

}  // namespace engine
