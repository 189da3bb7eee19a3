/*
 * Plays a voice of two oscillators through a mixer, a state-variable filter, an amplifier, a drive
 * stage and an optional bit-reduction and chorus path. Design lookups become facts held in the
 * binding, the controls become one TwoOscSettings record per call, and the render loop then works
 * from that record sample by sample. Pitch, LFO and envelope memories live in the GenericVoice,
 * while the filter and chorus memories live in TwoOscState, so consecutive calls continue the same
 * sound. Within a sample the envelopes tick before their levels are read, and the first oscillator
 * ticks before the second because it may reset it.
 */
#include "engine/src/models/generic/voice/two_osc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/stage_graph.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/generic/voice/envelope_power_run.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voice_dsp.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The reader takes this array together with the TwoOscControl ids, so the order here and the order
// of that enum have to change together.
const std::array<std::string_view, kTwoOscControlCount> kTwoOscControlNames = {
    "oscillator_level", "oscillator2_level", "bend",         "bend_range",
    "tuning",           "pitch_bend",        "octave",       "glide",
    "path_mix",         "bit_depth",         "chorus_level", "oscillator2_frequency",
    "oscillator2_fine", "out_drive",         "lfo_shape",    "filter_band",
    "filter_invert",    "oscillator2_sync",  "waveform_position", "oscillator2_waveform",
    "width",            "oscillator2_width", "filter_key_track",  "cutoff",
    "resonance",        "filter_morph",      "env_mod",      "volume",
    "lfo_rate",         "lfo_depth",         "lfo_delay",    "filter_lfo",
};

namespace {

constexpr double kTwoOscTwoPi = 2.0 * std::numbers::pi;
// The Q at zero resonance, about 1/sqrt(2), where the low-pass has no peak.
constexpr double kTwoOscBaseQ = 0.70710678;

// The match is directed and exact: an edge from the filter to the LFO, or one with another role
// than control, does not count.
bool two_osc_link(const EngineDesign& design, std::string_view from, std::string_view to) {
  return std::any_of(design.stage_graph.edges.begin(), design.stage_graph.edges.end(),
                     [&](const StageEdge& edge) {
                       return edge.role == "control" && edge.from == from && edge.to == to;
                     });
}

using TwoOscReader = FallbackControlReader<TwoOscControl, kTwoOscControlCount>;

// One reading for both forms, so they cannot drift apart.
TwoOscSettings two_osc_read(const TwoOscDesignFacts& facts, const TwoOscReader& in) {
  using C = TwoOscControl;
  const auto knob = [&](C id) { return in.knob(id); };
  TwoOscSettings s;
  s.facts = facts;
  s.level_mixer = in.has(C::OscillatorLevel);
  s.level1 = clamp_to(in.value(C::OscillatorLevel), 0.0, 1.0);
  s.level2 = clamp_to(in.value(C::Oscillator2Level), 0.0, 1.0);
  // With a level mixer both levels must be at or below zero. Without one the first oscillator
  // plays at full level, so only a missing oscillator feature silences the voice.
  s.silent = !facts.oscillator ||
             (s.level_mixer && in.value(C::OscillatorLevel) <= 0.0 && in.value(C::Oscillator2Level) <= 0.0);
  // Everything is brought to cents before summing: a bend of 0.5 with a range of 2 gives 0.5 * 2 *
  // 100 = 100 cents, one semitone.
  const double bend = in.has(C::Bend) ? clamp_to(in.value(C::Bend), -1.0, 1.0) * in.value(C::BendRange) * 100.0
                                      : 0.0;
  const double octave = in.has(C::Octave) ? std::exp2(round_half_away(in.value(C::Octave))) : 1.0;
  s.pitch_factor =
      std::exp2((bend + in.value(C::Tuning) + in.value(C::PitchBend) + in.character().detune_cents) / 1200.0) *
      octave;
  s.glide = in.has(C::Glide);
  s.digital = facts.bitpath || facts.chorus;
  s.path_mix = facts.bitpath ? clamp_to(in.value(C::PathMix), 0.0, 1.0) : 0.0;
  // Signed samples of n bits have 2^(n-1) steps on each side of zero: 8 bits give 128, and the
  // lower limit of 1 bit gives 1, so the later division by steps never meets zero.
  const double bits = std::min(16.0, std::max(1.0, round_half_away(in.value(C::BitDepth))));
  s.steps = std::exp2(bits - 1.0);
  s.chorus_level = facts.chorus ? clamp_to(in.value(C::ChorusLevel), 0.0, 1.0) : 0.0;
  // The coarse control snaps to whole semitones and the fine one adds cents: 7 and 0 give
  // 2^(700/1200), about 1.498.
  s.ratio = std::exp2((round_half_away(in.value(C::Oscillator2Frequency)) * 100.0 +
                       in.value(C::Oscillator2Fine)) /
                      1200.0);
  // In a design without controls these four fields keep the defaults of the record.
  if (facts.any_controls) {
    s.drive = in.has(C::OutDrive) ? clamp_to(in.value(C::OutDrive), 0.0, 1.0) : 0.0;
    s.lfo_shape = in.has(C::LfoShape) ? common::saturating_nearest<std::int64_t>(in.value(C::LfoShape)) : 0;
    s.band_pass = in.has(C::FilterBand) && in.value(C::FilterBand) >= 0.5;
    s.env_sign = in.has(C::FilterInvert) && in.value(C::FilterInvert) >= 0.5 ? -1.0 : 1.0;
  }
  s.drive_gain = 9.0 * s.drive + 1.0;
  s.sync = in.value(C::Oscillator2Sync) >= 0.5;
  // Rounded first, then wrapped onto the three waveforms, so 4 selects waveform 1.
  s.wave1 = common::saturating_nearest<std::uint64_t>(in.value(C::WaveformPosition)) % 3;
  s.wave2 = common::saturating_nearest<std::uint64_t>(in.value(C::Oscillator2Waveform)) % 3;
  // The control's 0 to 1 lands on 0.1 to 0.9, which keeps a pulse from narrowing to nothing at
  // either end.
  const auto width = [](double w) { return std::min(0.95, std::max(0.05, 0.1 + 0.8 * clamp_to(w, 0.0, 1.0))); };
  s.width1 = width(knob(C::Width));
  s.width2 = width(in.taper(C::Oscillator2Width));
  s.key_track = clamp_to(in.value(C::FilterKeyTrack), 0.0, 1.0);
  s.cutoff_hz = knob_cutoff_hz(knob(C::Cutoff));
  const double r = (1.0 - in.character().resonance_loss) * knob(C::Resonance);
  // Resonance raises Q exponentially: 0 gives 0.707, 0.5 about 1.68 and 1 about 4. A value that is
  // not finite falls back to the base Q rather than reaching the filter.
  s.q = std::isfinite(r) ? kTwoOscBaseQ * std::pow(5.65685425898476, clamp_to(r, 0.0, 1.0)) : kTwoOscBaseQ;
  s.morph = in.has(C::FilterMorph) ? in.value(C::FilterMorph) : 0.0;
  // In octaves: a fully open envelope moves the cutoff by up to five octaves, downwards when the
  // sign is inverted.
  s.env_depth = s.env_sign * 5.0 * clamp_to(knob(C::EnvMod), 0.0, 1.0);
  s.gain = knob(C::Volume);
  if (facts.lfo) {
    s.lfo_rate = in.value(C::LfoRate);
    s.lfo_depth = clamp_to(in.taper(C::LfoDepth), 0.0, 1.0);
  }
  s.lfo_delay = std::max(in.value(C::LfoDelay), 0.0);
  s.filter_lfo = clamp_to(in.value(C::FilterLfo), 0.0, 1.0);
  return s;
}

// The LFO's shape value at `phase`; the sample-and-hold draws once per
// cycle from the cycle count, so every voice holds the same levels.
double two_osc_lfo_shape(std::int64_t shape, GenericVoice& voice) {
  const double p = voice.lfo_phase;
  switch (shape) {
    case 1:
      // A triangle that starts at its bottom: phase 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
      return 1.0 - 4.0 * std::fabs(p - 0.5);
    case 2:
      return p < 0.5 ? 1.0 : -1.0;
    case 3:
      if (voice.held_counter != voice.held_cycle) {
        voice.held_cycle = voice.held_counter;
        // Unsigned arithmetic wraps by definition, so this mixing of the count is repeatable on
        // every platform.
        const std::uint64_t h = voice.held_counter * 0xBF58476D1CE4E5B9ULL - 0x298BEE3B93798BD3ULL;
        // The shift by 11 leaves 53 bits, which a double holds exactly; scaling by 2^-53 gives 0
        // up to but not including 1, then the level is spread over -1 to 1.
        voice.held_value = static_cast<double>((h >> 11) ^ (h >> 42)) * 0x1p-53 * 2.0 - 1.0;
      }
      return voice.held_value;
    default:
      return std::sin(kTwoOscTwoPi * p);
  }
}

// The state-variable filter's coefficients for one cutoff: computed once
// per call while the cutoff stands still, else per sample.
struct TwoOscSvfCoefficients {
  double k = 2.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
};

TwoOscSvfCoefficients two_osc_svf_coefficients(double cutoff_hz, double q, double rate) {
  // The tangent below grows without bound as the cutoff nears half the rate, so it is held at 0.45
  // of the rate, 21600 Hz at 48000.
  const double held = std::min(std::max(cutoff_hz, 5.0), 0.45 * rate);
  const double g = std::tan(std::numbers::pi * held / rate);
  TwoOscSvfCoefficients c;
  c.k = 1.0 / std::min(std::max(q, 0.5), 10.0);
  c.a1 = 1.0 / (1.0 + g * (g + c.k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
  return c;
}

// One step of the filter: its band-pass output, or the low-pass to notch
// to high-pass morph (a morph that is not finite gives the low-pass).
double two_osc_svf_tick(VoiceSvf& svf, const TwoOscSvfCoefficients& c, double x, bool band_pass,
                        double morph) {
  const double d = x - svf.ic2;
  const double band = c.a1 * svf.ic1 + c.a2 * d;
  const double low = svf.ic2 + c.a2 * svf.ic1 + c.a3 * d;
  // Both integrator memories are updated only after band and low have been computed from the old
  // ones. This also precedes the choice of output, so changing the morph or the band switch leaves
  // the filter's motion unbroken.
  svf.ic1 = 2.0 * band - svf.ic1;
  svf.ic2 = 2.0 * low - svf.ic2;
  if (band_pass) return band;
  const double high = x - c.k * band - low;
  const double notch = low + high;
  if (!std::isfinite(morph)) return low;
  const double m = std::clamp(morph, 0.0, 1.0);
  // The two halves meet at the notch: 0.25 gives half low-pass and half notch, 0.5 the notch alone
  // from either formula, and 1 the high-pass alone.
  if (m < 0.5) return 2.0 * m * notch + (1.0 - 2.0 * m) * low;
  return (2.0 * m - 1.0) * high + (2.0 - 2.0 * m) * notch;
}

// Reports the full frame count on each path, the two early exits included. The second channel is
// left unwritten.
std::size_t two_osc_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                           std::span<float> /*right*/) {
  const auto* binding = render.binding.model_voice_as<TwoOscVoiceBinding>();
  auto* state = voice.model_state.as<TwoOscState>();
  if (binding == nullptr || state == nullptr) {
    fallback_stateless_call(out);
    return out.size();
  }
  const CircuitCharacter& character = render.character;
  const TwoOscSettings s = two_osc_settings(*binding, render.values, character);
  if (s.silent) {
    fallback_silent_call(voice, out);
    return out.size();
  }
  const double rate = voice.rate;
  // Recomputed on each call, so tuning and bend changes reach a note that is already sounding;
  // with glide they become a new target to move towards.
  voice.target_hz = note_frequency(render.binding.voice, render.values, voice.note) * s.pitch_factor;
  voice.osc.waveform = s.wave1;
  voice.osc2.waveform = s.wave2;
  voice.osc.width = s.width1;
  voice.osc2.width = s.width2;
  // Tracking pivots on note 60: at full tracking note 72 doubles the cutoff and note 48 halves it.
  const double cutoff_hz = s.cutoff_hz * std::exp2((voice.note - 60.0) * s.key_track / 12.0);
  const bool lfo = s.facts.lfo;
  // At depth 0 the LFO moves nothing: its phase and cycle count run on
  // and the sample-and-hold, drawn from the cycle count alone, gives the
  // same level whenever it is drawn.
  const bool lfo_moves = lfo && s.lfo_depth != 0.0;
  const double lfo_increment = s.lfo_rate / rate;
  const double fade = common::round_half_away(s.lfo_delay * rate);
  const bool vibrato = lfo_moves && s.facts.lfo_to_oscillator;
  const bool lfo_filter = lfo_moves && s.facts.lfo_to_filter;
  // Without an envelope depth or an LFO reaching it the cutoff stands
  // still for the call: its coefficients once.
  const bool still_cutoff = s.env_depth == 0.0 && !(lfo_filter && s.filter_lfo != 0.0);
  // When the cutoff moves, the loop replaces these before the filter first uses them.
  TwoOscSvfCoefficients svf = two_osc_svf_coefficients(cutoff_hz, s.q, rate);
  const bool wobble = character.vibrato_depth > 0.0;
  const double wobble_step = kTwoOscTwoPi * character.vibrato_rate;
  const double bleed = character.amp_bleed;
  const bool dropout = character.dropout_width > 0.0;
  const double drive_norm = std::tanh(s.drive_gain);
  // References rather than copies, because the loop reads the levels anew after each tick; a copy
  // would stay at the level the call began with.
  VoiceEnvelope& amp_source = voice.amp_on_mod_env ? voice.mod_env : voice.amp_env;
  // The second envelope runs only where something reads it: driving
  // neither the amplifier (nor so the voice's keep-rule) nor the filter, its
  // level would reach no sample.
  const bool mod_env_read = voice.amp_on_mod_env || s.facts.filter_on_env2;
  VoiceEnvelope& filter_source = s.facts.filter_on_env2 ? voice.mod_env : voice.amp_env;
  const bool exact = exact_formulas();
  EnvelopePowerRun amp_run = envelope_power_run(voice.amp_env, exact);
  EnvelopePowerRun mod_run = envelope_power_run(voice.mod_env, exact || !mod_env_read);

  for (float& sample : out) {
    // The count before the increment. The LFO fade, the wobble and the dropout all take their time
    // from it, so they run on smoothly across call boundaries.
    const double n = static_cast<double>(voice.sample_counter);
    voice.sample_counter += 1;
    if (s.glide) {
      glide_tick(voice);
    } else {
      voice.current_hz = voice.target_hz;
    }
    double f = voice.current_hz;
    double lfo_value = 0.0;
    if (lfo) {
      voice.lfo_phase += lfo_increment;
      if (voice.lfo_phase >= 1.0) {
        // Removing the whole part keeps the phase below 1 even if the increment exceeds a cycle;
        // the cycle count still rises by one per wrapping sample.
        voice.lfo_phase -= std::floor(voice.lfo_phase);
        voice.held_counter += 1;
      }
      if (lfo_moves) {
        // A delay of 0.5 s at 48000 is a fade of 24000 samples, so sample 12000 has half the
        // depth. The test avoids a division by zero.
        const double ramp = fade > 0.0 ? std::min(n / fade, 1.0) : 1.0;
        lfo_value = ramp * s.lfo_depth * two_osc_lfo_shape(s.lfo_shape, voice);
      }
    }
    // An LFO value of 1 raises the pitch by 50 cents, a quarter tone.
    if (vibrato) f *= std::exp2(lfo_value * 50.0 / 1200.0);
    const double w =
        wobble ? std::exp2(std::sin(wobble_step * n / rate) * character.vibrato_depth / 1200.0) : 1.0;
    // Kept from before the tick, since a phase that has fallen across it is how a wrap is
    // recognised. The reset then comes ahead of the second oscillator's tick, so it takes effect
    // in the same sample.
    const double old_phase = voice.osc.phase;
    const double o1 = fallback_osc_tick(voice.osc, f * w, rate);
    if (s.sync && old_phase > voice.osc.phase) voice.osc2.phase = 0.0;
    const double o2 = fallback_osc_tick(voice.osc2, f * s.ratio * w, rate);
    // The mixer halves the sum whatever the levels. Without it the divisor follows the second
    // level: 0 leaves the first oscillator unchanged and 1 averages the two.
    const double mix = s.level_mixer ? (o1 * s.level1 + o2 * s.level2) * 0.5
                                     : (o1 + o2 * s.level2) / (s.level2 + 1.0);
    envelope_power_tick(amp_run);
    if (mod_env_read) envelope_power_tick(mod_run);
    const double e = amp_source.level;
    const double fe = filter_source.level;
    double y = mix;
    if (s.facts.filter) {
      if (!still_cutoff) {
        // An envelope at 0.5 with a depth of 5 gives 2.5 octaves, a factor of about 5.66; the LFO
        // adds at most one octave either way.
        double octaves = fe * s.env_depth;
        if (lfo_filter) octaves += lfo_value * s.filter_lfo;
        svf = two_osc_svf_coefficients(std::exp2(octaves) * cutoff_hz, s.q, rate);
      }
      y = two_osc_svf_tick(state->svf, svf, mix, s.band_pass, s.morph);
    }
    double o = y;
    if (s.facts.amplifier) {
      voice.amp_level = e * s.gain;
      o = voice.amp_level * y;
      // Bleed bypasses both envelope and volume, so it is still heard when the envelope stands at
      // zero.
      if (bleed > 0.0) o += bleed * y;
    }
    // Mutes the first dropout_width seconds of each period: a width of 0.01 and a period of 0.5
    // mute 0 to 0.01, 0.5 to 0.51 and so on. The filter has already run, so its memory continues
    // through the gap.
    if (dropout && character.dropout_width > std::fmod(n / rate, character.dropout_period)) o = 0.0;
    // Dividing by the tanh of the gain maps an input of 1 back to 1, so more drive bends the curve
    // without raising that peak.
    if (s.drive > 0.0) o = std::tanh(o * s.drive_gain) / drive_norm;
    if (s.digital) {
      if (s.path_mix > 0.0) {
        // The top code is one step short, as in signed integers: at 128 steps, 1 becomes 127/128
        // while -1 stays -1.
        const double z = std::min(round_half_away(clamp_to(o, -1.0, 1.0) * s.steps), s.steps - 1.0);
        o = o * (1.0 - s.path_mix) + z / s.steps * s.path_mix;
      }
      // Ticked at chorus level 0 too, so the delay line holds recent sound when the level is
      // raised.
      const auto [c1, c2] = chorus_modes_tick(state->chorus, o, true, false, rate, exact);
      const double left = o * (1.0 - s.chorus_level) + c1 * s.chorus_level;
      const double right = o * (1.0 - s.chorus_level) + c2 * s.chorus_level;
      // Counts a sample once even if both sides exceed the range.
      if (std::fabs(left) > 1.0 || std::fabs(right) > 1.0) voice.clip_count += 1;
      sample = static_cast<float>(std::clamp(left, -1.0, 1.0));
    } else {
      sample = voice_output_sample(voice, o);
    }
  }
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> two_osc_bind(const EngineDesign& design, const TrimmedSlots& values) {
  return std::make_shared<TwoOscVoiceBinding>(design, values);
}

}  // namespace

TwoOscDesignFacts two_osc_design_facts(const EngineDesign& design) {
  TwoOscDesignFacts facts;
  facts.oscillator = has_feature(design, "oscillator");
  facts.filter = has_feature(design, "filter");
  facts.amplifier = has_feature(design, "amplifier");
  facts.lfo = has_feature(design, "lfo");
  facts.bitpath = has_feature(design, "bitpath");
  facts.chorus = has_feature(design, "chorus");
  facts.any_controls = !design.controls.empty();
  facts.lfo_to_oscillator = two_osc_link(design, "lfo", "oscillator");
  facts.lfo_to_filter = two_osc_link(design, "lfo", "filter");
  facts.filter_on_env2 = envelope_of_control(design, "filter") == "envelope2";
  return facts;
}

TwoOscVoiceBinding::TwoOscVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      facts(two_osc_design_facts(design)),
      controls(design, values, kTwoOscControlNames) {}

TwoOscSettings two_osc_settings(const TwoOscVoiceBinding& binding, const TrimmedSlots& values,
                                const CircuitCharacter& character) {
  return two_osc_read(binding.facts, TwoOscReader(binding.controls, values, kTwoOscControlNames, character));
}

// Works the facts out from the design on each call, where the bound form above reuses those stored
// in its binding.
TwoOscSettings two_osc_settings(const EngineDesign& design, const ControlValues& values,
                                const CircuitCharacter& character) {
  return two_osc_read(two_osc_design_facts(design), TwoOscReader(design, values, kTwoOscControlNames, character));
}

TwoOscState::TwoOscState(double rate) : chorus(chorus_modes_line_new(rate)) {}

// Clears only what this state owns; the LFO phase and the held level belong to the voice and are
// not touched here.
void TwoOscState::start(GenericVoice& /*voice*/, const ModelVoiceStart& /*start*/) {
  svf = VoiceSvf{};
  fallback_chorus_clear(chorus);
}

std::unique_ptr<ModelVoiceState> two_osc_state_new(const GenericVoiceBinding& /*binding*/, double rate) {
  return std::make_unique<TwoOscState>(rate);
}

VoiceModelEntry two_osc_voice_model() {
  return VoiceModelEntry{two_osc_render, two_osc_bind, two_osc_state_new};
}

}  // namespace engine
