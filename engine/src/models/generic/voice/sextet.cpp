/*
 * Renders the samples of one two-oscillator voice, from settings read once per call. The controls
 * are read into an array in SextetControl order and mapped to SextetSettings, and
 * sextet_voice_render turns these into a SextetCall with everything that holds for the block. It
 * then picks one of eight compiled loops by filter slope, effects and whether anything moves a
 * pitch or cutoff. Within a sample the second oscillator runs first, because the first one's
 * pitch, sync and ring, and also the filter, draw on it. Phases, filter memory and effect lines
 * persist in VoiceFx and GenericVoice between calls.
 */
#include "engine/src/models/generic/voice/sextet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/sextet_oscillator.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

using SextetC = SextetControl;

// The unison copy's frequency against its oscillator: about nine cents.
constexpr double kSextetUnisonRatio = 1.005212140041476;
constexpr double kSextetTwoPi = 2.0 * std::numbers::pi;
// The 24 dB pair's Q at resonance 0 and its growth to resonance 1, as the
// shared pair tick has them, so that a cutoff moving per sample redesigns
// the pair without working out the same Q again every sample.
constexpr double kSextetPairBaseQ = 0.70710678;
constexpr double kSextetPairQSpan = 5.65685425898476;

// The raw reads, in SextetControl order.
using SextetReads = std::array<double, kSextetControlCount>;

// The raw value without limits; callers that need a range use sextet_unit or clamp it themselves.
double sextet_read(const SextetReads& reads, SextetC control) {
  return reads[static_cast<std::size_t>(control)];
}

double sextet_unit(const SextetReads& reads, SextetC control) {
  return clamp_to(sextet_read(reads, control), 0.0, 1.0);
}

bool sextet_on(const SextetReads& reads, SextetC control) { return read_flag(sextet_read(reads, control)); }

// Counts on the five controls of an oscillator standing in a row in SextetControl, in the order
// saw, pulse, tri, shape, pulse width. Reordering that enum would make this read the wrong
// controls without an error.
SextetWaves sextet_waves_of(const SextetReads& reads, SextetC saw) {
  const auto at = [&](int offset) {
    return static_cast<SextetC>(static_cast<std::size_t>(saw) + static_cast<std::size_t>(offset));
  };
  SextetWaves waves;
  waves.saw = sextet_on(reads, at(0));
  waves.pulse = sextet_on(reads, at(1));
  waves.tri = sextet_on(reads, at(2));
  waves.shape = sextet_unit(reads, at(3));
  waves.pw = sextet_read(reads, at(4));
  return waves;
}

// The phaser wins over the flanger, the chorus plays when neither is on.
SextetDelayMode sextet_delay_mode(bool phase, bool flange, double depth) {
  // Stays at the struct's defaults when neither switch is on.
  SextetDelayMode mode;
  if (phase) {
    mode = SextetDelayMode{-0.5, 0.001, 0.0008};
  } else if (flange) {
    mode = SextetDelayMode{0.5, 0.002, 0.0015};
  }
  // Depth scales only the sweep, so at depth 0 the delay stands still at its base time rather than
  // vanishing.
  mode.sweep_seconds *= depth;
  return mode;
}

// A field of the settings and the control it is read from.
template <class T>
struct SextetRead {
  // A pointer to member, so one loop can fill many fields from a table. A new level or switch then
  // needs only a row in the matching table.
  T SextetSettings::*field;
  SextetC control;
};

// The controls read as a level held to 0..1, and those read as a switch.
constexpr auto kSextetUnitReads = std::to_array<SextetRead<double>>({
    {&SextetSettings::amp_sustain, SextetC::Sustain},      {&SextetSettings::env2_sustain, SextetC::Env2Sustain},
    {&SextetSettings::mix_osc1, SextetC::MixOsc1},         {&SextetSettings::mix_osc2, SextetC::MixOsc2},
    {&SextetSettings::mix_sub, SextetC::MixSub},           {&SextetSettings::mix_noise, SextetC::NoiseLevel},
    {&SextetSettings::drive, SextetC::MixDrive},           {&SextetSettings::hp_env, SextetC::HpfEnv},
    {&SextetSettings::hp_key, SextetC::HpfKey},            {&SextetSettings::resonance, SextetC::Resonance},
    {&SextetSettings::env_mod, SextetC::EnvMod},           {&SextetSettings::key_track, SextetC::FilterKeyTrack},
    {&SextetSettings::vcf_audio, SextetC::VcfAudio},       {&SextetSettings::pmod_fenv, SextetC::PmodFenv},
    {&SextetSettings::pmod_osc2, SextetC::PmodOsc2},       {&SextetSettings::amp_velocity, SextetC::AmpVelocity},
    {&SextetSettings::fenv_velocity, SextetC::FenvVelocity}, {&SextetSettings::volume, SextetC::Volume},
    {&SextetSettings::fx_mix, SextetC::FxMix},             {&SextetSettings::fx_delay, SextetC::FxDelay},
    {&SextetSettings::fx_reverb, SextetC::FxReverb},
});

constexpr auto kSextetSwitchReads = std::to_array<SextetRead<bool>>({
    {&SextetSettings::osc1_key, SextetC::Osc1Key}, {&SextetSettings::ring, SextetC::MixRing},
    {&SextetSettings::sync, SextetC::Osc2Sync},    {&SextetSettings::unison, SextetC::Unison},
    {&SextetSettings::pole4, SextetC::Pole4},      {&SextetSettings::fx_on, SextetC::FxOn},
});

// Everything but the oscillators' pitches and waves, which the two forms
// read each their own way.
SextetSettings sextet_settings_of(const SextetReads& reads) {
  SextetSettings s;
  // The tables must run first, since lp_q further down is worked out from the resonance they fill
  // in.
  for (const SextetRead<double>& read : kSextetUnitReads) s.*read.field = sextet_unit(reads, read.control);
  for (const SextetRead<bool>& read : kSextetSwitchReads) s.*read.field = sextet_on(reads, read.control);
  s.amp_release_seconds = sextet_read(reads, SextetC::Release);
  s.env2_release_seconds = sextet_read(reads, SextetC::Env2Release);
  const double bend = clamp_to(sextet_read(reads, SextetC::Bend), -1.0, 1.0);
  // Bend is scaled in semitones and tuning in cents, and both are brought to octaves: a bend of
  // 0.5 with a depth of 2 is one semitone, a ratio of about 1.0595.
  s.pitch_ratio = std::exp2(bend * sextet_read(reads, SextetC::BendPitchDepth) / 12.0 +
                            sextet_read(reads, SextetC::Tuning) / 1200.0);
  // At most 0.15 semitones, or 15 cents, applied to each oscillator's own slop value.
  s.slop_semitones = sextet_unit(reads, SextetC::Slop) * 15.0 / 100.0;
  // Covers 20 Hz to 5 kHz exponentially; halfway is about 316 Hz.
  s.hp_base_hz = 20.0 * std::pow(250.0, sextet_unit(reads, SextetC::HpfCut));
  s.hp_q = 0.7 + 6.0 * sextet_unit(reads, SextetC::HpfRes);
  // Covers 20 Hz to 20 kHz exponentially; halfway is about 632 Hz.
  s.lp_base_hz = 20.0 * std::pow(1000.0, sextet_unit(reads, SextetC::Cutoff));
  s.lp_q = 0.7 + 6.0 * s.resonance;
  s.lfo_rate_hz = sextet_read(reads, SextetC::LfoRate);
  // Two controls add up to one depth, held to 1 in total: 0.7 and 0.6 give 1, not 1.3.
  s.lfo_depth =
      clamp_to(sextet_read(reads, SextetC::LfoAmount) + sextet_read(reads, SextetC::LfoDepth), 0.0, 1.0);
  // Position 4 is the held random level, which sextet_lfo_shape handles in its default case.
  s.lfo_shape = static_cast<std::uint8_t>(read_position(sextet_read(reads, SextetC::LfoShape), 0, 4));
  const bool phase = sextet_on(reads, SextetC::FxPhase);
  s.delay_mode = sextet_delay_mode(phase, !phase && sextet_on(reads, SextetC::FxFlange),
                                   sextet_unit(reads, SextetC::FxP2));
  // From 0.1 Hz to 5 Hz, about 0.71 Hz halfway.
  s.fx_rate_hz = 0.1 * std::pow(50.0, sextet_unit(reads, SextetC::FxP1));
  return s;
}

// The state-variable filter's step for one cutoff: tan(pi f / rate) and
// the damping k folded into the three gains.
struct SextetSvfGains {
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
};

SextetSvfGains sextet_svf_gains(double cutoff_hz, double k, double rate) {
  const double t = std::tan(std::numbers::pi * cutoff_hz / rate);
  SextetSvfGains g;
  g.a1 = 1.0 / (1.0 + t * (t + k));
  g.a2 = t * g.a1;
  g.a3 = t * g.a2;
  return g;
}

// Damping from a Q held to 0.5..10.
double sextet_damping(double q) { return 1.0 / std::min(std::max(q, 0.5), 10.0); }

struct SextetSvfOut {
  double band = 0.0;
  double low = 0.0;
};

// One step of a trapezoidal state-variable filter, with its two integrator states in memory. Band
// and low must both be worked out from the old states before either is updated. A caller can get
// the high-pass as x - k * band - low, as the loop does.
SextetSvfOut sextet_svf_step(std::array<double, 2>& memory, const SextetSvfGains& g, double x) {
  const double d = x - memory[1];
  const double band = g.a1 * memory[0] + g.a2 * d;
  const double low = memory[1] + g.a2 * memory[0] + g.a3 * d;
  memory[0] = 2.0 * band - memory[0];
  memory[1] = 2.0 * low - memory[1];
  return {band, low};
}

// One sample through both sections of the pair as designed (Direct Form
// I), the 24 dB output.
double sextet_pair_step(VoiceBiquadPair& pair, double x) {
  // x is reused as the link between the sections: the first one's output becomes the second one's
  // input.
  for (VoiceBiquad* section : {&pair.first, &pair.second}) {
    VoiceBiquad& b = *section;
    const double y = b.b0 * x + b.b1 * b.x1 + b.b2 * b.x2 - b.a1 * b.y1 - b.a2 * b.y2;
    // The older value has to move down before the newer one replaces it, for inputs and outputs
    // alike.
    b.x2 = b.x1;
    b.x1 = x;
    b.y2 = b.y1;
    b.y1 = y;
    x = y;
  }
  return x;
}

// A section's coefficients from another's; its memory stays.
void sextet_copy_design(VoiceBiquad& to, const VoiceBiquad& from) {
  to.b0 = from.b0;
  to.b1 = from.b1;
  to.b2 = from.b2;
  to.a1 = from.a1;
  to.a2 = from.a2;
}

// The pair's coefficients for a cutoff that holds for the whole call, as
// the shared tick designs them, taken from a tick of a copy so the memory
// stays as it is.
void sextet_design_pair(VoiceBiquadPair& pair, double cutoff_hz, double resonance, double rate) {
  VoiceBiquadPair designed = pair;
  (void)biquad_pair_tick(designed, 0.0, cutoff_hz, resonance, rate);
  sextet_copy_design(pair.first, designed.first);
  // Both sections take the first one's design, as in sextet_redesign_pair, so the fixed and the
  // moving cutoff sound alike.
  sextet_copy_design(pair.second, designed.first);
}

// The pair redesigned for this sample's cutoff, both sections alike.
void sextet_redesign_pair(VoiceBiquadPair& pair, double cutoff_hz, double q, double rate) {
  // The design is worked out once and copied, which halves the cost of a cutoff that moves at
  // every sample.
  biquad_design(pair.first, cutoff_hz, q, rate, pair.mode);
  sextet_copy_design(pair.second, pair.first);
}

// Relies on 32-bit wraparound. The upper 24 bits are scaled to -1 up to just below 1. The LFO's
// held level and the noise share one seed, so the order of their draws decides the sequence.
double sextet_random(std::uint32_t& rng) {
  rng = rng * 1664525u + 1013904223u;
  return static_cast<double>(rng >> 8) / 16777216.0 * 2.0 - 1.0;
}

double sextet_lfo_shape(std::uint8_t shape, double p, double held) {
  switch (shape) {
    // Starts at its peak: 1 at phase 0, 0 at a quarter, -1 at a half, and back up.
    case 0: return 4.0 * std::fabs(p - 0.5) - 1.0;
    case 1: return 2.0 * p - 1.0;
    case 2: return 1.0 - 2.0 * p;
    case 3: return p < 0.5 ? 1.0 : -1.0;
    default: return held;
  }
}

double sextet_wave(const SextetWaves& w, double phase, double step) {
  return sextet_osc_tick(w.saw, w.pulse, w.tri, w.shape, w.pw, phase, step);
}

// One oscillator with its unison copy, both phases advanced; returns the
// value and whether the main phase wrapped.
struct SextetOscOut {
  // The value is the mean of both copies when unison is on, so switching it does not double the
  // level.
  double value = 0.0;
  bool wrapped = false;
};

SextetOscOut sextet_osc_pair(const SextetWaves& w, double& phase, double& unison_phase,
                             double step, bool unison) {
  const double old = phase;
  // The wave is read at the old phase and the phase moves on afterwards, for the copy as well.
  double value = sextet_wave(w, old, step);
  phase = wrap_phase(old + step);
  if (unison) {
    const double copy_step = step * kSextetUnisonRatio;
    const double copy = sextet_wave(w, unison_phase, copy_step);
    unison_phase = wrap_phase(unison_phase + copy_step);
    value = (value + copy) / 2.0;
  }
  // With steps of at most half a cycle, a new phase below the old one can only mean a wrap; a step
  // of 0 leaves them equal and reports none. Only the main phase counts, so the unison copy never
  // triggers sync.
  return {value, phase < old};
}

// The echo, the three combs and the modulated delay of one voice.
double sextet_effects(const SextetSettings& s, VoiceFx& fx, double fx_step, double y) {
  // The three effects are fed side by side by the same dry sample, and none feeds another. Each
  // line is read before it is written.
  fx.fx_phase = wrap_phase(fx.fx_phase + fx_step);
  const double e = fx.line_rate;
  const std::uint64_t n = fx.mod_line.size();
  const double length = static_cast<double>(n);
  // The delay in samples, held between 1 and length - 2, so that neither interpolated read takes
  // the slot about to be overwritten with any weight.
  const double d = std::min(
      length - 2.0,
      std::max(1.0, e * (std::sin(kSextetTwoPi * fx.fx_phase) * s.delay_mode.sweep_seconds +
                         s.delay_mode.base_seconds)));
  // The length is added first so that the position cannot go negative. With a line of 100, the
  // write index at 3 and a delay of 5.25, p is 97.75, and the result is a quarter of slot 97 plus
  // three quarters of slot 98.
  double p = static_cast<double>(fx.mod_write) + length - d;
  if (p >= length) p -= length;
  std::uint64_t i = common::saturating_floor<std::uint64_t>(p);
  if (i >= n) i -= n;
  // The neighbour of the last slot is the first one, as the line is a ring.
  const std::uint64_t j = i + 1 == n ? 0 : i + 1;
  const double u = p - std::floor(p);
  const double m = static_cast<double>(fx.mod_line[i]) * (1.0 - u) +
                   static_cast<double>(fx.mod_line[j]) * u;
  // The write comes after the read, with feedback of either sign from the delay mode.
  fx.mod_line[fx.mod_write] = static_cast<float>(s.delay_mode.feedback * m + y);
  fx.mod_write = fx.mod_write + 1 == n ? 0 : fx.mod_write + 1;

  const double q = fx.delay_line[fx.delay_pos];
  // Each repeat keeps 0.4 of the one before, so the echo dies away.
  fx.delay_line[fx.delay_pos] = static_cast<float>(q * 0.4 + y);
  fx.delay_pos = fx.delay_pos + 1 == fx.delay_line.size() ? 0 : fx.delay_pos + 1;

  std::array<double, 3> c{};
  // Each comb is a ring with its own length and position, and its feedback of 0.78 lets it ring on
  // for longer than the echo.
  for (std::size_t k = 0; k < c.size(); ++k) {
    std::vector<float>& line = fx.comb_lines[k];
    std::uint64_t& pos = fx.comb_pos[k];
    c[k] = line[pos];
    line[pos] = static_cast<float>(c[k] * 0.78 + y);
    pos = pos + 1 == line.size() ? 0 : pos + 1;
  }
  // The dry sound stays at full level and the effects are added to it. The echo and reverb levels
  // act only through fx_mix, so at 0 none of the three is heard, though the lines keep filling.
  // The combs are averaged.
  return y + s.fx_mix * (m + s.fx_delay * q + s.fx_reverb * (c[0] / 3.0 + c[1] / 3.0 + c[2] / 3.0));
}

// What one call works out before its first sample.
struct SextetCall {
  // Filled by sextet_voice_render; the loop changes only the two sets of filter gains, which is
  // why it takes the call by non-const reference.
  double rate = 44100.0;
  double f1 = 0.0;
  double f2 = 0.0;
  // Scales the oscillator mix so that the levels together do not exceed 1.
  double g = 1.0;
  double hp_key_offset = 0.0;
  double lp_key_offset = 0.0;
  bool hp_runs = false;
  double fmax = 0.0;
  double env_factor = 1.0;
  double amp_gain = 1.0;
  double lfo_step = 0.0;
  double drive_gain = 1.0;
  double drive_norm = 1.0;
  double fx_step = 0.0;
  double hp_k = 1.0;
  double lp_k = 1.0;
  double pair_q = kSextetPairBaseQ;
  // With no LFO depth the LFO offset is 0, so the pitches and cutoffs that
  // nothing else moves are the same every sample and are worked out once.
  bool lfo_moves = false;
  // The second oscillator has no flag of its own, because only the LFO moves its pitch.
  bool osc1_moves = false;
  bool hp_moves = false;
  bool lp_moves = false;
  // Steps are in cycles per sample, held to 0..0.5.
  double step1_fixed = 0.0;
  double step2_fixed = 0.0;
  double lp_fixed = 20.0;
  SextetSvfGains hp_gains;
  SextetSvfGains lp_gains;
};

// The envelope opens up to four octaves: a base of 100 Hz with hp_env 0.5 and the envelope at 1
// gives 400 Hz without key tracking. The outermost floor of 5 Hz wins over the ceiling.
double sextet_hp_cutoff(const SextetSettings& s, const SextetCall& c, double env) {
  return std::max(5.0, std::min(c.fmax, std::max(20.0, s.hp_base_hz * std::exp2(s.hp_env * env * 4.0 +
                                                                                  c.hp_key_offset))));
}

// All sources are summed in octaves: the LFO up to 2 either way, the second oscillator about 3 and
// the envelope up to 6. A base of 200 Hz with env_mod 0.5 and the envelope at 1 gives 1600 Hz.
// Here the ceiling has the last word.
double sextet_lp_cutoff(const SextetSettings& s, const SextetCall& c, double lfo, double o2,
                        double env) {
  return std::min(c.fmax, std::max(20.0, s.lp_base_hz * std::exp2(lfo + (3.0 * s.vcf_audio * o2 +
                                                                         (c.lp_key_offset +
                                                                          6.0 * s.env_mod * env)))));
}

// The per-sample loop for the structure of the call: the 24 dB pair or the
// 12 dB filter, the effects or none, and whether anything moves a pitch or
// a cutoff from sample to sample.
template <bool kPole4, bool kFx, bool kModulated>
void sextet_loop(const SextetSettings& s, SextetCall& c, GenericVoice& voice, VoiceFx& fx,
                 std::span<float> out) {
  const double rate = c.rate;
  VoiceBiquadPair& pair = voice.filter;
  for (float& sample : out) {
    // LFO; a completed cycle draws the next held level.
    const double q = fx.lfo_phase;
    // The held level changes at the wrap, where the new phase is below the old one.
    const double p = wrap_phase(q + c.lfo_step);
    fx.lfo_phase = p;
    if (q > p) fx.lfo_held = sextet_random(voice.seed);
    // Runs at every sample even when nothing listens to it, so the envelope is at the right point
    // if a control brings it in during the note.
    const double env = envelope_tick(voice.mod_env) * c.env_factor;
    double lfo = 0.0;
    if constexpr (kModulated) {
      // Between -2 and 2. The pitches take this as semitones and the low-pass as octaves, so one
      // depth gives a slight vibrato and a wide filter sweep.
      if (c.lfo_moves) lfo = sextet_lfo_shape(s.lfo_shape, p, fx.lfo_held) * s.lfo_depth * 2.0;
    }

    double step2 = c.step2_fixed;
    if constexpr (kModulated) {
      if (c.lfo_moves) step2 = std::min(0.5, std::max(0.0, std::exp2(lfo / 12.0) * c.f2 / rate));
    }
    // This oscillator has to run before the first one, which needs its value and its wrap in the
    // same sample.
    const SextetOscOut osc2 =
        sextet_osc_pair(s.waves[1], fx.osc_phase[1], fx.unison_phase[1], step2, s.unison);
    const double o2 = osc2.value;
    // The reset comes before the first oscillator is read, so it starts its new cycle in this very
    // sample. Its unison copy runs on without a reset.
    if (s.sync && osc2.wrapped) fx.osc_phase[0] = 0.0;
    double step1 = c.step1_fixed;
    if constexpr (kModulated) {
      if (c.osc1_moves) {
        // At full depth the second oscillator bends the pitch an octave either way per unit of its
        // value, and the envelope raises it by up to two octaves. With pmod_fenv at 0.5 and the
        // envelope at 1, the 12 semitones double the frequency.
        step1 = std::min(
            0.5, std::max(0.0, std::exp2((s.pmod_osc2 * o2 * 12.0 + (s.pmod_fenv * env * 24.0 + lfo)) /
                                         12.0) *
                                   c.f1 / rate));
      }
    }
    const double o1 =
        sextet_osc_pair(s.waves[0], fx.osc_phase[0], fx.unison_phase[0], step1, s.unison).value;
    // Half the first oscillator's step puts the sub an octave below it, with all its pitch
    // modulation; sync does not reset it.
    fx.sub_phase = wrap_phase(fx.sub_phase + 0.5 * step1);
    const double sub = fx.sub_phase < 0.5 ? s.mix_sub : -s.mix_sub;

    // With ring on, the product takes the first oscillator's place in the mix, while the second
    // keeps its own level.
    const double x1 = s.ring ? o1 * o2 : o1;
    // Drawn even when the noise level is 0, so that turning noise up or down does not change the
    // random sequence the LFO draws from.
    const double noise = sextet_random(voice.seed);
    double x = (noise * s.mix_noise + (sub + (s.mix_osc2 * o2 + s.mix_osc1 * x1))) * c.g;
    // Dividing by tanh of the gain keeps an input of 1 at 1: drive 0.5 gives a gain of 4.5, so
    // quiet sounds are lifted while the peaks stay put.
    if (s.drive > 0.0) x = std::tanh(c.drive_gain * x) / c.drive_norm;
    if (c.hp_runs) {
      if constexpr (kModulated) {
        if (c.hp_moves) c.hp_gains = sextet_svf_gains(sextet_hp_cutoff(s, c, env), c.hp_k, rate);
      }
      const SextetSvfOut hp = sextet_svf_step(fx.hp_svf, c.hp_gains, x);
      // The high-pass is what remains of the input once the damped band and the low part are taken
      // out.
      x = x - c.hp_k * hp.band - hp.low;
    }
    bool lp_now = false;
    double fc = c.lp_fixed;
    if constexpr (kModulated) {
      lp_now = c.lp_moves;
      if (lp_now) fc = sextet_lp_cutoff(s, c, lfo, o2, env);
    }
    if constexpr (kPole4) {
      // Redesigned before the step, so that this sample already goes through its own cutoff. When
      // the cutoff holds, the coefficients set before the loop stay in force.
      if (lp_now) sextet_redesign_pair(pair, fc, c.pair_q, rate);
      x = sextet_pair_step(pair, x);
    } else {
      if (lp_now) c.lp_gains = sextet_svf_gains(std::max(5.0, fc), c.lp_k, rate);
      // The 12 dB form takes the low output of one state-variable step and leaves the voice's
      // filter pair untouched.
      x = sextet_svf_step(fx.lp_svf, c.lp_gains, x).low;
    }

    const double amp = envelope_tick(voice.amp_env);
    double y = x * amp * c.amp_gain * s.volume * 0.5;
    // In loops without effects the lines and the sweep phase stand still, so effects switched on
    // in mid-note go on from what the lines last held.
    if constexpr (kFx) y = sextet_effects(s, fx, c.fx_step, y);
    sample = voice_output_sample(voice, y);
  }
}

std::size_t sextet_design_render(const DesignRender& render, GenericVoice& voice,
                                 std::span<float> out, std::span<float> /*right*/) {
  const auto* binding = render.binding.model_voice_as<SextetVoiceBinding>();
  SextetState* state = voice.model_state.as<SextetState>();
  // Without its binding or state the voice writes silence and still reports the full block.
  if (binding == nullptr || state == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  const SextetSettings settings = sextet_settings(*binding, render.values);
  const VoiceBinding& bound = render.binding.voice;
  // Note 60 goes through the same tuning as the played note; it is the pitch of the first
  // oscillator when that does not follow the keys.
  sextet_voice_render(settings, note_frequency(bound, render.values, voice.note),
                      note_frequency(bound, render.values, 60.0), voice, state->fx, out);
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> sextet_bind(const EngineDesign& design,
                                                     const TrimmedSlots& values) {
  return std::make_shared<const SextetVoiceBinding>(design, values);
}

}  // namespace

// Slots are stored in the order of kSextetControlNames, which has to match SextetControl, because
// the reads are indexed by that enum.
SextetVoiceBinding::SextetVoiceBinding(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel) {
  for (std::size_t k = 0; k < kSextetControlCount; ++k) slots[k] = values.slot(kSextetControlNames[k]);
}

SextetSettings sextet_settings(const SextetVoiceBinding& binding, const TrimmedSlots& values) {
  SextetReads reads{};
  for (std::size_t k = 0; k < kSextetControlCount; ++k) reads[k] = values.value(binding.slots[k]);
  SextetSettings s = sextet_settings_of(reads);
  // Coarse pitch in semitones plus fine pitch in cents: 12 and 50 give 12.5.
  s.osc_semitones = {sextet_read(reads, SextetC::Osc1Freq) + sextet_read(reads, SextetC::Osc1Fine) / 100.0,
                     sextet_read(reads, SextetC::Osc2Freq) + sextet_read(reads, SextetC::Osc2Fine) / 100.0};
  s.waves = {sextet_waves_of(reads, SextetC::Osc1Saw), sextet_waves_of(reads, SextetC::Osc2Saw)};
  return s;
}

SextetSettings sextet_settings(const EngineDesign& design, const ControlValues& overrides) {
  // Unlike the bound form, this one first merges the overrides with the design's own values.
  const ControlValues values = effective_values(design, overrides);
  SextetReads reads{};
  for (std::size_t k = 0; k < kSextetControlCount; ++k) {
    reads[k] = control_value(design.controls, kSextetControlNames[k], values);
  }
  SextetSettings s = sextet_settings_of(reads);
  const ReaderDesign reader = reader_view(design);
  // The design readers number the oscillators from 1, the settings arrays from 0.
  for (unsigned n = 1; n <= 2; ++n) {
    s.osc_semitones[n - 1] = read_sextet_osc_pitch(reader, values, n);
    const SextetOscShape shape = read_sextet_osc(reader, values, n);
    s.waves[n - 1] = SextetWaves{shape.saw, shape.pulse, shape.tri, shape.shape, shape.pw};
  }
  return s;
}

// The effect lines are set up once for the rate, and a new note only resets them.
SextetState::SextetState(double rate) : fx(voice_fx_new(rate, 0)) {}

void SextetState::start(GenericVoice& /*voice*/, const ModelVoiceStart& start) {
  // The voice's index goes into the seed, so voices started with different indices are reset with
  // different seeds.
  voice_fx_reset(fx, start.index ^ 0x5EEDu);
}

std::unique_ptr<ModelVoiceState> sextet_state_new(const GenericVoiceBinding& /*binding*/,
                                                  double rate) {
  return std::make_unique<SextetState>(rate);
}

void sextet_voice_render(const SextetSettings& s, double key_hz, double middle_c_hz,
                         GenericVoice& voice, VoiceFx& fx, std::span<float> out) {
  const double rate = voice.rate;
  // Levels and releases are written at every call, so a control moved during a note takes effect
  // from the next block.
  voice.amp_env.sustain = s.amp_sustain;
  voice.amp_env.release = tenth_time_constant(s.amp_release_seconds * rate);
  voice.mod_env.sustain = s.env2_sustain;
  voice.mod_env.release = tenth_time_constant(s.env2_release_seconds * rate);
  voice.target_hz = key_hz * s.pitch_ratio;

  SextetCall c;
  c.rate = rate;
  // Without key follow the first oscillator stays at middle C's pitch, though bend, tuning, its
  // own semitones and slop still apply.
  c.f1 = (s.osc1_key ? voice.target_hz : middle_c_hz * s.pitch_ratio) *
         std::exp2((s.osc_semitones[0] + fx.slop[0] * s.slop_semitones) / 12.0);
  c.f2 = voice.target_hz * std::exp2((s.osc_semitones[1] + fx.slop[1] * s.slop_semitones) / 12.0);
  // Levels of 1, 1 and 0.5 sum to 2.5 and give 0.4. A sum below 1 gives 1, so a quiet mix is never
  // boosted.
  c.g = 1.0 / std::max(s.mix_osc1 + s.mix_osc2 + s.mix_sub + s.mix_noise, 1.0);
  // In octaves from middle C: note 72 gives 1, note 48 gives -1.
  const double key_octaves = (voice.note - 60.0) / 12.0;
  c.hp_key_offset = s.hp_key * key_octaves;
  c.lp_key_offset = s.key_track * key_octaves;
  // With the cutoff control at 0 the base is 20 Hz, and without envelope depth the high-pass is
  // left out altogether. Key tracking alone does not bring it in.
  c.hp_runs = s.hp_env > 0.0 || s.hp_base_hz > 20.2;
  c.fmax = 0.45 * rate;
  const double v = clamp_to(voice.velocity_scale, 0.0, 1.0);
  // A sensitivity of 0.5 with a velocity of 0.4 gives 0.7; a sensitivity of 0 ignores velocity.
  c.env_factor = 1.0 - s.fenv_velocity + s.fenv_velocity * v;
  c.amp_gain = 1.0 - s.amp_velocity + s.amp_velocity * v;
  c.lfo_step = s.lfo_rate_hz / rate;
  // Between 1 and 8, so drive_norm is at least tanh(1), about 0.76, and the division in the loop
  // never meets zero.
  c.drive_gain = 7.0 * s.drive + 1.0;
  c.drive_norm = std::tanh(c.drive_gain);
  // Uses the rate of the effect lines, the same one that turns their delay times into samples.
  c.fx_step = s.fx_rate_hz / fx.line_rate;
  c.hp_k = sextet_damping(s.hp_q);
  c.lp_k = sextet_damping(s.lp_q);
  // Rises exponentially: about 0.707 at resonance 0, 1.68 at a half and 4 at 1.
  c.pair_q = kSextetPairBaseQ * std::pow(kSextetPairQSpan, s.resonance);
  // These flags must name every source the loop adds to a pitch or cutoff. One left out would
  // freeze that modulation at its fixed value whenever nothing else moves.
  c.lfo_moves = s.lfo_depth != 0.0;
  c.osc1_moves = c.lfo_moves || s.pmod_osc2 != 0.0 || s.pmod_fenv != 0.0;
  c.hp_moves = s.hp_env != 0.0;
  c.lp_moves = c.lfo_moves || s.vcf_audio != 0.0 || s.env_mod != 0.0;
  c.step1_fixed = std::min(0.5, std::max(0.0, c.f1 / rate));
  c.step2_fixed = std::min(0.5, std::max(0.0, c.f2 / rate));
  // These fixed values need fmax, the key offsets and the dampings from above. Envelope, LFO and
  // oscillator are passed as 0, which is exact whenever the matching flag is off, as their depths
  // are then 0.
  c.hp_gains = sextet_svf_gains(sextet_hp_cutoff(s, c, 0.0), c.hp_k, rate);
  c.lp_fixed = sextet_lp_cutoff(s, c, 0.0, 0.0, 0.0);
  c.lp_gains = sextet_svf_gains(std::max(5.0, c.lp_fixed), c.lp_k, rate);
  // Only the 24 dB loops use the voice's filter pair, so the 12 dB form skips this design.
  if (s.pole4) sextet_design_pair(voice.filter, c.lp_fixed, s.resonance, rate);

  const bool modulated = c.osc1_moves || c.hp_moves || c.lp_moves;
  using Loop = void (*)(const SextetSettings&, SextetCall&, GenericVoice&, VoiceFx&, std::span<float>);
  // The order must follow the index below, with slope as 4, effects as 2 and modulation as 1: the
  // 24 dB filter with modulation and no effects is entry 5, <true, false, true>.
  static constexpr std::array<Loop, 8> kLoops{
      sextet_loop<false, false, false>, sextet_loop<false, false, true>,
      sextet_loop<false, true, false>,  sextet_loop<false, true, true>,
      sextet_loop<true, false, false>,  sextet_loop<true, false, true>,
      sextet_loop<true, true, false>,   sextet_loop<true, true, true>};
  kLoops[(s.pole4 ? 4U : 0U) + (s.fx_on ? 2U : 0U) + (modulated ? 1U : 0U)](s, c, voice, fx, out);
  // Counted once for the block, after the loop; the loop itself does not touch the counter.
  voice.sample_counter += out.size();
}

VoiceModelEntry sextet_voice_model() {
  return VoiceModelEntry{sextet_design_render, sextet_bind, sextet_state_new};
}

}  // namespace engine
