#include "engine/src/tables/song.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kSongTestCount = 58;

constexpr std::string_view kSongTestLeadIn =
    "the engine's own: the service notes print no range for this control, so its range and starting value are "
    "modelled";

std::span<const Control> song_table(const EngineDesign& design) {
  return test::controls_from(design, "tempo", kSongTestCount + 1);
}

TEST(SongTable, FiftyEightRowsSinglesPartsThenTheArrangement) {
  const EngineDesign design = test::fixture_design("song");
  const auto rows = song_table(design);
  ASSERT_EQ(rows.size(), kSongTestCount);
  EXPECT_EQ(rows.front().name, "tempo");
  EXPECT_EQ(rows.back().name, "arr_acc_11");
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";
  const auto singles = song_single_row_names();
  ASSERT_EQ(singles.size(), 10u);
  for (std::size_t i = 0; i < singles.size(); ++i) EXPECT_EQ(rows[i].name, singles[i]) << i;
  EXPECT_EQ(rows[9].name, "run");
  const auto parts = std::to_array<std::string_view>({"part_drum", "part_bass", "part_chord", "part_acc"});
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(rows[10 + i].name, parts[i]) << i;
  EXPECT_EQ(rows[14].name, "arr_drum_1");
  EXPECT_EQ(rows[14].label, "DRUM PART SECTION 1");
  EXPECT_EQ(rows[24].name, "arr_drum_11");
  EXPECT_EQ(rows[25].name, "arr_bass_1");
}

TEST(SongTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("song");
  const auto rows = song_table(design);
  ASSERT_EQ(rows.size(), kSongTestCount);
  test::expect_well_formed_table(rows, kSongTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "807d09631b3d37b682bf29aed99b24696922ff90d9310e5efc639191bf4d2e64");
}

// The arrangement as it starts: the drums in every section, the accent in
// sections 4, 8 and 11 only, the bass resting in sections 1, 4, 7 and 10.
TEST(SongTable, ArrangementStartsAsTheBuiltInSong) {
  const EngineDesign design = test::fixture_design("song");
  struct SongSectionCase {
    std::string_view part;
    std::array<double, kSongSections> starts;
  };
  constexpr auto cases = std::to_array<SongSectionCase>({
      {"drum", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"bass", {0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1}},
      {"chord", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"acc", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}},
  });
  for (const SongSectionCase& c : cases) {
    for (std::size_t n = 1; n <= kSongSections; ++n) {
      const std::string name = "arr_" + std::string(c.part) + "_" + std::to_string(n);
      const Control* row = find_control(design.controls, name);
      ASSERT_NE(row, nullptr) << name;
      EXPECT_EQ(row->default_value, c.starts[n - 1]) << name;
    }
  }
}

// The rows the edge cases name, every field.
TEST(SongTable, EdgeRowsExactly) {
  const EngineDesign design = test::fixture_design("song");
  const auto rows = song_table(design);
  constexpr auto expected = std::to_array<ControlRow>({
      {"arr_bass_1", "BASS PART SECTION 1", "positions", 0, 1, 0,
       "the bass part plays (1) or rests (0) in section 1 of the song's eleven"},
      {"arr_bass_2", "BASS PART SECTION 2", "positions", 0, 1, 1,
       "the bass part plays (1) or rests (0) in section 2 of the song's eleven"},
      {"arr_chord_10", "CHORD PART SECTION 10", "positions", 0, 1, 0,
       "the chord part plays (1) or rests (0) in section 10 of the song's eleven"},
      {"arr_acc_4", "ACC PART SECTION 4", "positions", 0, 1, 1,
       "the acc part plays (1) or rests (0) in section 4 of the song's eleven"},
      {"arr_acc_8", "ACC PART SECTION 8", "positions", 0, 1, 1,
       "the acc part plays (1) or rests (0) in section 8 of the song's eleven"},
      {"arr_acc_11", "ACC PART SECTION 11", "positions", 0, 1, 1,
       "the acc part plays (1) or rests (0) in section 11 of the song's eleven"},
      {"part_chord", "CHORD PART", "positions", 0, 1, 1,
       "the chord part plays (1) or is muted (0), whatever the arrangement says"},
      {"run", "PLAY", "positions", 0, 1, 0,
       "the song runs on its own clock (1) when no host is keeping time; a host's transport runs it either way"},
      {"sound", "SOUND", "positions", 0, 7, 1,
       "positions (0, bass drum; 1, snare; 2, clap; 3, hi hat; 4, low tom; 5, mid tom; 6, hi tom; 7, cowbell): "
       "the sound the keyboard plays"},
      {"swing", "SWING", "0 to 1", 0, 0.7, 0,
       "how far every second step is delayed, up to a third of a step at the greatest"},
  });
  test::expect_exact_plain_rows(rows, kSongTestLeadIn, expected);
  // Section numbers carry no leading zero.
  EXPECT_EQ(find_control(rows, "arr_chord_01"), nullptr);
}

// A manual's "tempo" gives way to the table's; a second run leaves one copy
// of every row, in the table's place at the end.
TEST(SongTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("song");
  const auto table = song_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(),
                         Control::make("the manual", "tempo", "TEMPO", 60, 180, 100, "BPM", "a stated tempo"));
  song_controls(design.controls.edit());
  song_controls(design.controls.edit());
  EXPECT_EQ(std::ranges::count(design.controls, "tempo"sv, &Control::name), 1);
  const auto again = song_table(design);
  ASSERT_EQ(again.size(), kSongTestCount);
  EXPECT_TRUE(std::ranges::equal(again, first));
  EXPECT_EQ(&again.back(), &design.controls.back());
  for (const Control& c : again) EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
}

// Over the instantiated design the predicate owns exactly the table's rows
// and the shared names the voice reads.
TEST(SongTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("song");
  const auto rows = song_table(design);
  ASSERT_EQ(rows.size(), kSongTestCount);
  const std::vector<Control> table(rows.begin(), rows.end());
  std::vector<Control> list;
  for (const Control& c : design.controls) {
    if (std::ranges::find(kSongVoiceControls, c.name) == kSongVoiceControls.end()) list.push_back(c);
  }
  test::expect_owns_exactly(list, table, song_owns_control);
  for (const std::string_view name : kSongVoiceControls) EXPECT_TRUE(song_owns_control(name)) << name;
}

}  // namespace
}  // namespace engine
