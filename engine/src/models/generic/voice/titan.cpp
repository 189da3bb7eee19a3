#include "engine/src/models/generic/voice/titan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

constexpr double kTitanTwoPi = 2.0 * std::numbers::pi;
constexpr double kTitanUnisonFloor = 0.9;
// The slow pulse-width sweeps of the two layers, Hz.
constexpr std::array<double, 2> kTitanPwmHz{0.7, 0.55};
// The split point of the keyboard split, as a note.
constexpr double kTitanSplitNote = 60.0;
// The shortest release the voice's own envelope keeps a layer for, s.
constexpr double kTitanShortestRelease = 0.05;

consteval std::size_t titan_suffix(std::string_view suffix) {
  for (std::size_t k = 0; k < kTitanLayerControlCount; ++k) {
    if (kTitanLayerSuffixes[k] == suffix) return k;
  }
  throw "no such layer control";
}

std::size_t titan_panel_index(TitanPanel control) { return static_cast<std::size_t>(control); }

using TitanPanelValues = std::array<double, kTitanPanelCount>;

double titan_unit(double x) { return clamp_to(x, 0.0, 1.0); }
// 1 ms to 20 s over the knob.
double titan_seconds(double x) { return std::pow(20000.0, titan_unit(x)) / 1000.0; }
// 20 Hz to 20 kHz over the knob.
double titan_layer_hz(double x) { return 20.0 * std::pow(1000.0, titan_unit(x)); }

// One layer from its bound slots, as the map reader reads it from names.
TitanLayerSettings titan_bound_layer(
    const std::array<std::optional<std::size_t>, kTitanLayerControlCount>& slots,
    const TrimmedSlots& values, double gain) {
  const auto raw = [&](std::size_t k) { return values.value(slots[k]); };
  const auto switched = [&](std::size_t k) { return read_flag(raw(k)) ? 1.0 : 0.0; };
  TitanLayerSettings s;
  s.gain = gain;
  s.saw = switched(titan_suffix("saw"));
  s.sqr = switched(titan_suffix("sqr"));
  s.pwm = read_flag(raw(titan_suffix("pwm")));
  s.sub = read_flag(raw(titan_suffix("sub")));
  s.vib = read_flag(raw(titan_suffix("vib")));
  s.trm = read_flag(raw(titan_suffix("trm")));
  s.rng = read_flag(raw(titan_suffix("rng")));
  s.bnd = read_flag(raw(titan_suffix("bnd")));
  s.pw = clamp_to(raw(titan_suffix("pw")), 0.05, 0.95);
  s.pwm_depth = raw(titan_suffix("pwm_depth"));
  s.det = titan_unit(raw(titan_suffix("det")));
  s.brill = titan_unit(raw(titan_suffix("brill")));
  s.hpf_cut = titan_layer_hz(raw(titan_suffix("hpf_cut")));
  s.hpf_res = raw(titan_suffix("hpf_res"));
  s.lpf_cut = titan_layer_hz(raw(titan_suffix("lpf_cut")));
  s.lpf_res = raw(titan_suffix("lpf_res"));
  s.vcf_il = raw(titan_suffix("vcf_il"));
  s.vcf_al = raw(titan_suffix("vcf_al"));
  s.vcf_atk = titan_seconds(raw(titan_suffix("vcf_atk")));
  s.vcf_dec = titan_seconds(raw(titan_suffix("vcf_dec")));
  s.vcf_rel = titan_seconds(raw(titan_suffix("vcf_rel")));
  s.amp_il = raw(titan_suffix("amp_il"));
  s.amp_al = raw(titan_suffix("amp_al"));
  s.amp_atk = titan_seconds(raw(titan_suffix("amp_atk")));
  s.amp_dec = titan_seconds(raw(titan_suffix("amp_dec")));
  s.amp_rel = titan_seconds(raw(titan_suffix("amp_rel")));
  s.level = titan_unit(raw(titan_suffix("level")));
  return s;
}

// The two layers' weights from the balance, the layer mode and the note.
std::array<double, 2> titan_weights(const TitanPanelValues& v, double note) {
  const double m = titan_unit(v[titan_panel_index(TitanPanel::MixBal)]);
  std::array<double, 2> w{1.0 - 2.0 * std::max(m - 0.5, 0.0), 1.0 - 2.0 * std::max(0.5 - m, 0.0)};
  switch (common::saturating_nearest<std::int64_t>(v[titan_panel_index(TitanPanel::LayerMode)])) {
    case 1: w[1] = 0.0; break;
    case 2: w[0] = 0.0; break;
    case 3: w[note < kTitanSplitNote ? 1 : 0] = 0.0; break;
    default: break;
  }
  return w;
}

// The panel's mappings; the layers are read by the caller.
TitanSettings titan_panel_settings(const TitanPanelValues& v, double struck) {
  const auto at = [&](TitanPanel control) { return v[titan_panel_index(control)]; };
  TitanSettings s;
  s.tuning_cents = at(TitanPanel::Tuning);
  s.octave = common::round_half_away(at(TitanPanel::Octave));
  s.unison_floor =
      common::round_half_away(at(TitanPanel::VoiceMode)) == 1.0 ? kTitanUnisonFloor : 0.0;
  s.vib_hz = 0.5 * std::pow(20.0, titan_unit(at(TitanPanel::VibSpd)));
  s.vib_depth = titan_unit(at(TitanPanel::VibDepth));
  s.vib_delay = 2.0 * titan_unit(at(TitanPanel::VibDly));
  s.trem_hz = 0.5 * std::pow(24.0, at(TitanPanel::TremSpd));
  s.trem_depth = titan_unit(at(TitanPanel::TremDepth));
  s.ring_hz = 20.0 * std::pow(100.0, at(TitanPanel::RingFrq));
  s.ring_amount = titan_unit(at(TitanPanel::RingLvl));
  s.ring_decay = titan_unit(at(TitanPanel::RingEnv));
  s.sub_amplitude = 0.5 * at(TitanPanel::SubLvl);
  s.sub_divisor = at(TitanPanel::SubOct) < 0.5 ? 2.0 : 4.0;
  const double a = read_flag(at(TitanPanel::TouchOn)) ? titan_unit(at(TitanPanel::TouchAmt)) : 0.0;
  const double strike = titan_unit(struck);
  s.kick = at(TitanPanel::TouchPit) * a * strike;
  s.brilliance = (strike - 0.5) * at(TitanPanel::TouchBrl) * a;
  s.touch_level = std::max(0.0, 1.0 + 1.5 * (strike - 0.7) * at(TitanPanel::TouchLvl) * a);
  s.bend_pitch = read_flag(at(TitanPanel::BendOn))
                     ? at(TitanPanel::Bend) * at(TitanPanel::BendPitchDepth)
                     : 0.0;
  s.bend_cutoff = 2.0 * at(TitanPanel::BendFilterDepth) * std::fabs(at(TitanPanel::Bend)) +
                  3.0 * titan_unit(at(TitanPanel::StickCut));
  s.ribbon = 24.0 * (at(TitanPanel::Ribbon) - 0.5);
  s.volume = titan_unit(at(TitanPanel::Volume));
  return s;
}

// What one layer envelope reads per call.
struct TitanEnvCall {
  double attack_level = 0.0;
  double middle = 0.0;
  double rise = 0.0;      // per frame, while the attack climbs
  double approach = 0.0;  // share per frame, while it falls to the attack level
  double decay = 0.0;     // share per frame
  double release = 0.0;   // share per frame
};

TitanEnvCall titan_env_call(double il, double al, double atk, double dec, double rel, double rate) {
  const auto frames = [rate](double seconds) { return std::max(seconds * rate, 1.0); };
  TitanEnvCall e;
  e.attack_level = al;
  e.middle = (il + al) / 2.0;
  e.rise = std::max(std::fabs(al - il), 0.0001) / frames(atk);
  e.approach = std::min(3.0 / frames(atk), 1.0);
  e.decay = 1.0 - std::exp(-2.3 / frames(dec));
  e.release = 1.0 - std::exp(-2.3 / frames(rel));
  return e;
}

// Inline: each layer steps two every frame.
FAST_MATH_INLINE void titan_env_step(double& level, std::uint8_t& stage, const TitanEnvCall& e, bool gate) {
  if (!gate) stage = 2;
  switch (stage) {
    case 0:
      if (e.attack_level >= level) {
        level += e.rise;
        if (level >= e.attack_level) {
          level = e.attack_level;
          stage = 1;
        }
      } else {
        level += e.approach * (e.attack_level - level);
        if (std::fabs(level - e.attack_level) < 0.001) stage = 1;
      }
      break;
    case 1:
      level += e.decay * (e.middle - level);
      break;
    default:
      level -= e.release * level;
      break;
  }
}

// What one layer reads per call.
struct TitanLayerCall {
  bool sounds = false;
  bool vibrato = false;
  bool tremolo = false;
  bool bender = false;
  bool pwm = false;
  bool sub = false;
  bool ring = false;
  double weight = 0.0;
  double level = 0.0;
  double saw = 0.0;
  double sqr = 0.0;
  std::size_t copies = 1;
  std::array<double, 3> ratio{1.0, 1.0, 1.0};
  std::array<double, 3> copy_level{1.0, 0.0, 0.0};
  std::array<double, 3> dt{};  // while the pitch stands still
  double steady_hz = 0.0;      // likewise
  double mix_divisor = 1.0;
  double mix_scale = 0.5;  // 0.5 / mix_divisor, for the fast path's product
  double pw = 0.5;
  double pwm_amount = 0.0;
  double pwm_step = 0.0;
  double sub_step = 0.0;  // while the pitch stands still
  double ring_step = 0.0;
  double hp_f = 0.0;
  double hp_q = 0.0;
  double tilt_gain = 0.0;
  double feedback = 0.0;
  double lpf_hz = 0.0;
  double cutoff_octaves = 0.0;  // the touch's, then the bender's, as the sum takes them
  double bend_octaves = 0.0;
  TitanEnvCall filter_env;
  TitanEnvCall amp_env;
  // The low-pass coefficient of the last filter envelope level seen.
  double seen_env = std::numeric_limits<double>::quiet_NaN();
  double seen_g = 0.0;
};

// What the whole voice reads per call.
struct TitanCall {
  std::array<TitanLayerCall, 2> layers;
  bool exact = false;  // exact_formulas, read once a call
  double rate = 44100.0;
  double target_hz = 0.0;
  double vib_step = 0.0;
  double trem_step = 0.0;
  double vib_depth = 0.0;
  double vib_delay = 0.0;
  double trem_depth = 0.0;
  double ring_decay = 1.0;
  double touch_decay = 1.0;
  double kick = 0.0;
  double ribbon = 0.0;
  double bend_pitch = 0.0;
  double ring_amount = 0.0;
  double sub_amplitude = 0.0;
  double sub_divisor = 2.0;
  double touch_level = 1.0;
  double volume = 0.0;
  double tilt_k = 0.0;
  double top = 0.0;
  // -2 pi log2(e) / rate: the ladder's e^(-2 pi fc / rate) as 2^(fc x this).
  double ladder_power = 0.0;
  bool vibrato = false;  // some sounding layer takes the vibrato
  bool tremolo = false;
  bool gate = true;
};

double titan_semitones(const TitanCall& call, const TitanLayerCall& layer, double touch_env,
                       double vibrato) {
  double semitones = touch_env * call.kick + call.ribbon;
  if (layer.vibrato) semitones += vibrato;
  if (layer.bender) semitones += call.bend_pitch;
  return semitones;
}

double titan_layer_pitch(const TitanCall& call, const TitanLayerCall& layer, double touch_env,
                         double vibrato) {
  return call.target_hz * std::exp2(titan_semitones(call, layer, touch_env, vibrato) / 12.0);
}

// The largest integrator step the high-pass takes for its damping q. Its
// gain at Nyquist is 4 / (4 - F^2 - 2qF): past sqrt(q^2 + 4) - q the filter
// runs away (high cutoffs with little resonance, every cutoff at very low
// rates) and near it it screams. Held where F^2 + 2qF = 1.8, the gain the
// ceiling of 1.2 gives at full resonance (q = 0.15), so every q gets that
// ceiling's gain of 1.82 and full resonance keeps the ceiling itself.
double titan_stable_hp_step(double q) { return std::sqrt(q * q + 1.8) - q; }

TitanLayerCall titan_layer_call(const TitanSettings& s, const TitanCall& call, std::size_t n) {
  const TitanLayerSettings& l = s.layers[n];
  const double rate = call.rate;
  TitanLayerCall c;
  c.sounds = l.gain > 0.0;
  c.vibrato = l.vib;
  c.tremolo = l.trm;
  c.bender = l.bnd;
  c.pwm = l.pwm;
  c.sub = l.sub;
  c.ring = s.ring_amount > 0.0 && l.rng;
  c.weight = l.gain;
  c.level = l.level;
  c.saw = l.saw;
  c.sqr = l.sqr;
  const TitanCopies copies = titan_copies(l.det, s.unison_floor);
  c.ratio = copies.ratio;
  c.copy_level = copies.level;
  c.copies = copies.count;
  double total = 0.0;
  for (std::size_t k = 0; k < c.copies; ++k) total += c.copy_level[k];
  c.mix_divisor = total * std::max(l.saw + l.sqr, 1.0);
  c.mix_scale = 0.5 / c.mix_divisor;
  c.pw = l.pw;
  c.pwm_amount = 0.4 * l.pwm_depth;
  c.pwm_step = kTitanPwmHz[n] / rate;
  c.ring_step = s.ring_hz / rate;
  const double hp_hz = std::min(std::max(l.hpf_cut, 20.0), call.top);
  c.hp_q = 1.4 - 1.25 * titan_unit(l.hpf_res);
  c.hp_f = clamp_to(2.0 * std::sin(std::numbers::pi * hp_hz / rate), 0.0,
                    std::min(1.2, titan_stable_hp_step(c.hp_q)));
  c.tilt_gain = 0.25 + 1.5 * titan_unit(l.brill + s.brilliance);
  c.feedback = 3.6 * titan_unit(l.lpf_res);
  c.lpf_hz = l.lpf_cut;
  c.cutoff_octaves = 4.0 * s.brilliance;
  c.bend_octaves = l.bnd ? s.bend_cutoff : 0.0;
  c.filter_env = titan_env_call(l.vcf_il, l.vcf_al, l.vcf_atk, l.vcf_dec, l.vcf_rel, rate);
  c.amp_env = titan_env_call(l.amp_il, l.amp_al, l.amp_atk, l.amp_dec, l.amp_rel, rate);
  c.steady_hz = titan_layer_pitch(call, c, 1.0, 0.0);
  for (std::size_t k = 0; k < 3; ++k) c.dt[k] = clamp_to(c.ratio[k] * c.steady_hz / rate, 0.0, 0.45);
  c.sub_step = clamp_to(c.steady_hz / s.sub_divisor / rate, 0.0, 0.45);
  return c;
}

// clamp_to without the library calls, for the per-frame path: NaN gives
// `lo` as there; the bounds are in order.
double titan_clamp(double x, double lo, double hi) { return x > lo ? (x < hi ? x : hi) : lo; }

double titan_wrap(double phase) { return phase >= 1.0 ? phase - std::floor(phase) : phase; }

// One frame of one sounding layer's waves, before its filters; inline, as
// each frame of a layer calls it.
template <bool kPitchMoves>
FAST_MATH_INLINE double titan_layer_source(const TitanCall& call, const TitanLayerCall& c,
                                           TitanLayerState& l, double touch_env, double vibrato,
                                           double ring_env) {
  const double rate = call.rate;
  double f = c.steady_hz;
  if constexpr (kPitchMoves) f = titan_layer_pitch(call, c, touch_env, vibrato);

  l.pwm_phase = titan_wrap(l.pwm_phase + c.pwm_step);
  double w = c.pw;
  if (c.pwm) w = c.pw + c.pwm_amount * voice_sin_turns(l.pwm_phase, call.exact);
  w = titan_clamp(w, 0.05, 0.95);

  double sum = 0.0;
  for (std::size_t k = 0; k < c.copies; ++k) {
    double dt = c.dt[k];
    if constexpr (kPitchMoves) dt = titan_clamp(c.ratio[k] * f / rate, 0.0, 0.45);
    const double x = l.osc_phase[k];
    // A wave switched out is not found: its weighted 0 and a plain 0 sum
    // alike, as neither wave is ever -0.
    const double square = c.sqr != 0.0 ? c.sqr * polyblep_pulse(x, dt, w) : 0.0;
    const double saw = c.saw != 0.0 ? c.saw * polyblep_saw(x, dt) : 0.0;
    sum += (square + saw) * c.copy_level[k];
    l.osc_phase[k] = titan_wrap(x + dt);
  }
  double osc = call.exact ? sum * 0.5 / c.mix_divisor : sum * c.mix_scale;

  if (c.sub) {
    double step = c.sub_step;
    if constexpr (kPitchMoves) step = titan_clamp(f / call.sub_divisor / rate, 0.0, 0.45);
    l.sub_phase = titan_wrap(l.sub_phase + step);
    osc += l.sub_phase < 0.5 ? call.sub_amplitude : -call.sub_amplitude;
  }
  if (c.ring) {
    l.ring_phase = titan_wrap(l.ring_phase + c.ring_step);
    const double k = ring_env * call.ring_amount;
    osc = osc * (1.0 - k) + osc * k * voice_sin_turns(l.ring_phase, call.exact);
  }
  return osc;
}

// The ladder's cutoff, in octaves about the layer's, at a filter envelope
// level. The bender's octaves are 0 for a layer the bender does not reach.
template <class T>
FAST_MATH_INLINE T titan_ladder_octaves(T env, T cutoff_octaves, T bend_octaves) {
  return 8.0 * (env - 0.5) + cutoff_octaves + bend_octaves;
}

// The ladder's step at that cutoff, from the library's powers.
double titan_ladder_exact(const TitanCall& call, double lpf_hz, double octaves) {
  const double fc = std::min(std::max(lpf_hz * std::exp2(octaves), 20.0), call.top);
  return titan_clamp(1.0 - std::exp(-kTitanTwoPi * fc / call.rate), 0.0, 0.92);
}

// The same with both powers as plain operations, on a layer or on both
// layers' lanes; the bounds' comparisons keep the library path's order.
template <class T>
FAST_MATH_INLINE T titan_ladder_near(const TitanCall& call, T lpf_hz, T octaves) {
  T fc = lpf_hz * exp2_near(octaves);
  fc = fc < 20.0 ? lane_splat(20.0, fc) : fc;
  fc = call.top < fc ? lane_splat(call.top, fc) : fc;
  T g = 1.0 - exp2_near(fc * call.ladder_power);
  g = g > 0.0 ? g : lane_splat(0.0, g);
  return g < 0.92 ? g : lane_splat(0.92, g);
}

// The ladder's step for the layer's filter envelope, remade only when the
// envelope moved.
double titan_ladder_step(const TitanCall& call, TitanLayerCall& c, const TitanLayerState& l) {
  if (!(l.filter_env == c.seen_env)) {
    const double octaves = titan_ladder_octaves(l.filter_env, c.cutoff_octaves, c.bend_octaves);
    c.seen_g = call.exact ? titan_ladder_exact(call, c.lpf_hz, octaves)
                          : titan_ladder_near(call, c.lpf_hz, octaves);
    c.seen_env = l.filter_env;
  }
  return c.seen_g;
}

// The ladder's four stages for one frame from its drive y, on a layer or
// on both layers' lanes. The exact path steps each stage in turn; the fast
// one forms the last stage, which the next frame's feedback waits on, as
// g^4 y plus the old memories' share, (1 - g)(l3 + g(l2 + g(l1 + g l0))),
// summed while the drive is still being formed, and the others from it as
// (1 - g) l + g x; in exact arithmetic the same stages. Each stage moves
// toward its input by at most 0.92 of the way (the step is held to
// [0, 0.92], 0 for a cutoff that is not a number) from a drive within +-1,
// so the stages stay within +-1 and never run away.
template <class T>
FAST_MATH_INLINE void titan_ladder_run(std::array<T, 4>& l, T g, T y, bool exact) {
  if (exact) {
    l[0] += g * (y - l[0]);
    l[1] += g * (l[0] - l[1]);
    l[2] += g * (l[1] - l[2]);
    l[3] += g * (l[2] - l[3]);
    return;
  }
  const T a = 1.0 - g;
  const T g2 = g * g;
  const T held = a * (l[3] + g * (l[2] + g * (l[1] + g * l[0])));
  l[3] = held + g2 * g2 * y;
  l[0] = a * l[0] + g * y;
  l[1] = a * l[1] + g * l[0];
  l[2] = a * l[2] + g * l[1];
}

// The ladder's drive through its saturator.
FAST_MATH_INLINE double titan_drive(const TitanCall& call, double x) {
  return call.exact ? std::tanh(x) : tanh_short_chain(x);
}

double titan_layer_gain(const TitanCall& call, const TitanLayerCall& c, const TitanLayerState& l,
                        double out, double tremolo) {
  double gain = c.weight * l.amp_level * out * c.level * call.touch_level;
  if (c.tremolo) gain *= tremolo;
  return gain;
}

// One frame of one sounding layer, after its envelopes' step.
template <bool kPitchMoves>
double titan_layer_frame(const TitanCall& call, TitanLayerCall& c, TitanLayerState& l,
                         double touch_env, double vibrato, double tremolo, double ring_env) {
  const double osc = titan_layer_source<kPitchMoves>(call, c, l, touch_env, vibrato, ring_env);

  const double band = l.hp_band;
  l.hp_low += c.hp_f * band;
  double high = osc - l.hp_low - c.hp_q * band;
  l.hp_band += c.hp_f * high;
  if (!std::isfinite(l.hp_low) || !std::isfinite(l.hp_band)) {
    l.hp_low = 0.0;
    l.hp_band = 0.0;
  }
  // A frame whose high-pass ran away would leave the tilt's memory, and so
  // every later frame, not finite.
  if (!std::isfinite(high)) high = 0.0;

  l.tilt_low += call.tilt_k * (high - l.tilt_low);
  const double x = (high - l.tilt_low) * c.tilt_gain + l.tilt_low - c.feedback * l.ladder[3];
  const double y = titan_drive(call, titan_clamp(x, -4.0, 4.0));

  const double g = titan_ladder_step(call, c, l);
  titan_ladder_run(l.ladder, g, y, call.exact);
  return titan_layer_gain(call, c, l, l.ladder[3], tremolo);
}

// The two layers' filter memories, one layer a lane, held for a call while
// both layers sound. Each lane does the scalar frame's operations in its
// order, so a lane gives the scalar layer's bits.
struct TitanFilterLanes {
  DoublePair hp_low{}, hp_band{}, tilt_low{};
  std::array<DoublePair, 4> ladder{};
  DoublePair hp_f{}, hp_q{}, tilt_gain{}, feedback{};
  DoublePair lpf_hz{}, cutoff_octaves{}, bend_octaves{};
  // The ladder's steps at the last filter envelope levels seen.
  DoublePair seen_env{}, seen_g{};
};

TitanFilterLanes titan_filter_lanes(const TitanCall& call, const TitanState& state) {
  const TitanLayerState& a = state.layers[0];
  const TitanLayerState& b = state.layers[1];
  const TitanLayerCall& p = call.layers[0];
  const TitanLayerCall& q = call.layers[1];
  TitanFilterLanes f;
  f.hp_low = DoublePair{a.hp_low, b.hp_low};
  f.hp_band = DoublePair{a.hp_band, b.hp_band};
  f.tilt_low = DoublePair{a.tilt_low, b.tilt_low};
  for (std::size_t k = 0; k < 4; ++k) f.ladder[k] = DoublePair{a.ladder[k], b.ladder[k]};
  f.hp_f = DoublePair{p.hp_f, q.hp_f};
  f.hp_q = DoublePair{p.hp_q, q.hp_q};
  f.tilt_gain = DoublePair{p.tilt_gain, q.tilt_gain};
  f.feedback = DoublePair{p.feedback, q.feedback};
  f.lpf_hz = DoublePair{p.lpf_hz, q.lpf_hz};
  f.cutoff_octaves = DoublePair{p.cutoff_octaves, q.cutoff_octaves};
  f.bend_octaves = DoublePair{p.bend_octaves, q.bend_octaves};
  f.seen_env = DoublePair{p.seen_env, q.seen_env};
  f.seen_g = DoublePair{p.seen_g, q.seen_g};
  return f;
}

void titan_store_lanes(const TitanFilterLanes& f, TitanState& state) {
  for (std::size_t n = 0; n < 2; ++n) {
    TitanLayerState& l = state.layers[n];
    l.hp_low = f.hp_low[n];
    l.hp_band = f.hp_band[n];
    l.tilt_low = f.tilt_low[n];
    for (std::size_t k = 0; k < 4; ++k) l.ladder[k] = f.ladder[k][n];
  }
}

// Both layers' filters for one frame; the two sources in, the two ladder
// outputs out.
FAST_MATH_INLINE DoublePair titan_filter_pair(const TitanCall& call, TitanState& state,
                                              TitanFilterLanes& f, DoublePair osc) {
  // Its step held short of the runaway (F^2 + 2qF at most 1.8, below 4)
  // and its source bounded, the high-pass's memories stay finite.
  const DoublePair band = f.hp_band;
  f.hp_low += f.hp_f * band;
  const DoublePair high = osc - f.hp_low - f.hp_q * band;
  f.hp_band += f.hp_f * high;

  f.tilt_low += call.tilt_k * (high - f.tilt_low);
  DoublePair x = (high - f.tilt_low) * f.tilt_gain + f.tilt_low - f.feedback * f.ladder[3];
  const DoublePair lo{-4.0, -4.0};
  const DoublePair hi{4.0, 4.0};
  const DoublePair below = x < hi ? x : hi;
  x = x > lo ? below : lo;
  const DoublePair y{titan_drive(call, x[0]), titan_drive(call, x[1])};

  // Both lanes' steps are remade when either envelope moved: a lane that
  // stood still gets its step again.
  const DoublePair env{state.layers[0].filter_env, state.layers[1].filter_env};
  const DoublePairMask same = env == f.seen_env;
  if (!(same[0] != 0 && same[1] != 0)) {
    const DoublePair octaves = titan_ladder_octaves(env, f.cutoff_octaves, f.bend_octaves);
    f.seen_g = call.exact ? DoublePair{titan_ladder_exact(call, f.lpf_hz[0], octaves[0]),
                                       titan_ladder_exact(call, f.lpf_hz[1], octaves[1])}
                          : titan_ladder_near(call, f.lpf_hz, octaves);
    f.seen_env = env;
  }
  const DoublePair g = f.seen_g;
  titan_ladder_run(f.ladder, g, y, call.exact);
  return f.ladder[3];
}

// Whether the voice's own envelope, in its decay to a sustain of 1, gives 1
// on every tick, to the bit: its term (1 - 1) e^-n/d is 0 while e^-n/d is
// finite, which a decay constant of at least 0 keeps it.
bool titan_amp_held(const VoiceEnvelope& e) {
  return e.stage == kStageDecay && e.sustain == 1.0 && e.decay >= 0.0;
}

// envelope_tick for the voice's own envelope, without the decay's power
// while it is held.
FAST_MATH_INLINE void titan_amp_tick(VoiceEnvelope& e, bool held) {
  if (!held) {
    (void)envelope_tick(e);
    return;
  }
  e.counter += 1;
  e.level = 1.0;
}

template <bool kPitchMoves, bool kBoth>
void titan_frames(TitanCall& call, TitanState& state, GenericVoice& voice, std::span<float> out) {
  const double rate = call.rate;
  const bool amp_held = titan_amp_held(voice.amp_env);
  TitanFilterLanes lanes{};
  if constexpr (kBoth) lanes = titan_filter_lanes(call, state);
  for (float& sample : out) {
    voice.sample_counter += 1;
    titan_amp_tick(voice.amp_env, amp_held);
    state.vib_phase = titan_wrap(state.vib_phase + call.vib_step);
    state.trem_phase = titan_wrap(state.trem_phase + call.trem_step);
    state.ring_env *= call.ring_decay;
    state.touch_env *= call.touch_decay;
    double vibrato = 0.0;
    if (call.vibrato) {
      const double t = static_cast<double>(voice.sample_counter) / rate;
      const double fade = call.vib_delay > 0.0 ? std::min(t / call.vib_delay, 1.0) : 1.0;
      vibrato = voice_sin_turns(state.vib_phase, call.exact) * call.vib_depth * fade;
    }
    double tremolo = 1.0;
    if (call.tremolo) {
      tremolo = 1.0 - call.trem_depth * (1.0 + voice_sin_turns(state.trem_phase, call.exact)) / 2.0;
    }
    double mix = 0.0;
    if constexpr (kBoth) {
      DoublePair osc{};
      for (std::size_t n = 0; n < 2; ++n) {
        TitanLayerState& l = state.layers[n];
        titan_env_step(l.filter_env, l.filter_stage, call.layers[n].filter_env, call.gate);
        titan_env_step(l.amp_level, l.amp_stage, call.layers[n].amp_env, call.gate);
        osc[n] = titan_layer_source<kPitchMoves>(call, call.layers[n], l, state.touch_env, vibrato,
                                                 state.ring_env);
      }
      const DoublePair y = titan_filter_pair(call, state, lanes, osc);
      for (std::size_t n = 0; n < 2; ++n) {
        mix += titan_layer_gain(call, call.layers[n], state.layers[n], y[n], tremolo);
      }
    } else {
      for (std::size_t n = 0; n < 2; ++n) {
        TitanLayerCall& c = call.layers[n];
        TitanLayerState& l = state.layers[n];
        titan_env_step(l.filter_env, l.filter_stage, c.filter_env, call.gate);
        titan_env_step(l.amp_level, l.amp_stage, c.amp_env, call.gate);
        if (!c.sounds) continue;
        mix += titan_layer_frame<kPitchMoves>(call, c, l, state.touch_env, vibrato, tremolo,
                                              state.ring_env);
      }
    }
    sample = voice_output_sample(voice, mix * call.volume);
  }
  if constexpr (kBoth) titan_store_lanes(lanes, state);
}

}  // namespace

TitanVoiceBinding::TitanVoiceBinding(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel) {
  for (std::size_t k = 0; k < kTitanPanelCount; ++k) panel[k] = values.slot(kTitanPanelNames[k]);
  for (std::size_t n = 0; n < 2; ++n) {
    const std::string head = n == 0 ? "l1_" : "l2_";
    for (std::size_t k = 0; k < kTitanLayerControlCount; ++k) {
      layers[n][k] = values.slot(head + std::string(kTitanLayerSuffixes[k]));
    }
  }
}

TitanSettings titan_settings(const TitanVoiceBinding& binding, const TrimmedSlots& values,
                             double note, double strike) {
  TitanPanelValues v{};
  for (std::size_t k = 0; k < kTitanPanelCount; ++k) v[k] = values.value(binding.panel[k]);
  TitanSettings s = titan_panel_settings(v, strike);
  const std::array<double, 2> w = titan_weights(v, note);
  for (std::size_t n = 0; n < 2; ++n) s.layers[n] = titan_bound_layer(binding.layers[n], values, w[n]);
  return s;
}

TitanSettings titan_settings(const EngineDesign& design, const ControlValues& overrides,
                             double note, double strike) {
  const ControlValues values = effective_values(design, overrides);
  TitanPanelValues v{};
  for (std::size_t k = 0; k < kTitanPanelCount; ++k) {
    v[k] = control_value(design.controls, kTitanPanelNames[k], values);
  }
  TitanSettings s = titan_panel_settings(v, strike);
  const std::array<double, 2> w = titan_weights(v, note);
  const ReaderDesign reader = reader_view(design);
  for (unsigned n = 0; n < 2; ++n) s.layers[n] = read_titan_layer(reader, values, n + 1, w[n]);
  return s;
}

TitanCopies titan_copies(double det, double unison_floor) {
  const double cents = 6.0 + 24.0 * det;
  const double outer = titan_unit(1.2 * det + unison_floor);
  TitanCopies copies;
  copies.ratio = {1.0, std::exp2(cents / 1200.0), std::exp2(-cents / 1200.0)};
  copies.level = {1.0, outer, outer};
  copies.count = outer > 0.0 ? 3 : 1;
  return copies;
}

double titan_hold_release(const TitanSettings& settings, double rate) {
  const TitanLayerSettings& one = settings.layers[0];
  const TitanLayerSettings& two = settings.layers[1];
  double r = one.gain > 0.0 ? std::max(one.amp_rel, kTitanShortestRelease) : kTitanShortestRelease;
  if (two.gain > 0.0) r = std::max(r, two.amp_rel);
  return 2.5 * r * rate / std::numbers::ln10;
}

void TitanState::start(GenericVoice& voice, const ModelVoiceStart& start) {
  layers = {};
  vib_phase = 0.0;
  trem_phase = 0.0;
  ring_env = 1.0;
  touch_env = 1.0;
  initialised = false;
  // The voice's own envelope holds a released voice by the release its
  // render sets; a key let go before that render would otherwise hold its
  // voice for good.
  if (const auto* binding = start.binding.model_voice_as<TitanVoiceBinding>()) {
    voice.amp_env.sustain = 1.0;
    voice.amp_env.release =
        titan_hold_release(
        titan_settings(*binding, start.values, start.note, voice.velocity_scale), voice.rate);
  }
}

std::unique_ptr<ModelVoiceState> titan_state_new(const GenericVoiceBinding& /*binding*/,
                                                 double /*rate*/) {
  return std::make_unique<TitanState>();
}

void titan_voice_render(const TitanSettings& settings, GenericVoice& voice, double note_hz,
                        std::span<float> out) {
  TitanState* state = voice.model_state.as<TitanState>();
  if (state == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return;
  }
  const double rate = voice.rate;
  voice.target_hz = note_hz * std::exp2(settings.tuning_cents / 1200.0) * std::exp2(settings.octave);
  voice.amp_env.sustain = 1.0;
  voice.amp_env.release = titan_hold_release(settings, rate);
  if (!state->initialised) {
    for (std::size_t n = 0; n < 2; ++n) {
      state->layers[n].filter_env = settings.layers[n].vcf_il;
      state->layers[n].amp_level = settings.layers[n].amp_il;
      state->layers[n].filter_stage = 0;
      state->layers[n].amp_stage = 0;
    }
    state->initialised = true;
  }

  TitanCall call;
  call.exact = exact_formulas();
  call.rate = rate;
  call.target_hz = voice.target_hz;
  call.vib_step = settings.vib_hz / rate;
  call.trem_step = settings.trem_hz / rate;
  call.vib_depth = settings.vib_depth;
  call.vib_delay = settings.vib_delay;
  call.trem_depth = settings.trem_depth;
  call.ring_decay = std::exp(-40.0 * settings.ring_decay / rate);
  call.touch_decay = std::exp(-1.0 / (0.1 * rate));
  call.kick = settings.kick;
  call.ribbon = settings.ribbon;
  call.bend_pitch = settings.bend_pitch;
  call.ring_amount = settings.ring_amount;
  call.sub_amplitude = settings.sub_amplitude;
  call.sub_divisor = settings.sub_divisor;
  call.touch_level = settings.touch_level;
  call.volume = settings.volume;
  call.tilt_k = 1.0 - std::exp(-kTitanTwoPi * 2000.0 / rate);
  call.top = 0.45 * rate;
  call.ladder_power = -kTitanTwoPi * std::numbers::log2e / rate;
  call.gate = voice.gate;
  for (std::size_t n = 0; n < 2; ++n) call.layers[n] = titan_layer_call(settings, call, n);
  bool moves = settings.kick != 0.0;
  for (const TitanLayerCall& c : call.layers) {
    if (!c.sounds) continue;
    call.vibrato = call.vibrato || c.vibrato;
    call.tremolo = call.tremolo || c.tremolo;
    moves = moves || (c.vibrato && settings.vib_depth != 0.0);
  }
  const bool both = call.layers[0].sounds && call.layers[1].sounds;
  if (moves) {
    both ? titan_frames<true, true>(call, *state, voice, out)
         : titan_frames<true, false>(call, *state, voice, out);
  } else {
    both ? titan_frames<false, true>(call, *state, voice, out)
         : titan_frames<false, false>(call, *state, voice, out);
  }
}

std::size_t titan_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> /*right*/) {
  const auto* binding = render.binding.model_voice_as<TitanVoiceBinding>();
  if (binding == nullptr || voice.model_state.as<TitanState>() == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  const TitanSettings settings =
      titan_settings(*binding, render.values, voice.note, voice.velocity_scale);
  titan_voice_render(settings, voice, note_frequency(render.binding.voice, render.values, voice.note),
                     out);
  return out.size();
}

VoiceModelEntry titan_voice_model() {
  return VoiceModelEntry{
      titan_design_render,
      [](const EngineDesign& design, const TrimmedSlots& values) -> std::shared_ptr<const ModelVoiceBinding> {
        return std::make_shared<const TitanVoiceBinding>(design, values);
      },
      titan_state_new};
}

}  // namespace engine
