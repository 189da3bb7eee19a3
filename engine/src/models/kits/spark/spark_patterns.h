#pragma once
// The Spark's 21 built-in rhythms: for each of the four voices the steps it
// sounds on, the accented steps and the length of one pass, a step being a
// sixteenth. A block's strikes come from its window alone: the patterns keep
// no place of their own, so a jump of the clock plays the new window's steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/spark/spark_voices.h"

namespace engine {

inline constexpr std::size_t kSparkPatternCount = 21;

// A set of step numbers 1 to 32, bit s − 1 for step s.
using SparkSteps = std::uint32_t;

constexpr SparkSteps spark_steps(std::initializer_list<int> steps) {
  SparkSteps set = 0;
  for (const int s : steps) set |= SparkSteps{1} << (s - 1);
  return set;
}

constexpr bool spark_has_step(SparkSteps set, std::int64_t step) {
  return step >= 1 && step <= 32 && ((set >> (step - 1)) & 1U) != 0;
}

struct SparkPattern {
  std::string_view name;
  // Bass, snare, rim and clap.
  std::array<SparkSteps, kSparkVoiceCount> lanes{};
  SparkSteps accents = 0;
  std::int64_t length = 16;
};

// Pattern n is entry n − 1.
extern const std::array<SparkPattern, kSparkPatternCount> kSparkPatterns;

// The entry a "pattern" value selects: rounded (halves away from zero, NaN
// as 0), numbers below 1 the first, above 21 the last.
std::size_t spark_pattern_index(double pattern);

// Queues the strikes of the sixteenths in [start, end) at their frames
// within a block of `frames`, accented steps with `accent`, others 1.0.
void spark_pattern_events(const SparkPattern& pattern, double start, double end, std::size_t frames,
                          double accent, KitEvents& events);

}  // namespace engine
