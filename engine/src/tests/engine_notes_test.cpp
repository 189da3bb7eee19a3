/*
 * Plays keys on engines built from small in-memory designs and checks the voices that result: how
 * many count as active, which one is current, whether its gate is open and which pitch it aims at.
 * A key changes the voices at once, while a released voice may leave only during a later render,
 * so the order of the calls decides each expected count. For the generic voices, voice() is the
 * newest key's voice and voices() lists the others. Where these public calls show too little,
 * EngineTestAccess reaches into the state of the model that plays the design.
 */
#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// The range starts at -8 so that zero and negative voice counts lie inside it and can be tried as
// the control's value.
Engine generic(double voices, std::initializer_list<test::ControlSpec> more = {}) {
  EngineDesign design = test::design_with({}, {}, more);
  design.controls.push_back(Control::make("test", "voices", "voices", -8, 16, voices, "", ""));
  return Engine(std::move(design));
}

TEST(EngineNotes, ANoteThatIsNotAFiniteNumberIsRefused) {
  EngineDesign design = test::design_with({}, {}, {{"voices", 1, 8, 4}});
  Engine engine(std::move(design));
  for (const double note : {test::kNaN, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()}) {
    const auto refused = engine.note_on(note, 48000, false);
    ASSERT_FALSE(refused.has_value()) << note;
    EXPECT_EQ(refused.error(), "a note must be a finite number");
    EXPECT_EQ(engine.active_voices(), 0U) << note;
  }
  // The refusals leave nothing behind: the same engine still takes a finite note as its first
  // voice.
  EXPECT_TRUE(engine.note_on(60, 48000, false).has_value());
  EXPECT_EQ(engine.active_voices(), 1U);
}

TEST(GenericVoices, PolyKeepsAtMostTheVoiceCount) {
  Engine engine = generic(4);
  for (double note : {60.0, 62.0, 64.0, 65.0, 67.0}) engine.note_on(note, 48000, false);
  EXPECT_EQ(engine.active_voices(), 4U);
  EXPECT_EQ(engine.voice()->note, 67.0);
  // The current voice is not in this list, so four active voices are 67 plus the three listed: 62,
  // 64 and 65.
  ASSERT_EQ(engine.voices().size(), 3U);
  EXPECT_EQ(engine.voices().front().note, 62.0);  // the oldest, 60, was dropped
}

TEST(GenericVoices, SameNoteTwiceIsOneVoice) {
  Engine engine = generic(4);
  engine.note_on(60, 48000, false);
  engine.note_on(62, 48000, false);
  // Here 60 is an older, listed voice, and its repeat takes that voice's place. The repeat further
  // down meets 60 as the current voice, so both places a key can be found in are covered.
  engine.note_on(60, 48000, false);
  EXPECT_EQ(engine.active_voices(), 2U);
  engine.note_on(60, 48000, false);
  EXPECT_EQ(engine.active_voices(), 2U);
}

TEST(GenericVoices, PolyphonyOfOneForUnusableVoiceCounts) {
  // A count of zero, below zero, below one or not a number still leaves one voice, and the newest
  // key takes it.
  for (double voices : {0.0, -3.0, test::kNaN, 0.4}) {
    Engine engine = generic(voices);
    engine.note_on(60, 48000, false);
    engine.note_on(62, 48000, false);
    EXPECT_EQ(engine.active_voices(), 1U) << voices;
    EXPECT_EQ(engine.voice()->note, 62.0);
  }
  // A design without a voices control is played with one voice too.
  Engine no_control(test::design_with({}));
  no_control.note_on(60, 48000, false);
  no_control.note_on(62, 48000, false);
  EXPECT_EQ(no_control.active_voices(), 1U);
}

TEST(GenericVoices, SoloIsMonoAndTripleLegatoRetargets) {
  Engine solo = generic(4, {{"solo", 0, 1, 1}});
  solo.note_on(60, 48000, false);
  solo.note_on(64, 48000, false);
  EXPECT_EQ(solo.active_voices(), 1U);
  EXPECT_EQ(solo.voice()->note, 64.0);
  // Note 64 lies five semitones below 69, the A at 440 Hz, so the pitch is about 329.63 Hz.
  EXPECT_DOUBLE_EQ(solo.voice()->target_hz, 440.0 * std::pow(2.0, -5.0 / 12.0));

  EngineDesign triple = test::design_with({"triple"}, {}, {{"solo", 0, 1, 1}, {"legato", 0, 1, 1}});
  triple.controls.push_back(Control::make("test", "voices", "voices", 1, 16, 4, "", ""));
  Engine legato(std::move(triple));
  legato.note_on(60, 48000, false);
  // Kept before the second key, because target_hz must still read this value after it, although
  // the voice's note is already 64.
  const double first_pitch = legato.voice()->target_hz;
  legato.note_on(64, 48000, false);
  EXPECT_EQ(legato.active_voices(), 1U);
  EXPECT_EQ(legato.voice()->note, 64.0);
  EXPECT_EQ(legato.voice()->target_hz, first_pitch);  // the same voice, not a new one
  // Legato continues a voice only while it is held. Once 64 is let go, the next key starts afresh
  // and takes its own pitch at once: two semitones below 440 Hz, about 392 Hz.
  legato.note_off(64);
  legato.note_on(67, 48000, false);  // released: a new voice
  EXPECT_DOUBLE_EQ(legato.voice()->target_hz, 440.0 * std::pow(2.0, -2.0 / 12.0));
}

TEST(GenericVoices, AccentReachesTheNewVoice) {
  Engine engine = generic(4);
  engine.note_on(60, 48000, true);
  EXPECT_TRUE(engine.voice()->accent);
  // The accent belongs to the key that brought it, so a plain key after an accented one gives a
  // current voice without it.
  engine.note_on(62, 48000, false);
  EXPECT_FALSE(engine.voice()->accent);
}

TEST(GenericVoices, ReleasedVoicesEndAtTheNextBlock) {
  Engine engine = generic(4);
  engine.note_on(60, 48000, false);
  engine.note_on(62, 48000, false);
  engine.note_off(60);
  EXPECT_EQ(engine.active_voices(), 2U);  // released, still listed
  EXPECT_FALSE(engine.voices().front().gate);
  // The render is what drops the released 60; the voice of 62 keeps its gate and stays. The later
  // all_notes_off is read with no render after it, while its voice is still there.
  engine.render(32);
  EXPECT_EQ(engine.active_voices(), 1U);
  engine.all_notes_off();
  EXPECT_FALSE(engine.voice()->gate);
}

TEST(GenericVoices, HoldKeepsNotesSounding) {
  EngineDesign design = test::design_with({}, {}, {{"hold", 0, 1, 0}});
  // The stored 1.0 stands over the control's own 0, and must be in the design before the engine is
  // built from it.
  test::store(design, {{"hold", 1.0}});
  Engine engine(std::move(design));
  engine.note_on(60, 48000, false);
  engine.note_off(60);
  engine.all_notes_off();
  EXPECT_TRUE(engine.voice()->gate);
}

TEST(ModularVoices, HeldPatchVoiceIsNotCountedNorReleased) {
  EngineDesign design = test::design_with({});
  design.modules = DesignModules{};
  design.modules->kind = "modular";
  design.modules->modules.push_back(DesignModule{"vco", "oscillator", {}, {}});
  design.controls.push_back(Control::make("test", "voices", "voices", 1, 8, 2, "", ""));
  Engine engine(std::move(design));
  // A reference into the model, so the sizes and gates read below follow each call.
  const std::vector<ModularVoice>& voices = EngineTestAccess::modular(engine).voices;
  engine.restart_clock(48000);
  // The second restart must find the patch voice of the first one and not add another.
  engine.restart_clock(48000);
  ASSERT_EQ(voices.size(), 1U);
  EXPECT_TRUE(voices.front().transport_voice);
  EXPECT_EQ(engine.active_voices(), 0U);
  for (double note : {60.0, 62.0, 64.0}) engine.note_on(note, 48000, false);
  // The limit of 2 applies to key voices alone: of three keys the oldest goes, and the patch voice
  // comes on top, which makes three voices in the list.
  EXPECT_EQ(engine.active_voices(), 2U);
  EXPECT_EQ(voices.size(), 3U);
  engine.all_notes_off();
  EXPECT_TRUE(voices.front().transport_voice);
  EXPECT_FALSE(voices.back().gate);
  // Released key voices live out their first 4096 samples.
  engine.render(4095);
  // One sample short of the limit, both released key voices are still there; the single sample
  // rendered next ends them together.
  EXPECT_EQ(voices.size(), 3U);
  engine.render(1);
  EXPECT_EQ(voices.size(), 1U);  // only the patch voice stays
}

TEST(ModelNotes, CopyNotesPlayTheSamplersOwnVoices) {
  Engine engine(test::design_with({"copy"}));
  engine.note_on(60, 48000, false);
  // The sampler's voices are not generic ones, so voice() stays empty while the active count still
  // includes them.
  EXPECT_FALSE(engine.voice().has_value());
  EXPECT_EQ(engine.active_voices(), 1U);
}

TEST(ModelNotes, StackLatchesReleasedKeysUntilTheNextKey) {
  EngineDesign design = test::design_with({"stack"}, {}, {{"gate_latch", 0, 1, 1}, {"hold", 0, 1, 0}});
  Engine engine(std::move(design));
  auto& stack = EngineTestAccess::stack(engine);
  engine.note_on(60, 48000, false);
  // A rate of 0 does not replace the last usable one, so the model stays at 48000.
  engine.note_on(64, 0, false);
  EXPECT_EQ(stack.sample_rate, 48000.0);
  engine.note_off(60);
  engine.note_off(64);
  // With gate_latch on, a released key moves from held_keys to latched and its voice stays held,
  // even when no key is down any more.
  EXPECT_EQ(stack.latched, (std::vector<double>{60.0, 64.0}));
  EXPECT_TRUE(stack.held_keys.empty());
  ASSERT_EQ(stack.voices.size(), 2U);
  EXPECT_TRUE(stack.voices[1].held);
  // The envelope is set by hand to a level of 0.7 in stage 2, so that the release can be seen to
  // start from the level reached and not from full scale.
  stack.voices[1].amp_env.level = 0.7;
  stack.voices[1].amp_env.stage = 2;
  // The first key after all were let go clears the latch: the old voices go into release (stage 3)
  // and only the new key is held.
  engine.note_on(67, 48000, false);
  EXPECT_TRUE(stack.latched.empty());
  EXPECT_EQ(stack.held_keys, (std::vector<double>{67.0}));
  EXPECT_FALSE(stack.voices[1].held);
  EXPECT_EQ(stack.voices[1].amp_env.stage, 3);
  EXPECT_EQ(stack.voices[1].amp_env.release_from, 0.7);
  EXPECT_TRUE(stack.voices.back().held);
}

TEST(ModelNotes, TwinHoldSustainsAndReleaseEntersStageFour) {
  EngineDesign design = test::design_with({"twin"}, {}, {{"hold", 0, 1, 0}});
  // The engine gets a copy, as the same design is changed and used again for the second engine.
  Engine engine(design);
  auto& twin = EngineTestAccess::twin(engine);
  // Two voices on one note, placed directly in the model: one at level 0.4 in stage 2, one already
  // in stage 5. The release must move the first to stage 4, starting from 0.4, and leave the
  // second's stage alone, closing just its gate.
  twin.voices.push_back(TwinVoice{.note = 60, .level = 0.4, .stage = 2});
  twin.voices.push_back(TwinVoice{.note = 60, .stage = 5});
  engine.note_off(60);
  EXPECT_EQ(twin.voices[0].stage, 4);
  EXPECT_EQ(twin.voices[0].release_start, 0.4);
  EXPECT_EQ(twin.voices[1].stage, 5);
  EXPECT_FALSE(twin.voices[1].gate);

  test::store(design, {{"hold", 1.0}});
  Engine held(design);
  held.note_off(62);
  // Letting go of the same key twice under hold must list it once.
  held.note_off(62);
  EXPECT_EQ(EngineTestAccess::twin(held).hold_list, (std::vector<double>{62.0}));
}

TEST(EngineVelocity, StoredForStrainAndNorb44Only) {
  Engine strain(test::design_with({"strain"}));
  Engine norb44(test::design_with({"norb44"}));
  struct Case {
    double given;
    double stored;
  };
  // Velocities are held to 0 to 1, so 1.7 is stored as 1.0 and -0.2 as 0.0. One that is not a
  // number counts as full, 1.0.
  for (const Case c : {Case{1.7, 1.0}, Case{-0.2, 0.0}, Case{test::kNaN, 1.0}, Case{0.5, 0.5}}) {
    strain.set_velocity(c.given);
    norb44.set_velocity(c.given);
    EXPECT_EQ(EngineTestAccess::strain(strain).velocity, c.stored);
    EXPECT_EQ(EngineTestAccess::norb44(norb44).velocity, c.stored);
  }
  // A design with both plays the Strain, which takes the velocity.
  Engine both(test::design_with({"strain", "norb44"}));
  both.set_velocity(0.25);
  EXPECT_EQ(EngineTestAccess::strain(both).velocity, 0.25);
  EXPECT_FALSE(EngineTestAccess::plays<Norb44Model>(both));
  // Other models keep no velocity.
  Engine neither(test::design_with({"twin"}));
  neither.set_velocity(0.25);
  EXPECT_FALSE(EngineTestAccess::plays<StrainModel>(neither));
  EXPECT_FALSE(EngineTestAccess::plays<Norb44Model>(neither));
}

TEST(EngineVoices, StrapCountsItsOneVoiceWhileItSounds) {
  Engine engine(test::design_with({"strap"}));
  EXPECT_EQ(engine.active_voices(), 0U);
  ASSERT_TRUE(engine.note_on(60.0, 44100.0, false).has_value());
  EXPECT_EQ(engine.active_voices(), 1U);
  // Released with its envelope still at 0: the voice is kept, but silent.
  engine.note_off(60.0);
  // Letting go does not remove the voice, so the count must look at whether it sounds and not at
  // whether it exists.
  EXPECT_TRUE(EngineTestAccess::strap(engine).voice.has_value());
  EXPECT_EQ(engine.active_voices(), 0U);
}

}  // namespace
}  // namespace engine
