/*
 * Renders up to 16 base-rate samples of one voice through drive, high-pass and two filters, all at
 * 1, 2 or 4 times the rate, then downsamples the sum. process first fixes the factor, because
 * derive computes its coefficients from it, and condition then reads what derive stored. With
 * feedback the filters run sample by sample, since each input needs the previous output; without
 * it they run over whole blocks. Both paths add into left_ and right_, which are cleared
 * beforehand. Filter slots, channel memories and resampler history carry over from call to call.
 */
#include "engine/pellam/pellam-filters/voice_filter_core.h"

#include "engine/pellam/pellam-filters/filter_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

// Undoes the centre gain when each channel stays on its own side: 1.4142 * 0.7071 = 1, so a
// centred pan leaves the level alone.
constexpr float kCoreSqrt2 = 1.4142135f;
// The reciprocal of Q; the square root of 2 gives a Butterworth response, without a peak at the
// cutoff.
constexpr float kCoreHpDamping = 1.4142135f;
constexpr float kCoreCentreGain = 0.70710677f;

// 0 gives 1, 3 gives 2 (the oversampler's own rule), above 4 gives 4.
std::uint32_t core_factor(std::uint32_t request) {
  if (request < 2) return 1;
  if (request < 4) return 2;
  return 4;
}

// Expects a power of two, which core_factor guarantees: 1, 2 and 4 give 0, 1 and 2, the index of a
// resampler pair.
std::uint32_t core_stage(std::uint32_t factor) { return static_cast<std::uint32_t>(std::countr_zero(factor)); }

// The comparison is also false for NaN, so a NaN rate falls back to 48,000 too.
float core_base_rate(float rate) { return rate > 0.0f ? rate : 48000.0f; }

// The cubic meets the flat parts without a step, because 1 - 1/3 = 2/3, and its slope there is 0.
// Near 0 the slope is 1, so quiet input passes almost unchanged: 0.5 gives about 0.458.
float soft_clip_cubic(float x) {
  if (x >= 1.0f) return 2.0f / 3.0f;
  if (x <= -1.0f) return -2.0f / 3.0f;
  return x - x * x * x / 3.0f;
}

// Lower bound first, so crossed bounds give the upper one; NaN gives the
// fallback.
float core_limit(float x, float lo, float hi, float fallback) {
  // Infinities take the fallback as well, not the nearer bound: an infinite feedback amount means
  // no feedback, not full feedback.
  if (!std::isfinite(x)) return fallback;
  return std::min(std::max(x, lo), hi);
}

float core_read(std::span<const float> s, std::size_t k) { return k < s.size() ? s[k] : 0.0f; }

}  // namespace

// Multiplying by log2(e) turns the power of e into a power of 2, which exp2_series can compute.
// For 1000 Hz at 48,000 the exponent of e is about -0.131 and the result about 0.123.
float one_pole_coefficient(float f, float rate) {
  double c = -kTwoPiTurns * static_cast<double>(f) / static_cast<double>(rate) * kLog2E;
  // Tested before the clamp, because std::max and std::min called this way would hand a NaN
  // through.
  if (std::isnan(c)) return 1.0f;
  // Keeps the power of 2 within the normal range of a double.
  c = std::min(std::max(c, -1022.0), 1023.0);
  return static_cast<float>(1.0 - exp2_series(c));
}

// The packed value 0x0004 puts type 4 in filter 1 and type 0 in filter 2. build_slots is static,
// so it can run before any member exists.
VoiceFilterCore::VoiceFilterCore(float sample_rate, std::uint32_t oversampling)
    : VoiceFilterCore(build_slots(0x0004, sample_rate, oversampling), sample_rate, oversampling) {}

// The resamplers come in left and right pairs for the factors 1, 2 and 4; process relies on this
// order when it indexes stage * 2 + channel.
VoiceFilterCore::VoiceFilterCore(FilterCoreSlots slots, float sample_rate, std::uint32_t oversampling)
    : slots_(std::move(slots)),
      resamplers_{HalfbandOversampler(1), HalfbandOversampler(1), HalfbandOversampler(2),
                  HalfbandOversampler(2), HalfbandOversampler(4), HalfbandOversampler(4)},
      rate_(core_base_rate(sample_rate)),
      factor_(core_factor(oversampling)),
      built_factor_(factor_),
      reset_stage_(core_stage(factor_)) {
  if (factor_ > 1) {
    for (HalfbandOversampler& r : resamplers_) r.reset();
  }
  // Matches the NaN that pans_ starts with: a block whose pan has the same NaN bits skips the gain
  // update and must find centre gains here.
  pan_gains_.fill(kCoreCentreGain);
}

// Each channel gets its own pair, since filter state can't be shared between channels. The order
// gives the index channel * 2 + filter used throughout; bits above the low 16 are ignored.
FilterCoreSlots VoiceFilterCore::build_slots(std::uint32_t packed_types, float sample_rate,
                                             std::uint32_t oversampling) {
  const float rate = core_base_rate(sample_rate) * static_cast<float>(core_factor(oversampling));
  const auto type1 = static_cast<std::uint8_t>(packed_types & 0xFF);
  const auto type2 = static_cast<std::uint8_t>((packed_types >> 8) & 0xFF);
  return {filter_slot_new(type1, rate), filter_slot_new(type2, rate), filter_slot_new(type1, rate),
          filter_slot_new(type2, rate)};
}

FilterCoreSlots VoiceFilterCore::set_types(FilterCoreSlots slots) {
  // After the swap the parameter holds the old slots, and returning it moves them out to the
  // caller.
  std::swap(slots_, slots);
  return slots;
}

// The slots travel through the private constructor and back, so their units survive. built_factor_
// is passed because process may have changed factor_ since construction.
void VoiceFilterCore::renew() { *this = VoiceFilterCore(std::move(slots_), rate_, built_factor_); }

void VoiceFilterCore::set_drawn_filter_curve(std::size_t filter, std::span<const float> points) {
  if (filter > 1) return;
  for (std::size_t channel = 0; channel < 2; ++channel) {
    FilterSlot& slot = slots_[channel * 2 + filter];
    // Either unit of a slot may be absent, so both are tested before use.
    if (slot.current) slot.current->set_curve(points);
    if (slot.standby) slot.standby->set_curve(points);
  }
}

// Cached coefficients and pan gains stay, because they follow from the settings and not from the
// audio heard so far.
void VoiceFilterCore::reset(std::uint8_t code) {
  if (code < 2) return;
  for (FilterSlot& slot : slots_) {
    if (slot.current) slot.current->reset();
    if (slot.standby) slot.standby->reset();
    slot.state = FilterSlotState::Steady;
    slot.countdown = 0;
  }
  memory_ = {};
  for (HalfbandOversampler& r : resamplers_) r.reset();
}

// Must run after process has set factor_, since the oversampled rate comes from it.
void VoiceFilterCore::derive(const VoiceFilterBlock& block, std::size_t m) {
  // The length is at most 64, below 256, so two different pairs can't share a value: factor 2 with
  // 32 samples gives 544.
  const std::uint32_t shape = factor_ * 256 + static_cast<std::uint32_t>(m);
  // Comparing bits lets an unchanged NaN count as equal; with == a NaN setting would force a new
  // computation on every call.
  const auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  if (cache_.valid && same(cache_.drive, block.core_drive) && same(cache_.hp_cut, block.hp_cut) &&
      same(cache_.feedback, block.fb_amt) && same(cache_.tone, block.fb_tone) && cache_.shape == shape) {
    return;
  }
  cache_ = {true, block.core_drive, block.hp_cut, block.fb_amt, block.fb_tone, shape};
  const float rate_os = rate_ * static_cast<float>(factor_);

  Derived& d = derived_;
  d.drive_on = block.core_drive > 0.0f;
  d.drive_gain = db_to_gain(std::max(block.core_drive, 0.0f));
  // Dividing by the gain after the clipper keeps quiet sound at its level while peaks are held
  // lower. At 6 dB the gain is about 2, so the output can't exceed about 0.667 / 2 = 0.33.
  d.drive_inverse = d.drive_gain == 0.0f ? 1.0f : 1.0f / d.drive_gain;

  d.feedback = core_limit(block.fb_amt, 0.0f, 1.0f, 0.0f);
  d.tone = core_limit(block.fb_tone, -1.0f, 1.0f, 0.0f);
  // Without feedback there is no return to colour, so the tone filter is skipped.
  d.tone_on = d.tone != 0.0f && d.feedback > 0.0f;
  d.tone_high = d.tone > 0.0f;
  d.tone_coefficient = one_pole_coefficient(d.tone < 0.0f ? 300.0f : 1000.0f, rate_os);

  d.hp_on = block.hp_cut > 0.0f;
  // Any cut above 0 switches the filter on but runs at 20 Hz or more, so 5 Hz sounds like 20 Hz.
  const float u = std::min(std::max(block.hp_cut, 20.0f), 2000.0f);
  // At usual rates these bounds do nothing: 20 Hz at 48,000 gives about 0.0004. The lower one
  // takes effect for 20 Hz above a rate of 1 MHz, the upper one for 2000 Hz below about 4001 Hz.
  const float ratio = std::min(std::max(u / std::max(rate_os, 1.0f), 2e-5f), 0.4999f);
  const auto g = static_cast<float>(prewarp_tan(static_cast<double>(ratio) * (kTwoPiTurns * 0.25)));
  // Solves the filter's feedback loop in advance, so condition needs no iteration and no extra
  // sample of delay.
  d.hp_a1 = 1.0f / ((kCoreHpDamping + g) * g + 1.0f);
  d.hp_a2 = g * d.hp_a1;
  d.hp_a3 = g * g * d.hp_a1;
}

// Drive comes first, then the high-pass, which therefore also removes any offset the clipper
// creates. hp holds the filter's two integrators and belongs to one input of one channel; sharing
// it would mix their histories.
float VoiceFilterCore::condition(float v, std::array<float, 2>& hp, bool input_b) const {
  const Derived& d = derived_;
  if (d.drive_on && (!input_b || v != 0.0f)) v = soft_clip_cubic(v * d.drive_gain) * d.drive_inverse;
  v = flush_f32(v);
  // A silent input B is skipped only once both integrators are 0 as well, so the high-pass still
  // rings out after the sound stops. With all three at 0 the result would be 0 anyway.
  if (!d.hp_on || (input_b && v == 0.0f && hp[0] == 0.0f && hp[1] == 0.0f)) return v;
  const float hx = v - hp[1];
  const float bp = d.hp_a1 * hp[0] + d.hp_a2 * hx;
  const float lp = hp[1] + d.hp_a2 * hp[0] + d.hp_a3 * hx;
  hp[0] = flush_f32(2.0f * bp - hp[0]);
  hp[1] = flush_f32(2.0f * lp - hp[1]);
  // Subtracting the band-pass and low-pass parts leaves the highs. For a constant input hp[1]
  // settles at v and hp[0] at 0, so bp is 0, lp equals v and the output is 0.
  return v - kCoreHpDamping * bp - lp;
}

// Adds one sample of filter 1's direct share p and filter 2's output o. In mono the pans are
// ignored. In plain stereo both channels reach both sides, which is why the sums accumulate
// instead of being assigned.
void VoiceFilterCore::emit(std::size_t channel, std::size_t k, float p, float o, const VoiceFilterBlock& block,
                           std::size_t channels) {
  if (channels == 1) {
    left_[k] += p + o;
  } else if (block.channel_pan) {
    std::array<float, kFilterCoreBlock>& side = channel == 0 ? left_ : right_;
    side[k] += kCoreSqrt2 * (pan_gains_[channel] * p + pan_gains_[2 + channel] * o);
  } else {
    left_[k] += pan_gains_[0] * p + pan_gains_[2] * o;
    right_[k] += pan_gains_[1] * p + pan_gains_[3] * o;
  }
}

void VoiceFilterCore::process(const VoiceFilterBlock& block, std::array<std::span<const float>, 2> input_a,
                              std::array<std::span<const float>, 2> input_b,
                              std::array<std::span<const float>, 2> direct,
                              std::optional<std::span<const float>> fm_source, std::span<float> out_left,
                              std::span<float> out_right, std::size_t n) {
  // 1. Sizes, and the resamplers cleared when their stage or the channel
  // count changes.
  const std::uint32_t factor = core_factor(block.oversampling);
  // A larger n is cut to 16, so the caller has to loop over longer stretches. With 16 * 4 = 64 the
  // oversampled length fits the member buffers.
  const std::size_t base = std::min(n, kFilterCoreBaseBlock);
  const std::size_t m = base * factor;
  if (factor != factor_ || block.stereo != stereo_) {
    factor_ = factor;
    stereo_ = block.stereo;
    const std::uint32_t stage = core_stage(factor);
    if (stage != reset_stage_ || stereo_ != reset_stereo_) {
      reset_stage_ = stage;
      reset_stereo_ = stereo_;
      // The pair now in use may hold history from an earlier stretch of audio. The filters and
      // channel memories run on across the change.
      for (HalfbandOversampler& r : resamplers_) r.reset();
    }
  }
  const float rate_os = rate_ * static_cast<float>(factor);

  // 2. Derived values.
  derive(block, m);
  const Derived& d = derived_;

  // 3. Pans, equal power; the gains depend on the pans alone, so unchanged
  // pans keep them.
  const float pans[2] = {block.pan1, block.pan2};
  for (std::size_t f = 0; f < 2; ++f) {
    if (std::bit_cast<std::uint32_t>(pans[f]) == std::bit_cast<std::uint32_t>(pans_[f])) continue;
    pans_[f] = pans[f];
    // Maps the pan to an eighth of a turn either side of the centre: -1 gives angle 0 and gains 1
    // and 0, 0 gives 0.7071 for both, 1 gives 0 and 1. The squares add up to 1, so the power stays
    // even.
    const float p = std::isfinite(pans[f]) ? (std::min(std::max(pans[f], -1.0f), 1.0f) + 1.0f) * 0.125f : 0.125f;
    pan_gains_[f * 2] = cos_turns_f32(p);
    pan_gains_[f * 2 + 1] = sin_turns_f32(p);
  }

  // 4. Filter settings: both filters at the oversampled rate, filter 1
  // moved per channel by its offsets.
  FilterSettings second = block.filter2;
  second.sample_rate = rate_os;
  const float cut_offsets[2] = {block.cut_left, block.cut_right};
  const float res_offsets[2] = {block.res_left, block.res_right};
  for (std::size_t c = 0; c < 2; ++c) {
    FilterSettings first = block.filter1;
    first.sample_rate = rate_os;
    // With both offsets at 0 the settings pass unchanged and the power of 2 is saved. An offset of
    // 1 octave moves 1000 Hz to 2000 Hz.
    if (cut_offsets[c] != 0.0f || res_offsets[c] != 0.0f) {
      // Below 20.4 Hz the bounds cross; the upper one wins.
      first.cutoff = std::min(std::max(first.cutoff * exp2_f32(cut_offsets[c]), 10.0f), 0.49f * rate_os);
      first.resonance = std::min(std::max(first.resonance + res_offsets[c], 0.0f), 1.0f);
    }
    // Runs for both channels even in mono, so the right slots already follow the settings when
    // stereo is switched on.
    filter_slot_render(slots_[c * 2], first);
    filter_slot_render(slots_[c * 2 + 1], second);
  }

  // 5. FM, raised to the oversampled rate; never read at depth 0.
  bool has_fm1 = false;
  bool has_fm2 = false;
  // An empty source counts as none, which lets the code below take its last sample.
  if (fm_source && !fm_source->empty() && (block.fm1 != 0.0f || block.fm2 != 0.0f)) {
    const std::span<const float> s = *fm_source;
    if (factor == 1) {
      const std::size_t copied = std::min(m, s.size());
      std::copy_n(s.begin(), copied, fm_source_.begin());
      std::fill(fm_source_.begin() + static_cast<std::ptrdiff_t>(copied), fm_source_.begin() + static_cast<std::ptrdiff_t>(m),
                s[copied - 1]);
    } else {
      const float step = 1.0f / static_cast<float>(factor);
      for (std::size_t k = 0; k < m; ++k) {
        const std::size_t j = k / factor;
        if (j >= s.size()) {
          fm_source_[k] = s.back();
          continue;
        }
        const float s0 = s[j];
        // The last sample has no successor yet, so its value is held. With 16 samples at factor 4,
        // k = 61 to 63 repeat s[15], while k = 6 falls halfway between s[1] and s[2].
        const float s1 = j + 1 < s.size() ? s[j + 1] : s0;
        fm_source_[k] = s0 + (s1 - s0) * (static_cast<float>(k % factor) * step);
      }
    }
    if (block.fm1 != 0.0f) {
      has_fm1 = true;
      for (std::size_t k = 0; k < m; ++k) fm1_[k] = fm_source_[k] * block.fm1;
    }
    if (block.fm2 != 0.0f) {
      has_fm2 = true;
      for (std::size_t k = 0; k < m; ++k) fm2_[k] = fm_source_[k] * block.fm2;
    }
  }
  const auto fm_of = [m](bool on, const std::array<float, kFilterCoreBlock>& fm) {
    return on ? std::optional<std::span<const float>>(std::span<const float>(fm.data(), m)) : std::nullopt;
  };

  // 6. Accumulators.
  std::fill_n(left_.begin(), m, 0.0f);
  std::fill_n(right_.begin(), m, 0.0f);
  const std::size_t channels = block.stereo ? 2 : 1;

  const float level1 = std::isfinite(block.gain1) ? block.gain1 : 1.0f;
  const float level2 = std::isfinite(block.gain2) ? block.gain2 : 1.0f;
  const float blend = core_limit(block.blend, 0.0f, 1.0f, 0.0f);
  // At blend 0.25, filter 2 receives 0.75 of filter 1 and the output takes the other 0.25
  // directly.
  const float serial = 1.0f - blend;

  // 7. Filters: whole blocks without feedback, one sample at a time with it.
  if (d.feedback > 0.0f) {
    const float tone = std::fabs(d.tone);
    for (std::size_t k = 0; k < m; ++k) {
      const std::optional<std::span<const float>> fm_at1 =
          has_fm1 ? std::optional<std::span<const float>>(std::span<const float>(&fm1_[k], 1)) : std::nullopt;
      const std::optional<std::span<const float>> fm_at2 =
          has_fm2 ? std::optional<std::span<const float>>(std::span<const float>(&fm2_[k], 1)) : std::nullopt;
      for (std::size_t c = 0; c < channels; ++c) {
        ChannelMemory& mem = memory_[c];
        // The output of the previous oversampled sample, so the loop delay is one sample and
        // shrinks in time as the factor rises.
        float f = mem.feedback;
        if (d.tone_on) {
          mem.tone = flush_f32(mem.tone + (f - mem.tone) * d.tone_coefficient);
          const float mix = (1.0f - tone) * f + tone * mem.tone;
          // For a positive tone, 2f - mix lifts the highs and keeps the lows: at tone 1 it is f +
          // (f - low-pass), which nears twice f at the top.
          f = d.tone_high ? 2.0f * f - mix : mix;
        }
        // The return joins input A ahead of the drive, so the clipper also limits the loop when
        // the drive is on.
        const float a = condition(core_read(input_a[c], k) + d.feedback * f, mem.hp_a, false);
        const float b = condition(core_read(input_b[c], k), mem.hp_b, true);
        float y1 = a;
        if (block.on1) {
          filter_slot_process(slots_[c * 2], std::span<float>(&y1, 1), fm_at1);
          y1 *= level1;
        }
        float y2 = b + serial * y1;
        if (block.on2) {
          filter_slot_process(slots_[c * 2 + 1], std::span<float>(&y2, 1), fm_at2);
          y2 *= level2;
        }
        // Taken after the levels but before the pans and the bypassing signals, so neither of
        // those changes the loop.
        mem.feedback = flush_f32(blend * y1 + y2);
        emit(c, k, blend * y1, y2, block, channels);
      }
    }
  } else {
    for (std::size_t c = 0; c < channels; ++c) {
      ChannelMemory& mem = memory_[c];
      // Turning feedback on later then starts from silence, not from a value left by an earlier
      // loop.
      mem.feedback = 0.0f;
      std::array<float, kFilterCoreBlock>& w1 = work1_[c];
      std::array<float, kFilterCoreBlock>& w2 = work2_[c];
      for (std::size_t k = 0; k < m; ++k) {
        w1[k] = condition(core_read(input_a[c], k), mem.hp_a, false);
        w2[k] = condition(core_read(input_b[c], k), mem.hp_b, true);
      }
      if (block.on1) {
        filter_slot_process(slots_[c * 2], std::span<float>(w1.data(), m), fm_of(has_fm1, fm1_));
        // Filter 1 has to finish its block first, because filter 2 takes this sum as input. w1
        // itself keeps the unlevelled signal.
        for (std::size_t k = 0; k < m; ++k) w2[k] += w1[k] * level1 * serial;
      } else {
        for (std::size_t k = 0; k < m; ++k) w2[k] += w1[k] * serial;
      }
      if (block.on2) filter_slot_process(slots_[c * 2 + 1], std::span<float>(w2.data(), m), fm_of(has_fm2, fm2_));
      // The level still has to be applied here, and a bypassed filter gets none, just as in the
      // sample-by-sample path.
      const float out1 = block.on1 ? level1 : 1.0f;
      const float out2 = block.on2 ? level2 : 1.0f;
      // The output rule with its choice made once per block.
      if (channels == 1) {
        for (std::size_t k = 0; k < m; ++k) left_[k] += w1[k] * out1 * blend + w2[k] * out2;
      } else if (block.channel_pan) {
        std::array<float, kFilterCoreBlock>& side = c == 0 ? left_ : right_;
        const float g1 = pan_gains_[c];
        const float g2 = pan_gains_[2 + c];
        for (std::size_t k = 0; k < m; ++k) side[k] += kCoreSqrt2 * (g1 * (w1[k] * out1 * blend) + g2 * (w2[k] * out2));
      } else {
        for (std::size_t k = 0; k < m; ++k) {
          const float p = w1[k] * out1 * blend;
          const float o = w2[k] * out2;
          left_[k] += pan_gains_[0] * p + pan_gains_[2] * o;
          right_[k] += pan_gains_[1] * p + pan_gains_[3] * o;
        }
      }
    }
  }

  // 8. The signals that bypass the filters.
  for (std::size_t k = 0; k < m; ++k) left_[k] += core_read(direct[0], k);
  if (block.stereo) {
    for (std::size_t k = 0; k < m; ++k) right_[k] += core_read(direct[1], k);
  }

  // 9. Back to the base rate.
  const std::size_t stage = core_stage(factor);
  resamplers_[stage * 2].downsample(std::span<const float>(left_.data(), m), out_left.first(std::min(base, out_left.size())));
  if (block.stereo) {
    resamplers_[stage * 2 + 1].downsample(std::span<const float>(right_.data(), m),
                                          out_right.first(std::min(base, out_right.size())));
  } else {
    std::fill_n(out_right.begin(), std::min(base, out_right.size()), 0.0f);
  }
}

}  // namespace pellam
