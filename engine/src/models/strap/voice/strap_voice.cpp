/*
 * Renders one synthesizer voice into a caller's buffer, reducing the controls to per-call settings
 * and then running the signal path sample by sample. In a sample the LFO moves first, since it can
 * restart the envelope; then come glide, envelope, oscillators, mix, high-pass, low-pass and
 * amplifier. Phases, filter states, random generators and counters live in the voice, so a note
 * continues across calls and a block may be split. Slot-based reading needs a binding built from
 * the design beforehand, while the overload that takes a design builds its own and forwards to the
 * span version.
 */
#include "engine/src/models/strap/voice/strap_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/controls/stated_figures.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/voice_filters.h"

namespace engine {
namespace {

constexpr double kStrapTwoPi = 2.0 * std::numbers::pi;
// The sub-oscillator's low level in its pulse mode: a quarter-cycle pulse
// of +1 and -1/3 has no DC.
constexpr double kStrapSubPulseLow = -1.0 / 3.0;
// Peak of the summed sources before the filter: strap_call_settings divides it by the total level
// once that total passes 1.
constexpr double kStrapMixHeadroom = 0.7;
// Lower bound in Hz of the modulated low-pass cutoff.
constexpr double kStrapFloorHz = 10.0;
// Upper bound of the cutoff as a share of the sample rate: 19,845 Hz at 44,100.
constexpr double kStrapCeilingShare = 0.45;

double strap_value(const StrapValues& values, StrapControl control) { return values[control]; }

// A level or depth held to 0..1.
double strap_unit(double value) { return clamp_to(value, 0.0, 1.0); }

// One draw of a 32-bit generator in [-1, 1).
double strap_draw(std::uint32_t& state) {
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 0 the next
  // state is 1013904223.
  state = state * 1664525U + 1013904223U;
  // The top 24 bits are scaled, so the largest result is 1 - 2^-23 and 1 is not reached. State
  // 1013904223 gives about -0.528.
  return static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
}

// What a call reads once, before its first sample.
struct StrapCallSettings {
  bool silent = false;
  double rate = 44100.0;
  // LFO cycles per sample, so the phase can be compared with 0.5 and 1 directly.
  double lfo_step = 0.0;
  std::size_t lfo_wave = 0;
  bool lfo_retrigger = false;
  double saw = 0.0, pulse = 0.0, sub = 0.0, noise = 0.0;
  double mix_scale = 1.0;
  std::size_t sub_mode = 0;
  double width = 0.0;
  std::size_t pw_source = 0;
  double lfo_pitch = 0.0;
  // Depth 0..1; the render turns it into a swing of up to two octaves either way.
  double lfo_cutoff = 0.0;
  bool vca_gate = false;
  double hpf_k = 0.0;
  double gate_g = 1.0;
  double ceiling = 0.0;
  double resonance = 0.0;
  double env_octaves = 0.0;
  double key_octaves = 0.0;
  double cutoff = 0.0;
  double volume = 0.0;
  // Radians per second; the render multiplies it by the voice's age in seconds.
  double wobble_turn = 0.0;
  double wobble_cents = 0.0;
  double bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_length = 0.0;
};

// Gathers what stays constant during a call, so a control change takes effect at the next call and
// the sample loop does no control lookups.
StrapCallSettings strap_call_settings(const StrapVoiceBinding& binding, const StrapValues& v,
                                      const CircuitCharacter& character, const GenericVoice& voice) {
  StrapCallSettings s;
  s.silent = strap_silence_note(binding, v);
  s.rate = voice.rate;
  // A negative or NaN rate becomes 0: the LFO then stands still and gives no clock edges.
  s.lfo_step = std::fmax(strap_value(v, StrapControl::LfoRate), 0.0) / s.rate;
  s.lfo_wave = read_position(strap_value(v, StrapControl::LfoWave), 0, 2);
  s.lfo_retrigger = read_position(strap_value(v, StrapControl::EnvTrigger), 0, 2) == 2;
  s.saw = strap_unit(strap_value(v, StrapControl::SawLevel));
  s.pulse = strap_unit(strap_value(v, StrapControl::PulseLevel));
  s.sub = strap_unit(strap_value(v, StrapControl::SubLevel));
  s.noise = strap_unit(strap_value(v, StrapControl::NoiseLevel));
  // Levels adding up to 1 or less keep their balance and loudness; above that the mix is
  // normalised. Saw and pulse both at 1 give 0.7 / 2 = 0.35 each.
  s.mix_scale = kStrapMixHeadroom / std::fmax(s.saw + s.pulse + s.sub + s.noise, 1.0);
  s.sub_mode = read_position(strap_value(v, StrapControl::SubMode), 0, 2);
  s.width = clamp_to(strap_value(v, StrapControl::PulseWidth), 0.0, 0.5);
  s.pw_source = read_position(strap_value(v, StrapControl::PwSource), 0, 2);
  s.lfo_pitch = strap_unit(strap_value(v, StrapControl::LfoPitch));
  s.lfo_cutoff = strap_unit(strap_value(v, StrapControl::LfoCutoff));
  s.vca_gate = read_position(strap_value(v, StrapControl::VcaMode), 0, 1) == 1;
  const double hpf = std::fmax(strap_value(v, StrapControl::HpfCut), 1.0);
  // Coefficient of the one-pole follower that the render subtracts from its input. A 100 Hz corner
  // at 44,100 gives about 0.0141.
  s.hpf_k = 1.0 - std::exp(-kStrapTwoPi * hpf / s.rate);
  // The gate level closes this share of its gap per sample, a time constant of 2 ms or 88.2
  // samples at 44,100. The bound of 1 keeps the share from exceeding 1 at very low rates, where
  // the level would overshoot.
  s.gate_g = 1.0 / std::fmax(0.002 * s.rate, 1.0);
  s.ceiling = kStrapCeilingShare * s.rate;
  // Taper and trim act on the knob first, and the circuit's loss then scales the result.
  s.resonance = strap_knob(binding.resonance_taper, character, "resonance",
                           strap_value(v, StrapControl::Resonance)) *
                (1.0 - character.resonance_loss);
  // The knob is held to 0..1 after taper and trim, so a trim cannot push the sweep past five
  // octaves.
  s.env_octaves = strap_unit(strap_knob(binding.env_mod_taper, character, "env_mod",
                                        strap_value(v, StrapControl::EnvMod))) *
                  5.0;
  // Note 60 is the pivot. With full tracking note 72 raises the cutoff by one octave and note 48
  // lowers it by one.
  s.key_octaves = (voice.note - 60.0) * strap_unit(strap_value(v, StrapControl::FilterKey)) / 12.0;
  s.cutoff = strap_cutoff(binding, character, v);
  s.volume = strap_unit(strap_value(v, StrapControl::Volume));
  s.wobble_turn = kStrapTwoPi * character.vibrato_rate;
  s.wobble_cents = character.vibrato_depth;
  s.bleed = character.amp_bleed;
  s.dropout_period = character.dropout_period;
  s.dropout_length = character.dropout_width;
  return s;
}

// The band-limited pulse of width p (held to 0.02..0.5) at phase z in [0, 1):
// +1 down to -p / (1 - p), without DC.
double strap_pulse(double z, double d, double p) {
  const bool high = z < p;
  // The distance past the falling edge from the same comparison as the
  // level, so that z == p cannot round into the wrong half.
  const double past_fall = high ? z - p + 1.0 : z - p;
  // While high, past_fall lies just under 1 as the falling edge comes near, which is where the
  // correction expects an edge about to happen.
  const double naive = high ? 1.0 : -1.0;
  // The rising edge at phase 0 is corrected with a plus and the falling edge at p with a minus.
  // Subtracting the mean 2p - 1 and dividing by 2(1 - p) sets the levels: for p = 0.25 they are (1
  // + 0.5) / 1.5 = 1 and (-1 + 0.5) / 1.5 = -1/3.
  return (polyblep_correction(z, d) + naive - polyblep_correction(past_fall, d) - (2.0 * p - 1.0)) /
         (2.0 * (1.0 - p));
}

// Smooths the sub's steps at cycle boundaries over one sample on each side. It needs d above 0 for
// the divisions and below 0.5 so that the two windows stay apart; the render's clamp on d provides
// both.
double strap_sub(std::size_t mode, std::uint64_t cycles, double phase, double d) {
  double s = strap_sub_value(mode, cycles);
  if (phase < d) {
    const double q = phase / d;
    // At phase 0 this lands halfway between the previous and the current level, and at phase d the
    // correction has faded to 0. Equal neighbours give no correction. In cycle 0 the subtraction
    // wraps to 2^64 - 1, which still fits the pattern because 2^64 is a multiple of 4.
    s += (2.0 * q - q * q - 1.0) * (s - strap_sub_value(mode, cycles - 1)) / 2.0;
  } else if (phase > 1.0 - d) {
    const double q = (phase - 1.0) / d;
    // Mirror of the case above: the level moves toward the next cycle's and reaches the midpoint
    // as the phase approaches 1, so both sides meet there.
    s += (q * q + 2.0 * q + 1.0) * (strap_sub_value(mode, cycles + 1) - s) / 2.0;
  }
  return s;
}

}  // namespace

// Works from the cycle count alone and keeps no state. Cycles 0 to 3 give +1 -1 +1 -1 in mode 0,
// +1 +1 -1 -1 in mode 1 and +1 followed by three times -1/3 in mode 2.
double strap_sub_value(std::size_t mode, std::uint64_t cycle) {
  switch (mode) {
    case 0: return (cycle & 1U) == 0 ? 1.0 : -1.0;
    case 1: return (cycle & 2U) == 0 ? 1.0 : -1.0;
    default: return cycle % 4 == 0 ? 1.0 : kStrapSubPulseLow;
  }
}

double strap_pulse_width(double base, std::size_t source, double lfo, double envelope) {
  double p = base;
  if (source == 0) {
    // A base of 0.5 with the LFO at +1 gives 0.95, which mirrors to 0.05, the same width as at -1.
    p = base * (1.0 + 0.9 * lfo);
  } else if (source == 2) {
    // The envelope narrows the pulse: a base of 0.5 at full level gives 0.05.
    p = base * (1.0 - 0.9 * envelope);
  }
  if (p > 0.5) p = 1.0 - p;
  return clamp_to(p, 0.02, 0.5);
}

StrapVoiceBinding::StrapVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : resonance_taper(taper_code_of(design.tapers, "resonance")),
      env_mod_taper(taper_code_of(design.tapers, "env_mod")),
      no_oscillator(no_oscillator_note(design.features).has_value()),
      octaves(strap_range_octaves(design)) {
  // Names and enum values are matched by position, so a new control must take the same place in
  // StrapControl and kStrapControlNames.
  for (std::size_t k = 0; k < kStrapControlCount; ++k) slots[k] = values.slot(kStrapControlNames[k]);
  if (const Control* cut = find_control(design.controls, "vcf_cut")) {
    vcf_range = std::pair{cut->min, cut->max};
  }
}

StrapValues strap_values(const StrapVoiceBinding& binding, const TrimmedSlots& values) {
  StrapValues read;
  for (std::size_t k = 0; k < kStrapControlCount; ++k) read.read[k] = values.value(binding.slots[k]);
  return read;
}

StrapValues strap_values(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  StrapValues read;
  for (std::size_t k = 0; k < kStrapControlCount; ++k) {
    read.read[k] = control_value(design.controls, kStrapControlNames[k], values);
  }
  return read;
}

// Range offsets start at index 0 and transpose offsets at index 4, the layout strap_note_pitch and
// the render index into.
StrapOctaves strap_range_octaves(const EngineDesign& design) {
  const StrapStops stops = strap_stops(design.figures);
  StrapOctaves octaves{};
  std::copy(stops.range_octaves.begin(), stops.range_octaves.end(), octaves.begin());
  std::copy(stops.transpose_offsets.begin(), stops.transpose_offsets.end(), octaves.begin() + 4);
  return octaves;
}

double strap_knob(std::uint8_t taper, const CircuitCharacter& character, std::string_view name,
                  double value) {
  double x = value;
  // A non-finite value is replaced by 0 only when there is a taper to apply; otherwise it goes on
  // unchanged.
  if (taper != kNoTaper) x = apply_taper_code(taper, std::isfinite(x) ? x : 0.0);
  const auto trim = character.control_trims.find(name);
  if (trim == character.control_trims.end()) return x;
  return calibrated_knob(x, trim->second.scale, trim->second.offset, trim->second.gain);
}

// The control holds Hz while a trim works on a knob position, so the value is mapped to its place
// on a logarithmic track, trimmed there and mapped back. Without a trim or a range it is returned
// as it is.
double strap_cutoff(const StrapVoiceBinding& binding, const CircuitCharacter& character,
                    const StrapValues& values) {
  const double u = strap_value(values, StrapControl::VcfCut);
  if (!binding.vcf_range || !character.control_trims.contains(std::string_view("vcf_cut"))) return u;
  const auto [lo, hi] = *binding.vcf_range;
  // The log mapping needs a positive lower end and a range wider than zero, or it would take the
  // log of a bad ratio or divide by 0.
  if (lo <= 0.0 || lo >= hi) return u;
  // A cutoff at or below 0 has no place on the log track: its bottom.
  const double place = std::log(u / lo) / std::log(hi / lo);
  // In a range of 20 to 20,000 Hz a cutoff of 632 Hz sits at about 0.5.
  const double x = clamp_to(std::isfinite(place) ? place : 0.0, 0.0, 1.0);
  return lo * std::pow(hi / lo, strap_knob(kNoTaper, character, "vcf_cut", x));
}

// A true result makes the render skip the sound path but still run the LFO. Negative levels count
// as off.
bool strap_silence_note(const StrapVoiceBinding& binding, const StrapValues& values) {
  if (binding.no_oscillator) return true;
  const bool no_source = strap_value(values, StrapControl::SawLevel) <= 0.0 &&
                         strap_value(values, StrapControl::PulseLevel) <= 0.0 &&
                         strap_value(values, StrapControl::SubLevel) <= 0.0 &&
                         strap_value(values, StrapControl::NoiseLevel) <= 0.0;
  return no_source || strap_value(values, StrapControl::Volume) <= 0.0;
}

double strap_note_pitch(const StrapValues& values, const StrapOctaves& octaves, double note) {
  const double bend = clamp_to(strap_value(values, StrapControl::Bend), -1.0, 1.0);
  // Tuning is in cents and the bend depth in semitones: a bend of 0.5 at depth 2 adds 100 cents.
  const double cents =
      strap_value(values, StrapControl::Tuning) + bend * strap_value(values, StrapControl::BendPitchDepth) * 100.0;
  const std::size_t range = read_position(strap_value(values, StrapControl::VcoRange), 0, 3);
  const std::size_t transpose = read_position(strap_value(values, StrapControl::Transpose), 0, 2);
  // Note 69 with zero offsets and zero cents gives the reference pitch itself, and each 12 notes
  // double or halve it.
  return std::exp2(cents / 1200.0) * strap_value(values, StrapControl::ReferencePitch) *
         std::exp2(octaves[range] + octaves[4 + transpose] + (note - 69.0) / 12.0);
}

// Times are in seconds and become sample counts here. The render writes sustain and release anew
// on each call but does not touch attack and decay, so changes to those two wait for the next
// envelope made here.
VoiceEnvelope strap_envelope(const StrapValues& values, const CircuitCharacter& character,
                             double sample_rate) {
  VoiceEnvelope envelope;
  const double attack = strap_value(values, StrapControl::Attack);
  // A zero, negative or non-finite attack keeps the default of VoiceEnvelope.
  if (std::isfinite(attack) && attack > 0.0) {
    envelope.attack = common::saturating_nearest<std::uint64_t>(attack * sample_rate);
  }
  envelope.decay =
      tenth_time_constant(strap_value(values, StrapControl::Decay) * character.decay_scale * sample_rate);
  const double sustain = strap_value(values, StrapControl::Sustain);
  envelope.sustain = std::isfinite(sustain) ? strap_unit(sustain) : 0.0;
  envelope.release = tenth_time_constant(strap_value(values, StrapControl::Release) * sample_rate);
  envelope.stage = kStageAttack;
  return envelope;
}

StrapRenderEnd strap_voice_render(const StrapVoiceBinding& binding, const StrapValues& values,
                                  const CircuitCharacter& character, GenericVoice& voice,
                                  std::span<float> out, bool stop_at_edge) {
  if (!voice.strap) {
    std::fill(out.begin(), out.end(), 0.0F);
    return {out.size(), StrapClockEdge::None};
  }
  StrapVoiceState& strap = *voice.strap;
  const StrapCallSettings s = strap_call_settings(binding, values, character, voice);

  const double sustain = strap_value(values, StrapControl::Sustain);
  // Refreshed on each call so that a held note follows the sustain and release controls.
  voice.amp_env.sustain = std::isfinite(sustain) ? strap_unit(sustain) : 0.0;
  voice.amp_env.release = tenth_time_constant(strap_value(values, StrapControl::Release) * s.rate);
  // The voice's own offsets, with the circuit's detune, which the note's
  // pitch leaves out.
  StrapOctaves octaves{};
  std::copy(strap.range_octaves.begin(), strap.range_octaves.end(), octaves.begin());
  std::copy(strap.transpose_octaves.begin(), strap.transpose_octaves.end(), octaves.begin() + 4);
  voice.target_hz =
      strap_note_pitch(values, octaves, voice.note) * std::exp2(character.detune_cents / 1200.0);
  voice.filter.mode = kBiquadLowPass;

  double peak = 0.0;
  StrapClockEdge edge = StrapClockEdge::None;
  std::size_t made = 0;
  while (made < out.size()) {
    // The voice's own sample count drives wobble and dropouts, so they do not depend on how the
    // output is cut into calls.
    const std::uint64_t n = voice.sample_counter;
    voice.sample_counter += 1;

    const double before = strap.lfo_phase;
    strap.lfo_phase += s.lfo_step;
    if (strap.lfo_phase >= 1.0) {
      // Taking off the whole part copes with a step of more than one cycle, which still counts as
      // a single edge.
      strap.lfo_phase -= std::floor(strap.lfo_phase);
      // Drawn on each wrap whatever the waveform, so switching to the random wave finds a current
      // value.
      strap.lfo_random = strap_draw(strap.lfo_rng);
      // Restarts the envelope from level 0 on each LFO cycle while the key is down. The envelope
      // ticks later in this pass, so the restart is heard in this very sample.
      if (s.lfo_retrigger && voice.gate) {
        voice.amp_env.stage = kStageAttack;
        voice.amp_env.counter = 0;
        voice.amp_env.attack_from = 0.0;
      }
      edge = StrapClockEdge::Cycle;
    } else {
      // A step that jumps from below 0.5 past 1 is reported as a cycle, not as a half.
      edge = before < 0.5 && strap.lfo_phase >= 0.5 ? StrapClockEdge::Half : StrapClockEdge::None;
    }
    double lfo = strap.lfo_random;
    if (s.lfo_wave == 0) {
      // Triangle: -1 at phase 0, 0 at 0.25 and +1 at 0.5.
      lfo = 1.0 - 4.0 * std::abs(strap.lfo_phase - 0.5);
    } else if (s.lfo_wave == 1) {
      lfo = strap.lfo_phase < 0.5 ? 1.0 : -1.0;
    }

    double sample = 0.0;
    // In silence glide, envelope, noise and oscillator stand still, while the LFO and the sample
    // count above keep going for the clock.
    if (!s.silent) {
      glide_tick(voice);
      const double w = strap_draw(voice.seed);
      const double a = envelope_tick(voice.amp_env);
      // Slewing the gate avoids a hard step when the amplifier follows the gate instead of the
      // envelope.
      strap.gate_level += ((voice.gate ? 1.0 : 0.0) - strap.gate_level) * s.gate_g;
      double f = voice.current_hz;
      if (s.wobble_cents > 0.0) {
        f *= std::exp2(std::sin(s.wobble_turn * static_cast<double>(n) / s.rate) * s.wobble_cents / 1200.0);
      }
      // The LFO bends the pitch by up to 100 cents either way. The clamp keeps d usable as a
      // divisor in strap_sub and small enough that one subtraction wraps the phase below.
      const double d = clamp_to(std::exp2(s.lfo_pitch * lfo * 100.0 / 1200.0) * f / s.rate, 0.000001, 0.45);
      const double saw = polyblep_wave(3, strap.osc_phase, d);
      const double p = strap_pulse_width(s.width, s.pw_source, lfo, a);
      const double pulse = strap_pulse(wrap_phase(strap.osc_phase), d, p);
      const double sub = strap_sub(s.sub_mode, strap.cycles, strap.osc_phase, d);
      strap.osc_phase += d;
      if (strap.osc_phase >= 1.0) {
        // Counted after the sub has been read, so this sample still belongs to the old cycle.
        strap.cycles += 1;
        strap.osc_phase -= 1.0;
      }
      const double x = (w * s.noise + pulse * s.pulse + saw * s.saw + sub * s.sub) * s.mix_scale;
      // The follower tracks the low end, and the filter gets the mix minus this state, which makes
      // the high-pass.
      strap.hpf_state += (x - strap.hpf_state) * s.hpf_k;
      // Floor first, then ceiling: below about 22 Hz of sample rate the
      // ceiling falls under the floor and the ceiling must win.
      const double fc = std::fmin(
          std::fmax(s.cutoff * std::exp2(2.0 * s.lfo_cutoff * lfo + s.env_octaves * a + s.key_octaves),
                    kStrapFloorHz),
          s.ceiling);
      const double y = biquad_pair_tick(voice.filter, x - strap.hpf_state, fc, s.resonance, s.rate).four_pole;
      voice.amp_level = (s.vca_gate ? strap.gate_level : a) * s.volume;
      sample = voice.amp_level * y;
      // Bleed skips the amplifier level, so filter output stays audible after the envelope has
      // closed.
      if (s.bleed > 0.0) sample += s.bleed * y;
      // Mutes the first part of each period, starting at sample 0. With a period of 2 s and a
      // length of 0.1 s that is about 4,410 of 88,200 samples at 44,100. A period of 0 makes fmod
      // return NaN, and the comparison then fails.
      if (s.dropout_length > 0.0 &&
          s.dropout_length > std::fmod(static_cast<double>(n) / s.rate, s.dropout_period)) {
        sample = 0.0;
      }
    }
    const float clamped = voice_output_sample(voice, sample);
    out[made] = clamped;
    made += 1;
    peak = std::fmax(peak, std::fmin(std::abs(static_cast<double>(clamped)), 1.0));
    // Leaves after the edge sample is written and counted, so the next call starts with the sample
    // after it.
    if (stop_at_edge && edge != StrapClockEdge::None) break;
  }
  // Peak of this call alone, at most 1; an empty buffer sets it to 0.
  strap.peak = peak;
  return {made, stop_at_edge ? edge : StrapClockEdge::None};
}

std::pair<std::vector<float>, StrapClockEdge> strap_voice_render(
    const EngineDesign& design, GenericVoice& voice, std::size_t frames,
    const ControlValues& overrides, bool stop_at_edge, const CircuitCharacter& character) {
  const TrimmedSlots slots(design);
  const StrapVoiceBinding binding(design, slots);
  std::vector<float> out(frames, 0.0F);
  const StrapRenderEnd end =
      strap_voice_render(binding, strap_values(design, overrides), character, voice, out, stop_at_edge);
  // Cut to the frames made, which can be fewer than asked for when an edge stopped the render.
  out.resize(end.frames);
  return {std::move(out), end.edge};
}

std::size_t strap_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> /*right*/) {
  if (render.binding.strap_voice == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    // The render counts its own samples; without a binding it is not called, so the count is moved
    // here.
    voice.sample_counter += out.size();
    return out.size();
  }
  const StrapVoiceBinding& binding = *render.binding.strap_voice;
  strap_voice_render(binding, strap_values(binding, render.values), render.character, voice, out, false);
  return out.size();
}

}  // namespace engine
