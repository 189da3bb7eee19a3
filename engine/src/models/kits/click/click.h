#pragma once
// The Click kit: sixteen synthesized drum voices on the kit runtime, struck
// by notes through the note map and by sixteen lanes of sixteen step
// switches on the engine's clock (the host's beats while the pattern runs),
// with a shuffle that plays every second sixteenth a third of a step late.
// Each voice has its own output channel; the kit sums them at its volume,
// or, "wired", leaves its own output silent while the voices still run.
//
// The pool, its planar block, the block's steps and its event list are made
// with the model, so a note or a render allocates nothing.

#include <cstddef>
#include <span>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/click/click_settings.h"
#include "engine/src/models/kits/click/click_voices.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_steps.h"
#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {

// The Click's state, for the life of the engine.
struct ClickKit {
  KitVoicePool pool = make_kit_voice_pool(kClickVoiceCount);
  // The last step scheduled and the end beat of the last window played.
  KitStepClock clock;
  // Set by the sequencer's start, cleared by its stop and rewind.
  bool running = false;
  // The block's steps and strikes; their room is made with the state.
  KitSteps steps;
  KitEvents events;
};

// Strikes the row of `note` at `rate`; false, striking nothing, when no row
// has the note.
bool click_note_on(ClickKit& kit, const KitRowControls& controls, double note, double rate, double velocity);

// Queues the block's pattern strikes in the kit's events (cleared first):
// the window's steps when the pattern and the window run, each striking
// the lanes whose switch for it is on, in lane order.
void click_pattern_events(ClickKit& kit, const ClickSettings& settings, const KitWindow& window,
                          std::size_t frames);

// The block's sixteen channels, planar (in the pool's block), after the
// window's strikes.
std::span<const float> click_render_voices(ClickKit& kit, const ClickSettings& settings, const KitWindow& window,
                                           std::size_t frames);

// The kit's output over `out`: the channels' sum, or silence while wired.
void click_render(ClickKit& kit, const ClickSettings& settings, const KitWindow& window, std::span<float> out);

class ClickModel final : public KitPoolModel {
 public:
  ClickModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;
  void restart_clock(ModelContext& context, double sample_rate) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context, double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  ClickKit state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  ClickBinding binding_;
};

// The bytes of the kit's state: its record (the steps' room within it), the
// pool's room and the events' room.
std::size_t click_state_bytes(const ClickKit& kit);

}  // namespace engine
