/*
 * Echoes a stereo signal from two delay lines that feed themselves through drive, high pass and
 * low pass, while six taps read the same lines for the output. process reads the rows once a
 * block, lets begin_time_change settle how the loop time moves, then works sample by sample: read
 * loop and taps, build the feedback, write the lines, duck and mix. The loop time changes by a
 * steady glide or, in Digi, by a crossfade from source_time_ to destination_time_, and that state
 * lasts across blocks. After reset the first block takes the rows as they stand, without a ramp.
 */
#include "engine/pellam/pellam-fx/delay_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {
namespace {

// Tap distances as multiples of the loop time. The taps feed the output and not the feedback, so
// changing them leaves the decay of the loop alone.
constexpr std::array<float, DelayUnit::kTaps> kDelayTapRatios = {0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f};
constexpr std::array<float, DelayUnit::kTaps> kDelayTapLevels = {0.6f, 0.85f, 0.7f, 0.45f, 0.3f, 0.2f};
// These keys bind the rows in the constructor and name them in settings_document, so index j must
// mean the same tap in all four tables.
constexpr std::array<std::string_view, DelayUnit::kTaps> kDelayTapRatioKeys = {
    "tap1.ratio", "tap2.ratio", "tap3.ratio", "tap4.ratio", "tap5.ratio", "tap6.ratio"};
constexpr std::array<std::string_view, DelayUnit::kTaps> kDelayTapLevelKeys = {
    "tap1.level", "tap2.level", "tap3.level", "tap4.level", "tap5.level", "tap6.level"};

// Beats of one loop for the sync positions 1/4, 1/8, 1/8D, 1/16, 1/16D and
// 1/32; position 0 is the free time.
constexpr std::array<double, 6> kDelaySyncBeats = {1.0, 0.5, 0.75, 0.25, 0.375, 0.125};

constexpr double kDelayDefaultTime = 0.375;
constexpr double kDelayLongestTime = 2.0;
// The sweep of the read point at full depth: ±6 ms.
constexpr double kDelayModSeconds = 0.006;
// Taps this quiet are not read at all.
constexpr double kDelayQuietTap = static_cast<double>(1e-7f);
constexpr float kDelayLoopCeiling = 50.0f;


// The line holds the longest loop plus the deepest sweep and room for the
// interpolation taps.
std::size_t delay_line_length(double sample_rate) {
  // About 96,312 samples at 48 kHz. max_delay_ lies 5 below the length, and the farthest read, 2 s
  // plus 288 samples of sweep, still fits under it.
  return common::saturating_ceil<std::size_t>(2.006 * sample_rate) + 24;
}

// 1 - e^(-1/(t × rate)) for the duck follower.
float delay_follower_coefficient(double seconds, double sample_rate) {
  return static_cast<float>(1.0 - exp2_series(-kLog2E / (seconds * sample_rate)));
}

// What enters a line: NaN and dust become 0 and the level stays within ±50,
// so high feedback with drive saturates instead of overflowing.
float delay_loop_sample(double value) {
  const auto v = static_cast<float>(value);
  // The NaN test has to come before the limits, as min and max would hand a NaN through here; an
  // infinity is caught by the ceiling.
  if (std::isnan(v) || std::fabs(v) < 1e-30f) return 0.0f;
  return std::min(std::max(v, -kDelayLoopCeiling), kDelayLoopCeiling);
}

// The soft drive of the feedback path, unity gain for small signals.
float delay_drive(double k, double sample) {
  // Dividing by k restores the slope at zero and lowers the output limit to 1 / k: 0.625 for k =
  // 1.6, 0.25 for k = 4.
  const float d = static_cast<float>(static_cast<double>(tanh_f32(static_cast<float>(k * sample))) / k);
  return std::isfinite(d) ? d : 0.0f;
}

// A tone pair follows its row only when the frequency has moved; the
// sections keep their states through the change.
void delay_redesign(float hz, float& last, BiquadCoeffs (*design)(float, float, float), float sample_rate,
                    BiquadSection& left, BiquadSection& right) {
  // last holds the frequency of the latest design, not of the latest block, so a slow drift adds
  // up: two steps of 0.0006 Hz redesign on the second. A NaN hz leaves the filters as they are.
  if (!(std::fabs(hz - last) > 0.001f)) return;
  const BiquadCoeffs coeffs = design(hz, 0.7071f, sample_rate);
  left.coeffs = coeffs;
  right.coeffs = coeffs;
  last = hz;
}

}  // namespace

// Members initialise in the order the class declares them, not in the order of this list.
// line_left_ must therefore be declared ahead of line_right_ and max_delay_, sample_rate_ ahead of
// the lengths and coefficients taken from it, and lfo_start_ ahead of lfo_. At 48 kHz the
// crossfade lasts 960 samples and the freeze ramp 480.
DelayUnit::DelayUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : routing_(bind_unit_param(table, place, "routing", 0.0f)),
      glide_(bind_unit_param(table, place, "glide", 1.0f)),
      time_(bind_unit_param(table, place, "time", 0.375f)),
      sync_(bind_unit_param(table, place, "sync", 3.0f)),
      fb_(bind_unit_param(table, place, "fb", 0.5f)),
      mix_(bind_unit_param(table, place, "mix", 0.3f)),
      spread_(bind_unit_param(table, place, "spread", 0.7f)),
      tap_ratio_{bind_unit_param(table, place, kDelayTapRatioKeys[0], kDelayTapRatios[0]),
                 bind_unit_param(table, place, kDelayTapRatioKeys[1], kDelayTapRatios[1]),
                 bind_unit_param(table, place, kDelayTapRatioKeys[2], kDelayTapRatios[2]),
                 bind_unit_param(table, place, kDelayTapRatioKeys[3], kDelayTapRatios[3]),
                 bind_unit_param(table, place, kDelayTapRatioKeys[4], kDelayTapRatios[4]),
                 bind_unit_param(table, place, kDelayTapRatioKeys[5], kDelayTapRatios[5])},
      tap_level_{bind_unit_param(table, place, kDelayTapLevelKeys[0], kDelayTapLevels[0]),
                 bind_unit_param(table, place, kDelayTapLevelKeys[1], kDelayTapLevels[1]),
                 bind_unit_param(table, place, kDelayTapLevelKeys[2], kDelayTapLevels[2]),
                 bind_unit_param(table, place, kDelayTapLevelKeys[3], kDelayTapLevels[3]),
                 bind_unit_param(table, place, kDelayTapLevelKeys[4], kDelayTapLevels[4]),
                 bind_unit_param(table, place, kDelayTapLevelKeys[5], kDelayTapLevels[5])},
      drive_(bind_unit_param(table, place, "drive.amount", 0.2f)),
      tone_lp_(bind_unit_param(table, place, "tone.lp", 5200.0f)),
      tone_hp_(bind_unit_param(table, place, "tone.hp", 120.0f)),
      mod_depth_(bind_unit_param(table, place, "mod.depth", 0.12f)),
      mod_rate_(bind_unit_param(table, place, "mod.rate", 0.35f)),
      duck_(bind_unit_param(table, place, "duck", 0.0f)),
      freeze_(bind_unit_param(table, place, "freeze", 0.0f)),
      place_(place),
      line_left_(delay_line_length(fx_unit_rate(sample_rate))),
      line_right_(line_left_.length()),
      sample_rate_(fx_unit_rate(sample_rate)),
      max_delay_(static_cast<double>(line_left_.length()) - 5.0),
      // The second place wobbles a quarter turn ahead, so two delays with
      // the same rows do not move together.
      lfo_start_(modfx::Phasor::at_turns(!place.empty() && place.back() == '2' ? 0.25 : 0.0)),
      lfo_(lfo_start_),
      sample_rate_f32_(fx_unit_rate(sample_rate)),
      crossfade_length_(std::max(common::saturating_ceil<std::uint32_t>(0.02 * sample_rate_), std::uint32_t{2})),
      freeze_step_(static_cast<float>(1.0 / (0.01 * sample_rate_))),
      duck_attack_(delay_follower_coefficient(0.01, sample_rate_)),
      duck_release_(delay_follower_coefficient(0.25, sample_rate_)) {
  for (Smoother* s : {&mix_smoother_, &fb_smoother_, &duck_smoother_, &drive_smoother_, &spread_smoother_,
                      &depth_smoother_}) {
    s->set_time(modfx::kSmoothSeconds, sample_rate_f32_);
  }
  for (Smoother& s : level_smoothers_) s.set_time(modfx::kSmoothSeconds, sample_rate_f32_);
}

std::uint8_t DelayUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Delay); }

void DelayUnit::reset() {
  line_left_.clear();
  line_right_.clear();
  high_pass_left_.clear();
  high_pass_right_.clear();
  low_pass_left_.clear();
  low_pass_right_.clear();
  duck_envelope_ = 0.0f;
  crossfade_counter_ = 0;
  freeze_level_ = 0.0f;
  lfo_ = lfo_start_;
  // The loop times are left alone here; with started_ false the next block overwrites them
  // together with the smoothers.
  started_ = false;
  silent_writes_ = modfx::kRestingSilence;
}

// The beats come from entry sync - 1, and a position past the table takes the last entry. Position
// 3 at 120 bpm gives 0.75 × 60 / 120 = 0.375 s; position 1 at 20 bpm gives 3 s, held to 2 s. A
// tempo that is zero, negative or NaN counts as 120.
double DelayUnit::loop_time(const BankView& bank, float tempo) const {
  const std::uint32_t sync = whole_from_value(sync_.read(bank));
  double seconds = 0.0;
  if (sync != 0) {
    const double beats = kDelaySyncBeats[std::min<std::size_t>(sync, kDelaySyncBeats.size()) - 1];
    const double bpm = tempo > 0.0f ? static_cast<double>(tempo) : 120.0;
    seconds = beats * 60.0 / bpm;
  } else {
    seconds = time_.read(bank);
  }
  if (std::isnan(seconds)) return kDelayDefaultTime;
  return std::min(std::max(seconds, 0.001), kDelayLongestTime);
}

// Taps with a level of 0, below 0 or NaN do not count, nor does a NaN ratio, which fails the
// comparison. With the default rows and a 0.375 s loop the sixth tap reaches farthest, 3 × 0.375 =
// 1.125 s.
double DelayUnit::longest_tap(const BankView& bank, double loop_seconds) const {
  double longest = 0.0;
  for (std::size_t j = 0; j < kTaps; ++j) {
    if (!(tap_level_[j].read(bank) > 0.0f)) continue;
    const double reach = std::min(static_cast<double>(tap_ratio_[j].read(bank)) * loop_seconds, kDelayLongestTime);
    if (reach > longest) longest = reach;
  }
  return longest;
}

// Settles the time mode for a block and returns the longest loop time its samples may read, from
// which process derives the idle threshold. It compares against the stored times, so it must run
// after the first block has set them.
double DelayUnit::begin_time_change(double target, bool digi) {
  if (!digi) {
    // From Digi the slide starts where the listener is headed: the
    // destination of an unfinished crossfade, else its source.
    if (digi_) gliding_time_ = crossfade_counter_ != 0 ? destination_time_ : source_time_;
    crossfade_counter_ = 0;
    digi_ = false;
    return std::max(gliding_time_, target);
  }
  if (!digi_) {
    // On entering Digi both times take the point the glide had reached, so the first crossfade
    // leaves from the delay being heard.
    source_time_ = gliding_time_;
    destination_time_ = gliding_time_;
    crossfade_counter_ = 0;
  }
  digi_ = true;
  // A new time that arrives during a crossfade waits for it to finish.
  if (crossfade_counter_ != 0) return std::max(source_time_, destination_time_);
  // Half a sample is about 10 µs at 48 kHz. A smaller change starts no crossfade and is compared
  // again on the next block.
  if (std::fabs(target - source_time_) > 0.5 / sample_rate_) {
    destination_time_ = target;
    crossfade_counter_ = 1;
    return std::max(source_time_, target);
  }
  return source_time_;
}

void DelayUnit::process(const BankView& bank, const FxContext& context, std::span<float> left,
                        std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  // Kept for cost, which gets no context.
  last_tempo_ = context.tempo;
  const double target_time = loop_time(bank, context.tempo);

  const bool digi = whole_from_value(glide_.read(bank)) != 0;
  const std::uint32_t routing = whole_from_value(routing_.read(bank));
  const float mix = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  const float fb = modfx::row_within(fb_.read(bank), 0.0f, 0.95f);
  const float duck = modfx::row_within(duck_.read(bank), 0.0f, 1.0f);
  const float drive = modfx::row_within(drive_.read(bank), 0.0f, 1.0f);
  const float spread = modfx::row_within(spread_.read(bank), 0.0f, 1.0f);
  const float depth = modfx::row_within(mod_depth_.read(bank), 0.0f, 1.0f);
  std::array<float, kTaps> levels{};
  std::array<double, kTaps> ratios{};
  for (std::size_t j = 0; j < kTaps; ++j) {
    levels[j] = modfx::row_within(tap_level_[j].read(bank), 0.0f, 1.0f);
    ratios[j] = modfx::row_within(tap_ratio_[j].read(bank), 0.125f, 4.0f);
  }
  const float freeze_target = freeze_.read(bank) >= 0.5f ? 1.0f : 0.0f;

  if (!started_) {
    started_ = true;
    gliding_time_ = target_time;
    source_time_ = target_time;
    destination_time_ = target_time;
    // Matching digi_ to the row keeps begin_time_change from seeing a mode switch on the first
    // block.
    digi_ = digi;
    mix_smoother_.snap(mix);
    fb_smoother_.snap(fb);
    duck_smoother_.snap(duck);
    drive_smoother_.snap(drive);
    spread_smoother_.snap(spread);
    depth_smoother_.snap(depth);
    for (std::size_t j = 0; j < kTaps; ++j) level_smoothers_[j].snap(levels[j]);
    freeze_level_ = freeze_target;
  }
  mix_smoother_.target = mix;
  fb_smoother_.target = fb;
  duck_smoother_.target = duck;
  drive_smoother_.target = drive;
  spread_smoother_.target = spread;
  depth_smoother_.target = depth;
  for (std::size_t j = 0; j < kTaps; ++j) level_smoothers_[j].target = levels[j];

  delay_redesign(modfx::row_within(tone_hp_.read(bank), 20.0f, 1000.0f), last_high_pass_, &BiquadCoeffs::high_pass,
                 sample_rate_f32_, high_pass_left_, high_pass_right_);
  delay_redesign(modfx::row_within(tone_lp_.read(bank), 200.0f, 20000.0f), last_low_pass_, &BiquadCoeffs::low_pass,
                 sample_rate_f32_, low_pass_left_, low_pass_right_);

  const float rate = modfx::row_within(mod_rate_.read(bank), 0.05f, 10.0f);
  lfo_rotation_.follow(rate, sample_rate_, 1e-6);
  // Once a block, so that rounding can neither grow nor shrink the sweep.
  lfo_.renormalise();

  const double longest_loop = begin_time_change(target_time, digi);
  // How far back the reads may reach, plus 16 samples. Default rows at 120 bpm and 48 kHz: (0.006
  // × 0.12 + 1.125) × 48,000 + 16 gives 54,050.
  const double reach =
      (kDelayModSeconds * depth + std::max(longest_loop, longest_tap(bank, longest_loop))) * sample_rate_ + 16.0;
  idle_threshold_ = common::saturating_trunc<std::uint32_t>(std::min(reach, max_delay_));

  const double sr = sample_rate_;
  // A glide moves the read point a quarter of a sample per sample, so repeats play at 0.75 speed
  // while the time grows and 1.25 while it shrinks. Going from 0.375 to 0.5 s takes half a second.
  const double glide_step = 0.25 / sr;
  const bool ping_pong = routing == 1;
  const bool spread_taps = routing >= 2;
  const auto crossfade_length = static_cast<double>(crossfade_length_);

  for (std::size_t i = 0; i < n; ++i) {
    lfo_.rotate(lfo_rotation_.step);
    const double lfo = lfo_.sin;
    const double m = mix_smoother_.step();
    const double feedback = fb_smoother_.step();
    const double duck_amount = duck_smoother_.step();
    const double drive_amount = drive_smoother_.step();
    const double spread_amount = spread_smoother_.step();
    const double depth_amount = depth_smoother_.step();
    for (Smoother& s : level_smoothers_) s.step();

    if (freeze_level_ < freeze_target) {
      freeze_level_ = std::min(freeze_level_ + freeze_step_, freeze_target);
    } else if (freeze_level_ > freeze_target) {
      freeze_level_ = std::max(freeze_level_ - freeze_step_, freeze_target);
    }
    const double frozen = freeze_level_;

    double time_a = source_time_;
    double time_b = destination_time_;
    double w = 0.0;
    const bool fading = digi_ && crossfade_counter_ != 0;
    if (!digi_) {
      const double gap = target_time - gliding_time_;
      // Landing on the target once it is within a step keeps the time from swinging around it.
      if (std::fabs(gap) <= glide_step) {
        gliding_time_ = target_time;
      } else {
        gliding_time_ += gap > 0.0 ? glide_step : -glide_step;
      }
      time_a = gliding_time_;
    } else if (fading) {
      // At 48 kHz the weight runs from 1 / 960 to 960 / 960, so the new time is fully in before
      // the swap at the end of the loop makes it the source.
      w = std::min(static_cast<double>(crossfade_counter_) / crossfade_length, 1.0);
    }

    // In samples, up to ±288 at 48 kHz. One offset moves the loop read and the taps alike; a short
    // time under a deep sweep can fall below zero, where read_cubic holds the distance at 2.
    const double mu = kDelayModSeconds * sr * depth_amount * lfo;
    // Both lines at the distances of the two times; during a crossfade the
    // old and the new are read and weighted.
    const auto read_both = [&](double at_a, double at_b, double& out_left, double& out_right) {
      out_left = line_left_.read_cubic(at_a, max_delay_);
      out_right = line_right_.read_cubic(at_a, max_delay_);
      if (fading) {
        out_left = (1.0 - w) * out_left + w * line_left_.read_cubic(at_b, max_delay_);
        out_right = (1.0 - w) * out_right + w * line_right_.read_cubic(at_b, max_delay_);
      }
    };

    double loop_left = 0.0;
    double loop_right = 0.0;
    // The reads come before this sample's writes, so distances count back from the current input.
    read_both(time_a * sr + mu, time_b * sr + mu, loop_left, loop_right);

    double sum_left = 0.0;
    double sum_right = 0.0;
    for (std::size_t j = 0; j < kTaps; ++j) {
      const double level = level_smoothers_[j].current;
      if (!(level > kDelayQuietTap)) continue;
      double tap_left = 0.0;
      double tap_right = 0.0;
      // The 2 s limit applies after the ratio: a 0.75 s loop at ratio 3 is read at 2 s, not 2.25.
      // Ratios have no smoother, unlike the levels.
      read_both(std::min(time_a * ratios[j], kDelayLongestTime) * sr + mu,
                std::min(time_b * ratios[j], kDelayLongestTime) * sr + mu, tap_left, tap_right);
      if (!spread_taps) {
        sum_left += level * tap_left;
        sum_right += level * tap_right;
      } else {
        // Odd taps lean left, even taps right.
        const double p = j % 2 == 0 ? -spread_amount : spread_amount;
        // With a spread of 0.7 tap 1 has p = -0.7: the left gain is min(1.7, 1) = 1 and the right
        // gain 0.3. A spread of 0 puts the mono tap in the centre.
        const double q = (tap_left + tap_right) * 0.5 * level;
        sum_left += q * std::min(1.0 - p, 1.0);
        sum_right += q * std::min(1.0 + p, 1.0);
      }
    }

    const double k = 3.0 * drive_amount + 1.0;
    const float toned_left = low_pass_left_.run(high_pass_left_.run(delay_drive(k, loop_left)));
    const float toned_right = low_pass_right_.run(high_pass_right_.run(delay_drive(k, loop_right)));
    // Freeze fades from the toned path to the raw loop read at unity gain, so a held loop is not
    // driven, filtered or reduced again on each pass. The same factor shuts out new input below.
    const double fb_left = feedback * (1.0 - frozen) * toned_left + frozen * loop_left;
    const double fb_right = feedback * (1.0 - frozen) * toned_right + frozen * loop_right;

    const float dry_left = modfx::clean_input(left[i]);
    const float dry_right = modfx::clean_input(right[i]);

    double in_left = 0.0;
    double in_right = 0.0;
    if (ping_pong) {
      // The input enters the left loop in mono and the repeats cross sides
      // on every pass.
      in_left = fb_right + (static_cast<double>(dry_left) + dry_right) * (1.0 - frozen) * 0.5;
      // The right line takes no input of its own, so at a ratio of 1 the first echo comes from the
      // left and the next from the right.
      in_right = fb_left;
    } else {
      in_left = (1.0 - frozen) * dry_left + fb_left;
      in_right = (1.0 - frozen) * dry_right + fb_right;
    }
    const float write_left = delay_loop_sample(in_left);
    const float write_right = delay_loop_sample(in_right);
    line_left_.write(write_left);
    line_right_.write(write_right);
    // Counts what enters the lines, not the output, because echoes can still be waiting there
    // while the output is silent.
    modfx::count_silence(silent_writes_, write_left, write_right);

    const float level = std::max(std::fabs(dry_left), std::fabs(dry_right));
    // Rises with a 10 ms time constant and falls with 250 ms; at 48 kHz the coefficients are about
    // 0.0021 and 0.000083.
    const float c = level > duck_envelope_ ? duck_attack_ : duck_release_;
    duck_envelope_ += (level - duck_envelope_) * c;
    if (!(std::fabs(duck_envelope_) >= 1e-30f)) duck_envelope_ = 0.0f;
    // Ducking is complete at an envelope of 0.25; a duck of 0.5 with an envelope of 0.1 gives 1 -
    // 0.5 × 0.4 = 0.8. The gain acts on the output alone, so the loop keeps its level and the
    // echoes come back when the input falls.
    const double duck_gain = 1.0 - duck_amount * std::min(4.0f * duck_envelope_, 1.0f);

    left[i] = static_cast<float>(dry_left * (1.0 - m) + sum_left * duck_gain * m);
    right[i] = static_cast<float>(dry_right * (1.0 - m) + sum_right * duck_gain * m);

    if (fading && ++crossfade_counter_ > crossfade_length_) {
      source_time_ = destination_time_;
      crossfade_counter_ = 0;
    }
  }
}

// Loop passes down to -60 dB plus the farthest tap, at the context's rate. Feedback 0.5 needs 10
// passes, so a 0.375 s loop with a 1.125 s tap at 48 kHz gives 18,000 × 10 + 54,000 = 234,000. A
// frozen loop does not decay, hence the maximum.
std::uint32_t DelayUnit::tail_len(const BankView& bank, const FxContext& context) const {
  if (freeze_.read(bank) >= 0.5f) return std::numeric_limits<std::uint32_t>::max();
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const double loop = loop_time(bank, context.tempo);
  const double longest = longest_tap(bank, loop);
  if (!(longest > 0.0)) return 0;
  const double passes = feedback_passes(modfx::row_within(fb_.read(bank), 0.0f, 0.95f));
  const double rate = context.sample_rate;
  return common::saturate_whole<std::uint32_t>(common::round_half_away(loop * rate) * passes +
                                               common::round_half_away(longest * rate));
}

bool DelayUnit::is_idle() const { return silent_writes_ >= std::max(idle_threshold_, std::uint32_t{16}); }

float DelayUnit::cost(const BankView& bank) const {
  constexpr float kCrossfading = 210.0f;
  constexpr float kSteady = 140.0f;
  if (whole_from_value(glide_.read(bank)) == 0) return kSteady;
  if (crossfade_counter_ != 0) return kCrossfading;
  // The same half-sample test as in begin_time_change, so the higher cost is reported before the
  // block that starts the crossfade.
  if (started_ && std::fabs(loop_time(bank, last_tempo_) - source_time_) > 0.5 / sample_rate_) return kCrossfading;
  return kSteady;
}

std::optional<nlohmann::json> DelayUnit::settings_document(const BankView& bank) const {
  // 26 is the 7 rows named here, 12 for the taps and 7 after them. A row added to this list must
  // also raise the size and the start value of at, or the tap rows overwrite it.
  std::array<UnitRowEntry, 26> rows{{
      {"routing", routing_},
      {"glide", glide_},
      {"time", time_},
      {"sync", sync_},
      {"fb", fb_},
      {"mix", mix_},
      {"spread", spread_},
  }};
  std::size_t at = 7;
  for (std::size_t j = 0; j < kTaps; ++j) {
    rows[at++] = {kDelayTapRatioKeys[j], tap_ratio_[j]};
    rows[at++] = {kDelayTapLevelKeys[j], tap_level_[j]};
  }
  rows[at++] = {"drive.amount", drive_};
  rows[at++] = {"tone.lp", tone_lp_};
  rows[at++] = {"tone.hp", tone_hp_};
  rows[at++] = {"mod.depth", mod_depth_};
  rows[at++] = {"mod.rate", mod_rate_};
  rows[at++] = {"duck", duck_};
  rows[at++] = {"freeze", freeze_};
  return write_unit_document("velmor-delay", place_, rows, bank);
}

}  // namespace pellam
