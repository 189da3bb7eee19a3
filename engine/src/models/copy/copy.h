#pragma once
// The Copy model. Its own voices and render stand in for the model that
// later work brings: note-offs release the generic and modular voices, the
// render is silent and leaves the clock where it is.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class CopyModel final : public Model {
 public:
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::CopyState state;
};

}  // namespace engine
