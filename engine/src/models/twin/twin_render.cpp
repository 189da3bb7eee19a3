#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/reverb.h"
#include "engine/src/models/twin/twin.h"

namespace engine {
namespace {

constexpr double kTwinRenderFallbackRate = 44100.0;
// The upper group's detune, cents below the key, by step.
constexpr std::array<double, 4> kTwinDetuneCents{0.0, 7.0, 14.0, 28.0};
// The output scale by wave: addition, division.
constexpr std::array<double, 2> kTwinWaveScale{0.3, 0.52};
constexpr double kTwinReverbDecay = 1.8;  // seconds
constexpr double kTwinDelayFollow = 0.0005;
// A voice released this far down has finished.
constexpr double kTwinSilent = 1e-5;

// What one block reads once, before its frames.
struct TwinBlock {
  double rate = kTwinRenderFallbackRate;
  double max_cutoff = 0.0;
  double pitch_offset = 0.0;
  double octave_offset = 0.0;
  double lfo_to_pitch = 0.0;
  double lfo_to_cutoff = 0.0;
  double lfo_step = 0.0;
  bool lfo_used = false;
  double env_to_cutoff = 0.0;
  double key_track = 0.0;
  double k = 0.0;
  double makeup = 1.0;
  double stereo = 0.0;
  double reverb_send = 0.0;
  double delay_send = 0.0;
  double delay_target = 1.0;
  std::array<TwinEnvRates, 3> env{};
  std::array<double, 2> group_mult{};  // the octave switch, and the upper group's detune
  std::array<double, 2> wave_scale{};
  std::array<double, 2> group_level{};
  std::array<std::uint64_t, 2> wave{};
};

TwinBlock twin_block(const TwinState& state, const TwinSettings& s) {
  TwinBlock b;
  const double r = state.sample_rate > 0.0 ? state.sample_rate : kTwinRenderFallbackRate;
  b.rate = r;
  const double detune_factor = std::exp2(-kTwinDetuneCents[std::min<std::uint64_t>(s.detune, 3)] / 1200.0);
  b.max_cutoff = 0.45 * r;
  b.pitch_offset = s.bend * s.bend_range + s.tuning / 100.0;
  b.octave_offset = 12.0 * static_cast<double>(s.kb_octave);
  b.lfo_to_pitch = s.mg_dco / 15.0;
  b.lfo_to_cutoff = s.mg_vcf / 15.0 * 2.0;
  b.lfo_step = s.mg_rate / r;
  b.lfo_used = b.lfo_to_pitch != 0.0 || b.lfo_to_cutoff != 0.0;
  b.env_to_cutoff = s.eg_int * 5.0;
  b.key_track = (state.key_pitch + b.octave_offset - 60.0) * s.kbd_track / 12.0;
  b.k = s.resonance * 3.6;
  b.makeup = b.k * 0.5 + 1.0;
  b.stereo = s.width * 2.0;
  b.reverb_send = s.reverb_on ? s.fx_mix * s.reverb_level * 2.0 : 0.0;
  b.delay_send = s.delay_on ? s.fx_mix * s.delay_level * 2.0 : 0.0;
  // The lower bound first, then the upper: at a rate too low for both the
  // upper one wins.
  b.delay_target = std::fmin(std::fmax(s.delay_time * r, 1.0), 1.05 * r);
  for (std::size_t n = 0; n < 3; ++n) b.env[n] = twin_env_rates(s.deg[n], r);
  for (std::size_t g = 0; g < 2; ++g) {
    const TwinDco& dco = s.dco[g];
    // A power of two: scaling by it and then by the detune rounds as the
    // two factors multiplied first.
    const double octave = std::ldexp(1.0, static_cast<int>(std::min<std::uint64_t>(dco.octave, 3)) - 1);
    b.group_mult[g] = g == 1 ? octave * detune_factor : octave;
    b.wave[g] = std::min<std::uint64_t>(dco.wave, 1);
    b.wave_scale[g] = kTwinWaveScale[b.wave[g]];
    b.group_level[g] = dco.level;
  }
  return b;
}

// The block's start: keys HOLD no longer keeps, the filter envelope's
// release once no key holds a voice, and the effect section for the rate.
void twin_block_start(TwinState& state, const TwinSettings& s, double rate) {
  if (!s.hold && !state.hold_list.empty()) {
    for (const double note : state.hold_list) {
      if (std::find(state.held.begin(), state.held.end(), note) == state.held.end()) {
        twin_release_note(state.voices, note);
      }
    }
    state.hold_list.clear();
  }
  const bool any_gate =
      std::any_of(state.voices.begin(), state.voices.end(), [](const TwinVoice& v) { return v.gate; });
  if (!any_gate && state.filter_stage != kTwinRelease && state.filter_stage != kTwinIdle) {
    state.filter_release_start = state.filter_level;
    state.filter_stage = kTwinRelease;
  }
  if (!state.fx) {
    // Without a `prepare` the section is built here, as its first render.
    state.fx = twin_fx_new(rate, rate);
  } else if (std::abs(state.fx->rate - rate) > kTwinFxRateTolerance) {
    twin_fx_rebuild(*state.fx, rate);
  }
}

// The cutoff's filter coefficients, worked out again only when the cutoff's
// exponent moves.
struct TwinLadderCoefficients {
  double arg = std::numeric_limits<double>::quiet_NaN();
  double G = 0.0;
  double G2 = 0.0;
  double G3 = 0.0;
  double one_plus_g = 1.0;
  double feedback_norm = 1.0;  // 1 + k G^4
};

void twin_ladder_coefficients(TwinLadderCoefficients& c, double arg, const TwinBlock& b, double cutoff) {
  c.arg = arg;
  const double fc = std::fmin(std::fmax(std::exp2(arg) * cutoff, 20.0), b.max_cutoff);
  const double g = std::tan(std::numbers::pi * fc / b.rate);
  c.G = g / (1.0 + g);
  c.G2 = c.G * c.G;
  c.G3 = c.G2 * c.G;
  c.one_plus_g = 1.0 + g;
  c.feedback_norm = 1.0 + b.k * (c.G3 * c.G);
}

double twin_ladder_tick(std::array<double, 4>& s, const TwinLadderCoefficients& c, double x, double k,
                        bool slope24) {
  const double S = (c.G3 * s[0] + c.G2 * s[1] + c.G * s[2] + s[3]) / c.one_plus_g;
  double in = std::tanh((x - k * S) / c.feedback_norm);
  double second = 0.0;
  for (std::size_t n = 0; n < 4; ++n) {
    const double v = (in - s[n]) * c.G;
    const double out = s[n] + v;
    s[n] = out + v;
    in = out;
    if (n == 1) second = out;
  }
  return slope24 ? in : second;
}

// The voice's sound at its present pitch: worked out again only when the
// pitch's exponent moves (a glide, the modulation generator).
struct TwinVoiceMemo {
  double arg = std::numeric_limits<double>::quiet_NaN();
  double e = 0.0;
  TwinStack stack;
};

}  // namespace

void twin_render(TwinState& state, const TwinSettings& s, std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(frames), left.end(), 0.0F);
  const TwinBlock b = twin_block(state, s);
  twin_block_start(state, s, b.rate);
  TwinFx& fx = *state.fx;

  std::array<TwinVoiceMemo, kTwinVoiceRoom> memo_room{};
  // A list grown past its room (only by hand) renders without the memo's
  // reuse for the extra voices: they share the last entry, which misses.
  const auto memo_of = [&](std::size_t i) -> TwinVoiceMemo& { return memo_room[std::min(i, kTwinVoiceRoom - 1)]; };
  const bool shared_memo = state.voices.size() > kTwinVoiceRoom;
  TwinLadderCoefficients ladder;

  for (std::size_t i = 0; i < frames; ++i) {
    double lfo = 0.0;
    state.lfo_phase += b.lfo_step;
    state.lfo_phase -= std::floor(state.lfo_phase);
    if (b.lfo_used) lfo = std::sin(2.0 * std::numbers::pi * state.lfo_phase);

    double sum = 0.0;
    double peak_level = 0.0;
    for (std::size_t v = 0; v < state.voices.size(); ++v) {
      TwinVoice& voice = state.voices[v];
      if (voice.glide_step != 0.0) {
        voice.pitch += voice.glide_step;
        if ((voice.glide_step > 0.0 && voice.pitch >= voice.target_pitch) ||
            (voice.glide_step < 0.0 && voice.pitch <= voice.target_pitch)) {
          voice.pitch = voice.target_pitch;
          voice.glide_step = 0.0;
        }
      }
      const std::size_t group = voice.slot >= 4 ? 1 : 0;
      const double arg = (voice.pitch + b.octave_offset + b.pitch_offset + lfo * b.lfo_to_pitch - 69.0) / 12.0;
      TwinVoiceMemo& memo = memo_of(v);
      if (arg != memo.arg || shared_memo) {
        const double freq = 440.0 * std::exp2(arg) * b.group_mult[group];
        memo.arg = arg;
        memo.e = std::fmin(freq / b.rate, 0.45);
        memo.stack = twin_stack(memo.e, b.wave[group]);
      }
      twin_env_step(voice.level, voice.release_start, voice.stage, b.env[group]);
      const double sq = twin_stack_sample(memo.stack, voice.phase, memo.e);
      voice.phase += memo.e;
      if (voice.phase >= 1.0) voice.phase -= 1.0;
      sum += sq * b.wave_scale[group] * voice.level * b.group_level[group];
      peak_level = std::fmax(peak_level, voice.level);
    }

    state.noise_seed = lcg_next(state.noise_seed);
    const double x = (sum + peak_level * lcg_signed(state.noise_seed) * s.noise_level) * 0.2;

    twin_env_step(state.filter_level, state.filter_release_start, state.filter_stage, b.env[2]);
    const double cut_arg = lfo * b.lfo_to_cutoff + state.filter_level * b.env_to_cutoff + b.key_track;
    if (cut_arg != ladder.arg) twin_ladder_coefficients(ladder, cut_arg, b, s.cutoff);
    const double y = twin_ladder_tick(fx.ladder, ladder, x, b.k, s.slope24) * b.makeup * 2.0;

    double l = y;
    double r = y;
    if (s.chorus_on) {
      const auto [cl, cr] = chorus_tick(fx.chorus, y, s.chorus_rate, s.chorus_depth, b.rate);
      l = cl;
      r = cr;
    }
    const double mid = (l + r) * 0.5;
    const double side = (l - r) * 0.5 * b.stereo;
    l = mid + side;
    r = mid - side;
    double out_l = l;
    double out_r = r;
    if (b.reverb_send > 0.0) {
      const auto [a, c] = reverb_tick(fx.reverb, (l + r) * 0.5, kTwinReverbDecay);
      out_l += a * b.reverb_send;
      out_r += c * b.reverb_send;
    }
    if (b.delay_send > 0.0) {
      if (fx.delay_smoothed <= 0.0) fx.delay_smoothed = b.delay_target;
      fx.delay_smoothed += (b.delay_target - fx.delay_smoothed) * kTwinDelayFollow;
      const double dl = twin_delay_tick(fx.delay_left, l, fx.delay_smoothed, s.delay_feedback);
      const double dr = twin_delay_tick(fx.delay_right, r, fx.delay_smoothed, s.delay_feedback);
      out_l += dl * b.delay_send;
      out_r += dr * b.delay_send;
    }
    left[i] = static_cast<float>(soft_clip(out_l * s.volume));
    right[i] = static_cast<float>(soft_clip(out_r * s.volume));
  }

  std::erase_if(state.voices, [](const TwinVoice& v) {
    return !v.gate && (v.stage == kTwinIdle || (v.stage == kTwinRelease && v.level <= kTwinSilent));
  });
}

}  // namespace engine
