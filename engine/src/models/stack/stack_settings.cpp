/*
 * Turns control values into a `StackSettings` through one template, `stack_read`, run over three
 * kinds of source. At binding the source notes the slot of each name asked for; on the audio
 * thread another source ignores the names and takes those slots in turn. That holds together
 * because `stack_read` asks for the same names in the same order whatever the values are, so a
 * read must not be made to depend on a setting. The map source looks each name up by itself and
 * needs no order.
 */
#include "engine/src/models/stack/stack_settings.h"

#include <array>
#include <cmath>
#include <string_view>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// A gate row's name: its head and the step number, put together on the stack.
struct StackStepName {
  // Nothing checks the length: the longest name built here, `gate_level_16`, takes 13 characters,
  // and a head must stay within 22.
  std::array<char, 24> text{};
  std::size_t size = 0;
  StackStepName(std::string_view head, std::size_t step) {
    for (const char c : head) text[size++] = c;
    // Writes one or two digits without padding, so 7 gives "7" and 16 gives "16"; steps must stay
    // below 100.
    if (step >= 10) text[size++] = static_cast<char>('0' + step / 10);
    text[size++] = static_cast<char>('0' + step % 10);
  }
  // The view points into this object. In `stack_read` the temporary lives until the end of the
  // full expression, which covers the read.
  std::string_view view() const { return {text.data(), size}; }
};

std::uint64_t stack_whole(double x, std::size_t top) { return read_position(x, 0, top); }
double stack_unit(double x) { return clamp_to(x, 0.0, 1.0); }
double stack_signed(double x) { return clamp_to(x, -1.0, 1.0); }

template <class Read>
StackOscillator stack_read_osc(Read& read, bool second) {
  StackOscillator o;
  o.wave = stack_whole(read(second ? "osc2_wave" : "osc1_wave"), 6);
  // The width is not limited here, since the voice adds the modulation first and clamps the sum to
  // 0.05 to 0.95.
  o.pw = read(second ? "osc2_pw" : "osc1_pw");
  o.pwm = read(second ? "osc2_pwm" : "osc1_pwm");
  o.coarse = read(second ? "osc2_coarse" : "osc1_coarse");
  o.fine = read(second ? "osc2_fine" : "osc1_fine");
  return o;
}

template <class Read>
StackLfo stack_read_lfo(Read& read, bool second) {
  StackLfo l;
  l.wave = stack_whole(read(second ? "lfo2_wave" : "lfo1_wave"), 4);
  l.rate = read(second ? "lfo2_rate" : "lfo1_rate");
  l.fade = read(second ? "lfo2_fade" : "lfo1_fade");
  l.sync = read_flag(read(second ? "lfo2_sync" : "lfo1_sync"));
  l.pitch = read(second ? "lfo2_pitch" : "lfo1_pitch");
  l.filter = read(second ? "lfo2_filter" : "lfo1_filter");
  l.amp = read(second ? "lfo2_amp" : "lfo1_amp");
  return l;
}

template <class Read>
StackEnvelopeTimes stack_read_env(Read& read, bool amp, double decay_scale) {
  StackEnvelopeTimes e;
  e.attack = read(amp ? "aeg_a" : "feg_a");
  // The circuit stretches the decay alone. The times are passed on unchecked, and the voice turns
  // a negative or non-finite one into 0.
  e.decay = read(amp ? "aeg_d" : "feg_d") * decay_scale;
  e.sustain = stack_unit(read(amp ? "aeg_s" : "feg_s"));
  e.release = read(amp ? "aeg_r" : "feg_r");
  return e;
}

// Each statement makes at most one read, because C++ leaves the order of two reads within one
// expression open and the slots are matched by order alone. A new control may go anywhere, as the
// binding runs this same code.
template <class Read>
StackSettings stack_read(Read& read, const CircuitCharacter& character) {
  StackSettings s;
  for (std::size_t n = 0; n < kStackPatternSteps; ++n) {
    // The names count from 1 and the arrays from 0.
    s.gate_steps[n] = static_cast<StackGateStep>(stack_whole(read(StackStepName("gate_step_", n + 1).view()), 3));
    s.gate_levels[n] = stack_unit(read(StackStepName("gate_level_", n + 1).view()));
  }
  s.voice_mode = stack_whole(read("voice_mode"), 2);
  s.uni_detune = stack_unit(read("uni_detune"));
  s.glide_time = read("glide_time");
  s.glide_on = read_flag(read("glide_on"));
  s.hold = read_flag(read("hold"));
  s.osc1 = stack_read_osc(read, false);
  s.osc2 = stack_read_osc(read, true);
  s.osc1_drift = stack_unit(read("osc1_drift"));
  s.osc1_phase = read_flag(read("osc1_phase"));
  s.osc2_modamt = stack_unit(read("osc2_modamt"));
  s.osc2_mod = stack_whole(read("osc2_mod"), 3);
  s.saw_detune = stack_unit(read("saw_detune"));
  s.saw_mix = stack_unit(read("saw_mix"));
  s.saw_spread = stack_unit(read("saw_spread"));
  s.mix_osc1 = stack_unit(read("mix_osc1"));
  s.mix_osc2 = stack_unit(read("mix_osc2"));
  s.mix_noise = stack_unit(read("mix_noise"));
  s.mix_feedback = stack_unit(read("mix_feedback"));
  s.mix_color = read_flag(read("mix_color"));
  s.vcf_type = stack_whole(read("vcf_type"), 2);
  s.vcf_slope = read_flag(read("vcf_slope"));
  s.vcf_cut = read("vcf_cut");
  // The loss comes after the clamp: full resonance with a loss of 0.2 gives 0.8, which the voice
  // turns into a ladder feedback of 3.12.
  s.vcf_res = stack_unit(read("vcf_res")) * (1.0 - character.resonance_loss);
  s.vcf_env = stack_signed(read("vcf_env"));
  s.vcf_key = stack_signed(read("vcf_key"));
  s.vcf_lfo = stack_signed(read("vcf_lfo"));
  s.feg = stack_read_env(read, false, character.decay_scale);
  s.feg_vel = stack_signed(read("feg_vel"));
  s.feg_key = stack_unit(read("feg_key"));
  s.aeg = stack_read_env(read, true, character.decay_scale);
  s.aeg_level = stack_unit(read("aeg_level"));
  s.aeg_vel = stack_unit(read("aeg_vel"));
  s.lfo1 = stack_read_lfo(read, false);
  s.lfo2 = stack_read_lfo(read, true);
  // The effect controls stay as raw numbers; `stack_fx_run` turns the switches into flags itself.
  s.fx_chorus_on = read("fx_chorus_on");
  s.fx_chorus_rate = read("fx_chorus_rate");
  s.fx_chorus_depth = read("fx_chorus_depth");
  s.fx_chorus_mix = read("fx_chorus_mix");
  s.fx_delay_on = read("fx_delay_on");
  s.fx_delay_sync = read("fx_delay_sync");
  s.fx_delay_time = read("fx_delay_time");
  s.fx_delay_fb = read("fx_delay_fb");
  s.fx_delay_mix = read("fx_delay_mix");
  s.fx_reverb_on = read("fx_reverb_on");
  s.fx_reverb_size = read("fx_reverb_size");
  s.fx_reverb_damp = read("fx_reverb_damp");
  s.fx_reverb_mix = read("fx_reverb_mix");
  s.gate_mode = read_flag(read("gate_mode"));
  s.gate_run = read_flag(read("gate_run"));
  s.gate_latch = read_flag(read("gate_latch"));
  s.gate_rate = stack_whole(read("gate_rate"), 5);
  s.gate_depth = stack_unit(read("gate_depth"));
  // A swing that is no number is the even split, a tempo that is none the slowest.
  const double swing = read("gate_swing");
  s.gate_swing = std::isnan(swing) ? 0.5 : clamp_to(swing, 0.5, 0.75);
  // `fmax` returns the other argument for a NaN, so the tempo is at least 1 and the divisions by
  // it stay finite.
  s.host_tempo = std::fmax(read("host_tempo"), 1.0);
  s.bend = stack_signed(read("bend"));
  s.bend_range = read("bend_range");
  s.ribbon = stack_unit(read("ribbon"));
  s.beam = stack_unit(read("beam"));
  s.beam_dest = stack_whole(read("beam_dest"), 2);
  // Runs from 0 to 4 with 2 as the centre; the voice subtracts the 2 when it works out key
  // tracking.
  s.kb_octave = static_cast<double>(stack_whole(read("kb_octave"), 4));
  s.cents = character.detune_cents;
  s.wobble_hz = character.vibrato_rate;
  s.wobble_cents = character.vibrato_depth;
  s.vca_bleed = character.amp_bleed;
  s.dropout_period = character.dropout_period;
  s.dropout_length = character.dropout_width;
  return s;
}

struct StackMapRead {
  const EngineDesign& design;
  const ControlValues& values;
  double operator()(std::string_view name) const { return control_value(design.controls, name, values); }
};

// Stores an entry for each name asked for, even when it holds no slot, so that later entries keep
// their places. The 0 it returns only fills a record that is thrown away.
struct StackBindingRead {
  const TrimmedSlots& slots;
  std::vector<std::optional<std::size_t>>& sources;
  double operator()(std::string_view name) const {
    sources.push_back(slots.slot(name));
    return 0.0;
  }
};

struct StackSlotRead {
  const std::vector<std::optional<std::size_t>>& sources;
  const TrimmedSlots& values;
  // The place in the slot list. The helpers take the reader by reference so that they share this
  // count; a copy would hand the same slots out twice. Each record needs a fresh reader starting
  // at 0.
  std::size_t next = 0;
  double operator()(std::string_view) {
    if (next >= sources.size()) return 0.0;  // an unbound binding reads nothing
    return values.value(sources[next++]);
  }
};

}  // namespace

StackSettingsBinding::StackSettingsBinding(const TrimmedSlots& slots) {
  StackBindingRead read{slots, sources_};
  (void)stack_read(read, neutral_character());
}

StackSettings stack_settings(const StackSettingsBinding& binding, const TrimmedSlots& values,
                             const CircuitCharacter& character) {
  StackSlotRead read{binding.sources(), values};
  return stack_read(read, character);
}

StackSettings stack_settings(const EngineDesign& design, const ControlValues& values,
                             const CircuitCharacter& character) {
  StackMapRead read{design, values};
  return stack_read(read, character);
}

double stack_bend_cents(const StackSettings& s) {
  // A bend of 0.5 over a range of 2 semitones gives 100 cents, and a full beam set to pitch adds
  // 500.
  return s.bend * s.bend_range * 100.0 + (s.beam_dest == 0 ? 500.0 * s.beam : 0.0);
}

}  // namespace engine
