#include "engine/src/models/table/table.h"

#include <algorithm>

namespace engine {

std::uint64_t TableModel::active_voices(const EngineCore& /*core*/) const {
  return static_cast<std::uint64_t>(std::count_if(
      state.slots.begin(), state.slots.end(), [](const auto& slot) { return slot.has_value(); }));
}

void TableModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_mono_render(pass.left);
}

}  // namespace engine
