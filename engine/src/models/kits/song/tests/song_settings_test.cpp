/*
 * Checks how the Song kit's controls become a settings record, and how that record turns into
 * table positions, a swing delay and part switches. The first test stores values in a hand-built
 * design and reads them two ways, through bound slots and through the design with an override map,
 * expecting equal records. The other tests fill a SongSettings directly and need no design.
 */
#include "engine/src/models/kits/song/song_settings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/src/models/kits/song/tests/song_test_design.h"

namespace engine {
namespace {

TEST(SongSettings, SlotsReadWhatTheMapReads) {
  const EngineDesign design = test::song_test_design({{"swing", 0.3},
                                                      {"run", 1},
                                                      {"tempo", 97},
                                                      {"rhythm", 4},
                                                      {"root", 7},
                                                      {"sound", 3},
                                                      {"mix_drum", 0.25},
                                                      {"mix_bass", 0.5},
                                                      {"mix_chord", 0.125},
                                                      {"mix_acc", 0.75},
                                                      {"part_chord", 0},
                                                      {"arr_acc_2", 1},
                                                      {"arr_drum_11", 0}});
  const TrimmedSlots slots(design);
  const SongSettings read = SongBinding(slots).read(slots);
  // Comparing whole records covers the fields not listed below; the literals then catch both
  // readers being wrong in the same way.
  EXPECT_EQ(read, song_settings(design, {}));
  EXPECT_EQ(read.tempo, 97.0);
  EXPECT_EQ(read.mix_acc, 0.75);
  EXPECT_EQ(read.parts[2], 0.0);
  // Indices count from zero, part first and section second, so arr_acc_2 lands at [3][1] and
  // arr_drum_11 at [0][10].
  EXPECT_EQ(read.sections[3][1], 1.0);
  EXPECT_EQ(read.sections[0][10], 0.0);
  // The table's built-in arrangement where nothing is stored.
  EXPECT_EQ(read.sections[1][0], 0.0);
  EXPECT_EQ(read.sections[1][1], 1.0);
  // The Song's table has no volume: the kit plays at full level.
  EXPECT_EQ(read.volume, 1.0);

  // A copy gains a volume control at 0.4, so the full-level fallback no longer applies; an
  // override of 0.6 must win over that 0.4.
  EngineDesign with_volume = design;
  with_volume.controls.push_back(Control::make("test", "volume", "volume", 0, 1, 0.4, "", ""));
  const TrimmedSlots volume_slots(with_volume);
  EXPECT_EQ(SongBinding(volume_slots).read(volume_slots).volume, 0.4);
  EXPECT_EQ(song_settings(with_volume, {}).volume, 0.4);
  EXPECT_EQ(song_settings(with_volume, {{"volume", 0.6}}).volume, 0.6);
}

TEST(SongSettings, PositionsRoundAndHold) {
  struct Case {
    double value;
    std::size_t rhythm;
    std::int64_t root;
    std::size_t sound;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round up (2.5 gives 3), and the limits apply after rounding, each with its own top:
  // 10.5 becomes 11, which the root keeps, while the rhythm stops at 10 and the sound at 7. Huge
  // and infinite values must land on an end, because converting them straight to an integer is
  // undefined.
  const Case cases[] = {{0.0, 0, 0, 0},   {2.5, 3, 3, 3},   {9.49, 9, 9, 7},  {10.5, 10, 11, 7},
                        {-3.0, 0, 0, 0},  {1e300, 10, 11, 7}, {-inf, 0, 0, 0}, {inf, 10, 11, 7}};
  for (const Case& c : cases) {
    SongSettings settings;
    settings.rhythm = c.value;
    settings.root = c.value;
    settings.sound = c.value;
    EXPECT_EQ(song_rhythm(settings), c.rhythm) << c.value;
    EXPECT_EQ(song_root(settings), c.root) << c.value;
    EXPECT_EQ(song_sound(settings), c.sound) << c.value;
  }
  SongSettings swing;
  swing.swing = 1.0;
  EXPECT_EQ(song_swing_late(swing), 0.35);
  swing.swing = -1.0;
  EXPECT_EQ(song_swing_late(swing), 0.0);
}

TEST(SongSettings, APartPlaysWhereItsSwitchAndItsSectionAreOn) {
  SongSettings settings;
  // A switch counts as on from 0.5, so the bass plays and the chord at 0.49 stays silent though
  // all its sections are on.
  settings.parts = {1.0, 0.5, 0.49, 1.0};
  for (auto& sections : settings.sections) sections.fill(1.0);
  settings.sections[3][4] = 0.4;
  EXPECT_TRUE(song_part_on(settings, SongPartKind::Drum, 0));
  EXPECT_TRUE(song_part_on(settings, SongPartKind::Bass, 10));
  EXPECT_FALSE(song_part_on(settings, SongPartKind::Chord, 3));
  EXPECT_FALSE(song_part_on(settings, SongPartKind::Accent, 4));
  EXPECT_TRUE(song_part_on(settings, SongPartKind::Accent, 5));
  // Sections run from 0 to 10; index 11 must answer false, not read past the array.
  EXPECT_FALSE(song_part_on(settings, SongPartKind::Drum, 11));
}

}  // namespace
}  // namespace engine
