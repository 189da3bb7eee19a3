/*
 * Starts and renders a synthesizer voice: two oscillators, noise and a sub-oscillator pass through
 * a mixer, a high-pass, a resonant ladder low-pass and an amplifier. A start writes onto a voice
 * the generic code has already set up. A render works out what stays constant for the block before
 * its sample loop, and leaves phases, filter states and the random state in the voice for the next
 * call. Order inside the loop matters: oscillator 2 modulates oscillator 1 a sample later, and
 * noise and sample-and-hold share one random state. The map forms build settings and patch, then
 * call the slot forms or the Quint's render.
 */
#include "engine/src/models/octet/voice/octet_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/octet/voice/quint_voice.h"

namespace engine {
namespace {

constexpr double kOctetTwoPi = 2.0 * std::numbers::pi;

// A time in samples as an envelope's time constant: t x rate / ln 10, so
// the stage falls to a tenth in t seconds; 0 unless above 0 and finite.
double octet_time_constant(double seconds, double rate) {
  // Half a second at 48,000 Hz gives 24,000 / 2.3026, about 10,423 samples. NaN fails the
  // comparison and so gives 0 as well.
  return seconds > 0.0 && std::isfinite(seconds) ? seconds * rate / std::numbers::ln10 : 0.0;
}

// The finite test comes first because std::clamp would pass a NaN through into the envelope.
double octet_sustain(double s) { return std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0.0; }

// A factor on envelope times that is 1 at note 60. With key at 1 it halves for each octave up:
// note 72 gives 0.5, note 48 gives 2.
double octet_key_follow(double key, double note) { return std::exp2(-key * (note - 60.0) / 12.0); }

double octet_wrap(double phase) { return phase - std::floor(phase); }

// An oscillator with separate wave switches is described by its saw and pulse flags; one without
// them by its wave number alone.
OscillatorShape octet_shape(const OctetOscillator& osc) {
  OscillatorShape shape;
  shape.wave = osc.wave;
  if (osc.waves) {
    shape.mode = osc.waves->saw ? 1 : 0;
    shape.pulse_on = osc.waves->pulse;
  }
  return shape;
}

// True only when both oscillators have wave switches and all four are off; an oscillator that
// selects by wave number makes it false.
bool octet_waves_silent(const OctetPatchSettings& p) {
  return p.osc1.waves && p.osc2.waves && !p.osc1.waves->saw && !p.osc1.waves->pulse &&
         !p.osc2.waves->saw && !p.osc2.waves->pulse;
}

// Switched shapes are averaged, so the result stays within -1 to 1 however many are on. The
// triangle runs from -1 at phase 0 through 0 at phase 0.25 to 1 at phase 0.5, which is why the
// start phase matters.
double octet_lfo_value(const OctetPatchSettings& p, double phase, double held, bool exact) {
  const double square = phase < 0.5 ? 1.0 : -1.0;
  if (p.lfo_shapes) {
    double sum = 0.0;
    int count = 0;
    if (p.lfo_shapes->sine) sum += voice_sin_turns(phase, exact), ++count;
    if (p.lfo_shapes->square) sum += square, ++count;
    if (p.lfo_shapes->sample_hold) sum += held, ++count;
    return count > 0 ? sum / count : 0.0;
  }
  switch (p.lfo_wave) {
    case 0: return 1.0 - 4.0 * std::abs(phase - 0.5);
    case 1: return 2.0 * phase - 1.0;
    case 2: return square;
    case 3: return held;
    default: return 0.0;
  }
}

// The factor 0.45 lets a full-depth source swing a centred width of 0.5 between 0.05 and 0.95, the
// same limits the hold applies when the width is off centre.
double octet_width(const OctetOscillator& osc, double lfo, double env) {
  const double source = osc.pwsrc == 1 ? lfo : osc.pwsrc == 2 ? env : 0.0;
  return octet_hold(osc.pw + source * osc.pwm * 0.45, 0.05, 0.95);
}

// Ranges 0, 1, 2 and 3 give 0.5, 1, 2 and 4 times the pitch; others are held to the nearest of
// these.
double octet_range(std::int32_t range) { return std::exp2(std::clamp(range, 0, 3) - 1); }

}  // namespace

// Unsigned overflow is the generator's modulus. The low 8 bits are dropped because they repeat
// soonest in this kind of generator; the remaining 24 divide exactly by 2^24, so the result stops
// just short of 1.
double octet_voice_random(std::uint32_t& x) {
  x = x * 1664525U + 1013904223U;
  return static_cast<double>(x >> 8) / 16777216.0 * 2.0 - 1.0;
}

// std::clamp is not used because crossed bounds are undefined for it: at a rate of 40 Hz the
// cutoff bounds are 20 and 18. A NaN value passes through.
double octet_hold(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Run at the start of each render so that a control moved while a note sounds reaches its sustain
// and release. Attack and decay keep what octet_envelope gave them at the start.
void octet_envelopes_follow(GenericVoice& voice, const OctetPatchSettings& p, double env1_scale,
                            double env2_scale) {
  voice.amp_env.sustain = octet_sustain(p.env1.sustain);
  voice.amp_env.release = octet_time_constant(p.env1.release * env1_scale, voice.rate);
  voice.mod_env.sustain = octet_sustain(p.env2.sustain);
  voice.mod_env.release = octet_time_constant(p.env2.release * env2_scale, voice.rate);
}

double octet_ladder_g(double fc, double rate, bool exact) {
  // The voices hold fc to 0.45 x rate, inside tan_near's range.
  const double x = std::numbers::pi * fc / rate;
  return exact ? std::tan(x) : tan_near(x);
}

// Works out the prewarped gain on each call with the exact formulas, which suits a caller whose
// cutoff moves with every sample.
double octet_ladder(std::array<double, 4>& st, double input, double fc, double rate, double k, bool four_pole) {
  return octet_ladder_at(st, input, octet_ladder_g(fc, rate, true), k, four_pole, true);
}

// Each stage gives y = s + G(x - s), so the fourth output is G^4 times the first stage's input
// plus sigma, the share already stored in the states. Solving the feedback loop for that input
// gives (input - k sigma) / (1 + k G^4), with no sample of delay. The tanh then limits what enters
// the first stage.
double octet_ladder_at(std::array<double, 4>& st, double input, double g, double k, bool four_pole,
                       bool exact) {
  const double G = g / (1.0 + g);
  const double sigma = (G * G * G * st[0] + G * G * st[1] + G * st[2] + st[3]) / (1.0 + g);
  double y = voice_tanh((input - k * sigma) / (1.0 + k * G * G * G * G), exact);
  double y2 = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The trapezoidal step: the output moves by d and the state by 2d. With g at 1, G is 0.5, so
    // an input of 1 on an empty stage gives 0.5 and stores 1.
    const double d = (y - st[i]) * G;
    y = st[i] + d;
    st[i] = y + d;
    // The second stage's output is kept for the two-pole choice; the feedback still comes from the
    // fourth.
    if (i == 1) y2 = y;
  }
  return four_pole ? y : y2;
}

// The depth is in cents. The phase comes from the sample number, so the vibrato needs no state of
// its own and continues across blocks.
double octet_wobble(double hz, const CircuitCharacter& roles, double n, double rate) {
  if (!(roles.vibrato_depth > 0.0)) return hz;
  return hz * std::exp2(std::sin(kOctetTwoPi * roles.vibrato_rate * n / rate) * roles.vibrato_depth / 1200.0);
}

float octet_voice_out(GenericVoice& voice, const CircuitCharacter& roles, double sound, double open, double n,
                      bool silent) {
  if (roles.amp_bleed > 0.0) sound += open * roles.amp_bleed;
  // Silences the first dropout_width seconds of each period, bleed included: a width of 0.01 with
  // a period of 2 mutes 10 ms every 2 s. A period of 0 makes fmod give NaN, and nothing is muted.
  if (roles.dropout_width > 0.0 && roles.dropout_width > std::fmod(n / voice.rate, roles.dropout_period)) {
    sound = 0.0;
  }
  return voice_output_sample(voice, silent ? 0.0 : sound);
}

// Attack is a whole number of samples (0.01 s at 48,000 Hz is 480), while decay and release are
// time constants. The conversion saturates, so a huge attack time cannot overflow the count.
VoiceEnvelope octet_envelope(const OctetEnvelope& env, double scale, double rate) {
  VoiceEnvelope out;
  const double a = env.attack * scale;
  out.attack = a > 0.0 && std::isfinite(a) ? common::saturating_nearest<std::uint64_t>(a * rate) : 0;
  out.decay = octet_time_constant(env.decay * scale, rate);
  out.sustain = octet_sustain(env.sustain);
  out.release = octet_time_constant(env.release * scale, rate);
  out.stage = kStageAttack;
  return out;
}

void octet_voice_start(GenericVoice& voice, const OctetPatchSettings& patch, double note,
                       double rate, std::uint8_t patch_index, double detune_cents,
                       std::uint64_t serial) {
  // Emplacing replaces any earlier state, so oscillator phases, filter memory and gate level from
  // the last note do not carry over.
  OctetVoice& state = voice.octet_state.emplace();
  state.note = note;
  state.detune_cents = detune_cents;
  state.serial = serial;
  state.patch = patch_index;
  // A triggered LFO starts at the triangle's lowest point, an untriggered one a quarter turn on,
  // where the triangle crosses zero.
  state.lfo_phase = patch.lfo_trig ? 0.0 : 0.25;
  // Both factors are kept in the state because each later render rescales the release times with
  // them.
  state.env1_scale = octet_key_follow(patch.env1.key, note);
  state.env2_scale = octet_key_follow(patch.env2.key, note);
  voice.amp_env = octet_envelope(patch.env1, state.env1_scale, rate);
  voice.mod_env = octet_envelope(patch.env2, state.env2_scale, rate);
  voice.amp_on_mod_env = patch.vca_src == 1;
  const std::uint32_t k = voice_note_index(note);
  const std::uint32_t base = patch_index == 1 ? kOctetLowerSeed : kOctetUpperSeed;
  // The same patch, note and serial repeat the same noise exactly, while a new serial gives a
  // repeated note a different sequence. The products wrap at 32 bits.
  state.rng = base ^ (static_cast<std::uint32_t>(serial) * 40503U) ^ (k * 0x9E3779B1U);
}

std::size_t octet_patches_for_note(const OctetSettings& settings, double note,
                                   std::span<std::uint8_t, 2> out) {
  // The split point itself belongs to the upper patch: with a split at 60, note 60 is not below.
  const bool below = note < settings.split_point;
  if (settings.split_on) {
    // With layering on, both patches sound over the whole keyboard when the split is off, but only
    // below the split point when it is on. Without layering, a split that is off leaves the lower
    // patch alone.
    const bool both = settings.layer_on && (!*settings.split_on || below);
    if (both) {
      out[0] = 1;
      out[1] = 0;
      return 2;
    }
    out[0] = *settings.split_on ? (below ? 1 : 0) : 1;
    return 1;
  }
  switch (settings.key_mode) {
    case 1: out[0] = below ? 1 : 0; return 1;
    case 2: out[0] = 0; out[1] = 1; return 2;
    default: out[0] = 0; return 1;
  }
}

void octet_voice_render(const OctetVoiceCall& call, GenericVoice& voice, std::span<float> out) {
  if (!voice.octet_state) {
    std::fill(out.begin(), out.end(), 0.0F);
    return;
  }
  OctetVoice& v = *voice.octet_state;
  const OctetSettings& s = call.settings;
  const OctetPatchSettings& p = call.patch;
  const CircuitCharacter& roles = call.character;
  const double rate = voice.rate;

  // A silent voice still runs the whole loop, so its envelopes, phases and sample count keep
  // moving and sound resumes in the right place. The volume test is negated so that NaN counts as
  // silent.
  const bool silent = call.no_oscillator || octet_waves_silent(p) ||
                      (p.mix_v1 <= 0.0 && p.mix_v2 <= 0.0 && p.mix_noise <= 0.0) ||
                      !(s.volume > 0.0);

  octet_envelopes_follow(voice, p, v.env1_scale, v.env2_scale);
  // Pitch offsets add up in cents: a bend depth of 2 semitones at half bend adds 100. The loop
  // reads current_hz after glide_tick, not this target directly.
  voice.target_hz = call.note_hz * std::exp2((v.detune_cents + roles.detune_cents + s.tuning +
                                              s.bend_pitch_depth * s.bend * 100.0) /
                                             1200.0);

  double r1 = octet_range(p.osc1.range);
  if (p.osc1.fine != 0.0) r1 *= std::exp2(p.osc1.fine / 1200.0);
  // The loop multiplies by a frequency that already follows the key, so without key tracking the
  // ratio of middle C to the note cancels it: for a 440 Hz note it is about 0.59. The low setting
  // drops six octaves.
  const double r2 = octet_range(p.osc2.range) * std::exp2(p.osc2.fine / 1200.0) *
                    (p.v2_low ? 1.0 / 64.0 : 1.0) *
                    (p.v2_key ? 1.0 : call.middle_c_hz / call.note_hz);
  // The layer mix turns down the upper patch alone, and just on keys where both patches sound; a
  // key playing one patch keeps full gain.
  double layer_gain = 1.0;
  if (s.split_on && v.patch == 0) {
    std::array<std::uint8_t, 2> patches{};
    if (octet_patches_for_note(s, v.note, patches) > 1) layer_gain = s.layer_mix;
  }
  const double lfo_step = p.lfo_rate / rate;
  const double fade = std::max(0.0, p.lfo_delay * rate);
  // Levels that add up to more than 1 are scaled back: 1, 1 and 0.5 give 0.4. Smaller sums are
  // left as they are.
  const double mix_scale = 1.0 / std::max(1.0, p.mix_v1 + p.mix_v2 + p.mix_noise);
  const double level = 2.0 * s.volume;
  const double ceiling = 0.45 * rate;
  const double hp_c = std::exp(-kOctetTwoPi * octet_hold(p.hpf_cut, 20.0, ceiling) / rate);
  // A four-stage ladder starts to oscillate by itself at a feedback of about 4, so full resonance
  // stays just under that at 3.9 and passes it at 4.4.
  const double k = p.vcf_res * (p.vcf_reso ? 4.4 : 3.9);
  // Feedback lowers the level of the passband, and this gives part of it back: at k of 3.9 the
  // gain is 2.95.
  const double makeup = 1.0 + k / 2.0;
  // Counted in octaves: a full bend at depth 1 adds 2, and full key tracking adds 1 for each 12
  // notes above note 60.
  const double cutoff_offset =
      2.0 * s.bend * s.bend_filter_depth + (voice.note - 60.0) * p.vcf_key / 12.0;
  // The gate opens and closes over 2 ms, 96 samples at 48,000 Hz, because an instant step would
  // click. At very low rates it takes one sample.
  const double gate_slew = 1.0 / std::max(1.0, 0.002 * rate);
  const OscillatorShape shape1 = octet_shape(p.osc1);
  const OscillatorShape shape2 = octet_shape(p.osc2);
  const double sub_divisor = std::exp2(static_cast<double>(p.sub));
  // The powers of two and the filter's prewarping change only when their
  // arguments do (the held envelopes, an unrouted modulation): the last
  // arguments and results are kept, the same values without the calls.
  const bool bends = p.mod_v1 || p.mod_v2;
  // NaN equals nothing, so the first sample is sure to compute its power whatever the modulation
  // is.
  double last_semis = std::numeric_limits<double>::quiet_NaN();
  double bend = 1.0;
  double last_xmod = std::numeric_limits<double>::quiet_NaN();
  double xmod = 1.0;
  double last_octaves = std::numeric_limits<double>::quiet_NaN();
  double cutoff_power = 1.0;
  double last_fc = std::numeric_limits<double>::quiet_NaN();
  double ladder_g = 0.0;
  const bool exact = exact_formulas();

  double peak = 0.0;
  for (float& sample : out) {
    const double n = static_cast<double>(voice.sample_counter);
    voice.sample_counter += 1;
    glide_tick(voice);

    v.lfo_phase += lfo_step;
    if (v.lfo_phase >= 1.0) {
      v.lfo_phase -= 1.0;
      // A new held value is drawn once per LFO cycle from the state the noise also uses, so moving
      // this draw would change the noise that follows.
      v.lfo_held = octet_voice_random(v.rng);
    }
    const double lfo_value = octet_lfo_value(p, v.lfo_phase, v.lfo_held, exact);
    // A triggered LFO fades in linearly over the delay: with a delay of 1 s it is at half depth
    // after half a second. An untriggered one has full depth at once.
    const double f = fade > 0.0 && p.lfo_trig ? std::min(1.0, static_cast<double>(v.lfo_age) / fade) : 1.0;
    v.lfo_age += 1;
    const double lfo = lfo_value * f;

    // Both envelopes advance on each sample, whether routed or not, so they stay in step when a
    // routing changes mid-note. Polarity flips the local copies, not the envelopes' own levels.
    double e1 = envelope_tick(voice.amp_env);
    double e2 = envelope_tick(voice.mod_env);
    if (p.env1.pol) e1 = -e1;
    if (p.env2.pol) e2 = -e2;
    double mod = p.mod_src == 1 ? e2 : e1;
    if (p.mod_pol) mod = -mod;

    const double f0 = octet_wobble(voice.current_hz, roles, n, rate);
    // In semitones: the LFO reaches 2 either way at full depth, the envelope 12.
    const double semis = 2.0 * p.mod_lfo * lfo + 12.0 * p.mod_env * mod;
    if (bends && !(semis == last_semis)) {
      last_semis = semis;
      bend = exact ? std::exp2(semis / 12.0) : exp2_near(semis / 12.0);
    }
    const double m1 = p.mod_v1 ? bend : 1.0;
    const double m2 = p.mod_v2 ? bend : 1.0;
    // Oscillator 2 is rendered further down, so this is its output from the previous sample. At
    // full depth an output of 1 raises oscillator 1 by two octaves.
    const double xmod_octaves = 2.0 * p.v1_xmod * v.osc2_out;
    if (!(xmod_octaves == last_xmod)) {
      last_xmod = xmod_octaves;
      xmod = exact ? std::exp2(xmod_octaves) : exp2_near(xmod_octaves);
    }

    const double w1 = octet_width(p.osc1, lfo, mod);
    // A step of 0.5 turns a sample is half the sample rate, the highest pitch the oscillator can
    // represent.
    const double d1 = octet_hold(r1 * f0 * m1 * xmod / rate, 0.0, 0.5);
    const double o1 = polyblep_wave_of(shape1, v.osc1_phase, d1, w1);
    v.osc1_phase += d1;
    if (v.osc1_phase >= 1.0) {
      v.osc1_phase = octet_wrap(v.osc1_phase);
      // The reset comes before oscillator 2 is rendered, so the sync takes effect within this same
      // sample.
      if (p.v2_sync) v.osc2_phase = 0.0;
    }

    const double w2 = octet_width(p.osc2, lfo, mod);
    const double d2 = octet_hold(f0 * r2 * m2 / rate, 0.0, 0.5);
    const double o2 = polyblep_wave_of(shape2, v.osc2_phase, d2, w2);
    v.osc2_phase = octet_wrap(v.osc2_phase + d2);
    v.osc2_out = o2;

    // Drawn even when the noise level is 0, so the mixer does not alter the later sample-and-hold
    // values.
    const double u = octet_voice_random(v.rng);
    double noise = u;
    if (p.mix_color) {
      // Three leaky sums with different memories, plus some direct noise, approximate a spectrum
      // that falls steadily with frequency.
      v.pink[1] = 0.963 * v.pink[1] + 0.2965164 * u;
      v.pink[0] = 0.99765 * v.pink[0] + 0.099046 * u;
      v.pink[2] = 0.57 * v.pink[2] + 1.0526913 * u;
      noise = (v.pink[0] + v.pink[1] + v.pink[2] + 0.1848 * u) * 0.3;
    }
    double m = (o1 * p.mix_v1 + o2 * p.mix_v2 + noise * p.mix_noise) * mix_scale;
    if (p.sub != 0) {
      // The step derives from oscillator 1's, so the sub follows its modulation too: a sub of 1
      // runs an octave below, 2 two octaves.
      const double ds = d1 / sub_divisor;
      v.sub_phase = octet_wrap(v.sub_phase + ds);
      m += polyblep_wave_pw(3, v.sub_phase, ds, 0.5) * 0.5 * mix_scale;
    }
    // Dividing by tanh(2.5), about 0.987, brings a mix of 1 back out at 1; quieter signals are
    // raised about 2.5 times.
    if (p.mix_drive) m = voice_tanh(2.5 * m, exact) / std::tanh(2.5);
    if (p.hpf_on) {
      // The state follows the low part of the signal, and subtracting it leaves the highs. The
      // second pass does the same again for a steeper slope.
      v.hp[0] += (m - v.hp[0]) * (1.0 - hp_c);
      m -= v.hp[0];
      if (p.hpf_slope) {
        v.hp[1] += (m - v.hp[1]) * (1.0 - hp_c);
        m -= v.hp[1];
      }
    }

    double e = p.vcf_src == 1 ? e2 : e1;
    if (p.vcf_pol) e = -e;
    // In octaves, so the parts add before one power is taken: a full envelope at depth 1 adds 5,
    // or 32 times the cutoff.
    const double octaves = 5.0 * p.vcf_env * e + cutoff_offset + 2.0 * p.vcf_lfo * lfo;
    if (!(octaves == last_octaves)) {
      last_octaves = octaves;
      cutoff_power = exact ? std::exp2(octaves) : exp2_near(octaves);
    }
    const double fc = octet_hold(p.vcf_cut * cutoff_power, 20.0, ceiling);
    if (!(fc == last_fc)) {
      last_fc = fc;
      ladder_g = octet_ladder_g(fc, rate, exact);
    }
    const double filtered = octet_ladder_at(v.ladder, m, ladder_g, k, p.vcf_pole, exact);

    // The ramp runs even while an envelope drives the amplifier, so its level is current if the
    // amplifier mode changes mid-note.
    if (voice.gate) {
      v.gate_level = std::min(1.0, v.gate_level + gate_slew);
    } else {
      v.gate_level = std::max(0.0, v.gate_level - gate_slew);
    }
    double a = v.gate_level;
    if (!p.vca_mode) {
      a = p.vca_src == 1 ? e2 : e1;
      if (a < 0.0) a += 1.0;
    }
    v.amp_level = p.vca_level * a;

    // The LFO can only turn the level down: at full depth an LFO of 1 leaves it whole and -1
    // brings it to 0.
    const double sound = filtered * makeup * p.vca_level * a * (1.0 - 0.5 * p.vca_lfo * (1.0 - lfo)) *
                         level * 0.35 * layer_gain;
    sample = octet_voice_out(voice, roles, sound, filtered * makeup, n, silent);
    peak = std::max(peak, static_cast<double>(std::abs(sample)));
  }
  v.peak = peak;
}

GenericVoice octet_voice_start(const EngineDesign& design, double note, double rate,
                               std::uint8_t patch_index, double detune_cents,
                               std::uint64_t serial, const ControlValues& overrides) {
  const double r = rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
  // The generic start has to come first, since the slot form below writes its envelopes and state
  // onto the voice it returns.
  GenericVoice voice = generic_voice_with(design, note, r, overrides);
  const ControlValues values = overridden_control_values(design, overrides);
  const OctetPatchSettings patch = octet_patch_settings(design, patch_index == 1, values);
  octet_voice_start(voice, patch, note, voice.rate, patch_index, detune_cents, serial);
  return voice;
}

std::vector<float> octet_voice_render(const EngineDesign& design, GenericVoice& voice,
                                      std::size_t frames, const ControlValues& overrides,
                                      const CircuitCharacter& character) {
  std::vector<float> out(frames, 0.0F);
  if (!voice.octet_state) return out;
  const ControlValues values = overridden_control_values(design, overrides);
  // The Quint reads its own controls and patch, so it branches off before the Octet settings are
  // built.
  if (octet_family_model(design.features) == OctetFamilyModel::Quint) {
    quint_voice_render(quint_voice_controls(design, values), quint_patch_settings(design, values), character,
                       no_oscillator_note(design.features).has_value(), note_frequency(design, voice.note),
                       note_frequency(design, 60.0), voice, out);
    return out;
  }
  const OctetSettings settings = octet_settings(design, values);
  const OctetPatchSettings patch = octet_patch_settings(design, voice.octet_state->patch == 1, values);
  // The call holds references to the settings and the patch, so both must be locals that outlive
  // the render.
  const OctetVoiceCall call{settings,
                            patch,
                            character,
                            no_oscillator_note(design.features).has_value(),
                            note_frequency(design, voice.note),
                            note_frequency(design, 60.0)};
  octet_voice_render(call, voice, out);
  return out;
}

}  // namespace engine
