#include <bit>
#include <cmath>
#include <cstdint>

#include "common/saturating.h"
#include "engine/src/models/modular/ms20/ms20_dsp.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/ms20/ms20_run.h"
#include "engine/src/models/modular/ms20/ms20_units.h"

namespace engine {

namespace {

// Below this damping the filter rings toward self-oscillation.
constexpr double kMs20SaturateBelow = 0.05;
// The damping a full peak setting reaches: just past oscillation.
constexpr double kMs20MinDamping = -0.03;
constexpr double kMs20EspMiddleC = 261.6256;

// Cutoff from a base and an octave offset, kept between 10 Hz and the
// render's ceiling.
double ms20_cutoff(double base, double octaves, double sample_rate) {
  return ms20_dsp::smaller(0.45 * sample_rate, ms20_dsp::larger(10.0, base * std::exp2(octaves)));
}

// The filter's g for a base and an octave offset, worked out again only
// when one of them (or the rate) changes.
double ms20_held_g(Ms20HeldTuning& held, double base, double octaves, double sample_rate) {
  if (!(base == held.base && octaves == held.octaves && sample_rate == held.rate)) {
    held.base = base;
    held.octaves = octaves;
    held.rate = sample_rate;
    held.g = ms20_dsp::svf_g(ms20_cutoff(base, octaves, sample_rate), sample_rate);
  }
  return held.g;
}

struct Ms20Dampings {
  double hp = 0.0;
  double lp = 0.0;
};

// The two filters' dampings from their peak settings less the circuit's
// loss, worked out again only when one of them changes.
Ms20Dampings ms20_held_damping(Ms20HeldDamping& held, double hp_peak, double lp_peak, double keep) {
  if (!(hp_peak == held.hp_peak && lp_peak == held.lp_peak && keep == held.keep)) {
    held.hp_peak = hp_peak;
    held.lp_peak = lp_peak;
    held.keep = keep;
    const double hp_r = ms20_dsp::smaller(ms20_dsp::larger(hp_peak * keep, 0.0), 1.0);
    held.k_hp = ms20_dsp::larger((1.0 - hp_r / 0.96) * 1.4, kMs20MinDamping);
    const double lp_r = ms20_dsp::larger(lp_peak * keep, 0.0);
    held.k_lp = (1.0 - lp_r / 0.96) * 1.4;
    if (!(held.k_lp > kMs20MinDamping) || lp_r > 1.0) held.k_lp = kMs20MinDamping;
  }
  return {held.k_hp, held.k_lp};
}

bool ms20_same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool ms20_positive_zero(double v) { return ms20_same_bits(v, 0.0); }

}  // namespace

SvfBands svf_band_step(SvfState& state, double x, double cutoff, double sample_rate) {
  const ms20_dsp::SvfTaps v = ms20_dsp::svf_step(state, x, ms20_dsp::svf_g(cutoff, sample_rate), 1.0, false);
  return {v.v2, v.v1, x - v.v1 - v.v2};
}

namespace ms20_units {

template <class Io, class Normals>
void filters_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  namespace port = ms20_filters_port;
  double x = io.connected_at(port::in::kIn) ? io.in_at(port::in::kIn) : n.mix_out;
  const double eg = io.param_at(port::param::kEgint) * n.eg1_out * 4.0;
  double hp_oct = io.param_at(port::param::kKbd) * n.kbd_cv + io.param_at(port::param::kHpmg) * n.mg_sel * 2.0 + eg;
  if (io.connected_at(port::in::kHpcut)) hp_oct += io.in_at(port::in::kHpcut) * 2.0;
  double lp_oct = io.param_at(port::param::kLpmg) * n.mg_sel * 2.0 + eg;
  if (io.connected_at(port::in::kLpcut)) lp_oct += io.in_at(port::in::kLpcut) * 2.0;
  const double hp_g = ms20_held_g(s.hp_tuning, io.param_at(port::param::kHpcut), hp_oct, c.sample_rate);
  const double lp_g = ms20_held_g(s.lp_tuning, io.param_at(port::param::kLpcut), lp_oct, c.sample_rate);

  const double keep = 1.0 - c.resonance_loss;
  const auto [k_hp, k_lp] = ms20_held_damping(s.damping, io.param_at(port::param::kHppeak),
                                              io.param_at(port::param::kLppeak), keep);

  // A whisper of noise lets a resonant filter start ringing from silence.
  x += ms20_dsp::random_step(s.random) * 1e-6;
  const ms20_dsp::SvfTaps h =
      ms20_dsp::svf_step(s.hp, x, hp_g, k_hp, k_hp < kMs20SaturateBelow);
  const double hp = x - k_hp * h.v1 - h.v2;
  const ms20_dsp::SvfTaps l =
      ms20_dsp::svf_step(s.lp, hp, lp_g, k_lp, k_lp < kMs20SaturateBelow);
  io.out[port::out::kOut] = l.v2;
}

template <class Io, class Normals>
void esp_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  namespace port = ms20_esp_port;
  double source = 0.0;
  if (io.connected_at(port::in::kIn)) {
    source = io.in_at(port::in::kIn);
  } else if (io.param_at(port::param::kExt) >= 0.5) {
    source = n.last_sample;
  }
  const double x = ms20_dsp::held(s.esp_level_gain, io.param_at(port::param::kLevel), ms20_dsp::db_gain) * source;
  const double freq = ms20_dsp::smaller(ms20_dsp::larger(io.param_at(port::param::kFreq), 50.0), 12000.0);
  if (c.sample_rate != s.esp_rate) {
    s.esp_rate = c.sample_rate;
    s.esp_g = Ms20Held{};
  }
  const double g = ms20_dsp::held(s.esp_g, freq, [&c](double f) { return ms20_dsp::svf_g(f, c.sample_rate); });
  const double th = ms20_dsp::held(s.esp_thresh_gain, io.param_at(port::param::kThresh), ms20_dsp::db_gain);
  // Silence into a band-pass whose states are +0 gives +0 again, and a
  // follower and a pitch that the last such sample left as they were stay
  // so with the gate shut below its floor: only the count moves.
  if (s.esp_at_rest && x == 0.0 && g == s.band.g && s.band.k == 1.0 && c.sample_rate == s.follower_rate) {
    s.sample_count = common::saturating_add_u64(s.sample_count, 1);
    io.out[port::out::kEnv] = ms20_dsp::smaller(s.env, 1.0);
    io.out[port::out::kFv] = 0.0;
    io.out[port::out::kTrig] = 0.0;
    return;
  }
  const double env_before = s.env;
  const double pitch_before = s.pitch;
  // The band output of svf_band_step, with its g kept.
  const double band = ms20_dsp::svf_step(s.band, x, g, 1.0, false).v1;

  // The follower rises in 2 ms and falls in 60 ms.
  if (c.sample_rate != s.follower_rate) {
    s.follower_rate = c.sample_rate;
    s.follower_rise = 1.0 - std::exp(-1.0 / (0.002 * c.sample_rate));
    s.follower_fall = 1.0 - std::exp(-1.0 / (0.06 * c.sample_rate));
  }
  const double magnitude = std::fabs(band);
  s.env += (magnitude - s.env) * (magnitude > s.env ? s.follower_rise : s.follower_fall);

  if (th < s.env && s.env > 1e-5) {
    s.gate_open = true;
  } else if (s.env < 0.8 * th || s.env <= 1e-5) {
    s.gate_open = false;
  }

  s.sample_count = common::saturating_add_u64(s.sample_count, 1);
  if (band > 0.0 && s.sample_count > 1 && s.previous_band <= 0.0 && s.gate_open) {
    const double rate = c.sample_rate / static_cast<double>(s.sample_count);
    if (rate > 20.0) {
      const double p = ms20_dsp::smaller(ms20_dsp::larger(std::log2(rate / kMs20EspMiddleC), -5.0), 5.0);
      s.pitch += (p - s.pitch) * 0.5;
    }
    s.sample_count = 0;
    s.gate_open = true;
  } else {
    s.previous_band = band;
    if (!s.gate_open) s.pitch *= 0.999;
  }

  s.esp_at_rest = x == 0.0 && ms20_positive_zero(s.band.s1) && ms20_positive_zero(s.band.s2) &&
                  ms20_positive_zero(s.previous_band) && !s.gate_open && s.env <= 1e-5 &&
                  ms20_same_bits(s.env, env_before) && ms20_same_bits(s.pitch, pitch_before);

  io.out[port::out::kEnv] = ms20_dsp::smaller(s.env, 1.0);
  io.out[port::out::kFv] = s.gate_open ? s.pitch : 0.0;
  io.out[port::out::kTrig] = s.gate_open ? 1.0 : 0.0;
}

template void filters_tick(Ms20State&, const ModuleIo&, const SampleContext&, const Ms20Normals&);
template void filters_tick(Ms20State&, const Ms20BlockIo&, const SampleContext&, const Ms20Normals&);
template void esp_tick(Ms20State&, const ModuleIo&, const SampleContext&, const Ms20Normals&);
template void esp_tick(Ms20State&, const Ms20BlockIo&, const SampleContext&, const Ms20Normals&);

[[gnu::flatten]] void filters_run(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run) {
  ms20_run::frames(&state, io, run, [](Ms20State& s, const Ms20BlockIo& frame_io, const SampleContext& c,
                                      const Ms20Normals& n) { filters_tick(s, frame_io, c, n); });
}

namespace {

// Whether every frame of the run would find the esp at rest as its last
// sample left it: silence in, and every setting and rate it holds as they
// stand, so that esp_tick would take its resting step each frame.
bool ms20_esp_rests_through(const Ms20State& s, const Ms20BlockIo& io, const Ms20Run& run) {
  namespace port = ms20_esp_port;
  const double rate = run.context->sample_rate;
  const double freq = ms20_dsp::smaller(ms20_dsp::larger(io.param_at(port::param::kFreq), 50.0), 12000.0);
  if (!(s.esp_at_rest && io.param_at(port::param::kLevel) == s.esp_level_gain.arg &&
        io.param_at(port::param::kThresh) == s.esp_thresh_gain.arg && rate == s.esp_rate && freq == s.esp_g.arg &&
        s.esp_g.value == s.band.g && s.band.k == 1.0 && rate == s.follower_rate)) {
    return false;
  }
  const double gain = s.esp_level_gain.value;
  if (io.connected_at(port::in::kIn)) return gain * io.in_at(port::in::kIn) == 0.0;
  if (!(io.param_at(port::param::kExt) >= 0.5)) return gain * 0.0 == 0.0;
  for (std::size_t i = 0; i < run.frames; ++i) {
    if (!(gain * run.heard[i] == 0.0)) return false;
  }
  return true;
}

}  // namespace

[[gnu::flatten]] void esp_run(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run) {
  namespace port = ms20_esp_port;
  // Resting through the run, only its count moves.
  if (ms20_esp_rests_through(state, io, run)) {
    state.sample_count = common::saturating_add_u64(state.sample_count, run.frames);
    const double env = ms20_dsp::smaller(state.env, 1.0);
    Ms20Lanes out = io.out;
    for (out.frame = 0; out.frame < run.frames; ++out.frame) {
      out[port::out::kEnv] = env;
      out[port::out::kFv] = 0.0;
      out[port::out::kTrig] = 0.0;
    }
    return;
  }
  ms20_run::frames(&state, io, run, [](Ms20State& s, const Ms20BlockIo& frame_io, const SampleContext& c,
                                      const Ms20Normals& n) { esp_tick(s, frame_io, c, n); });
}

}  // namespace ms20_units

}  // namespace engine
