#pragma once
// The Table model. Its voice slots and render stand in for the model that
// later work brings: it starts no voice and renders silence.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class TableModel final : public Model {
 public:
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::TableState state;
};

}  // namespace engine
