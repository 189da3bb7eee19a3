#pragma once
// The Console kit: twelve pads on the kit runtime, struck by notes through
// the note map, by the pad-strike control, and, while its pattern runs on
// the block's beat window, by its sixteen-step grid (or the fill, or the
// held column) and the design's stored note sequence. Each pad has its own
// output channel; the render sums them.
//
// The pool, its planar block, the block's steps and its event list are
// made with the model, so a note or a render allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/console/console_settings.h"
#include "engine/src/models/kits/console/console_voices.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_steps.h"
#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {

inline constexpr std::int64_t kConsolePatternLength = 16;

// The model's state, for the life of the engine.
struct ConsoleKit {
  // The last sixteenth played and the end of the last window the pattern
  // ran in.
  KitStepClock clock;
  // The column the pattern hold captured, 0 to 15.
  std::optional<std::uint64_t> hold_step;
  KitVoicePool pool = make_kit_voice_pool(kConsoleVoiceCount);
  // The rounded pad strike of the previous block.
  double last_pad_strike = 0.0;
  bool running = false;
  // The block's sixteenths and strikes; their room is made with the state.
  KitSteps steps;
  KitEvents events;
};

// The pad a note strikes: the note rounded to the nearest whole number;
// none for a note no pad has.
std::optional<std::size_t> console_voice_for_note(double note);

// Strikes the pad of `note` at `rate`; false, striking nothing, for other
// notes.
bool console_note_on(ConsoleKit& kit, const ConsoleSettings& settings, double note, double rate, double velocity);

// Queues the block's strikes in the kit's event list: the pad strike, then,
// while the pattern plays, each sixteenth's fill, held or current grid
// column and stored step.
void console_pattern_events(ConsoleKit& kit, const ConsoleSettings& settings, std::span<const StoredStep> stored,
                            const KitWindow& window, std::size_t frames);

// The block's twelve channels, planar (in the pool's block), after the
// strikes in the kit's event list.
std::span<const float> console_render_voices(ConsoleKit& kit, const ConsoleSettings& settings, std::size_t frames);

class ConsoleModel final : public KitPoolModel {
 public:
  ConsoleModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context, double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  ConsoleKit state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  ConsoleBinding binding_;
  KitRules rules_;
};

// The bytes of the kit's state: its record (with the steps' room), the
// pool's room and the event list's room.
std::size_t console_state_bytes(const ConsoleKit& kit);
// The bytes of the wave grids every Console shares.
std::size_t console_wave_grid_bytes();

}  // namespace engine
