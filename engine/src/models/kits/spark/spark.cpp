/*
 * Turns notes and the running clock into strikes on the kit's voice pool and renders the result. A
 * render reads the settings once, queues the block's pattern strikes in the shared state, renders
 * the voices with that queue and sums their channels into the left buffer. A note skips the queue
 * and triggers the pool at once, but both routes build their strike from the same
 * settings-to-params function.
 */
#include "engine/src/models/kits/spark/spark.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Notes strike at full level; only the pattern's accented steps lift it.
constexpr double kSparkNoteVelocity = 1.0;

}  // namespace

std::optional<std::size_t> spark_voice_for_note(double note) {
  // The rows in table order: 36, 38, 37, 39.
  for (std::size_t r = 0; r < kSparkVoiceCount; ++r) {
    // The comparison is strict: 36.4 strikes the bass, while 36.5 is exactly half a semitone from
    // two rows and strikes neither.
    if (std::abs(static_cast<double>(kSparkVoiceTable[r].note) - note) < 0.5) return r;
  }
  return std::nullopt;
}

bool spark_note_on(KitVoicePool& pool, const SparkSettings& settings, double note, double rate,
                   double velocity) {
  const std::optional<std::size_t> row = spark_voice_for_note(note);
  if (!row) return false;
  // The velocity is passed as the accent multiplier, so it scales the strike's level.
  kit_voice_trigger(pool, *row, kSparkVoiceTable[*row], spark_voice_params(settings, *row, velocity), rate);
  return true;
}

void spark_block_events(const SparkSettings& settings, const KitWindow& window, std::size_t frames,
                        KitEvents& events) {
  // Cleared before the clock test, so a stopped clock cannot replay the previous block's strikes.
  events.clear();
  if (window.running == 0) return;
  spark_pattern_events(kSparkPatterns[spark_pattern_index(settings.pattern)], window.start_beat,
                       window.end_beat, frames, spark_accent(settings), events);
}

std::span<const float> spark_render_voices(SparkKit& state, const SparkSettings& settings, std::size_t frames) {
  const std::span<const float> planar =
      kit_render_voices(state.pool, kSparkVoiceTable, kSparkVoiceCount, frames, spark_gain(settings),
                        state.events.view(), [&settings](std::size_t row, double accent) {
                          return spark_voice_params(settings, row, accent);
                        });
  state.pool.meter = state.pool.peak;
  return planar;
}

SparkModel::SparkModel(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : binding_(values), rules_(kit_rules(EngineModel::Spark)) {}

void SparkModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  (void)spark_note_on(state.pool, binding_.read(context.core.values), note, sample_rate, kSparkNoteVelocity);
}

void SparkModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, rules_, false);
  // Held to the buffer's length as well as the kit's maximum, because first(frames) below requires
  // a count no larger than the span.
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  const SparkSettings settings = binding_.read(context.core.values);
  // Must come before the voices are rendered, since they take their strikes from state.events.
  spark_block_events(settings, window, frames, state.events);
  const std::span<const float> planar = spark_render_voices(state, settings, frames);
  kit_sum_channels(planar, kSparkVoiceCount, pass.left.first(frames));
}

std::size_t spark_state_bytes(const SparkKit& state) {
  // The record's own size leaves out heap memory, so that is added; the events count at full
  // capacity, however few are queued.
  return sizeof(SparkKit) + kit_pool_heap_bytes(state.pool) + kKitMaxEvents * sizeof(KitEvent);
}

}  // namespace engine
