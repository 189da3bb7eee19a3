#pragma once
// The Operator model. Its voices and their render stand in for the model
// that later work brings: note-offs move its envelopes to release, the render
// is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class OperatorModel final : public Model {
 public:
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::OperatorState state;
};

}  // namespace engine
