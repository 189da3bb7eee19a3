#pragma once
// The Touch kit: three band voices struck by the notes 36, 45 and 51 and,
// while the engine's clock runs, by the design's stored steps, one a
// sixteenth. The render mixes the bands into one channel each and hands the
// engine their sum.
//
// The pool and the block's event list are made with the model, so a note or
// a render allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_window.h"
#include "engine/src/models/kits/touch/touch_settings.h"

namespace engine {

// The model's state, for the life of the engine.
struct TouchState {
  KitVoicePool pool = make_kit_voice_pool(3);
  KitEvents events;  // the block's strikes, refilled every render
};

// The strikes of the stored steps whose sixteenths fall in `window`, for a
// block of `frames` frames, in `events` (emptied first): each step at the
// frame its time falls on, on the row its note strikes.
void touch_pattern_events(const KitWindow& window, std::span<const StoredStep> steps, std::size_t frames,
                          KitEvents& events);

// Renders `out.size()` frames of the kit into its planar block and gives
// the block, three channels, low first.
std::span<const float> touch_render_block(TouchState& state, const TouchSettings& settings,
                                          std::span<const StoredStep> steps, const KitWindow& window,
                                          std::size_t frames);

class TouchModel final : public KitPoolModel {
 public:
  TouchModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  TouchState state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  TouchBinding binding_;
};

// The bytes of the model's state: its record and the room its pool and
// event list hold.
std::size_t touch_state_bytes(const TouchState& state);

}  // namespace engine
