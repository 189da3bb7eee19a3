/*
 * Turns played notes and stored steps into strikes on one shared voice pool and mixes the bands
 * for the engine. A played note triggers its voice at once in note_on. Stored steps become events
 * during render, which finds the block's beat window, lists the strikes in it, renders three
 * channels and sums them into the left output. Both paths read the control values afresh and build
 * a strike's params with the same function, so a band sounds alike from either.
 */
#include "engine/src/models/kits/touch/touch.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_steps.h"
#include "engine/src/models/kits/touch/touch_voices.h"

namespace engine {
namespace {

// The engine strikes the bands at full velocity.
constexpr double kTouchVelocity = 1.0;
// The factor 4.0 that finds the first step below is the inverse of this length, so the two must
// change together.
constexpr double kTouchStepBeats = 0.25;


}  // namespace

// k counts sixteenths from beat 0. If the first beat is 0.9 and the window ends at 1.3, k starts
// at ceil(3.6) = 4 and the strikes fall on beats 1.0 and 1.25.
void touch_pattern_events(const KitWindow& window, std::span<const StoredStep> steps, std::size_t frames,
                          KitEvents& events) {
  // Cleared before the early return, so a stopped clock does not replay the last block's strikes.
  events.clear();
  const double b0 = window.start_beat;
  const double b1 = window.end_beat;
  // An empty step list must leave here, as the index below divides by the count. The negated
  // comparison also turns away beats that are not numbers.
  if (window.running == 0 || steps.empty() || frames == 0 || !(b0 < b1)) return;
  const KitFrameWindow frame_window{b0, b1, frames};
  const auto count = static_cast<std::int64_t>(steps.size());
  for (std::int64_t k = common::saturating_ceil<std::int64_t>(4.0 * frame_window.first_beat());
       frame_window.holds(static_cast<double>(k) * kTouchStepBeats); ++k) {
    const std::uint64_t offset = frame_window.frame_of(static_cast<double>(k) * kTouchStepBeats);
    // The remainder takes the sign of k, so before beat 0 it needs lifting: with 4 steps, k = -1
    // gives -1, then 3.
    const std::int64_t index = ((k % count) + count) % count;
    // A note that matches no band acts as a rest: it uses up its sixteenth without a strike.
    if (const std::optional<std::size_t> row = touch_voice_for_note(steps[static_cast<std::size_t>(index)].note)) {
      events.push({offset, *row});
    }
  }
}

std::span<const float> touch_render_block(TouchState& state, const TouchSettings& settings,
                                          std::span<const StoredStep> steps, const KitWindow& window,
                                          std::size_t frames) {
  const double gain = std::clamp(settings.out_level, 0.0, 2.0);
  touch_pattern_events(window, steps, frames, state.events);
  const std::span<const float> planar = kit_render_voices(
      state.pool, touch_voice_table(), kTouchRows, frames, gain, state.events.view(),
      [&settings](std::size_t row, double velocity) { return touch_voice_params(settings, row, velocity); });
  state.pool.meter = state.pool.peak;
  return planar;
}

// Slots are looked up by name once here; note_on and render then read values through them.
TouchModel::TouchModel(const EngineDesign& /*design*/, const TrimmedSlots& values) : binding_(values) {}

void TouchModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const std::optional<std::size_t> row = touch_voice_for_note(note);
  if (!row) return;
  const TouchSettings settings = touch_settings(binding_, context.core.values);
  kit_voice_trigger(state.pool, *row, touch_voice_table()[*row], touch_voice_params(settings, *row, kTouchVelocity),
                    sample_rate);
}

void TouchModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, kit_rules(EngineModel::Touch), false);
  const TouchSettings settings = touch_settings(binding_, context.core.values);
  const std::span<const float> planar =
      touch_render_block(state, settings, context.design.document.sequence, window, pass.left.size());
  kit_sum_channels(planar, kTouchRows, pass.left);
}

std::size_t touch_state_bytes(const TouchState& state) {
  return sizeof(TouchState) + kit_pool_heap_bytes(state.pool) + kKitMaxEvents * sizeof(KitEvent);
}

}  // namespace engine
