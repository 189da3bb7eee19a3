#include "engine/src/models/modular/modular.h"

#include <algorithm>

namespace engine {
namespace {

// The patch voice when it is up, else the newest voice.
const ModularVoice* shown_voice(const std::vector<ModularVoice>& voices) {
  for (const ModularVoice& voice : voices) {
    if (voice.patch) return &voice;
  }
  return voices.empty() ? nullptr : &voices.back();
}

}  // namespace

void ModularModel::note_on(ModelContext& context, double note, double sample_rate,
                           bool /*accent*/) {
  EngineCore& core = context.core;
  std::vector<ModularVoice>& voices = core.modular_voices;
  const std::uint64_t polyphony = core.polyphony();
  std::optional<double> glide_pitch;
  if (polyphony >= 2) {
    if (articulator_mode_first(core.voice_binding, core.values)) {
      modular_voices_keep_held(voices, core.retired_modular_voices.get());
    }
    modular_voices_drop_note(voices, note, core.retired_modular_voices.get());
    const auto free_count = [&voices] {
      return static_cast<std::uint64_t>(
          std::count_if(voices.begin(), voices.end(),
                        [](const ModularVoice& voice) { return !voice.patch; }));
    };
    while (free_count() + 1 > polyphony) {
      const auto oldest = std::find_if(voices.begin(), voices.end(),
                                       [](const ModularVoice& voice) { return !voice.patch; });
      core.retire(*oldest);
      voices.erase(oldest);
    }
    for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
      if (!it->patch) {
        glide_pitch = modular_voice_pitch(*it);
        break;
      }
    }
  } else {
    modular_voices_keep_patch(voices, core.retired_modular_voices.get());
  }
  ModularVoice fresh =
      modular_voice_new(core.voice_binding, core.values, note, sample_rate);
  if (glide_pitch) set_modular_voice_pitch(fresh, *glide_pitch);
  voices.push_back(std::move(fresh));
}

void ModularModel::note_off(ModelContext& context, double note) {
  context.core.release_generic_and_modular(note);
}

void ModularModel::all_notes_off(ModelContext& context) {
  context.core.release_generic_and_modular(std::nullopt);
}

std::uint64_t ModularModel::active_voices(const EngineCore& core) const {
  const std::vector<ModularVoice>& voices = core.modular_voices;
  return static_cast<std::uint64_t>(std::count_if(
      voices.begin(), voices.end(), [](const ModularVoice& voice) { return !voice.patch; }));
}

void ModularModel::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  const DesignModules& modules = *context.design.modules;
  std::fill(pass.left.begin(), pass.left.end(), 0.0F);
  const std::span<float> one = std::span<float>(core.scratch).first(pass.left.size());
  for (ModularVoice& voice : core.modular_voices) {
    if (!voice.bound || voice.bound_journal_length != context.design.document.journal_length) {
      modular_voice_bind(context.design, voice);
    }
    voice.beat = core.clock.beat;
    voice.beats_per_sample = pass.beats_per_sample;
    voice.running = core.clock.running;
    modular_voice_render(voice, one, modules);
    mix_into(pass.left, one);
  }
  modular_voices_prune(core.modular_voices, core.retired_modular_voices.get());
  core.advance(pass.left.size(), pass.beats_per_sample);
}

void ModularModel::restart_clock(ModelContext& context, double /*sample_rate*/) {
  EngineCore& core = context.core;
  std::vector<ModularVoice>& voices = core.modular_voices;
  if (std::any_of(voices.begin(), voices.end(),
                  [](const ModularVoice& voice) { return voice.patch; })) {
    return;
  }
  ModularVoice patch =
      modular_voice_new(core.voice_binding, core.values, 60.0, core.clock.sample_rate);
  patch.gate = false;
  patch.patch = true;
  voices.insert(voices.begin(), std::move(patch));
}

void ModularModel::write_status(ModelContext& context, nlohmann::json& report) {
  const EngineCore& core = context.core;
  const ModularVoice* shown = shown_voice(core.modular_voices);
  report["beats"] = core.clock.beat;
  report["design"] = "the design's own sequencer module";
  report["length"] = 8;
  report["patchUp"] = shown != nullptr && shown->patch;
  report["running"] = core.clock.running;
  report["step"] = shown != nullptr && shown->sequencer_step
                       ? nlohmann::json(*shown->sequencer_step)
                       : nlohmann::json(nullptr);
  report["tempo"] = core.effective_tempo().tempo;
}

std::optional<std::int64_t> ModularModel::sequencer_step(const EngineCore& core) const {
  const ModularVoice* shown = shown_voice(core.modular_voices);
  if (shown == nullptr || !shown->sequencer_step) return std::nullopt;
  return step_as_int64(*shown->sequencer_step);
}

}  // namespace engine
