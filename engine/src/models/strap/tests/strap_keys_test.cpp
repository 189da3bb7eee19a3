// The Strap's keys: last-note priority on its one voice, the envelope
// triggers, HOLD, portamento OFF/ON/AUTO and the voice kept or replaced by
// a note's rate.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/strap/tests/strap_rig.h"
#include "engine/src/models/strap/tests/strap_test_design.h"

namespace engine {
namespace {

using test::StrapRig;

// At the 8' range and the middle transpose, the defaults.
double strap_keys_pitch(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// With nothing but `rig.render` advancing the envelope counter, the 100 samples rendered before
// the second key serve as a marker. A restart would put the counter back to 0, so a constant 100
// shows that neither the two later keys nor the falls back to 64 and 60 strike again.
TEST(StrapKeys, LastNotePriorityMovesTheOneVoice) {
  StrapRig rig(test::strap_design({{"env_trigger", 0.0}}));
  rig.note_on(60.0);
  rig.render(100);
  EXPECT_EQ(rig.voice().amp_env.counter, 100U);
  rig.note_on(64.0);
  rig.note_on(67.0);
  EXPECT_EQ(rig.voice().note, 67.0);
  // GATE: a key over a held key does not strike again.
  EXPECT_EQ(rig.voice().amp_env.counter, 100U);
  // Keys stay in the order they were pressed, and the voice follows the last entry. Releasing 67
  // therefore returns it to 64, then to 60.
  EXPECT_EQ(rig.state().keys, (std::vector<double>{60.0, 64.0, 67.0}));
  rig.note_off(67.0);
  EXPECT_EQ(rig.voice().note, 64.0);
  EXPECT_TRUE(rig.voice().gate);
  EXPECT_EQ(rig.voice().amp_env.counter, 100U);
  rig.note_off(64.0);
  EXPECT_EQ(rig.voice().note, 60.0);
  EXPECT_DOUBLE_EQ(rig.voice().target_hz, strap_keys_pitch(60.0));
  rig.note_off(60.0);
  // Only the release of the last key down closes the gate and starts the release stage; the two
  // releases before it just moved the pitch.
  EXPECT_FALSE(rig.voice().gate);
  EXPECT_EQ(rig.voice().amp_env.stage, kStageRelease);
  // A key that is not down changes nothing.
  rig.note_off(72.0);
  EXPECT_TRUE(rig.state().keys.empty());
}

TEST(StrapKeys, TheSameKeyStandsOnceAtTheEnd) {
  StrapRig rig(test::strap_design());
  // The second 60 takes the key out of its old place before adding it: {60}, {60, 64}, then {64,
  // 60}. A duplicate entry would leave 60 listed after its one release.
  for (const double note : {60.0, 64.0, 60.0}) rig.note_on(note);
  EXPECT_EQ(rig.state().keys, (std::vector<double>{64.0, 60.0}));
}

TEST(StrapKeys, TheTriggerDecidesWhichStrikeRestartsTheEnvelope) {
  struct Case {
    const char* what;
    double trigger;
    bool first_restarts;
    bool second_restarts;
  };
  // The second note arrives while the first is still down. GATE strikes only when no key was held,
  // G+T strikes on each key, and under LFO a key by itself leaves the envelope idle.
  const Case cases[] = {{"GATE", 0.0, true, false}, {"G+T", 1.0, true, true}, {"LFO", 2.0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At 0.1 Hz a clock cycle lasts 480,000 samples, so the 50 rendered below pass neither its
    // middle nor its end, and only the keys can cause a strike.
    StrapRig rig(test::strap_design({{"env_trigger", c.trigger}, {"lfo_rate", 0.1}}));
    rig.note_on(60.0);
    EXPECT_EQ(rig.voice().amp_env.stage, c.first_restarts ? kStageAttack : kStageIdle);
    rig.render(50);
    rig.note_on(62.0);
    const VoiceEnvelope& envelope = rig.voice().amp_env;
    // Both halves are needed: an attack still running from the first note would have a counter of
    // 50, while an envelope that was never struck fails on its stage.
    EXPECT_EQ(envelope.stage == kStageAttack && envelope.counter == 0, c.second_restarts);
  }
}

TEST(StrapKeys, HoldKeepsReleasedKeysUntilItGoesOff) {
  StrapRig rig(test::strap_design({{"hold", 1.0}}));
  rig.render(16);
  rig.note_on(60.0);
  rig.note_off(60.0);
  // The release moves the key from `keys` to `kept`, and a kept key holds the gate open as a
  // pressed one does.
  EXPECT_EQ(rig.state().kept, std::vector<double>{60.0});
  EXPECT_TRUE(rig.voice().gate);
  rig.render(64);
  EXPECT_TRUE(rig.voice().gate);
  // All notes off keeps the keys too.
  rig.note_on(64.0);
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.state().kept, (std::vector<double>{60.0, 64.0}));
  rig.set("hold", 0.0);
  rig.render(64);
  EXPECT_TRUE(rig.state().kept.empty());
  EXPECT_FALSE(rig.voice().gate);
}

TEST(StrapKeys, GlideOnMovesInEqualStepsOverItsTime) {
  // A glide of 0.1 s at 48,000 Hz takes 4,800 steps, one for each sample.
  StrapRig rig(test::strap_design({{"glide", 0.1}, {"glide_mode", 1.0}}));
  rig.note_on(60.0);
  // The first note a new voice plays never glides.
  EXPECT_FALSE(rig.voice().gliding);
  EXPECT_DOUBLE_EQ(rig.voice().current_hz, strap_keys_pitch(60.0));
  rig.render(256);
  rig.note_on(67.0);
  const double from = strap_keys_pitch(60.0);
  const double to = strap_keys_pitch(67.0);
  ASSERT_TRUE(rig.voice().gliding);
  // The steps are equal in hertz, not in semitones: from about 261.63 to 392.00 Hz each is about
  // 0.0272 Hz, and halfway the voice is at about 326.81 Hz.
  EXPECT_DOUBLE_EQ(rig.voice().glide_step, (to - from) / 4800.0);
  rig.render(2400);
  EXPECT_NEAR(rig.voice().current_hz, from + 2400.0 * (to - from) / 4800.0, 1e-9);
  // This makes 4,799 steps in all, one short of the target, so the glide must still be under way.
  rig.render(2399);
  EXPECT_TRUE(rig.voice().gliding);
  EXPECT_LT(rig.voice().current_hz, to);
  // The 4,800th step lands on the pitch, to within the sum's rounding.
  rig.render(1);
  EXPECT_NEAR(rig.voice().current_hz, to, 1e-9);
  // One sample after the last step the voice takes the target itself and clears the flag. That
  // drops the rounding gathered by the sum, hence the exact comparison here and the tolerance
  // before it.
  rig.render(1);
  EXPECT_FALSE(rig.voice().gliding);
  EXPECT_DOUBLE_EQ(rig.voice().current_hz, to);
}

TEST(StrapKeys, AutoGlidesOnlyFromAnOpenGate) {
  StrapRig rig(test::strap_design({{"glide", 0.1}, {"glide_mode", 2.0}}));
  rig.note_on(60.0);
  rig.render(256);
  // Releasing the only key closes the gate, so 64 starts at its own pitch. The 67 below comes
  // while 64 is still down, and glides.
  rig.note_off(60.0);
  rig.note_on(64.0);
  EXPECT_FALSE(rig.voice().gliding);
  rig.render(256);
  rig.note_on(67.0);
  EXPECT_TRUE(rig.voice().gliding);
  // Glide off never glides.
  StrapRig off(test::strap_design({{"glide", 0.1}, {"glide_mode", 0.0}}));
  off.note_on(60.0);
  off.render(256);
  off.note_on(67.0);
  EXPECT_FALSE(off.voice().gliding);
}

TEST(StrapKeys, ANoteAtAnotherRateStartsTheVoiceAfresh) {
  struct Case {
    const char* what;
    double rate;
    double voice_rate;
    bool kept;
  };
  // A rate 0.4 Hz away counts as the same one, and the voice stays at 44,100 instead of taking the
  // new figure. A rate of 0 means that the note names none.
  const Case cases[] = {{"48 kHz after 44.1 kHz", 48000.0, 48000.0, false},
                        {"44,100.4 Hz keeps it", 44100.4, 44100.0, true},
                        {"no rate keeps it", 0.0, 44100.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapRig rig(test::strap_design(), 44100.0);
    rig.note_on(60.0);
    rig.render(300);
    (void)rig.engine.note_on(64.0, c.rate, false);
    EXPECT_EQ(rig.voice().rate, c.voice_rate);
    // The rate alone can't tell a kept voice from a new one at 44,100 Hz. The sample counter can:
    // 300 if the voice lived on, 0 if it was replaced.
    EXPECT_EQ(rig.voice().sample_counter, c.kept ? 300U : 0U);
  }
}

TEST(StrapKeys, NoVoiceAndNothingPendingRendersZeros) {
  StrapRig rig(test::strap_design());
  // Filled with 0.5 so that the zeros expected below must have been written by the render; a call
  // that returned early would leave the 0.5 in place.
  std::vector<float> left(300, 0.5F);
  std::vector<float> right(300, 0.5F);
  rig.engine.render(left, right);
  EXPECT_EQ(left, std::vector<float>(300, 0.0F));
  EXPECT_FALSE(rig.state().voice.has_value());
}

}  // namespace
}  // namespace engine
