#pragma once
// A design without a model of its own: the generic voices (one sounding
// voice plus the list of older ones a polyphonic design keeps) and the step
// pattern the design's sequencer plays on them inside the block. Voices come
// from the engine's pool and go back to it, so notes allocate nothing.

#include "engine/src/models/core/model.h"

namespace engine {

class GenericModel final : public Model {
 public:
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

 private:
  PatternReading reading_;  // reused: read at every render while the pattern plays
};

}  // namespace engine
