#pragma once
// The Pocket's tape loop over the model that plays a Pocket design: it runs
// on each rendered block, and letting go of the hold releases the voices
// before the block is rendered.

#include <cstddef>
#include <optional>

#include "engine/src/models/core/model_layer.h"
#include "engine/src/voices/pocket_tape.h"

namespace engine {

class PocketLayer final : public ModelLayer {
 public:
  // The tape is made at the engine's clock rate, so that renders find it
  // made; `prepare` and a clock restart make it again for the host's.
  PocketLayer(std::unique_ptr<Model> below, const EngineCore& core);

  void prepare(double sample_rate) override;
  void restart_clock(ModelContext& context, double sample_rate) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  PocketTape& tape() { return tape_; }

 private:
  PocketKeys keys(const TrimmedSlots& values) const;

  struct Slots {
    std::optional<std::size_t> rec, loop, shift, clear, undo;
  } slots_;
  PocketTape tape_;
  bool hold_was_on_ = false;
};

}  // namespace engine
