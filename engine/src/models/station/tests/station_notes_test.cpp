/*
 * Checks how key events become voices: which parts a note reaches, which voices give way when
 * oscillators or places run out, and how hold delays a release. The tests strike notes through the
 * rig, then read the voice list, the key lists and the steal count from the shared state. New
 * voices go to the end of the list, so an index names the same voice until one is removed. Nothing
 * is rendered here, so levels, ages and fades are set by hand where a rule depends on them.
 */
#include "engine/src/models/station/station_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/src/models/station/tests/station_rig.h"

namespace engine {
namespace {

// Parts over the whole keyboard, single mode, full level; the settings
// route by zones.
struct StationNotesRig : test::StationStateRig {
  StationNotesRig() {
    for (StationPart& p : parts) {
      p = StationPart{};
      p.low = 0;
      p.high = 127;
      p.level = 1;
      p.attack = 0.01;
      p.sustain = 1;
      p.release = 0.1;
    }
  }
  void on(double note) { station_note_on(state, call(), note, 44100.0); }
  std::vector<std::size_t> parts_of_voices() const {
    std::vector<std::size_t> out;
    for (const StationVoice& v : state.voices) out.push_back(v.part_index);
    return out;
  }
};

std::vector<std::size_t> station_list(const StationPartList& list) {
  // Only the first `count` entries of the index array belong to the result.
  return {list.index.begin(), list.index.begin() + static_cast<std::ptrdiff_t>(list.count)};
}

TEST(StationNotes, PartsForANote) {
  StationNotesRig rig;
  // Note 60 lies just below part 2's zone and just above part 5's, so both drop out.
  rig.parts[2].low = 61;
  rig.parts[5].high = 59;
  StationSettings s;
  EXPECT_EQ(station_list(station_parts_for_note(60, s, rig.parts)), (std::vector<std::size_t>{0, 1, 3, 4, 6, 7}));
  s.mode = 1;
  // Mode 1 plays the edited part alone, and 9 is held to the last index, 7.
  s.edit_part = 9;
  EXPECT_EQ(station_list(station_parts_for_note(60, s, rig.parts)), (std::vector<std::size_t>{7}));
  s.mode = 0;
  s.split = true;
  s.split_point = 60;
  // A fractional note is compared as it is, not rounded: 59.5 stays below the split, while 60
  // itself belongs to the upper four parts.
  EXPECT_EQ(station_list(station_parts_for_note(59.5, s, rig.parts)), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(station_list(station_parts_for_note(60, s, rig.parts)), (std::vector<std::size_t>{4, 5, 6, 7}));
  // Split is still on here, so this shows that layer wins over it.
  s.layer = true;
  EXPECT_EQ(station_list(station_parts_for_note(60, s, rig.parts)).size(), 8U);
  s = StationSettings{};
  for (StationPart& p : rig.parts) p.high = 50;
  // With no zone reaching the note the list is empty; no part is chosen in its place.
  EXPECT_EQ(station_parts_for_note(60, s, rig.parts).count, 0U);
  EXPECT_EQ(station_parts_for_note(std::numeric_limits<double>::quiet_NaN(), s, rig.parts).count, 0U);
}

TEST(StationNotes, SoloAndMuteChooseTheSoundingParts) {
  StationNotesRig rig;
  rig.settings.layer = true;
  rig.parts[1].solo = true;
  rig.parts[2].mute = true;
  rig.parts[3].solo = true;
  rig.parts[3].mute = true;  // soloed and muted: silent
  rig.on(60);
  EXPECT_EQ(rig.parts_of_voices(), (std::vector<std::size_t>{1}));
  rig.parts[1].solo = false;
  rig.parts[3].solo = false;
  rig.on(62);
  // The first entry is the voice of note 60, still in the list. With no solo left, the other parts
  // sound again except 2 and 3, which are muted.
  EXPECT_EQ(rig.parts_of_voices(), (std::vector<std::size_t>{1, 0, 1, 4, 5, 6, 7}));
}

TEST(StationNotes, BudgetStealsTheQuietestReleasedElseTheOldest) {
  StationNotesRig rig;
  rig.settings.layer = true;
  for (StationPart& p : rig.parts) p.osc_mode = true;
  rig.on(60);  // 8 voices of 2 oscillators: the budget of 16 is full
  ASSERT_EQ(rig.state.voices.size(), 8U);
  EXPECT_EQ(rig.state.steal_count, 0U);
  // Voices that are still held stay at 0.5, so the two to be released are also the quietest.
  for (StationVoice& v : rig.state.voices) v.last_level = 0.5;
  rig.state.voices[2].last_level = 0.4;
  rig.state.voices[5].last_level = 0.3;
  // Release the voices of parts 2 and 5; 5 is the quieter.
  station_voice_release(rig.state.voices[2]);
  station_voice_release(rig.state.voices[5]);
  rig.settings.layer = false;
  // From here a note starts only part 0, at a cost of 2 oscillators, so one double voice has to
  // give way for each strike.
  rig.settings.mode = 1;
  rig.settings.edit_part = 0;
  rig.on(64);  // one double voice: one steal
  EXPECT_EQ(rig.state.steal_count, 1U);
  EXPECT_EQ(rig.state.voices[5].fade, 192U);
  EXPECT_FALSE(rig.state.voices[2].fade.has_value());
  rig.on(65);  // the other released voice
  EXPECT_EQ(rig.state.voices[2].fade, 192U);
  rig.on(67);  // every voice held: the oldest
  EXPECT_EQ(rig.state.voices[0].fade, 192U);
  EXPECT_FALSE(rig.state.voices[0].held);
  // One steal a note is enough only because a fading voice no longer counts against the budget of
  // 16.
  EXPECT_EQ(rig.state.steal_count, 3U);
  EXPECT_EQ(rig.state.voices.size(), 11U);  // stolen voices stay until their fade ends
}

TEST(StationNotes, TheFortyNinthVoiceGoesAtOnce) {
  StationNotesRig rig;
  rig.settings.mode = 1;
  // Both figures are raised far above 48, so the oscillator budget cannot remove a voice before
  // the cap on the list does.
  rig.state.figures.single_oscillators = 1000;  // no steals: the cap alone
  rig.state.figures.single_voices = 1000;
  for (int k = 0; k < 48; ++k) rig.on(40 + k);
  ASSERT_EQ(rig.state.voices.size(), 48U);
  rig.on(100);
  ASSERT_EQ(rig.state.voices.size(), 48U);
  // The loop struck notes 40 to 87; note 40 was dropped to make room for note 100.
  EXPECT_EQ(rig.state.voices.front().note, 41.0);  // the oldest went
  EXPECT_EQ(rig.state.voices.back().note, 100.0);

  // With steals, a stolen voice goes before the oldest.
  rig.state.voices[10].fade = 50;
  // Removing a voice shifts the indices behind it, so the stolen one is followed by its serial.
  const std::uint64_t stolen = rig.state.voices[10].serial;
  rig.on(101);
  EXPECT_TRUE(std::none_of(rig.state.voices.begin(), rig.state.voices.end(),
                           [&](const StationVoice& v) { return v.serial == stolen; }));
  EXPECT_EQ(rig.state.voices.front().note, 41.0);
}

TEST(StationNotes, HoldSustainsAndAllNotesOffMovesKeys) {
  StationNotesRig rig;
  rig.settings.mode = 1;
  rig.on(60);
  rig.settings.hold = true;
  // With hold on, the key going up only moves the note into `sustained`; its voice stays held.
  station_note_off(rig.state, rig.settings, 60);
  EXPECT_TRUE(rig.state.voices[0].held);
  EXPECT_EQ(rig.state.sustained, (std::vector<double>{60}));
  rig.on(60);  // struck again: out of sustained, new voices beside the old
  EXPECT_TRUE(rig.state.sustained.empty());
  EXPECT_EQ(rig.state.voices.size(), 2U);
  rig.on(62);
  station_all_notes_off(rig.state, rig.settings);
  EXPECT_TRUE(rig.state.held_keys.empty());
  EXPECT_EQ(rig.state.sustained, (std::vector<double>{60, 62}));
  EXPECT_TRUE(std::all_of(rig.state.voices.begin(), rig.state.voices.end(), [](const StationVoice& v) { return v.held; }));

  // Hold let go: sustained notes whose keys are up are released.
  rig.on(62);
  rig.settings.hold = false;
  station_release_unheld(rig.state, rig.settings);
  EXPECT_TRUE(rig.state.sustained.empty());
  // Release goes by note, not by voice: both voices of 62 stay held, the older one included, and
  // both voices of 60 are let go.
  for (const StationVoice& v : rig.state.voices) EXPECT_EQ(v.held, v.note == 62) << v.note;

  station_note_off(rig.state, rig.settings, 62);
  for (const StationVoice& v : rig.state.voices) {
    EXPECT_FALSE(v.held);
    EXPECT_EQ(v.envelope.stage, kStageRelease);
  }
}

TEST(StationNotes, PruneKeepsFadingUntilTheEndAndReleasedUntilSilentAndOld) {
  struct Case {
    std::optional<std::uint32_t> fade;
    bool held;
    double level;
    std::uint64_t age;
    bool kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A fade with a sample left keeps its voice, and a fade at 0 drops it even when held and loud.
  // Without a fade, a released voice goes once its level is at most 1e-4 and its age at least 64;
  // age 63 or level 2e-4 keeps it. A held voice stays even when silent, and a released one whose
  // level is not a number goes.
  const Case cases[] = {
      {1, false, 0.0, 1000, true},           {0, true, 0.9, 0, false},
      {std::nullopt, false, 1e-4, 64, false}, {std::nullopt, false, 0.0, 63, true},
      {std::nullopt, false, 2e-4, 1000, true}, {std::nullopt, true, 0.0, 1000, true},
      {std::nullopt, false, nan, 1000, false},
  };
  std::vector<StationVoice> voices;
  for (const Case& c : cases) {
    StationVoice v;
    v.fade = c.fade;
    v.held = c.held;
    v.last_level = c.level;
    v.age = c.age;
    // The serial records the row, so the survivors can still be told apart after the list closes
    // up.
    v.serial = voices.size();
    voices.push_back(v);
  }
  station_voices_prune(voices);
  std::vector<std::uint64_t> kept;
  for (const StationVoice& v : voices) kept.push_back(v.serial);
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{0, 3, 4, 5}));
}

}  // namespace
}  // namespace engine
