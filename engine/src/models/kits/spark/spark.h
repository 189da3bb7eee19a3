#pragma once
// The Spark kit: four voices on the kit runtime, struck by notes through the
// note map and by the built-in pattern the engine's clock plays, mixed at
// the volume pot. Each voice has its own output channel; the render sums
// them.

#include <cstddef>
#include <optional>
#include <span>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_window.h"
#include "engine/src/models/kits/spark/spark_patterns.h"
#include "engine/src/models/kits/spark/spark_settings.h"
#include "engine/src/models/kits/spark/spark_voices.h"

namespace engine {

// The model's state, for the life of the engine.
struct SparkKit {
  KitVoicePool pool = make_kit_voice_pool(kSparkVoiceCount);
  // The block's pattern strikes; its room is made with the state.
  KitEvents events;
};

// The row a note strikes: the first of bass (36), snare (38), rim (37) and
// clap (39) whose note lies within half a semitone, unrounded; none for any
// other note.
std::optional<std::size_t> spark_voice_for_note(double note);

// Strikes the row of `note` at `rate` with `velocity` in the accent's
// place; false, striking nothing, when no row has the note.
bool spark_note_on(KitVoicePool& pool, const SparkSettings& settings, double note, double rate,
                   double velocity);

// Queues the block's pattern strikes: none while the window's clock stands,
// else the selected pattern's over the window.
void spark_block_events(const SparkSettings& settings, const KitWindow& window, std::size_t frames,
                        KitEvents& events);

// The block's four channels, planar (in the pool's block), after the
// strikes in the state's events.
std::span<const float> spark_render_voices(SparkKit& state, const SparkSettings& settings, std::size_t frames);

class SparkModel final : public KitPoolModel {
 public:
  SparkModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  SparkKit state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  SparkBinding binding_;
  KitRules rules_;
};

// The bytes of the model's state: its record, the voice list's room, the
// render's block, accumulators and activity bytes, and the events' room.
std::size_t spark_state_bytes(const SparkKit& state);

}  // namespace engine
