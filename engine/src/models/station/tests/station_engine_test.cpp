#include "engine/src/models/station/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/station/tests/station_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

constexpr double kStationEngineRate = 48000.0;

struct StationRig {
  explicit StationRig(const EngineDesign& design, double rate = kStationEngineRate) : engine(design) {
    engine.prepare(rate);
  }
  StationState& state() { return EngineTestAccess::state<StationModel>(engine); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(StationEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  test::SoundCheck check;
  check.release_seconds = 0.5;
  test::expect_sound(test::station_test_design(), check, "station");
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("station"));
  test::station_store(fixture, test::station_test_values());
  test::expect_sound(fixture, check, "station fixture");
}

// The fixture as it ships, every control at its table's start: the
// combination sounds the parts whose zones hold the key through their own
// filters and envelopes into both effects. Each part alone is in tune from
// the start, but while part 1 decays, part 3 still rises and the reverb
// builds, their sum turns in phase and reads a few cents off in a quarter
// second; the pitch is measured once they have settled. The slowest
// release, part 3's 1.2 s, falls to -80 dB in four times that; the reverb
// then rings out.
TEST(StationEngineSound, TheFixtureAsItShipsPlaysInTune) {
  test::SoundCheck check;
  check.held_seconds = 2.0;
  check.release_seconds = 7.0;
  test::expect_sound(test::instantiate_fixture(test::read_design_fixture("station")), check,
                     "station fixture as it ships");
}

// The voices share one pitch factor a sub-block of 64 samples: with the
// vibrato on, a block of 100 frames renders as 64 + 36, the same as those
// two blocks, and unlike 32 + 68.
TEST(StationEngine, VibratoMovesThePitchEverySixtyFourSamples) {
  const auto played = [](std::initializer_list<std::size_t> blocks) {
    StationRig rig(test::station_test_design({{"mod", 1}, {"lfo_depth", 200}, {"lfo_rate", 12}}));
    (void)rig.engine.note_on(60, kStationEngineRate, false);
    rig.render(256);
    std::vector<float> out;
    for (const std::size_t frames : blocks) {
      rig.render(frames);
      out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    return out;
  };
  const std::vector<float> whole = played({100});
  ASSERT_EQ(whole.size(), 100U);
  EXPECT_GT(*std::ranges::max_element(whole), 0.0F);
  EXPECT_EQ(played({64, 36}), whole);
  EXPECT_NE(played({32, 68}), whole);
}

TEST(StationEngine, SixteenHeldKeysSoundSixteenVoices) {
  StationRig rig(test::station_test_design());
  for (int k = 0; k < 16; ++k) (void)rig.engine.note_on(36 + 2 * k, kStationEngineRate, false);
  for (int block = 0; block < 20; ++block) rig.render();
  EXPECT_EQ(rig.state().voices.size(), 16U);
  EXPECT_EQ(rig.state().steal_count, 0U);
  EXPECT_EQ(rig.engine.active_voices(), 16U);
}

TEST(StationEngine, VolumeAtTheBottomIsSilent) {
  StationRig rig(test::station_test_design({{"volume", -60}}));
  (void)rig.engine.note_on(60, kStationEngineRate, false);
  for (int block = 0; block < 4; ++block) {
    rig.render();
    for (const float x : rig.left) ASSERT_EQ(x, 0.0F);
  }
}

TEST(StationEngine, EffectSectionFollowsTheRateOnlyPastOneHertz) {
  StationRig rig(test::station_test_design(), 44100.0);
  EXPECT_EQ(rig.state().fx.sample_rate, 44100.0);
  (void)rig.engine.note_on(60, 44100.5, false);
  rig.render();
  EXPECT_EQ(rig.state().fx.sample_rate, 44100.0);
  (void)rig.engine.note_on(62, 48000.0, false);
  rig.render();
  EXPECT_EQ(rig.state().fx.sample_rate, 48000.0);
}

TEST(StationEngine, ThirtyHertzRenderStaysFinite) {
  StationRig rig(test::station_test_design(), 30.0);
  (void)rig.engine.note_on(60, 30.0, false);
  for (int block = 0; block < 4; ++block) {
    rig.render(64);
    for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F);
  }
}

TEST(StationEngine, SequencerThroughTheEngine) {
  EngineDesign design = test::station_test_design({{"tempo", 120}, {"steps_per_measure", 16}});
  design.features.push_back(test::feature_on("sequencer"));
  for (double note : {60.0, 62.0, 64.0}) design.document.sequence.push_back({note});
  StationRig rig(design, 44100.0);
  EXPECT_EQ(nlohmann::json::parse(rig.engine.status_json()).dump(), R"({"running":false,"step":0})");
  ASSERT_TRUE(rig.engine.start_sequencer(44100.0));
  rig.render(5600);
  EXPECT_EQ(rig.state().step, 1U);
  EXPECT_EQ(rig.engine.sequencer_step(), 1);
  EXPECT_EQ(nlohmann::json::parse(rig.engine.status_json())["current"]["note"], 62.0);
  rig.engine.rewind_sequencer();
  EXPECT_FALSE(rig.state().running);
  EXPECT_EQ(nlohmann::json::parse(rig.engine.status_json()).dump(), R"({"running":false,"step":0})");
}

// The design as the catalogue binds it: its manual's sequencer block is the
// timbres, so nothing lights a sequencer feature, and the Station's own
// step sequencer must still start and play the stored steps.
TEST(StationEngine, TheSequencerOfTheBoundDesignStartsAndItsStepsSound) {
  EngineDesign design = test::instantiate_fixture(test::read_design_fixture("station"));
  ASSERT_FALSE(has_feature(design, "sequencer"));
  test::station_store(design, test::station_test_values());
  test::station_store(design, {{"tempo", 120}, {"steps_per_measure", 4}});
  for (const double note : {57.0, 69.0}) design.document.sequence.push_back({note});
  StationRig rig(design);
  EXPECT_TRUE(rig.engine.has_sequencer());
  const auto peak = [](std::span<const float> x) {
    return std::ranges::max(x, {}, [](float v) { return std::fabs(v); });
  };
  EXPECT_EQ(peak(rig.engine.render(4800)), 0.0F) << "nothing plays before the start";
  const auto started = rig.engine.start_sequencer(kStationEngineRate);
  ASSERT_TRUE(started) << started.error();
  // A step is a beat, 24,000 samples; its note sounds for 80 % of it.
  const std::vector<float> first = rig.engine.render(24000);
  EXPECT_EQ(nlohmann::json::parse(rig.engine.status_json())["current"]["note"], 69.0);
  const std::vector<float> second = rig.engine.render(24000);
  const std::vector<float> first_held(first.begin() + 4800, first.begin() + 14400);
  const std::vector<float> second_held(second.begin() + 4800, second.begin() + 14400);
  EXPECT_GT(std::fabs(peak(first_held)), 0.01F);
  EXPECT_GT(std::fabs(peak(second_held)), 0.01F);
  EXPECT_NEAR(test::sound_peak_hz(first_held, 220.0, kStationEngineRate), 220.0, 0.5);
  EXPECT_NEAR(test::sound_peak_hz(second_held, 440.0, kStationEngineRate), 440.0, 1.0);
}

TEST(StationEngine, NotesStealsSequencerAndControlsAllocateNothing) {
  EngineDesign design = test::station_test_design({{"tempo", 240}, {"steps_per_measure", 16}});
  design.features.push_back(test::feature_on("sequencer"));
  for (double note : {60.0, 64.0, 67.0, 72.0}) design.document.sequence.push_back({note});
  StationRig rig(design);
  const TrimmedSlots& slots = EngineTestAccess::core(rig.engine).values;
  const auto slot = [&](std::string_view name) { return *slots.slot(name); };
  std::vector<float> left(256);
  std::vector<float> right(256);
  rig.engine.render(left, right);
  ASSERT_TRUE(rig.engine.start_sequencer(kStationEngineRate));
  rig.engine.render(left, right);
  TrimmedSlots& values = const_cast<TrimmedSlots&>(slots);
  const std::size_t switches[] = {slot("mode"), slot("layer"), slot("split"), slot("fx_on"), slot("hold"),
                                  slot("t1.mute"), slot("t2.solo"), slot("t1.osc_mode"), slot("t3.fx")};
  const std::size_t knobs[] = {slot("bend"), slot("mod"), slot("tuning"), slot("volume"), slot("t1.bright"),
                               slot("t1.res"), slot("chorus_rate"), slot("reverb_time"), slot("aftertouch")};
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 24; ++k) {
      (void)rig.engine.note_on(40.0 + 2 * k, kStationEngineRate, false);
      rig.engine.render(left, right);
      values.store(switches[static_cast<std::size_t>(k) % std::size(switches)], (k + round) % 2 == 0 ? 1.0 : 0.0);
      values.store(knobs[static_cast<std::size_t>(k) % std::size(knobs)], 0.3 + 0.01 * k);
    }
    rig.engine.note_off(42.0);
    rig.engine.all_notes_off();
    for (int block = 0; block < 40; ++block) rig.engine.render(left, right);
    (void)rig.engine.note_on(60.0, round == 1 ? 44100.0 : kStationEngineRate, false);
    rig.engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_GT(rig.state().steal_count, 0U);
  EXPECT_TRUE(rig.state().running);
  EXPECT_GT(rig.state().beats, 4.0);  // past a whole measure
}

TEST(StationEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::station_test_design();
  Engine engine(design);
  engine.prepare(kStationEngineRate);
  const double keys[] = {40.0, 47.0, 52.0, 59.0, 64.0};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kStationEngineRate);
}

}  // namespace
}  // namespace engine
