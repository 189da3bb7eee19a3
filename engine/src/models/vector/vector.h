#pragma once
// The Vector model. Its voices and render stand in for the model that later
// work brings: note-offs release its voices (or, in a mono mode, hand the
// voice to the last key still held), the render is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class VectorModel final : public Model {
 public:
  explicit VectorModel(const TrimmedSlots& values) : voice_mode_(values.slot("voice_mode")) {}

  void note_off(ModelContext& context, double note) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::VectorState state;

 private:
  std::optional<std::size_t> voice_mode_;
};

}  // namespace engine
