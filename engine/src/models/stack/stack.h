#pragma once
// The Stack model. Its voices, step gate and render stand in for the model
// that later work brings: the held and latched key lists follow the notes,
// the render hands it the transport and is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class StackModel final : public Model {
 public:
  explicit StackModel(const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;

  family_state::StackState state;

 private:
  // The flags the notes read.
  struct Settings {
    bool hold = false;
    bool gate_mode = false;
    bool gate_run = false;
    bool gate_latch = false;
  };
  Settings settings(const TrimmedSlots& values) const;

  std::optional<std::size_t> hold_;
  std::optional<std::size_t> gate_mode_;
  std::optional<std::size_t> gate_run_;
  std::optional<std::size_t> gate_latch_;
};

}  // namespace engine
