#include "engine/src/models/copy/copy.h"

namespace engine {

void CopyModel::note_off(ModelContext& context, double note) {
  context.core.release_generic_and_modular(note);
}

void CopyModel::all_notes_off(ModelContext& context) {
  context.core.release_generic_and_modular(std::nullopt);
}

std::uint64_t CopyModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void CopyModel::render(ModelContext& /*context*/, const RenderPass& pass) {
  family_state::silent_mono_render(pass.left);
}

}  // namespace engine
