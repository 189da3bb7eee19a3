#pragma once
// The colour stage's diode clippers: an RC node clamped by two diode strings
// (one conducting on positive voltages, one on negative), solved per sample
// at four times the stage's rate from a table of the node's solution (by
// Newton's method beyond it, and in the tests' reference).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ENGINE_DIODE_PAIR_LANES 1
#endif

#include "engine/src/fx/fx_oversampler.h"

namespace engine {

// Forward voltage codes of a diode string: 0 silicon 0.6 V, 1 germanium
// 0.3 V, 2 Schottky 0.25 V, 3 LED 1.7 V, 4 the record's own voltage.
using DiodeKind = std::uint32_t;

// One clipper of a circuit; it also describes the main clipper when the
// colour stage builds all of its clippers in one go.
struct ExtraClipper {
  DiodeKind diode_kind = 0;
  float diode_volts = 0.0f;  // kind 4 only
  float ohms = 0.0f;         // series resistance
  float farads = 0.0f;       // capacitor across the diodes
  std::uint32_t diodes_forward = 0;
  std::uint32_t diodes_reverse = 0;
};

// The exponent scale of one diode, volts.
inline constexpr double kDiodeSlope = 0.0465336;

// The kind's forward voltage; the fixed ones are the single-precision
// figures widened.
double diode_forward_voltage(DiodeKind kind, float custom_volts);

// e^x for |x| <= 60, the exponents the clippers' solves ask for: x split
// into k ln 2 + r with |r| <= ln 2 / 2, e^r from its series to r^12 (the
// next term is below 2e-16 of it), scaled by 2^k through the exponent
// bits. Inline and free of errno, so two solves' steps overlap; within a
// few units in the last place of a double, and the same bits on every
// platform.
inline double diode_exp(double x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2High = 6.93147180369123816490e-01;  // low 21 bits 0: k * it is exact
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  constexpr double kRound = 0x1.8p52;  // adding it rounds to a whole number
  const double shifted = x * kLog2e + kRound;
  const double k = shifted - kRound;
  const double r = (x - k * kLn2High) - k * kLn2Low;
  constexpr double c2 = 1.0 / 2.0;
  constexpr double c3 = c2 / 3.0;
  constexpr double c4 = c3 / 4.0;
  constexpr double c5 = c4 / 5.0;
  constexpr double c6 = c5 / 6.0;
  constexpr double c7 = c6 / 7.0;
  constexpr double c8 = c7 / 8.0;
  constexpr double c9 = c8 / 9.0;
  constexpr double c10 = c9 / 10.0;
  constexpr double c11 = c10 / 11.0;
  constexpr double c12 = c11 / 12.0;
  // Pairs, then fours, then eights: a shorter chain of dependent steps than
  // one term after another.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double low = ((1.0 + r) + r2 * (c2 + c3 * r)) + r4 * ((c4 + c5 * r) + r2 * (c6 + c7 * r));
  const double high = ((c8 + c9 * r) + r2 * (c10 + c11 * r)) + r4 * c12;
  // The whole number sits in the low bits of the shifted sum: no conversion
  // of a float to an integer, so a NaN gives NaN and nothing undefined.
  const std::uint64_t whole = std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(kRound);
  const double scale = std::bit_cast<double>((whole + 1023u) << 52);
  return (low + r8 * high) * scale;
}

// The node's solution as a function of one variable. With the capacitor's
// voltage from the last sample held, the node equation
//   (x - v) / R - i(v) - (v - previous) C = 0
// (i the strings' current, C the capacitor's conductance at the oversampled
// rate) is v + Rp i(v) = u, where Rp = 1 / (1 / R + C) and
// u = Rp (x / R + C previous): v = h(u), one curve per clipper. The table
// holds h and its first two derivatives on an even grid of u, and the
// quintic through two neighbouring points matching all three gives the node
// within 50 pV (about 2 pV for the distortion's clippers), a tenth of a
// 32-bit float's last place at the small end of the clipper's range: no
// Newton step is left to take, so no exp and no division. Built off the
// audio thread.
struct DiodeNodeTable {
  // The quintic between one point and the next, in powers of t: h(u) and
  // h'(u) times the spacing at the first point, half h''(u) times the
  // spacing's square there, then the coefficients of t^3, t^4 and t^5 that
  // match the next point. Worked out once when the table is built, so a
  // solve loads them instead of deriving them from the two points on its
  // chain of dependent steps; the same sums, so the same bits.
  struct Span {
    double value;
    double slope;
    double half_bend;
    double c3;
    double c4;
    double c5;
  };
  double lowest = 0.0;   // u at the first point
  double highest = 0.0;  // u at the last
  double inverse_spacing = 0.0;
  double parallel_ohms = 0.0;  // Rp
  double inverse_ohms = 0.0;   // 1 / R
  // The place on the grid of an input x from a node `previous`,
  // (u - lowest) / spacing, as x * input_scale + previous * node_scale +
  // place_offset: the products of u's and the grid's constants taken once,
  // two steps fewer on each solve's chain. Rounded differently from u's own
  // sums by a few units in the last place of a double, some 1e-12 of a
  // spacing and so below 1e-14 V: far inside the table's own error.
  double input_scale = 0.0;   // Rp / (R spacing)
  double node_scale = 0.0;    // Rp C / spacing
  double place_offset = 0.0;  // -lowest / spacing
  double last_place = 0.0;    // the last point's place
  // One span per pair of neighbouring points.
  std::vector<Span> spans;

  // The quintic's node for u, or false where u is off the table (or not a
  // number).
  bool node_of(double u, double& v) const {
    if (!(u >= lowest && u < highest)) return false;
    return node_at_place((u - lowest) * inverse_spacing, v);
  }

  // The node for input x from the node `previous`, or false where it falls
  // off the table (or is not a number).
  bool node_after(double x, double previous, double& v) const {
    const double place = x * input_scale + previous * node_scale + place_offset;
    if (!(place >= 0.0 && place < last_place)) return false;
    return node_at_place(place, v);
  }

#ifdef ENGINE_DIODE_PAIR_LANES
  // Two tables' nodes at once, one in each lane of a pair of doubles: the
  // same products and sums in the same order as node_after, so the same
  // bits. False, with nothing written, unless both fall on their tables.
  [[gnu::always_inline]] static bool node_pair_after(const DiodeNodeTable& a, double xa, double previous_a,
                                                     const DiodeNodeTable& b, double xb, double previous_b,
                                                     double& va, double& vb) {
    const __m128d place = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_set_pd(xb, xa), _mm_set_pd(b.input_scale, a.input_scale)),
                   _mm_mul_pd(_mm_set_pd(previous_b, previous_a), _mm_set_pd(b.node_scale, a.node_scale))),
        _mm_set_pd(b.place_offset, a.place_offset));
    // Both comparisons fail on a NaN, as node_after's do.
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(place, _mm_setzero_pd()),
                                      _mm_cmplt_pd(place, _mm_set_pd(b.last_place, a.last_place)));
    if (_mm_movemask_pd(inside) != 3) return false;
    // Every place on a table is below 2^31, so truncating to 32 bits is
    // the scalar solve's truncation.
    const __m128i whole = _mm_cvttpd_epi32(place);
    const __m128d t = _mm_sub_pd(place, _mm_cvtepi32_pd(whole));
    const Span& sa = a.spans[static_cast<std::size_t>(_mm_cvtsi128_si32(whole))];
    const Span& sb = b.spans[static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(whole, 4)))];
    const __m128d t2 = _mm_mul_pd(t, t);
    const auto lanes = [&sa, &sb](double Span::*field) { return _mm_set_pd(sb.*field, sa.*field); };
    const auto linear = [&t, &lanes](double Span::*low, double Span::*high) {
      return _mm_add_pd(lanes(low), _mm_mul_pd(t, lanes(high)));
    };
    const __m128d v = _mm_add_pd(
        linear(&Span::value, &Span::slope),
        _mm_mul_pd(t2, _mm_add_pd(linear(&Span::half_bend, &Span::c3),
                                  _mm_mul_pd(t2, linear(&Span::c4, &Span::c5)))));
    va = _mm_cvtsd_f64(v);
    vb = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    return true;
  }
#endif

 private:
  bool node_at_place(double place, double& v) const {
    const auto whole = static_cast<std::size_t>(place);
    const double t = place - static_cast<double>(whole);
    const Span& s = spans[whole];
    const double t2 = t * t;
    v = (s.value + t * s.slope) + t2 * ((s.half_bend + t * s.c3) + t2 * (s.c4 + t * s.c5));
    return true;
  }
};

struct DiodeClipper {
  double is_forward = 0.0;  // saturation currents
  double is_reverse = 0.0;
  double v_forward = kDiodeSlope;  // exponent scales
  double v_reverse = kDiodeSlope;
  double ohms = 0.0;
  double conductance = 0.0;  // farads * oversampled rate
  double node = 0.0;         // capacitor voltage
  // When the forward scale is a whole multiple k of the reverse one (the
  // strings' diode counts divide), e^(-v / reverse) is 1 / (e^(v / forward))^k
  // and one exp serves both strings; 0 when it is not.
  std::uint32_t reverse_power = 0;
  // The reference solve for the tests: both exps, the tight stop and the
  // quotients as written.
  bool exact = false;
  // The solution table of the clippers the stage runs; none for the
  // reference solve. Shared by copies; nothing writes it once built.
  std::shared_ptr<const DiodeNodeTable> node_table;
  // Newton steps taken since the clipper was built: the cost of the solve,
  // for measurements; nothing reads it while processing.
  std::uint64_t newton_steps = 0;

  // The node voltage after one oversampled input sample. A solution that is
  // not finite becomes 0, so a NaN input never lodges in the node.
  float solve(double x) {
    const double previous = node;
    double v = previous;
    if (from_table(x, previous, v)) return settle(v);
    const Derived d = derived();
    for (int step = 0; step < steps_allowed(); ++step) {
      ++newton_steps;
      if (newton_step(x, previous, d, v)) break;
    }
    return settle(v);
  }

  // Two clippers' solves side by side, each taking exactly the steps it
  // would take alone: the two chains of dependent steps then overlap in the
  // processor instead of running one after the other.
  // Both on the table is the common case and stays inline in the caller's
  // loop; the Newton steps are a call of their own.
  [[gnu::always_inline]] static std::pair<float, float> solve_pair(DiodeClipper& a, double xa, DiodeClipper& b,
                                                                    double xb) {
#ifdef ENGINE_DIODE_PAIR_LANES
    if (a.node_table && b.node_table) [[likely]] {
      double va = 0.0;
      double vb = 0.0;
      if (DiodeNodeTable::node_pair_after(*a.node_table, xa, a.node, *b.node_table, xb, b.node, va, vb)) [[likely]] {
        a.node = va;
        b.node = vb;
        return {static_cast<float>(va), static_cast<float>(vb)};
      }
    }
#endif
    double va = a.node;
    double vb = b.node;
    const bool done_a = a.from_table(xa, va, va);
    const bool done_b = b.from_table(xb, vb, vb);
    if (done_a && done_b) [[likely]] {
      a.node = va;
      b.node = vb;
      return {static_cast<float>(va), static_cast<float>(vb)};
    }
    return solve_pair_off_table(a, xa, done_a, va, b, xb, done_b, vb);
  }

 private:
  // What solve_pair leaves to Newton's method: either side off its table
  // (its node still the last), the other's table node kept if it had one.
  [[gnu::noinline]] static std::pair<float, float> solve_pair_off_table(DiodeClipper& a, double xa, bool done_a,
                                                                        double va, DiodeClipper& b, double xb,
                                                                        bool done_b, double vb) {
    const double previous_a = a.node;
    const double previous_b = b.node;
    const Derived da = a.derived();
    const Derived db = b.derived();
    const int limit_a = a.steps_allowed();
    const int limit_b = b.steps_allowed();
    for (int step = 0; step < std::max(limit_a, limit_b) && !(done_a && done_b); ++step) {
      done_a = done_a || step >= limit_a;
      done_b = done_b || step >= limit_b;
      if (!done_a) {
        ++a.newton_steps;
        done_a = a.newton_step(xa, previous_a, da, va);
      }
      if (!done_b) {
        ++b.newton_steps;
        done_b = b.newton_step(xb, previous_b, db, vb);
      }
    }
    return {a.settle(va), b.settle(vb)};
  }

  // The effects' solve, for inputs beyond its table, gives up after 8 steps.
  // The reference goes on to its tight stop: from the last node, a jump
  // across both knees (a loud, noisy input at full drive) can take a dozen
  // steps or more, and a reference cut short there would be no reference.
  static constexpr int kNewtonSteps = 8;
  static constexpr int kExactNewtonSteps = 64;
  int steps_allowed() const { return exact ? kExactNewtonSteps : kNewtonSteps; }
  // A step below this many volts ends the solve once it is taken. Newton's
  // error falls with the square of the step (by about the step squared over
  // twice the diodes' 0.0465 V scale), so after a step of 1e-6 V the node is
  // within about 1e-11 V, far inside a 32-bit float's last place.
  static constexpr double kStopVolts = 1e-6;
  static constexpr double kExactStopVolts = 1e-9;
  static constexpr double kExpFloor = 8.75651076269652e-27;   // e^-60
  static constexpr double kExpCeiling = 1.1420073898156842e26;  // e^60

  // The quotients every step of a solve shares. The library's exp may write
  // errno, so the compiler cannot keep them across the calls itself.
  struct Derived {
    double inverse_ohms;
    double minus_inverse_ohms;
    double inverse_forward;
    double inverse_reverse;
    double forward_slope;  // is / scale
    double reverse_slope;
    double stop;
  };

  Derived derived() const {
    return {1.0 / ohms,          -1.0 / ohms,        1.0 / v_forward,  1.0 / v_reverse,
            is_forward / v_forward, is_reverse / v_reverse, exact ? kExactStopVolts : kStopVolts};
  }

  // One Newton step of the node equation from v; true once the step was
  // small enough to stop.
  [[gnu::always_inline]] bool newton_step(double x, double previous, const Derived& d, double& v) const {
    double ep = 0.0;
    double en = 0.0;
    double f = 0.0;
    double slope = 0.0;
    if (exact) {
      // -v / s is -(v / s) exactly, so strings of one scale share a division.
      const double forward = v / v_forward;
      ep = bounded_exp(forward);
      en = bounded_exp(v_reverse == v_forward ? -forward : -v / v_reverse);
      f = (x - v) / ohms - is_forward * (ep - 1.0) + is_reverse * (en - 1.0) - (v - previous) * conductance;
      slope = d.minus_inverse_ohms - is_forward * ep / v_forward - is_reverse * en / v_reverse - conductance;
    } else {
      ep = bounded_fast_exp(v * d.inverse_forward);
      const double linear = (x - v) * d.inverse_ohms + is_forward - is_reverse - (v - previous) * conductance;
      const double linear_slope = d.minus_inverse_ohms - conductance;
      if (reverse_power == 0) {
        en = bounded_fast_exp(-v * d.inverse_reverse);
      } else {
        double power = ep;
        for (std::uint32_t k = 1; k < reverse_power; ++k) power *= ep;
        if (power >= kExpFloor && power <= kExpCeiling) {
          // en is 1 / power: f / slope with both multiplied by power needs
          // no quotient for en, one division where there were two.
          const double forward = ep * power;
          const double delta = (linear * power - is_forward * forward + is_reverse) /
                               (linear_slope * power - d.forward_slope * forward - d.reverse_slope);
          v -= std::clamp(delta, -0.5, 0.5);
          return std::fabs(delta) < d.stop;
        }
        // The bounds of e^-60 and e^60 as bounded_exp holds them: exp rises
        // with its exponent, so bounding the value bounds the exponent.
        en = std::min(std::max(1.0 / power, kExpFloor), kExpCeiling);
      }
      f = linear - is_forward * ep + is_reverse * en;
      slope = linear_slope - d.forward_slope * ep - d.reverse_slope * en;
    }
    const double delta = f / slope;
    // std::clamp keeps a NaN step NaN, so a failed solve ends at 0 below
    // rather than walking off by half a volt a step.
    v -= std::clamp(delta, -0.5, 0.5);
    return std::fabs(delta) < d.stop;
  }

  // The node from the table, or false (v left as it is) where the input
  // lies beyond it and Newton's method solves instead.
  bool from_table(double x, double previous, double& v) const {
    return node_table && node_table->node_after(x, previous, v);
  }

  float settle(double v) {
    if (!std::isfinite(v)) v = 0.0;
    node = v;
    return static_cast<float>(v);
  }

  // Held to e^-60 below and e^60 above: a string of no diodes (saturation
  // current 0) then still contributes 0 rather than 0 * infinity.
  static double bounded_exp(double exponent) {
    if (exponent > 60.0) return kExpCeiling;
    return std::exp(std::max(exponent, -60.0));
  }
  static double bounded_fast_exp(double exponent) {
    if (exponent > 60.0) return kExpCeiling;
    return diode_exp(std::max(exponent, -60.0));
  }
};

// A clipper with its own 4x oversampler, so it sees a continuous signal at
// four times the rate.
struct ClipperStage {
  DiodeClipper clipper;
  FxOversampler oversampler;

  float process(float v) {
    return oversampler.run(v, [this](float s) { return clipper.solve(static_cast<double>(s)); });
  }

  // Two stages of the same oversampling factor side by side, each as its
  // own process would run.
  static std::pair<float, float> process_pair(ClipperStage& a, ClipperStage& b, float va, float vb) {
    return FxOversampler::run_pair(a.oversampler, b.oversampler, va, vb, [&a, &b](float sa, float sb) {
      return DiodeClipper::solve_pair(a.clipper, static_cast<double>(sa), b.clipper, static_cast<double>(sb));
    });
  }
};

// One clipper stage per description, in order, for a stage running at
// `rate`: capacitor conductance = rate * 4 * farads, node 0, fresh 4x
// oversampler. A string of n diodes has Is = 1 mA / (e^(Vf / slope) - 1)
// and exponent scale n * slope; a string of none never conducts. While
// exact_formulas is set the stages solve and oversample as the tests'
// reference.
std::vector<ClipperStage> color_channels(std::span<const ExtraClipper> clippers, double rate);

}  // namespace engine
