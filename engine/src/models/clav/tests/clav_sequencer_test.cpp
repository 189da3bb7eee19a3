// The Clav's recording sequencer on its own: recording, layers, undo,
// merge, the loop, the click, the order of a block's events and its room.

#include "engine/src/models/clav/clav_sequencer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

// At 120 beats a minute and 48 kHz a beat is 24,000 frames, exactly.
constexpr double kSeqTestRate = 48000.0;
constexpr std::size_t kSeqTestBeat = 24000;

// Times are in beats. The note number comes first here, while ClavNote holds start and end before
// it, so the braces of the two types are not interchangeable.
struct SeqTestNote {
  std::uint8_t note;
  double start;
  double end;
};

// Play and loop are on; rec, dub and click are off, and the return, undo and merge values are 0.
// Once a call has remembered that 0, a test triggers one of these by giving it a new value.
ClavSeqControls seq_test_controls(std::uint64_t track = 0) {
  ClavSeqControls controls;
  controls.tempo = 120.0;
  controls.track = track;
  controls.play = true;
  controls.loop = true;
  return controls;
}

// The sequencer is large; each test takes its own off the stack.
std::unique_ptr<ClavSeq> seq_test_make() { return std::make_unique<ClavSeq>(); }

// Records one take of `notes` on the controls' track, the position set by
// hand where the run would have moved it, then stops recording.
void seq_test_take(ClavSeq& seq, ClavSeqControls controls, const std::vector<SeqTestNote>& notes) {
  // The controls are the caller's copy, so switching play and rec here leaves the caller's own
  // settings alone for the runs that follow.
  controls.play = true;
  controls.rec = true;
  // Recording has to open before the first note. Without dub this also drops the track's earlier
  // takes, and with an empty list it still makes a take, which the merge test needs.
  clavseq_apply_controls(seq, controls);
  for (const SeqTestNote& note : notes) {
    // Notes are stamped with the sequencer's position, so moving it before the press and again
    // before the release gives exact beats without running any blocks.
    seq.position = note.start;
    clavseq_record_note(seq, note.note, controls);
    seq.position = note.end;
    clavseq_release(seq, note.note);
  }
  // This second call ends the recording; until then the take is kept out of the playback indexes
  // and would stay silent.
  controls.rec = false;
  clavseq_apply_controls(seq, controls);
  // Later runs start at beat 0 unless the test moves the position after this helper returns.
  seq.position = 0.0;
}

std::vector<ClavSeqEvent> seq_test_run(ClavSeq& seq, std::size_t frames,
                                       const ClavSeqControls& controls) {
  // The span lives only until the next run, so the events are copied out for tests that compare
  // several runs.
  const auto events = clavseq_run(seq, frames, kSeqTestRate, controls);
  return {events.begin(), events.end()};
}

}  // namespace

// GoogleTest finds PrintTo through the argument's own namespace, so both overloads stand in engine
// itself rather than in the unnamed namespace. The int conversions print the 8-bit fields as
// numbers instead of characters.
void PrintTo(const ClavSeqEvent& event, std::ostream* out) {
  *out << "{" << event.offset << ", kind " << int{event.kind} << ", " << int{event.data} << "}";
}
void PrintTo(const ClavNote& note, std::ostream* out) {
  *out << "{" << note.start << ", " << note.end << ", " << int{note.note} << "}";
}

namespace {

ClavSeqEvent on(std::uint64_t offset, std::uint8_t note) { return {offset, kClavSeqNoteOn, note}; }
ClavSeqEvent off(std::uint64_t offset, std::uint8_t note) { return {offset, kClavSeqNoteOff, note}; }
// The second argument is the bar mark, 1 on the first beat of a bar and 0 elsewhere, not the click
// level.
ClavSeqEvent click(std::uint64_t offset, std::uint8_t first) { return {offset, kClavSeqClick, first}; }

TEST(ClavSeqLength, WholeBarsOfTheLargestEndAndAtLeastFourBars) {
  struct Case {
    std::vector<SeqTestNote> notes;
    double length;
  };
  // An end exactly on a bar line adds no bar: 16.0 stays 16, while 17.5 goes up to 20. The last
  // case takes the largest end, 33.0, which is 8.25 bars and so becomes 9 bars, or 36 beats.
  const Case kCases[] = {
      {{}, 16.0},
      {{{60, 3.0, 15.5}}, 16.0},
      {{{60, 3.0, 16.0}}, 16.0},
      {{{60, 3.0, 17.5}}, 20.0},
      {{{60, 3.0, 20.0}, {62, 30.0, 33.0}}, 36.0},
  };
  for (const Case& c : kCases) {
    auto seq = seq_test_make();
    seq_test_take(*seq, seq_test_controls(), c.notes);
    EXPECT_EQ(clavseq_length(*seq), c.length) << c.notes.size();
  }
}

TEST(ClavSeqControls, TheFirstCallOnlyRemembersAndChangesAct) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls(2);
  controls.play = false;
  // All three values are nonzero on the first call, so a sequencer that compared them with zero
  // would return to the start and fail the position check below.
  controls.return_value = 5.0;
  controls.undo_value = 3.0;
  controls.merge_value = 2.0;
  seq->position = 3.0;
  clavseq_apply_controls(*seq, controls);
  EXPECT_EQ(seq->position, 3.0);
  EXPECT_EQ(seq->last_return, 5.0);
  // The helper passes the same undo value of 3.0 that was just remembered, so neither of its two
  // calls undoes the new take.
  seq_test_take(*seq, controls, {{60, 1.0, 2.0}});
  EXPECT_EQ(clavseq_take_count(*seq, 2), 1U);

  // A change within 1e-9 is no change.
  controls.undo_value = 3.0 + 1e-10;
  clavseq_apply_controls(*seq, controls);
  EXPECT_EQ(clavseq_take_count(*seq, 2), 1U);
  controls.undo_value = 4.0;
  clavseq_apply_controls(*seq, controls);
  EXPECT_EQ(clavseq_take_count(*seq, 2), 0U);

  // Both fields are set by hand to stand for a finished playback; the return value going from 5.0
  // to 6.0 must reset the two together.
  seq->position = 7.0;
  seq->ended = true;
  controls.return_value = 6.0;
  clavseq_apply_controls(*seq, controls);
  EXPECT_EQ(seq->position, 0.0);
  EXPECT_FALSE(seq->ended);
}

TEST(ClavSeqRecording, WithoutDubReplacesTheTrackWithDubAddsALayerThatWaitsForItsEnd) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls(3);
  seq_test_take(*seq, controls, {{55, 4.0, 5.0}});
  // Dub is off, so this take replaces note 55, and the track still counts one take.
  seq_test_take(*seq, controls, {{60, 1.0, 2.0}});
  ASSERT_EQ(clavseq_take_count(*seq, 3), 1U);
  EXPECT_EQ(clavseq_take_notes(*seq, 3, 0)[0].note, 60);

  controls.dub = true;
  controls.rec = true;
  clavseq_apply_controls(*seq, controls);
  ASSERT_EQ(clavseq_take_count(*seq, 3), 2U);
  seq->position = 0.5;
  clavseq_record_note(*seq, 64, controls);
  // The release at beat 3 lies past the two beats run below, so no note-off for 64 is expected.
  // Note 60 ends at beat 2, frame 48000, which is one past the last frame of that block.
  seq->position = 3.0;
  clavseq_release(*seq, 64);
  seq->position = 0.0;
  // While it records, the new layer stays silent and the older one plays.
  EXPECT_EQ(seq_test_run(*seq, 2 * kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{on(kSeqTestBeat, 60)}));

  // No separate call applies this change: the run applies the controls itself, so the recording
  // ends and the layer joins the playback in the very block that follows.
  controls.rec = false;
  seq->position = 0.0;
  EXPECT_EQ(seq_test_run(*seq, 2 * kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{on(kSeqTestBeat / 2, 64), on(kSeqTestBeat, 60)}));
  EXPECT_EQ(clavseq_take_notes(*seq, 3, 1)[0], (ClavNote{0.5, 3.0, 64}));
}

TEST(ClavSeqRecording, ANoteReleasedWithinOneBlockLastsTwoHundredthsOfABeat) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.rec = true;
  (void)seq_test_run(*seq, 256, controls);
  (void)seq_test_run(*seq, 256, controls);
  // Two blocks of 256 frames put the position at 512 / 24000, about 0.021 beats. Press and release
  // both happen there, so the played length is zero and the shortest length decides the end.
  const double start = seq->position;
  clavseq_record_note(*seq, 60, controls);
  clavseq_release(*seq, 60);
  (void)seq_test_run(*seq, 256, controls);
  ASSERT_EQ(clavseq_take_notes(*seq, 0, 0).size(), 1U);
  EXPECT_EQ(clavseq_take_notes(*seq, 0, 0)[0], (ClavNote{start, start + 0.02, 60}));
  EXPECT_GT(start, 0.0);
}

TEST(ClavSeqRecording, TheTrackIsHeldToSeven) {
  auto seq = seq_test_make();
  // There are eight tracks, numbered 0 to 7, so track 9 lands on the last one. The total of one
  // take shows that nothing was stored elsewhere.
  seq_test_take(*seq, seq_test_controls(9), {{60, 1.0, 2.0}});
  EXPECT_EQ(clavseq_take_count(*seq, 7), 1U);
  EXPECT_EQ(seq->takes.size(), 1U);
}

TEST(ClavSeqRecording, ANewPressOfAHeldKeyLeavesTheEarlierNoteShort) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.rec = true;
  seq->position = 1.0;
  clavseq_record_note(*seq, 60, controls);
  seq->position = 2.0;
  clavseq_record_note(*seq, 60, controls);
  seq->position = 3.0;
  clavseq_release(*seq, 60);
  // If the first press were still held, this release would stretch its note to 3.0. The end
  // staying at 1.02, the start plus the shortest length, shows that the new press took over the
  // key's held entry.
  clavseq_release(*seq, 60);
  EXPECT_EQ(clavseq_take_notes(*seq, 0, 0)[0], (ClavNote{1.0, 1.02, 60}));
  EXPECT_EQ(clavseq_take_notes(*seq, 0, 0)[1], (ClavNote{2.0, 3.0, 60}));
  EXPECT_TRUE(seq->held.empty());
}

TEST(ClavSeqLoop, AWrappingBlockPlaysTheStartOfTheLoopFromTheFrameAfterTheEnd) {
  auto seq = seq_test_make();
  const ClavSeqControls controls = seq_test_controls();
  seq_test_take(*seq, controls, {{60, 0.5, 1.0}});
  // Half a beat is left before the length of 16. The note at 0.5 therefore starts at 12000 + 12000
  // = 24000 and ends at 36000, and the position finishes at 15.5 + 2 - 16 = 1.5.
  seq->position = 15.5;
  // The length ends 12,000 frames in; the note starts half a beat later.
  EXPECT_EQ(seq_test_run(*seq, 2 * kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{on(24000, 60), off(36000, 60)}));
  EXPECT_EQ(seq->position, 1.5);
}

TEST(ClavSeqLoop, AHeldNoteClosesAtTheLoopPointAndGoesOnFromTheStart) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.rec = true;
  clavseq_apply_controls(*seq, controls);
  // The block covers beat 15 to 16 and then 0 to 1. The wrap closes the first note at 16.0 and
  // opens a second in the same take at 0.0, so the held entry points to index 1 and the later
  // release sets only that note's end.
  seq->position = 15.0;
  clavseq_record_note(*seq, 62, controls);
  (void)seq_test_run(*seq, 2 * kSeqTestBeat, controls);
  EXPECT_EQ(seq->position, 1.0);
  ASSERT_EQ(seq->held.size(), 1U);
  EXPECT_EQ(seq->held[0].index, 1U);
  seq->position = 1.25;
  clavseq_release(*seq, 62);
  const auto notes = clavseq_take_notes(*seq, 0, 0);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0], (ClavNote{15.0, 16.0, 62}));
  EXPECT_EQ(notes[1], (ClavNote{0.0, 1.25, 62}));
}

// No part of a block includes the length itself, so a note that ends there
// stops in the part that reaches it, with or without the loop.
TEST(ClavSeqLoop, ANoteEndingAtTheLoopPointStopsThere) {
  for (const bool loop : {true, false}) {
    auto seq = seq_test_make();
    ClavSeqControls controls = seq_test_controls();
    controls.loop = loop;
    seq_test_take(*seq, controls, {{60, 15.0, 16.0}});
    ASSERT_EQ(clavseq_length(*seq), 16.0);
    // The note starts half a beat in, at 12000, and ends one and a half beats in, at 36000. The
    // block is two beats long, so it runs past the length in both cases: one wraps, the other
    // stops with ended set.
    seq->position = 14.5;
    EXPECT_EQ(seq_test_run(*seq, 2 * kSeqTestBeat, controls),
              (std::vector<ClavSeqEvent>{on(12000, 60), off(36000, 60)}))
        << loop;
    EXPECT_TRUE(seq->sounding.empty());
    EXPECT_EQ(seq->ended, !loop);
  }
}

// A note whose take was undone while it sounded gets no note-off of its own.
TEST(ClavSeqLoop, WithoutTheLoopTheEndStopsWhatStillSoundsAndWaitsForAReturn) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.loop = false;
  seq_test_take(*seq, controls, {{60, 1.0, 3.0}});
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat * 3 / 2, controls),
            (std::vector<ClavSeqEvent>{on(kSeqTestBeat, 60)}));
  // The undo acts inside the next run, before it plays. With the take gone, the list of sounding
  // notes is what still knows that 60 needs a note-off.
  controls.undo_value = 1.0;
  // The length is reached 12,000 frames into this block, yet the leftover note-off is expected on
  // the block's last frame, 23999.
  seq->position = 15.5;
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{off(kSeqTestBeat - 1, 60)}));
  EXPECT_TRUE(seq->ended);
  EXPECT_EQ(seq->position, 16.0);
  EXPECT_TRUE(seq_test_run(*seq, kSeqTestBeat, controls).empty());
  EXPECT_EQ(seq->position, 16.0);
  // The return acts before the block plays, so this same run already covers a beat and leaves the
  // position at 1.0 instead of 0.
  controls.return_value = 1.0;
  (void)seq_test_run(*seq, kSeqTestBeat, controls);
  EXPECT_FALSE(seq->ended);
  EXPECT_EQ(seq->position, 1.0);
}

TEST(ClavSeqClick, EveryBeatTheFirstOfEachBarMarked) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.click = 0.5;
  std::vector<ClavSeqEvent> expected;
  // Nine beats give clicks 0 to 8, with 0, 4 and 8 marked. Beat 9 falls on the frame after the
  // block and belongs to the next one.
  for (std::uint64_t beat = 0; beat < 9; ++beat) {
    expected.push_back(click(beat * kSeqTestBeat, beat % 4 == 0 ? 1 : 0));
  }
  EXPECT_EQ(seq_test_run(*seq, 9 * kSeqTestBeat, controls), expected);
  controls.click = 0.0;
  seq->position = 0.0;
  EXPECT_TRUE(seq_test_run(*seq, 9 * kSeqTestBeat, controls).empty());
}

TEST(ClavSeqPlay, TurningPlayOffStopsEverythingSoundingOnce) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  // The later start is listed first on purpose. The note-ons come out by offset, 60 then 64, while
  // the note-offs at frame 0 follow the take's order, 64 then 60.
  seq_test_take(*seq, controls, {{64, 0.75, 6.0}, {60, 0.5, 5.0}});
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{on(12000, 60), on(18000, 64)}));
  controls.play = false;
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{off(0, 64), off(0, 60)}));
  EXPECT_TRUE(seq_test_run(*seq, kSeqTestBeat, controls).empty());
  EXPECT_EQ(seq->position, 1.0);
}

TEST(ClavSeqRun, NoRateOrNoTempoPlaysNothingAndKeepsThePosition) {
  for (const double tempo : {120.0, 0.0, -5.0}) {
    for (const double rate : {kSeqTestRate, 0.0}) {
      auto seq = seq_test_make();
      ClavSeqControls controls = seq_test_controls();
      controls.tempo = tempo;
      // With no notes recorded, the click on frame 0 is what makes the one playable case of the
      // six return an event.
      controls.click = 1.0;
      // The run is called directly because the helper fixes the sample rate, which varies here.
      const auto events = clavseq_run(*seq, 256, rate, controls);
      const bool plays = tempo > 0.0 && rate > 0.0;
      EXPECT_EQ(events.empty(), !plays);
      EXPECT_EQ(seq->position > 0.0, plays);
      // The play switch is remembered even when a zero rate or tempo keeps the block from playing.
      EXPECT_TRUE(seq->was_playing);
    }
  }
}

// Equal offsets: tracks in order, takes in order, notes in take order,
// note-on before note-off, then the click.
TEST(ClavSeqOrder, EqualOffsetsKeepTheOrderTheEventsAriseIn) {
  auto seq = seq_test_make();
  // Track 1 is recorded before track 0, so order of recording and order of tracks differ. At
  // 24000, 64 coming before 62 shows that the track number decides. There, 60 stops before 64
  // starts because its note stands earlier in the take.
  ClavSeqControls controls = seq_test_controls(1);
  seq_test_take(*seq, controls, {{62, 1.0, 3.0}});
  controls.track = 0;
  seq_test_take(*seq, controls, {{60, 0.5, 1.0}, {64, 1.0, 3.0}});
  controls.click = 1.0;
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat * 3 / 2, controls),
            (std::vector<ClavSeqEvent>{click(0, 1), on(12000, 60), off(24000, 60), on(24000, 64),
                                       on(24000, 62), click(24000, 0)}));
}

TEST(ClavSeqUndo, RemovesTheTracksLastTakeAndTheRestPlaysOn) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls(2);
  seq_test_take(*seq, controls, {{60, 1.0, 1.5}});
  // Track 0's take is made between the two takes of track 2, so the undo has to pick by track and
  // leave this one in place and playable.
  controls.track = 0;
  seq_test_take(*seq, controls, {{48, 0.5, 2.5}});
  controls.track = 2;
  controls.dub = true;
  seq_test_take(*seq, controls, {{62, 0.25, 0.75}});
  ASSERT_EQ(clavseq_take_count(*seq, 2), 2U);
  controls.undo_value = 1.0;
  clavseq_apply_controls(*seq, controls);
  ASSERT_EQ(clavseq_take_count(*seq, 2), 1U);
  EXPECT_EQ(clavseq_take_notes(*seq, 2, 0)[0].note, 60);
  EXPECT_EQ(clavseq_take_count(*seq, 0), 1U);
  EXPECT_EQ(seq_test_run(*seq, 3 * kSeqTestBeat, controls),
            (std::vector<ClavSeqEvent>{on(12000, 48), on(24000, 60), off(36000, 60),
                                       off(60000, 48)}));
  // Undo while recording drops the take being recorded; as the recording
  // switch is still on, a new empty take starts at once.
  controls.rec = true;
  seq->position = 0.0;
  // No call has applied the controls since rec went on, so recording this note must itself open
  // the new layer, as the count of two confirms.
  clavseq_record_note(*seq, 65, controls);
  ASSERT_EQ(clavseq_take_count(*seq, 2), 2U);
  controls.undo_value = 2.0;
  clavseq_apply_controls(*seq, controls);
  EXPECT_TRUE(seq->held.empty());
  ASSERT_EQ(clavseq_take_count(*seq, 2), 2U);
  EXPECT_EQ(clavseq_take_notes(*seq, 2, 0)[0].note, 60);
  EXPECT_TRUE(clavseq_take_notes(*seq, 2, 1).empty());
  EXPECT_EQ(seq->recording->take, 1U);
}

TEST(ClavSeqMerge, JoinsTheTracksTakesSortedByStart) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls(1);
  controls.dub = true;
  seq_test_take(*seq, controls, {{60, 2.0, 2.5}, {62, 0.5, 1.0}});
  controls.track = 4;
  seq_test_take(*seq, controls, {{40, 0.25, 0.5}});
  controls.track = 1;
  // Note 65 starts at 2.0 like 60 from the earlier take. The merge must keep equal starts in take
  // order, so 60 comes before 65 in the result.
  seq_test_take(*seq, controls, {{64, 1.0, 1.5}, {65, 2.0, 3.0}});
  seq_test_take(*seq, controls, {});
  controls.merge_value = 1.0;
  clavseq_apply_controls(*seq, controls);
  ASSERT_EQ(clavseq_take_count(*seq, 1), 1U);
  const auto merged = clavseq_take_notes(*seq, 1, 0);
  EXPECT_EQ(std::vector<ClavNote>(merged.begin(), merged.end()),
            (std::vector<ClavNote>{{0.5, 1.0, 62}, {1.0, 1.5, 64}, {2.0, 2.5, 60}, {2.0, 3.0, 65}}));
  EXPECT_EQ(clavseq_take_count(*seq, 4), 1U);
  // At 12000 the note-on of track 1 comes before the note-off of track 4, since tracks go in
  // order. Note 60 ends at 2.5 beats, frame 60000, just past this block, so it gets no note-off
  // here.
  EXPECT_EQ(seq_test_run(*seq, kSeqTestBeat * 5 / 2, controls),
            (std::vector<ClavSeqEvent>{on(6000, 40), on(12000, 62), off(12000, 40), off(24000, 62),
                                       on(24000, 64), off(36000, 64), on(48000, 60),
                                       on(48000, 65)}));
  // A track without notes keeps no take.
  controls.track = 6;
  seq_test_take(*seq, controls, {});
  controls.merge_value = 2.0;
  clavseq_apply_controls(*seq, controls);
  EXPECT_EQ(clavseq_take_count(*seq, 6), 0U);
}

TEST(ClavSeqRoom, PastTheRoomNotesAreCountedNotRecorded) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.rec = true;
  // The keys are pressed again and again without a release. A new press replaces the key's held
  // entry, so at most 128 are held while the note room fills.
  for (std::size_t i = 0; i < kClavSeqNoteRoom; ++i) {
    clavseq_record_note(*seq, static_cast<std::uint8_t>(i % 128), controls);
  }
  EXPECT_EQ(seq->notes.size(), kClavSeqNoteRoom);
  EXPECT_EQ(seq->notes_dropped, 0U);
  clavseq_record_note(*seq, 60, controls);
  EXPECT_EQ(seq->notes.size(), kClavSeqNoteRoom);
  EXPECT_EQ(seq->notes_dropped, 1U);

  // Past the room of takes no recording starts.
  auto takes = seq_test_make();
  // Without dub, each take would replace the one before it and the room for takes would never
  // fill.
  controls.dub = true;
  for (std::size_t i = 0; i < kClavSeqTakeRoom; ++i) seq_test_take(*takes, controls, {{60, 1.0, 2.0}});
  EXPECT_EQ(takes->takes.size(), kClavSeqTakeRoom);
  // This would be take 257. The helper still plays its two notes, and as no take is open to
  // receive them, both are counted as dropped.
  seq_test_take(*takes, controls, {{60, 1.0, 2.0}, {62, 1.0, 2.0}});
  EXPECT_EQ(takes->takes.size(), kClavSeqTakeRoom);
  EXPECT_EQ(takes->notes_dropped, 2U);
}

TEST(ClavSeqRoom, EditsAndBlocksAtFullRoomAllocateAndLockNothing) {
  auto seq = seq_test_make();
  ClavSeqControls controls = seq_test_controls();
  controls.dub = true;
  std::vector<SeqTestNote> take;
  // Four takes of 16384 notes fill the room of 65536 exactly. There are just 64 different starts,
  // 0 to 15.75, so many notes share an offset, and the length stays at 16 beats.
  for (std::size_t i = 0; i < kClavSeqNoteRoom / 4; ++i) {
    take.push_back({static_cast<std::uint8_t>(i % 128), static_cast<double>(i % 64) * 0.25,
                    static_cast<double>(i % 64) * 0.25 + 0.1});
  }
  for (int t = 0; t < 4; ++t) seq_test_take(*seq, controls, take);
  controls.click = 1.0;
  // Counting starts after the setup, whose vectors do allocate. From here the run is called
  // directly, because the helper would copy its events into a new vector.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  // These blocks last 819200 frames, about 34 beats, so playback crosses the loop point twice.
  for (int block = 0; block < 200; ++block) (void)clavseq_run(*seq, 4096, kSeqTestRate, controls);
  controls.merge_value = 1.0;
  (void)clavseq_run(*seq, 4096, kSeqTestRate, controls);
  // The next run meets the undo, the new recording and the missing dub together: the merged take
  // goes and a fresh one opens, which is the single take counted at the end.
  controls.undo_value = 1.0;
  controls.rec = true;
  controls.dub = false;
  for (int block = 0; block < 200; ++block) {
    (void)clavseq_run(*seq, 4096, kSeqTestRate, controls);
    // These keys are not released, so the loop wraps while notes are held, and closing and
    // reopening them must not allocate either.
    clavseq_record_note(*seq, static_cast<std::uint8_t>(block % 128), controls);
  }
  controls.play = false;
  (void)clavseq_run(*seq, 4096, kSeqTestRate, controls);
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_EQ(clavseq_take_count(*seq, 0), 1U);
}

// A block looks at the notes that start or end inside it and one more
// entry of each index per part of the block, however many notes there are.
TEST(ClavSeqCost, ABlockVisitsOnlyTheNotesInIt) {
  for (const std::size_t count : {std::size_t{100}, std::size_t{60000}}) {
    auto seq = seq_test_make();
    ClavSeqControls controls = seq_test_controls();
    std::vector<SeqTestNote> take;
    for (std::size_t i = 0; i < count; ++i) {
      // The notes are spread over 64 beats whatever their count. With 60000 they start 25.6 frames
      // apart, so a block of 256 frames meets about ten starts, while with 100 many blocks meet
      // none.
      const double start = static_cast<double>(i) * (64.0 / static_cast<double>(count));
      take.push_back({static_cast<std::uint8_t>(i % 128), start, start + 0.05});
    }
    seq_test_take(*seq, controls, take);
    std::uint64_t most = 0;
    for (int block = 0; block < 2000; ++block) {
      const auto events = clavseq_run(*seq, 256, kSeqTestRate, controls);
      // The 4 is one extra entry for each of the two indexes in each of at most two parts of a
      // block. Scanning past the notes that give events would break this bound at 60000 notes.
      EXPECT_LE(seq->visited, events.size() + 4) << count << " " << block;
      most = std::max<std::uint64_t>(most, seq->visited);
    }
    // A counter stuck at zero would pass the bound above, so at least one block must have looked
    // at something.
    EXPECT_GT(most, 0U);
  }
}

}  // namespace
}  // namespace engine
