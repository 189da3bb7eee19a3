/*
 * Checks how an engine starts, stops and rewinds its sequencer for different kinds of design, and
 * how stored notes and controls become a playing pattern. The tests build designs by hand, move
 * them into engines and read back the clock, the pattern, the voice or the kit's own state. Some
 * write the clock or the kit state through EngineTestAccess first, then call render, stop or
 * rewind to see the effect. The last tests cover the two figures a pattern leans on, the effective
 * tempo and the reference note.
 */
#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/src/models/kits/song/song.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// One oscillator module under the kind "modular" is enough for the engine to play the design as a
// modular; no feature, block or control is set.
EngineDesign modular_design() {
  EngineDesign design = test::design_with({});
  design.modules = DesignModules{};
  design.modules->kind = "modular";
  design.modules->modules.push_back(DesignModule{"vco", "oscillator", {}, {}});
  return design;
}

std::vector<ModelBlock> song_blocks() {
  return {test::block("pattern-and-song-modes"), test::block("sequence-memory"),
          test::block("key-assign")};
}

// A false has_sequencer does not mean that a start fails: the click and song rows answer false and
// still start. The two refusals carry different texts, one for a Strap whose RUN key is off and
// one for a design with nothing to play, and both are compared whole.
TEST(TransportOperations, ByKindOfDesign) {
  const std::string no_sequencer = "the design has no sequencer block, so a pattern cannot be played";
  const std::string strap_off =
      "the Strap's sequencer plays when its RUN key is on, and it keeps time by its own LFO/CLK "
      "rate: turn RUN on to play the stored steps";
  struct Case {
    const char* what;
    EngineDesign design;
    bool has_sequencer;
    std::optional<std::string> start_error;
  };
  Case cases[] = {
      {"click", test::design_with({"sequencer"}, test::click_blocks()), false, std::nullopt},
      {"song", test::design_with({}, song_blocks()), false, std::nullopt},
      {"strap", test::design_with({"strap"}, {}, {{"seq_run", 0, 1, 0}}), false, strap_off},
      {"strap running", test::design_with({"strap", "sequencer"}, {}, {{"seq_run", 0, 1, 1}}),
       true, std::nullopt},
      {"modular", modular_design(), true, std::nullopt},
      {"station", test::design_with({"station", "sequencer"}), true, std::nullopt},
      // The Station's step sequencer is its own, whatever blocks the design draws.
      {"station without a sequencer block", test::design_with({"station"}), true, std::nullopt},
      {"sequencer", test::design_with({"sequencer"}), true, std::nullopt},
      {"other", test::design_with({}), false, no_sequencer},
  };
  for (Case& c : cases) {
    Engine engine(std::move(c.design));
    EXPECT_EQ(engine.has_sequencer(), c.has_sequencer) << c.what;
    // A rate of 0 cannot drive a clock, so the engine falls back to 44100, which is read below
    // both after the start and after the stop.
    const auto started = engine.start_sequencer(0);
    if (c.start_error) {
      ASSERT_FALSE(started) << c.what;
      EXPECT_EQ(started.error(), *c.start_error);
    } else {
      ASSERT_TRUE(started) << c.what;
      // A successful start answers with the status text as it stands right after the start.
      EXPECT_EQ(*started, engine.status_json()) << c.what;
    }
    EXPECT_TRUE(engine.clock().running) << c.what;  // restarted even on failure
    EXPECT_EQ(engine.clock().sample_rate, 44100.0) << c.what;
    engine.stop_sequencer();
    EXPECT_FALSE(engine.clock().running) << c.what;
    EXPECT_EQ(engine.clock().sample_rate, 44100.0) << c.what;
  }
}

TEST(TransportOperations, KitPatternPlayersRunAndRewind) {
  Engine click(test::design_with({}, test::click_blocks()));
  ASSERT_TRUE(click.start_sequencer(48000));
  auto& kit = EngineTestAccess::click_kit(click);
  EXPECT_TRUE(kit.running);
  // Any non-zero step serves here: stop has to bring 21 back to 0, while rewind below has to leave
  // no step at all.
  kit.clock.last_step = 21;
  click.stop_sequencer();
  EXPECT_FALSE(kit.running);
  EXPECT_EQ(kit.clock.last_step, 0);
  // Set by hand because the stop above already cleared it; otherwise the check after the rewind
  // would pass without rewind doing anything.
  kit.running = true;
  click.rewind_sequencer();
  EXPECT_FALSE(kit.running);
  EXPECT_FALSE(kit.clock.last_step.has_value());

  Engine song(test::design_with({}, song_blocks()));
  // Restarting the clock alone sets the song player running, without a call to start_sequencer.
  song.restart_clock(48000);
  EXPECT_TRUE(EngineTestAccess::state<SongModel>(song).running);
}

TEST(TransportOperations, StopDropsThePatternAndReleasesTheVoice) {
  Engine engine(test::design_with({"sequencer"}));
  ASSERT_TRUE(engine.start_sequencer(48000));
  ASSERT_TRUE(engine.pattern().has_value());
  engine.stop_sequencer();
  EXPECT_FALSE(engine.pattern().has_value());
  // The voice outlives the pattern: only its gate is dropped, so the note is released rather than
  // cut off by removing the voice.
  ASSERT_TRUE(engine.voice().has_value());
  EXPECT_FALSE(engine.voice()->gate);
}

TEST(StepPattern, StepLengthFromTempoAndRate) {
  struct Case {
    std::optional<double> tempo;
    double rate;
    std::uint64_t samples;
    double pattern_rate;
  };
  // A step is a quarter of a beat: 48000 * 60 / 120 / 4 = 6000 samples, and 12000 at tempo 60. At
  // 44100 the result is 5512.5, rounded to 5513. A tempo that is zero, negative or NaN counts as
  // 120, and a rate of zero or NaN counts as 44100.
  const Case cases[] = {
      {120.0, 48000, 6000, 48000},  {0.0, 48000, 6000, 48000},
      {test::kNaN, 48000, 6000, 48000},   {-5.0, 44100, 5513, 44100},
      {120.0, 0, 5513, 44100},      {60.0, 48000, 12000, 48000},
      {120.0, test::kNaN, 5513, 44100},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::design_with({"sequencer"});
    // The design declares no tempo control, so the stored value alone has to reach the pattern.
    if (c.tempo) test::store(design, {{"tempo", *c.tempo}});
    design.document.sequence.push_back(StoredStep{48.0});
    Engine engine(std::move(design));
    ASSERT_TRUE(engine.start_sequencer(c.rate));
    EXPECT_EQ(engine.pattern()->samples_per_step, c.samples) << c.tempo.value_or(-1);
    EXPECT_EQ(engine.pattern()->sample_rate, c.pattern_rate);
    EXPECT_EQ(engine.clock().sample_rate, c.pattern_rate);
    EXPECT_EQ(engine.voice()->note, 48.0);  // step 0 plays at once
    EXPECT_TRUE(engine.voice()->gate);
  }
}

TEST(StepPattern, PaddedWithRestsAtTheReferenceNote) {
  EngineDesign design = test::design_with({"sequencer"}, {},
                                          {{"steps_per_measure", 1, 64, 4},
                                           {"reference_pitch", 220, 880, 880}});
  test::store(design, {{"steps_per_measure", 16.0}});
  for (double note : {60.0, 62.0, 64.0}) design.document.sequence.push_back({note});
  Engine engine(std::move(design));
  // The control's default of 880 Hz gives 69 + 12 * log2(880 / 440) = 81.
  EXPECT_EQ(engine.reference_note(), 81.0);
  const PatternReading reading = engine.read_pattern();
  ASSERT_EQ(reading.steps.size(), 16U);
  EXPECT_EQ(reading.length, 16U);
  EXPECT_EQ(reading.steps[2].note, 64.0);
  // Three stored notes in a measure of 16 leave 13 steps to fill; value 0 is what makes them
  // rests.
  for (std::size_t i = 3; i < 16; ++i) {
    EXPECT_EQ(reading.steps[i].note, 81.0);
    EXPECT_EQ(reading.steps[i].value, 0.0);
  }
  EngineDesign short_measure = test::design_with({"sequencer"});
  // A negative step count still yields one step, so a pattern is never empty here.
  test::store(short_measure, {{"steps_per_measure", -2.0}});
  EXPECT_EQ(Engine(std::move(short_measure)).read_pattern().steps.size(), 1U);
}

TEST(StepPattern, RestsReleaseAndSlidesGlide) {
  EngineDesign design = test::design_with({"sequencer"}, {}, {{"steps_per_measure", 1, 64, 4}});
  // The fields after the note are accent, slide and value, so these steps are a plain note, a
  // slide, a rest with value 0 and an accented note.
  design.document.sequence = {StoredStep{60.0}, StoredStep{67.0, false, true, 1.0},
                              StoredStep{60.0, false, false, 0.0}, StoredStep{72.0, true}};
  Engine engine(std::move(design));
  ASSERT_TRUE(engine.start_sequencer(48000));
  auto& clock = EngineTestAccess::clock(engine);
  // With the clock stopped, each render plays the step at the beat written by hand. Four steps to
  // a measure make a step one beat long, so beats 1, 2 and 3 are steps 1, 2 and 3. Their order
  // matters: the slide needs the gate that step 0 opened at the start, and the last step needs the
  // rest before it to show a new trigger.
  clock.running = false;
  clock.beat = 1.0;  // step 1: a slide from the gated voice
  engine.render(8);
  EXPECT_EQ(engine.voice()->note, 67.0);
  EXPECT_TRUE(engine.voice()->gliding);
  EXPECT_GT(engine.voice()->glide_step, 0.0);
  clock.beat = 2.0;  // step 2: a rest
  engine.render(8);
  EXPECT_FALSE(engine.voice()->gate);
  clock.beat = 3.0;  // step 3: retriggered, accented
  engine.render(8);
  EXPECT_TRUE(engine.voice()->gate);
  EXPECT_TRUE(engine.voice()->accent);
  EXPECT_FALSE(engine.voice()->gliding);
}

TEST(EffectiveTempo, SourcesInOrder) {
  // Both controls are present, so this shows that the host tempo wins over the plain one.
  Engine stack(test::design_with({"stack"}, {}, {{"host_tempo", 20, 300, 99}, {"tempo", 20, 300, 80}}));
  EXPECT_EQ(stack.effective_tempo().tempo, 99.0);
  EXPECT_EQ(stack.effective_tempo().source, "the Stack's host tempo control");

  EngineDesign manual = test::design_with({}, {}, {{"tempo", 20, 300, 80}});
  // The stored 140 has to win over the control's default of 80.
  test::store(manual, {{"tempo", 140.0}});
  Engine with_tempo(std::move(manual));
  EXPECT_EQ(with_tempo.effective_tempo().tempo, 140.0);
  EXPECT_EQ(with_tempo.effective_tempo().source, "the manual's tempo");

  // Two names end in ".seq.tempo"; the first control in the design's order decides.
  Engine seq(test::design_with({}, {}, {{"a.seq.tempo", 20, 300, 95}, {"b.seq.tempo", 20, 300, 1}}));
  EXPECT_EQ(seq.effective_tempo().tempo, 95.0);
  EXPECT_EQ(seq.effective_tempo().source, "the design's sequencer tempo");

  // Neither name matches: the first lacks a part before ".seq.tempo" and the second has a letter
  // after it.
  Engine none(test::design_with({}, {}, {{"seq.tempo", 20, 300, 95}, {"a.seq.tempos", 20, 300, 95}}));
  EXPECT_EQ(none.effective_tempo().tempo, 120.0);
  EXPECT_EQ(none.effective_tempo().source, "120, the engine's own: nothing states a tempo");
}

TEST(ReferenceNote, ByFeatureOrPitch) {
  // With both features the strap's 69 stands, although pin alone gives 45.
  EXPECT_EQ(Engine(test::design_with({"strap", "pin"})).reference_note(), 69.0);
  EXPECT_EQ(Engine(test::design_with({"pin"})).reference_note(), 45.0);
  EXPECT_EQ(Engine(test::design_with({}, {}, {{"reference_pitch", 400, 480, 440}})).reference_note(),
            69.0);
}

}  // namespace
}  // namespace engine
