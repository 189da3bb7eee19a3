/*
 * Plays a Twin design through the whole engine and checks tuning, release, voice limits, output
 * shaping, wave levels and stereo, and that playing makes no heap or lock calls. Each test
 * prepares an engine at 48 kHz, sends notes, and renders in blocks, looking at the samples and at
 * the voices and held keys in the model's state. Two tests compare a pair of renders that differ
 * in one setting, so whatever the pair has in common drops out. The allocation tests finish their
 * setup before the counters start.
 */
#include "engine/src/models/twin/twin.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/models/twin/tests/twin_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kTwinEngineRate = 48000.0;

// Prepares the engine on construction, so a test can send notes at once, and clears both buffers
// before each block so that they hold that block alone.
struct TwinRig {
  explicit TwinRig(const EngineDesign& design) : engine(design) { engine.prepare(kTwinEngineRate); }
  TwinState& state() { return EngineTestAccess::twin(engine); }
  void on(double note) { (void)engine.note_on(note, kTwinEngineRate, false); }
  void off(double note) { engine.note_off(note); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

// Pairs each design with a name for the failure messages: one built by hand and one made from the
// stored fixture, held to the same expectations.
std::vector<std::pair<std::string, EngineDesign>> twin_sound_designs() {
  std::vector<std::pair<std::string, EngineDesign>> designs;
  designs.emplace_back("test design", test::twin_test_design());
  designs.emplace_back("fixture", test::instantiate_fixture(test::read_design_fixture("twin")));
  return designs;
}

// A NaN or an infinity fails here along with anything beyond full scale; a block that reaches
// exactly 1 passes.
bool twin_bounded(const std::vector<float>& block) {
  return std::all_of(block.begin(), block.end(), [](float x) { return std::isfinite(x) && std::abs(x) <= 1.0F; });
}

// `std::max` keeps the old peak when it meets a NaN, so a broken block could look quiet. The tests
// therefore check `twin_bounded` before they trust a peak.
float twin_block_peak(const std::vector<float>& block) {
  float peak = 0.0F;
  for (const float x : block) peak = std::max(peak, std::abs(x));
  return peak;
}

TEST(TwinEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  for (auto& [name, design] : twin_sound_designs()) {
    TwinRig rig(design);
    ASSERT_TRUE(EngineTestAccess::plays<TwinModel>(rig.engine)) << name;
    rig.on(57.0);
    std::vector<float> held;
    // 94 blocks are 24,064 samples, about half a second.
    for (int block = 0; block < 94; ++block) {
      rig.render(256);
      ASSERT_TRUE(twin_bounded(rig.left) && twin_bounded(rig.right)) << name;
      held.insert(held.end(), rig.left.begin(), rig.left.end());
    }
    double energy = 0.0;
    for (const float x : held) energy += static_cast<double>(x) * x;
    ASSERT_GT(energy, 1e-3) << name << " is silent";
    // The pitch is measured on the last quarter second, once the start of the note has passed.
    const std::vector<float> tail(held.end() - 12000, held.end());
    // Three cents at 220 Hz are about 0.38 Hz.
    EXPECT_NEAR(1200.0 * std::log2(test::sound_peak_hz(tail, 220.0, kTwinEngineRate) / 220.0), 0.0, 3.0) << name;

    rig.off(57.0);
    // Both designs release within 0.3 s; a second later every block is
    // below -80 dBFS.
    const std::size_t quiet_from = static_cast<std::size_t>(1.3 * kTwinEngineRate);
    std::size_t at = 0;
    // 300 blocks are 76,800 samples, while the quiet check starts at 62,400, so the last 56 blocks
    // are tested for silence.
    for (int block = 0; block < 300; ++block) {
      rig.render(256);
      ASSERT_TRUE(twin_bounded(rig.left) && twin_bounded(rig.right)) << name;
      if (at >= quiet_from) {
        EXPECT_LT(twin_block_peak(rig.left), 1e-4F) << name << " at " << at;
        EXPECT_LT(twin_block_peak(rig.right), 1e-4F) << name << " at " << at;
      }
      at += 256;
    }
    // Silence is not enough: the finished voice must also have left the list.
    EXPECT_TRUE(rig.state().voices.empty()) << name;
  }
}

TEST(TwinEngine, SixteenHeldKeysSoundAllEightVoices) {
  TwinRig rig(test::twin_test_design());
  // The keys spread over 36 to 74 in steps of two or three, 36, 38, 41 and so on, so the sixteen
  // are distinct and none is a repeated note.
  for (int k = 0; k < 16; ++k) rig.on(36.0 + std::floor(41.0 * k / 16.0));
  EXPECT_EQ(rig.state().held.size(), 16U);
  // The keys stay listed as held even when their voices have been taken; the voices stop at eight.
  ASSERT_EQ(rig.state().voices.size(), 8U);
  for (int block = 0; block < 40; ++block) {
    rig.render(256);
    ASSERT_TRUE(twin_bounded(rig.left) && twin_bounded(rig.right));
  }
  EXPECT_GT(twin_block_peak(rig.left), 0.05F);
  EXPECT_EQ(rig.engine.active_voices(), 8U);
}

// The output bends past 0.7 as 0.7 + 0.3 tanh((|x| - 0.7) / 0.3). The
// volume is the last gain before the bend, so a quarter-volume render of
// the same chord, unbent, gives the full-volume render's input times 1/4.
TEST(TwinEngine, TheOutputBendsPastSevenTenths) {
  // The two pieces meet at 0.7 with the same slope, and the curve approaches 1 without passing it.
  // An input of 1.0 gives 0.7 + 0.3 tanh(1), about 0.928.
  const auto bend = [](double x) {
    const double a = std::abs(x);
    if (a <= 0.7) return x;
    const double bent = 0.7 + 0.3 * std::tanh((a - 0.7) / 0.3);
    return x < 0.0 ? -bent : bent;
  };
  EngineDesign full_design = test::twin_test_design();
  test::store(full_design, {{"volume", 1.0}});
  EngineDesign quarter_design = test::twin_test_design();
  test::store(quarter_design, {{"volume", 0.25}});
  TwinRig full(full_design);
  TwinRig quarter(quarter_design);
  for (TwinRig* rig : {&full, &quarter}) {
    for (int k = 0; k < 8; ++k) rig->on(48.0 + 3.0 * k);
  }
  double loudest = 0.0;
  for (int block = 0; block < 40; ++block) {
    full.render(256);
    quarter.render(256);
    for (std::size_t i = 0; i < 256; ++i) {
      // The comparison holds only while the quarter-volume render stays below the bend itself, so
      // that is made sure of first.
      ASSERT_LE(std::abs(quarter.left[i]), 0.7F) << block << " " << i;
      // A quarter-volume sample of 0.25 stands for an input of 1.0, and the full render must then
      // show about 0.928.
      const double input = 4.0 * static_cast<double>(quarter.left[i]);
      loudest = std::max(loudest, std::abs(input));
      ASSERT_NEAR(full.left[i], bend(input), 1e-6) << block << " " << i;
    }
  }
  // Loud enough that the bend's divisor shapes what is heard.
  EXPECT_GT(loudest, 1.0);
}

// The waves' output scales, 0.3 for the addition wave and 0.52 for the
// division wave: at a low key every one of the four squares starts high,
// so for the first samples the addition wave is 0.3 x 4 and the division
// wave 0.52 x (1 + 1/2 + 1/4 + 1/8), and the renders stand in that ratio.
TEST(TwinEngine, TheWavesPlayAtTheirOutputScales) {
  const auto first_samples = [](double wave) {
    EngineDesign design = test::twin_test_design();
    // The second oscillator, the noise and the effects are turned off so that the first
    // oscillator's wave is heard alone. Its level of 0.05 keeps the output far below 0.7, where
    // the bend would spoil the ratio.
    test::store(design, {{"dco1_wave", wave}, {"dco1_octave", 0}, {"dco1_level", 0.05}, {"dco2_level", 0},
                         {"noise_level", 0}, {"chorus_on", 0}, {"reverb_on", 0}, {"delay_on", 0}, {"width", 0},
                         {"volume", 1}});
    TwinRig rig(design);
    rig.on(36.0);
    rig.render(64);
    return rig.left;
  };
  const std::vector<float> addition = first_samples(0);
  const std::vector<float> division = first_samples(1);
  for (std::size_t i = 4; i < 60; ++i) {
    // Guards the division in the next check and rules out two silent renders.
    ASSERT_NE(division[i], 0.0F) << i;
    // The envelope and gains are the same in both renders and cancel, leaving 1.2 / 0.975, about
    // 1.231.
    EXPECT_NEAR(addition[i] / division[i], (0.3 * 4.0) / (0.52 * 1.875), 1e-3) << i;
  }
}

TEST(TwinEngine, TheRightChannelIsTheModelsOwn) {
  EngineDesign design = test::twin_test_design();
  test::store(design, {{"width", 1.0}});
  TwinRig rig(design);
  rig.on(60.0);
  for (int block = 0; block < 8; ++block) rig.render(256);
  EXPECT_NE(rig.left, rig.right);
  const std::vector<float> left = rig.engine.render(256);
  // The second channel is fetched after the render call because it belongs to the block just
  // rendered.
  const std::vector<float> right = rig.engine.output_buffer();
  ASSERT_EQ(right.size(), 256U);
  EXPECT_NE(left, right);
}

TEST(TwinEngine, NotesGlideStealsAndRendersAllocateNothing) {
  // Runs the whole sequence once for each key mode, with glide, noise, reverb and delay turned up
  // so that their code runs under the counters too.
  for (const double key_mode : {0.0, 1.0, 2.0}) {
    EngineDesign design = test::twin_test_design();
    test::store(design, {{"key_mode", key_mode}, {"glide_time", 0.05}, {"reverb_level", 0.5}, {"delay_level", 0.5},
                         {"noise_level", 0.2}, {"mg_dco", 4}});
    TwinRig rig(design);
    // One block is rendered, and the local buffers are made, before counting starts, so first-time
    // allocations are not charged to the notes.
    rig.render(256);
    std::vector<float> left(256);
    std::vector<float> right(256);
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // The second round ends with a note at 44,100 Hz and the third opens at 48,000 again, so the
    // rate changes in both directions under the counters.
    for (int round = 0; round < 3; ++round) {
      // Sixteen keys: every slot taken and stolen, each note gliding from the last.
      for (int k = 0; k < 16; ++k) {
        (void)rig.engine.note_on(40.0 + 3 * k, kTwinEngineRate, false);
        rig.engine.render(left, right);
      }
      (void)rig.engine.note_on(46.0, kTwinEngineRate, false);  // a sounding key again
      // These are the second and third keys of the run above, let go singly before the rest are
      // released together.
      rig.engine.note_off(43.0);
      rig.engine.note_off(46.0);
      rig.engine.all_notes_off();
      for (int block = 0; block < 20; ++block) rig.engine.render(left, right);
      // A note at another rate: the effect section follows it in place.
      (void)rig.engine.note_on(60.0, round == 1 ? 44100.0 : kTwinEngineRate, false);
      rig.engine.render(left, right);
      rig.engine.all_notes_off();
      rig.engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U) << key_mode;
    EXPECT_EQ(locks.calls(), 0U) << key_mode;
  }
}

TEST(TwinEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::twin_test_design();
  TwinRig rig(design);
  // Five keys stay below the limit of eight voices, so the sweep is not mixed up with voices being
  // taken.
  const double keys[] = {41.0, 48.0, 53.0, 57.0, 62.0};
  test::expect_control_sweep_allocates_nothing(rig.engine, design, keys, kTwinEngineRate);
}

}  // namespace
}  // namespace engine
