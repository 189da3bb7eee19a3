/*
 * Renders a two-oscillator voice with two modulation buses, one fed by an envelope and oscillator
 * B, the other by the LFO and noise under the wheel. The controls come from one template that runs
 * over three kinds of reader: by name from a map, to record slots for a binding, and by position
 * from those slots. Tapers follow the reading, and the circuit's calibration is applied when a
 * block is rendered. The voice state, envelope updates, ladder and output stage are the ones the
 * Octet's voice uses, so the voice must have been started with an OctetVoice.
 */
#include "engine/src/models/octet/voice/quint_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/octet/voice/octet_voice.h"

namespace engine {
namespace {

// Non-finite values become 0 before the clamp, which would let a NaN through.
double quint_unit(double x) { return std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0); }
bool quint_on(double x) { return x >= 0.5; }

// Every control in one fixed order, so a binding replays the reads by
// position. Tapers are applied by the callers that know them.
template <class Read>
QuintVoiceControls quint_controls_read(Read& read) {
  QuintVoiceControls c;
  c.bend_pitch_depth = read("bend_pitch_depth");
  // The bend runs both ways from its centre, so it has its own limits of -1 to 1 instead of
  // quint_unit.
  const double bend = read("bend");
  c.bend = std::isfinite(bend) ? std::clamp(bend, -1.0, 1.0) : 0.0;
  c.tuning = read("tuning");
  c.volume = quint_unit(read("volume"));
  c.a_freq = read("a_freq");
  c.b_freq = read("b_freq");
  c.b_fine = read("b_fine");
  c.a_saw = quint_on(read("a_saw"));
  c.a_tri = quint_on(read("a_tri"));
  c.a_pulse = quint_on(read("a_pulse"));
  c.b_saw = quint_on(read("b_saw"));
  c.b_tri = quint_on(read("b_tri"));
  c.b_pulse = quint_on(read("b_pulse"));
  c.resonance = read("resonance");
  c.env_mod = read("env_mod");
  c.pmod_fenv = quint_unit(read("pmod_fenv"));
  c.pmod_oscb = quint_unit(read("pmod_oscb"));
  c.pmod_freqa = quint_on(read("pmod_freqa"));
  c.pmod_freqb = quint_on(read("pmod_freqb"));
  c.pmod_pwa = quint_on(read("pmod_pwa"));
  c.pmod_pwb = quint_on(read("pmod_pwb"));
  c.pmod_filt = quint_on(read("pmod_filt"));
  c.wmod_mix = quint_unit(read("wmod_mix"));
  // The two reads stay in separate statements because C++ leaves the order of operands in a sum
  // open, and a binding replays its slots by position. Their sum is held to 1, so 0.7 and 0.6 give
  // full modulation.
  const double lfo_init = read("lfo_init");
  const double wheel = read("mod_wheel");
  c.wheel_amount = quint_unit(lfo_init + wheel);
  c.wmod_freqa = quint_on(read("wmod_freqa"));
  c.wmod_freqb = quint_on(read("wmod_freqb"));
  c.wmod_pwa = quint_on(read("wmod_pwa"));
  c.wmod_pwb = quint_on(read("wmod_pwb"));
  c.wmod_filt = quint_on(read("wmod_filt"));
  return c;
}

// Applied after the read, so both the map form and the slot form shape the raw values in the same
// way. A control without a taper keeps its value.
void quint_apply_tapers(QuintVoiceControls& c, std::uint8_t resonance, std::uint8_t env_mod) {
  if (resonance != kNoTaper) c.resonance = apply_taper_code(resonance, c.resonance);
  if (env_mod != kNoTaper) c.env_mod = apply_taper_code(env_mod, c.env_mod);
}

// The circuit's calibration of a control, when it has one.
double quint_calibrated(const CircuitCharacter& character, std::string_view name, double v) {
  const auto found = character.control_trims.find(name);
  if (found == character.control_trims.end()) return v;
  // With a scale of 0.9, an offset of 0.05 and a gain of 1, a control at 1 becomes 0.95. The clamp
  // applies only to a control that has a trim.
  return std::clamp((v * found->second.scale + found->second.offset) * found->second.gain, 0.0, 1.0);
}

// The switched-in waves at `phase`, their sum over the square root of
// their count.
double quint_osc(bool saw, bool tri, bool pulse, double scale, double phase, double step, double width) {
  // The scale is the square root of the number of waves, so 0 means none is on, and returning here
  // avoids dividing by it. Three waves are divided by about 1.73, so adding waves raises the level
  // less than a plain sum would.
  if (scale == 0.0) return 0.0;
  double sum = 0.0;
  if (saw) sum += polyblep_wave_pw(1, phase, step, width);
  if (tri) sum += polyblep_wave_pw(0, phase, step, width);
  if (pulse) sum += polyblep_wave_pw(2, phase, step, width);
  return sum / scale;
}

}  // namespace

QuintVoiceControls quint_voice_controls(const EngineDesign& design, const ControlValues& values) {
  OctetMapRead read{design.controls, values, {}};
  QuintVoiceControls c = quint_controls_read(read);
  quint_apply_tapers(c, taper_code_of(design.tapers, "resonance"), taper_code_of(design.tapers, "env_mod"));
  return c;
}

// Runs the same reading template as the rendering forms with a reader that notes each slot. The
// controls it builds are thrown away; the recorded order in sources_ is the result. The taper
// codes are kept so that the slot form needs no design.
QuintVoiceBinding::QuintVoiceBinding(const EngineDesign& design, const TrimmedSlots& slots)
    : resonance_taper(taper_code_of(design.tapers, "resonance")),
      env_mod_taper(taper_code_of(design.tapers, "env_mod")) {
  OctetBindingRead read{slots, sources_, {}};
  (void)quint_controls_read(read);
}

QuintVoiceControls quint_voice_controls(const QuintVoiceBinding& binding, const TrimmedSlots& values) {
  // A new reader starts at the first recorded source, so each call replays the whole sequence from
  // the beginning.
  OctetSlotRead read{binding.sources(), values};
  QuintVoiceControls c = quint_controls_read(read);
  quint_apply_tapers(c, binding.resonance_taper, binding.env_mod_taper);
  return c;
}

void quint_voice_render(const QuintVoiceControls& c, const OctetPatchSettings& p,
                        const CircuitCharacter& roles, bool no_oscillator, double note_hz,
                        double middle_c_hz, GenericVoice& voice, std::span<float> out) {
  if (!voice.octet_state) {
    std::fill(out.begin(), out.end(), 0.0F);
    return;
  }
  OctetVoice& v = *voice.octet_state;
  const double rate = voice.rate;
  // The loop still runs for a silent voice, so its envelopes and phases keep time; a NaN volume
  // also counts as silent.
  const bool silent = no_oscillator || (p.mix_v1 <= 0.0 && p.mix_v2 <= 0.0 && p.mix_noise <= 0.0) ||
                      !(c.volume > 0.0);
  octet_envelopes_follow(voice, p, 1.0, 1.0);  // no key follow
  voice.target_hz = note_hz * std::exp2((v.detune_cents + roles.detune_cents + c.tuning +
                                         c.bend_pitch_depth * c.bend * 100.0) /
                                        1200.0);

  // Oscillator A's control is in semitones: 12 doubles the pitch.
  const double ra = std::exp2(c.a_freq / 12.0);
  // Semitones and cents are joined as octaves in one power. With key tracking off, the middle C
  // ratio cancels the note that current_hz carries, and the low setting divides by 64.
  const double rb = std::exp2(c.b_freq / 12.0 + c.b_fine / 1200.0) * (p.v2_key ? 1.0 : middle_c_hz / note_hz) *
                    (p.v2_low ? 1.0 / 64.0 : 1.0);
  const double na = std::sqrt(static_cast<double>(int{c.a_saw} + int{c.a_tri} + int{c.a_pulse}));
  const double nb = std::sqrt(static_cast<double>(int{c.b_saw} + int{c.b_tri} + int{c.b_pulse}));
  const double mix_scale = 1.0 / std::max(1.0, p.mix_v1 + p.mix_v2 + p.mix_noise);
  const double ceiling = 0.45 * rate;
  const double q = quint_calibrated(roles, "resonance", c.resonance);
  const double env_mod = quint_unit(quint_calibrated(roles, "env_mod", c.env_mod));
  // Full resonance gives a feedback of at most 3.9 when there is no loss, just below the 4 or so
  // where a four-stage ladder oscillates by itself. A loss of 0.1 brings it to 3.51.
  const double k = q * (1.0 - roles.resonance_loss) * 3.9;
  const double makeup = 1.0 + k / 2.0;
  const double env_depth = 5.0 * env_mod;
  const double key_offset = (voice.note - 60.0) * p.vcf_key / 12.0;
  const double lfo_step = p.lfo_rate / rate;
  const double level = 2.0 * c.volume;

  double peak = 0.0;
  for (float& sample : out) {
    const double n = static_cast<double>(voice.sample_counter);
    voice.sample_counter += 1;
    glide_tick(voice);
    v.lfo_phase += lfo_step;
    if (v.lfo_phase >= 1.0) v.lfo_phase -= 1.0;
    const double phi = v.lfo_phase;
    // A wave number other than 1 or 2 gives the triangle, which starts at -1 and peaks at half a
    // turn.
    const double lfo = p.lfo_wave == 1   ? 2.0 * phi - 1.0
                       : p.lfo_wave == 2 ? (phi < 0.5 ? 1.0 : -1.0)
                                         : 1.0 - 4.0 * std::abs(phi - 0.5);
    // This one draw serves both as the wheel's noise source and as the mixer's noise, so the two
    // move together within a sample.
    const double u = octet_voice_random(v.rng);
    // A crossfade: a mix of 0 passes the LFO alone and 1 the noise alone, and the wheel then
    // scales the result.
    const double wm = (c.wmod_mix * u + (1.0 - c.wmod_mix) * lfo) * c.wheel_amount;
    // Here amp_env drives the filter and the modulation bus, while mod_env drives the amplifier
    // further down, so the field names do not tell their roles.
    const double e1 = envelope_tick(voice.amp_env);
    const double e2 = envelope_tick(voice.mod_env);
    // Oscillator B has not been rendered yet for this sample, so its previous output is used; that
    // is what lets it modulate its own pitch and width.
    const double pm = c.pmod_fenv * e1 + c.pmod_oscb * v.osc2_out;
    // The first bus reaches 12 semitones for a value of 1 and the wheel bus 2, so 0.5 on the first
    // alone raises the pitch by 6.
    const double fa = std::exp2(((c.pmod_freqa ? 12.0 * pm : 0.0) + (c.wmod_freqa ? 2.0 * wm : 0.0)) / 12.0);
    const double fb = std::exp2(((c.pmod_freqb ? 12.0 * pm : 0.0) + (c.wmod_freqb ? 2.0 * wm : 0.0)) / 12.0);
    const double wa = octet_hold(p.osc1.pw + 0.45 * ((c.pmod_pwa ? pm : 0.0) + (c.wmod_pwa ? wm : 0.0)), 0.05, 0.95);
    const double wb = octet_hold(p.osc2.pw + 0.45 * ((c.pmod_pwb ? pm : 0.0) + (c.wmod_pwb ? wm : 0.0)), 0.05, 0.95);
    const double f0 = octet_wobble(voice.current_hz, roles, n, rate);
    const double da = octet_hold(ra * f0 * fa / rate, 0.0, 0.5);
    const double sa = quint_osc(c.a_saw, c.a_tri, c.a_pulse, na, v.osc1_phase, da, wa);
    v.osc1_phase += da;
    if (v.osc1_phase >= 1.0) {
      v.osc1_phase -= std::floor(v.osc1_phase);
      // The reset comes before oscillator B is rendered, so it starts its cycle again in this
      // sample.
      if (p.v2_sync) v.osc2_phase = 0.0;
    }
    const double db = octet_hold(f0 * rb * fb / rate, 0.0, 0.5);
    const double sb = quint_osc(c.b_saw, c.b_tri, c.b_pulse, nb, v.osc2_phase, db, wb);
    v.osc2_phase += db;
    v.osc2_phase -= std::floor(v.osc2_phase);
    v.osc2_out = sb;
    // All terms are octaves above the set cutoff. With env_mod at 0.5 a full envelope adds 2.5,
    // while the first bus adds 3 for a value of 1 and the wheel bus 2.
    const double fc = octet_hold(p.vcf_cut * std::exp2(env_depth * e1 + key_offset + (c.pmod_filt ? 3.0 * pm : 0.0) +
                                                       (c.wmod_filt ? 2.0 * wm : 0.0)),
                                 20.0, ceiling);
    const double x = (sa * p.mix_v1 + sb * p.mix_v2 + u * p.mix_noise) * mix_scale;
    const double y = octet_ladder(v.ladder, x, fc, rate, k, true);
    v.amp_level = e2 * p.vca_level;
    // The last but one signal skips the amplifier and the volume, so the circuit's bleed stays
    // audible when the amplifier envelope has closed.
    sample = octet_voice_out(voice, roles, v.amp_level * y * makeup * level * 0.4, y * makeup, n, silent);
    peak = std::max(peak, static_cast<double>(std::abs(sample)));
  }
  v.peak = peak;
}

}  // namespace engine
