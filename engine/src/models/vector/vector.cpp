#include "engine/src/models/vector/vector.h"

#include <cmath>

#include "common/saturating.h"

namespace engine {

void VectorModel::note_off(ModelContext& context, double note) {
  remove_value(state.held_keys, note);
  // The mono modes: "voice_mode" at 1 or more.
  const bool mono = common::round_half_away(context.core.values.value(voice_mode_)) >= 1.0;
  if (mono && !state.held_keys.empty()) {
    for (family_state::ModelVoice& voice : state.voices) {
      if (voice.gate && voice.note == note) {
        voice.note = state.held_keys.back();
        return;
      }
    }
    return;
  }
  for (family_state::ModelVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) {
      release_model_voice(voice);
      voice.released = true;
    }
  }
}

std::uint64_t VectorModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void VectorModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_stereo_render(pass.left, pass.right);
  fold_to_mono(pass.left, pass.right);
}

}  // namespace engine
