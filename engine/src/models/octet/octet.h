#pragma once
// The Octet family (Octet, Horn, Split, Quint). Its voices and render stand
// in for the model that later work brings: its voice count is the generic
// voice list's, the render is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class OctetModel final : public Model {
 public:
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::OctetState state;
};

}  // namespace engine
