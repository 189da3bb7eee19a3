/*
 * Plays keys straight into a bare TwinState and checks which slots they take, what a restruck key
 * keeps and what hold leaves sounding. A struck voice goes to the back of state.voices, so the
 * expected slot lists read in order of striking, not of slot number. The voice list, the held keys
 * and the hold list carry over from call to call, so the order of calls within a test is part of
 * what it checks. Two tests also render, because the glide and the end of hold are carried out
 * there.
 */
#include "engine/src/models/twin/twin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Modes 0, 1 and 2 stand for all eight slots in turn, a split at a key, and both groups at once.
// Only mode 1 reads the split point.
TwinSettings twin_mode(std::uint64_t key_mode) {
  TwinSettings s;
  s.key_mode = key_mode;
  s.split_point = 60.0;
  return s;
}

std::vector<std::uint64_t> twin_slots(const TwinState& state) {
  std::vector<std::uint64_t> slots;
  for (const TwinVoice& v : state.voices) slots.push_back(v.slot);
  return slots;
}

// Gives the first match from the front; in mode 2 a key has two voices and this finds just one.
// The pointer aims into state.voices, so look it up again after any strike.
const TwinVoice* twin_voice_of(const TwinState& state, double note) {
  const auto it = std::find_if(state.voices.begin(), state.voices.end(), [&](const TwinVoice& v) { return v.note == note; });
  return it == state.voices.end() ? nullptr : &*it;
}

TEST(TwinNotes, WholeModeAlternatesTheGroupsAndStealsTheOldest) {
  const TwinSettings s = twin_mode(0);
  TwinState state = twin_state_new();
  for (int k = 0; k < 8; ++k) twin_note_on(state, s, 60.0 + k, 48000.0);
  EXPECT_EQ(twin_slots(state), (std::vector<std::uint64_t>{0, 4, 1, 5, 2, 6, 3, 7}));
  // All eight held: the ninth takes the oldest voice's slot.
  TwinState held = state;
  twin_note_on(held, s, 70.0, 48000.0);
  ASSERT_NE(twin_voice_of(held, 70.0), nullptr);
  EXPECT_EQ(twin_voice_of(held, 70.0)->slot, 0U);
  EXPECT_EQ(twin_voice_of(held, 60.0), nullptr);
  EXPECT_EQ(held.voices.size(), 8U);
  // One key let go first: its voice is the one taken.
  twin_note_off(state, s, 63.0);
  twin_note_on(state, s, 70.0, 48000.0);
  // Key 63 was the fourth struck and so had slot 5. Its released voice goes before the older but
  // still held 60.
  EXPECT_EQ(twin_voice_of(state, 70.0)->slot, 5U);
  EXPECT_NE(twin_voice_of(state, 60.0), nullptr);
  // Eight strikes took stamps 1 to 8; letting a key go uses up none.
  EXPECT_EQ(twin_voice_of(state, 70.0)->stamp, 9U);
}

TEST(TwinNotes, SplitModeKeepsEachSideInItsGroup) {
  const TwinSettings s = twin_mode(1);
  TwinState state = twin_state_new();
  twin_note_on(state, s, 59.0, 48000.0);
  twin_note_on(state, s, 60.0, 48000.0);
  twin_note_on(state, s, 61.0, 48000.0);
  // A key equal to the split point belongs to the upper group: 59 takes slot 0, while 60 and 61
  // take 4 and 5.
  EXPECT_EQ(twin_slots(state), (std::vector<std::uint64_t>{0, 4, 5}));
  for (double note : {62.0, 63.0, 64.0}) twin_note_on(state, s, note, 48000.0);
  // Five keys above the split: the fifth steals within the upper group.
  EXPECT_EQ(twin_voice_of(state, 64.0)->slot, 4U);
  // Keys 60 to 63 filled slots 4 to 7, so 64 takes over from 60. Slots 1 to 3 are free but out of
  // reach, and 59 survives although it is the oldest.
  EXPECT_EQ(twin_voice_of(state, 60.0), nullptr);
  EXPECT_EQ(twin_voice_of(state, 59.0)->slot, 0U);
}

TEST(TwinNotes, AKeyStruckAgainContinuesItsVoiceInEveryGroup) {
  const TwinSettings s = twin_mode(2);
  TwinState state = twin_state_new();
  twin_note_on(state, s, 64.0, 48000.0);
  twin_note_on(state, s, 67.0, 48000.0);
  EXPECT_EQ(twin_slots(state), (std::vector<std::uint64_t>{0, 4, 1, 5}));
  for (TwinVoice& v : state.voices) {
    // A different level for each slot, 0.50 in slot 0 and 0.54 in slot 4, so that carrying over
    // the wrong group's voice would show.
    v.level = 0.5 + 0.01 * static_cast<double>(v.slot);
    v.phase = 0.25;
    v.stage = kTwinRelease;
    v.gate = false;
    v.release_start = 0.6;
  }
  twin_note_on(state, s, 64.0, 48000.0);
  // Restruck voices move to the back, lower group first, and keep their slots.
  EXPECT_EQ(twin_slots(state), (std::vector<std::uint64_t>{1, 5, 0, 4}));
  for (std::size_t i = 2; i < 4; ++i) {
    const TwinVoice& v = state.voices[i];
    EXPECT_EQ(v.level, 0.5 + 0.01 * static_cast<double>(v.slot));
    EXPECT_EQ(v.phase, 0.25);
    EXPECT_EQ(v.release_start, 0.6);
    EXPECT_EQ(v.stage, kTwinAttack);
    EXPECT_TRUE(v.gate);
  }
}

TEST(TwinNotes, NotesFoldIntoTheRangeAndKeepTheKeyStruck) {
  struct Case {
    double note;
    double pitch;
  };
  // The fold moves by whole octaves: 96 - 12 = 84, 20 + 24 = 44, 85 - 12 = 73. Both ends, 36 and
  // 84, stay as they are, and a NaN lands on 36.
  for (const Case c : {Case{96, 84}, Case{20, 44}, Case{84, 84}, Case{36, 36}, Case{85, 73}, Case{35.5, 47.5},
                       Case{std::numeric_limits<double>::quiet_NaN(), 36}}) {
    EXPECT_EQ(twin_fold_note(c.note), c.pitch) << c.note;
  }
  // Far outside the range the fold ends at once, inside the range.
  for (const double far : {1e300, -1e300, 1e9 + 0.5, -123456789.0}) {
    // Near 1e300 taking away 12 leaves a double unchanged, so folding one octave at a time would
    // never end.
    const double g = twin_fold_note(far);
    EXPECT_TRUE(g >= 36.0 && g <= 84.0) << far;
  }
  TwinState state = twin_state_new();
  twin_note_on(state, twin_mode(0), 96.0, 48000.0);
  // The voice keeps the key as struck, since a later note-off looks for 96 and not for 84.
  EXPECT_EQ(state.voices[0].note, 96.0);
  EXPECT_EQ(state.voices[0].target_pitch, 84.0);
  EXPECT_EQ(state.key_pitch, 84.0);
}

TEST(TwinNotes, GlideStartsFromTheLastKeyButNeverOnTheFirst) {
  TwinSettings s = twin_mode(0);
  s.glide_time = 0.1;
  TwinState state = twin_state_new();
  twin_note_on(state, s, 60.0, 48000.0);
  EXPECT_EQ(state.voices[0].pitch, 60.0);
  EXPECT_EQ(state.voices[0].glide_step, 0.0);
  twin_note_on(state, s, 72.0, 48000.0);
  EXPECT_EQ(state.voices[1].pitch, 60.0);
  EXPECT_DOUBLE_EQ(state.voices[1].glide_step, 12.0 / 4800.0);
  // The render walks it up and lands on the target exactly.
  state.voices.erase(state.voices.begin());
  std::vector<float> left(4810), right(4810);
  twin_render(state, s, left, right);
  EXPECT_EQ(state.voices[0].pitch, 72.0);
  EXPECT_EQ(state.voices[0].glide_step, 0.0);
}

TEST(TwinNotes, AllNotesOffUnderHoldKeepsEverythingSounding) {
  TwinSettings s = twin_mode(0);
  TwinState state = twin_state_new();
  for (double note : {60.0, 64.0}) twin_note_on(state, s, note, 48000.0);
  s.hold = true;
  twin_note_off(state, s, 64.0);
  twin_all_notes_off(state, s);
  EXPECT_TRUE(state.held.empty());
  // Key 64 was kept first, by its own note-off; 60 joined when all notes went off.
  EXPECT_EQ(state.hold_list, (std::vector<double>{64.0, 60.0}));
  EXPECT_TRUE(std::all_of(state.voices.begin(), state.voices.end(), [](const TwinVoice& v) { return v.gate; }));
  s.hold = false;
  twin_all_notes_off(state, s);
  EXPECT_TRUE(state.hold_list.empty());
  for (const TwinVoice& v : state.voices) {
    EXPECT_FALSE(v.gate);
    EXPECT_EQ(v.stage, kTwinRelease);
  }
}

TEST(TwinNotes, LettingHoldGoReleasesOnlyTheKeysNoLongerDown) {
  TwinSettings s = twin_mode(0);
  s.hold = true;
  // A release of one second outlasts the 256-sample blocks, so the voice of 60 is still there to
  // inspect after its release.
  for (TwinDeg& deg : s.deg) deg = TwinDeg{0.001, 0.1, 0.0, 0.1, 1.0, 1.0};
  TwinState state = twin_state_new();
  for (double note : {60.0, 64.0}) twin_note_on(state, s, note, 48000.0);
  std::vector<float> left(256), right(256);
  twin_render(state, s, left, right);
  twin_note_off(state, s, 60.0);
  twin_note_off(state, s, 64.0);
  twin_note_on(state, s, 64.0, 48000.0);  // struck again: held, no longer kept
  EXPECT_EQ(state.hold_list, (std::vector<double>{60.0}));
  s.hold = false;
  // Clearing the flag alone releases nothing; the render sees that hold is off and works through
  // the list.
  twin_render(state, s, left, right);
  EXPECT_TRUE(state.hold_list.empty());
  ASSERT_NE(twin_voice_of(state, 60.0), nullptr);
  EXPECT_FALSE(twin_voice_of(state, 60.0)->gate);
  EXPECT_TRUE(twin_voice_of(state, 64.0)->gate);
}

TEST(TwinNotes, ARateThatIsNoRateKeepsTheStoredOne) {
  TwinState state = twin_state_new();
  twin_note_on(state, twin_mode(0), 60.0, 48000.0);
  for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    twin_note_on(state, twin_mode(0), 62.0, rate);
    EXPECT_EQ(state.sample_rate, 48000.0) << rate;
  }
}

}  // namespace
}  // namespace engine
