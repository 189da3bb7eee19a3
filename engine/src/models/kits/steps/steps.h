#pragma once
// The Steps kit: sixteen drum voices struck from notes only (no pattern of
// its own), with three kit-wide knobs scaling the level, tune and decay of
// every strike and a switch that trades the bass drum and the low conga
// between their notes. The voices sound on the kits' shared runtime, one
// output channel per row.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/steps/steps_settings.h"
#include "engine/src/models/kits/steps/steps_voices.h"

namespace engine {

// The kit's state, for the life of the engine.
struct StepsState {
  KitVoicePool pool = make_kit_voice_pool(kStepsChannels);
};

// The row a note strikes: its own, or with "bass_swap" on the bass drum's
// and the low conga's notes trade rows.
std::optional<std::size_t> steps_voice_for_note(const StepsSettings& settings, double note);

// The params of a strike of `row`: the row's own, then the kit-wide level,
// tune and decay over them.
KitVoiceParams steps_strike_params(std::size_t row, const StepsSettings& settings, double velocity);

// Strikes `row` at `rate`.
void steps_note_on(KitVoicePool& pool, std::size_t row, const StepsSettings& settings, double rate,
                   double velocity);

// Renders the voices into `out` (its size is the frame count, at most the
// pool's longest pass): the sixteen channels summed.
void steps_render(KitVoicePool& pool, const StepsSettings& settings, std::span<float> out);

class StepsModel final : public KitPoolModel {
 public:
  StepsModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  StepsState state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  StepsBinding binding_;
};

// The bytes of the kit's state: its record, the voice list's room and the
// render's planar block, accumulators and activity bytes.
std::size_t steps_state_bytes(const StepsState& state);

}  // namespace engine
