#include "engine/src/models/strain/strain.h"

namespace engine {

std::uint64_t StrainModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void StrainModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_stereo_render(pass.left, pass.right);
}

}  // namespace engine
