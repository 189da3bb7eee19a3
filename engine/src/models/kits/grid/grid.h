#pragma once
// The Grid kit: fifteen synthesized drum voices struck from notes at full
// velocity, on the shared kit runtime. It has no pattern and no note-off:
// a voice ends by its decay, by the other hat's choke or as the oldest of
// more than 32. The soft-clipped mix passes a master low-pass before it is
// split into the fifteen channels, which are summed into the output.
//
// The pool and the event list are made with the model, so a note or a
// render allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/grid/grid_settings.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {

// The kit's state, for the life of the engine.
struct GridKit {
  KitVoicePool pool = make_kit_voice_pool(kGridRowCount);
  double filter_state = 0.0;  // the master low-pass's memory
};

// Strikes `row` at `velocity` and `rate` (the pool's last good rate when
// this one is not positive and finite).
void grid_strike(GridKit& kit, const GridSettings& settings, std::size_t row, double velocity, double rate);

// Renders out.size() frames (at most kKitMaxFrames) of the kit's voices
// into `out`: the fifteen channels summed.
void grid_render(GridKit& kit, const GridSettings& settings, std::span<float> out);

class GridModel final : public KitPoolModel {
 public:
  GridModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  GridKit state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  GridBinding binding_;
};

// The bytes of the kit's state: its record, the voice list's room and the
// render's planar block and accumulators.
std::size_t grid_state_bytes(const GridKit& kit);

}  // namespace engine
