/*
 * Holds the per-sample ticks of most of the units and the dispatch that picks one by module kind.
 * Each tick reads its knobs and patched inputs from an io, the other units' values from the
 * normals, and keeps what lasts between samples in Ms20State. The same templates serve two paths:
 * one sample at a time over a ModuleIo, and a whole run of frames over a Ms20BlockIo, through a
 * table of functions by kind. Units must run in signal-flow order, since the normals are other
 * units' outputs. Costly values such as exponentials are held in the state and worked out again
 * only when their arguments change.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/src/controls/control_names.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/modular/ms20/ms20_dsp.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/ms20/ms20_run.h"
#include "engine/src/models/modular/ms20/ms20_units.h"

namespace engine {

namespace {

// The state kind each unit's type makes; Unknown for a kind of no unit.
Ms20Kind ms20_state_kind_of(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Ms20Keyboard: return Ms20Kind::Keyboard;
    case ModuleKind::Ms20Mg: return Ms20Kind::Mg;
    case ModuleKind::Ms20Vco: return Ms20Kind::Vco;
    case ModuleKind::Ms20Noise: return Ms20Kind::Noise;
    case ModuleKind::Ms20Mixer: return Ms20Kind::Mixer;
    case ModuleKind::Ms20Filters: return Ms20Kind::Filters;
    // Both envelope generators share one state kind, so the state alone does not tell them apart;
    // the module kind passed to the tick does.
    case ModuleKind::Ms20Eg1:
    case ModuleKind::Ms20Eg2: return Ms20Kind::Eg;
    case ModuleKind::Ms20Sh: return Ms20Kind::Sh;
    case ModuleKind::Ms20Vca: return Ms20Kind::Vca;
    case ModuleKind::Ms20Esp: return Ms20Kind::Esp;
    case ModuleKind::Ms20Output: return Ms20Kind::Output;
    default: return Ms20Kind::Unknown;
  }
}

// A rising edge through the units' common threshold.
bool ms20_rises(double now, double before) { return now > 0.5 && before <= 0.5; }

// The two-panel oscillators are tuned to middle C.
constexpr double kMs20MiddleC = 261.6256;
constexpr double kMs20Vco1Scale = 0.9985709923664123;  // 261.6256 / 262: the dial's 262 is middle C
// ln 0.001: decay and release fall 60 dB over their set time.
constexpr double kMs20Fall60Db = -6.9078;
// An exponential fall does not reach its target by itself, so within this distance the envelope
// snaps to it and changes stage.
constexpr double kMs20EnvelopeFloor = 1e-4;

// exp(kMs20Fall60Db / denominator), worked out again only when the
// denominator changes.
double ms20_fall_coef(double denominator, double& cached_arg, double& cached_coef) {
  // The cached argument starts at -1, which no positive denominator equals, so the first call
  // computes. At 48000 Hz and 0.5 s the denominator is 24000 and the factor about 0.999712, which
  // over 24000 samples multiplies to 0.001.
  if (denominator != cached_arg) {
    cached_arg = denominator;
    cached_coef = std::exp(kMs20Fall60Db / denominator);
  }
  return cached_coef;
}

template <class Io, class Normals>
double ms20_output_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  double y = ms20_dsp::held(s.out_gain, io.param_at(ms20_output_port::param::kVol), ms20_dsp::db_gain) * n.vca_out;
  // Above 0.8 the level bends smoothly toward 1 rather than clipping.
  const double magnitude = std::fabs(y);
  // The curve meets the straight part at 0.8 with the same slope, so there is no corner. An input
  // of 1.0 comes out as 0.8 + 0.2 * tanh(1), about 0.952, and the sign is put back at the end.
  if (magnitude > 0.8) y = std::copysign(0.8 + 0.2 * std::tanh((magnitude - 0.8) / 0.2), y);
  return c.dropout ? 0.0 : y;
}

}  // namespace

namespace ms20_units {

// Glides the key's cv toward the note, fires the trigger output and joins the pedal with the
// voice's gate.
template <class Io, class Normals>
void keyboard_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  namespace port = ms20_keyboard_port;
  const double pedal = io.connected_at(port::in::kPedal) ? io.in_at(port::in::kPedal) : 0.0;
  const double porta = io.param_at(port::param::kPorta);
  if (porta > 0.0) {
    // Closes a fixed share of the remaining gap per sample: porta 0.4 at 48000 Hz gives 1/4800 of
    // it. The floor of 1 on the divisor keeps a very short glide from overshooting the note.
    s.key_cv += (n.note_cv - s.key_cv) / ms20_dsp::larger(c.sample_rate * porta * 0.25, 1.0);
    // Ends the glide exactly on the note. Without it the cv could go on creeping, and the
    // oscillators' held pitch ratio would be worked out again for each small change.
    if (std::fabs(n.note_cv - s.key_cv) < 1e-7) s.key_cv = n.note_cv;
  } else {
    s.key_cv = n.note_cv;
  }
  // The count is spent one per sample below, so a pedal press holds the trigger output high for
  // two samples, this one included.
  if (ms20_rises(pedal, s.previous_pedal)) s.trigger_count = 2;
  s.previous_pedal = pedal;
  io.out[port::out::kCv] = s.key_cv;
  if (s.trigger_count > 0) {
    io.out[port::out::kTrig] = 1.0;
    --s.trigger_count;
  } else {
    io.out[port::out::kTrig] = 0.0;
  }
  io.out[port::out::kGate] = (pedal > 0.5 || n.voice_gate > 0.5) ? 1.0 : 0.0;
}

template <class Io>
void mg_tick(Ms20State& s, const Io& io, const SampleContext& c) {
  namespace port = ms20_mg_port;
  // The rate input is in octaves: a knob at 5 with an input of 1 gives 10 cycles per second. The
  // result stays within 0.01 to 200 whatever is patched in.
  const double rate = ms20_dsp::smaller(
      200.0, ms20_dsp::larger(0.01, ms20_dsp::larger(io.param_at(port::param::kRate), 0.01) *
                                 ms20_dsp::held(s.mg_rate_scale, io.in_at(port::in::kRate),
                                                                [](double v) { return std::exp2(v); })));
  // Written as a negated equality so that the NaN the state starts with counts as changed and the
  // first sample computes the step.
  if (!(rate == s.mg_rate && c.sample_rate == s.mg_rate_of)) {
    s.mg_rate = rate;
    s.mg_rate_of = c.sample_rate;
    s.mg_step = rate / c.sample_rate;
  }
  s.phase += s.mg_step;
  if (s.phase >= 1.0) {
    s.phase -= std::floor(s.phase);
    // Drawn once per wrap, so the random wave is a staircase that holds its value for a whole
    // cycle.
    s.random_value = ms20_dsp::random_step(s.random);
  }
  // Runs from -1 at phase 0 up to 1 at phase 0.5 and back, while the square is high for the first
  // half.
  const double tri = 1.0 - 4.0 * std::fabs(s.phase - 0.5);
  const double sqr = s.phase < 0.5 ? 1.0 : -1.0;
  const double wave = ms20_dsp::held(s.wave, io.param_at(port::param::kWave), ms20_dsp::rounded);
  // The random value stands unless the rounded switch is 0, 1 or 2.
  double sel = s.random_value;
  if (wave == 0.0) {
    sel = 2.0 * s.phase - 1.0;
  } else if (wave == 1.0) {
    sel = tri;
  } else if (wave == 2.0) {
    sel = sqr;
  }
  io.out[port::out::kTri] = tri;
  io.out[port::out::kSqr] = sqr;
  io.out[port::out::kSel] = sel;
}

// Sums the pitch in octaves, turns it into a phase step, then shapes the new phase into a wave.
// The wrap flag and the raw wave it writes are what vco 2 reads for sync and ring, so vco 1 has to
// run first in the sample.
template <class Io, class Normals>
void vco_tick(Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  namespace port = ms20_vco_port;
  const double tune = ms20_dsp::held(s.tune_octaves, n.tune, [](double cents) { return cents / 1200.0; });
  // Everything here adds in octaves. With its knob at 1, a full envelope raises the pitch by two
  // octaves and a full modulation wave by half of one; the tune comes in cents, so 1200 is one
  // octave.
  double octaves = io.param_at(port::param::kEgmod) * n.eg1_out * 2.0 + tune + n.kbd_cv +
                   io.param_at(port::param::kMgmod) * n.mg_sel * 0.5;
  if (io.connected_at(port::in::kFreq)) octaves += io.in_at(port::in::kFreq);
  double base = 0.0;
  if (s.is_vco2) {
    const double pitch = io.param_at(port::param::kPitch);
    if (!(pitch == s.vco_pitch)) {
      s.vco_pitch = pitch;
      s.vco_base = kMs20MiddleC * std::exp2(pitch / 12.0);
    }
    base = s.vco_base;
  } else {
    base = ms20_dsp::larger(io.param_at(port::param::kFreq), 1.0) * kMs20Vco1Scale;
  }
  if (!(octaves == s.vco_octaves)) {
    s.vco_octaves = octaves;
    s.vco_ratio = std::exp2(octaves);
  }
  // Held below half the sample rate: at 48000 Hz the frequency stops at 21600, a phase step of
  // 0.45.
  const double f = ms20_dsp::smaller(ms20_dsp::larger(s.vco_ratio * base * c.drift_ratio, 0.0), 0.45 * c.sample_rate);
  const double dt = ms20_dsp::smaller(ms20_dsp::larger(f / c.sample_rate, 0.0), 0.5);
  // Sync resets the phase before the step is added, so vco 2 restarts in the very sample vco 1
  // wrapped in. The reset itself does not raise vco 2's own wrap flag.
  if (s.is_vco2 && io.param_at(port::param::kSync) >= 0.5 && n.vco1_wrap > 0.5) s.phase = 0.0;
  s.phase += dt;
  double wrapped = 0.0;
  if (s.phase >= 1.0) {
    s.phase -= std::floor(s.phase);
    wrapped = 1.0;
  }
  // Vco 2's pulse is a fixed square. For vco 1, a width of 0.5 with full modulation and a wave at
  // 1 gives 0.95, and the limits keep the pulse from closing into a constant level.
  const double width =
      s.is_vco2 ? 0.5
                : ms20_dsp::smaller(
                      ms20_dsp::larger(io.param_at(port::param::kPw) + n.mg_sel * io.param_at(port::param::kPwm) * 0.45,
                                       0.05),
                      0.95);
  const double shape = ms20_dsp::held(s.wave, io.param_at(port::param::kWave), ms20_dsp::rounded);
  const double p = s.phase;
  double wave = 0.0;
  if (shape == 0.0) {
    wave = 1.0 - 4.0 * std::fabs(p - 0.5);
  } else if (shape == 1.0) {
    wave = polyblep_saw(p, dt);
  } else if (shape == 2.0) {
    const bool high = p < width;
    // Moves the phase so that the pulse's fall lies at a whole cycle: with width 0.5, a phase of
    // 0.6 lifts to 1.1 and gives 0.1 past the fall.
    const double lifted = p + 1.0 - width;
    double u = std::fmod(lifted, 1.0);
    if (u < 0.0) u += 1.0;
    // With the phase within rounding of the width, the lifted phase can
    // land on the wrong side of 1, and the fall would be smoothed as if a
    // whole cycle away: a one-sample spike of 2. The level decides the side.
    if (high && lifted >= 1.0) {
      u = lifted;
    } else if (!high && lifted < 1.0) {
      u = lifted - 1.0;
    }
    // One correction smooths the rise at phase 0, the other the fall at the width, with the
    // opposite sign.
    wave = (high ? 1.0 : -1.0) + polyblep_correction(p, dt) - polyblep_correction(u, dt);
  } else {
    wave = ms20_dsp::random_step(s.random);
  }
  // The ring switch changes only what the mixer gets from vco 2: the product with vco 1 in place
  // of the plain wave. The ring output carries the product whatever the switch says.
  const bool ring_feed = s.is_vco2 && io.param_at(port::param::kRing) >= 0.5;
  io.out[port::out::kOut] = wave;
  io.out[port::out::kRing] = s.is_vco2 ? n.vco1_out * wave : 0.0;
  io.out[port::out::kWrap] = wrapped;
  io.out[port::out::kFeed] = ring_feed ? wave * n.vco1_out : wave;
}

// A stage machine moved by the trigger's edges. `eg1` selects the shape: delay, attack and a hold
// at full level until release, against attack, hold, decay and sustain for the other.
template <class Io, class Normals>
void envelope_tick(bool eg1, Ms20State& s, const Io& io, const SampleContext& c, const Normals& n) {
  namespace port = ms20_eg_port;
  // A patched trigger replaces the keyboard's gate altogether; the two are not combined.
  const double trigger = io.connected_at(port::in::kTrig) ? io.in_at(port::in::kTrig) : n.kbd_gate;
  if (ms20_rises(trigger, s.previous_trigger)) {
    // Only the stage and timer restart. The level is kept, so a retrigger during release climbs
    // from where the level stands instead of jumping to 0.
    s.stage = eg1 && io.param_at(port::param::kDelay) > 0.0 ? 1 : 2;
    s.timer = 0.0;
  } else if (trigger <= 0.5 && s.previous_trigger > 0.5 && s.stage != 0) {
    // The trigger's fall releases from any stage but idle, so a short note can skip the rest of
    // its attack or delay.
    s.stage = 6;
    s.timer = 0.0;
  }
  s.previous_trigger = trigger;
  const double dt = ms20_dsp::held(s.sample_period, c.sample_rate, [](double rate) { return 1.0 / rate; });
  switch (s.stage) {
    case 1:
      s.timer += dt;
      if (s.timer >= io.param_at(port::param::kDelay)) {
        s.stage = 2;
        s.timer = 0.0;
      }
      break;
    case 2:
      // A linear rise: an attack of 0.01 s at 48000 Hz takes 480 samples from 0. The floor of 1 ms
      // keeps a zero setting from dividing by zero.
      s.level += dt / ms20_dsp::larger(io.param_at(port::param::kAttack), 0.001);
      if (s.level >= 1.0) {
        s.level = 1.0;
        s.timer = 0.0;
        // With eg1 set, the sustain stage leaves the level alone, so it stays at the 1.0 just set.
        s.stage = eg1 ? 5 : 3;
      }
      break;
    case 3:
      s.timer += dt;
      if (s.timer >= io.param_at(port::param::kHold)) s.stage = 4;
      break;
    case 4: {
      const double sustain = ms20_dsp::smaller(ms20_dsp::larger(io.param_at(port::param::kSustain), 0.0), 1.0);
      const double denominator =
          c.sample_rate * ms20_dsp::larger(io.param_at(port::param::kDecay) * c.decay_scale, 0.005);
      // Only the distance above the sustain level shrinks. From 1 toward a sustain of 0.5, one
      // full decay time leaves 0.5 + 0.5 * 0.001 = 0.5005.
      s.level = (s.level - sustain) * ms20_fall_coef(denominator, s.decay_arg, s.decay_coef) + sustain;
      if (std::fabs(s.level - sustain) < kMs20EnvelopeFloor) {
        s.level = sustain;
        s.stage = 5;
      }
      break;
    }
    case 5:
      // Reads the knob on each sample, so turning sustain during a held note is heard at once.
      if (!eg1) s.level = ms20_dsp::smaller(ms20_dsp::larger(io.param_at(port::param::kSustain), 0.0), 1.0);
      break;
    case 6: {
      const double denominator = c.sample_rate * ms20_dsp::larger(io.param_at(port::param::kRelease), 0.005);
      // Falls from whatever level the note had. From full level, reaching the floor of 1e-4 takes
      // about 1.33 times the set release, since that time covers only the fall to 0.001.
      s.level *= ms20_fall_coef(denominator, s.release_arg, s.release_coef);
      if (s.level < kMs20EnvelopeFloor) {
        s.level = 0.0;
        s.stage = 0;
      }
      break;
    }
    default:
      break;
  }
  io.out[port::out::kOut] = s.level;
}

// The template bodies live in this file, so these instantiations give the ModuleIo versions
// symbols that other source files can link against.
template void keyboard_tick(Ms20State&, const ModuleIo&, const SampleContext&, const Ms20Normals&);
template void vco_tick(Ms20State&, const ModuleIo&, const SampleContext&, const Ms20Normals&);
template void envelope_tick(bool, Ms20State&, const ModuleIo&, const SampleContext&, const Ms20Normals&);

}  // namespace ms20_units

namespace {

// Runs one sample of the unit `kind` names and writes its output ports. Only the output unit
// returns its sample; the others return 0. It does not check that the state fits the kind, so
// callers settle that first.
template <class Io, class Normals>
inline double ms20_unit_tick_with(ModuleKind kind, Ms20State& state, const Io& io, const SampleContext& context,
                                  const Normals& normals) {
  switch (kind) {
    case ModuleKind::Ms20Keyboard: ms20_units::keyboard_tick(state, io, context, normals); break;
    case ModuleKind::Ms20Mg: ms20_units::mg_tick(state, io, context); break;
    case ModuleKind::Ms20Vco: ms20_units::vco_tick(state, io, context, normals); break;
    case ModuleKind::Ms20Noise: io.out[ms20_noise_port::out::kOut] = ms20_dsp::random_step(state.random); break;
    case ModuleKind::Ms20Mixer:
      // Two full feeds at full knobs sum to 1.2, so the mix can pass 1.
      io.out[ms20_mixer_port::out::kOut] = (normals.vco2_feed * io.param_at(ms20_mixer_port::param::kVco2) +
                                            normals.vco1_feed * io.param_at(ms20_mixer_port::param::kVco1)) *
                                           0.6;
      break;
    case ModuleKind::Ms20Filters: ms20_units::filters_tick(state, io, context, normals); break;
    case ModuleKind::Ms20Eg1: ms20_units::envelope_tick(true, state, io, context, normals); break;
    case ModuleKind::Ms20Eg2: ms20_units::envelope_tick(false, state, io, context, normals); break;
    case ModuleKind::Ms20Sh:
      // The input is sampled only as the modulation square rises through 0.5; between rises the
      // output repeats the held value. The clock is stored after the test, or no rise would be
      // seen.
      if (ms20_rises(normals.mg_sqr, state.previous_clock)) {
        state.held = io.connected_at(ms20_sh_port::in::kIn) ? io.in_at(ms20_sh_port::in::kIn) : normals.noise_out;
      }
      state.previous_clock = normals.mg_sqr;
      io.out[ms20_sh_port::out::kOut] = state.held;
      break;
    case ModuleKind::Ms20Vca: {
      namespace port = ms20_vca_port;
      const double x = io.connected_at(port::in::kIn) ? io.in_at(port::in::kIn) : normals.vcf_out;
      double g = io.param_at(port::param::kGain) + io.param_at(port::param::kEgmod) * normals.eg2_out;
      if (io.connected_at(port::in::kGain)) g += io.in_at(port::in::kGain) * 0.2;
      // The gain is floored at 0 before the modulation multiplies it, so two negative factors
      // cannot open the amplifier. A gain of 0.7 with full modulation at -1 gives (−1 + 1) * 0.7 =
      // 0.
      const double a = ms20_dsp::smaller(
          ms20_dsp::larger((io.param_at(port::param::kMgmod) * normals.mg_sel + 1.0) * ms20_dsp::larger(g, 0.0), 0.0),
          1.0);
      // The bleed is added after the clamp, so a nonzero bleed lets some signal through even with
      // the amplifier closed.
      io.out[port::out::kOut] = x * (a + context.amp_bleed);
      break;
    }
    case ModuleKind::Ms20Esp: ms20_units::esp_tick(state, io, context, normals); break;
    case ModuleKind::Ms20Output: {
      const double y = ms20_output_tick(state, io, context, normals);
      io.out[ms20_output_port::out::kOut] = y;
      return y;
    }
    default: break;
  }
  return 0.0;
}

}  // namespace

Ms20State ms20_state_new(std::string_view type, std::string_view id, double note) {
  const Ms20ModuleState made = ms20_module_kind(type, id, note);
  Ms20State s;
  s.kind = made.kind;
  switch (made.kind) {
    case Ms20Kind::Keyboard:
      // For a keyboard the made word is a trigger count, so a new voice can start with its trigger
      // high; for the other kinds it seeds the random generator.
      s.trigger_count = made.word;
      s.key_cv = made.value;
      break;
    case Ms20Kind::Vco:
      // Only this exact id makes the second oscillator; a vco under any other id behaves as vco 1,
      // without sync or ring.
      s.is_vco2 = id == "vco2";
      s.random = made.word;
      break;
    default:
      s.random = made.word;
      break;
  }
  return s;
}

bool ms20_state_runs(ModuleKind kind, const Ms20State& state) {
  const Ms20Kind expected = ms20_state_kind_of(kind);
  // Testing for Unknown first keeps an Unknown state from matching a module kind that is no unit.
  return expected != Ms20Kind::Unknown && state.kind == expected;
}

double ms20_module_tick(ModuleKind kind, Ms20State& state, const ModuleIo& io, const SampleContext& context,
                        const Ms20Normals& normals) {
  return ms20_state_runs(kind, state) ? ms20_unit_tick(kind, state, io, context, normals) : 0.0;
}

double ms20_unit_tick(ModuleKind kind, Ms20State& state, const ModuleIo& io, const SampleContext& context,
                      const Ms20Normals& normals) {
  // Skips the state check that ms20_module_tick makes. Use it only where ms20_state_runs has
  // already returned true for this pair.
  return ms20_unit_tick_with(kind, state, io, context, normals);
}

Ms20BlockIo ms20_block_io(const ModuleIo& io, double* lanes) {
  Ms20BlockIo block;
  // Copies no more than both sides hold. With 2 inputs in the io, the third slot keeps the 0 it
  // was initialised with.
  std::copy_n(io.in.begin(), std::min(io.in.size(), block.in.size()), block.in.begin());
  std::copy_n(io.connected.begin(), std::min(io.connected.size(), block.connected.size()), block.connected.begin());
  std::copy_n(io.param.begin(), std::min(io.param.size(), block.param.size()), block.param.begin());
  block.out.lanes = lanes;
  return block;
}

namespace {

// The kind is a template argument, so the dispatch switch can be resolved at compile time and the
// loop holds one unit's work only.
template <ModuleKind Kind>
[[gnu::flatten]] void ms20_kind_run(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run) {
  ms20_run::frames(&state, io, run,
                   [](Ms20State& s, const Ms20BlockIo& frame_io, const SampleContext& c, const Ms20Normals& n) {
                     // The returned sample is dropped: the output unit has also written it to its
                     // lane, where the panel picks it up.
                     ms20_unit_tick_with(Kind, s, frame_io, c, n);
                   });
}

// The units' kinds stand one after another, keyboard to output.
constexpr auto kMs20FirstKind = static_cast<std::size_t>(ModuleKind::Ms20Keyboard);
constexpr std::size_t kMs20KindCount = static_cast<std::size_t>(ModuleKind::Ms20Output) - kMs20FirstKind + 1;
// The table below is indexed by distance from the first kind. There are twelve kinds for thirteen
// roles because both oscillators share one.
static_assert(kMs20KindCount == 12);

// The filters' and the esp's runs are their own file's, where their ticks are.
template <ModuleKind Kind>
constexpr Ms20UnitRun ms20_run_of_kind() {
  if constexpr (Kind == ModuleKind::Ms20Filters) {
    return &ms20_units::filters_run;
  } else if constexpr (Kind == ModuleKind::Ms20Esp) {
    return &ms20_units::esp_run;
  } else {
    return &ms20_kind_run<Kind>;
  }
}

template <std::size_t... K>
constexpr std::array<Ms20UnitRun, sizeof...(K)> ms20_kind_runs(std::index_sequence<K...>) {
  // Expands to one entry per kind in enum order, so entry K belongs to kMs20FirstKind + K.
  return {ms20_run_of_kind<static_cast<ModuleKind>(kMs20FirstKind + K)>()...};
}

}  // namespace

Ms20UnitRun ms20_unit_run_of(ModuleKind kind) {
  static constexpr auto kRuns = ms20_kind_runs(std::make_index_sequence<kMs20KindCount>{});
  // The subtraction is unsigned, so a kind before the keyboard wraps to a huge number and the
  // single upper test turns away kinds on either side.
  const std::size_t k = static_cast<std::size_t>(kind) - kMs20FirstKind;
  return k < kRuns.size() ? kRuns[k] : nullptr;
}

void ms20_set_key_cv(Ms20State& state, double cv) {
  // Other units' states are left as they are, so this may be called over a voice's whole list of
  // states.
  if (state.kind == Ms20Kind::Keyboard) state.key_cv = cv;
}

std::optional<Ms20EnvelopeView> ms20_envelope_view(const Ms20State& state) {
  if (state.kind != Ms20Kind::Eg) return std::nullopt;
  // The last trigger is the value stored by the latest tick, not one read afresh.
  return Ms20EnvelopeView{state.stage, state.previous_trigger};
}

}  // namespace engine
