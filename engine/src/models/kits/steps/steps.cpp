/*
 * Turns notes into strikes on the shared voice pool and sums the pool's channels into one buffer.
 * A note is mapped to a row, the row's params are scaled by the kit-wide knobs, and the pool is
 * triggered; a later render draws the voices the pool holds. Settings are read afresh for each
 * note and each render, so what sounds from one call to the next lives in the pool.
 */
#include "engine/src/models/kits/steps/steps.h"

#include <algorithm>
#include <cmath>

#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {
namespace {

// The engine strikes the kit's voices at full velocity.
constexpr double kStepsVelocity = 1.0;
// Indices into steps_table(): moving either row in the table means changing these too.
constexpr std::size_t kStepsBassDrum = 0;
constexpr std::size_t kStepsLowConga = 7;


}  // namespace

std::optional<std::size_t> steps_voice_for_note(const StepsSettings& settings, double note) {
  const std::optional<std::size_t> row = steps_row_for_note(note);
  // The negated >= makes a NaN switch count as off.
  if (!row || !(settings.bass_swap >= 0.5)) return row;
  if (*row == kStepsBassDrum) return kStepsLowConga;
  if (*row == kStepsLowConga) return kStepsBassDrum;
  return row;
}

KitVoiceParams steps_strike_params(std::size_t row, const StepsSettings& settings, double velocity) {
  KitVoiceParams params = kit_voice_params(steps_table()[row], settings.rows[row], velocity);
  params.level = std::clamp(params.level * settings.voice_level, 0.0, 1.0);
  // The knob is in cents and tune in semitones, so 50 adds 0.5.
  params.tune = std::clamp(params.tune + settings.voice_tune / 100.0, -24.0, 24.0);
  // A knob of 0.5 leaves the decay as it is; 1 doubles 0.58 to 1.16, and 0 meets the 0.05 floor
  // and gives 0.029.
  params.decay = std::clamp(params.decay * std::max(2.0 * settings.voice_decay, 0.05), 0.005, 4.0);
  return params;
}

void steps_note_on(KitVoicePool& pool, std::size_t row, const StepsSettings& settings, double rate,
                   double velocity) {
  kit_voice_trigger(pool, row, steps_table()[row], steps_strike_params(row, settings, velocity), rate);
}

void steps_render(KitVoicePool& pool, const StepsSettings& settings, std::span<float> out) {
  // The event list is empty because strikes reach the pool through steps_note_on, ahead of the
  // pass.
  const std::span<const float> planar = kit_render_voices(
      pool, steps_table(), kStepsChannels, out.size(), std::clamp(settings.volume, 0.0, 1.0),
      std::span<const KitEvent>{},
      [&settings](std::size_t row, double velocity) { return steps_strike_params(row, settings, velocity); });
  kit_sum_channels(planar, kStepsChannels, out);
  pool.meter = pool.peak;
}

StepsModel::StepsModel(const EngineDesign& /*design*/, const TrimmedSlots& values) : binding_(values) {}

void StepsModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const StepsSettings settings = steps_settings(binding_, context.core.values);
  const std::optional<std::size_t> row = steps_voice_for_note(settings, note);
  if (row) steps_note_on(state.pool, *row, settings, sample_rate, kStepsVelocity);
}

void StepsModel::render(ModelContext& context, const RenderPass& pass) {
  // The kit plays no pattern, but the window keeps the engine's clock moving.
  (void)kit_window(context, pass, kit_rules(EngineModel::Steps), false);
  steps_render(state.pool, steps_settings(binding_, context.core.values), pass.left);
}

std::size_t steps_state_bytes(const StepsState& state) {
  return sizeof(StepsState) + kit_pool_heap_bytes(state.pool);
}

}  // namespace engine
