/*
 * Plays notes, blocks and control moves through an engine carrying the Copy design, and checks
 * which pads sound, at what rate and for how long. A rig prepares the engine and exposes the
 * model's voice list, so a test can compare the state after a strike with the audio rendered from
 * it. The sound tests judge the left channel alone by its strongest frequency, its peak and its
 * silence after the sample. The last tests move controls under sounding notes and expect no heap
 * use.
 */
#include "engine/src/models/copy/copy.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/copy/tests/copy_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kCopyEngineRate = 48000.0;

// The engine is prepared in the constructor, so it is ready for notes and blocks as soon as the
// rig exists. Notes pass the same rate that prepare was given.
struct CopyRig {
  explicit CopyRig(const EngineDesign& design, double host_rate = kCopyEngineRate)
      : engine(design), rate(host_rate) {
    engine.prepare(rate);
  }
  CopyState& state() { return EngineTestAccess::state<CopyModel>(engine); }
  void on(double note) { (void)engine.note_on(note, rate, false); }
  // Both buffers are resized and zeroed for each block, so they hold the latest block alone; a
  // test that needs a longer stretch copies it out between calls.
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  // Pad numbers in the order of the voice list, oldest strike first, so a comparison checks the
  // order of the strikes as well as which pads sound.
  std::vector<std::uint32_t> pads() {
    std::vector<std::uint32_t> numbers;
    for (const CopyVoice& v : state().voices) numbers.push_back(v.voice_number);
    return numbers;
  }
  Engine engine;
  double rate;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(CopyEngine, DrumMapPicksThePadAndOtherKeysTransposeTheVoicePad) {
  struct Case {
    double note;
    double voice;
    std::uint32_t pad;
    double semitones;
  };
  // A mapped key wins over the voice control, and 38.4 counts as 38. Key 40 is unmapped, so voice
  // 2 (pad 1, key 38) plays 2 semitones up. Transposition stops at 48 either way: 100 - 36 = 64
  // becomes 48, and 0 - 70 becomes -48. The voice control is held to 1..12, so 0 gives pad 0 and
  // 99 gives pad 11.
  const Case cases[] = {
      {38, 5, 1, 0},   {38.4, 5, 1, 0}, {40, 2, 1, 2},   {100, 1, 0, 48}, {10, 1, 0, -26},
      {0, 12, 11, -48}, {70, 3, 11, 0},  {50, 0, 0, 14},  {50, 99, 11, -20},
  };
  for (const Case& c : cases) {
    CopyRig rig(test::copy_test_design({{"voice", c.voice}}));
    rig.on(c.note);
    ASSERT_EQ(rig.state().voices.size(), 1U) << c.note;
    const CopyVoice& v = rig.state().voices[0];
    EXPECT_EQ(v.voice_number, c.pad) << c.note;
    // Samples are stored at 40 kHz, so an untransposed pad advances 0.8333 frames per output frame
    // at 48 kHz; 2 semitones up makes that about 0.9354.
    EXPECT_DOUBLE_EQ(v.rate, std::exp2(c.semitones / 12.0) * 40000.0 / kCopyEngineRate) << c.note;
    EXPECT_EQ(v.sample.size(), copy_builtin_samples()[c.pad].size());
    EXPECT_DOUBLE_EQ(v.gain, 0.8);  // full velocity times the pad's level
  }
}

TEST(CopyEngine, ANewNoteChokesItsPadAndTwelvePadsSoundTogether) {
  CopyRig rig(test::copy_test_design());
  rig.on(36);
  rig.render();
  rig.on(36);
  EXPECT_EQ(rig.pads(), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(rig.state().voices[0].age, 0U);  // the second note's
  for (const int key : test::kCopyTestPadKeys) rig.on(key);
  ASSERT_EQ(rig.engine.active_voices(), 12U);
  EXPECT_EQ(rig.pads(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  rig.render();
  // A further note on a pad (here through the voice control's transposed
  // key) replaces that pad's voice; the other eleven play on.
  rig.on(47);  // "voice" 1 is the bass, 11 semitones up
  EXPECT_EQ(rig.pads(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
  // The front of the list is now pad 1, which has played the one block rendered above. An age of
  // 256 shows that choking pad 0 did not restart it.
  EXPECT_EQ(rig.state().voices[0].age, 256U);
  // Note-offs and all-notes-off leave one-shot voices alone.
  rig.engine.note_off(38);
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.engine.active_voices(), 12U);
}

TEST(CopyEngine, StartNineThousandNineHundredNinetyNineIsTheSampleMiddle) {
  // The bass has 20,000 frames, so its middle is 10,000. A start of 20000 is held to 9999 and
  // lands on the same frame.
  for (const double start : {9999.0, 20000.0}) {
    CopyRig rig(test::copy_test_design({{"v01_start", start}}));
    rig.on(36);
    EXPECT_EQ(rig.state().voices[0].position, 10000.0) << start;
  }
}

TEST(CopyEngine, BassAtFortyEightKilohertzLeavesAfterItsSampleAndTail) {
  CopyRig rig(test::copy_test_design());
  rig.on(36);
  // 20,000 frames plus the 2,048 of the tail at 0.8333 a frame.
  std::uint64_t frames = 0;
  // The cap of 40,000 frames ends the loop, and fails the count below, if the voice never leaves.
  while (rig.engine.active_voices() > 0 && frames < 40000) {
    rig.render(1);
    ++frames;
  }
  // 22,048 / 0.8333 is 26,457.6, so the voice is gone after frame 26,458. Rendering one frame at a
  // time makes the count exact.
  EXPECT_EQ(frames, 26458U);
  // In blocks, the voice leaves at the end of the block that reaches it.
  CopyRig blocks(test::copy_test_design());
  blocks.on(36);
  for (int b = 0; b < 103; ++b) blocks.render(256);  // 26,368 frames
  EXPECT_EQ(blocks.engine.active_voices(), 1U);
  blocks.render(256);
  EXPECT_EQ(blocks.engine.active_voices(), 0U);
}

TEST(CopyEngine, SlotAndMapFormsReadTheSameSettings) {
  EngineDesign design = test::copy_test_design();
  double v = 0.37;
  for (const Control& control : design.controls) {
    // Each control gets its own place in its range (0.37, then 0.833, then 0.7127 and so on), so a
    // setting read from the wrong slot would show as a difference.
    design.document.controls[std::string(control.name)] = v * (control.max - control.min) + control.min;
    v = std::fmod(v * 1.9 + 0.13, 1.0);
  }
  Engine engine(design);
  const TrimmedSlots slots(design);
  const CopySettings bound = copy_settings(CopyBinding(slots), slots);
  EXPECT_EQ(bound, copy_settings(design, {}));
  // Neighbouring pads must differ, or the equality above could hold even with two pads swapped.
  EXPECT_NE(bound.pads[3], bound.pads[4]);
  // A value in the map overrides the document's. The ids count from 1 and the array from 0, so v04
  // is pads[3].
  const CopySettings moved = copy_settings(design, {{"v04_decay", 0.25}});
  EXPECT_EQ(moved.pads[3].decay, 0.25);
}

TEST(CopyEngine, ALoadedSamplePlaysInsteadOfTheBuiltInOne) {
  CopyRig rig(test::copy_test_design());
  const std::vector<std::int16_t> loaded(100, 2047);
  // The voice is expected to point at this very vector, not at a copy, so the vector has to
  // outlive the notes that play it.
  rig.state().loaded[2] = loaded;
  rig.on(41);
  rig.on(36);
  EXPECT_EQ(rig.state().voices[0].sample.data(), loaded.data());
  EXPECT_EQ(rig.state().voices[1].sample.data(), copy_builtin_samples()[0].data());
  // 2,148 frames at 0.8333 take about 2,578 output frames; ten blocks give 2,560 and eleven give
  // 2,816. The bass, good for 26,458, is still sounding.
  for (int b = 0; b < 11; ++b) rig.render(256);  // 100 + 2,048 frames at 0.8333
  EXPECT_EQ(rig.pads(), (std::vector<std::uint32_t>{0}));
}

// The strongest frequency of `x` from half to twice `hz`, in 1% steps, by
// the power of a Goertzel filter at each.
double copy_strongest_near(const std::vector<float>& x, double hz, double rate) {
  double best = 0.0;
  // Below any real power, so the first frequency is taken even when the input is all zeros.
  double best_power = -1.0;
  for (double f = hz * 0.5; f <= hz * 2.0; f *= 1.01) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const float sample : x) {
      const double s0 = sample + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The power follows from the last two filter states alone, without a complex sum over the
    // samples.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

// Each pad's note on a fresh engine: it sounds, its strongest partial sits
// near the row's frequency (the pitched rows), every sample is finite and
// within [-1, 1], and a second after the sample's end all is silent.
void copy_expect_pads_sound(const EngineDesign& design, const std::string& what) {
  SCOPED_TRACE(what);
  const auto rows = copy_voice_rows();
  for (std::size_t pad = 0; pad < kCopyVoiceCount; ++pad) {
    // A new rig for each pad keeps the tail of one pad out of the next one's measurements.
    CopyRig rig(design);
    rig.on(test::kCopyTestPadKeys[pad]);
    // Untransposed, a sample lasts its row's length in seconds at any output rate: the bass's 0.5
    // s is 24,000 frames here.
    const std::size_t played = static_cast<std::size_t>(std::ceil(rows[pad].length * kCopyEngineRate));
    std::vector<float> heard;
    bool bounded = true;
    // The extra second outlasts the 2,048-frame tail, about 2,458 output frames, so the block
    // rendered after this loop must be silent.
    while (heard.size() < played + static_cast<std::size_t>(kCopyEngineRate)) {
      rig.render(256);
      for (const float x : rig.left) bounded = bounded && std::isfinite(x) && std::abs(x) <= 1.0F;
      heard.insert(heard.end(), rig.left.begin(), rig.left.end());
    }
    EXPECT_TRUE(bounded) << rows[pad].name;
    double energy = 0.0;
    for (std::size_t i = 0; i < played; ++i) energy += static_cast<double>(heard[i]) * heard[i];
    EXPECT_GT(energy, 1.0) << rows[pad].name << " is silent";
    const std::uint8_t kind = rows[pad].kind;
    // The kinds with a clear partial at freq1: bass, snare, toms, congas and rim. The noises, the
    // clap and the cowbell's two squares are left out.
    if (kind == 0 || kind == 1 || kind == 5 || kind == 6 || kind == 7) {
      const std::vector<float> body(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(played));
      const double hz = copy_strongest_near(body, rows[pad].freq1, kCopyEngineRate);
      EXPECT_NEAR(hz / rows[pad].freq1, 1.0, 0.1) << rows[pad].name << " strongest at " << hz;
    }
    rig.render(256);
    // The projection ranks by magnitude, but max returns the element itself, which may be
    // negative; hence the second abs below.
    const float last = std::ranges::max(rig.left, {}, [](float x) { return std::abs(x); });
    EXPECT_LT(std::abs(last), 1e-4F) << rows[pad].name;  // -80 dBFS
  }
}

TEST(CopyEngineSound, EachPadSoundsItsRowThenSilentAndBounded) {
  copy_expect_pads_sound(test::copy_test_design(), "by hand");
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("copy"));
  ASSERT_TRUE(test::feature_on(fixture, "copy"));
  copy_expect_pads_sound(fixture, "fixture");
}

TEST(CopyEngineSound, TwelvePadsAtFullLevelStayWithinFullScale) {
  CopyRig rig(test::copy_test_design({{"out_level", 1.0}}));
  // All twelve strikes come before the first block, so their attacks fall on the same frames and
  // add up at their loudest.
  for (const int key : test::kCopyTestPadKeys) rig.on(key);
  float peak = 0.0F;
  for (int b = 0; b < 200; ++b) {
    rig.render(256);
    for (const float x : rig.left) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::max(peak, std::abs(x));
    }
  }
  EXPECT_LE(peak, 1.0F);
  // Keeps the upper bound from being met by near silence.
  EXPECT_GT(peak, 0.5F);
}

TEST(CopyEngine, StrikesChokesAndMovingControlsAllocateNothing) {
  CopyRig rig(test::copy_test_design());
  // The controls are looked up by name here, ahead of the counters, so the loop below moves them
  // by number alone.
  std::vector<std::size_t> bound;
  for (const Control& control : test::copy_test_design().controls) {
    bound.push_back(rig.engine.bind_value(control.name));
  }
  rig.render(256);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // Counting starts here; the rig, the bound controls and the output buffers are already made, so
  // only playing is measured.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 4; ++round) {
    // Every control moves between blocks, the voice pad among them.
    for (std::size_t c = 0; c < bound.size(); ++c) {
      // The values run over 0 to 12 and change for each control from round to round: c + round = 0
      // gives 3.6, and 1 gives 5.64.
      rig.engine.set_value(bound[c], std::fmod(0.3 + 0.17 * static_cast<double>(c + round), 1.0) * 12.0, "test");
    }
    for (const int key : test::kCopyTestPadKeys) {
      (void)rig.engine.note_on(key, kCopyEngineRate, false);
      rig.engine.render(left, right);
    }
    // Chokes of every pad, transposed keys, and a note at another rate.
    for (int k = 0; k < 24; ++k) (void)rig.engine.note_on(20.0 + 4 * k, round == 2 ? 44100.0 : kCopyEngineRate, false);
    rig.engine.note_off(36);
    rig.engine.all_notes_off();
    for (int block = 0; block < 30; ++block) rig.engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_LE(rig.engine.active_voices(), 12U);
  // Twelve pads and room for one more; a larger capacity would mean that the list had grown.
  EXPECT_LE(rig.state().voices.capacity(), 13U);
}

TEST(CopyEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::copy_test_design();
  Engine engine(design);
  engine.prepare(kCopyEngineRate);
  // Only 64 is in the drum map; the other four keys go through the voice control and its
  // transposition.
  const double keys[] = {40.0, 47.0, 52.0, 59.0, 64.0};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kCopyEngineRate);
}

}  // namespace
}  // namespace engine
