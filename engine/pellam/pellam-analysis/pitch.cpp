#include "engine/pellam/pellam-analysis/pitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-analysis/analysis_fft.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

constexpr std::size_t kSpanBlock = 512;
constexpr std::size_t kShortestPitchWindow = 256;
constexpr std::size_t kShortestTrackWindow = 1024;
// A lobe within this share of the highest key maximum counts as the
// period; it keeps the first cycle ahead of its slightly taller multiples.
constexpr double kCandidateShare = 0.93;
constexpr double kLowestClarity = 0.5;
// Height a peak at a multiple of the period needs to refine it.
constexpr double kMultipleHeight = 0.3;
constexpr double kLowestF0 = 21.6;
constexpr double kHighestF0 = 5500.0;

// The work arrays of one window length, kept across the windows of a track
// so that only the first window pays for the plan and the allocations.
struct NsdfWork {
  AnalysisFft plan;
  std::vector<double> x;
  std::vector<double> re;
  std::vector<double> im;
  std::vector<double> squares;
  std::vector<double> nsdf;
};

std::size_t nsdf_transform_size(std::size_t n) { return std::bit_ceil(2 * n); }

NsdfWork make_nsdf_work(std::size_t n) {
  const std::size_t m = nsdf_transform_size(n);
  // A power of two of at least 512 always makes a plan.
  return NsdfWork{*AnalysisFft::make(m), std::vector<double>(n), std::vector<double>(m), std::vector<double>(m),
                  std::vector<double>(n + 1), std::vector<double>(n / 2 + 1)};
}

// Lag range of the period: the highest pitch 5 kHz, the lowest 24 Hz or
// half the window.
std::pair<std::size_t, std::size_t> lag_range(std::size_t n, double rate) {
  const double shortest = std::max(rate / 5000.0, 2.0);
  return {common::saturating_floor<std::size_t>(shortest),
          std::min(n / 2, common::saturating_floor<std::size_t>(rate / 24.0))};
}

// Fills work.nsdf[0 .. n/2] for the window already copied into work.x.
void fill_nsdf(NsdfWork& work, std::size_t n) {
  std::vector<double>& x = work.x;
  double sum = 0.0;
  for (std::size_t j = 0; j < n; ++j) sum += x[j];
  const double mean = sum / static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) x[j] -= mean;

  // Autocorrelation as the inverse transform of the power spectrum; the
  // power is real and even, so a second forward transform serves.
  const std::size_t m = work.plan.size();
  std::fill(work.re.begin() + static_cast<std::ptrdiff_t>(n), work.re.end(), 0.0);
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), work.re.begin());
  std::fill(work.im.begin(), work.im.end(), 0.0);
  (void)work.plan.forward(work.re, work.im);  // the arrays always match the plan
  for (std::size_t k = 0; k < m; ++k) {
    work.re[k] = work.re[k] * work.re[k] + work.im[k] * work.im[k];
    work.im[k] = 0.0;
  }
  (void)work.plan.forward(work.re, work.im);

  work.squares[0] = 0.0;
  for (std::size_t j = 1; j <= n; ++j) work.squares[j] = work.squares[j - 1] + x[j - 1] * x[j - 1];

  const double scale = static_cast<double>(m);
  const std::vector<double>& s = work.squares;
  for (std::size_t tau = 0; tau <= n / 2; ++tau) {
    const double a = work.re[tau] / scale;
    const double energy = s[n] - s[tau] + s[n - tau];
    work.nsdf[tau] = energy > 1e-20 ? 2.0 * a / energy : 0.0;
  }
}

// The highest lag of each positive lobe after the first, counting only lags
// from `shortest` on, below `longest`.
void key_maxima(std::span<const double> s, std::size_t shortest, std::size_t longest, std::vector<std::size_t>& out) {
  out.clear();
  std::size_t lag = 1;
  while (lag < longest && s[lag] > 0.0) ++lag;
  while (lag < longest) {
    while (lag < longest && !(s[lag] > 0.0)) ++lag;
    bool held = false;
    std::size_t kept = 0;
    while (lag < longest && s[lag] > 0.0) {
      if (lag >= shortest && (!held || s[lag] > s[kept])) {
        kept = lag;
        held = true;
      }
      ++lag;
    }
    if (held) out.push_back(kept);
  }
}

PitchWindow nsdf_pitch_in(NsdfWork& work, std::vector<std::size_t>& maxima, std::span<const double> window,
                          double rate) {
  const std::size_t n = window.size();
  if (n < kShortestPitchWindow) return {};
  const auto [shortest, longest] = lag_range(n, rate);
  // Written so that a saturated shortest lag cannot wrap.
  if (longest < 2 || shortest >= longest - 2) return {};

  std::copy(window.begin(), window.end(), work.x.begin());
  fill_nsdf(work, n);
  const std::span<const double> s = work.nsdf;

  key_maxima(s, shortest, longest, maxima);
  if (maxima.empty()) return {};
  double highest = s[maxima.front()];
  for (std::size_t lag : maxima) highest = std::max(highest, s[lag]);
  std::size_t candidate = maxima.front();
  for (std::size_t lag : maxima) {
    if (s[lag] >= kCandidateShare * highest) {
      candidate = lag;
      break;
    }
  }
  const PeakPoint chosen = parabolic_peak(s, candidate);
  if (chosen.height < kLowestClarity) return {};

  // Refine the period from its peaks at 2, 4, 8 ... periods, then from the
  // furthest whole multiple that still fits.
  const double half = static_cast<double>(n / 2);
  double g = chosen.position;
  double h = 1.0;
  double period = g;
  double reach = 0.0;
  for (;;) {
    period = g / h;
    reach = 0.3 * period;
    if (half - 1.0 <= 2.0 * g + reach) break;
    const std::optional<PeakPoint> q = peak_near(s, 2.0 * g, reach);
    if (!q || !(q->height > kMultipleHeight)) break;
    g = q->position;
    h = 2.0 * h;
  }
  const double multiple = std::floor((half - 2.0 - reach) / period);
  if (multiple > 1.2 * h) {
    const std::optional<PeakPoint> q = peak_near(s, period * multiple, reach);
    if (q && q->height > kMultipleHeight) {
      g = q->position;
      period = g / multiple;
    }
  }

  const double f0 = rate / period;
  if (!std::isfinite(f0) || f0 < kLowestF0 || f0 > kHighestF0) return {};
  return {true, f0, std::min(chosen.height, 1.0)};
}

}  // namespace

std::optional<SampleSpan> active_span(std::span<const double> signal) {
  const std::size_t n = signal.size();
  if (n == 0) return std::nullopt;
  const std::size_t blocks = (n + kSpanBlock - 1) / kSpanBlock;
  std::vector<double> power(blocks);
  double loudest = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * kSpanBlock;
    const std::size_t last = std::min(n, first + kSpanBlock);
    double sum = 0.0;
    for (std::size_t j = first; j < last; ++j) sum += signal[j] * signal[j];
    power[b] = sum / static_cast<double>(last - first);
    loudest = std::max(loudest, power[b]);
  }
  if (!(loudest > 1e-18)) return std::nullopt;
  const double threshold = 0.001 * loudest;
  std::size_t first_block = 0;
  while (!(power[first_block] >= threshold)) ++first_block;
  std::size_t last_block = blocks - 1;
  while (!(power[last_block] >= threshold)) --last_block;
  return SampleSpan{kSpanBlock * first_block, std::min(n, kSpanBlock * (last_block + 1))};
}

PitchWindow nsdf_pitch(std::span<const double> window, double sample_rate) {
  if (window.size() < kShortestPitchWindow) return {};
  NsdfWork work = make_nsdf_work(window.size());
  std::vector<std::size_t> maxima;
  return nsdf_pitch_in(work, maxima, window, sample_rate);
}

std::vector<PitchWindow> pitch_track(std::span<const double> signal, double sample_rate, std::size_t max_windows,
                                     std::size_t window_length) {
  const std::optional<SampleSpan> span = active_span(signal);
  if (!span) return {};
  const std::size_t d = span->end - span->start;
  const std::size_t l = std::min(d, window_length);
  if (l < kShortestTrackWindow) return {PitchWindow{}};
  const std::size_t k = window_length < d ? std::max<std::size_t>(max_windows, 1) : 1;

  std::vector<PitchWindow> windows;
  NsdfWork work = make_nsdf_work(l);
  std::vector<std::size_t> maxima;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t offset = k == 1 ? span->start : span->start + i * (d - l) / (k - 1);
    windows.push_back(nsdf_pitch_in(work, maxima, signal.subspan(offset, l), sample_rate));
  }
  return windows;
}

std::optional<PitchSummary> pitch_summary(std::span<const PitchWindow> windows, double min_clarity) {
  std::vector<std::pair<double, double>> counted;
  for (const PitchWindow& w : windows) {
    if (w.pitched && w.clarity >= min_clarity) counted.emplace_back(log2_series(w.f0), w.clarity);
  }
  if (counted.empty()) return std::nullopt;
  std::ranges::stable_sort(counted, {}, &std::pair<double, double>::first);
  // Summed in the order of the walk, so the walk's last running sum is the
  // total itself and the median is always reached.
  double total = 0.0;
  for (const auto& pair : counted) total += pair.second;
  const double middle = 0.5 * total;
  double running = 0.0;
  double median = counted.back().first;
  for (const auto& [log_f0, clarity] : counted) {
    running += clarity;
    if (running >= middle) {
      median = log_f0;
      break;
    }
  }
  return PitchSummary{exp2_series(median), total / static_cast<double>(counted.size())};
}

PeakPoint parabolic_peak(std::span<const double> values, std::size_t p) {
  if (p >= values.size()) return {static_cast<double>(p), 0.0};
  const auto at = static_cast<double>(p);
  if (p == 0 || p + 1 >= values.size()) return {at, values[p]};
  const double c = values[p - 1] - 2.0 * values[p] + values[p + 1];
  if (c >= -1e-18) return {at, values[p]};
  const double b = values[p - 1] - values[p + 1];
  const double delta = 0.5 * b / c;
  return {at + delta, values[p] - 0.25 * b * delta};
}

std::optional<PeakPoint> peak_near(std::span<const double> values, double centre, double half_width) {
  const double lo_at = std::max(std::ceil(centre - half_width), 1.0);
  const double hi_at = std::min(std::floor(centre + half_width), static_cast<double>(values.size()) - 2.0);
  // Also refuses NaN bounds.
  if (!(lo_at < hi_at)) return std::nullopt;
  const auto lo = static_cast<std::size_t>(lo_at);
  const auto hi = static_cast<std::size_t>(hi_at);
  std::size_t p = lo;
  for (std::size_t i = lo + 1; i <= hi; ++i) {
    if (values[i] > values[p]) p = i;
  }
  if ((p == lo || p == hi) && !(values[p] >= values[p - 1] && values[p] >= values[p + 1])) return std::nullopt;
  return parabolic_peak(values, p);
}

}  // namespace pellam
