/*
 * Checks the process-wide default wavetable set: that it is built once and off the audio thread,
 * and that its samples are right. The build tests read counters shared by the whole process, while
 * the content tests take single frames out of the shared set and measure their harmonics by
 * projection. The last test calls the builder directly and compares the result with the shared
 * set.
 */
#include "engine/pellam/pellam-engines/builtin_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <span>
#include <thread>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"

namespace pellam::builtin_table_tests {
namespace {

constexpr double kPi = 3.141592653589793;

// Run alone (as ctest runs each test) the two threads are the set's first
// callers and race its build; in any order the process builds it once.
TEST(BuiltinTables, TwoThreadsAskingAtOnceShareOneBuild) {
  // The first thread to arrive lowers the count to 1 and yields until the second brings it to 0,
  // so both reach the first call at nearly the same moment.
  std::atomic<int> waiting{2};
  const auto arrive = [&] {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
  };
  const Material* seen[2] = {nullptr, nullptr};
  std::thread a([&] {
    arrive();
    seen[0] = builtin_table_set().get();
  });
  std::thread b([&] {
    arrive();
    seen[1] = builtin_table_set().get();
  });
  // Both joins must come before the reads of seen, which is a plain array with no synchronisation
  // of its own.
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], builtin_table_set().get());
  EXPECT_EQ(builtin_table_builds().total, 1u);
  EXPECT_EQ(builtin_table_builds().on_audio_thread, 0u);
}

// An engine built on the audio thread after the warm-up takes the shared set
// without building anything there.
TEST(BuiltinTables, WarmedSetIsNeverBuiltOnTheAudioThread) {
  warm_pellam_tables();
  {
    const common::AudioThreadScope audio;
    // With no material given, the engine falls back to the built-in set, which is the path under
    // test.
    const WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
    EXPECT_EQ(engine.table(), builtin_table_set());
  }
  EXPECT_EQ(builtin_table_builds().total, 1u);
  EXPECT_EQ(builtin_table_builds().on_audio_thread, 0u);
}

TEST(BuiltinTables, DefaultSetIsTheNamedTableMaterial) {
  const MaterialRef& set = builtin_table_set();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->kind(), MaterialKind::Table);
  EXPECT_EQ(set->name, "Default table");
  EXPECT_EQ(set->description,
            "Built-in procedural Table: 256 frames of 2,048 samples from a sine through a triangle and a saw to a "
            "square, band-limited, one copy an octave.");
  EXPECT_EQ(set->analysis, nullptr);
  const Table& table = *set->table();
  EXPECT_EQ(table.frames, 256u);
  // Only level 0 goes into the hash, so a change confined to the other levels would pass here and
  // has to be caught by the tests below.
  EXPECT_EQ(set->content_hash, hash_samples(table.levels[0]));
  // Our own transform and constants give these bits in every build.
  EXPECT_EQ(set->content_hash.to_text(), "sha256:7122979614ed3ce6b92bbfcdb3128522a487fcddf43fb58eb0fd02b3960d6c3b");
}

TEST(BuiltinTables, LevelsHoldEveryFrameAtTheirOwnLength) {
  // Level 1 is the longest. From there lengths halve along with the harmonics, keeping about eight
  // samples per cycle of the highest one (4096 / 511, 256 / 31), until they stop at 256.
  const std::size_t lengths[kTableLevels] = {2048, 4096, 2048, 1024, 512, 256, 256, 256, 256, 256};
  const std::uint32_t harmonics[kTableLevels] = {1023, 511, 255, 127, 63, 31, 15, 7, 3, 1};
  const Table& table = *builtin_table_set()->table();
  for (std::size_t j = 0; j < kTableLevels; ++j) {
    EXPECT_EQ(table_level_length(j), lengths[j]) << j;
    EXPECT_EQ(table_level_harmonics(j), harmonics[j]) << j;
    EXPECT_EQ(table.levels[j].size(), 256 * lengths[j]) << j;
  }
}

// The amplitude of sin(2 pi k n / L) in a frame, by projection.
double sine_amplitude(std::span<const float> frame, std::size_t k) {
  const double length = static_cast<double>(frame.size());
  double sum = 0.0;
  for (std::size_t n = 0; n < frame.size(); ++n) {
    // Reducing k * n as an integer keeps the angle within one turn and exact: k = 3, n = 1000 in
    // 2048 samples gives 952 / 2048.
    sum += static_cast<double>(frame[n]) * sin_turns(static_cast<double>(k * n % frame.size()) / length);
  }
  // A squared sine averages one half over whole cycles, hence the factor 2. The other harmonics
  // cancel, as long as k lies above 0 and below half the frame length.
  return 2.0 * sum / length;
}

// Frames lie end to end within a level. The span points into the table, which must outlive it.
std::span<const float> frame_of(const Table& table, std::size_t level, std::size_t frame) {
  const std::size_t length = table.levels[level].size() / table.frames;
  return std::span<const float>(table.levels[level]).subspan(frame * length, length);
}

TEST(BuiltinTables, FramesMorphFromSineThroughTriangleAndSawToSquare) {
  struct Case {
    std::size_t frame, level, harmonic;
    double amplitude;
    const char* what;
  };
  // Frame f sits at 3f / 255 along the four shapes, so 85, 170 and 255 hit triangle, saw and
  // square exactly. Frame 42 is 126 / 255 = 0.494 of the way to the triangle, which makes its
  // fundamental 0.506 + 0.494 * 0.811 = 0.906.
  const Case cases[] = {
      {0, 0, 1, 1.0, "sine"},
      {0, 0, 3, 0.0, "sine has no third"},
      {85, 0, 1, 8.0 / (kPi * kPi), "triangle"},
      {85, 0, 3, -8.0 / (9.0 * kPi * kPi), "triangle's third is inverted"},
      {85, 0, 2, 0.0, "triangle has no even harmonics"},
      {170, 0, 1, 2.0 / kPi, "saw"},
      {170, 0, 2, -1.0 / kPi, "saw's even harmonics are inverted"},
      {170, 0, 3, 2.0 / (3.0 * kPi), "saw third"},
      {255, 0, 1, 4.0 / kPi, "square"},
      {255, 0, 2, 0.0, "square has no even harmonics"},
      {255, 0, 1023, 4.0 / (1023.0 * kPi), "level 0 keeps harmonic 1023"},
      {255, 1, 511, 4.0 / (511.0 * kPi), "level 1 keeps harmonic 511"},
      {255, 1, 513, 0.0, "level 1 drops harmonic 513"},
      {255, 8, 3, 4.0 / (3.0 * kPi), "level 8 keeps the third"},
      {255, 8, 5, 0.0, "level 8 drops the fifth"},
      {42, 0, 1, (1.0 - 126.0 / 255.0) + (126.0 / 255.0) * 8.0 / (kPi * kPi), "between sine and triangle"},
      {42, 0, 3, (126.0 / 255.0) * -8.0 / (9.0 * kPi * kPi), "triangle fading in"},
  };
  const Table& table = *builtin_table_set()->table();
  for (const Case& c : cases) {
    EXPECT_NEAR(sine_amplitude(frame_of(table, c.level, c.frame), c.harmonic), c.amplitude, 1e-6) << c.what;
  }
}

TEST(BuiltinTables, FirstFrameIsAUnitSine) {
  const std::span<const float> sine = frame_of(*builtin_table_set()->table(), 0, 0);
  for (std::size_t n = 0; n < sine.size(); ++n) {
    EXPECT_NEAR(sine[n], sin_turns(static_cast<double>(n) / 2048.0), 2e-7) << n;
  }
  EXPECT_NEAR(*std::ranges::max_element(sine), 1.0f, 1e-7f);
}

// Every frame's last level is its fundamental alone: at the mip choice's
// highest frequencies a frame plays as a sine of its first harmonic.
TEST(BuiltinTables, LastLevelOfEveryFrameIsItsFundamental) {
  const Table& table = *builtin_table_set()->table();
  const std::span<const float> first = frame_of(table, 0, 0);
  for (std::size_t f = 0; f < 256; ++f) {
    const std::span<const float> top = frame_of(table, 9, f);
    // The fundamental is measured on level 0 and carries over unscaled, so the top level may
    // exceed 1: the square's reaches 4 / pi, about 1.27.
    const double a1 = sine_amplitude(frame_of(table, 0, f), 1);
    for (std::size_t n = 0; n < top.size(); ++n) {
      // Sample n of 256 sits where sample 8n of the 2048-sample sine does.
      ASSERT_NEAR(top[n], a1 * first[8 * n], 2e-6) << "frame " << f << " sample " << n;
    }
  }
}

TEST(BuiltinTables, FrameCountIsClampedToOneThroughTwoHundredFiftySix) {
  // A request for no frames still yields one, so the result is never an empty table.
  const Table none = build_builtin_table(0);
  EXPECT_EQ(none.frames, 1u);
  // One frame has no morph: it is the sine.
  const Table& shared = *builtin_table_set()->table();
  for (std::size_t j = 0; j < kTableLevels; ++j) {
    ASSERT_EQ(none.levels[j].size(), table_level_length(j)) << j;
    EXPECT_TRUE(std::ranges::equal(none.levels[j], frame_of(shared, j, 0))) << j;
  }
  // Equality with the shared set also shows that a second build repeats the first sample for
  // sample.
  const Table many = build_builtin_table(1000);
  EXPECT_EQ(many.frames, 256u);
  for (std::size_t j = 0; j < kTableLevels; ++j) EXPECT_TRUE(std::ranges::equal(many.levels[j], shared.levels[j])) << j;
}

}  // namespace
}  // namespace pellam::builtin_table_tests
