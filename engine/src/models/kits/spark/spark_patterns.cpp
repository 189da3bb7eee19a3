/*
 * Holds the built-in rhythms as bit sets and turns a span of beats into timed strikes. A selector
 * value is first mapped to a table entry; the walk then visits each sixteenth inside the window,
 * wraps it into the pattern's length and queues one event per voice whose lane has that step.
 * Position is worked out afresh from the beats on each call, so nothing carries over between
 * blocks.
 */
#include "engine/src/models/kits/spark/spark_patterns.h"

#include <algorithm>
#include <limits>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_steps.h"
#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {
namespace {

constexpr double kSparkStepBeats = 0.25;  // a sixteenth
// Step s is bit s − 1, so the even steps 2 to 16 set bits 1, 3 and so on up to 15, which is
// 0xAAAA.
constexpr SparkSteps kSparkEvens = spark_steps({2, 4, 6, 8, 10, 12, 14, 16});

// The lane order must match the rows of the voice table, because a lane's index is used directly
// as the row to strike. Patterns run 16 steps unless a length is given, as the twelve-step WALTZ
// does.
constexpr SparkPattern spark_pattern(std::string_view name, SparkSteps bass, SparkSteps snare, SparkSteps rim,
                                     SparkSteps clap, SparkSteps accents, std::int64_t length = 16) {
  return {name, {bass, snare, rim, clap}, accents, length};
}

}  // namespace

// clang-format off
const std::array<SparkPattern, kSparkPatternCount> kSparkPatterns = {
    spark_pattern("WALTZ", spark_steps({1, 5, 9}), spark_steps({5, 9}), spark_steps({3, 7, 11}),
                  spark_steps({2, 4, 6, 8, 10, 12}), spark_steps({1}), 12),
    spark_pattern("SHUFFLE", spark_steps({1, 7, 10}), spark_steps({5, 13}), spark_steps({3, 11}), kSparkEvens,
                  spark_steps({13})),
    spark_pattern("SLOW ROCK", spark_steps({1, 8}), spark_steps({5, 13}), spark_steps({3, 7, 11, 15}), kSparkEvens,
                  spark_steps({5})),
    spark_pattern("SWING", spark_steps({1, 8}), spark_steps({5, 13}), spark_steps({3, 11}), kSparkEvens,
                  spark_steps({1, 13})),
    spark_pattern("FOX TROT", spark_steps({1, 8, 11}), spark_steps({5, 13}), spark_steps({3, 7}), kSparkEvens,
                  spark_steps({1})),
    spark_pattern("TANGO", spark_steps({1, 8, 11}), spark_steps({4, 12}), spark_steps({3, 7}),
                  spark_steps({2, 6, 10, 14}), spark_steps({8})),
    spark_pattern("BOOGIE", spark_steps({1, 4, 8, 11}), spark_steps({5, 13}), spark_steps({7, 15}),
                  spark_steps({2, 6, 10, 14}), spark_steps({1})),
    spark_pattern("ENKA", spark_steps({1, 8}), spark_steps({1, 5, 9, 13}), spark_steps({3, 11}), kSparkEvens,
                  spark_steps({1, 9})),
    spark_pattern("BOSSA NOVA", spark_steps({1, 7, 11}), spark_steps({4, 12}), spark_steps({2, 6, 10, 14}),
                  spark_steps({3, 5, 9, 13, 15}), spark_steps({1})),
    spark_pattern("SAMBA", spark_steps({1, 7, 11}), spark_steps({3, 7, 11, 15}), spark_steps({2, 6, 10, 14}),
                  spark_steps({4, 8, 12, 16}), spark_steps({1, 11})),
    spark_pattern("MAMBO", spark_steps({1, 7}), spark_steps({5, 13}), spark_steps({3, 11}), kSparkEvens,
                  spark_steps({1})),
    spark_pattern("CHA CHA", spark_steps({1, 7, 11}), spark_steps({4, 12}), spark_steps({2, 6, 10, 14}),
                  spark_steps({3, 5, 9, 13, 15}), spark_steps({4})),
    spark_pattern("BEGUINE", spark_steps({1, 11}), spark_steps({5, 13}), spark_steps({3, 7}), kSparkEvens,
                  spark_steps({1})),
    spark_pattern("RHUMBA", spark_steps({1, 8}), spark_steps({3, 10, 13}), spark_steps({6, 11}), kSparkEvens,
                  spark_steps({1, 13})),
    spark_pattern("ROCK-1", spark_steps({1, 8}), spark_steps({5, 13}), spark_steps({4, 12}),
                  spark_steps({2, 6, 10, 14}), spark_steps({5, 13})),
    spark_pattern("ROCK-2", spark_steps({1, 8, 11}), spark_steps({5, 13}), spark_steps({4, 12}),
                  spark_steps({2, 6, 10, 14}), spark_steps({1})),
    spark_pattern("ROCK-3", spark_steps({1, 8, 11}), spark_steps({5, 13}), spark_steps({3, 7, 15}), kSparkEvens,
                  spark_steps({11})),
    spark_pattern("ROCK-4", spark_steps({1, 8, 11}), spark_steps({4, 12}), spark_steps({3, 7, 15}), kSparkEvens,
                  spark_steps({8})),
    spark_pattern("DISCO-1", spark_steps({1, 8}), spark_steps({5, 13}), spark_steps({4, 12}),
                  spark_steps({2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16}), spark_steps({1})),
    spark_pattern("DISCO-2", spark_steps({1, 4, 8, 12}), spark_steps({5, 13}), spark_steps({2, 6, 10, 14}),
                  spark_steps({3, 7, 11, 15}), spark_steps({1, 9})),
    spark_pattern("FILL IN", spark_steps({1, 7, 13}), spark_steps({4, 8, 12, 16}), spark_steps({2, 6, 10, 14}),
                  spark_steps({3, 5, 9, 11, 15}), spark_steps({13, 16})),
};
// clang-format on

std::size_t spark_pattern_index(double pattern) {
  // Rounding saturates, so a huge value becomes the largest integer and is then held to the last
  // entry. For example, 2.5 rounds to 3 and selects index 2.
  const std::int64_t n = common::saturating_nearest<std::int64_t>(pattern);
  // n − 1 would wrap at the lowest count; the ends are compared first.
  if (n <= 1) return 0;
  // A value of 22 gives min(21, 20) = 20, the last entry. The type is spelled out because the
  // count is unsigned and std::min cannot deduce one type from mixed arguments.
  return static_cast<std::size_t>(std::min<std::int64_t>(n - 1, kSparkPatternCount - 1));
}

void spark_pattern_events(const SparkPattern& pattern, double start, double end, std::size_t frames,
                          double accent, KitEvents& events) {
  // Emptying comes before the early return, so a call with nothing to play still leaves no old
  // strikes behind.
  events.clear();
  // Written as a negated comparison so that a NaN bound is turned away along with empty and
  // reversed windows.
  if (frames == 0 || !(start < end)) return;
  const KitFrameWindow frame_window{start, end, frames};
  // A window holds a handful of sixteenths at any playable tempo; the walk
  // stops at the events' room, which a strike beyond would not get anyway.
  std::size_t walked = 0;
  // j counts sixteenths from beat 0, and rounding up finds the first one not before the window.
  // From beat 1.1, 4.4 rounds up to 5, which is beat 1.25; with the end at 1.6, j = 6 (beat 1.5)
  // still plays and j = 7 (beat 1.75) stops the walk. The end itself is excluded, so a step on the
  // border of two adjoining blocks strikes once. Counting visited steps, not events, bounds the
  // loop even when the steps are silent.
  for (std::int64_t j = common::saturating_ceil<std::int64_t>(4.0 * frame_window.first_beat());
       frame_window.holds(static_cast<double>(j) * kSparkStepBeats) && walked < kKitMaxEvents; ++j, ++walked) {
    const std::uint64_t offset = frame_window.frame_of(static_cast<double>(j) * kSparkStepBeats);
    // Wrapping gives a place counted from zero, while the step sets count from one. In a pattern
    // of length 12, j = 13 wraps to 1 and so plays step 2.
    const std::int64_t step = kit_step_in(j, pattern.length) + 1;
    // The accent belongs to the step, so every voice striking on it gets the same multiplier; an
    // accented step that no lane holds queues nothing.
    const double value = spark_has_step(pattern.accents, step) ? accent : 1.0;
    for (std::size_t row = 0; row < kSparkVoiceCount; ++row) {
      if (spark_has_step(pattern.lanes[row], step)) events.push({offset, row, value});
    }
    // Saturation can start j at the largest integer, where the loop's ++j would overflow, which is
    // undefined for signed types.
    if (j == std::numeric_limits<std::int64_t>::max()) break;
  }
}

}  // namespace engine
