/*
 * Renders a voice by mixing a ramp and a pulse oscillator, a second oscillator, a sub-oscillator
 * and noise, then passing the mix through a high-pass, a two-section filter, an amplifier and a
 * chorus. duophonic_read turns the controls into DuophonicSettings once per call, for the bound
 * slots and for the design alike, and the facts about the design decide which parts take effect.
 * The render sets the target pitch first, since the glide measures its way to it. DuophonicState
 * keeps the high-pass memory, the glide steps and the chorus line between calls; oscillators,
 * envelopes and filter memory live in the voice.
 */
#include "engine/src/models/generic/voice/duophonic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/tables/table_model.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voice_dsp.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The binding and both readers are built on this one table, so the two ways of reading the
// settings look up the same names.
const std::array<std::string_view, kDuophonicControlCount> kDuophonicControlNames = {
    "saw_on",       "pulse_on",       "sub_level",        "noise_level",       "osc2_level",
    "bend",         "bend_pitch_depth", "tuning",         "transpose",         "octave",
    "glide",        "glide_law",      "pwm_source",       "width",             "osc2_wave",
    "osc2_octave",  "osc2_tune",      "osc1_level",       "waveform_position", "hpf_step",
    "cutoff",       "filter_key_track", "resonance",      "env_mod",           "env_polarity",
    "mod_wheel",    "filter_lfo",     "bend_filter_depth", "vca_mode",         "volume",
    "lfo_rate",     "lfo_depth",      "lfo_trigger",      "lfo_delay",         "chorus_i",
    "chorus_ii",    "filter_decay",
};

namespace {

constexpr double kDuophonicTwoPi = 2.0 * std::numbers::pi;
// The high-pass's four steps.
constexpr std::array<double, 4> kDuophonicHpfHz = {0.0, 100.0, 300.0, 800.0};
// The 24 dB pair's Q at resonance 0 and its growth to resonance 1.
constexpr double kDuophonicBaseQ = 0.70710678;
// A factor, not a sum: resonance 1 gives a Q of 0.7071 x 5.6569, about 4, and resonance 0.5 gives
// about 1.68.
constexpr double kDuophonicQSpan = 5.65685425898476;

using DuophonicReader = FallbackControlReader<DuophonicControl, kDuophonicControlCount>;

// Rounds to the nearest wave number and holds it to 2: 1.4 gives 1 and 3.6 gives 2.
std::uint64_t duophonic_wave(double x) {
  return std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(x), 2);
}

DuophonicSettings duophonic_read(const DuophonicDesignFacts& facts, const DuophonicReader& in) {
  const CircuitCharacter& character = in.character();
  using C = DuophonicControl;
  DuophonicSettings s;
  s.facts = facts;
  s.ramp = in.on(C::SawOn);
  s.pulse = in.on(C::PulseOn);
  // A level counts only where the design has that part, so a raised sub level in a design without
  // a sub-oscillator still leaves the voice silent.
  const bool any_source = s.ramp || s.pulse || (facts.sub && in.value(C::SubLevel) > 0.0) ||
                          (facts.noise && in.value(C::NoiseLevel) > 0.0) ||
                          (facts.second && in.value(C::Osc2Level) > 0.0);
  s.silent = !facts.oscillator || !any_source;

  const double bend = in.clamped(C::Bend, -1.0, 1.0);
  // The bend depth is in semitones: a depth of 2 at half bend adds 100 cents.
  const double cents = in.value(C::BendPitchDepth) * bend * 100.0 + in.value(C::Tuning) + character.detune_cents;
  const double transpose = in.on(C::Transpose) ? 2.0 : 1.0;
  // The octave control is rounded to whole octaves; octave 1 with the transpose switch on makes
  // the pitch four times as high.
  const double octave = in.has(C::Octave) ? std::exp2(round_half_away(in.value(C::Octave))) : 1.0;
  s.pitch_factor = std::exp2(cents / 1200.0) * octave * transpose;

  s.glide = in.has(C::Glide);
  s.glide_seconds = std::max(in.value(C::Glide), 0.0);
  s.glide_law_present = in.has(C::GlideLaw);
  s.glide_law = std::min<std::int64_t>(
      std::max<std::int64_t>(common::saturating_nearest<std::int64_t>(in.value(C::GlideLaw)), 0), 2);

  s.pwm = in.on(C::PwmSource);
  const double w = clamp_to(in.knob(C::Width), 0.0, 1.0);
  s.pwm_depth = 0.45 * w;
  // The width knob spans 0.1 to 0.9 when set by hand: 0 gives 0.1, 0.5 gives 0.5 and 1 gives 0.9.
  s.manual_width = std::min(0.95, std::max(0.05, 0.1 + 0.8 * w));

  s.sub_level = facts.sub ? in.clamped(C::SubLevel, 0.0, 1.0) : 0.0;
  s.noise_level = facts.noise ? in.clamped(C::NoiseLevel, 0.0, 1.0) : 0.0;
  s.level1 = facts.first_level ? in.clamped(C::Osc1Level, 0.0, 1.0) : 1.0;
  if (facts.second) {
    s.wave2 = duophonic_wave(in.value(C::Osc2Wave));
    const double octaves = in.clamped(C::Osc2Octave, -2.0, 2.0);
    const double tune = in.clamped(C::Osc2Tune, -100.0, 100.0);
    s.level2 = in.clamped(C::Osc2Level, 0.0, 1.0);
    // The octave setting is not rounded here, so 0.5 shifts by half an octave; octave 1 with 100
    // cents gives a ratio of about 2.119.
    s.ratio = std::exp2(octaves + tune / 1200.0);
    s.second_sounds = s.level2 > 0.0;
    if (in.has(C::WaveformPosition)) s.wave1 = duophonic_wave(in.value(C::WaveformPosition));
  }
  const double switches = (s.ramp ? 1.0 : 0.0) + (s.pulse ? 1.0 : 0.0);
  // Ramp and pulse both play at level1, so each switch counts it once. Both on at 1, with a second
  // level of 1 and a sub level of 0.5, sum to 3.5 and the mix is divided by that; sums below 1 are
  // not raised.
  s.normaliser = 1.0 / std::max(switches * s.level1 + s.level2 + s.sub_level + s.noise_level, 1.0);

  if (facts.highpass) {
    // Rounded and held to the table's ends: 1.6 picks entry 2, 300 Hz, and anything above 3 picks
    // 800 Hz. Entry 0 switches the high-pass off in the render.
    const double step = round_half_away(std::max(in.value(C::HpfStep), 0.0));
    s.hpf_hz = kDuophonicHpfHz[static_cast<std::size_t>(std::min(step, 3.0))];
  }

  s.cutoff_hz = knob_cutoff_hz(in.knob(C::Cutoff));
  s.key_track = in.clamped(C::FilterKeyTrack, 0.0, 1.0);
  s.resonance = in.knob(C::Resonance) * (1.0 - character.resonance_loss);
  // In octaves of cutoff: the envelope opens the filter by up to 5, or closes it by as much with
  // the polarity switched.
  s.env_depth = 5.0 * clamp_to(in.knob(C::EnvMod), 0.0, 1.0) *
                (in.on(C::EnvPolarity) ? -1.0 : 1.0);
  s.filter_bend = bend * in.clamped(C::BendFilterDepth, 0.0, 1.0) * 2.0;
  s.filter_on_env2 = in.has(C::FilterDecay);

  const double wheel = in.has(C::ModWheel) ? in.clamped(C::ModWheel, 0.0, 1.0) : 0.0;
  if (facts.lfo) {
    s.lfo_rate = in.value(C::LfoRate);
    const double d = clamp_to(in.taper(C::LfoDepth), 0.0, 1.0);
    // The wheel closes part of the gap between the set depth and full depth: depth 0.4 with the
    // wheel at 0.5 gives 0.7, which at 50 cents is a swing of 35 cents either way. The filter's
    // LFO depth below follows the same rule.
    s.pitch_lfo = ((1.0 - d) * wheel + d) * facts.pitch_lfo_cents;
  }
  const double f = in.clamped(C::FilterLfo, 0.0, 1.0);
  s.filter_lfo = (f + wheel * (1.0 - f)) * facts.filter_lfo_octaves;
  s.lfo_delay = in.on(C::LfoTrigger) ? 0.0 : std::max(in.value(C::LfoDelay), 0.0);

  s.gate_amp = in.on(C::VcaMode);
  s.gain = in.knob(C::Volume);
  if (facts.chorus) {
    s.chorus_i = in.on(C::ChorusI);
    s.chorus_ii = in.on(C::ChorusII);
  }
  return s;
}

// The first call of a legato voice turns the note-on side's glide into
// the design's law.
void duophonic_glide_setup(const DuophonicSettings& s, GenericVoice& voice, DuophonicState& state) {
  // At least one sample, so that a glide time of 0 does not divide by zero.
  const double samples = std::max(s.glide_seconds * voice.rate, 1.0);
  voice.glide_step = (voice.target_hz - voice.current_hz) / samples;
  // Without a law control the straight step in Hz just set is kept. It also serves when either
  // pitch is not above 0, where the logarithm below would have no finite value.
  if (!s.glide_law_present || !(voice.target_hz > 0.0) || !(voice.current_hz > 0.0)) return;
  const double octaves = std::log2(voice.target_hz / voice.current_hz);
  voice.glide_step = 0.0;
  state.glide_log_step = 0.0;
  state.glide_log_coeff = 0.0;
  switch (s.glide_law) {
    case 0:
      // Law 0 has a constant rate of one octave per glide time, so two octaves take twice as long.
      // Law 1 below spreads whatever distance there is over the one glide time.
      state.glide_log_step = (octaves < 0.0 ? -1.0 : 1.0) / samples;
      break;
    case 1:
      state.glide_log_step = octaves / samples;
      break;
    default:
      // Each sample covers this share of what is left, so after the glide time a hundredth of the
      // distance in octaves remains.
      state.glide_log_coeff = 1.0 - std::exp(-std::log(100.0) / samples);
      break;
  }
  if (octaves == 0.0) voice.gliding = false;
}

// Sets the pitch exactly on the target, leaving no rounding error, and clears the logarithmic
// steps, which would otherwise take precedence over a later straight glide.
void duophonic_arrive(GenericVoice& voice, DuophonicState& state) {
  voice.current_hz = voice.target_hz;
  voice.gliding = false;
  state.glide_log_step = 0.0;
  state.glide_log_coeff = 0.0;
}

void duophonic_glide_tick(GenericVoice& voice, DuophonicState& state) {
  if (!voice.gliding) {
    // Outside a glide the pitch follows the target at once, so bend and tuning changes apply from
    // the next call.
    voice.current_hz = voice.target_hz;
    return;
  }
  if (state.glide_log_step != 0.0 || state.glide_log_coeff > 0.0) {
    // Measured afresh every sample, because the target may move between calls while the glide
    // runs.
    const double octaves = std::log2(voice.target_hz / voice.current_hz);
    const double step = state.glide_log_coeff > 0.0 ? octaves * state.glide_log_coeff : state.glide_log_step;
    const bool crossed = (step > 0.0 && octaves < 0.0) || (step < 0.0 && octaves > 0.0);
    // Ends the glide within half a cent, or when the next step would reach or pass the target. The
    // half cent is what ends law 2, whose steps shrink with the distance; the crossing test
    // catches a target that has moved to the other side of the pitch.
    if (std::fabs(octaves) * 1200.0 < 0.5 || crossed || std::fabs(step) >= std::fabs(octaves)) {
      duophonic_arrive(voice, state);
    } else {
      voice.current_hz *= std::exp2(step);
    }
    return;
  }
  const double step = voice.glide_step;
  // A step of 0 would never reach the target, so the glide ends at once.
  if (step == 0.0) {
    duophonic_arrive(voice, state);
    return;
  }
  voice.current_hz += step;
  if (step > 0.0 ? voice.current_hz >= voice.target_hz : voice.current_hz <= voice.target_hz) {
    duophonic_arrive(voice, state);
  }
}

// One direct-form section of the 24 dB filter on its current coefficients.
double duophonic_section_tick(VoiceBiquad& section, double x) {
  const double y = section.b0 * x + section.b1 * section.x1 + section.b2 * section.x2 -
                   section.a1 * section.y1 - section.a2 * section.y2;
  section.x2 = section.x1;
  section.x1 = x;
  section.y2 = section.y1;
  section.y1 = y;
  return y;
}

// Both sections designed for `cutoff_hz`, as the pair's own tick designs
// them, the Q already found for the call.
void duophonic_filter_design(VoiceBiquadPair& pair, double cutoff_hz, double q, double rate) {
  biquad_design(pair.first, cutoff_hz, q, rate, pair.mode);
  // Only the coefficients are copied; each section keeps its own past samples, as the second
  // filters the output of the first.
  pair.second.b0 = pair.first.b0;
  pair.second.b1 = pair.first.b1;
  pair.second.b2 = pair.first.b2;
  pair.second.a1 = pair.first.a1;
  pair.second.a2 = pair.first.a2;
}

std::size_t duophonic_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                             std::span<float> /*right*/) {
  const auto* binding = render.binding.model_voice_as<DuophonicVoiceBinding>();
  auto* state = voice.model_state.as<DuophonicState>();
  if (binding == nullptr || state == nullptr) {
    fallback_stateless_call(out);
    return out.size();
  }
  const CircuitCharacter& character = render.character;
  const DuophonicSettings s = duophonic_settings(*binding, render.values, character);
  if (s.silent) {
    fallback_silent_call(voice, out);
    return out.size();
  }
  const double rate = voice.rate;
  voice.target_hz = note_frequency(render.binding.voice, render.values, voice.note) * s.pitch_factor;
  // Runs before the voice's first sample only, and after target_hz is set, because the setup
  // divides the distance to it into steps.
  if (voice.sample_counter == 0 && voice.gliding && s.glide) duophonic_glide_setup(s, voice, *state);
  voice.osc.waveform = s.wave1.value_or(0);
  // osc3 is the pulse, whose width is set per sample below; osc4 is the sub-oscillator, run at
  // half the pitch with a fixed even width.
  voice.osc3.waveform = 1;
  voice.osc4.waveform = 1;
  voice.osc4.width = 0.5;
  voice.osc2.waveform = s.wave2;

  // A value of 1 means no high-pass. At 300 Hz and 48000 samples a second it is about 0.962, so
  // the running average below moves by about 0.038 of the difference each sample.
  const double hpf_c = s.hpf_hz > 0.0 ? 1.0 / (kDuophonicTwoPi * s.hpf_hz / rate + 1.0) : 1.0;
  // Octaves of cutoff counted from note 60: note 72 with full tracking adds 1, note 48 takes 1
  // away.
  const double key = (voice.note - 60.0) * s.key_track / 12.0;
  const bool lfo = s.facts.lfo;
  const double lfo_increment = s.lfo_rate / rate;
  // The delay works as a fade-in from the voice's first sample and not as a wait: 0.5 s at 48000
  // samples a second is 24000 samples, and halfway through the LFO has half its depth.
  const double fade = common::round_half_away(s.lfo_delay * rate);
  const bool wobble = character.vibrato_depth > 0.0;
  const double wobble_step = kDuophonicTwoPi * character.vibrato_rate;
  const double bleed = character.amp_bleed;
  const bool dropout = character.dropout_width > 0.0;
  const double ramp_level = s.ramp ? s.level1 : 0.0;
  // The LFO's value is asked for only where it moves something; its phase
  // runs on regardless.
  const bool lfo_pitch = lfo && s.pitch_lfo != 0.0;
  const bool lfo_wanted = lfo && (s.pitch_lfo != 0.0 || s.pwm || s.filter_lfo != 0.0);
  // The pair's Q as its tick finds it, once per call; without an envelope
  // depth or a filter LFO the cutoff stands still and the pair is designed
  // once.
  const double q = std::isfinite(s.resonance)
                       ? kDuophonicBaseQ * std::pow(kDuophonicQSpan, std::clamp(s.resonance, 0.0, 1.0))
                       : kDuophonicBaseQ;
  // Key tracking and bend do not move within a call, so they need no redesign per sample.
  const bool still_cutoff = s.env_depth == 0.0 && !(lfo && s.filter_lfo != 0.0);
  if (s.facts.filter && still_cutoff) {
    duophonic_filter_design(voice.filter, s.cutoff_hz * std::exp2(key + s.filter_bend), q, rate);
  }
  const double pulse_level = s.pulse ? s.level1 : 0.0;

  for (float& sample : out) {
    const double n = static_cast<double>(voice.sample_counter);
    voice.sample_counter += 1;
    duophonic_glide_tick(voice, *state);
    double f = voice.current_hz;
    double e = 0.0;
    if (lfo) {
      voice.lfo_phase += lfo_increment;
      if (voice.lfo_phase >= 1.0) voice.lfo_phase -= std::floor(voice.lfo_phase);
      if (lfo_wanted) {
        const double ramp = fade > 0.0 ? std::min(n / fade, 1.0) : 1.0;
        e = std::sin(kDuophonicTwoPi * voice.lfo_phase) * ramp;
      }
      if (lfo_pitch) f *= std::exp2(s.pitch_lfo * e / 1200.0);
    }
    if (wobble) f *= std::exp2(std::sin(wobble_step * n / rate) * character.vibrato_depth / 1200.0);
    // The LFO swings the width around 0.5 by at most 0.45, which keeps it between 0.05 and 0.95,
    // so the pulse never narrows to nothing.
    const double h = s.pwm ? std::min(0.95, std::max(0.05, s.pwm_depth * e + 0.5)) : s.manual_width;
    voice.osc3.width = h;
    // These three turn even at level 0, so a source switched on during a note joins with its phase
    // already running. The second oscillator below stands still while its level is 0.
    const double ramp = fallback_osc_tick(voice.osc, f, rate);
    const double pulse = fallback_osc_tick(voice.osc3, f, rate);
    const double sub = fallback_osc_tick(voice.osc4, f * 0.5, rate);
    voice.osc2.width = h;
    const double second = s.second_sounds ? fallback_osc_tick(voice.osc2, f * s.ratio, rate) : 0.0;
    voice.seed = voice.seed * 1664525U + 1013904223U;
    // Drops the low 8 bits and scales the rest to the range from -1 up to, but not including, 1: a
    // seed of 2147483648 shifts to 8388608, which is half of 16777216 and gives 0.
    const double white = static_cast<double>(voice.seed >> 8) / 16777216.0 * 2.0 - 1.0;
    double mix = (white * s.noise_level + sub * s.sub_level + second * s.level2 + ramp * ramp_level +
                  pulse * pulse_level) *
                 s.normaliser;
    if (hpf_c < 1.0) {
      // state->hpf follows the slow part of the mix, and subtracting it leaves the high part.
      state->hpf += (mix - state->hpf) * (1.0 - hpf_c);
      mix -= state->hpf;
    }
    const double a = envelope_tick(voice.amp_env);
    // The second envelope runs only when the design has a filter decay of its own; otherwise the
    // filter shares the value already taken, so the amplitude envelope advances once a sample and
    // not twice.
    const double fe = s.filter_on_env2 ? envelope_tick(voice.mod_env) : a;
    double y = mix;
    if (s.facts.filter) {
      if (!still_cutoff) {
        // Every influence is summed in octaves before one conversion: an envelope at 0.5 with a
        // depth of 5 raises the cutoff by 2.5 octaves.
        const double octaves = key + e * s.filter_lfo + fe * s.env_depth + s.filter_bend;
        duophonic_filter_design(voice.filter, s.cutoff_hz * std::exp2(octaves), q, rate);
      }
      y = duophonic_section_tick(voice.filter.second, duophonic_section_tick(voice.filter.first, mix));
    }
    double o = y;
    if (s.facts.amplifier) {
      // In gate mode the level is simply on or off with the key, though the envelope still
      // advances above.
      voice.amp_level = (s.gate_amp ? (voice.gate ? 1.0 : 0.0) : a) * s.gain;
      o = voice.amp_level * y;
      // The bleed skips the amplifier's level, so a little of the filter's output is heard even
      // when that level is 0.
      if (bleed > 0.0) o += bleed * y;
    }
    // Mutes the first dropout_width seconds of every period, timed from the voice's start. It
    // stands before the chorus, which goes on being fed, with zeros.
    if (dropout && character.dropout_width > std::fmod(n / rate, character.dropout_period)) o = 0.0;
    const auto [c1, c2] = chorus_modes_tick(state->chorus, o, s.chorus_i, s.chorus_ii, rate);
    // Counted before the clamp hides it, at most once per sample even when both outputs exceed 1.
    // Only the first output is written.
    if (std::fabs(c1) > 1.0 || std::fabs(c2) > 1.0) voice.clip_count += 1;
    sample = static_cast<float>(std::clamp(c1, -1.0, 1.0));
  }
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> duophonic_bind(const EngineDesign& design, const TrimmedSlots& values) {
  return std::make_shared<DuophonicVoiceBinding>(design, values);
}

}  // namespace

DuophonicDesignFacts duophonic_design_facts(const EngineDesign& design) {
  DuophonicDesignFacts facts;
  facts.oscillator = has_feature(design, "oscillator");
  facts.filter = has_feature(design, "filter");
  facts.amplifier = has_feature(design, "amplifier");
  facts.lfo = has_feature(design, "lfo");
  facts.second = has_block_ids(design, {"duophonic-oscillator-allocation"});
  facts.sub = has_feature(design, "suboscillator") ||
              has_block_ids(design, {"duophonic-oscillator-allocation", "sub-oscillator"});
  facts.noise = has_feature(design, "noise");
  facts.highpass = has_feature(design, "highpass");
  facts.chorus = has_feature(design, "chorus");
  facts.first_level = has_block_ids(design, {"duophonic-oscillator-allocation", "oscillator-mixer"});
  // A range stated among the design's figures wins; otherwise the LFO moves the pitch by 50 cents
  // and the filter by 1 octave at full depth.
  facts.pitch_lfo_cents = duophonic_stated(design.figures, "DCO LFO modulation range", "cents").value_or(50.0);
  facts.filter_lfo_octaves =
      duophonic_stated(design.figures, "VCF LFO modulation range", "octaves").value_or(1.0);
  return facts;
}

// The facts and the control lookup are worked out here, so the render does not search the design
// at each call.
DuophonicVoiceBinding::DuophonicVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      facts(duophonic_design_facts(design)),
      controls(design, values, kDuophonicControlNames) {}

DuophonicSettings duophonic_settings(const DuophonicVoiceBinding& binding, const TrimmedSlots& values,
                                     const CircuitCharacter& character) {
  return duophonic_read(binding.facts,
                        DuophonicReader(binding.controls, values, kDuophonicControlNames, character));
}

DuophonicSettings duophonic_settings(const EngineDesign& design, const ControlValues& values,
                                     const CircuitCharacter& character) {
  return duophonic_read(duophonic_design_facts(design),
                        DuophonicReader(design, values, kDuophonicControlNames, character));
}

// The chorus line is made for the rate once, with the state; start only clears it.
DuophonicState::DuophonicState(double rate) : chorus(chorus_modes_line_new(rate)) {}

// Removes what an earlier note left behind. The logarithmic steps matter most:
// duophonic_glide_setup leaves them alone when there is no glide law, and duophonic_glide_tick
// would follow an old one instead of the straight step.
void DuophonicState::start(GenericVoice& /*voice*/, const ModelVoiceStart& /*start*/) {
  hpf = 0.0;
  glide_log_step = 0.0;
  glide_log_coeff = 0.0;
  fallback_chorus_clear(chorus);
}

std::unique_ptr<ModelVoiceState> duophonic_state_new(const GenericVoiceBinding& /*binding*/, double rate) {
  return std::make_unique<DuophonicState>(rate);
}

VoiceModelEntry duophonic_voice_model() {
  return VoiceModelEntry{duophonic_render, duophonic_bind, duophonic_state_new};
}

}  // namespace engine
