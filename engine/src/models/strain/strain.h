#pragma once
// The Strain model. Its voices, sample memory and render stand in for the
// model that later work brings: it keeps the note velocity and renders
// silence in both channels.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class StrainModel final : public Model {
 public:
  void set_velocity(double velocity) override { state.velocity = velocity; }
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::StrainState state;
};

}  // namespace engine
