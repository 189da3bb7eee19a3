// The Clav as the engine plays it: the spectrum of a held note under the
// table's starting partials, and its sequencer: controls read through the
// bound slots, notes recorded and released through the engine, phrases
// played back through the voices, the click, the status report and the
// real-time guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/clav/clav.h"
#include "engine/src/models/clav/tests/clav_seq_test_design.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

// At 120 beats a minute and 48 kHz a beat is 24,000 frames.
constexpr double kClavEngineRate = 48000.0;
constexpr std::size_t kClavEngineBeat = 24000;
constexpr std::size_t kClavEngineBlock = 240;

ClavSeq& clav_engine_seq(Engine& engine) {
  return EngineTestAccess::layer<ClavLayer>(engine).sequencer();
}

// Renders whole blocks, checking every sample, and returns them joined.
std::vector<float> clav_engine_render(Engine& engine, std::size_t blocks) {
  std::vector<float> out;
  std::vector<float> left(kClavEngineBlock);
  std::vector<float> right(kClavEngineBlock);
  for (std::size_t b = 0; b < blocks; ++b) {
    engine.render(left, right);
    for (const float sample : left) {
      EXPECT_TRUE(std::isfinite(sample));
      EXPECT_LE(std::fabs(sample), 1.0F);
    }
    out.insert(out.end(), left.begin(), left.end());
  }
  return out;
}

double clav_engine_magnitude(const std::vector<float>& x, double hz) {
  return test::sound_magnitude(x, hz, kClavEngineRate);
}

// A held A3 under the table's starting partials, with no tilt, no odd/even
// balance and no pressure: each partial sounds at its starting level
// against the first one's 100 percent (the twelfth at 6), the drawing's
// timbre. The last half second is measured, the decay having settled.
TEST(ClavEngineSound, AHeldNoteSoundsEachPartialAtItsStartingLevel) {
  constexpr double kLevels[24] = {100, 71, 55, 38, 30, 24, 62, 14, 34, 9, 18, 6,
                                  12,  4,  9,  3,  6,  2,  4,  1,  3,  1, 2,  1};
  Engine engine(test::clav_seq_test_design());
  engine.prepare(kClavEngineRate);
  (void)engine.note_on(57.0, kClavEngineRate, false);
  const std::vector<float> held = clav_engine_render(engine, 300);  // 1.5 s
  const std::vector<float> tail(held.end() - 24000, held.end());
  const double first = clav_engine_magnitude(tail, 220.0);
  ASSERT_GT(first, 0.0);
  for (std::size_t n = 1; n <= 24; ++n) {
    const double level = clav_engine_magnitude(tail, 220.0 * static_cast<double>(n)) / first;
    EXPECT_NEAR(level * 100.0, kLevels[n - 1], 0.1) << "partial " << n;
  }
  // Between the partials nothing sounds.
  EXPECT_LT(clav_engine_magnitude(tail, 220.0 * 11.5) / first, 1e-3);
}

TEST(ClavSeqEngine, TheControlsReadThroughTheSlots) {
  struct Case {
    std::string name;
    double value;
    bool (*holds)(const ClavSeqControls&);
  };
  const Case kCases[] = {
      {"seq_tempo", 90.0, [](const ClavSeqControls& c) { return c.tempo == 90.0; }},
      {"seq_click", 50.0, [](const ClavSeqControls& c) { return c.click == 0.5; }},
      {"seq_track", 2.5, [](const ClavSeqControls& c) { return c.track == 3; }},
      {"seq_track", 0.0, [](const ClavSeqControls& c) { return c.track == 0; }},
      {"seq_return", 12.0, [](const ClavSeqControls& c) { return c.return_value == 12.0; }},
      {"seq_undo", 3.0, [](const ClavSeqControls& c) { return c.undo_value == 3.0; }},
      {"seq_merge", 4.0, [](const ClavSeqControls& c) { return c.merge_value == 4.0; }},
      {"seq_play", 0.5, [](const ClavSeqControls& c) { return c.play; }},
      {"seq_play", 0.49, [](const ClavSeqControls& c) { return !c.play; }},
      {"seq_rec", 0.5, [](const ClavSeqControls& c) { return c.rec; }},
      {"seq_dub", 1.0, [](const ClavSeqControls& c) { return c.dub; }},
      {"seq_loop", 0.0, [](const ClavSeqControls& c) { return !c.loop; }},
  };
  for (const Case& c : kCases) {
    Engine engine(test::clav_seq_test_design({{c.name, c.value}}));
    const ClavSeqControls controls = EngineTestAccess::layer<ClavLayer>(engine).clav_seq_controls(
        EngineTestAccess::core(engine).values);
    EXPECT_TRUE(c.holds(controls)) << c.name << " " << c.value;
  }
}

TEST(ClavSeqEngine, NotesAreHeldToTheMidiRangeWhenRecordedAndWhenReleased) {
  Engine engine(test::clav_seq_test_design({{"seq_play", 1.0}, {"seq_rec", 1.0}}));
  engine.prepare(kClavEngineRate);
  (void)clav_engine_render(engine, 10);
  (void)engine.note_on(200.0, kClavEngineRate, false);
  (void)engine.note_on(-3.0, kClavEngineRate, false);
  (void)clav_engine_render(engine, 100);
  engine.note_off(300.0);
  engine.all_notes_off();
  const ClavSeq& seq = clav_engine_seq(engine);
  const auto notes = clavseq_take_notes(seq, 0, 0);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_EQ(notes[0].note, 127);
  EXPECT_EQ(notes[1].note, 0);
  // Both closed at the position, not at their shortest.
  for (const ClavNote& note : notes) EXPECT_EQ(note.end, seq.position);
  EXPECT_GT(seq.position, notes[0].start + 0.5);
  EXPECT_TRUE(seq.held.empty());
}

// The engine's rate reaches the sequencer before any note is played in, so
// the click keeps the host's time: a beat every 24,000 frames at 48 kHz.
TEST(ClavSeqEngine, TheClickFallsOnEveryBeatAtTheHostsRate) {
  Engine engine(
      test::clav_seq_test_design({{"seq_play", 1.0}, {"seq_click", 100.0}}));
  engine.prepare(kClavEngineRate);
  const std::vector<float> out = clav_engine_render(engine, 3 * kClavEngineBeat / kClavEngineBlock);
  const std::size_t click_frames = 1440;  // 30 ms
  for (std::size_t beat = 0; beat < 3; ++beat) {
    const std::size_t at = beat * kClavEngineBeat;
    // The blocks' positions add up to within a frame of the beat.
    EXPECT_NE(out[at + 2], 0.0F) << beat;
    EXPECT_NE(out[at + click_frames - 2], 0.0F) << beat;
    for (std::size_t i = at + click_frames + 1; i + 1 < at + kClavEngineBeat; ++i) {
      ASSERT_EQ(out[i], 0.0F) << beat << " " << i;
    }
  }
}

// Records `notes` (beats apart from the start) on a fresh engine, stops,
// lets the voices fall silent and plays the phrase back from the start.
std::vector<float> clav_engine_phrase(const std::vector<std::pair<double, double>>& notes,
                                      std::vector<double>& starts) {
  Engine engine(test::clav_seq_test_design({{"seq_play", 1.0}, {"seq_rec", 1.0}}));
  engine.prepare(kClavEngineRate);
  const std::size_t play = engine.bind_value("seq_play");
  const std::size_t rec = engine.bind_value("seq_rec");
  const std::size_t back = engine.bind_value("seq_return");
  const std::size_t per_beat = kClavEngineBeat / kClavEngineBlock;
  std::size_t block = 0;
  for (const auto& [note, beat] : notes) {
    const auto at = static_cast<std::size_t>(beat * static_cast<double>(per_beat));
    (void)clav_engine_render(engine, at - block);
    (void)engine.note_on(note, kClavEngineRate, false);
    (void)clav_engine_render(engine, per_beat / 4);
    engine.note_off(note);
    block = at + per_beat / 4;
  }
  engine.set_value(rec, 0.0, "test");
  engine.set_value(play, 0.0, "test");
  std::vector<float> tail;
  do {
    tail = clav_engine_render(engine, per_beat);
  } while (std::any_of(tail.begin(), tail.end(), [](float s) { return s != 0.0F; }));
  for (const ClavNote& note : clavseq_take_notes(clav_engine_seq(engine), 0, 0)) {
    starts.push_back(note.start);
  }
  engine.set_value(back, 1.0, "test");
  engine.set_value(play, 1.0, "test");
  return clav_engine_render(engine, 4 * per_beat);
}

std::size_t clav_engine_first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(ClavSeqEngine, APhraseRecordedPlaysBackWithItsOnsetsAtTheRecordedBeats) {
  std::vector<double> starts;
  const std::vector<float> both = clav_engine_phrase({{60.0, 1.0}, {67.0, 2.5}}, starts);
  std::vector<double> first_starts;
  const std::vector<float> first = clav_engine_phrase({{60.0, 1.0}}, first_starts);
  ASSERT_EQ(starts.size(), 2U);
  EXPECT_NEAR(starts[0], 1.0, 1e-9);
  EXPECT_NEAR(starts[1], 2.5, 1e-9);
  const std::vector<float> silence(both.size(), 0.0F);
  // The first note sounds from its beat; the second one changes the sound
  // from its own beat.
  const std::size_t onset = clav_engine_first_difference(both, silence);
  const std::size_t second = clav_engine_first_difference(both, first);
  EXPECT_LE(onset, kClavEngineBeat + 1);
  EXPECT_GE(onset, kClavEngineBeat);
  EXPECT_LE(second, kClavEngineBeat * 5 / 2 + 1);
  EXPECT_GE(second, kClavEngineBeat * 5 / 2);
}

TEST(ClavSeqEngine, TheStatusCountsTheNotesPastTheRoom) {
  Engine engine(test::clav_seq_test_design({{"seq_play", 1.0}, {"seq_rec", 1.0}}));
  engine.prepare(kClavEngineRate);
  const std::string before = engine.status_json();
  EXPECT_EQ(before.find("clavNotesDropped"), std::string::npos) << before;
  ClavSeq& seq = clav_engine_seq(engine);
  ClavSeqControls controls;
  controls.tempo = 120.0;
  controls.play = true;
  controls.rec = true;
  while (seq.notes.size() < kClavSeqNoteRoom) clavseq_record_note(seq, 60, controls);
  EXPECT_EQ(engine.status_json(), before);
  (void)engine.note_on(62.0, kClavEngineRate, false);
  EXPECT_EQ(seq.notes.size(), kClavSeqNoteRoom);
  const std::string after = engine.status_json();
  EXPECT_NE(after.find("\"clavNotesDropped\":1"), std::string::npos) << after;
}

// Recording over the loop point, overdubs, undo, merge, return, the click,
// stopping and playing again. The switches move between the counted
// stretches: a Clav design's values go the command way (its voice model
// reads more than the bound slots), which is not the audio thread's.
TEST(ClavSeqEngine, RecordingLoopingAndPlaybackAllocateAndLockNothing) {
  Engine engine(
      test::clav_seq_test_design({{"seq_play", 1.0}, {"seq_rec", 1.0}, {"seq_click", 50.0},
                                  {"seq_tempo", 240.0}, {"voices", 2.0}}));
  engine.prepare(kClavEngineRate);
  const std::size_t play = engine.bind_value("seq_play");
  const std::size_t rec = engine.bind_value("seq_rec");
  const std::size_t dub = engine.bind_value("seq_dub");
  const std::size_t undo = engine.bind_value("seq_undo");
  const std::size_t merge = engine.bind_value("seq_merge");
  const std::size_t back = engine.bind_value("seq_return");
  std::vector<float> left(512);
  std::vector<float> right(512);
  // Every voice struck once, off the counted stretches.
  for (int key = 0; key < 10; ++key) (void)engine.note_on(40.0 + key, kClavEngineRate, false);
  engine.render(left, right);
  engine.all_notes_off();
  engine.render(left, right);
  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  const auto counted = [&](auto&& stretch) {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    stretch();
    heap_calls += heap.calls();
    lock_calls += locks.calls();
  };
  for (int pass = 0; pass < 3; ++pass) {
    counted([&] {
      // A little over 16 beats: the loop wraps with keys down.
      for (int block = 0; block < 400; ++block) {
        if (block % 7 == 0) (void)engine.note_on(48.0 + block % 24, kClavEngineRate, false);
        if (block % 7 == 3) engine.note_off(48.0 + (block - 3) % 24);
        engine.render(left, right);
      }
    });
    engine.set_value(rec, 0.0, "test");
    counted([&] {
      for (int block = 0; block < 200; ++block) engine.render(left, right);
    });
    engine.set_value(pass % 2 == 0 ? merge : undo, pass + 1.0, "test");
    counted([&] { engine.render(left, right); });
    engine.set_value(play, 0.0, "test");
    counted([&] { engine.render(left, right); });
    engine.set_value(back, pass + 1.0, "test");
    engine.set_value(play, 1.0, "test");
    engine.set_value(dub, 1.0, "test");
    engine.set_value(rec, 1.0, "test");
    counted([&] {
      engine.all_notes_off();
      engine.render(left, right);
    });
  }
  EXPECT_EQ(heap_calls, 0U);
  EXPECT_EQ(lock_calls, 0U);
  EXPECT_GT(clav_engine_seq(engine).notes.size(), 100U);
  EXPECT_GT(clavseq_take_count(clav_engine_seq(engine), 0), 1U);
}

}  // namespace
}  // namespace engine
