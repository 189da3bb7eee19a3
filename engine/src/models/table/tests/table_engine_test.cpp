/*
 * Plays a Table design through the whole engine and checks how notes take, share, hold and leave
 * the voice slots, what level comes out, and that playing makes no heap or lock calls. Most tests
 * build a design, wrap it in a rig that prepares the engine at 48 kHz, send note events, render
 * blocks and then read the engine's inner state. Voice slots, the held keys and the sustained keys
 * persist between those steps, so a later expectation in a test depends on the events before it.
 * The allocation tests build their rigs first and start counting afterwards, because setting up an
 * engine may allocate.
 */
#include "engine/src/models/table/table.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/models/table/tests/table_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kTableEngineRate = 48000.0;

// The ordinary test values are stored first and `values` last, so a test's own settings win over
// them. The voice count goes in as a stated figure, not as a control, which is why it is passed as
// text.
EngineDesign table_voices_design(std::string_view voices,
                                 std::initializer_list<std::pair<std::string, double>> values = {}) {
  EngineDesign design = test::table_design_stating({test::table_stated("voice count", voices)});
  test::table_store_test_values(design);
  return test::store(design, values);
}

// Holds an engine that is prepared before a test can send it a note. The state is fetched from the
// engine at each call, not kept, so a test sees what the last event or render left behind.
struct TableRig {
  explicit TableRig(const EngineDesign& design) : engine(design) { engine.prepare(kTableEngineRate); }
  TableState& state() { return EngineTestAccess::state<TableModel>(engine); }
  void on(double note, double rate = kTableEngineRate) { (void)engine.note_on(note, rate, false); }
  void off(double note) { engine.note_off(note); }
  // `assign` clears both buffers before the engine is called, so what is read afterwards comes
  // from this block alone.
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  // Writing the stored value is not enough: the engine is told of the change as well, so that it
  // reads the document again.
  void set(const std::string& name, double value) {
    EngineTestAccess::design(engine).document.controls[name] = value;
    EngineTestAccess::document_changed(engine);
  }
  // The note of each slot's voice, -1 for an empty slot.
  std::vector<double> slot_notes() {
    std::vector<double> notes;
    for (const auto& slot : state().slots) notes.push_back(slot ? slot->note : -1.0);
    return notes;
  }
  std::size_t gated() {
    return static_cast<std::size_t>(std::count_if(state().slots.begin(), state().slots.end(),
                                                  [](const auto& slot) { return slot && slot->gate; }));
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(TableNotes, PolyNotesTakeTheSlotsInRotation) {
  TableRig rig(table_voices_design("4"));
  std::vector<std::uint64_t> taken;
  for (int k = 0; k < 5; ++k) {
    rig.on(60.0 + k);
    // `next_voice` already points past the slot just used, so the slot taken is one less. After
    // slot 3 of four it has wrapped to 0, where subtracting would underflow the unsigned value,
    // hence the explicit 3.
    taken.push_back(rig.state().next_voice == 0 ? 3 : rig.state().next_voice - 1);
    if (k == 1) {
      rig.off(61.0);  // slot 1 goes free: the rotation does not look
      // A hundred blocks are 25,600 samples, over half a second against a release of 0.1 s, so
      // slot 1 is empty well before the fifth note.
      for (int b = 0; b < 100; ++b) rig.render();
    }
  }
  EXPECT_EQ(taken, (std::vector<std::uint64_t>{0, 1, 2, 3, 0}));
  // The fifth note, 64, replaces the still held 60 in slot 0 although slot 1 is empty, which
  // leaves the -1 in place.
  EXPECT_EQ(rig.slot_notes(), (std::vector<double>{64, -1, 62, 63}));
}

TEST(TableNotes, TwoVoicesAlternateAndARepeatedNoteSoundsTwice) {
  TableRig rig(table_voices_design("2"));
  ASSERT_EQ(rig.state().slots.size(), 0U);  // brought to the setting at the first note
  rig.on(60.0);
  rig.on(60.0);
  EXPECT_EQ(rig.slot_notes(), (std::vector<double>{60, 60}));
  EXPECT_EQ(rig.gated(), 2U);
  // One note-off releases both voices of the key, not just the newer one.
  rig.off(60.0);
  EXPECT_EQ(rig.gated(), 0U);
  // Two notes have brought the rotation back to slot 0, so 62 goes to slot 0, 64 to slot 1, and 65
  // to slot 0 again over 62.
  rig.on(62.0);
  rig.on(64.0);
  rig.on(65.0);
  EXPECT_EQ(rig.slot_notes(), (std::vector<double>{65, 64}));
}

TEST(TableNotes, MonoLegatoMovesTheVoiceWithoutRestarting) {
  for (const bool legato : {true, false}) {
    TableRig rig(table_voices_design("8", {{"voice_mode", 1}, {"legato", legato ? 1.0 : 0.0}}));
    rig.on(60.0);
    rig.render(1000);
    rig.on(64.0);
    // The reference is used through all the moves below, which works because mono play keeps its
    // one voice in slot 0.
    TableVoice& voice = *rig.state().slots[0];
    EXPECT_EQ(voice.note, 64.0);
    // `samples` counts from the voice's last start: legato keeps the 1,000 already rendered, while
    // without it the second key starts the count again.
    EXPECT_EQ(voice.samples, legato ? 1000U : 0U) << legato;
    rig.render(500);
    rig.off(62.0);  // not sounding: nothing changes
    EXPECT_EQ(voice.note, 64.0);
    EXPECT_TRUE(voice.gate);
    rig.off(64.0);
    // Key 60 is still down, so letting go of 64 moves the voice back to it instead of releasing
    // it.
    EXPECT_EQ(voice.note, 60.0);
    EXPECT_EQ(voice.samples, legato ? 1500U : 0U) << legato;
    // After 1,500 samples the 5 ms attack, 240 samples, is long over, so the legato voice stands
    // one stage past attack. Without legato the return to 60 has just restarted it.
    EXPECT_EQ(voice.amp_env.stage, kStageAttack + (legato ? 1 : 0)) << legato;
    EXPECT_EQ(rig.gated(), 1U);
    rig.off(60.0);
    EXPECT_EQ(rig.gated(), 0U);
    rig.on(67.0);  // slot 0 released: a new voice
    EXPECT_EQ(rig.state().slots[0]->samples, 0U);
  }
}

TEST(TableNotes, HoldKeepsNotesUntilItIsLetGo) {
  TableRig rig(table_voices_design("8", {{"hold", 1}}));
  rig.on(60.0);
  rig.on(64.0);
  rig.off(60.0);
  rig.off(64.0);
  rig.render();
  // Both keys are up, yet their gates stay open, and the sustained list keeps the notes in the
  // order they were let go.
  EXPECT_EQ(rig.gated(), 2U);
  EXPECT_EQ(rig.state().sustained, (std::vector<double>{60, 64}));
  rig.on(64.0);  // struck again: a new note, no longer sustained
  EXPECT_EQ(rig.state().sustained, (std::vector<double>{60}));
  rig.on(67.0);
  rig.off(67.0);
  // The list now holds 60 and 67. The note-on that follows must take 67 off it before the hold's
  // end is acted on, so that 60 alone loses its gate and both voices of 67 sound on.
  rig.set("hold", 0.0);
  rig.on(67.0);  // down again when the hold is let go
  rig.render();
  EXPECT_TRUE(rig.state().sustained.empty());
  std::vector<double> gated;
  for (const auto& slot : rig.state().slots) {
    if (slot && slot->gate) gated.push_back(slot->note);
  }
  std::ranges::sort(gated);
  // The first 64 was sustained, then struck again: both sound until 64's
  // next note-off.
  EXPECT_EQ(gated, (std::vector<double>{64, 64, 67, 67}));

  rig.set("hold", 1.0);
  rig.engine.all_notes_off();  // with hold on the keys pass to the sustained list
  EXPECT_TRUE(rig.state().held.empty());
  EXPECT_EQ(rig.gated(), 4U);
  rig.set("hold", 0.0);
  // With the hold off the same call opens no way out to the sustained list: the four gates close
  // and the list is emptied.
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.gated(), 0U);
  EXPECT_TRUE(rig.state().sustained.empty());
}

TEST(TableNotes, ReleasedVoiceStaysAtLeastSixtyFourSamples) {
  TableRig rig(table_voices_design("8"));
  rig.on(60.0);
  rig.off(60.0);  // released at level 0: silent from the start
  // Silence alone does not free the slot. After 63 samples the voice is still there, and the 64th
  // lets it go.
  rig.render(63);
  EXPECT_TRUE(rig.state().slots[0].has_value());
  rig.render(1);
  EXPECT_FALSE(rig.state().slots[0].has_value());
}

TEST(TableNotes, VolumeAndRate) {
  TableRig rig(table_voices_design("8", {{"volume", -60}}));
  rig.on(60.0, 0.0);  // no usable rate yet: 44,100
  EXPECT_EQ(rig.state().slots[0]->sample_rate, 44100.0);
  rig.render(2000);
  // At -60 the output must be exactly zero, not merely quiet.
  for (const float x : rig.left) EXPECT_EQ(x, 0.0F);
  rig.set("volume", 6.0);
  rig.set("resonance", 1.0);
  rig.set("drive", 1.0);
  // The 60 sits in slot 0, so these eight notes fill slots 1 to 7 and then take slot 0. Whatever
  // is heard below therefore comes from notes started with a NaN rate.
  for (int k = 0; k < 8; ++k) rig.on(48.0 + k, std::nan(""));
  float peak = 0.0F;
  for (int b = 0; b < 20; ++b) {
    rig.render();
    for (const float x : rig.left) peak = std::max(peak, std::abs(x));
  }
  EXPECT_EQ(peak, 1.0F);  // clamped
}

TEST(TableEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("table"));
  ASSERT_TRUE(test::feature_on(fixture, "table"));
  // The fixture gets the same stored values as the test design, so one set of expectations fits
  // both. Note 57 lies an octave below 69, which makes it 220 Hz at a reference of 440.
  test::table_store_test_values(fixture);
  // The test design's release takes a tenth of a second.
  const test::SoundCheck check{57.0, 220.0, 0.5, 0.1, kTableEngineRate};
  test::expect_sound(test::table_test_design(), check, "the test design");
  test::expect_sound(fixture, check, "the fixture");
}

// Run alone (as ctest runs each test) this is also the first use of the
// wave bank in the process: the engine's construction must have built it,
// or the first cycle would build it under the counters.
TEST(TableEngine, NotesStealsLegatoHoldAndRendersAllocateNothing) {
  TableRig poly(test::table_test_design());
  EngineDesign mono_design = test::table_test_design();
  test::store(mono_design, {{"voice_mode", 1}, {"legato", 1}});
  TableRig mono(mono_design);
  EngineDesign hold_design = test::table_test_design();
  test::store(hold_design, {{"hold", 1}});
  TableRig hold(hold_design);
  // The buffers are allocated before the counters start. The rig's own `render` is avoided below
  // because its buffers would grow on first use and be counted.
  std::vector<float> left(256);
  std::vector<float> right(256);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (TableRig* rig : {&poly, &hold}) {
      for (int k = 0; k < 20; ++k) {  // past the sixteen slots: the rotation takes sounding voices
        (void)rig->engine.note_on(40.0 + 2 * k, kTableEngineRate, false);
        rig->engine.render(left, right);
      }
      rig->engine.note_off(42.0);
      rig->engine.note_off(44.0);
      rig->engine.render(left, right);
      // In the hold rig this moves the keys to the sustained list instead of releasing them, so
      // that list must also have its room beforehand.
      rig->engine.all_notes_off();
      for (int block = 0; block < 20; ++block) rig->engine.render(left, right);
    }
    // The second round passes 44,100 Hz, which puts a change of note rate under the counters too.
    for (int k = 0; k < 6; ++k) {  // legato moves and restarts of the one voice
      (void)mono.engine.note_on(60.0 + k, round == 1 ? 44100.0 : kTableEngineRate, false);
      mono.engine.render(left, right);
    }
    // 65 is the sounding key, so the voice moves to one still held; 61 is held but silent, so it
    // just leaves the list.
    mono.engine.note_off(65.0);
    mono.engine.note_off(61.0);
    mono.engine.render(left, right);
    mono.engine.all_notes_off();
    for (int block = 0; block < 20; ++block) mono.engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

TEST(TableEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::table_test_design();
  TableRig rig(design);
  // Five keys fit easily in sixteen slots, so none takes another's voice during the sweep.
  const double keys[] = {40.0, 47.0, 52.0, 59.0, 64.0};
  test::expect_control_sweep_allocates_nothing(rig.engine, design, keys, kTableEngineRate);
}

}  // namespace
}  // namespace engine
