#include "engine/src/models/operator/operator.h"

#include <algorithm>
#include <iterator>

namespace engine {
namespace {

void release(family_state::OperatorVoice& voice) {
  voice.gate = false;
  std::fill(std::begin(voice.env_stages), std::end(voice.env_stages), std::uint8_t{4});
}

}  // namespace

void OperatorModel::note_off(ModelContext& /*context*/, double note) {
  for (family_state::OperatorVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) {
      release(voice);
      break;
    }
  }
}

void OperatorModel::all_notes_off(ModelContext& /*context*/) {
  state.held_notes.clear();
  for (family_state::OperatorVoice& voice : state.voices) {
    if (voice.gate) release(voice);
  }
}

std::uint64_t OperatorModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void OperatorModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_mono_render(pass.left);
}

}  // namespace engine
