#include "engine/src/models/octet/octet.h"

namespace engine {

std::uint64_t OctetModel::active_voices(const EngineCore& core) const {
  return core.voices.size();
}

void OctetModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_mono_render(pass.left);
}

}  // namespace engine
