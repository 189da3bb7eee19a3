/*
 * Turns notes and stored pattern steps into strikes on a pool of kit voices, and renders that pool
 * to one mono block. A played note goes straight to the pool, while pattern strikes are first
 * queued in the state's event list with a frame offset. A render finds the clock's window, fills
 * the queue, reads the controls, renders the planar channels and sums them into the left buffer.
 * The queue has to be filled before the voices are rendered, because the renderer takes its
 * pattern strikes from there. Both routes find their row through the same note lookup.
 */
#include "engine/src/models/kits/dust/dust.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_steps.h"

namespace engine {
namespace {

// The engine strikes the Dust's sources, and its pattern queues them, at
// full velocity.
constexpr double kDustVelocity = 1.0;
constexpr double kDustStepBeats = 0.25;  // a sixteenth


}  // namespace

std::optional<std::size_t> dust_voice_for_note(double note) {
  // NaN and infinity have no nearest whole number, so they are turned away before rounding; a huge
  // finite note such as 1e300 saturates and then matches no row.
  if (!std::isfinite(note)) return std::nullopt;
  const std::int64_t key = common::saturating_nearest<std::int64_t>(note);
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    if (kDustVoiceTable[r].note == key) return r;
  }
  return std::nullopt;
}

bool dust_note_on(KitVoicePool& pool, const DustSettings& settings, double note, double rate,
                  double velocity) {
  const std::optional<std::size_t> row = dust_voice_for_note(note);
  if (!row) return false;
  kit_voice_trigger(pool, *row, kDustVoiceTable[*row], dust_voice_params(settings, *row, velocity), rate);
  return true;
}

void dust_pattern_events(std::span<const StoredStep> steps, const KitWindow& window, std::size_t frames,
                         KitEvents& events) {
  events.clear();
  const double b0 = window.start_beat;
  const double b1 = window.end_beat;
  if (window.running != 1 || steps.empty() || frames == 0 || !(b0 < b1)) return;
  const KitFrameWindow frame_window{b0, b1, frames};
  const std::int64_t count = static_cast<std::int64_t>(steps.size());
  // A window holds a handful of sixteenths at any playable tempo; the walk
  // stops at the events' room, which a strike beyond would not get anyway.
  std::size_t walked = 0;
  // k counts sixteenths from beat 0, four to a beat. A window from 0.3 to 0.6 starts at ceil(1.2)
  // = 2, which is beat 0.5, and stops at k = 3, beat 0.75. The test against the largest integer
  // keeps ++k from overflowing when the start has saturated.
  for (std::int64_t k = common::saturating_ceil<std::int64_t>(4.0 * frame_window.first_beat());
       frame_window.holds(static_cast<double>(k) * kDustStepBeats) && walked < kKitMaxEvents &&
       k < std::numeric_limits<std::int64_t>::max();
       ++k, ++walked) {
    const std::uint64_t offset = frame_window.frame_of(static_cast<double>(k) * kDustStepBeats);
    // The remainder in C++ takes the sign of k, so count is added and the remainder taken again:
    // with four steps, k = -1 gives -1, then 3, the last step.
    const std::int64_t index = ((k % count) + count) % count;
    const std::optional<std::size_t> row = dust_voice_for_note(steps[static_cast<std::size_t>(index)].note);
    // A step whose note has no row acts as a rest, yet it still counts towards the walk's limit.
    if (row) events.push({offset, *row});
  }
}

std::span<const float> dust_render_block(DustState& state, const DustSettings& settings, std::size_t frames) {
  const std::span<const float> planar =
      kit_render_voices(state.pool, kDustVoiceTable, kDustVoiceCount, frames, dust_gain(settings.out_level),
                        state.events.view(), [&settings](std::size_t row, double velocity) {
                          return dust_voice_params(settings, row, velocity);
                        });
  state.pool.meter = state.pool.peak;
  return planar;
}

DustModel::DustModel(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : binding_(values), rules_(kit_rules(EngineModel::Dust)) {}

void DustModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  (void)dust_note_on(state.pool, binding_.read(context.core.values), note, sample_rate, kDustVelocity);
}

void DustModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, rules_, false);
  // One capped frame count serves the queue, the render and the sum, so that offsets and channels
  // agree on the block's length.
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  dust_pattern_events(context.design.document.sequence, window, frames, state.events);
  const DustSettings settings = binding_.read(context.core.values);
  const std::span<const float> planar = dust_render_block(state, settings, frames);
  kit_sum_channels(planar, kDustVoiceCount, pass.left.first(frames));
}

std::size_t dust_state_bytes(const DustState& state) {
  return sizeof(DustState) + kit_pool_heap_bytes(state.pool) + kKitMaxEvents * sizeof(KitEvent);
}

}  // namespace engine
