#include "engine/pellam/pellam-material/resample.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/mathx.h"

namespace pellam {
namespace {

// Kaiser's length estimate for 100 dB of stop band: (100 - 7.95) over
// 2.285 x 2 pi x the transition width as a fraction of the rate.
constexpr double kResampleAttenuationTerm = 92.05;
constexpr double kResampleWidthFactor = 14.357078426905355;
// The most weights a table of one row per phase may have; a ratio that
// would need more is evaluated per output from a few curves (a row of 2e
// taps costs 2e windowed-sinc weights, and an odd source rate has tens of
// thousands of phases).
constexpr std::size_t kPolyphaseTableMaxWeights = std::size_t{1} << 16;
// Segments of the phase per unit of the cutoff factor for the curves: the
// higher the cutoff, the faster a tap's weight turns with the phase.
constexpr double kCurveSegmentsPerCutoff = 10.0;
// Samples piled up in front of the oldest one a filter still needs before
// they are dropped, so the move happens at most once per this many inputs.
constexpr std::size_t kResampleTrimAfter = 4096;

std::size_t halfband_length(double input_rate, double target_rate) {
  const double width = std::max(input_rate / 2.0 - 0.9 * target_rate, 0.01 * input_rate);
  std::size_t length =
      common::saturating_ceil<std::size_t>(kResampleAttenuationTerm / (width / input_rate * kResampleWidthFactor) + 1.0);
  // Length 4k + 3: the half-length J is odd, so the outermost taps are
  // nonzero ones.
  while (length % 4 != 3) ++length;
  return length;
}

// The filter's transition is 5 % of the target rate, its cutoff 95 % of the
// target's Nyquist frequency.
std::size_t polyphase_half_width(double from_rate, double to_rate) {
  const double d = (kResampleAttenuationTerm / (kResampleWidthFactor * 0.05 * to_rate / from_rate) + 1.0) * 0.5;
  return common::saturating_ceil<std::size_t>(d) + 1;
}

double polyphase_cutoff(double from_rate, double to_rate) { return 0.95 * to_rate / from_rate; }

// Finite samples near the f32 limit can carry an f32 sum past it, and a
// single inf or NaN poisons a voice's filters for good. Such an output is
// summed again in f64, which no sum of f32 products can overflow, and held
// to the largest f32; every other output keeps its f32 sum, bit for bit.
float resample_held_to_f32(double sum) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(sum, -kLargest, kLargest));
}

float resample_wide_row_sum(const float* taps, const float* x, std::size_t width) {
  double acc = 0.0;
  for (std::size_t k = 0; k < width; ++k) acc += static_cast<double>(taps[k]) * static_cast<double>(x[k]);
  return resample_held_to_f32(acc);
}

// Decimates by 2. Only the odd taps of a half-band filter are nonzero
// besides the centre, and they come in equal pairs, so each pair's samples
// are added before the one multiply.
class HalfbandStage final : public ResampleStage {
 public:
  explicit HalfbandStage(std::size_t length) {
    const std::size_t order = length < 8 ? 6 : length - 1;
    half_ = order / 2;
    const double i0_beta = mathx::bessel_i0(mathx::kKaiserBeta100);
    std::vector<double> h(half_ + 1, 0.0);
    h[0] = 0.5;
    for (std::size_t j = 1; j <= half_; j += 2) {
      const double t = static_cast<double>(j);
      h[j] = 0.5 * mathx::sinc(t / 2.0) *
             mathx::kaiser(t / static_cast<double>(half_ + 1), mathx::kKaiserBeta100, i0_beta);
    }
    double wings = 0.0;
    for (std::size_t j = 1; j <= half_; ++j) wings += h[j];
    // Normalised by the full sum: DC passes with gain 1.
    const double sum = h[0] + 2.0 * wings;
    for (std::size_t j = 1; j <= half_; j += 2) taps_.push_back(static_cast<float>(h[j] / sum));
    centre_tap_ = static_cast<float>(h[0] / sum);
    history_.assign(half_, 0.0f);
    centre_ = half_;
  }

  void process(std::span<const float> input, std::vector<float>& out) override {
    history_.insert(history_.end(), input.begin(), input.end());
    run(out);
  }

  void flush(std::vector<float>& out) override {
    history_.insert(history_.end(), half_, 0.0f);
    run(out);
  }

 private:
  void run(std::vector<float>& out) {
    if (centre_ + half_ < history_.size()) {
      const std::size_t count = (history_.size() - 1 - half_ - centre_) / 2 + 1;
      const std::size_t at = out.size();
      out.resize(at + count);
      float* y = out.data() + at;
      const float* taps = taps_.data();
      const std::size_t pairs = taps_.size();
      const float* centre = history_.data() + centre_;
      for (std::size_t o = 0; o < count; ++o, centre += 2) {
        float acc = centre_tap_ * centre[0];
        for (std::size_t m = 0; m < pairs; ++m) {
          const std::size_t offset = 2 * m + 1;
          acc += taps[m] * (centre[-static_cast<std::ptrdiff_t>(offset)] + centre[offset]);
        }
        y[o] = std::isfinite(acc) ? acc : wide_sum(centre);
      }
      centre_ += 2 * count;
    }
    const std::size_t oldest = centre_ - half_;
    if (oldest > kResampleTrimAfter) {
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(oldest));
      centre_ -= oldest;
    }
  }

  float wide_sum(const float* centre) const {
    double acc = static_cast<double>(centre_tap_) * static_cast<double>(centre[0]);
    for (std::size_t m = 0; m < taps_.size(); ++m) {
      const std::size_t offset = 2 * m + 1;
      acc += static_cast<double>(taps_[m]) * (static_cast<double>(centre[-static_cast<std::ptrdiff_t>(offset)]) +
                                              static_cast<double>(centre[offset]));
    }
    return resample_held_to_f32(acc);
  }

  std::vector<float> taps_;
  std::vector<float> history_;
  std::size_t half_ = 0;
  std::size_t centre_ = 0;
  float centre_tap_ = 0.0f;
};

// Whether a set of weights takes the window at its ends as well. The window
// is 0 outside -1 < n < 1 but 1 / I0(beta) just inside, so at the phases 0
// and 1 the outermost tap jumps; the curves, which need the weights to be
// smooth across the phase, are made from the window closed at its ends.
enum class WindowEnds { kOpen, kClosed };

// The weights of the output lying `shift` (0 to 1) of the way from input
// e - 1 to input e of its span of 2e, each divided by their sum: every set
// sums to 1, so direct current keeps its level at any phase.
void polyphase_weights(std::size_t half_width, double cutoff, double i0_beta, double shift, double* weights,
                       WindowEnds ends = WindowEnds::kOpen) {
  const double e = static_cast<double>(half_width);
  const std::size_t width = 2 * half_width;
  double sum = 0.0;
  for (std::size_t k = 0; k < width; ++k) {
    const double x = (e - 1.0 - static_cast<double>(k)) + shift;
    const double n = x / e;
    const double window = ends == WindowEnds::kClosed && std::fabs(n) == 1.0
                              ? 1.0 / i0_beta
                              : mathx::kaiser(n, mathx::kKaiserBeta100, i0_beta);
    weights[k] = cutoff * mathx::sinc(cutoff * x) * window;
    sum += weights[k];
  }
  for (std::size_t k = 0; k < width; ++k) weights[k] /= sum;
}

// What both kinds of table give their stage: L, M and e.
struct RationalRatio {
  explicit RationalRatio(const ResampleDesign& design)
      : up(design.up), down(design.down), half_width(design.row_taps / 2) {}

  const std::uint32_t up;
  const std::uint32_t down;
  const std::size_t half_width;  // e: a row has 2e taps
};

// The windowed-sinc rows of a polyphase stage with few phases, one row per
// phase, shared by the channels and, through the table cache, by every
// conversion between the same two rates. A row is made the first time an
// output needs it, so a short file pays for the rows it uses. Each row
// comes from its own index alone, so the rows and the outputs are the same
// whenever and in whichever order they are made. Rows are made under the
// table's lock and published by their flag, so threads may share one.
class PolyphaseTable : public RationalRatio {
 public:
  PolyphaseTable(std::uint32_t from_rate, std::uint32_t to_rate, const ResampleDesign& design)
      : RationalRatio(design),
        width_(design.row_taps),
        cutoff_(polyphase_cutoff(from_rate, to_rate)),
        i0_beta_(mathx::bessel_i0(mathx::kKaiserBeta100)),
        rows_(std::make_unique_for_overwrite<float[]>(std::size_t{up} * width_)),
        made_(std::make_unique<std::atomic<bool>[]>(up)) {}

  // What the table holds once every row is made.
  std::size_t bytes() const { return std::size_t{up} * (width_ * sizeof(float) + sizeof(bool)); }

  const float* row(std::size_t phase) const {
    if (!made_[phase].load(std::memory_order_acquire)) make_row(phase);
    return rows_.get() + phase * width_;
  }

 private:
  void make_row(std::size_t phase) const {
    const std::lock_guard lock(mutex_);
    if (made_[phase].load(std::memory_order_relaxed)) return;
    std::vector<double> weights(width_);
    polyphase_weights(half_width, cutoff_, i0_beta_, static_cast<double>(phase) / static_cast<double>(up),
                      weights.data());
    float* out = rows_.get() + phase * width_;
    for (std::size_t k = 0; k < width_; ++k) out[k] = static_cast<float>(weights[k]);
    made_[phase].store(true, std::memory_order_release);
  }

  const std::size_t width_;  // 2e
  const double cutoff_;
  const double i0_beta_;
  mutable std::mutex mutex_;
  const std::unique_ptr<float[]> rows_;
  const std::unique_ptr<std::atomic<bool>[]> made_;
};

// The sum of weight(k) x x[k] over 2e taps in eight running sums, tap k in
// sum k mod 8, added in pairs at the end: the compiler makes vector
// operations of the lanes, each lane the same f32 arithmetic on every
// processor. A sum past the f32 range is made again in f64 and held.
template <class Weight>
float lanes_sum(const Weight& weight, const float* x, std::size_t width) {
  float s0 = -0.0f;
  float s1 = -0.0f;
  float s2 = -0.0f;
  float s3 = -0.0f;
  float s4 = -0.0f;
  float s5 = -0.0f;
  float s6 = -0.0f;
  float s7 = -0.0f;
  std::size_t k = 0;
  for (; k + 8 <= width; k += 8) {
    s0 += weight(k) * x[k];
    s1 += weight(k + 1) * x[k + 1];
    s2 += weight(k + 2) * x[k + 2];
    s3 += weight(k + 3) * x[k + 3];
    s4 += weight(k + 4) * x[k + 4];
    s5 += weight(k + 5) * x[k + 5];
    s6 += weight(k + 6) * x[k + 6];
    s7 += weight(k + 7) * x[k + 7];
  }
  // 2e is even: none, one, two or three pairs are left.
  if (k < width) {
    s0 += weight(k) * x[k];
    s1 += weight(k + 1) * x[k + 1];
    k += 2;
  }
  if (k < width) {
    s2 += weight(k) * x[k];
    s3 += weight(k + 1) * x[k + 1];
    k += 2;
  }
  if (k < width) {
    s4 += weight(k) * x[k];
    s5 += weight(k + 1) * x[k + 1];
  }
  const float sum = ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7));
  if (std::isfinite(sum)) return sum;
  double wide = 0.0;
  for (k = 0; k < width; ++k) wide += static_cast<double>(weight(k)) * static_cast<double>(x[k]);
  return resample_held_to_f32(wide);
}

// A ratio with many phases (an odd source rate gives one per output of a
// second) is evaluated per output instead of from a row per phase. Across
// the phase each tap's weight is a smooth curve, the sinc at under one
// cycle per input; the phase is cut into segments and over each segment a
// tap follows the quartic through five exact rows, held as its Newton
// differences. A new ratio so costs a few rows, made at once: a few
// thousand weights whatever the rates, against one row per phase.
class PhaseCurveTable : public RationalRatio {
 public:
  PhaseCurveTable(std::uint32_t from_rate, std::uint32_t to_rate, const ResampleDesign& design)
      : RationalRatio(design),
        segments_(design.segments),
        width_(design.row_taps),
        coefficients_(segments_ * kCurveTerms * width_),
        phase_zero_(width_) {
    const double cutoff = polyphase_cutoff(from_rate, to_rate);
    const double i0_beta = mathx::bessel_i0(mathx::kKaiserBeta100);
    // Row j lies at the phase j / (segments x degree); a segment's last row
    // is the next one's first. The kernel is even, so the row at phase 1 - p
    // is the one at p backwards: the second half is the first reversed.
    const std::size_t nodes = kCurveDegree * segments_;
    std::vector<double> rows((nodes + 1) * width_);
    for (std::size_t j = 0; j <= nodes / 2; ++j) {
      polyphase_weights(half_width, cutoff, i0_beta, static_cast<double>(j) / static_cast<double>(nodes),
                        rows.data() + j * width_, WindowEnds::kClosed);
    }
    for (std::size_t j = nodes / 2 + 1; j <= nodes; ++j) {
      const double* mirror = rows.data() + (nodes - j) * width_;
      std::reverse_copy(mirror, mirror + width_, rows.data() + j * width_);
    }
    double differences[kCurveTerms];
    for (std::size_t s = 0; s < segments_; ++s) {
      float* out = coefficients_.data() + s * kCurveTerms * width_;
      for (std::size_t k = 0; k < width_; ++k) {
        for (std::size_t i = 0; i < kCurveTerms; ++i) differences[i] = rows[(s * kCurveDegree + i) * width_ + k];
        for (std::size_t m = 1; m < kCurveTerms; ++m) {
          for (std::size_t i = kCurveTerms - 1; i >= m; --i) differences[i] -= differences[i - 1];
        }
        // Order m over m!, the step between rows being 1.
        double factorial = 1.0;
        for (std::size_t m = 0; m < kCurveTerms; ++m) {
          if (m > 1) factorial *= static_cast<double>(m);
          out[m * width_ + k] = static_cast<float>(differences[m] / factorial);
        }
      }
    }
    // Phase 0 itself, where the window is open, has a row of its own.
    polyphase_weights(half_width, cutoff, i0_beta, 0.0, rows.data());
    for (std::size_t k = 0; k < width_; ++k) phase_zero_[k] = static_cast<float>(rows[k]);
  }

  std::size_t bytes() const { return (coefficients_.size() + phase_zero_.size()) * sizeof(float); }

  // The output at `phase` (0 .. L - 1) over its 2e inputs from x.
  float output(std::uint64_t phase, const float* x) const {
    if (phase == 0) return lanes_sum([&](std::size_t k) { return phase_zero_[k]; }, x, width_);
    // The segment and the place in it, in steps of its rows (0 to 4),
    // from whole numbers: the one rounding is the division.
    const std::uint64_t scaled = phase * segments_;
    const std::uint64_t segment = scaled / up;
    const double at = static_cast<double>((scaled - segment * up) * kCurveDegree) / static_cast<double>(up);
    const float* d = coefficients_.data() + segment * kCurveTerms * width_;
    const std::size_t w = width_;
    const auto t0 = static_cast<float>(at);
    const auto t1 = static_cast<float>(at - 1.0);
    const auto t2 = static_cast<float>(at - 2.0);
    const auto t3 = static_cast<float>(at - 3.0);
    return lanes_sum(
        [&](std::size_t k) {
          const float* c = d + k;
          return c[0] + t0 * (c[w] + t1 * (c[2 * w] + t2 * (c[3 * w] + t3 * c[4 * w])));
        },
        x, width_);
  }

 private:
  static constexpr std::size_t kCurveDegree = 4;
  static constexpr std::size_t kCurveTerms = kCurveDegree + 1;

  const std::size_t segments_;
  const std::size_t width_;
  // Per segment, five rows of 2e: the differences of order 0 to 4.
  std::vector<float> coefficients_;
  std::vector<float> phase_zero_;
};

// The tables of the latest rate pairs, so a library of files at one odd rate
// pays for its rows once. Bounded in entries and in bytes (a table counted
// at its full size); the least recently asked for goes first. Only small
// tables come here (a ratio whose rows would be many is evaluated per
// output), so a library's worth of distinct rates fits. A table larger
// than the whole budget is made for its stage alone. Stages hold their
// table themselves, so dropping one here never pulls it from under a
// conversion.
constexpr std::size_t kRateTableCacheEntries = 64;
constexpr std::size_t kRateTableCacheBytes = std::size_t{96} << 20;

template <class Table>
class RateTableCache {
 public:
  std::shared_ptr<const Table> get(std::uint32_t from_rate, std::uint32_t to_rate, const ResampleDesign& design) {
    const std::lock_guard lock(mutex_);
    ++clock_;
    for (Entry& entry : entries_) {
      if (entry.from == from_rate && entry.to == to_rate) {
        entry.used = clock_;
        return entry.table;
      }
    }
    auto table = std::make_shared<const Table>(from_rate, to_rate, design);
    const std::size_t bytes = table->bytes();
    if (bytes > kRateTableCacheBytes) return table;
    while (!entries_.empty() && (entries_.size() >= kRateTableCacheEntries || bytes_ + bytes > kRateTableCacheBytes)) {
      const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.used < b.used; });
      bytes_ -= oldest->bytes;
      entries_.erase(oldest);
    }
    entries_.push_back({from_rate, to_rate, bytes, clock_, table});
    bytes_ += bytes;
    return table;
  }

 private:
  struct Entry {
    std::uint32_t from;
    std::uint32_t to;
    std::size_t bytes;
    std::uint64_t used;
    std::shared_ptr<const Table> table;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
};

template <class Table>
std::shared_ptr<const Table> shared_rate_table(std::uint32_t from_rate, std::uint32_t to_rate,
                                               const ResampleDesign& design) {
  static RateTableCache<Table> cache;
  return cache.get(from_rate, to_rate, design);
}

// Converts by L/M: the history, and for output n = produced_ its inputs
// index_ - e + 1 .. index_ + e and its phase. What an output is made of is
// the table's; the subclasses run the outputs.
class RationalStage : public ResampleStage {
 public:
  explicit RationalStage(const RationalRatio& ratio)
      : up_(ratio.up),
        down_(ratio.down),
        half_width_(ratio.half_width),
        step_whole_(ratio.down / ratio.up),
        step_part_(ratio.down % ratio.up),
        first_(-static_cast<std::int64_t>(ratio.half_width)) {
    history_.assign(ratio.half_width, 0.0f);
  }

  void process(std::span<const float> input, std::vector<float>& out) final {
    history_.insert(history_.end(), input.begin(), input.end());
    consumed_in_ += input.size();
    run(out, ~std::uint64_t{0});
  }

  void flush(std::vector<float>& out) final {
    // ceil(consumed_in x L / M), split so the product cannot overflow.
    const std::uint64_t up = up_;
    const std::uint64_t down = down_;
    const std::uint64_t target = consumed_in_ / down * up + (consumed_in_ % down * up + down - 1) / down;
    // The last output's span ends at most e samples past the input; past
    // the input counts as 0.
    history_.insert(history_.end(), half_width_, 0.0f);
    run(out, target);
  }

 protected:
  // Makes the outputs up to `until` whose inputs are all in the history.
  virtual void run(std::vector<float>& out, std::uint64_t until) = 0;

  std::int64_t last_index() const { return first_ + static_cast<std::int64_t>(history_.size()) - 1; }
  // The first of the current output's inputs.
  const float* span_start() const {
    return history_.data() + (index_ - static_cast<std::int64_t>(half_width_) + 1 - first_);
  }

  void advance() {
    ++produced_;
    index_ += static_cast<std::int64_t>(step_whole_);
    phase_ += step_part_;
    if (phase_ >= up_) {
      phase_ -= up_;
      ++index_;
    }
  }

  void trim() {
    const auto oldest = static_cast<std::size_t>(index_ - static_cast<std::int64_t>(half_width_) + 1 - first_);
    if (oldest > kResampleTrimAfter) {
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(oldest));
      first_ += static_cast<std::int64_t>(oldest);
    }
  }

  const std::uint64_t up_;
  const std::uint64_t down_;
  const std::size_t half_width_;
  const std::uint64_t step_whole_;  // M / L
  const std::uint64_t step_part_;   // M mod L: phase_ plus this stays in 64 bits
  std::vector<float> history_;
  std::int64_t first_;  // input index of history_[0]
  std::uint64_t produced_ = 0;
  std::uint64_t consumed_in_ = 0;
  // Output produced_ is centred between input index_ and index_ + 1 at
  // phase_ / L: index_ = floor(n M / L), phase_ = n M mod L, kept by steps.
  std::int64_t index_ = 0;
  std::uint64_t phase_ = 0;
};

// One row of the table per output phase.
class PolyphaseStage final : public RationalStage {
 public:
  explicit PolyphaseStage(std::shared_ptr<const PolyphaseTable> table)
      : RationalStage(*table), table_(std::move(table)) {}

 private:
  void run(std::vector<float>& out, std::uint64_t until) override {
    const auto e = static_cast<std::int64_t>(half_width_);
    const std::int64_t last = last_index();
    const std::size_t width = 2 * half_width_;
    // Each sum starts from -0, which leaves the first product as it is.
    // Four outputs at a time while four can be made: their sums are four
    // independent chains the processor overlaps, each in its own order.
    const std::int64_t reach = 4 * (static_cast<std::int64_t>(step_whole_) + 1) + e;
    while (until - produced_ >= 4 && index_ + reach <= last) {
      const float* taps[4];
      const float* x[4];
      for (std::size_t lane = 0; lane < 4; ++lane) {
        taps[lane] = table_->row(static_cast<std::size_t>(phase_));
        x[lane] = span_start();
        advance();
      }
      float acc0 = -0.0f;
      float acc1 = -0.0f;
      float acc2 = -0.0f;
      float acc3 = -0.0f;
      for (std::size_t k = 0; k < width; ++k) {
        acc0 += taps[0][k] * x[0][k];
        acc1 += taps[1][k] * x[1][k];
        acc2 += taps[2][k] * x[2][k];
        acc3 += taps[3][k] * x[3][k];
      }
      const float sums[4] = {acc0, acc1, acc2, acc3};
      for (std::size_t lane = 0; lane < 4; ++lane) {
        out.push_back(std::isfinite(sums[lane]) ? sums[lane] : resample_wide_row_sum(taps[lane], x[lane], width));
      }
    }
    while (produced_ < until && index_ + e <= last) {
      const float* taps = table_->row(static_cast<std::size_t>(phase_));
      const float* x = span_start();
      float acc = -0.0f;
      for (std::size_t k = 0; k < width; ++k) acc += taps[k] * x[k];
      out.push_back(std::isfinite(acc) ? acc : resample_wide_row_sum(taps, x, width));
      advance();
    }
    trim();
  }

  std::shared_ptr<const PolyphaseTable> table_;
};

// Each output's taps from the curves of the phase.
class PhaseCurveStage final : public RationalStage {
 public:
  explicit PhaseCurveStage(std::shared_ptr<const PhaseCurveTable> table)
      : RationalStage(*table), table_(std::move(table)) {}

 private:
  void run(std::vector<float>& out, std::uint64_t until) override {
    const std::int64_t last = last_index();
    const auto e = static_cast<std::int64_t>(half_width_);
    while (produced_ < until && index_ + e <= last) {
      out.push_back(table_->output(phase_, span_start()));
      advance();
    }
    trim();
  }

  std::shared_ptr<const PhaseCurveTable> table_;
};

}  // namespace

ResampleDesign resample_design(std::uint32_t from_rate, std::uint32_t to_rate) {
  if (from_rate == 0 || to_rate == 0) stop_on_broken_invariant("assertion failed: from_rate >= 1 && to_rate >= 1");
  ResampleDesign design;
  if (from_rate == to_rate) return design;
  if (from_rate % to_rate == 0 && std::has_single_bit(from_rate / to_rate)) {
    for (std::uint32_t rate = from_rate; rate > to_rate; rate /= 2) {
      design.halfband_lengths.push_back(halfband_length(rate, to_rate));
    }
    return design;
  }
  const std::uint32_t g = std::gcd(from_rate, to_rate);
  design.up = to_rate / g;
  design.down = from_rate / g;
  design.row_taps = 2 * polyphase_half_width(from_rate, to_rate);
  const std::size_t segments = std::max<std::size_t>(
      1, common::saturating_ceil<std::size_t>(polyphase_cutoff(from_rate, to_rate) * kCurveSegmentsPerCutoff));
  // Curves only where they take fewer rows than the phases: a ratio with a
  // handful of phases and very long rows keeps its table.
  if (std::uint64_t{design.up} * design.row_taps <= kPolyphaseTableMaxWeights || design.up <= 4 * segments + 1) {
    design.rows = design.up;
    return design;
  }
  design.segments = segments;
  design.rows = 4 * segments + 1;
  return design;
}

struct Resampler::Channel {
  std::vector<std::unique_ptr<ResampleStage>> stages;
  std::vector<float> input;
  std::vector<float> output;
  // Between stages: one holds a stage's input, the other takes its output.
  std::vector<float> scratch_a;
  std::vector<float> scratch_b;
};

Resampler::Resampler(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels) : channel_count_(channels) {
  if (channels < 1) stop_on_broken_invariant("assertion failed: channels >= 1");
  const ResampleDesign design = resample_design(from_rate, to_rate);
  pass_through_ = from_rate == to_rate;
  std::shared_ptr<const PolyphaseTable> table;
  std::shared_ptr<const PhaseCurveTable> curves;
  if (design.segments != 0) {
    curves = shared_rate_table<PhaseCurveTable>(from_rate, to_rate, design);
  } else if (design.up != 0) {
    table = shared_rate_table<PolyphaseTable>(from_rate, to_rate, design);
  }
  channels_.resize(channels);
  for (Channel& channel : channels_) {
    for (const std::size_t length : design.halfband_lengths) {
      channel.stages.push_back(std::make_unique<HalfbandStage>(length));
    }
    if (table) channel.stages.push_back(std::make_unique<PolyphaseStage>(table));
    if (curves) channel.stages.push_back(std::make_unique<PhaseCurveStage>(curves));
  }
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

namespace {

// Runs `input` through stages[from..] and appends the last stage's output
// to `out`. The scratch lists carry the samples between stages.
void run_stages(std::span<const std::unique_ptr<ResampleStage>> stages, std::span<const float> input,
                std::vector<float>& out, std::vector<float>& scratch_a, std::vector<float>& scratch_b) {
  if (stages.empty()) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  std::vector<float>* in_list = nullptr;
  std::vector<float>* out_list = &scratch_a;
  for (std::size_t s = 0; s + 1 < stages.size(); ++s) {
    out_list->clear();
    stages[s]->process(in_list ? std::span<const float>(*in_list) : input, *out_list);
    in_list = out_list;
    out_list = out_list == &scratch_a ? &scratch_b : &scratch_a;
  }
  stages.back()->process(in_list ? std::span<const float>(*in_list) : input, out);
}

}  // namespace

void Resampler::process(std::span<const float> interleaved, std::vector<float>& out) {
  const std::size_t frames = interleaved.size() / channel_count_;
  // A trailing part of a frame would shift every later frame's channels.
  const auto whole = interleaved.first(frames * channel_count_);
  if (pass_through_) {
    out.insert(out.end(), whole.begin(), whole.end());
    return;
  }
  if (channel_count_ == 1) {
    Channel& channel = channels_[0];
    run_stages(channel.stages, whole, out, channel.scratch_a, channel.scratch_b);
    return;
  }
  for (std::size_t c = 0; c < channel_count_; ++c) {
    Channel& channel = channels_[c];
    channel.input.resize(frames);
    const float* from = whole.data() + c;
    for (std::size_t f = 0; f < frames; ++f) channel.input[f] = from[f * channel_count_];
    run_stages(channel.stages, channel.input, channel.output, channel.scratch_a, channel.scratch_b);
  }
  interleave_outputs(out);
}

void Resampler::flush(std::vector<float>& out) {
  if (pass_through_) return;
  const bool mono = channel_count_ == 1;
  for (Channel& channel : channels_) {
    std::vector<float>& target = mono ? out : channel.output;
    const std::span<const std::unique_ptr<ResampleStage>> stages(channel.stages);
    for (std::size_t s = 0; s < stages.size(); ++s) {
      // What a stage still holds goes through the stages after it.
      channel.input.clear();
      stages[s]->flush(channel.input);
      run_stages(stages.subspan(s + 1), channel.input, target, channel.scratch_a, channel.scratch_b);
    }
  }
  if (!mono) interleave_outputs(out);
}

void Resampler::interleave_outputs(std::vector<float>& out) {
  const std::size_t frames = channels_[0].output.size();
  const std::size_t at = out.size();
  out.resize(at + frames * channel_count_);
  float* to = out.data() + at;
  for (std::size_t c = 0; c < channel_count_; ++c) {
    const std::vector<float>& samples = channels_[c].output;
    for (std::size_t f = 0; f < frames; ++f) to[f * channel_count_ + c] = samples[f];
  }
  for (Channel& channel : channels_) channel.output.clear();
}

}  // namespace pellam
