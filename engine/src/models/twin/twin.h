#pragma once
// The Twin model. Its voices and render stand in for the model that later
// work brings: note-offs release its voices or, under hold, sustain the
// key; the render is silent in both channels.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class TwinModel final : public Model {
 public:
  explicit TwinModel(const TrimmedSlots& values) : hold_(values.slot("hold")) {}

  void note_off(ModelContext& context, double note) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::TwinState state;

 private:
  std::optional<std::size_t> hold_;
};

}  // namespace engine
