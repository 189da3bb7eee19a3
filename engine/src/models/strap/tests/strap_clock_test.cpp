// The Strap's LFO-clocked arpeggiator and step sequencer: the orders over
// the held keys, the half-period gate, rests and ties, the played length.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/strap/tests/strap_rig.h"
#include "engine/src/models/strap/tests/strap_test_design.h"

namespace engine {
namespace {

using test::StrapRig;

// At 30 Hz and 48 kHz a clock cycle is 1,600 samples.
constexpr std::size_t kStrapClockCycle = 1600;

// The arpeggio notes struck while `frames` render, in blocks short enough
// that no two strikes share one; a strike of the note struck last before
// the call is not seen.
std::vector<double> strap_clock_arpeggio(StrapRig& rig, std::size_t frames) {
  std::vector<double> notes;
  // Taken before rendering, so a note left from earlier is not recorded as a new strike.
  std::optional<double> last = rig.state().last_arp_note;
  for (std::size_t at = 0; at < frames; at += 64) {
    rig.render(64);
    if (rig.state().last_arp_note != last) {
      last = rig.state().last_arp_note;
      if (last) notes.push_back(*last);
    }
  }
  return notes;
}

// A value of 0 makes the step a rest, and `slide` ties it to the step before.
StoredStep strap_clock_step(double note, double value = 1.0, bool slide = false) {
  StoredStep step;
  step.note = note;
  step.value = value;
  step.slide = slide;
  return step;
}

// The given values are stored after the 30 Hz rate, so a test can replace the rate as well.
EngineDesign strap_clock_design(std::initializer_list<std::pair<std::string, double>> values,
                                std::vector<StoredStep> steps = {}) {
  EngineDesign design = test::strap_design({{"lfo_rate", 30.0}});
  test::store(design, values);
  design.document.sequence = std::move(steps);
  return design;
}

// The keys are struck out of pitch order and before any rendering, so the first step already has
// all three to choose from.
TEST(StrapArpeggio, OrdersOverKeysStruckInOneBlock) {
  struct Case {
    const char* what;
    double mode;
    std::vector<double> notes;
  };
  const Case cases[] = {
      {"UP", 1.0, {60, 64, 67, 60, 64}},
      {"DOWN", 2.0, {67, 64, 60, 67, 64}},
      {"U&D", 3.0, {60, 64, 67, 64, 60, 64, 67}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapRig rig(strap_clock_design({{"arp_mode", c.mode}}));
    for (const double note : {64.0, 60.0, 67.0}) rig.note_on(note);
    // Five notes need four cycles plus one block: 6,464 samples, with strikes at 0, 1,600, 3,200,
    // 4,800 and 6,400.
    const std::vector<double> notes =
        strap_clock_arpeggio(rig, (c.notes.size() - 1) * kStrapClockCycle + 64);
    EXPECT_EQ(notes, c.notes);
  }
}

TEST(StrapArpeggio, EveryNewKeyRestartsTheClockAndStepsAtOnce) {
  StrapRig rig(strap_clock_design({{"arp_mode", 1.0}}));
  std::vector<double> notes;
  rig.note_on(64.0);
  rig.render(64);
  notes.push_back(*rig.state().last_arp_note);
  rig.note_on(60.0);
  rig.render(64);
  notes.push_back(*rig.state().last_arp_note);  // nothing above 64 is held
  rig.note_on(67.0);
  // The new key makes a strike at once, the first above 60, which is 64; 67 and the wrap to 60
  // follow at 1,600 and 3,200 samples, inside the 3,264 rendered.
  const std::vector<double> rest = strap_clock_arpeggio(rig, 2 * kStrapClockCycle + 64);
  notes.insert(notes.end(), rest.begin(), rest.end());
  EXPECT_EQ(notes, (std::vector<double>{64, 60, 64, 67, 60}));
}

TEST(StrapArpeggio, AKeyAddedBelowThePlayedNoteWaitsItsTurn) {
  StrapRig rig(strap_clock_design({{"arp_mode", 1.0}}));
  for (const double note : {60.0, 64.0, 67.0}) rig.note_on(note);
  rig.render(kStrapClockCycle + 64);
  ASSERT_EQ(rig.state().last_arp_note, 64.0);
  // The order goes on upward from 64, so 67 comes next and 62 is reached only after the wrap to
  // 60.
  rig.note_on(62.0);
  rig.render(64);
  EXPECT_EQ(rig.state().last_arp_note, 67.0);
}

// The note never changes, so the strikes show only in the envelope: trigger position 1 restarts it
// each time, and 64 samples later it is still in its attack. Each pass renders exactly one cycle,
// which puts every check just after a strike.
TEST(StrapArpeggio, OneHeldNoteIsStruckAtEveryStep) {
  StrapRig rig(strap_clock_design({{"arp_mode", 3.0}, {"env_trigger", 1.0}}));
  rig.note_on(62.0);
  for (int step = 0; step < 3; ++step) {
    rig.render(64);
    EXPECT_EQ(rig.voice().note, 62.0);
    EXPECT_TRUE(rig.voice().gate);
    EXPECT_EQ(rig.voice().amp_env.stage, kStageAttack);
    rig.render(kStrapClockCycle - 64);
  }
}

TEST(StrapArpeggio, EachNoteSoundsHalfAClockPeriod) {
  // At 4 Hz a note is struck every 12,000 samples and let go 6,000 later.
  StrapRig rig(strap_clock_design({{"arp_mode", 1.0}, {"lfo_rate", 4.0}}));
  rig.note_on(60.0);
  rig.note_on(64.0);
  // The checks stand on both sides of each edge: 5,990 and 6,010 samples around the release, then
  // 11,990 and 12,010 around the next strike.
  rig.render(5990);
  EXPECT_TRUE(rig.voice().gate);
  rig.render(20);
  EXPECT_FALSE(rig.voice().gate);
  rig.render(5980);
  EXPECT_FALSE(rig.voice().gate);
  rig.render(20);
  EXPECT_TRUE(rig.voice().gate);
  EXPECT_EQ(rig.voice().note, 64.0);
}

TEST(StrapArpeggio, NoKeyReleasesTheVoiceAndTheClockRunsOn) {
  StrapRig rig(strap_clock_design({{"arp_mode", 1.0}}));
  rig.note_on(60.0);
  rig.render(64);
  // With no key left the gate closes within this call, before any further render.
  rig.note_off(60.0);
  EXPECT_FALSE(rig.voice().gate);
  rig.render(3 * kStrapClockCycle);
  EXPECT_FALSE(rig.voice().gate);
  // The count of 4,864 samples shows that the released voice was rendered throughout, and its LFO
  // is the clock.
  EXPECT_EQ(rig.voice().sample_counter, 3 * kStrapClockCycle + 64);
}

TEST(StrapSequencer, ARestKeepsTheVoiceReleasedAndATieAfterItStrikesAnew) {
  StrapRig rig(strap_clock_design({{"seq_run", 1.0}, {"env_trigger", 1.0}},
                                  {strap_clock_step(60), strap_clock_step(60, 0.0),
                                   strap_clock_step(62, 1.0, true)}));
  rig.render(64);
  EXPECT_EQ(rig.voice().note, 60.0);
  EXPECT_TRUE(rig.voice().gate);
  // The renders end at 864, 2,464 and 3,264 samples: past the half edge at 800, past the rest at
  // 1,600 with its half edge at 2,400, and past the third step at 3,200.
  rig.render(kStrapClockCycle / 2);
  EXPECT_FALSE(rig.voice().gate);  // let go at the half cycle
  rig.render(kStrapClockCycle);
  EXPECT_FALSE(rig.voice().gate);  // the rest
  EXPECT_EQ(rig.state().step_position, 1U);
  rig.render(kStrapClockCycle / 2);
  EXPECT_EQ(rig.state().step_position, 2U);
  EXPECT_EQ(rig.voice().note, 62.0);
  EXPECT_TRUE(rig.voice().gate);
  // The strike was some 64 samples ago; an envelope running on from the first step would have
  // counted far more.
  EXPECT_LT(rig.voice().amp_env.counter, 128U);  // struck anew
}

TEST(StrapSequencer, ATieHoldsTheGateAndMovesTheSoundingVoice) {
  StrapRig rig(strap_clock_design({{"seq_run", 1.0}},
                                  {strap_clock_step(60), strap_clock_step(62, 1.0, true)}));
  // Ends at 1,536 samples, past the half edge at 800 where an untied step would have closed the
  // gate; the next 128 cross the step at 1,600.
  rig.render(kStrapClockCycle - 64);
  EXPECT_TRUE(rig.voice().gate);  // open through the half cycle
  EXPECT_EQ(rig.voice().note, 60.0);
  rig.render(128);
  EXPECT_EQ(rig.voice().note, 62.0);
  EXPECT_TRUE(rig.voice().gate);
  // Moved without a new strike: the envelope runs on from the first step.
  EXPECT_EQ(rig.voice().amp_env.stage, kStageDecay);
}

TEST(StrapSequencer, PlaysTheFirstStepsOverAndOver) {
  struct Case {
    const char* what;
    double steps;
    std::vector<std::uint64_t> positions;
  };
  const Case cases[] = {
      {"three of five", 3.0, {0, 1, 2, 0, 1, 2}},
      {"none counts as one", 0.0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = strap_clock_design(
        {{"seq_run", 1.0}, {"seq_steps", c.steps}},
        {strap_clock_step(60), strap_clock_step(62), strap_clock_step(64), strap_clock_step(65),
         strap_clock_step(67)});
    // The range is widened to take in 0, the setting that must still play one step.
    test::widen_control(design, "seq_steps", 0.0, 100.0);
    StrapRig rig(std::move(design));
    std::vector<std::uint64_t> positions;
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
      // The first render ends 64 samples after step 0, so each whole cycle after it ends 64
      // samples past the next step.
      rig.render(k == 0 ? 64 : kStrapClockCycle);
      // 99 stands for no step at all and matches none of the expected positions.
      positions.push_back(rig.state().step_position.value_or(99));
    }
    EXPECT_EQ(positions, c.positions);
  }
}

TEST(StrapSequencer, NothingStoredReleasesTheVoiceAtEveryStep) {
  StrapRig rig(strap_clock_design({{"seq_run", 1.0}}));
  rig.note_on(60.0);  // strikes at once; the clock takes the voice over
  EXPECT_TRUE(rig.voice().gate);
  // The first render sees RUN newly on and plays a step straight away; with nothing stored, that
  // step releases the voice.
  rig.render(64);
  EXPECT_FALSE(rig.voice().gate);
  rig.note_on(62.0);
  // The key struck just before sounds only until the next edge, since half edges release as well
  // when there is no sequence.
  rig.render(kStrapClockCycle);
  EXPECT_FALSE(rig.voice().gate);
}

TEST(StrapSequencer, RunOffReleasesAndRunOnStartsFromTheFirstStep) {
  StrapRig rig(strap_clock_design({{"seq_run", 1.0}},
                                  {strap_clock_step(60), strap_clock_step(62)}));
  rig.render(kStrapClockCycle + 64);
  EXPECT_EQ(rig.state().step_position, 1U);
  // The change takes effect in the next render, which releases the voice and forgets the position.
  rig.set("seq_run", 0.0);
  rig.render(64);
  EXPECT_FALSE(rig.voice().gate);
  EXPECT_FALSE(rig.state().step_position.has_value());
  rig.set("seq_run", 1.0);
  // 64 samples are enough, because turning RUN on plays step 0 at once and does not wait for a
  // cycle to end.
  rig.render(64);
  EXPECT_EQ(rig.state().step_position, 0U);
  EXPECT_EQ(rig.voice().note, 60.0);
}

}  // namespace
}  // namespace engine
