/*
 * Renders short blocks from small designs and checks the samples, the clock and the voices that
 * each block leaves behind. A block does more than make sound: it can advance a running clock,
 * move the pattern to the clock's step, hand the host's transport to the model and notice a hold
 * that was let go. The tests therefore set up the clock, the sequencer or the document first,
 * render, and read the state afterwards. Which of these a block does depends on the model that
 * plays the design, so several tests repeat one check over a list of features.
 */
#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

TEST(EngineRender, ZeroFramesChangeNothing) {
  Engine engine(test::design_with({}));
  // The clock is started first, so that a block of no frames would show if it moved anything.
  engine.restart_clock(48000);
  EXPECT_TRUE(engine.render(0).empty());
  EXPECT_EQ(engine.clock().samples, 0U);
  EXPECT_EQ(engine.clock().beat, 0.0);
}

TEST(EngineRender, RunningClockAdvancesAtTheEngineTempo) {
  Engine engine(test::design_with({}));
  engine.restart_clock(48000);
  EXPECT_EQ(engine.render(480).size(), 480U);
  EXPECT_EQ(engine.clock().samples, 480U);
  // At 120 beats a minute and 48000 samples a second, 480 samples are 0.02 of a beat.
  EXPECT_DOUBLE_EQ(engine.clock().beat, 480.0 * (120.0 / 60.0 / 48000.0));
  // This stops a clock that restart_clock started, with no pattern playing; the next block is
  // rendered but adds no samples to the clock.
  engine.stop_sequencer();
  engine.render(480);
  EXPECT_EQ(engine.clock().samples, 480U);
}

// The current voice (the newest key's) is rendered first and each listed
// voice, in the order its key came, is added to the sum so far, the
// partial sum held to [-1, 1]: two voices at +0.8 sound 1.0, not 1.6, and a
// third voice's negative half then takes from the held 1.0, not from 1.6.
// Three saws at 0.8 of full scale, at pitches that meet every sign, alone
// and together.
TEST(EngineRender, EveryPartialSumOfTheVoicesIsHeldToFullScale) {
  // Each call builds a new engine, so a key starts from the same state whether it plays alone or
  // with others. That is what lets the single renders predict the sums sample by sample.
  const auto play = [](std::initializer_list<double> keys) {
    Engine engine(test::design_with({"oscillator", "amplifier"}, {}, {{"volume", 0, 1, 0.8}, {"voices", 1, 8, 3}}));
    engine.prepare(48000.0);
    for (const double key : keys) (void)engine.note_on(key, 48000.0, false);
    return engine.render(9600);
  };
  const std::vector<float> a = play({45.0});
  const std::vector<float> b = play({52.0});
  const std::vector<float> c = play({57.0});
  const std::vector<float> two = play({45.0, 52.0});
  const std::vector<float> three = play({45.0, 52.0, 57.0});
  std::size_t held = 0;
  std::size_t taken_from_held = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(two[i], std::clamp(b[i] + a[i], -1.0F, 1.0F), 1e-6F) << i;
    // The order matters once a sum is held. With c and a at 0.8 and b at -0.5, c + a is held to
    // 1.0 and b brings it to 0.5, while holding only the final sum of 1.1 would give 1.0.
    const float current_and_first = std::clamp(c[i] + a[i], -1.0F, 1.0F);
    ASSERT_NEAR(three[i], std::clamp(current_and_first + b[i], -1.0F, 1.0F), 1e-6F) << i;
    // The two counters prove that the samples reach the cases in question; without them the
    // comparisons could pass on signals that never leave full scale.
    if (b[i] + a[i] > 1.5F) ++held;
    if (c[i] + a[i] > 1.0F && b[i] < 0.0F) ++taken_from_held;
  }
  EXPECT_GT(held, 0U);
  EXPECT_GT(taken_from_held, 0U);
}

TEST(EngineRender, ModelsThatKeepTimeAdvanceTheClockAndCopyDoesNot) {
  for (const auto feature : {"operator", "vector", "stack", "twin", "strap", "norb44", "octet"}) {
    Engine engine(test::design_with({feature}));
    engine.restart_clock(44100);
    engine.render(100);
    EXPECT_EQ(engine.clock().samples, 100U) << feature;
  }
  // The copy model renders its block but leaves even a started clock at 0.
  Engine copy(test::design_with({"copy"}));
  copy.restart_clock(44100);
  copy.render(100);
  EXPECT_EQ(copy.clock().samples, 0U);
}

TEST(EngineRender, StoppedClockOnAnotherStepPlaysItAfterOneSample) {
  EngineDesign design = test::design_with({"sequencer"}, {}, {{"steps_per_measure", 1, 64, 16}});
  for (double note : {60.0, 62.0, 64.0, 65.0}) design.document.sequence.push_back({note});
  Engine engine(std::move(design));
  ASSERT_TRUE(engine.start_sequencer(48000));
  // Starting the sequencer plays step 0 at once, before any block is rendered.
  EXPECT_EQ(engine.voice()->note, 60.0);
  auto& clock = EngineTestAccess::clock(engine);
  // The clock is stopped and moved by hand, which leaves the pattern on step 0 while the beat
  // already points elsewhere. The next block has to notice the difference without a running clock,
  // and it goes straight to note 64 without stopping at 62.
  clock.running = false;
  clock.beat = 0.5;  // four steps a beat: step 2
  EXPECT_EQ(engine.render(64).size(), 64U);
  EXPECT_EQ(engine.pattern()->step, 2U);
  EXPECT_EQ(engine.voice()->note, 64.0);
}

TEST(EngineRender, RunningPatternStepsWithTheClock) {
  EngineDesign design = test::design_with({"sequencer"}, {}, {{"steps_per_measure", 1, 64, 4}});
  for (double note : {60.0, 62.0, 64.0, 65.0}) design.document.sequence.push_back({note});
  // The tempo is stored in the document, though the design has no tempo control of its own.
  test::store(design, {{"tempo", 120.0}});
  Engine engine(std::move(design));
  ASSERT_TRUE(engine.start_sequencer(48000));
  // Four steps a measure at 120: one step a beat, 24,000 samples.
  engine.render(24000);
  // The block ends exactly on beat 1, and by then the pattern must already have moved on.
  EXPECT_EQ(engine.pattern()->step, 1U);
  EXPECT_EQ(engine.voice()->note, 62.0);
  EXPECT_EQ(engine.clock().samples, 24000U);
}

TEST(EngineRender, StereoModelsKeepTheirSecondChannel) {
  // The design names two stereo models, and only one of them is built and plays.
  Engine twin_and_norb44(test::design_with({"twin", "norb44"}));
  // The second channel is empty until the first block, and then as long as that block.
  EXPECT_TRUE(twin_and_norb44.output_buffer().empty());
  twin_and_norb44.render(32);
  EXPECT_EQ(twin_and_norb44.output_buffer().size(), 32U);
  EXPECT_TRUE(EngineTestAccess::plays<TwinModel>(twin_and_norb44));  // the Twin played
  EXPECT_FALSE(EngineTestAccess::plays<Norb44Model>(twin_and_norb44));
  // These models leave the second channel empty even after a block.
  for (const auto feature : {"vector", "stack", "station"}) {
    Engine engine(test::design_with({feature}));
    engine.render(32);
    EXPECT_TRUE(engine.output_buffer().empty()) << feature;
  }
}

TEST(EngineRender, TransportHandedToStackAndNorb44) {
  Engine stack(test::design_with({"stack"}, {}, {{"host_tempo", 20, 300, 99}}));
  stack.render(8);
  // A host_tempo control alone gives the model no transport; it takes a host clock for that.
  EXPECT_FALSE(EngineTestAccess::stack(stack).transport.has_value());
  // The fields are the tempo, whether the host runs, and its position. A stopped host still hands
  // over its tempo.
  stack.host_clock = HostClock{133.0, false, -1.0};
  stack.render(8);
  const auto transport = EngineTestAccess::stack(stack).transport;
  ASSERT_TRUE(transport.has_value());
  EXPECT_FALSE(transport->running);
  EXPECT_EQ(transport->tempo, 133.0);

  Engine norb44(test::design_with({"norb44"}));
  norb44.render(8);
  // A reference, so the checks after the second block read the updated model.
  const auto& voice = EngineTestAccess::norb44(norb44);
  // With no host clock this model gets a tempo of 120, a position that is not a number and a
  // stopped transport, so a missing position cannot be mistaken for beat 0.
  EXPECT_EQ(voice.tempo, 120.0);
  EXPECT_TRUE(std::isnan(voice.position));
  EXPECT_FALSE(voice.playing);
  norb44.host_clock = HostClock{90.0, true, 7.5};
  norb44.render(8);
  EXPECT_EQ(voice.tempo, 90.0);
  EXPECT_EQ(voice.position, 7.5);
  EXPECT_TRUE(voice.playing);
}

TEST(EngineRender, PocketHoldLetGoReleasesTheVoices) {
  EngineDesign design = test::design_with(
      {}, {test::block("tombola"), test::block("tape-tricks"), test::block("synth-mode")},
      {{"hold", 0, 1, 0}});
  test::store(design, {{"hold", 1.0}});
  Engine engine(std::move(design));
  engine.note_on(60, 48000, false);
  // One block is rendered with hold on, so that the next one can see it fall from 1 to 0.
  engine.render(16);
  EXPECT_TRUE(engine.voice()->gate);
  // The value is written straight into the document, so document_changed has to follow before the
  // next block. No note_off is sent: the fall of hold alone closes the gate.
  EngineTestAccess::design(engine).document.controls["hold"] = 0.0;
  EngineTestAccess::document_changed(engine);
  engine.render(16);
  EXPECT_FALSE(engine.voice()->gate);
}

TEST(EngineRender, A440ToneFollowsItsSwitches) {
  const std::vector<ModelBlock> blocks = {test::block("oscillator-bank"),
                                          test::block("loudness-contour"),
                                          test::block("modulation-mix")};
  EngineDesign design = test::design_with({}, blocks);
  test::store(design, {{"a440_on", 1.0}});
  // The engine gets a copy, as the design is stored into again for the second engine.
  Engine on(design);
  const auto block = on.render(3);
  // The tone starts at phase 0, so its first sample is exactly 0 and only the second one shows its
  // pitch and level.
  EXPECT_EQ(block[0], 0.0F);
  // No rate was given to the engine, so the tone runs at 44100. One sample is about 0.00998 of a
  // cycle, and the second sample comes to about 0.0157.
  const double step = 440.0 / 44100.0;
  EXPECT_EQ(block[1], 0.25F * static_cast<float>(std::sin(2.0 * std::numbers::pi * step)));
  test::store(design, {{"main_on", 0.0}});
  Engine off(design);
  for (float sample : off.render(8)) EXPECT_EQ(sample, 0.0F);
}

// The tone comes over whichever model plays the design, which still takes
// its calls; the Clav renders the voices itself, so a design that is also a
// Mini hears no tone.
TEST(EngineRender, FamilyLayersKeepTheDesignsModelAndTheClavComesOnTop) {
  const std::vector<ModelBlock> blocks = {test::block("oscillator-bank"),
                                          test::block("loudness-contour"),
                                          test::block("modulation-mix")};
  EngineDesign strap = test::design_with({"strap"}, blocks);
  test::store(strap, {{"a440_on", 1.0}});
  Engine toned(std::move(strap));
  EXPECT_TRUE(EngineTestAccess::plays<StrapModel>(toned));
  toned.restart_clock(44100);
  // Sample 1 is read because the tone's sample 0 is 0 in any case. The clock at 4 then shows that
  // the Strap rendered the block beneath the tone.
  EXPECT_NE(toned.render(4)[1], 0.0F);
  EXPECT_EQ(toned.clock().samples, 4U);

  EngineDesign clav = test::design_with({"clav"}, blocks);
  test::store(clav, {{"a440_on", 1.0}});
  Engine silent(std::move(clav));
  for (float sample : silent.render(8)) EXPECT_EQ(sample, 0.0F);
}

TEST(EngineRender, ClavRendersItsVoicesWithoutMovingTheClock) {
  Engine engine(test::design_with({"clav"}));
  engine.restart_clock(48000);
  engine.note_on(60, 48000, false);
  EXPECT_EQ(engine.render(100).size(), 100U);
  EXPECT_EQ(engine.clock().samples, 0U);
  // The Clav sounds the engine's generic voices, so its key can be read through voice(), unlike a
  // key of the copy model.
  EXPECT_TRUE(engine.voice().has_value());
}

}  // namespace
}  // namespace engine
