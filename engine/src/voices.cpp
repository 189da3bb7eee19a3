#include "engine/src/voices.h"

#include <algorithm>
#include <cmath>

#include "engine/src/design_detection.h"
#include "engine/src/numeric_conversions.h"
#include "engine/src/trimmed_values.h"

namespace engine {
namespace {

bool has_control(const EngineDesign& design, std::string_view name) {
  return find_control(design.controls, name) != nullptr;
}

// "porta" on (or absent) and "glide" above 0 under the trimmed values.
bool glide_wanted(const EngineDesign& design) {
  const ControlValues values = trimmed_control_values(design);
  const bool porta = !has_control(design, "porta") ||
                     control_value(design.controls, "porta", values) >= 0.5;
  return porta && control_value(design.controls, "glide", values) > 0.0;
}

template <class Voice, class Drop>
void drop_if(std::vector<Voice>& voices, Drop drop) {
  voices.erase(std::remove_if(voices.begin(), voices.end(), drop), voices.end());
}

}  // namespace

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

double note_frequency(const EngineDesign& design, double note) {
  const double ratio = std::pow(2.0, (note - 69.0) / 12.0);
  if (has_feature(design, "strap")) {
    return ratio * control_value(design.controls, "reference_pitch",
                                 trimmed_control_values(design));
  }
  return ratio * 440.0;
}

GenericVoice generic_voice_with(const EngineDesign& design, double note, double sample_rate,
                                const ControlValues& /*values*/) {
  GenericVoice voice;
  voice.note = note;
  voice.sample_rate = usable_sample_rate(sample_rate);
  voice.target_hz = note_frequency(design, note);
  voice.current_hz = voice.target_hz;
  // Both envelopes are of the attack-decay-sustain-release kind and start in
  // their attack; their times come with the design binding's voice.
  voice.amp_env = VoiceEnvelope{1, 1, 0, 0.0, 0.0};
  voice.env2 = VoiceEnvelope{1, 1, 0, 0.0, 0.0};
  return voice;
}

GenericVoice generic_voice(const EngineDesign& design, double note, double sample_rate) {
  return generic_voice_with(design, note, sample_rate, ControlValues{});
}

void voice_release(const EngineDesign& design, GenericVoice& voice) {
  if (voice.hold_unit &&
      control_value(design.controls, "hold", trimmed_control_values(design)) >= 0.5) {
    voice.hold_unit->held = true;
    return;
  }
  voice.gate = false;
  envelope_release(voice.amp_env);
  envelope_release(voice.env2);
}

void set_voice_glide(const EngineDesign& design, GenericVoice& voice, double from_hz) {
  if (!has_control(design, "glide") || !std::isfinite(from_hz) || from_hz <= 0.0) return;
  if (!glide_wanted(design)) return;
  const double seconds =
      control_value(design.controls, "glide", trimmed_control_values(design));
  voice.current_hz = from_hz;
  voice.gliding = true;
  voice.glide_step = (voice.target_hz - from_hz) / std::max(seconds * voice.sample_rate, 1.0);
}

bool legato_glide(const EngineDesign& design, bool gated, const ControlValues& values) {
  if (has_control(design, "glide_legato") &&
      control_value(design.controls, "glide_legato", values) >= 0.5) {
    return gated;
  }
  return true;
}

bool articulator_mode_first(const EngineDesign& design, const ControlValues& values) {
  return has_control(design, "articulator_mode") &&
         std::round(control_value(design.controls, "articulator_mode", values)) == 0.0;
}

bool titan_voice_mode_poly(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks,
                       {"tone-selectors", "touch-response", "ring-modulator", "memory-banks"}) &&
         std::round(control_value(design.controls, "voice_mode",
                                  trimmed_control_values(design))) >= 2.0;
}

bool pilot_legato_on(const EngineDesign& design, const ControlValues& values) {
  if (!has_feature(design, "triple") || !has_control(design, "legato")) return false;
  // Read under the values given; the control reads its default when they
  // hold nothing for it.
  const auto given = values.find(std::string_view("legato"));
  if (given != values.end() && std::isfinite(given->second)) {
    return control_value(design.controls, "legato", values) >= 0.5;
  }
  return control_value(design.controls, "legato", trimmed_control_values(design)) >= 0.5;
}

void pilot_legato_retarget(const EngineDesign& design, GenericVoice& voice, double note) {
  voice.note = note;
  const bool glide = glide_wanted(design);
  voice.gliding = glide;
  voice.glide_clock = 0;
  if (voice.unit) voice.unit->glide = glide;
}

std::vector<float> render_design_placeholder(const EngineDesign& /*design*/,
                                             GenericVoice& /*voice*/, std::size_t frames,
                                             const ControlValues& /*values*/) {
  return std::vector<float>(frames, 0.0F);
}

void generic_voices_prune(std::vector<GenericVoice>& voices) {
  drop_if(voices,
          [](const GenericVoice& voice) { return !voice.gate && !(voice_level(voice) > 0.0001); });
}

void generic_voices_keep_gated(std::vector<GenericVoice>& voices) {
  drop_if(voices, [](const GenericVoice& voice) { return !voice.gate; });
}

void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note) {
  drop_if(voices, [note](const GenericVoice& voice) { return voice.note == note; });
}

ModularVoice modular_voice_new_placeholder(const EngineDesign& design, double note,
                                           double /*sample_rate*/,
                                           const ControlValues& /*values*/) {
  ModularVoice voice;
  voice.note = note;
  voice.keyboard_pitch = note_frequency(design, note);
  return voice;
}

void modular_voice_bind_placeholder(const EngineDesign& design, ModularVoice& voice,
                                    const ControlValues& /*values*/) {
  voice.bound = true;
  voice.bound_journal_length = design.document.journal_length;
}

std::vector<float> modular_voice_render_placeholder(ModularVoice& /*voice*/, std::size_t frames,
                                                    const DesignModules& /*modules*/) {
  return std::vector<float>(frames, 0.0F);
}

std::optional<double> modular_voice_pitch(const ModularVoice& voice) {
  return voice.keyboard_pitch;
}

void set_modular_voice_pitch(ModularVoice& voice, double pitch) {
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
