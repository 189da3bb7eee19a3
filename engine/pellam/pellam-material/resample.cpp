#include "engine/pellam/pellam-material/resample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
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

// The windowed-sinc rows of a polyphase stage, shared by the channels.
struct PolyphaseTable {
  std::uint32_t up = 1;
  std::uint32_t down = 1;
  std::size_t half_width = 0;  // e: a row has 2e taps
  std::uint32_t phases = 1;    // Q
  bool interpolate = false;
  std::vector<float> rows;     // (interpolate ? Q + 1 : L) rows of 2e
  // For interpolation: row j + 1 minus row j, the f32 difference an output
  // would take itself, made once.
  std::vector<float> steps;
};

PolyphaseTable make_polyphase_table(std::uint32_t from_rate, std::uint32_t to_rate, const ResampleDesign& design) {
  PolyphaseTable table;
  table.up = design.up;
  table.down = design.down;
  table.half_width = design.row_taps / 2;
  table.phases = std::min(design.up, kPolyphaseMaxPhases);
  table.interpolate = design.up > kPolyphaseMaxPhases;
  const std::size_t width = design.row_taps;
  const double e = static_cast<double>(table.half_width);
  const double q = table.phases;
  const double cutoff = polyphase_cutoff(from_rate, to_rate);
  const double i0_beta = mathx::bessel_i0(mathx::kKaiserBeta100);
  table.rows.resize(design.rows * width);
  std::vector<double> weights(width);
  for (std::size_t row = 0; row < design.rows; ++row) {
    const double shift = static_cast<double>(row) / q;
    double sum = 0.0;
    for (std::size_t k = 0; k < width; ++k) {
      const double x = (e - 1.0 - static_cast<double>(k)) + shift;
      weights[k] = cutoff * mathx::sinc(cutoff * x) * mathx::kaiser(x / e, mathx::kKaiserBeta100, i0_beta);
      sum += weights[k];
    }
    float* out = table.rows.data() + row * width;
    for (std::size_t k = 0; k < width; ++k) out[k] = static_cast<float>(weights[k] / sum);
  }
  if (table.interpolate) {
    table.steps.resize((design.rows - 1) * width);
    for (std::size_t i = 0; i < table.steps.size(); ++i) table.steps[i] = table.rows[i + width] - table.rows[i];
  }
  return table;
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
    if (!table.interpolate) return table.rows.data() + static_cast<std::size_t>(phase) * width_;
    const double pos = static_cast<double>(phase) * kPolyphaseMaxPhases / static_cast<double>(table.up);
    const auto row = static_cast<std::size_t>(pos);
    const auto f = static_cast<float>(pos - static_cast<double>(row));
    interpolate_row(scratch, table.rows.data() + row * width_, table.steps.data() + row * width_, f, width_);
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
  if (design.up != 0) table = std::make_shared<const PolyphaseTable>(make_polyphase_table(from_rate, to_rate, design));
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
