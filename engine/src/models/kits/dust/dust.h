#pragma once
// The Dust kit: twenty-six stored-word sources on the kit runtime, struck by
// notes through the note map and by the pattern the engine's clock plays
// from the design's stored steps, mixed at the output level in dB. Each
// source has its own output channel; the render sums them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/dust/dust_settings.h"
#include "engine/src/models/kits/dust/dust_voices.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {

// The model's state, for the life of the engine.
struct DustState {
  KitVoicePool pool = make_kit_voice_pool(kDustVoiceCount);
  // The block's pattern strikes; its room is made with the state.
  KitEvents events;
};

// The row a note strikes: the note rounded to the nearest whole number, the
// first row whose note it is; none for any other note.
std::optional<std::size_t> dust_voice_for_note(double note);

// Strikes the row of `note` at `rate`; false, striking nothing, when no row
// has the note.
bool dust_note_on(KitVoicePool& pool, const DustSettings& settings, double note, double rate,
                  double velocity);

// Queues the strikes of the stored steps whose sixteenths fall in the
// window, at their frames within a block of `frames`.
void dust_pattern_events(std::span<const StoredStep> steps, const KitWindow& window, std::size_t frames,
                         KitEvents& events);

// The block's 26 channels, planar (in the pool's block), after the pattern's
// strikes in `events`.
std::span<const float> dust_render_block(DustState& state, const DustSettings& settings, std::size_t frames);

class DustModel final : public KitPoolModel {
 public:
  DustModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  DustState state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  DustBinding binding_;
  KitRules rules_;
};

// The bytes of the model's state: its record, the voice list's room and the
// render's block, accumulators and activity bytes.
std::size_t dust_state_bytes(const DustState& state);

}  // namespace engine
