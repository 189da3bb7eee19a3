#include "engine/pellam/pellam-material/pitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-material/mathx.h"

namespace pellam {
namespace {

// Shortest and longest period looked for: 5,000 Hz down to 25 Hz.
constexpr double kPitchHighestHz = 5000.0;
constexpr double kPitchLowestHz = 25.0;
// Correlations above this still belong to the lobe around lag 0.
constexpr double kPitchMainLobe = 0.3;
constexpr double kPitchLeastPeak = 0.5;
// A period is the first local maximum this close to the best one, so a
// square wave's period wins over its double.
constexpr double kPitchNearPeak = 0.9;

// Every caller passes one of a few fixed sizes, so a wrong one is a
// programming error, not an input to refuse.
[[noreturn]] void stop_fft_plan(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

double pitch_energy(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * static_cast<double>(v);
  return sum;
}

}  // namespace

std::optional<PitchEstimate> detect_pitch(std::span<const float> samples, float rate) {
  const double fs = rate;
  if (!std::isfinite(fs) || !(fs > 0.0)) return std::nullopt;
  const std::size_t min_lag = std::max<std::size_t>(common::saturating_floor<std::size_t>(fs / kPitchHighestHz), 2);
  const std::size_t max_lag = common::saturating_ceil<std::size_t>(fs / kPitchLowestHz);
  const std::size_t count = samples.size();
  if (count / 4 < min_lag) return std::nullopt;

  // One window of three of the longest periods: the loudest of the
  // half-overlapping ones, so a quiet attack or tail does not decide.
  const std::size_t window = max_lag > count / 3 ? count : 3 * max_lag;
  const std::size_t hop = std::max<std::size_t>(window / 2, 1);
  std::size_t best_start = 0;
  double best_energy = -1.0;
  for (std::size_t start = 0; start + window <= count; start += hop) {
    const double energy = pitch_energy(samples.subspan(start, window));
    if (energy > best_energy) {
      best_energy = energy;
      best_start = start;
    }
  }
  if (best_energy <= 1e-12) return std::nullopt;

  const std::size_t m = std::min(window / 2, max_lag);
  if (min_lag + 2 >= m) return std::nullopt;
  const std::size_t n = window - m;
  const float* x = samples.data() + best_start;

  // r[0] and r[m + 1] stay 0 as the neighbours of the ends.
  std::vector<double> r(m + 2, 0.0);
  const double e0 = pitch_energy({x, n});
  for (std::size_t lag = 1; lag <= m; ++lag) {
    const float* shifted = x + lag;
    double e1 = 0.0;
    double c = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = shifted[j];
      e1 += a * a;
      c += a * static_cast<double>(x[j]);
    }
    const double norm = std::sqrt(e0 * e1);
    r[lag] = norm > 1e-18 ? c / norm : 0.0;
  }

  std::size_t start = min_lag;
  while (start < m && r[start] > kPitchMainLobe) ++start;
  double peak = r[start];
  for (std::size_t lag = start + 1; lag <= m; ++lag) peak = std::max(peak, r[lag]);
  if (!(peak >= kPitchLeastPeak)) return std::nullopt;

  std::size_t k = std::max<std::size_t>(start, 2);
  for (; k < m; ++k) {
    if (r[k] >= kPitchNearPeak * peak && r[k] >= r[k - 1] && r[k] >= r[k + 1]) break;
  }
  if (k >= m) return std::nullopt;

  const double b = r[k - 1] - 2.0 * r[k] + r[k + 1];
  double delta = std::fabs(b) > 1e-12 ? (r[k - 1] - r[k + 1]) * 0.5 / b : 0.0;
  delta = std::min(std::max(delta, -1.0), 1.0);
  PitchEstimate estimate;
  estimate.lag = static_cast<double>(k) + delta;
  estimate.hz = fs / estimate.lag;
  estimate.clarity = std::min(r[k], 1.0);
  return estimate;
}

namespace material {

FftPlan::FftPlan(std::size_t n) : n_(n) {
  if (n < 2 || !std::has_single_bit(n)) stop_fft_plan("assertion failed: n.is_power_of_two() && n >= 2");
  const std::size_t half = n / 2;
  cos_.resize(half);
  nsin_.resize(half);
  sin_.resize(half);
  const double size = static_cast<double>(n);
  // Folded into [-1/2, 1/2), the one range sin_turns takes.
  const auto wrap = [](double t) { return t - std::floor(t + 0.5); };
  for (std::size_t i = 0; i < half; ++i) {
    const double v = static_cast<double>(i) / size;
    cos_[i] = mathx::sin_turns(wrap(v + 0.25));
    sin_[i] = mathx::sin_turns(wrap(v));
    nsin_[i] = -sin_[i];
  }
  rev_ = fft_bit_reversal(n);
}

void FftPlan::transform(std::span<double> re, std::span<double> im, bool inverse) const {
  if (re.size() != n_ || im.size() != n_) stop_fft_plan("assertion failed: re.len() == n && im.len() == n");
  // The shared kernel multiplies by (cos, -table): handed +sin it applies
  // e^(-2 pi i k/size), handed -sin the conjugate. Negating a factor and
  // subtracting instead of adding are exact, so either way the butterflies
  // give the same bits as a product with (cos, nsin) or its conjugate.
  const FftTables<double> tables{rev_, cos_, inverse ? std::span<const double>(nsin_) : std::span<const double>(sin_)};
  fft_radix2(re.data(), im.data(), tables);
}

}  // namespace material
}  // namespace pellam
