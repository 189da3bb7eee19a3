#include "engine/src/models/twin/twin.h"

namespace engine {

void TwinModel::note_off(ModelContext& context, double note) {
  remove_value(state.held_keys, note);
  if (context.core.values.value(hold_) >= 0.5) {
    add_once(state.sustained, note);
    return;
  }
  for (family_state::TwinVoice& voice : state.voices) {
    if (!voice.gate || voice.note != note) continue;
    voice.gate = false;
    if (voice.stage != 4 && voice.stage != 5) {
      voice.stage = 4;
      voice.release_from = voice.level;
    }
  }
}

std::uint64_t TwinModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void TwinModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_stereo_render(pass.left, pass.right);
}

}  // namespace engine
