/*
 * Delays each channel by a time one shared sine sweeps, feeds the delayed sound back into its line
 * and crossfades it with the input. process sets smoother targets from the rows once per block,
 * then for each sample moves the sine, reads both lines and writes them. It also counts silent
 * input and keeps the last depth and feedback. is_idle weighs that count against the ring-out
 * those two values imply, while tail_len works out the ring-out from the rows.
 */
#include "engine/pellam/pellam-fx/flanger_unit.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"

namespace pellam {
namespace {

// The longest sweep, 10 ms, sizes the lines.
constexpr double kFlangerLongestSeconds = 0.01;

// Feedback stays below 1 in the pass count so that a loop at the clamp
// still rings out in a finite time.
constexpr double kFlangerLoopCeiling = 0.999999;

// The line holds no more than this: negative feedback at the resonance
// would otherwise build up without end.
constexpr float kFlangerLineLimit = 8.0f;

// Echo length in milliseconds at a depth: 0.1 ms to 10 ms.
double flanger_sweep_ms(double depth) { return 0.1 + 9.9 * depth; }

// Number of trips through the line until the loop has died away, plus one for the first pass. The
// sign is dropped because negative feedback decays just as slowly as positive.
double flanger_loop_trips(double feedback) {
  return static_cast<double>(feedback_passes(std::min(std::fabs(feedback), kFlangerLoopCeiling))) + 1.0;
}

}  // namespace

// line_right_ and max_read_delay_ are initialised from line_left_.length(), so line_left_ must
// stay declared before both. At 48 kHz the lines are asked for 480 + 24 samples.
FlangerUnit::FlangerUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : rate_(bind_unit_param(table, place, "rate", 0.2f)),
      depth_(bind_unit_param(table, place, "depth", 0.5f)),
      fb_(bind_unit_param(table, place, "fb", 0.5f)),
      mix_(bind_unit_param(table, place, "mix", 0.5f)),
      place_(place),
      line_left_(common::saturating_ceil<std::size_t>(kFlangerLongestSeconds * double{fx_unit_rate(sample_rate)}) + 24),
      line_right_(line_left_.length()),
      sample_rate_(fx_unit_rate(sample_rate)),
      max_read_delay_(static_cast<double>(line_left_.length()) - 5.0) {
  rotation_.set(kStartRate, sample_rate_);
  const float rate = fx_unit_rate(sample_rate);
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate);
  depth_smoother_.set_time(modfx::kSmoothSeconds, rate);
  feedback_smoother_.set_time(modfx::kSmoothSeconds, rate);
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
  feedback_smoother_.snap(0.5);
}

std::uint8_t FlangerUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Flanger); }

void FlangerUnit::reset() {
  line_left_.clear();
  line_right_.clear();
  lfo_ = modfx::Phasor{};
  // Keeps the last rate instead of returning to the default; the next process call follows the row
  // from there.
  rotation_.follow(modfx::row_within(rotation_.hz, 0.05f, 10.0f), sample_rate_, 1e-6);
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
  feedback_smoother_.snap(0.0);
  counter_ = 0;
  silence_ = modfx::kRestingSilence;
  started_ = false;
}

void FlangerUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  rotation_.follow(modfx::row_within(rate_.read(bank), 0.05f, 10.0f), sample_rate_, 1e-6);
  depth_smoother_.target = modfx::row_within(depth_.read(bank), 0.0f, 1.0f);
  feedback_smoother_.target = modfx::row_within(fb_.read(bank), -0.95f, 0.95f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  // Clearing started_ in reset leads here: the first block takes the row values at once instead of
  // gliding from the snapped ones.
  if (!started_) {
    depth_smoother_.current = depth_smoother_.target;
    feedback_smoother_.current = feedback_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }

  float d = last_depth_;
  float g = last_feedback_;
  for (std::size_t i = 0; i < n; ++i) {
    d = static_cast<float>(depth_smoother_.step());
    g = static_cast<float>(feedback_smoother_.step());
    const double m = mix_smoother_.step();
    // Repeated rotation lets rounding change the phasor's length, which would widen or narrow the
    // sweep, so it is rescaled every 64 samples.
    if (counter_ % 64 == 0) lfo_.renormalise();
    ++counter_;
    lfo_.rotate(rotation_.step);

    // Maps the sine from -1..1 to 0..1, so depth moves just the long end. At 0.5 the delay runs
    // from 0.1 to 5.05 ms, or 4.8 to 242.4 samples at 48 kHz. Keep 9.9 and 0.1 in step with
    // flanger_sweep_ms, which the ring-out is computed from.
    const double sweep_ms = (0.5 * lfo_.sin + 0.5) * 9.9 * d + 0.1;
    // The floor of 2 samples takes effect at rates below 20 kHz, where 0.1 ms is shorter than
    // that.
    const double delay = std::min(std::max(sweep_ms / 1000.0 * sample_rate_, 2.0), max_read_delay_);

    // Copied before the buffers are overwritten: the mix, the line input and the silence count all
    // need the untouched input.
    const float dry_left = modfx::clean_input(left[i]);
    const float dry_right = modfx::clean_input(right[i]);
    // Read before write: a delay of 1 is the previous sample.
    const float tap_left = line_left_.read_cubic(delay, max_read_delay_);
    const float tap_right = line_right_.read_cubic(delay, max_read_delay_);
    line_left_.write(flush_tiny_f32(std::min(std::max(dry_left + g * tap_left, -kFlangerLineLimit), kFlangerLineLimit)));
    line_right_.write(
        flush_tiny_f32(std::min(std::max(dry_right + g * tap_right, -kFlangerLineLimit), kFlangerLineLimit)));

    left[i] = static_cast<float>((1.0 - m) * dry_left + m * tap_left);
    right[i] = static_cast<float>((1.0 - m) * dry_right + m * tap_right);
    modfx::count_silence(silence_, dry_left, dry_right);
  }
  // Stored after smoothing, so is_idle judges by what actually ran and not by a target still being
  // approached.
  last_depth_ = d;
  last_feedback_ = g;
}

std::uint32_t FlangerUnit::tail_len(const BankView& bank, const FxContext&) const {
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const double feedback = modfx::row_within(fb_.read(bank), -0.95f, 0.95f);
  const double depth = modfx::row_within(depth_.read(bank), 0.0f, 1.0f);
  // Takes the longest delay of the sweep for each trip, which errs on the long side.
  return common::saturating_ceil<std::uint32_t>(flanger_loop_trips(feedback) * flanger_sweep_ms(depth) / 1000.0 *
                                                sample_rate_);
}

bool FlangerUnit::is_idle() const {
  const double ring_out = flanger_sweep_ms(last_depth_) / 1000.0 * sample_rate_ * flanger_loop_trips(last_feedback_);
  // The 16 extra samples are a margin on top of the computed ring-out.
  return static_cast<double>(silence_) >= std::ceil(ring_out) + 16.0;
}

float FlangerUnit::cost(const BankView&) const { return 13.0f; }

std::optional<nlohmann::json> FlangerUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
