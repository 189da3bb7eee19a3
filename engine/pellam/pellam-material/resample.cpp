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
// Rows of the polyphase table; a finer ratio interpolates between them.
constexpr std::uint32_t kPolyphaseMaxPhases = 2048;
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

// The windowed-sinc rows of a polyphase stage, shared by the channels and,
// through the table cache, by every conversion between the same two rates.
// A row is made the first time an output needs it: a crafted rate asks for
// up to 2,049 rows of over 2,000 taps, and a short file uses a few. Each
// row comes from its own index alone, so the rows and the outputs are the
// same whenever and in whichever order they are made. Rows are made under
// the table's lock and published by their flag, so threads may share one.
class PolyphaseTable {
 public:
  PolyphaseTable(std::uint32_t from_rate, std::uint32_t to_rate, const ResampleDesign& design)
      : up(design.up),
        down(design.down),
        half_width(design.row_taps / 2),
        phases(std::min(design.up, kPolyphaseMaxPhases)),
        interpolate(design.up > kPolyphaseMaxPhases),
        row_count_(design.rows),
        width_(design.row_taps),
        cutoff_(polyphase_cutoff(from_rate, to_rate)),
        i0_beta_(mathx::bessel_i0(mathx::kKaiserBeta100)),
        rows_(std::make_unique_for_overwrite<float[]>(row_count_ * width_)),
        steps_(interpolate ? std::make_unique_for_overwrite<float[]>((row_count_ - 1) * width_) : nullptr),
        made_(std::make_unique<std::atomic<std::uint8_t>[]>(row_count_)) {}

  // What the table holds once every row is made.
  std::size_t bytes() const {
    return (row_count_ * width_ + (interpolate ? (row_count_ - 1) * width_ : 0)) * sizeof(float) + row_count_;
  }

  // Row j (for a table that does not interpolate, the row of phase j).
  const float* row(std::size_t j) const {
    if ((made_[j].load(std::memory_order_acquire) & kRowMade) == 0) make(j, kRowMade);
    return rows_.get() + j * width_;
  }
  // Row j + 1 minus row j, the f32 difference an output would take itself.
  const float* step(std::size_t j) const {
    if ((made_[j].load(std::memory_order_acquire) & kStepMade) == 0) make(j, kStepMade);
    return steps_.get() + j * width_;
  }

  const std::uint32_t up;
  const std::uint32_t down;
  const std::size_t half_width;  // e: a row has 2e taps
  const std::uint32_t phases;    // Q
  const bool interpolate;

 private:
  static constexpr std::uint8_t kRowMade = 1;
  static constexpr std::uint8_t kStepMade = 2;

  void make(std::size_t j, std::uint8_t what) const {
    const std::lock_guard lock(mutex_);
    if (what == kStepMade) {
      make_row(j);
      make_row(j + 1);
      if ((made_[j].load(std::memory_order_relaxed) & kStepMade) != 0) return;
      const float* low = rows_.get() + j * width_;
      float* out = steps_.get() + j * width_;
      for (std::size_t k = 0; k < width_; ++k) out[k] = low[k + width_] - low[k];
      made_[j].fetch_or(kStepMade, std::memory_order_release);
      return;
    }
    make_row(j);
  }

  // Under the lock.
  void make_row(std::size_t j) const {
    if ((made_[j].load(std::memory_order_relaxed) & kRowMade) != 0) return;
    const double e = static_cast<double>(half_width);
    const double shift = static_cast<double>(j) / static_cast<double>(phases);
    std::vector<double> weights(width_);
    double sum = 0.0;
    for (std::size_t k = 0; k < width_; ++k) {
      const double x = (e - 1.0 - static_cast<double>(k)) + shift;
      weights[k] = cutoff_ * mathx::sinc(cutoff_ * x) * mathx::kaiser(x / e, mathx::kKaiserBeta100, i0_beta_);
      sum += weights[k];
    }
    float* out = rows_.get() + j * width_;
    for (std::size_t k = 0; k < width_; ++k) out[k] = static_cast<float>(weights[k] / sum);
    made_[j].fetch_or(kRowMade, std::memory_order_release);
  }

  const std::size_t row_count_;  // interpolate ? Q + 1 : L
  const std::size_t width_;      // 2e
  const double cutoff_;
  const double i0_beta_;
  mutable std::mutex mutex_;
  const std::unique_ptr<float[]> rows_;
  const std::unique_ptr<float[]> steps_;
  const std::unique_ptr<std::atomic<std::uint8_t>[]> made_;
};

// The tables of the latest rate pairs, so a library of files at one odd rate
// pays for its rows once. Bounded in entries and in bytes (a table counted
// at its full size); the least recently asked for goes first. A table
// larger than the whole budget is made for its stage alone. Stages hold
// their table themselves, so dropping one here never pulls it from under a
// conversion.
constexpr std::size_t kPolyphaseCacheEntries = 8;
constexpr std::size_t kPolyphaseCacheBytes = std::size_t{96} << 20;

class PolyphaseTableCache {
 public:
  std::shared_ptr<const PolyphaseTable> get(std::uint32_t from_rate, std::uint32_t to_rate,
                                            const ResampleDesign& design) {
    const std::lock_guard lock(mutex_);
    ++clock_;
    for (Entry& entry : entries_) {
      if (entry.from == from_rate && entry.to == to_rate) {
        entry.used = clock_;
        return entry.table;
      }
    }
    auto table = std::make_shared<const PolyphaseTable>(from_rate, to_rate, design);
    const std::size_t bytes = table->bytes();
    if (bytes > kPolyphaseCacheBytes) return table;
    while (!entries_.empty() && (entries_.size() >= kPolyphaseCacheEntries || bytes_ + bytes > kPolyphaseCacheBytes)) {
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
    std::shared_ptr<const PolyphaseTable> table;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
};

PolyphaseTableCache& polyphase_table_cache() {
  static PolyphaseTableCache cache;
  return cache;
}

// taps[k] = row[k] + step[k] x f, four at a time where the compiler makes
// one vector operation of them (each lane the same f32 arithmetic).
void interpolate_row(float* taps, const float* row, const float* step, float f, std::size_t width) {
  std::size_t k = 0;
  for (; k + 4 <= width; k += 4) {
    taps[k] = row[k] + step[k] * f;
    taps[k + 1] = row[k + 1] + step[k + 1] * f;
    taps[k + 2] = row[k + 2] + step[k + 2] * f;
    taps[k + 3] = row[k + 3] + step[k + 3] * f;
  }
  for (; k < width; ++k) taps[k] = row[k] + step[k] * f;
}

// Converts by L/M with one row of the table per output phase.
class PolyphaseStage final : public ResampleStage {
 public:
  explicit PolyphaseStage(std::shared_ptr<const PolyphaseTable> table)
      : table_(std::move(table)),
        width_(2 * table_->half_width),
        step_whole_(table_->down / table_->up),
        step_part_(table_->down % table_->up),
        first_(-static_cast<std::int64_t>(table_->half_width)) {
    history_.assign(table_->half_width, 0.0f);
    // Held for every table, so the scratch rows handed to taps_for are
    // always real ones (an empty list's data is null, and offsets from it
    // are undefined even when the rows go unused).
    taps_.resize(4 * width_);
  }

  void process(std::span<const float> input, std::vector<float>& out) override {
    history_.insert(history_.end(), input.begin(), input.end());
    consumed_in_ += input.size();
    run(out, ~std::uint64_t{0});
  }

  void flush(std::vector<float>& out) override {
    // ceil(consumed_in x L / M), split so the product cannot overflow.
    const std::uint64_t up = table_->up;
    const std::uint64_t down = table_->down;
    const std::uint64_t target =
        consumed_in_ / down * up + (consumed_in_ % down * up + down - 1) / down;
    // The last output's span ends at most e samples past the input; past
    // the input counts as 0.
    history_.insert(history_.end(), table_->half_width, 0.0f);
    run(out, target);
  }

 private:
  // The taps of the output at `phase`: a row of the table, or one between
  // two rows made in `scratch`.
  const float* taps_for(std::uint64_t phase, float* scratch) const {
    const PolyphaseTable& table = *table_;
    if (!table.interpolate) return table.row(static_cast<std::size_t>(phase));
    const double pos = static_cast<double>(phase) * kPolyphaseMaxPhases / static_cast<double>(table.up);
    const auto row = static_cast<std::size_t>(pos);
    const auto f = static_cast<float>(pos - static_cast<double>(row));
    interpolate_row(scratch, table.row(row), table.step(row), f, width_);
    return scratch;
  }

  void advance() {
    ++produced_;
    index_ += step_whole_;
    phase_ += step_part_;
    if (phase_ >= table_->up) {
      phase_ -= table_->up;
      ++index_;
    }
  }

  void run(std::vector<float>& out, std::uint64_t until) {
    const auto e = static_cast<std::int64_t>(table_->half_width);
    const std::int64_t last = first_ + static_cast<std::int64_t>(history_.size()) - 1;
    const std::size_t width = width_;
    // Each sum starts from -0, which leaves the first product as it is.
    // Four outputs at a time while four can be made: their sums are four
    // independent chains the processor overlaps, each in its own order.
    const std::int64_t reach = 4 * (static_cast<std::int64_t>(step_whole_) + 1) + e;
    while (until - produced_ >= 4 && index_ + reach <= last) {
      const float* taps[4];
      const float* x[4];
      for (std::size_t lane = 0; lane < 4; ++lane) {
        taps[lane] = taps_for(phase_, taps_.data() + lane * width);
        x[lane] = history_.data() + (index_ - e + 1 - first_);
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
      const float* taps = taps_for(phase_, taps_.data());
      const float* x = history_.data() + (index_ - e + 1 - first_);
      float acc = -0.0f;
      for (std::size_t k = 0; k < width; ++k) acc += taps[k] * x[k];
      out.push_back(std::isfinite(acc) ? acc : resample_wide_row_sum(taps, x, width));
      advance();
    }
    const auto oldest = static_cast<std::size_t>(index_ - e + 1 - first_);
    if (oldest > kResampleTrimAfter) {
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(oldest));
      first_ += static_cast<std::int64_t>(oldest);
    }
  }

  std::shared_ptr<const PolyphaseTable> table_;
  std::size_t width_;
  std::uint64_t step_whole_;  // M / L
  std::uint64_t step_part_;   // M mod L: phase_ plus this stays in 64 bits
  std::vector<float> history_;
  std::vector<float> taps_;   // interpolated rows of up to four outputs
  std::int64_t first_;        // input index of history_[0]
  std::uint64_t produced_ = 0;
  std::uint64_t consumed_in_ = 0;
  // Output produced_ is centred between input index_ and index_ + 1 at
  // phase_ / L: index_ = floor(n M / L), phase_ = n M mod L, kept by steps.
  std::int64_t index_ = 0;
  std::uint64_t phase_ = 0;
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
  design.rows = design.up <= kPolyphaseMaxPhases ? design.up : kPolyphaseMaxPhases + 1;
  design.row_taps = 2 * polyphase_half_width(from_rate, to_rate);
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
  if (design.up != 0) table = polyphase_table_cache().get(from_rate, to_rate, design);
  channels_.resize(channels);
  for (Channel& channel : channels_) {
    for (const std::size_t length : design.halfband_lengths) {
      channel.stages.push_back(std::make_unique<HalfbandStage>(length));
    }
    if (table) channel.stages.push_back(std::make_unique<PolyphaseStage>(table));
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
