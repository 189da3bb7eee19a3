/*
 * Creates, releases, glides and weeds out voices held in the callers' lists. A generic voice
 * starts gated at its target pitch; a glide may then pull its current pitch back to an earlier
 * one. Note-off either marks the hold unit or closes the gate and releases both envelopes, and
 * pruning later drops the voice once its amplifier level has faded. Modular voices have no
 * envelope here, so gate and held alone decide whether pruning keeps them.
 */
#include "engine/src/voices.h"

#include <algorithm>
#include <cmath>

#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

// "porta" on (or absent) and "glide" above 0 under the trimmed values.
bool glide_wanted(const VoiceBinding& bound, const TrimmedSlots& values) {
  const bool porta = !bound.porta || values.value(*bound.porta) >= 0.5;
  return porta && values.value(bound.glide) > 0.0;
}

template <class Voice, class Drop>
void drop_if(std::vector<Voice>& voices, Drop drop) {
  // The survivors keep their order but shift down, so pointers and indices taken into the list
  // earlier no longer hold.
  voices.erase(std::remove_if(voices.begin(), voices.end(), drop), voices.end());
}

}  // namespace

// A repeated note-off during release starts that stage again from the level reached by then.
void envelope_release(VoiceEnvelope& envelope) {
  if (envelope.setting != 0) {
    if (envelope.stage == 0) return;
    envelope.stage = 3;
    envelope.clock = 0;
    envelope.release_from = std::max(envelope.level, 0.0);
  } else if (envelope.stage == 1) {
    envelope.stage = 2;
    envelope.clock = 0;
    envelope.level = std::max(envelope.level, 0.0);
  }
}

double voice_level(const GenericVoice& voice) {
  return voice.env2_is_amp ? voice.env2.level : voice.amp_env.level;
}

GenericVoice generic_voice(const VoiceBinding& bound, const TrimmedSlots& values, double note,
                           double sample_rate) {
  GenericVoice voice;
  voice.note = note;
  voice.sample_rate = usable_sample_rate(sample_rate);
  voice.target_hz = note_frequency(bound, values, note);
  voice.current_hz = voice.target_hz;
  // Both envelopes are of the attack-decay-sustain-release kind and start in
  // their attack; their times come with the design binding's voice.
  voice.amp_env = VoiceEnvelope{1, 1, 0, 0.0, 0.0};
  voice.env2 = VoiceEnvelope{1, 1, 0, 0.0, 0.0};
  return voice;
}

void voice_release(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice) {
  // A voice caught by the hold unit keeps its gate open and its envelopes in their stages, so
  // generic_voices_prune and generic_voices_keep_gated both leave it in the list.
  if (voice.hold_unit && values.value(bound.hold) >= 0.5) {
    voice.hold_unit->held = true;
    return;
  }
  voice.gate = false;
  envelope_release(voice.amp_env);
  envelope_release(voice.env2);
}

void set_voice_glide(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice,
                     double from_hz) {
  // A zero, negative or non-finite starting pitch leaves the voice at its target from the start.
  if (!bound.glide || !std::isfinite(from_hz) || from_hz <= 0.0) return;
  if (!glide_wanted(bound, values)) return;
  const double seconds = values.value(*bound.glide);
  voice.current_hz = from_hz;
  voice.gliding = true;
  // The step is signed, so falling glides work too. From 220 to 440 Hz over 0.5 s at 44100 it is
  // 220 / 22050, about 0.01 Hz; the floor of one sample keeps a very short glide from stepping
  // past its target.
  voice.glide_step = (voice.target_hz - from_hz) / std::max(seconds * voice.sample_rate, 1.0);
}

bool titan_voice_mode_poly(const VoiceBinding& bound, const TrimmedSlots& values) {
  // Rounding comes first, so a value of 1.5 already counts as 2.
  return bound.titan && std::round(values.value(bound.voice_mode)) >= 2.0;
}

bool pilot_legato_on(const VoiceBinding& bound, const TrimmedSlots& values) {
  return bound.triple && bound.legato && values.value(*bound.legato) >= 0.5;
}

void pilot_legato_retarget(const VoiceBinding& bound, const TrimmedSlots& values,
                           GenericVoice& voice, double note) {
  voice.note = note;
  const bool glide = glide_wanted(bound, values);
  voice.gliding = glide;
  voice.glide_clock = 0;
  if (voice.unit) voice.unit->glide = glide;
}

void render_design_placeholder(GenericVoice& /*voice*/, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0F);
}

void generic_voices_prune(std::vector<GenericVoice>& voices) {
  // The negated comparison also drops an ungated voice whose level is NaN, which a plain `<=`
  // would keep forever.
  drop_if(voices,
          [](const GenericVoice& voice) { return !voice.gate && !(voice_level(voice) > 0.0001); });
}

void generic_voices_keep_gated(std::vector<GenericVoice>& voices) {
  drop_if(voices, [](const GenericVoice& voice) { return !voice.gate; });
}

void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note) {
  // Notes are compared exactly, and gated voices go as well.
  drop_if(voices, [note](const GenericVoice& voice) { return voice.note == note; });
}

ModularVoice modular_voice_new_placeholder(const VoiceBinding& bound, const TrimmedSlots& values,
                                           double note, double /*sample_rate*/) {
  ModularVoice voice;
  voice.note = note;
  voice.keyboard_pitch = note_frequency(bound, values, note);
  return voice;
}

void modular_voice_bind_placeholder(const EngineDesign& design, ModularVoice& voice) {
  voice.bound = true;
  voice.bound_journal_length = design.document.journal_length;
}

void modular_voice_render_placeholder(ModularVoice& /*voice*/, std::span<float> out,
                                      const DesignModules& /*modules*/) {
  std::fill(out.begin(), out.end(), 0.0F);
}

std::optional<double> modular_voice_pitch(const ModularVoice& voice) {
  return voice.keyboard_pitch;
}

void set_modular_voice_pitch(ModularVoice& voice, double pitch) {
  // A voice without a keyboard pitch stays without one.
  if (voice.keyboard_pitch) voice.keyboard_pitch = pitch;
}

void modular_voices_prune(std::vector<ModularVoice>& voices) {
  drop_if(voices, [](const ModularVoice& voice) { return !voice.gate && !voice.held; });
}

void modular_voices_keep_held(std::vector<ModularVoice>& voices) {
  drop_if(voices, [](const ModularVoice& voice) { return !voice.held; });
}

void modular_voices_keep_gated_or_held(std::vector<ModularVoice>& voices) {
  drop_if(voices, [](const ModularVoice& voice) { return !voice.held && !voice.gate; });
}

void modular_voices_drop_note(std::vector<ModularVoice>& voices, double note) {
  drop_if(voices, [note](const ModularVoice& voice) { return !voice.held && voice.note == note; });
}

}  // namespace engine
