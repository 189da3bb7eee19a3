/*
 * Turns filter settings into coefficients and runs six saturating circuit models one sample at a
 * time. Each design passes the settings through design_inputs into the ramped array, and derive
 * then recomputes whatever follows from it, so derive has to run after any change to a ramped
 * value. A step scales the input, predicts the node values from the memories, refines them against
 * the implicit equation when the solver is on, and finally clamps the nodes and advances the
 * integrators. Besides integrator states, the memories carry a correction or earlier node values
 * that sharpen the next sample's first estimate. Of the shared Solver, only the event count is
 * written here.
 */
#include "engine/pellam/pellam-filters/circuit_models.h"

#include "engine/pellam/pellam-filters/filter_math.h"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam::circuit {

double atan_series(double x) {
  if (x < 0.0) return -atan_series(-x);
  // Folding by atan x = pi/2 - atan(1/x) leaves the series only [0, 1]: 2 becomes pi/2 - atan 0.5,
  // and infinity gives 1/x = 0 and so pi/2. NaN fails both comparisons and passes through the
  // series.
  if (x > 1.0) return 1.5707963267948966 - atan_series(1.0 / x);
  // Centred on tan(pi/8), |y| stays below 0.42 and 15 terms reach the last
  // bit.
  constexpr double kTanEighth = 0.41421356237309503;
  constexpr double kTerms[15] = {1.0,        -1.0 / 3.0,  1.0 / 5.0,  -1.0 / 7.0,  1.0 / 9.0,
                                 -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0, -1.0 / 19.0,
                                 1.0 / 21.0,  -1.0 / 23.0, 1.0 / 25.0, -1.0 / 27.0, 1.0 / 29.0};
  // y is the tangent of atan x - pi/8, running from -0.414 at x = 0 to +0.414 at x = 1. The result
  // adds pi/8 back.
  const double y = (x - kTanEighth) / (1.0 + kTanEighth * x);
  const double q = y * y;
  double sum = kTerms[14];
  for (int j = 13; j >= 0; --j) sum = sum * q + kTerms[j];
  return 0.39269908169872414 + y * sum;
}

double octave_ratio(double m) {
  // The clamp alone would let NaN through to fm_octave_ratio, since std::max and std::min return
  // their first argument when a comparison with NaN fails.
  if (std::isnan(m)) return m;
  return fm_octave_ratio(std::min(std::max(m, -7.0), 7.0));
}

double circuit_rate(float sample_rate) {
  const double rate = sample_rate;
  // NaN fails the first test and infinity the second, so both fall back to 48000.
  return rate > 0.0 && rate <= std::numeric_limits<double>::max() ? rate : 48000.0;
}

DesignInputs design_inputs(const FilterSettings& settings) {
  const double rate = circuit_rate(settings.sample_rate);
  // Lower bound first: below 2.2 Hz of rate the bounds [1, 0.45 rate] cross,
  // and the upper one must win.
  double cutoff = settings.cutoff;
  // The negated test also sends a NaN cutoff to 1.
  if (!(cutoff >= 1.0)) cutoff = 1.0;
  // At 48 kHz the limit is 21600 Hz, and a cutoff of 1000 Hz gives a half angle of about 0.0327.
  // At a rate of 2 Hz the limit is 0.9, below the floor of 1, so the constant is taken.
  const double half_angle = cutoff > 0.45 * rate ? kMaxHalfAngle : std::numbers::pi * cutoff / rate / 2.0;
  double r = settings.resonance;
  r = std::isnan(r) ? 0.0 : std::min(std::max(r, 0.0), 1.0);
  double d = settings.drive;
  // NaN fails the comparison and counts as no drive.
  d = d > 0.0 ? std::min(d, 1.0) : 0.0;
  DesignInputs in;
  in.g = prewarp_tan(half_angle);
  in.resonance = r;
  // Drive pushes harder into the saturators; the output gain undoes it for
  // small signals (the product of the two is 1).
  in.input_gain = (1.0 + 3.0 * d) * 0.5333333333333333;
  // No drive gives gains of 0.533 in and 1.875 out; full drive gives 2.133 in and 0.469 out.
  in.output_gain = 1.875 / (1.0 + 3.0 * d);
  return in;
}

namespace {

// floor(4 v) held to 0..3, v clamped to [0, 1] and NaN as 0.
std::uint8_t circuit_quarter_mode(float variant) {
  const double v = std::isnan(variant) ? 0.0 : std::min(std::max(static_cast<double>(variant), 0.0), 1.0);
  // 0.3 gives floor(1.2) = 1. Exactly 1 would give 4, which the upper bound brings back to 3.
  return static_cast<std::uint8_t>(std::min(std::floor(4.0 * v), 3.0));
}

// The resonance law shared by the Morph SVF and the OTA: the damping falls
// linearly, then faster over the last tenth so that full resonance rings.
double svf_damping(double r) {
  // The damping is 2.5 at r = 0, 0.835 at 0.9 and 0.35 at 1. In svf_stage the saturator takes off
  // up to 0.5, so at full resonance small signals see -0.15 and grow until saturation weakens that
  // feedback.
  double k = 2.5 - 1.85 * r;
  if (r > 0.9) {
    const double t = (r - 0.9) / 0.1;
    k -= 0.3 * t * t;
  }
  return k;
}

// Newton steps on F(v) = 0 from v; newton_step(v) gives F / F'. Stops once
// 4 scale step^2 is below the tolerance, or at the iteration limit with an
// event. Returns the estimate before the last step and that step, from which
// a saturator's output follows to first order.
struct NewtonEnd {
  double before;
  double step;
};
template <class NewtonStep>
NewtonEnd newton_solve(double& v, Solver& solver, NewtonStep newton_step) {
  NewtonEnd end{v, 0.0};
  for (std::uint32_t iteration = 1;; ++iteration) {
    end.step = newton_step(v);
    end.before = v;
    v -= end.step;
    // The comparison is strict, so a NaN step or a tolerance of 0 never passes it; the loop then
    // ends at the iteration limit and counts an event. At least one step is taken whatever the
    // limit.
    if (4.0 * solver.scale * end.step * end.step < solver.tolerance) break;
    if (iteration >= solver.iterations) {
      ++solver.events;
      break;
    }
  }
  return end;
}

// One stage of the state-variable models: band-pass node v, low-pass l.
// m points at the stage's S1 (band-pass), S2 (low-pass) and correction.
struct SvfStageOut {
  double v;
  double l;
  double sv;  // s(v) from the solve
};

// The loop reduces to one equation, D v - (g/2) s(v) = f. P f is its solution with s(v) replaced
// by v, and m[2] is how far the previous sample's solution lay from that. Their sum h is a good
// guess of v, and the secant gain at h turns the equation into a single division.
SvfStageOut svf_stage(double in, double g, double half_g, double D, double P, double* m, Solver& solver) {
  const double f = (in - m[1]) * g + m[0];
  const double p = P * f;
  const double h = m[2] + p;
  double v = f / (D - half_g * saturate_secant(h));
  double sv = saturate(v);
  if (solver.on) {
    const double limit = solver.svf_limit;
    for (std::uint32_t updates = 0;; ++updates) {
      // The step is tested before it is applied, so the accepted v is the one whose saturator
      // output sv already holds. A NaN step never passes and ends in an event.
      const double t = (D * v - f - half_g * sv) / (D - half_g * saturate_slope(v));
      if (std::fabs(t) <= limit) break;
      if (updates == solver.iterations) {
        ++solver.events;
        break;
      }
      v -= t;
      sv = saturate(v);
    }
  }
  // The correction is kept from the unclamped v. The low-pass node below needs the old m[1], so
  // both nodes must be finished before the integrators are overwritten.
  m[2] = v - p;
  v = clamp_node(v);
  const double l = clamp_node(m[1] + g * v);
  // Trapezoidal update S' = 2 y - S: a state of 0.2 and a node at 0.5 give a new state of 0.8.
  m[0] = 2.0 * v - m[0];
  m[1] = 2.0 * l - m[1];
  return {v, l, sv};
}

// The Diode's four-node system M(a) V = r: the tridiagonal coupling of the
// stages plus the feedback from V4 into V1. The factors depend only on the
// stage gains a, so a chord step reuses them with new right-hand sides.
struct DiodeSystem {
  double g, k;
  double ga0, ga1, ga2, ga3;
  double alpha2, alpha3, alpha4;
  double inv_d1, inv_d2, inv_d3, inv_d4;

  // Eliminates from the last node upwards, so that each node becomes V[i] = alpha V[i-1] + beta.
  // gamma is the share of V[0] that reaches V[3], which folds the feedback into the first pivot.
  // With g, k and the stage gains not negative, every pivot is at least 1 and the divisions are
  // harmless.
  DiodeSystem(double g_, double k_, const double a[4]) : g(g_), k(k_) {
    ga0 = g * a[0];
    ga1 = g * a[1];
    ga2 = g * a[2];
    ga3 = g * a[3];
    const double d4 = 1.0 + ga3;
    inv_d4 = 1.0 / d4;
    alpha4 = ga3 * inv_d4;
    const double d3 = 1.0 + ga2 + ga3 * (1.0 - alpha4);
    inv_d3 = 1.0 / d3;
    alpha3 = ga2 * inv_d3;
    const double d2 = 1.0 + ga1 + ga2 * (1.0 - alpha3);
    inv_d2 = 1.0 / d2;
    alpha2 = ga1 * inv_d2;
    const double gamma = alpha4 * alpha3 * alpha2;
    inv_d1 = 1.0 / (1.0 + ga0 + ga1 * (1.0 - alpha2) + ga0 * k * gamma);
  }

  void solve(const double r[4], double V[4]) const {
    const double beta4 = r[3] * inv_d4;
    const double beta3 = (r[2] + ga3 * beta4) * inv_d3;
    const double beta2 = (r[1] + ga2 * beta3) * inv_d2;
    // delta is the part of V[3] that does not depend on V[0]; the feedback of that part moves to
    // the right-hand side. V[0] must be known before the other nodes can be substituted forwards.
    const double delta = alpha4 * (alpha3 * beta2 + beta3) + beta4;
    V[0] = (r[0] + ga1 * beta2 - ga0 * k * delta) * inv_d1;
    V[1] = alpha2 * V[0] + beta2;
    V[2] = alpha3 * V[1] + beta3;
    V[3] = alpha4 * V[2] + beta4;
  }
};

}  // namespace

// Ladder --------------------------------------------------------------------

// The fourth root as two square roots.
double FourStageDesign::cutoff_factor(const Coeffs& c) {
  return kSqrt2 / std::sqrt(std::sqrt(std::max(c.ramped[1], 1.0)));
}

void FourStageDesign::design(const FilterSettings& settings, Coeffs& c) {
  const DesignInputs in = design_inputs(settings);
  // Full resonance gives k = 4.2, just above the 4 at which four equal linear one-pole stages
  // sustain oscillation.
  const double k = 4.2 * in.resonance;
  // The same compensation as cutoff_factor, so the two must change together. It is 1.414 for any k
  // up to 1 and falls to exactly 1 at k = 4.
  c.ramped = {in.g * kSqrt2 / std::sqrt(std::sqrt(std::max(k, 1.0))), k, in.input_gain, in.output_gain};
  derive(c);
}

void FourStageDesign::derive(Coeffs& c) {
  const double g = c.ramped[0];
  // Each linear stage solves to y = G x + (1 - G) S. With g = 1 and k = 4, G is 0.5, G^4 is 0.0625
  // and inv_feedback is 1 / 1.25 = 0.8.
  c.G = g / (1.0 + g);
  c.one_minus_G = 1.0 - c.G;
  const double G2 = c.G * c.G;
  c.inv_feedback = 1.0 / (1.0 + c.ramped[1] * (G2 * G2));
}

// Exactly 0.5 selects mode 1; NaN fails the comparison and selects mode 0.
std::uint8_t LadderModel::mode_for(float variant) { return variant >= 0.5f ? 1 : 0; }

// Solves y_i + g s(y_i) = S_i + g s(y_(i-1)) for four stages, with y0 = xin - k y4 closing the
// loop. The linear solution plus the last sample's corrections is the starting point; each pass
// then replaces every saturator by its tangent and solves the whole loop exactly.
double LadderModel::step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x,
                         Solver& solver) {
  const double g = c.ramped[0];
  const double k = c.ramped[1];
  const double xin = x * c.ramped[2];
  const double G = c.G;
  // The linear ladder: y_i = G y_(i-1) + (1 - G) S_i, closed through y0.
  double pred[5];
  const double b1 = c.one_minus_G * m[0];
  const double b2 = c.one_minus_G * m[1];
  const double b3 = c.one_minus_G * m[2];
  const double b4 = c.one_minus_G * m[3];
  // What the fourth stage would put out if y0 were 0, from the stored states alone.
  const double rest = ((b1 * G + b2) * G + b3) * G + b4;
  pred[0] = (xin - k * rest) * c.inv_feedback;
  pred[1] = G * pred[0] + b1;
  pred[2] = G * pred[1] + b2;
  pred[3] = G * pred[2] + b3;
  pred[4] = G * pred[3] + b4;
  double y[5];
  for (int i = 0; i < 5; ++i) y[i] = pred[i] + m[4 + i];

  for (std::uint32_t pass = 1;; ++pass) {
    // Each stage linearised at the current estimates: y_i = A_i y_(i-1) + B_i.
    SaturatorLine line[5];
    for (int i = 0; i < 5; ++i) line[i] = saturator_line(y[i]);
    double A[5] = {};
    double B[5] = {};
    double chain_gain = 1.0;
    double chain_rest = 0.0;
    for (int i = 1; i < 5; ++i) {
      const double den = 1.0 / (1.0 + g * line[i].slope);
      A[i] = g * line[i - 1].slope * den;
      B[i] = (m[i - 1] + g * (line[i - 1].offset - line[i].offset)) * den;
      chain_gain = A[i] * chain_gain;
      chain_rest = A[i] * chain_rest + B[i];
    }
    double next[5];
    // The four stages collapse to y4 = chain_gain y0 + chain_rest, so the feedback is solved in
    // one division instead of being delayed by a sample.
    next[0] = (xin - k * chain_rest) / (1.0 + k * chain_gain);
    double change = 0.0;
    for (int i = 1; i < 5; ++i) {
      next[i] = A[i] * next[i - 1] + B[i];
      change = std::max(change, std::fabs(next[i] - y[i]));
    }
    for (int i = 0; i < 5; ++i) y[i] = next[i];
    // With the solver off, a single tangent pass is the result and no event is counted.
    if (!solver.on) break;
    if (4.0 * solver.scale * change * change < solver.tolerance) break;
    if (pass >= solver.iterations) {
      ++solver.events;
      break;
    }
  }

  // Corrections are taken before clamping, against the same linear prediction that the next sample
  // will start from.
  for (int i = 0; i < 5; ++i) m[4 + i] = y[i] - pred[i];
  for (int i = 1; i < 5; ++i) {
    y[i] = clamp_node(y[i]);
    m[i - 1] = 2.0 * y[i] - m[i - 1];
  }
  // Mode 1 taps the second stage. The feedback still comes from the fourth in both modes.
  return (mode == 1 ? y[2] : y[4]) * c.ramped[3];
}

// Cascade -------------------------------------------------------------------

std::uint8_t CascadeModel::mode_for(float variant) { return circuit_quarter_mode(variant); }

double CascadeModel::step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x,
                          Solver& solver) {
  const double k = c.ramped[1];
  const double xin = x * c.ramped[2];
  const double G = c.G;
  // Modes 0 and 2 saturate the input of all four stages, modes 1 and 3 only that of the first.
  // Modes 0 and 1 put out the fourth stage, 2 and 3 the second.
  const bool every_stage = mode == 0 || mode == 2;
  double b[4];
  for (int i = 0; i < 4; ++i) b[i] = c.one_minus_G * m[i];
  const double rest = ((b[0] * G + b[1]) * G + b[2]) * G + b[3];
  const double p = (xin - k * rest) * c.inv_feedback;
  double u = p + m[4];
  double y[4];

  if (solver.on) {
    // The chain and its derivative by u, each saturated stage adding G s'.
    double dy[4];
    // The unknown is the input node u alone: the residual is u - xin + k y4(u), and its derivative
    // 1 + k dy4/du. The lambda also leaves y and dy filled at the point it last evaluated.
    const NewtonEnd end = newton_solve(u, solver, [&](double at) {
      y[0] = G * saturate(at) + b[0];
      dy[0] = G * saturate_slope(at);
      for (int i = 1; i < 4; ++i) {
        if (every_stage) {
          y[i] = G * saturate(y[i - 1]) + b[i];
          dy[i] = G * saturate_slope(y[i - 1]) * dy[i - 1];
        } else {
          y[i] = G * y[i - 1] + b[i];
          dy[i] = G * dy[i - 1];
        }
      }
      return (at - xin + k * y[3]) / (1.0 + k * dy[3]);
    });
    // y was computed at the estimate before the final step, so it is moved along dy to the final u
    // without evaluating the saturators again.
    for (int i = 0; i < 4; ++i) y[i] -= dy[i] * end.step;
  } else {
    // Secant gains at the first estimates turn the chain linear:
    // y4 = chain_gain u + chain_rest.
    double gain[4];
    gain[0] = saturate_secant(u);
    double estimate = G * saturate(u) + b[0];
    for (int i = 1; i < 4; ++i) {
      if (every_stage) {
        gain[i] = saturate_secant(estimate);
        estimate = G * saturate(estimate) + b[i];
      } else {
        gain[i] = 1.0;
      }
    }
    double chain_gain = G * gain[0];
    double chain_rest = b[0];
    for (int i = 1; i < 4; ++i) {
      chain_gain = G * gain[i] * chain_gain;
      chain_rest = G * gain[i] * chain_rest + b[i];
    }
    u = (xin - k * chain_rest) / (1.0 + k * chain_gain);
    y[0] = G * gain[0] * u + b[0];
    for (int i = 1; i < 4; ++i) y[i] = G * gain[i] * y[i - 1] + b[i];
  }

  // How far the saturating solution lies from the linear one; added to the next sample's p, it
  // starts that solve.
  m[4] = u - p;
  for (int i = 0; i < 4; ++i) {
    y[i] = clamp_node(y[i]);
    m[i] = 2.0 * y[i] - m[i];
  }
  return (mode >= 2 ? y[1] : y[3]) * c.ramped[3];
}

// Diode ---------------------------------------------------------------------

void DiodeModel::design(const FilterSettings& settings, Coeffs& c) {
  const DesignInputs in = design_inputs(settings);
  // The divisor is the reciprocal of the constant cutoff_factor returns, so the two have to change
  // together.
  c.ramped = {in.g / 1.1951983915069504, 19.306221884831885 * in.resonance, in.input_gain, in.output_gain};
}

double DiodeModel::step(const Coeffs& c, std::uint8_t, std::array<double, kMemories>& m, double x, Solver& solver) {
  const double g = c.ramped[0];
  const double k = c.ramped[1];
  const double xin = x * c.ramped[2];
  // S and last both point into m. The residuals below read S throughout the solve, so the memories
  // may be written only after it.
  const double* S = m.data();
  double* last = m.data() + 4;

  // Secant prediction: each saturator as its secant gain at the previous
  // sample's node differences.
  const double secant[4] = {saturate_secant(xin - k * last[3] - last[0]), saturate_secant(last[0] - last[1]),
                            saturate_secant(last[1] - last[2]), saturate_secant(last[2] - last[3])};
  const DiodeSystem predicted(g, k, secant);
  const double rhs[4] = {S[0] + g * secant[0] * xin, S[1], S[2], S[3]};
  double V[4];
  predicted.solve(rhs, V);

  if (solver.on) {
    // Refinement needs a limit of at least 2. Below that the secant prediction stands as the
    // result and the sample counts as an event.
    if (solver.iterations < 2) {
      ++solver.events;
    } else {
      // The differences feeding each saturator, and the residuals of the
      // node equations at V.
      const auto residual = [&](const double* v, double* d, double* F) {
        d[0] = xin - k * v[3] - v[0];
        d[1] = v[0] - v[1];
        d[2] = v[1] - v[2];
        d[3] = v[2] - v[3];
        const double s0 = saturate(d[0]);
        const double s1 = saturate(d[1]);
        const double s2 = saturate(d[2]);
        const double s3 = saturate(d[3]);
        F[0] = v[0] - S[0] - g * (s0 - s1);
        F[1] = v[1] - S[1] - g * (s1 - s2);
        F[2] = v[2] - S[2] - g * (s2 - s3);
        F[3] = v[3] - S[3] - g * s3;
      };
      double d[4];
      double F[4];
      double dV[4];
      residual(V, d, F);
      const double slope[4] = {saturate_slope(d[0]), saturate_slope(d[1]), saturate_slope(d[2]), saturate_slope(d[3])};
      // The derivative of the residuals has the same shape as the secant system, with slopes in
      // place of secant gains, so the same factorisation serves.
      const DiodeSystem jacobian(g, k, slope);
      jacobian.solve(F, dV);
      double change = 0.0;
      for (int i = 0; i < 4; ++i) {
        V[i] -= dV[i];
        change = std::max(change, std::fabs(dV[i]));
      }
      bool converged = 0.1 * solver.scale * change * change < solver.tolerance;
      // Chord steps: new residuals, the same Jacobian; converged once the
      // contraction rate says the remaining error is within tolerance.
      for (std::uint32_t steps = 1; !converged && steps + 1 < solver.iterations; ++steps) {
        residual(V, d, F);
        jacobian.solve(F, dV);
        const double previous = change;
        change = 0.0;
        for (int i = 0; i < 4; ++i) {
          V[i] -= dV[i];
          change = std::max(change, std::fabs(dV[i]));
        }
        // The ratio of successive steps estimates the contraction. If the step falls from 0.01 to
        // 0.001, the rate is 0.1 and the remaining error about 0.001 * 0.1 / 0.9 = 0.00011, before
        // chord_scale. A previous step of 0 is given rate 1 to avoid dividing by it, and the test
        // on 0.9 keeps 1 - rate away from 0.
        const double rate = previous == 0.0 ? 1.0 : change / previous;
        converged = rate < 0.9 && solver.tolerance > change * rate / (1.0 - rate) * solver.chord_scale;
      }
      if (!converged) ++solver.events;
    }
  }

  for (int i = 0; i < 4; ++i) {
    V[i] = clamp_node(V[i]);
    last[i] = V[i];
    m[i] = 2.0 * V[i] - m[i];
  }
  return V[3] * c.ramped[3];
}

// Sallen-Key ----------------------------------------------------------------

std::uint8_t SallenKeyModel::mode_for(float variant) { return variant >= 0.5f ? 1 : 0; }

void SallenKeyModel::design(const FilterSettings& settings, Coeffs& c) {
  const DesignInputs in = design_inputs(settings);
  // K runs from 1 to 3.1. Small signals lose their damping at K = 3, as the denominator U - Kg in
  // derive shows.
  c.ramped = {in.g, 1.0 + 2.1 * in.resonance, in.input_gain, in.output_gain};
  derive(c);
}

void SallenKeyModel::derive(Coeffs& c) {
  const double g = c.ramped[0];
  c.Kg = c.ramped[1] * g;
  c.U = 1.0 + g * (3.0 + g);
  // U - Kg is 1 + (3 - K) g + g^2. Even at K = 3.1 it does not fall below 0.9975, reached at g =
  // 0.05, so the reciprocal stays finite.
  c.inv_U_minus_Kg = 1.0 / (c.U - c.Kg);
  c.inv_1p2g = 1.0 / (1.0 + 2.0 * g);
  c.g_over_1p2g = g * c.inv_1p2g;
  c.B = 1.0 + g - g * c.g_over_1p2g;
  c.C = 2.0 * c.Kg * c.g_over_1p2g - c.Kg;
  // B + C equals (U - Kg) / (1 + 2g): g = 1 and K = 1 give 5/3 - 1/3 = 4/3, the same as (5 - 1) /
  // 3.
  c.inv_B_plus_C = 1.0 / (c.B + c.C);
}

double SallenKeyModel::step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x,
                            Solver& solver) {
  const double g = c.ramped[0];
  const double xin = x * c.ramped[2];
  const double Kg = c.Kg;
  double o = 0.0;
  if (mode == 0) {
    // Eliminating the second node w leaves one equation in the first, B v + C s(v) = e. w is
    // recovered from v and the saturator output o afterwards.
    const double X = xin * g + m[1];
    const double e = c.g_over_1p2g * X + m[0];
    const double p = e * c.inv_B_plus_C;
    double v = m[2] + p;
    double w = 0.0;
    if (solver.on) {
      const NewtonEnd end = newton_solve(v, solver, [&](double at) {
        return (c.B * at + c.C * saturate(at) - e) / (c.B + c.C * saturate_slope(at));
      });
      v = clamp_node(v);
      o = saturate(end.before) - end.step * saturate_slope(end.before);
      w = clamp_node((X + g * v - 2.0 * Kg * o) * c.inv_1p2g);
    } else {
      // Both nodes solved together with s linearised at the first estimate.
      const SaturatorLine line = saturator_line(v);
      const double mg = line.slope * Kg;
      const double t = Kg * line.offset;
      // The pair solved here is a v - g w = S1 + t and b v + (1 + 2g) w = X - 2t, where s(v) is
      // slope * v + offset; D is the reciprocal of its determinant.
      const double a = 1.0 + g - mg;
      const double b = 2.0 * mg - g;
      const double D = 1.0 / (g * b + a * (1.0 + 2.0 * g));
      const double X2t = X - 2.0 * t;
      const double S1t = m[0] + t;
      v = clamp_node((g * X2t + (1.0 + 2.0 * g) * S1t) * D);
      w = clamp_node((a * X2t - S1t * b) * D);
      o = line.offset + line.slope * v;
    }
    m[2] = v - p;
    m[0] = 2.0 * v - m[0];
    m[1] = 2.0 * w - m[1];
  } else {
    // In this mode the solved node obeys U v - Kg s(v) = f. The other two follow as w = g v + S2
    // and z = xin - w - v, so both are computed before m[1] changes.
    const double f = xin - (1.0 + g) * m[1] - m[0];
    const double p = f * c.inv_U_minus_Kg;
    const double h = m[2] + p;
    double v = f / (c.U - Kg * saturate_secant(h));
    if (solver.on) {
      const NewtonEnd end = newton_solve(v, solver, [&](double at) {
        return (c.U * at - Kg * saturate(at) - f) / (c.U - Kg * saturate_slope(at));
      });
      // s at the final v to first order, reusing the last Newton point.
      o = saturate(end.before) - end.step * saturate_slope(end.before);
    } else {
      o = saturate_secant(h) * v;
    }
    const double w = clamp_node(g * v + m[1]);
    const double z = clamp_node(xin - m[1] - (1.0 + g) * v);
    m[2] = v - p;
    m[0] = 2.0 * z - m[0];
    m[1] = 2.0 * w - m[1];
  }
  return o * c.ramped[3];
}

// Morph SVF -----------------------------------------------------------------

void MorphSvfModel::design(const FilterSettings& settings, Coeffs& c) {
  const DesignInputs in = design_inputs(settings);
  // The morph runs low-pass, notch (0.25), high-pass (0.5), band-pass (0.75)
  // and back to low-pass (1).
  double lp = 1.0;
  double bp = 0.0;
  double hp = 0.0;
  const double v = settings.variant;
  // NaN fails this test and stays at plain low-pass.
  if (v > 0.0) {
    const double w = 4.0 * std::min(v, 1.0);
    if (w < 1.0) {
      // The low-pass weight stays at 1 while the high-pass rises, so their equal sum at 0.25 is
      // the notch. Further on, a variant of 0.625 gives w = 2.5 and half each of high-pass and
      // band-pass.
      hp = w;
    } else if (w < 2.0) {
      lp = 2.0 - w;
      hp = 1.0;
    } else if (w < 3.0) {
      lp = 0.0;
      hp = 3.0 - w;
      bp = w - 2.0;
    } else {
      lp = w - 3.0;
      bp = 4.0 - w;
    }
  }
  const double out = in.output_gain;
  // The output gain is folded into the weights, so step needs no separate output scaling.
  c.ramped = {in.g, svf_damping(in.resonance), in.input_gain, lp * out, bp * out, hp * out};
  derive(c);
}

void MorphSvfModel::derive(Coeffs& c) {
  const double g = c.ramped[0];
  c.D = 1.0 + g * (c.ramped[1] + g);
  c.half_g = g * 0.5;
  // Reciprocal of the small-signal denominator, where s(v) is close to v; svf_stage takes its
  // linear prediction from it.
  c.P = 1.0 / (c.D - c.half_g);
}

double MorphSvfModel::step(const Coeffs& c, std::uint8_t, std::array<double, kMemories>& m, double x,
                           Solver& solver) {
  const double xin = x * c.ramped[2];
  const SvfStageOut s = svf_stage(xin, c.ramped[0], c.half_g, c.D, c.P, m.data(), solver);
  // The high-pass node is the input of the first integrator, with half the saturator output fed
  // back against the damping. It follows from the solved nodes without a memory of its own.
  const double hp = 0.5 * s.sv + xin - c.ramped[1] * s.v - s.l;
  return c.ramped[3] * s.l + c.ramped[4] * s.v + c.ramped[5] * hp;
}

// OTA -----------------------------------------------------------------------

std::uint8_t OtaModel::mode_for(float variant) { return circuit_quarter_mode(variant); }

void OtaModel::design(const FilterSettings& settings, Coeffs& c) {
  const DesignInputs in = design_inputs(settings);
  c.ramped = {in.g, svf_damping(in.resonance), in.input_gain, in.output_gain};
  derive(c);
}

void OtaModel::derive(Coeffs& c) {
  const double g = c.ramped[0];
  // 1.914... = sqrt 2 + 1/2: after the saturator's half, a Butterworth
  // damping of sqrt 2 for the four-pole mode's first stage.
  c.D1 = 1.0 + g * (1.9142135623730951 + g);
  c.D2 = 1.0 + g * (c.ramped[1] + g);
  c.half_g = g * 0.5;
  c.P1 = 1.0 / (c.D1 - c.half_g);
  c.P2 = 1.0 / (c.D2 - c.half_g);
}

double OtaModel::step(const Coeffs& c, std::uint8_t mode, std::array<double, kMemories>& m, double x,
                      Solver& solver) {
  const double g = c.ramped[0];
  const double xin = x * c.ramped[2];
  double out = 0.0;
  if (mode == 0) {
    // Two stages in series, with memories 0..2 for the first and 3..5 for the second. Resonance
    // acts only through D2, in the second stage. The other modes run one stage on memories 0..2
    // and leave 3..5 as they stand.
    const SvfStageOut first = svf_stage(xin, g, c.half_g, c.D1, c.P1, m.data(), solver);
    out = svf_stage(first.l, g, c.half_g, c.D2, c.P2, m.data() + 3, solver).l;
  } else {
    const SvfStageOut s = svf_stage(xin, g, c.half_g, c.D2, c.P2, m.data(), solver);
    if (mode == 1) {
      out = s.l;
    } else if (mode == 2) {
      // Mode 2 rebuilds the high-pass from the loop equation, mode 1 takes the low-pass node and
      // mode 3 the band-pass.
      out = 0.5 * s.sv + xin - c.ramped[1] * s.v - s.l;
    } else {
      out = s.v;
    }
  }
  return out * c.ramped[3];
}

}  // namespace pellam::circuit
