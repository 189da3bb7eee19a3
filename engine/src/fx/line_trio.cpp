#include "engine/src/fx/line_trio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "common/saturating.h"
#include "common/trig.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/fx/console_signal.h"

namespace engine {
namespace {

// Lengths vary around 300 mm by these tunings so the three springs do not
// ring in step.
constexpr std::array<double, kLineTrioSprings> kLineTrioTunings = {0.0, 0.6, -0.5};
constexpr std::array<double, kLineTrioSprings> kLineTrioPans = {0.1, 0.9, 0.5};

// The dispersion all-pass and its group delay at 1 kHz: (1 - a^2) over
// (1 + 2a cos w + a^2), written with the constants worked out for a.
constexpr double kLineTrioAllpass = -0.6825038059250564;
constexpr double kLineTrioGroupDelayNumerator = 0.5341885548978129;   // 1 - a^2
constexpr double kLineTrioGroupDelayCosine = 1.3650076118501129;      // -2a
constexpr double kLineTrioGroupDelayConstant = 0.4658114451021871;    // a^2

constexpr double kLineTrioDamperPlace = 0.78;  // share of the spring's length
constexpr double kLineTrioDamperWidth = 0.07;
constexpr double kLineTrioDamperDepth = 0.7;
constexpr double kLineTrioGainGlide = 0.01;  // a pressure change fades the tail, no click
constexpr double kLineTrioFlush = 1e-18;

struct LineTrioPanGains {
  std::array<double, kLineTrioSprings> left;
  std::array<double, kLineTrioSprings> right;
};

// Built once at load with the platform-independent cosine, so both builds
// place the springs alike.
const LineTrioPanGains kLineTrioPanGains = [] {
  LineTrioPanGains gains{};
  for (std::size_t k = 0; k < kLineTrioSprings; ++k) {
    const double theta = kLineTrioPans[k] * std::numbers::pi / 2.0;
    gains.left[k] = common::cos(theta);
    gains.right[k] = common::sin(theta);
  }
  return gains;
}();

// Where segment j sits along the spring, as a share of its length: out
// along it for the first eight, back for the last eight.
double line_trio_segment_place(std::size_t j) {
  return j < kSpringSegments / 2 ? static_cast<double>(2 * j + 1) / 16.0
                                 : static_cast<double>(31 - 2 * j) / 16.0;
}

// The sixteen dispersion chains, `sections` all-passes each. The chains do
// not feed one another within a sample, so they run side by side; one chain
// after another would wait on each section's result in turn. A section's
// states sit together, one per chain, so each section's pass over the chains
// reads and writes one contiguous run (vector registers).
template <class Sample>
void spring_allpass_chains(std::array<Sample, kSpringSegments>& y, Sample a, Sample* states,
                           std::uint64_t sections) {
  for (std::uint64_t k = 0; k < sections; ++k) {
    for (std::size_t j = 0; j < kSpringSegments; ++j) {
      Sample& state = states[k * kSpringSegments + j];
      const Sample t = a * y[j] + state;
      state = y[j] - a * t;
      y[j] = t;
    }
  }
}

}  // namespace

LineTrio line_trio_new(double stage_rate) {
  LineTrio trio;
  // Lower bound first: a rate that is not a number takes the lowest.
  trio.rate = std::min(768000.0, std::max(8000.0, stage_rate));
  trio.exact = exact_formulas();
  for (SpringLine& spring : trio.springs) {
    spring = line_trio_line_new(trio.rate);
    spring.exact = trio.exact;
  }
  return trio;
}

SpringShaping spring_shaping_new(double tank_rate) {
  return {one_pole_corner_coefficient(5000.0, tank_rate),
          one_pole_corner_coefficient(90.0, tank_rate),
          one_pole_corner_coefficient(30.0, tank_rate)};
}

void line_trio_configure(LineTrio& trio, double pressure) {
  if (!std::isfinite(pressure)) return;
  const double p = std::min(1.0, std::max(0.0, pressure));
  const double rate = trio.rate;
  const double group_delay =
      kLineTrioGroupDelayNumerator /
      (1.0 - kLineTrioGroupDelayCosine * common::cos(common::kTwoPi * 1000.0 / rate) +
       kLineTrioGroupDelayConstant);
  const double lowpass = 1.0 - std::exp(-common::kTwoPi * std::min(0.45 * rate, 8662.5) / rate);
  const bool first = trio.last_amount < 0.0;

  for (std::size_t i = 0; i < kLineTrioSprings; ++i) {
    SpringLine& spring = trio.springs[i];
    const double length = std::min(360.0, std::max(60.0, 300.0 * (1.0 + 0.12 * kLineTrioTunings[i])));
    const double coarse =
        std::min(160.0, std::max(32.0, common::round_half_away(std::sqrt(length / 0.95625 / 200.0) * 112.0)));
    const double sections = std::min(10.0, std::max(2.0, common::round_half_away(coarse * 0.0625)));
    const double one_way =
        std::min(0.15, std::max(0.008, length / 180.0 * 0.033 / 0.6791236066388202));
    // A round trip (2w) loses what a 60 dB decay in 2.99 s loses in 2w.
    const double round_trip = std::pow(10.0, -6.0 * one_way / 2.99);
    const double per_segment = std::pow(round_trip, 1.0 / 16.0);

    spring.output_gain =
        std::min(1.6, std::max(0.25, std::pow((1.0 - round_trip) / 0.11652217735652248, 0.8)));
    // Eight segments of delay and their all-passes take the one-way time at
    // 1 kHz. The stride is at least 256 at the tank's lowest rate, so the
    // upper bound never falls below the lower.
    spring.segment_delay =
        std::min(static_cast<double>(spring.stride) - 8.0,
                 std::max(24.0, (rate * one_way - 8.0 * sections * group_delay) / 8.0));
    spring.allpass_coefficient = kLineTrioAllpass;
    spring.lowpass_coefficient = lowpass;
    spring.sections = static_cast<std::uint64_t>(sections);

    for (std::size_t j = 0; j < kSpringSegments; ++j) {
      const double off_damper =
          (line_trio_segment_place(j) - kLineTrioDamperPlace) / kLineTrioDamperWidth;
      spring.target_gains[j] =
          (1.0 - std::exp(-(off_damper * off_damper)) * kLineTrioDamperDepth * p) * per_segment;
    }
    if (first) spring.current_gains = spring.target_gains;
  }
  trio.last_amount = p;
}

std::pair<double, double> line_trio_process(LineTrio& trio, double pressure, double send_left,
                                            double send_right, double drive,
                                            const SpringShaping& shaping, double& high_pass_left,
                                            double& high_pass_right) {
  // Compared as configure would hold it, so a pressure beyond the range does
  // not reconfigure every sample; one that is not a number changes nothing.
  if (std::isfinite(pressure)) {
    const double held = std::min(1.0, std::max(0.0, pressure));
    if (std::fabs(held - trio.last_amount) > 1e-9) line_trio_configure(trio, held);
  }

  const double x = (send_left + send_right) * 0.5;
  one_pole_step(trio.s1, x, shaping.c5000);
  one_pole_step(trio.s2, trio.s1, shaping.c5000);
  one_pole_step(trio.s3, trio.s2, shaping.c90);
  double u = voice_tanh((trio.s2 - trio.s3) * drive, trio.exact) * 0.7;
  // An infinite drive saturates cleanly; only a drive that is not a number
  // (or an infinite one meeting silence) makes NaN, and NaN in a line would
  // ring there for good.
  if (std::isnan(u)) u = 0.0;

  double left = 0.0;
  double right = 0.0;
  for (std::size_t k = 0; k < kLineTrioSprings; ++k) {
    SpringLine& spring = trio.springs[k];
    const double v = spring_line_step(spring, u) * spring.output_gain;
    left += v * kLineTrioPanGains.left[k];
    right += v * kLineTrioPanGains.right[k];
  }
  left *= 0.9237604307034014;
  right *= 0.9237604307034014;
  one_pole_step(high_pass_left, left, shaping.c30);
  one_pole_step(high_pass_right, right, shaping.c30);
  return {(left - high_pass_left) * 1.1, (right - high_pass_right) * 1.1};
}

double spring_line_step(SpringLine& line, double input) {
  const std::uint64_t stride = line.stride;
  if (stride == 0 || line.segment_samples.size() != kSpringSegments * stride) return 0.0;

  const std::uint64_t mask = line.mask;
  const std::uint64_t write = line.write_position & mask;
  // Configure keeps the delay within 24..stride - 8. Held to at least one
  // sample (and short of a whole ring) no read meets the place this sample
  // writes, so every segment can be read before any is written.
  const double delay =
      std::min(static_cast<double>(stride) - 1.0, std::max(1.0, line.segment_delay));
  const double read = static_cast<double>(write) - delay;
  const double whole = std::floor(read);
  // Two's complement wrap: a read before the start of the ring lands at its end.
  const std::uint64_t i0 = static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)) & mask;
  const std::uint64_t i1 = (i0 + 1) & mask;
  const double f = read - whole;
  const double a = line.allpass_coefficient;
  const std::uint64_t sections = std::min<std::uint64_t>(line.sections, kSpringSectionsMax);
  float* samples = line.segment_samples.data();

  // The sixteen segments' delayed samples, one row each side of the read.
  std::array<double, kSpringSegments> y;
  const float* row0 = samples + i0 * kSpringSegments;
  const float* row1 = samples + i1 * kSpringSegments;
  for (std::size_t j = 0; j < kSpringSegments; ++j)
    y[j] = static_cast<double>(row1[j]) * f + static_cast<double>(row0[j]) * (1.0 - f);
  if (line.exact) {
    spring_allpass_chains(y, a, line.allpass_states.data(), sections);
  } else {
    // The chains' error stays near a float's last place of the signal: an
    // all-pass neither gains nor loses, so nothing in it grows a rounding.
    std::array<float, kSpringSegments> z;
    for (std::size_t j = 0; j < kSpringSegments; ++j) z[j] = static_cast<float>(y[j]);
    spring_allpass_chains(z, static_cast<float>(a), line.allpass_states_float.data(), sections);
    for (std::size_t j = 0; j < kSpringSegments; ++j) y[j] = static_cast<double>(z[j]);
  }

  double s = line.feedback + input;
  double tap = 0.0;
  float* written = samples + write * kSpringSegments;
  for (std::size_t j = 0; j < kSpringSegments; ++j) {
    written[j] = std::fabs(s) < kLineTrioFlush ? 0.0f : static_cast<float>(s);
    const double lp =
        one_pole_step_flushed(line.lowpass_states[j], y[j], line.lowpass_coefficient, kLineTrioFlush);
    const double g = one_pole_step(line.current_gains[j], line.target_gains[j], kLineTrioGainGlide);
    s = g * lp;
    if (j == kSpringSegments / 2 - 1) tap = s;
  }
  line.feedback = -s;
  line.write_position = (write + 1) & mask;
  return tap;
}

}  // namespace engine
