/*
 * Moves all frequencies of the sound by the same number of hertz. Each channel goes through a
 * HilbertPair, whose two outputs are multiplied by a rotating carrier so that one sideband
 * remains. The shifted signal returns to the input through feedback_signal, which removes its DC
 * and softens its top, so repeated passes climb or fall in steps. Both channels share one carrier;
 * process advances it once per sample and counts silent input for is_idle.
 */
#include "engine/pellam/pellam-fx/freq_shifter_unit.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/sincos.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"

namespace pellam {

namespace {

// The 90-degree network: section coefficients of chains A and B in order.
constexpr std::array<float, HilbertPair::kSections> kShifterHilbertChainA = {
    -0.99492645f, -0.98297685f, -0.95345575f, -0.87911081f, -0.70778596f, -0.39302695f, -0.05804406f};
// Belongs with chain A as one design: the 90 degrees exist between the two chains, not in either
// alone. Entry order is section order.
constexpr std::array<float, HilbertPair::kSections> kShifterHilbertChainB = {
    -0.99843621f, -0.99016488f, -0.97162127f, -0.92452323f, -0.80965102f, -0.56769127f, -0.20724389f};


// A NaN shift is the bottom of the range, not the 0 that other rows fall
// back to: the shift row is the one row whose NaN reading is stated.
float shift_within(float value) { return std::isnan(value) ? -2000.0f : modfx::row_within(value, -2000.0f, 2000.0f); }
// 1/(2π × 15 kHz): the feedback low-pass only tames the top octave.
constexpr float kShifterFeedbackLowPassSeconds = 1.0610329e-5f;
// Turned into a pole in the constructor: at 48 kHz it becomes 1 - 628.32 / 48000, about 0.9869.
constexpr double kShifterDcBlockerRadians = 628.3185307179587;  // 2π × 100 Hz
// Below this the carrier stands still and the input passes as it is.
constexpr float kShifterSmallestShift = 0.0001f;
// Feedback up to this size counts as none when tail_len and is_idle choose between the two spans
// below.
constexpr float kShifterFeedbackAudible = 1e-6f;
constexpr double kShifterTailWithFeedback = 22000.0;
constexpr double kShifterTailWithoutFeedback = 18500.0;
// The carrier phasor is scaled back to unit length this often so rounding
// never lets its level drift.
constexpr std::uint64_t kShifterRenormInterval = 64;

}  // namespace

// Sets just the coefficients; reset assigns a fresh pair to wipe the history.
HilbertPair::HilbertPair() {
  for (std::size_t i = 0; i < kSections; ++i) {
    chain_a_[i].coefficient = kShifterHilbertChainA[i];
    chain_b_[i].coefficient = kShifterHilbertChainB[i];
  }
}

// Each section is an all-pass working on samples two steps back, so it alters phase and leaves
// level alone. With a coefficient of -0.5 an impulse gives -0.5, 0, 0.75, 0, 0.375.
float HilbertPair::run_chain(Chain& chain, float x) {
  for (Section& section : chain) {
    const float y = flush_f32(section.x2 + section.coefficient * (x - section.y2));
    // The older values must be moved before the newer ones overwrite them. Setting x to y last
    // makes this section's output the input of the next.
    section.x2 = section.x1;
    section.x1 = x;
    section.y2 = section.y1;
    section.y1 = y;
    x = y;
  }
  return x;
}

HilbertPair::Quadrature HilbertPair::step(float x) {
  Quadrature out;
  out.a = run_chain(chain_a_, x);
  // Chain B hears the input one sample late. That delay is part of the phase difference, so
  // feeding it x directly would break the 90 degrees.
  out.b = run_chain(chain_b_, previous_input_);
  previous_input_ = x;
  return out;
}

// dc_pole_ is computed from sample_rate_, so that member must be declared before it.
FreqShifterUnit::FreqShifterUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : shift_(bind_unit_param(table, place, "freq", 5.0f)),
      feedback_(bind_unit_param(table, place, "fb", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 0.5f)),
      sample_rate_(fx_unit_rate(sample_rate)),
      dc_pole_(static_cast<float>(1.0 - kShifterDcBlockerRadians / sample_rate_)),
      silence_count_(modfx::kRestingSilence) {
  const auto rate = static_cast<float>(sample_rate_);
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate);
  feedback_smoother_.set_time(modfx::kSmoothSeconds, rate);
  mix_smoother_.snap(0.5);
  feedback_smoother_.snap(0.0);
  for (FeedbackPath* path : {&left_path_, &right_path_}) {
    path->low_pass_1.set_time(kShifterFeedbackLowPassSeconds, rate);
    path->low_pass_2.set_time(kShifterFeedbackLowPassSeconds, rate);
  }
  rotation_.set(5.0f, sample_rate_);
}

std::uint8_t FreqShifterUnit::kind() const { return static_cast<std::uint8_t>(FxKind::FreqShifter); }

void FreqShifterUnit::clear_feedback() {
  for (FeedbackPath* path : {&left_path_, &right_path_}) {
    path->previous_output = 0.0f;
    path->output_before = 0.0f;
    path->dc_blocked = 0.0f;
    path->low_pass_1.snap(0.0);
    path->low_pass_2.snap(0.0);
  }
}

// Gives the signal to add to the input and advances the path's filters, so call it once per
// channel and sample. The difference of the last two outputs cancels a constant level, and what
// remains fades by dc_pole_ per sample. Two low-pass steps follow.
float FreqShifterUnit::feedback_signal(FeedbackPath& path) const {
  path.dc_blocked = flush_f32((path.previous_output - path.output_before) + path.dc_blocked * dc_pole_);
  path.low_pass_1.target = path.dc_blocked;
  path.low_pass_2.target = static_cast<float>(path.low_pass_1.step());
  return static_cast<float>(path.low_pass_2.step());
}

void FreqShifterUnit::process(const BankView& bank, const FxContext&, std::span<float> left,
                              std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;

  const float shift = shift_within(shift_.read(bank));
  rotation_.follow(shift, sample_rate_, 1e-9);
  feedback_smoother_.target = modfx::row_within(feedback_.read(bank), 0.0f, 0.95f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  // The first block starts at its rows; otherwise the mix would glide in from the 0.5 set by
  // reset.
  if (!started_) {
    feedback_smoother_.current = feedback_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }
  const bool turning = std::fabs(shift) >= kShifterSmallestShift;

  for (std::size_t k = 0; k < n; ++k) {
    const double m = mix_smoother_.step();
    const double g = feedback_smoother_.step();
    if (counter_ % kShifterRenormInterval == 0) {
      // Rounding in the repeated rotation would slowly change the carrier's length and so the
      // level of the shifted sound.
      phase_.renormalise();
    }
    const float dry_left = modfx::clean_input(left[k]);
    const float dry_right = modfx::clean_input(right[k]);
    // Run even while the carrier stands still, so the feedback filters keep tracking the output.
    const float back_left = feedback_signal(left_path_);
    const float back_right = feedback_signal(right_path_);

    float shifted_left = dry_left;
    float shifted_right = dry_right;
    if (turning) {
      // Advanced once, ahead of both channels. Moving it into the lambda would turn the carrier
      // twice per sample, doubling the shift.
      phase_.rotate(rotation_.step);
      const auto shift_channel = [&](HilbertPair& pair, float dry, float back) {
        // The limit of 8 on either side bounds what the loop can put back into the network,
        // whatever the feedback has built up.
        const float x = flush_f32(static_cast<float>(std::min(std::max(dry + g * back, -8.0), 8.0)));
        const HilbertPair::Quadrature q = pair.step(x);
        // With a = cos w and b = sin w this is cos(w + p) for a carrier phase p: one sideband, not
        // the two a plain product makes. Adding hertz also breaks harmonic ratios: a shift of 5
        // turns 440 and 880 into 445 and 885.
        return modfx::clean_input(static_cast<float>(q.a * phase_.cos - q.b * phase_.sin));
      };
      shifted_left = shift_channel(left_pair_, dry_left, back_left);
      shifted_right = shift_channel(right_pair_, dry_right, back_right);
    }
    // Older value first, or both would hold the same sample and the DC blocker's difference would
    // be zero. The feedback takes the shifted signal, before the mix.
    left_path_.output_before = left_path_.previous_output;
    left_path_.previous_output = shifted_left;
    right_path_.output_before = right_path_.previous_output;
    right_path_.previous_output = shifted_right;

    left[k] = static_cast<float>((1.0 - m) * dry_left + m * shifted_left);
    right[k] = static_cast<float>((1.0 - m) * dry_right + m * shifted_right);
    modfx::count_silence(silence_count_, dry_left, dry_right);
    ++counter_;
  }
  // The smoothed value is kept, so is_idle goes on allowing the longer tail while feedback is
  // still fading out.
  last_feedback_ = static_cast<float>(feedback_smoother_.current);
}

void FreqShifterUnit::reset() {
  left_pair_ = HilbertPair();
  right_pair_ = HilbertPair();
  phase_ = modfx::Phasor{};
  // The carrier returns to its starting phase but keeps its last shift until the next block reads
  // the row.
  rotation_.follow(shift_within(rotation_.hz), sample_rate_, 1e-9);
  mix_smoother_.snap(0.5);
  feedback_smoother_.snap(0.0);
  clear_feedback();
  counter_ = 0;
  silence_count_ = modfx::kRestingSilence;
  last_feedback_ = 0.0f;
  started_ = false;
}

std::uint32_t FreqShifterUnit::tail_len(const BankView& bank, const FxContext&) const {
  // A mix of zero, or NaN, leaves no wet sound to ring on.
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const float feedback = modfx::row_within(feedback_.read(bank), -0.95f, 0.95f);
  return modfx::span_at_rate(sample_rate_,
                      std::fabs(feedback) > kShifterFeedbackAudible ? kShifterTailWithFeedback : kShifterTailWithoutFeedback);
}

bool FreqShifterUnit::is_idle() const {
  const bool ringing = std::fabs(last_feedback_) > kShifterFeedbackAudible;
  // The count covers input samples, so the unit rests once the input has been silent for as long
  // as the tail can last.
  return silence_count_ >= modfx::span_at_rate(sample_rate_, ringing ? kShifterTailWithFeedback : kShifterTailWithoutFeedback);
}

float FreqShifterUnit::cost(const BankView&) const { return 43.0f; }

std::optional<nlohmann::json> FreqShifterUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
