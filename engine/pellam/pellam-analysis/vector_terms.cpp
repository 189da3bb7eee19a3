/*
 * Reduces a mono or stereo signal to a fixed vector of numbers describing timbre, level envelope,
 * width, pitch and movement. vector_terms starts from the values for silence and overwrites them
 * as measurements succeed, so an early return still hands back a complete vector. Spectral frames
 * go in time order through one measuring object that remembers the previous frame; frames close
 * enough to the loudest then feed the averages, bands and movement. A mid signal made along with
 * the width supplies the envelope and the pitch track, and the summed spectrum is compared with
 * the pitch found.
 */
#include "engine/pellam/pellam-analysis/vector_terms.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "common/saturating.h"
#include "engine/pellam/pellam-analysis/loudness.h"
#include "engine/pellam/pellam-analysis/pitch.h"
#include "engine/pellam/pellam-analysis/spectral_analyser.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

constexpr double kTermsLog10OfE = 0.4342944819032518;
constexpr double kTermsLog2Of1000 = 9.965784284662087;
constexpr double kTermsSilentRate = -3.321928094887362;  // log2(0.1)
// The bin at half the sample rate, for frames of 2048 samples. The sums over bins start at 1, so a
// constant offset doesn't count as power at 0 Hz.
constexpr std::size_t kTermsTopBin = 1024;
constexpr std::size_t kTermsMaxPeaks = 64;

double terms_log10(double x) { return log2_series(x) * kLog10Of2; }
double terms_ln(double x) { return log2_series(x) * kLn2; }
// Anything under 20 Hz is held there, so the lowest reading is log2(0.02), about -5.64, and zero
// never reaches the logarithm.
double terms_octaves_re_1k(double hz) { return log2_series(std::max(hz, 20.0) / 1000.0); }

// x = mantissa × 2^exponent with the mantissa in [1, 2); 0 reads as 2^-1074,
// as log2_series reads it.
void terms_split_power_of_two(double x, double& mantissa, std::int64_t& exponent) {
  // The negated comparison sends NaN this way too.
  if (!(x > 0.0)) {
    mantissa = 1.0;
    exponent = -1074;
    return;
  }
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (bits < (std::uint64_t{1} << 52)) {
    bits = std::bit_cast<std::uint64_t>(x * 18014398509481984.0);  // 2^54 makes a subnormal normal
    // The offset is the usual 1023 plus the 54 added by the scaling.
    exponent = static_cast<std::int64_t>(bits >> 52) - 1077;
  } else {
    // For 12 the stored exponent is 1026, giving 3, and the mantissa below becomes 1.5, as 12 =
    // 1.5 × 2^3.
    exponent = static_cast<std::int64_t>(bits >> 52) - 1023;
  }
  mantissa = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
}

struct TermsMeanSpread {
  double mean = 0.0;
  double spread = 0.0;
};

// Divides by the full count, so one value has a spread of 0. The values must not be empty, which
// would divide zero by zero; both callers check this first.
TermsMeanSpread terms_population_stats(std::span<const double> values) {
  const auto count = static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / count;
  double squares = 0.0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return {mean, std::sqrt(squares / count)};
}

// Everything a frame's measurement needs that depends only on the rate,
// and the state carried from frame to frame.
class TermsFrameMeasure {
 public:
  // Turns the fixed frequencies into bin numbers once. At 48 kHz a bin is 23.4375 Hz wide and the
  // top is held at 20 kHz; at 8 kHz the top is 3996 Hz, just under half the rate.
  explicit TermsFrameMeasure(double rate)
      : bins_per_hz_(2048.0 / rate), top_hz_(std::min(0.5 * rate * 0.999, 20000.0)), previous_(kSpectrumBins) {
    for (std::size_t k = 0; k < kSpectrumBins; ++k) hz_[k] = static_cast<double>(k) / bins_per_hz_;
    flat_lo_ = std::max<std::size_t>(common::saturating_ceil<std::size_t>(20.0 * bins_per_hz_), 1);
    // Keeps at least two bins in the range even at very high rates, where 20 kHz falls below bin
    // 1. At 48 kHz the range is 1 to 853.
    flat_hi_ = std::max(std::min<std::size_t>(common::saturating_floor<std::size_t>(bins_per_hz_ * top_hz_), 1023),
                        flat_lo_ + 1);
    const auto edges = band_edges();
    for (std::size_t i = 0; i < edges.size(); ++i) {
      // Neighbouring edges may land on the same bin, which leaves that band empty. Edges beyond
      // half the rate are held at the top bin, so the upper bands are empty at low rates and no
      // index runs past the spectrum.
      band_bin_[i] = std::clamp<std::size_t>(common::saturating_ceil<std::size_t>(edges[i] * bins_per_hz_), 1,
                                             kTermsTopBin);
    }
  }

  double bins_per_hz() const { return bins_per_hz_; }

  // Frames must arrive in time order, because flux compares a frame with the one measured just
  // before it.
  FrameStats measure(const SpectralFrame& frame) {
    const auto& m = frame.mag;
    FrameStats out;
    double power = 0.0;
    double sum = 0.0;
    for (std::size_t k = 1; k <= kTermsTopBin; ++k) {
      power += m[k] * m[k];
      sum += m[k];
    }
    out.power = power;
    // Too little signal to divide by, or NaN. Dropping the remembered frame keeps the next audible
    // one from being compared with a spectrum from before the gap.
    if (!(power > 1e-20 && sum > 1e-12)) {
      previous_valid_ = false;
      return out;
    }

    double first_moment = 0.0;
    double second_moment = 0.0;
    for (std::size_t k = 1; k <= kTermsTopBin; ++k) {
      first_moment += hz_[k] * m[k];
      second_moment += hz_[k] * hz_[k] * m[k];
    }
    // Centroid and spread weight frequencies by magnitude, whereas rolloff and bands use power.
    out.centroid = first_moment / sum;
    const double variance = second_moment / sum - out.centroid * out.centroid;
    // Rounding can push the variance of a very narrow spectrum slightly below zero, and its square
    // root would be NaN.
    out.spread = variance > 0.0 ? std::sqrt(variance) : 0.0;

    out.rolloff = top_hz_;
    const double target = 0.85 * power;
    double running = 0.0;
    for (std::size_t k = 1; k <= kTermsTopBin; ++k) {
      const double p = m[k] * m[k];
      if (running + p >= target) {
        // Treats the power of bin k as spread evenly from k - 1 to k. With powers 1, 4 and 1 on
        // bins 63 to 65 the target is 5.1; 5 is reached before bin 65, so the part is 0.1 and the
        // result 64.1 bins, about 1502.3 Hz at 48 kHz.
        const double part = p > 0.0 ? (target - running) / p : 0.0;
        out.rolloff = (static_cast<double>(k) - 1.0 + part) / bins_per_hz_;
        break;
      }
      running += p;
    }

    out.flatness = flatness(m);

    for (std::size_t i = 0; i < kTermBands; ++i) {
      double band = 0.0;
      for (std::size_t k = band_bin_[i]; k < band_bin_[i + 1]; ++k) band += m[k] * m[k];
      out.bands[i] = band;
    }

    double change = 0.0;
    for (std::size_t k = 1; k <= kTermsTopBin; ++k) {
      // Dividing by the sum removes the level, so a mere change of gain gives no flux.
      const double share = m[k] / sum;
      if (previous_valid_) change += (share - previous_[k]) * (share - previous_[k]);
      // Stored after the comparison that needs the old value, and also when there was nothing to
      // compare with, so that the next frame has a reference.
      previous_[k] = share;
    }
    out.flux = previous_valid_ ? std::sqrt(change) : 0.0;
    previous_valid_ = true;
    return out;
  }

 private:
  // The log10 of the geometric over the arithmetic mean of the powers in
  // the audible bins. The product of up to 1023 powers would overflow, so
  // mantissas and exponents are gathered apart.
  double flatness(const std::array<double, kSpectrumBins>& m) const {
    const auto count = static_cast<double>(flat_hi_ - flat_lo_ + 1);
    double total = 0.0;
    for (std::size_t k = flat_lo_; k <= flat_hi_; ++k) total += m[k] * m[k];
    // No power at all is as flat as equal powers are.
    if (!(total > 0.0)) return 0.0;
    // A floor of 1e-8 of the mean power keeps empty bins from dragging the geometric mean to zero,
    // and bounds the result at about -8.
    const double epsilon = total * 1e-8 / count;
    double product = 1.0;
    std::int64_t exponents = 0;
    for (std::size_t k = flat_lo_; k <= flat_hi_; ++k) {
      double mantissa = 1.0;
      std::int64_t exponent = 0;
      terms_split_power_of_two(m[k] * m[k] + epsilon, mantissa, exponent);
      product *= mantissa;
      exponents += exponent;
      // Mantissas stay below 2, so the product can't overflow between two checks. Moving 2^400
      // into the exponent count leaves the represented value unchanged.
      if (product > 1e150) {
        product *= 0x1p-400;
        exponents += 400;
      }
    }
    const double log_sum = terms_ln(product) + static_cast<double>(exponents) * kLn2;
    // The floor is included in the arithmetic mean as well, so equal powers give 0.
    return (log_sum / count - terms_ln((epsilon * count + total) / count)) * kTermsLog10OfE;
  }

  double bins_per_hz_;
  double top_hz_;
  std::array<double, kSpectrumBins> hz_{};
  std::size_t flat_lo_ = 1;
  std::size_t flat_hi_ = 2;
  std::array<std::size_t, kTermBands + 1> band_bin_{};
  std::vector<double> previous_;
  // False until a usable frame has been seen, and again after a near-silent one; previous_ means
  // nothing while it is false.
  bool previous_valid_ = false;
};

// Besides returning the width, fills mid, which must already hold n values. The envelope and pitch
// steps read it later, so this has to run before them.
double terms_width(std::span<const float> left, std::span<const float> right, std::size_t n, std::vector<double>& mid) {
  double mid_energy = 0.0;
  double side_energy = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double x = sample_or_zero(left[t]);
    // Mono uses the left sample twice, which makes the side exactly zero and the mid equal to the
    // signal.
    const double y = right.empty() ? x : sample_or_zero(right[t]);
    mid[t] = (x + y) * 0.5;
    const double side = (x - y) * 0.5;
    mid_energy += mid[t] * mid[t];
    side_energy += side * side;
  }
  const double total = mid_energy + side_energy;
  if (!(total > 1e-20)) return 0.0;
  const double share = side_energy / total;
  return share > 0.0 ? std::sqrt(share) : 0.0;
}

struct TermsPeak {
  double hz = 0.0;
  double amp = 0.0;
};

// How far the strong peaks of the long-term spectrum lie from the harmonics
// of f0, amplitude-weighted, in harmonics.
double terms_inharmonicity(std::span<const double> spectrum, double f0, double rate, double bins_per_hz) {
  double loudest = 0.0;
  for (std::size_t k = 1; k <= kTermsTopBin; ++k) loudest = std::max(loudest, spectrum[k]);
  // 0.5 is the worst score, as no ratio above 1 can lie further from a whole number. It also
  // stands for having nothing to judge.
  if (!(loudest > 0.0)) return 0.5;
  const std::size_t end = std::min<std::size_t>(
      common::saturating_floor<std::size_t>(bins_per_hz * std::min(0.45 * rate, 8000.0)), 1023);
  std::vector<TermsPeak> peaks;
  // The bounds keep both neighbours in range and leave out bin 0.
  for (std::size_t l = 2; l < end; ++l) {
    const double here = spectrum[l];
    // Strictly above the left neighbour but only at least equal to the right, so a top made of two
    // equal bins counts once. Peaks more than 60 dB under the loudest are ignored.
    if (!(here > 0.001 * loudest && here > spectrum[l - 1] && here >= spectrum[l + 1])) continue;
    const double offset = log_peak_offset(spectrum[l - 1], here, spectrum[l + 1]);
    peaks.push_back({(static_cast<double>(l) + offset) / bins_per_hz, here});
  }
  // A stable sort keeps equal peaks in frequency order, so which ones survive the cut is well
  // defined.
  std::stable_sort(peaks.begin(), peaks.end(), [](const TermsPeak& a, const TermsPeak& b) { return a.amp > b.amp; });
  if (peaks.size() > kTermsMaxPeaks) peaks.resize(kTermsMaxPeaks);
  double deviation = 0.0;
  double weight = 0.0;
  for (const TermsPeak& peak : peaks) {
    const double ratio = peak.hz / f0;
    if (!(ratio >= 0.8)) continue;
    // With f0 at 220 Hz, a peak at 671 Hz has ratio 3.05; its nearest harmonic is 3 and its
    // deviation 0.05.
    const double harmonic = std::max(std::floor(ratio + 0.5), 1.0);
    deviation += std::fabs(ratio - harmonic) * peak.amp;
    weight += peak.amp;
  }
  if (weight > 0.0 && deviation / weight < 0.5) return deviation / weight;
  return 0.5;
}

}  // namespace

RawVector silent_raw_vector() {
  RawVector v{};
  // Steps over the means only, leaving the spreads at 0. Flux and flatness get -5 here too, so
  // their own defaults must be set afterwards.
  for (std::size_t i = term::kCentroidMean; i <= term::kRolloffSpread; i += 2) v[i] = -5.0;
  v[term::kFluxMean] = -3.0;
  v[term::kFlatnessMean] = -8.0;
  for (std::size_t i = 0; i < kTermBands; ++i) v[term::kBand1 + i] = -90.0;
  v[term::kAttack] = -10.0;
  v[term::kDecay] = -10.0;
  v[term::kSustain] = -60.0;
  v[term::kRelease] = -10.0;
  v[term::kLoudness] = -70.0;
  v[term::kMovementRate] = kTermsSilentRate;
  return v;
}

std::array<double, kTermBands + 1> band_edges() {
  std::array<double, kTermBands + 1> edges{};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The exponent is i / 12 of log2(1000), so edge 4 is 20 × 10 = 200 Hz.
    edges[i] = 20.0 * exp2_series(static_cast<double>(i) * kTermsLog2Of1000 / 12.0);
  }
  return edges;
}

TermFrameRange term_frame_range(std::size_t n) {
  const auto length = static_cast<std::int64_t>(n);
  // Short input takes the frames whose centre, sample 256k, lies inside the signal, even though
  // they reach past its ends.
  if (n < 4096) return {0, (length + 255) / 256};
  // Frame 4 is the first to start at sample 0 or later. For 4096 samples the last that fits is 12,
  // spanning 2048 to 4095, so the end is 13.
  return {4, (length - 1024) / 256 + 1};
}

std::vector<double> rms_envelope(std::span<const double> signal, std::size_t blocks) {
  blocks = std::min(blocks, signal.size() / 256);
  std::vector<double> levels(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    double sum = 0.0;
    for (std::size_t i = b * 256; i < b * 256 + 256; ++i) sum += signal[i] * signal[i];
    levels[b] = std::sqrt(sum / 256.0);
  }
  return levels;
}

Adsr envelope_adsr(std::span<const double> levels, double block_seconds) {
  const double x = block_seconds;
  const std::size_t n = levels.size();
  double peak = 0.0;
  // A NaN level fails the comparison and so can't become the peak.
  for (double e : levels) peak = e > peak ? e : peak;
  if (n == 0 || !(peak > 1e-12)) return {x, x, -60.0, x};

  // The three scans need no bounds check, because the peak itself satisfies their conditions. They
  // find the first peak, then the first and last level of at least a tenth of it.
  std::size_t j = 0;
  while (!(levels[j] >= peak)) ++j;
  const double tenth = 0.1 * peak;
  std::size_t k = 0;
  while (!(levels[k] >= tenth)) ++k;
  std::size_t d = n - 1;
  while (!(levels[d] >= tenth)) --d;
  d = std::max(d, j);

  // NaN levels would break the ordering; they read as 0.
  std::vector<double> held(levels.begin() + static_cast<std::ptrdiff_t>(j),
                           levels.begin() + static_cast<std::ptrdiff_t>(d) + 1);
  for (double& e : held) e = std::isnan(e) ? 0.0 : e;
  // For an even count this picks the upper of the two middle values.
  const std::size_t middle = held.size() / 2;
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(middle), held.end());
  const double g = std::max(held[middle], 1e-12);

  Adsr out;
  out.sustain = std::min(std::max(20.0 * terms_log10(std::max(g / peak, 1e-30)), -60.0), 0.0);
  std::size_t o = d;
  for (std::size_t l = j; l < d; ++l) {
    if (levels[l] <= 1.122 * g) {
      o = l;
      break;
    }
  }
  // Release starts at the last level within about 3 dB of the sustain, or at the peak if no later
  // one qualifies.
  std::size_t t = j;
  for (std::size_t l = d; l > j; --l) {
    if (levels[l] >= 0.707 * g) {
      t = l;
      break;
    }
  }
  // If the level never falls to a tenth of the sustain, the release runs to the end of the signal.
  std::size_t u = n;
  for (std::size_t l = t + 1; l < n; ++l) {
    if (levels[l] <= 0.1 * g) {
      u = l;
      break;
    }
  }
  // Both ends are counted, so a peak in the first block still takes one block. k can't exceed j,
  // so the unsigned difference doesn't wrap.
  out.attack = static_cast<double>(j - k + 1) * x;
  out.decay = static_cast<double>(std::max<std::size_t>(o - j, 1)) * x;
  out.release = static_cast<double>(u - t) * x;
  return out;
}

std::vector<std::size_t> active_frames(const std::vector<bool>& flags) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) indices.push_back(i);
  }
  return indices;
}

std::vector<double> active_values(std::span<const FrameStats> frames, std::span<const std::size_t> active,
                                  FrameDescriptor descriptor) {
  std::vector<double> values;
  values.reserve(active.size());
  for (std::size_t i : active) {
    const FrameStats& f = frames[i];
    switch (descriptor) {
      case FrameDescriptor::centroid: values.push_back(terms_octaves_re_1k(f.centroid)); break;
      case FrameDescriptor::spread: values.push_back(terms_octaves_re_1k(f.spread)); break;
      case FrameDescriptor::flatness: values.push_back(f.flatness); break;
      case FrameDescriptor::rolloff: values.push_back(terms_octaves_re_1k(f.rolloff)); break;
    }
  }
  return values;
}

std::vector<double> flux_values(std::span<const FrameStats> frames, const std::vector<bool>& flags) {
  std::vector<double> values;
  const std::size_t count = std::min(frames.size(), flags.size());
  for (std::size_t i = 1; i < count; ++i) {
    // Both neighbours must be active, since flux spans the two. The added 0.001 holds an unchanged
    // spectrum at -3.
    if (flags[i] && flags[i - 1]) values.push_back(terms_log10(frames[i].flux + 0.001));
  }
  return values;
}

std::vector<double> movement_series(std::span<const FrameStats> frames, std::span<const std::size_t> active) {
  std::vector<double> series;
  series.reserve(active.size());
  for (std::size_t i : active) {
    const FrameStats& f = frames[i];
    // Joins level in dB and brightness at 6 per octave, so a moving filter registers even at
    // constant power.
    series.push_back(10.0 * terms_log10(std::max(f.power, 1e-60)) + 6.0 * terms_octaves_re_1k(f.centroid));
  }
  return series;
}

MovementReading movement_reading(std::span<const double> series, double sample_rate) {
  const std::size_t count = series.size();
  const double seconds = static_cast<double>(count) / (sample_rate / 256.0);
  if (count <= 7 || !(seconds >= 0.5)) return {kTermsSilentRate, 0.0};

  // Residuals about a centred two-second moving average, shortened at the
  // ends.
  const std::size_t window = std::max<std::size_t>(common::saturating_floor<std::size_t>(2.0 * sample_rate / 256.0), 3);
  const std::size_t half = window / 2;
  std::vector<double> prefix(count + 1, 0.0);
  // Running sums make each window's mean one subtraction, whatever the window's width.
  for (std::size_t l = 0; l < count; ++l) prefix[l + 1] = prefix[l] + series[l];
  std::vector<double> residual(count);
  double squares = 0.0;
  for (std::size_t l = 0; l < count; ++l) {
    // Taking the smaller distance before subtracting keeps the unsigned indices from wrapping at
    // the ends. At 48 kHz half is 187, so the first window covers frames 0 to 187.
    const std::size_t lo = l - std::min(l, half);
    const std::size_t hi = l + 1 + std::min(half, count - l - 1);
    residual[l] = series[l] - (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    squares += residual[l] * residual[l];
  }
  const double mean_square = squares / static_cast<double>(count);
  const double rms = mean_square > 0.0 ? std::sqrt(mean_square) : 0.0;
  MovementReading out{kTermsSilentRate, std::min(rms, 30.0)};
  // Too slight to count swings in, so the depth is reported with the default rate.
  if (rms < 0.2) return out;

  const double threshold = std::max(0.25 * rms, 0.1);
  std::size_t crossings = 0;
  bool up = false;
  for (double e : residual) {
    // Counts a rise only after the residual has dropped below the negative threshold again, so
    // jitter around zero isn't taken for movement.
    if (!up) {
      if (e > threshold) {
        ++crossings;
        up = true;
      }
    } else if (!(e >= -threshold)) {
      up = false;
    }
  }
  out.rate = log2_series(std::max(static_cast<double>(crossings) / seconds, 0.1));
  return out;
}

RawVector vector_terms(std::span<const float> left, std::span<const float> right, float sample_rate) {
  RawVector v = silent_raw_vector();
  const double r = sample_rate;
  // An infinite rate has no bins per hertz to measure with.
  if (!(r > 1000.0) || !std::isfinite(r)) return v;

  // Thirty seconds at a huge rate can exceed the integer range, hence the saturating conversion.
  const std::size_t cap = common::saturating_floor<std::size_t>(30.0 * r);
  left = left.first(std::min(left.size(), cap));
  right = right.first(std::min(right.size(), cap));
  const bool stereo = !right.empty();
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n == 0) return v;

  const float loudness = integrated_loudness(left, stereo ? right : left, sample_rate);
  // Written so that NaN and negative infinity also end at -70.
  v[term::kLoudness] = loudness > -70.0f ? static_cast<double>(loudness) : -70.0;

  std::vector<double> mid(n);
  v[term::kWidth] = terms_width(left, right, n, mid);

  const auto analysed_left = left.first(n);
  const auto analysed_right = stereo ? right.first(n) : right;
  const TermFrameRange range = term_frame_range(n);
  TermsFrameMeasure measure(r);
  SpectralAnalyser analyser;
  SpectralFrame frame;
  std::vector<FrameStats> stats;
  stats.reserve(static_cast<std::size_t>(std::max<std::int64_t>(range.end - range.first, 0)));
  std::vector<double> long_term(kSpectrumBins, 0.0);
  double loudest = 0.0;
  for (std::int64_t k = range.first; k < range.end; ++k) {
    analyser.frame_planar(analysed_left, analysed_right, k, frame);
    stats.push_back(measure.measure(frame));
    if (stats.back().power > 0.0) {
      for (std::size_t b = 0; b < kSpectrumBins; ++b) long_term[b] += frame.mag[b];
    }
    loudest = std::max(loudest, stats.back().power);
  }
  // Loudness and width are already set at this point; the remaining terms keep their silent
  // values.
  if (stats.empty() || !(loudest > 1e-20)) return v;

  std::vector<bool> flags(stats.size());
  for (std::size_t i = 0; i < stats.size(); ++i) {
    // Active means within 60 dB of the loudest frame, which is known only once the loop above has
    // finished.
    flags[i] = stats[i].power >= 1e-6 * loudest && stats[i].centroid > 0.0;
  }
  const std::vector<std::size_t> active = active_frames(flags);

  if (!active.empty()) {
    constexpr struct {
      FrameDescriptor descriptor;
      std::size_t mean;
    } kDescriptorTerms[] = {{FrameDescriptor::centroid, term::kCentroidMean},
                            {FrameDescriptor::spread, term::kSpreadMean},
                            {FrameDescriptor::flatness, term::kFlatnessMean},
                            {FrameDescriptor::rolloff, term::kRolloffMean}};
    for (const auto& d : kDescriptorTerms) {
      const TermsMeanSpread s = terms_population_stats(active_values(stats, active, d.descriptor));
      v[d.mean] = s.mean;
      // Relies on the spread's slot directly following that of its mean.
      v[d.mean + 1] = s.spread;
    }
  }
  const std::vector<double> fluxes = flux_values(stats, flags);
  if (!fluxes.empty()) {
    const TermsMeanSpread s = terms_population_stats(fluxes);
    v[term::kFluxMean] = s.mean;
    v[term::kFluxSpread] = s.spread;
  }

  std::array<double, kTermBands> band_sums{};
  for (std::size_t i : active) {
    for (std::size_t b = 0; b < kTermBands; ++b) band_sums[b] += stats[i].bands[b];
  }
  double band_total = 0.0;
  for (double b : band_sums) band_total += b;
  if (band_total > 0.0) {
    for (std::size_t b = 0; b < kTermBands; ++b) {
      // Shares are relative to the total, so a band holding everything reads 0 dB and an empty one
      // -90.
      v[term::kBand1 + b] = 10.0 * terms_log10(std::max(band_sums[b] / band_total + 1e-9, 1e-60));
    }
  }

  std::vector<double> levels;
  // Input shorter than one block is averaged over its real length, so the single level isn't
  // diluted by missing samples.
  if (n > 255) {
    levels = rms_envelope(mid, n / 256);
  } else {
    double sum = 0.0;
    for (double x : mid) sum += x * x;
    levels.push_back(std::sqrt(sum / static_cast<double>(n)));
  }
  const Adsr adsr = envelope_adsr(levels, 256.0 / r);
  // Times are held at 1 ms or more before the logarithm, about -9.97, just above the -10 used for
  // silence.
  v[term::kAttack] = log2_series(std::max(adsr.attack, 0.001));
  v[term::kDecay] = log2_series(std::max(adsr.decay, 0.001));
  v[term::kSustain] = adsr.sustain;
  v[term::kRelease] = log2_series(std::max(adsr.release, 0.001));

  const std::vector<PitchWindow> windows = pitch_track(mid, r, 8, 8192);
  if (!windows.empty()) {
    double clarity = 0.0;
    for (const PitchWindow& w : windows) {
      // Unpitched windows add nothing but still count in the divisor: three of four pitched at 0.8
      // give 0.6.
      if (w.pitched) clarity += w.clarity;
    }
    v[term::kPitchedness] = clarity / static_cast<double>(windows.size());
  }

  const std::optional<PitchSummary> summary = pitch_summary(windows, 0.5);
  // The spectrum is a sum over frames, not a mean, which is fine because peaks are only weighed
  // against one another.
  v[term::kInharmonicity] = summary ? terms_inharmonicity(long_term, summary->f0, r, measure.bins_per_hz()) : 0.5;

  // Inactive frames are left out and the gaps closed, so the movement rate is per second of active
  // sound.
  const MovementReading movement = movement_reading(movement_series(stats, active), r);
  v[term::kMovementRate] = movement.rate;
  v[term::kMovementDepth] = movement.depth;
  return v;
}

}  // namespace pellam
