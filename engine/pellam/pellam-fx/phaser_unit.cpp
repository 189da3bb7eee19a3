/*
 * Runs each channel through a chain of all-pass stages with feedback and blends the result with
 * the dry input in place. process() takes the bank's values once per block as smoother targets; in
 * the sample loop the sine phase sets a sweep factor, set_coefficients() turns it into stage
 * coefficients, and run_stages() carries a sample through them. The channels share coefficients
 * and phase but keep separate stage states. is_idle() goes by the input's silence count and the
 * last feedback used.
 */
#include "engine/pellam/pellam-fx/phaser_unit.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"

namespace pellam {

namespace {

constexpr double kPhaserLog2OnePointFive = 0.5849625007211562;
// Feedback larger than this keeps the loop ringing: the long tail applies.
constexpr float kPhaserFeedbackAudible = 1e-6f;
constexpr double kPhaserTailWithFeedback = 84000.0;
constexpr double kPhaserTailWithoutFeedback = 2560.0;
// The sweep is recomputed every 16 samples: fast enough for a 10 Hz LFO,
// and it keeps the twelve tangents out of the per-sample path.
constexpr std::uint64_t kPhaserSweepInterval = 16;

// The result lies between 2 and 12, so run_stages() can index stages - 1 and stay within
// kMaxStages; 6.5 poles give 7 stages.
std::uint64_t phaser_stage_count(float poles) {
  return static_cast<std::uint64_t>(common::round_half_away(modfx::row_within(poles, 2.0f, 12.0f)));
}

}  // namespace

PhaserUnit::PhaserUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : poles_(bind_unit_param(table, place, "poles", 6.0f)),
      rate_(bind_unit_param(table, place, "rate", 0.3f)),
      depth_(bind_unit_param(table, place, "depth", 0.6f)),
      feedback_(bind_unit_param(table, place, "fb", 0.3f)),
      mix_(bind_unit_param(table, place, "mix", 0.5f)),
      sample_rate_(fx_unit_rate(sample_rate)),
      silence_count_(modfx::kRestingSilence) {
  for (std::size_t i = 0; i < kMaxStages; ++i) {
    base_hz_[i] = 160.0 * exp2_series(static_cast<double>(i) * kPhaserLog2OnePointFive);
  }
  const auto rate = static_cast<float>(sample_rate_);
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate);
  depth_smoother_.set_time(modfx::kSmoothSeconds, rate);
  feedback_smoother_.set_time(modfx::kSmoothSeconds, rate);
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
  feedback_smoother_.snap(0.3);
  rotation_.set(0.3f, sample_rate_);
  set_coefficients(1.0, kMaxStages);
}

std::uint8_t PhaserUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Phaser); }

void PhaserUnit::set_coefficients(double sweep, std::uint64_t stages) {
  sweep_ = sweep;
  for (std::size_t i = 0; i < stages; ++i) {
    // The upper clamp holds the half angle short of a quarter turn, where the tangent has its
    // pole. Stage 11 rests near 13840 Hz; a sweep of 2.83 takes it to about 39100 Hz, 0.82 turns
    // at 48 kHz, which is held at 0.499999.
    const double turns = std::clamp(base_hz_[i] * sweep / sample_rate_, 1e-5, 0.499999);
    const SinCos half = sincos_turns(turns * 0.5);
    const double t = half.sin / std::max(half.cos, 1e-9);
    // For positive t the coefficient stays between -1 and 1, which keeps the stage's recursion
    // stable. At 160 Hz and 48 kHz, t is about 0.0105 and the coefficient about 0.979.
    coefficients_[i] = static_cast<float>((1.0 - t) / (1.0 + t));
  }
}

void PhaserUnit::clear_stages() {
  left_ = StageStates{};
  right_ = StageStates{};
}

float PhaserUnit::run_stages(StageStates& states, float input, float feedback, std::uint64_t stages) const {
  // Feedback comes from the last stage in use, one sample late, because outputs still holds the
  // previous sample here. The limit of 8 either way bounds what the loop feeds into the chain.
  float x = std::min(std::max(input + feedback * states.outputs[stages - 1], -8.0f), 8.0f);
  for (std::uint64_t i = 0; i < stages; ++i) {
    // Needs the stage's previous input and output, so both are overwritten only after y is known.
    // The stage inverts low frequencies, passes high ones and shifts by 90 degrees at its break.
    const float y = flush_f32(coefficients_[i] * (x + states.outputs[i]) - states.inputs[i]);
    states.inputs[i] = x;
    states.outputs[i] = y;
    x = y;
  }
  return x;
}

void PhaserUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;

  const std::uint64_t stages = phaser_stage_count(poles_.read(bank));
  // reset() leaves stages_in_use_ at 0, which no count matches, so the next block passes through
  // here too.
  if (stages != stages_in_use_) {
    clear_stages();
    // Only the stages in use follow the sweep; the others catch up here.
    set_coefficients(sweep_, kMaxStages);
    stages_in_use_ = stages;
  }
  const float rate = modfx::row_within(rate_.read(bank), 0.05f, 10.0f);
  rotation_.follow(rate, sample_rate_, 1e-6);
  depth_smoother_.target = modfx::row_within(depth_.read(bank), 0.0f, 1.0f);
  feedback_smoother_.target = modfx::row_within(feedback_.read(bank), -0.95f, 0.95f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  if (!started_) {
    depth_smoother_.current = depth_smoother_.target;
    feedback_smoother_.current = feedback_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }

  for (std::size_t k = 0; k < n; ++k) {
    const double d = depth_smoother_.step();
    const double m = mix_smoother_.step();
    const auto g = static_cast<float>(feedback_smoother_.step());
    // counter_ runs on across blocks, so the interval does not depend on the block size. At depth
    // 1 the factor swings between about 0.35 and 2.83; depth 0 holds the breaks at their base.
    if (counter_ % kPhaserSweepInterval == 0) set_coefficients(exp2_series(phase_.sin * 1.5 * d), stages);
    phase_.rotate(rotation_.step);
    ++counter_;

    const float dry_left = modfx::clean_input(left[k]);
    const float dry_right = modfx::clean_input(right[k]);
    last_feedback_ = g;
    const float wet_left = run_stages(left_, dry_left, g, stages);
    const float wet_right = run_stages(right_, dry_right, g, stages);
    left[k] = static_cast<float>((1.0 - m) * dry_left + m * wet_left);
    right[k] = static_cast<float>((1.0 - m) * dry_right + m * wet_right);
    modfx::count_silence(silence_count_, dry_left, dry_right);
  }
}

void PhaserUnit::reset() {
  clear_stages();
  phase_ = modfx::Phasor{};
  rotation_.follow(modfx::row_within(rotation_.hz, 0.05f, 10.0f), sample_rate_, 1e-6);
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
  feedback_smoother_.snap(0.0);
  counter_ = 0;
  stages_in_use_ = 0;
  silence_count_ = modfx::kRestingSilence;
  last_feedback_ = 0.0f;
  started_ = false;
  set_coefficients(1.0, kMaxStages);
}

std::uint32_t PhaserUnit::tail_len(const BankView& bank, const FxContext&) const {
  if (!(mix_.read(bank) > 0.0f)) return 0;
  // The tail follows the feedback the bank asks for, while is_idle() uses the smoothed feedback of
  // the last sample run.
  const float feedback = modfx::row_within(feedback_.read(bank), -0.95f, 0.95f);
  return modfx::span_at_rate(sample_rate_,
                      std::fabs(feedback) > kPhaserFeedbackAudible ? kPhaserTailWithFeedback : kPhaserTailWithoutFeedback);
}

bool PhaserUnit::is_idle() const {
  const bool ringing = std::fabs(last_feedback_) > kPhaserFeedbackAudible;
  return silence_count_ >= modfx::span_at_rate(sample_rate_, ringing ? kPhaserTailWithFeedback : kPhaserTailWithoutFeedback);
}

float PhaserUnit::cost(const BankView& bank) const {
  // Six stages cost 17, twelve cost 29.
  return static_cast<float>(phaser_stage_count(poles_.read(bank)) * 2 + 5);
}

std::optional<nlohmann::json> PhaserUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
