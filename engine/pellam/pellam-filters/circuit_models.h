#pragma once
// The six circuit models: zero-delay-feedback discretisations of analogue
// filters (trapezoidal integrators, prewarped cutoff) around a polynomial
// saturator, each solved per sample as an implicit equation. A model is a
// design (settings to coefficients), a derivation (the coefficients that
// follow from the ramped ones) and a per-sample step; the frame around them
// (ramps, audio-rate cutoff, solver settings, non-finite output) is
// circuit_filter.h. Everything is in 64-bit floats.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "engine/pellam/pellam-filters/filter_math.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam::circuit {

// Half of kMaxFilterAngle, written out so that every design above 0.45 of
// the rate lands on the same bits.
inline constexpr double kMaxHalfAngle = 0.7068583470577035;
inline constexpr double kSqrt2 = 1.4142135623730951;

// The refinement's settings and the count of samples on which it gave up.
struct Solver {
  double tolerance = 0.0;  // 0 when off
  double scale = 1.0;
  double chord_scale = 32.0;  // the Diode's chord steps only
  std::uint32_t iterations = 1;
  // The SVF stages' stopping step, max(tolerance / 1000, 1e-12): set with
  // the tolerance (solver_set_tolerance), not divided out every sample.
  double svf_limit = 1e-12;
  bool on = false;
  std::uint32_t events = 0;
};

inline void solver_set_tolerance(Solver& solver, double tolerance) {
  solver.tolerance = tolerance;
  solver.svf_limit = std::max(tolerance / 1000.0, 1e-12);
}

// The saturator s(x) = x - 2/3 x^3 + 1/5 x^5, flat at +-8/15 beyond +-1.
// NaN passes, so that a poisoned solve still reaches the non-finite check.
inline double saturate(double x) {
  if (x >= 1.0) return 0.5333333333333333;
  if (x <= -1.0) return -0.5333333333333333;
  const double x2 = x * x;
  return x * (1.0 + x2 * (-0.6666666666666666 + x2 * 0.2));
}

// s'(x) = (1 - x^2)^2 inside, 0 where s is flat.
inline double saturate_slope(double x) {
  if (!(x > -1.0 && x < 1.0)) return 0.0;
  const double a = 1.0 - x * x;
  return a * a;
}

// s(x) / x: 1 at 0, (8/15) / |x| beyond +-1.
inline double saturate_secant(double x) {
  if (x > -1.0 && x < 1.0) {
    const double x2 = x * x;
    return 1.0 + x2 * (-0.6666666666666666 + x2 * 0.2);
  }
  return 0.5333333333333333 / (x < 0.0 ? -x : x);
}

// The tangent line of s at p: s(x) ~ slope * x + offset, exact at x = p.
struct SaturatorLine {
  double slope;
  double offset;
};
inline SaturatorLine saturator_line(double p) {
  if (p >= 1.0) return {0.0, 0.5333333333333333};
  if (p <= -1.0) return {0.0, -0.5333333333333333};
  const double p2 = p * p;
  const double a = 1.0 - p2;
  return {a * a, 0.26666666666666666 * ((5.0 - 3.0 * p2) * p2 * p)};
}

// Node values that become memories stay within +-8, so a runaway solve
// stays bounded; NaN passes.
inline double clamp_node(double v) { return std::min(std::max(v, -8.0), 8.0); }

// atan x by a series about tan(pi/8), folded for negative and large x.
double atan_series(double x);
// 2^m for an octave offset already held to [-7, 7]; NaN gives NaN.
double octave_ratio(double m);

// The rate a circuit model runs at: the settings' rate, or 48 kHz when it is
// not above 0 (or not finite).
double circuit_rate(float sample_rate);

// What every design starts from.
struct DesignInputs {
  double g = 0.0;         // prewarp_tan of half the cutoff angle
  double resonance = 0.0;  // 0..1
  double input_gain = 0.0;
  double output_gain = 0.0;
};
DesignInputs design_inputs(const FilterSettings& settings);

// The Ladder's and Cascade's coefficients: both are four one-pole stages
// closed by the resonance k. Ramped: g', k, input gain, output gain.
struct LadderCoeffs {
  std::array<double, 4> ramped{};
  double G = 0.0;  // g' / (1 + g')
  double one_minus_G = 0.0;
  double inv_feedback = 0.0;  // 1 / (1 + k G^4)
};

// What the two four-stage models share: the design, the coefficients that
// follow from the ramped ones, and the cutoff compensation sqrt 2 /
// max(k, 1)^(1/4) for the pull of resonance.
struct FourStageDesign {
  static constexpr std::size_t kRamped = 4;
  static constexpr bool kModeChangeClears = false;
  using Coeffs = LadderCoeffs;
  static void design(const FilterSettings& settings, Coeffs& c);
  static void derive(Coeffs& c);
  static double cutoff_factor(const Coeffs& c);
};

// Type 0.
struct LadderModel : FourStageDesign {
  static constexpr std::uint8_t kType = 0;
  static constexpr std::size_t kMemories = 9;  // S1..S4, the corrections of y0..y4
  static std::uint8_t mode_for(float variant);
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

// Type 1.
struct CascadeModel : FourStageDesign {
  static constexpr std::uint8_t kType = 1;
  static constexpr std::size_t kMemories = 5;  // S1..S4, the input node's correction
  static std::uint8_t mode_for(float variant);
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

// Type 2. Ramped: g', k, input gain, output gain.
struct DiodeModel {
  static constexpr std::uint8_t kType = 2;
  static constexpr std::size_t kRamped = 4;
  static constexpr std::size_t kMemories = 8;  // S1..S4, the previous node values V1..V4
  static constexpr bool kModeChangeClears = false;
  struct Coeffs {
    std::array<double, kRamped> ramped{};
  };
  static std::uint8_t mode_for(float) { return 0; }
  static void design(const FilterSettings& settings, Coeffs& c);
  static void derive(Coeffs&) {}
  static double cutoff_factor(const Coeffs&) { return 0.8366811795480773; }
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

// Type 3. Ramped: g, K, input gain, output gain.
struct SallenKeyModel {
  static constexpr std::uint8_t kType = 3;
  static constexpr std::size_t kRamped = 4;
  static constexpr std::size_t kMemories = 3;  // S1, S2, the correction
  // The two modes' memories mean different nodes; carrying them over would
  // start the new mode with a thump.
  static constexpr bool kModeChangeClears = true;
  struct Coeffs {
    std::array<double, kRamped> ramped{};
    double Kg = 0.0;
    double U = 0.0;  // 1 + 3g + g^2
    double inv_U_minus_Kg = 0.0;
    double inv_1p2g = 0.0;
    double g_over_1p2g = 0.0;
    double B = 0.0;
    double C = 0.0;
    double inv_B_plus_C = 0.0;
  };
  static std::uint8_t mode_for(float variant);
  static void design(const FilterSettings& settings, Coeffs& c);
  static void derive(Coeffs& c);
  static double cutoff_factor(const Coeffs&) { return 1.0; }
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

// Type 4. Ramped: g, k, input gain and the three morph weights (low-pass,
// band-pass, high-pass), each holding the output gain.
struct MorphSvfModel {
  static constexpr std::uint8_t kType = 4;
  static constexpr std::size_t kRamped = 6;
  static constexpr std::size_t kMemories = 3;  // S1 (band-pass), S2 (low-pass), the correction
  static constexpr bool kModeChangeClears = false;
  struct Coeffs {
    std::array<double, kRamped> ramped{};
    double D = 0.0;  // 1 + g (k + g)
    double half_g = 0.0;
    double P = 0.0;  // 1 / (D - g/2)
  };
  static std::uint8_t mode_for(float) { return 0; }
  static void design(const FilterSettings& settings, Coeffs& c);
  static void derive(Coeffs& c);
  static double cutoff_factor(const Coeffs&) { return 1.0; }
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

// Type 5. Ramped: g, k, input gain, output gain.
struct OtaModel {
  static constexpr std::uint8_t kType = 5;
  static constexpr std::size_t kRamped = 4;
  static constexpr std::size_t kMemories = 6;  // two stages of S1, S2 and a correction
  static constexpr bool kModeChangeClears = false;
  struct Coeffs {
    std::array<double, kRamped> ramped{};
    double D1 = 0.0;  // the first stage of the four-pole mode, damping sqrt 2
    double D2 = 0.0;
    double half_g = 0.0;
    double P1 = 0.0;
    double P2 = 0.0;
  };
  static std::uint8_t mode_for(float variant);
  static void design(const FilterSettings& settings, Coeffs& c);
  static void derive(Coeffs& c);
  static double cutoff_factor(const Coeffs&) { return 1.0; }
  static double step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x, Solver& solver);
};

}  // namespace pellam::circuit
