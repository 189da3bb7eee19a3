/*
 * Filters a stereo block through one of a bank of prebuilt filters and mixes the result with the
 * dry input. process() reads the clamped rows, picks the rate factor, handles a type change,
 * passes changed settings to the filters and then works in steps of up to 16 frames, with
 * run_channel() doing each side. The sent_ fields hold what the filters were last given;
 * sent_settings() builds from them and factor_, so these must be up to date before it is called.
 * After a reset, a NaN in sent_cutoff_ forces the next block to configure the filters again. The
 * unit counts as idle once silent_count_ reaches idle_threshold_.
 */
#include "engine/pellam/pellam-fx/rack_filter_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"

namespace pellam {

namespace {

constexpr std::uint8_t kRackFilterLastType = kFilterTypeCount - 1;
constexpr std::uint8_t kRackFilterLastCircuit = 5;
constexpr std::uint32_t kRackFilterTailFloor = 12000;
// A changed type fades in over 10 ms.
constexpr double kRackFilterFadeSeconds = 0.01;

// The refinement of the circuit models by quality level: none, two
// iterations, twelve with a finer tolerance.
constexpr std::array<std::uint8_t, 3> kRackFilterSolverOn = {0, 1, 1};
constexpr std::array<std::uint8_t, 3> kRackFilterIterations = {0, 2, 12};
constexpr std::array<float, 3> kRackFilterTolerance = {0.0f, 0.0001f, 0.0000001f};

// False when either value is NaN, so a NaN sent_cutoff_ needs its own test in process().
bool rack_filter_moved(float now, float sent, float by) { return std::fabs(now - sent) > by; }

// A wet sample too small to matter, or NaN, leaves the mix alone.
float rack_filter_wet(float x) { return std::fabs(x) >= 1e-30f ? x : 0.0f; }

}  // namespace

// A slot may hold null, so users of a bank test the pointer before calling through it.
RackFilterBank build_filter_bank(float sample_rate) {
  RackFilterBank bank;
  for (std::uint8_t type = 0; type < kFilterTypeCount; ++type) bank[type] = make_filter_unit(type, sample_rate);
  return bank;
}

FilterSettings rack_filter_settings(std::uint8_t quality, float rate, float cutoff, float resonance, float drive) {
  // Levels above 2 share the last table entry, which keeps the index in range.
  const std::size_t q = std::min<std::size_t>(quality, 2);
  FilterSettings settings;
  settings.solver_on = kRackFilterSolverOn[q];
  settings.max_iterations = kRackFilterIterations[q];
  settings.tolerance = kRackFilterTolerance[q];
  settings.sample_rate = rate;
  settings.cutoff = cutoff;
  settings.resonance = resonance;
  settings.drive = drive;
  settings.variant = 0.0f;
  return settings;
}

// At 48000 Hz quality 1 and 2 both give 2; at 96000 Hz quality 1 gives 1 and quality 2 still gives
// 2; at 192000 Hz both give 1.
std::uint32_t rack_filter_factor(std::uint8_t type, std::uint8_t quality, float sample_rate) {
  if (type > kRackFilterLastCircuit) return 1;
  if (quality == 1) return sample_rate < 88200.0f ? 2 : 1;
  if (quality >= 2) return sample_rate < 176400.0f ? 2 : 1;
  return 1;
}

std::uint32_t filter_tail_len(std::uint8_t type, float cutoff, float resonance, float sample_rate) {
  const double f = modfx::row_within(cutoff, 20.0f, 20000.0f);
  const float rho = modfx::row_within(resonance, 0.0f, 1.0f);
  const double sr = sample_rate;
  double e = 0.0;
  if (type >= 6 && type <= 11) {
    // The resonance factor runs from 0.707 at 0 to 20 at 1. At 48000 Hz with full resonance, a
    // cutoff of 20 Hz gives about 277104 samples, while 1000 Hz gives about 5542 and ends up at
    // the floor.
    const double q = 0.70710678 * exp2_series(4.821928099238189 * rho);
    e = std::max(sr * q * 5.773 / f, 1.0);
  } else if (type == 13) {
    // Cutoff and resonance play no part here: 48000 Hz gives about 22168 samples.
    e = std::max(sr * 5.773 / 12.5, 1.0);
  } else if (type == 17) {
    e = std::max(sr * 2.0 * exp2_series(4.584962500721156 * rho) * 5.773 / f, 1.0);
  } else if (type == 12 || type == 15) {
    // The loop feeds back by g per period P: the periods until it has
    // fallen 100 dB under the level it builds up to.
    const float g = 0.95f * rho;
    // With almost no feedback there is no loop decay to measure. The negated form sends a NaN to
    // the floor as well.
    if (!(g > 0.000001f && g < 1.0f)) return kRackFilterTailFloor;
    const double period = std::min(std::max(sr / f, 1.0), std::max(4.0 * sr / 20.0 - 2.0, 1.0));
    // Both logarithms are negative, so the quotient is positive. With g = 0.95 it is 282.9, hence
    // 283 periods; at 48000 Hz and a cutoff of 100 Hz a period is 480 samples, which makes 135840.
    e = period * std::ceil(log2_series((1.0 - static_cast<double>(g)) * 0.00001) / log2_series(g));
  } else {
    return kRackFilterTailFloor;
  }
  const std::uint32_t whole = common::saturating_ceil<std::uint32_t>(e);
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  // Tested before adding, since a saturated length plus 64 would wrap round to a tiny tail.
  const std::uint32_t tail = whole > kTop - 64 ? kTop : whole + 64;
  return std::max(tail, kRackFilterTailFloor);
}

// The initialisers follow the order of the members in the class: sample_rate_ must stay declared
// ahead of banks_, which is built from it.
RackFilterUnit::RackFilterUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : type_(bind_unit_param(table, place, "type", 4.0f)),
      cut_(bind_unit_param(table, place, "cut", 2000.0f)),
      res_(bind_unit_param(table, place, "res", 0.0f)),
      drive_(bind_unit_param(table, place, "drive", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      oversamplers_{HalfbandOversampler(2), HalfbandOversampler(2), HalfbandOversampler(2), HalfbandOversampler(2)},
      sample_rate_(fx_unit_rate(sample_rate)),
      banks_{build_filter_bank(2.0f * sample_rate_), build_filter_bank(2.0f * sample_rate_)},
      silent_count_(modfx::kRestingSilence) {
  mix_smoother_.snap(1.0);
  mix_smoother_.set_time(modfx::kSmoothSeconds, sample_rate_);
}

// process(), tail_len() and cost() all read through here, so they agree on the clamped values, and
// the type can index a bank directly.
RackFilterUnit::Rows RackFilterUnit::read_rows(const BankView& bank) const {
  return Rows{
      .type = static_cast<std::uint8_t>(std::min<std::uint32_t>(whole_from_value(type_.read(bank)), kRackFilterLastType)),
      .cutoff = modfx::row_within(cut_.read(bank), 20.0f, 20000.0f),
      .resonance = modfx::row_within(res_.read(bank), 0.0f, 1.0f),
      .drive = modfx::row_within(drive_.read(bank), 0.0f, 1.0f),
      .mix = modfx::row_within(mix_.read(bank), 0.0f, 1.0f),
  };
}

void RackFilterUnit::reset() {
  for (RackFilterBank& bank : banks_) {
    for (FilterUnitPtr& filter : bank) {
      if (filter) filter->reset();
    }
  }
  for (HalfbandOversampler& oversampler : oversamplers_) oversampler.reset();
  crossfading_ = false;
  fade_count_ = 0;
  mix_smoother_.snap(1.0);
  silent_count_ = modfx::kRestingSilence;
  idle_threshold_ = kRackFilterTailFloor;
  // No row can equal NaN, so the next block configures the filters even if nothing moved. The type
  // and the factor survive a reset.
  sent_cutoff_ = std::numeric_limits<float>::quiet_NaN();
}

std::uint32_t RackFilterUnit::tail_len(const BankView& bank, const FxContext&) const {
  const Rows rows = read_rows(bank);
  // With the mix at zero only dry signal is asked for, and that has no ring of its own.
  if (!(rows.mix > 0.0f)) return 0;
  return filter_tail_len(rows.type, rows.cutoff, rows.resonance, sample_rate_);
}

float RackFilterUnit::cost(const BankView& bank) const {
  const std::uint8_t type = read_rows(bank).type;
  if (type <= kRackFilterLastCircuit) return type == 3 || type == 4 ? 99.0f : 219.0f;
  const FilterUnitPtr& filter = banks_[0][type];
  return filter ? 3.0f + 0.5f * filter->cost(1) : 3.0f;
}

FilterSettings RackFilterUnit::sent_settings() const {
  return rack_filter_settings(sent_quality_, static_cast<float>(factor_) * sample_rate_, sent_cutoff_, sent_resonance_,
                              sent_drive_);
}

// Reaches one type in both channels; the others keep the settings they last had until they are
// switched in.
void RackFilterUnit::configure_type(std::uint8_t type, const FilterSettings& settings) {
  for (RackFilterBank& bank : banks_) {
    if (bank[type]) bank[type]->configure(settings);
  }
}

void RackFilterUnit::reset_type(std::uint8_t type) {
  for (RackFilterBank& bank : banks_) {
    if (bank[type]) bank[type]->reset();
  }
}

// The oversamplers' history belongs to the old route. Callers must configure the running filters
// afterwards, because their sample rate has changed with the factor.
void RackFilterUnit::use_factor(std::uint32_t factor) {
  for (HalfbandOversampler& oversampler : oversamplers_) oversampler.reset();
  factor_ = factor;
}

void RackFilterUnit::process(const BankView& bank, const FxContext& context, std::span<float> left,
                             std::span<float> right) {
  const Rows rows = read_rows(bank);
  mix_smoother_.target = rows.mix;
  const bool first = !started_;
  if (first) {
    // The first block starts at the row's mix instead of gliding there from 1.0.
    mix_smoother_.current = rows.mix;
    started_ = true;
  }
  const std::uint8_t quality = std::min<std::uint8_t>(context.quality, 2);
  const std::uint32_t factor = rack_filter_factor(rows.type, quality, sample_rate_);
  const std::uint32_t fade_length = common::saturating_ceil<std::uint32_t>(sample_rate_ * kRackFilterFadeSeconds);

  if (rows.type != current_type_) {
    if (crossfading_ && rows.type == previous_type_) {
      // Back to the type being faded out: both still run, so the fade turns
      // round from where it stands instead of running the one filter twice.
      previous_type_ = current_type_;
      // The fade keeps its level: 120 of 480 samples in, the old type still weighs 0.75, and the
      // count becomes 360 so that it goes on from 0.75 upwards.
      fade_count_ = fade_length - std::min(fade_count_, fade_length);
    } else {
      if (!crossfading_) previous_type_ = current_type_;
      fade_count_ = 0;
      // Its memories are from the last time it played; heard again now
      // they would sound as a ghost of that audio.
      reset_type(rows.type);
    }
    current_type_ = rows.type;
    crossfading_ = true;
    const bool factor_changed = factor != factor_;
    if (factor_changed) use_factor(factor);
    if (!std::isnan(sent_cutoff_)) {
      // A type that was not playing missed the row changes since, so it gets the last sent values
      // here even if no row moves in this block. After a reset those hold NaN, and the check below
      // does the job instead.
      configure_type(current_type_, sent_settings());
      // The type faded out now hears the new rate too.
      if (factor_changed) configure_type(previous_type_, sent_settings());
    }
  }

  // A fresh unit's filters hold the factory settings of their build rate
  // until configured, so its first block configures them (the type faded
  // out included) whatever changed.
  if (std::isnan(sent_cutoff_) || rack_filter_moved(rows.cutoff, sent_cutoff_, 0.0001f) ||
      rack_filter_moved(rows.resonance, sent_resonance_, 0.00001f) ||
      rack_filter_moved(rows.drive, sent_drive_, 0.00001f) || quality != sent_quality_ || factor != factor_ || first) {
    // Rows are compared with what was sent, not with the previous block, so a slow drift adds up
    // until it passes the threshold.
    sent_cutoff_ = rows.cutoff;
    sent_resonance_ = rows.resonance;
    sent_drive_ = rows.drive;
    sent_quality_ = quality;
    // Reached when the factor changes without a type change, for example through the quality. It
    // has to come before sent_settings(), which reads factor_.
    if (factor != factor_) use_factor(factor);
    const FilterSettings settings = sent_settings();
    configure_type(current_type_, settings);
    if (crossfading_) configure_type(previous_type_, settings);
  }

  // Measured at the unit's own rate, not the doubled one, because silence is counted in input
  // frames.
  idle_threshold_ = filter_tail_len(current_type_, sent_cutoff_, sent_resonance_, sample_rate_);
  if (crossfading_) {
    idle_threshold_ =
        std::max(idle_threshold_, filter_tail_len(previous_type_, sent_cutoff_, sent_resonance_, sample_rate_));
  }

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t at = 0; at < n; at += kRackFilterStep) {
    const std::size_t len = std::min(kRackFilterStep, n - at);
    const std::span<float> out_left = left.subspan(at, len);
    const std::span<float> out_right = right.subspan(at, len);
    // The output overwrites the input spans, so the dry signal is kept aside for the mix.
    std::array<float, kRackFilterStep> dry_left{};
    std::array<float, kRackFilterStep> dry_right{};
    for (std::size_t i = 0; i < len; ++i) {
      dry_left[i] = modfx::clean_input(out_left[i]);
      dry_right[i] = modfx::clean_input(out_right[i]);
      modfx::count_silence(silent_count_, dry_left[i], dry_right[i]);
    }
    std::array<float, kRackFilterStep> ramp{};
    std::size_t ramp_len = 0;
    if (crossfading_) {
      for (std::size_t i = 0; i < len; ++i) {
        // Stops at the top value rather than wrapping to zero, which would start the fade again.
        const std::uint32_t next = fade_count_ == std::numeric_limits<std::uint32_t>::max() ? fade_count_ : fade_count_ + 1;
        ramp[i] = std::min(static_cast<float>(next) / static_cast<float>(fade_length), 1.0f);
        fade_count_ = next;
      }
      // A ramp of length zero tells run_channel() that no fade is running.
      ramp_len = len;
    }
    std::array<float, kRackFilterStep> wet_left{};
    std::array<float, kRackFilterStep> wet_right{};
    // One ramp serves both channels, so the fade count advances once per frame and the sides stay
    // in step.
    run_channel(0, std::span(dry_left).first(len), std::span(wet_left).first(len), std::span(ramp).first(ramp_len));
    run_channel(1, std::span(dry_right).first(len), std::span(wet_right).first(len), std::span(ramp).first(ramp_len));
    // Cleared only after both channels have run, so the step that completes the fade is still
    // blended.
    if (crossfading_ && fade_count_ >= fade_length) crossfading_ = false;

    for (std::size_t i = 0; i < len; ++i) {
      // Stepped once per frame and shared by left and right, which keeps their balance.
      const auto m = static_cast<float>(mix_smoother_.step());
      out_left[i] = dry_left[i] * (1.0f - m) + rack_filter_wet(wet_left[i]) * m;
      out_right[i] = dry_right[i] * (1.0f - m) + rack_filter_wet(wet_right[i]) * m;
    }
  }
}

// Brings the dry step up to the filter rate, filters it in place, blends in the outgoing type
// during a fade and brings the result back down. A missing filter lets its signal through
// unfiltered.
void RackFilterUnit::run_channel(std::size_t channel, std::span<const float> dry, std::span<float> wet,
                                 std::span<const float> ramp) {
  RackFilterBank& bank = banks_[channel];
  FilterUnit* current = bank[current_type_].get();
  FilterUnit* previous = ramp.empty() ? nullptr : bank[previous_type_].get();
  const bool fading = !ramp.empty();
  const std::size_t len = dry.size();
  const std::size_t high = len * factor_;
  // Both channels use the same work buffers, so their contents are good for one call only. At 16
  // frames and factor 2 they are filled to 32 samples.
  const std::span<float> now = std::span(work_[0]).first(high);
  const std::span<float> before = std::span(work_[1]).first(high);

  if (factor_ == 2) {
    oversamplers_[2 * channel].upsample(dry, now);
  } else {
    std::copy(dry.begin(), dry.end(), now.begin());
  }
  // Copied before the current filter overwrites the buffer, as both filters must hear the same
  // input.
  if (fading) std::copy(now.begin(), now.end(), before.begin());
  if (current) current->process(now, std::nullopt);
  if (fading) {
    if (previous) previous->process(before, std::nullopt);
    for (std::size_t i = 0; i < high; ++i) {
      // Maps a high-rate index to its frame: at factor 2 samples 6 and 7 share ramp[3], at factor
      // 1 the shift is zero. This holds for factors 1 and 2 only.
      const float r = ramp[i >> (factor_ - 1)];
      now[i] = before[i] + (now[i] - before[i]) * r;
    }
  }
  if (factor_ == 2) {
    // Each channel has its own pair, 0 and 1 for the left, 2 and 3 for the right, so no filter
    // history crosses between sides or directions.
    oversamplers_[2 * channel + 1].downsample(now, wet);
  } else {
    std::copy(now.begin(), now.end(), wet.begin());
  }
}

}  // namespace pellam
