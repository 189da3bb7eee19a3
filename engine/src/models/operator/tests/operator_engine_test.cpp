/*
 * Drives a complete engine playing the Operator model through note on, note off and render, then
 * checks both the sound and the voice state behind it. A small rig holds the engine and its output
 * buffers and exposes the model's live state, so one test can follow a key from strike to the
 * removal of its voice. The cases cover voice stealing, mono glides, release, volume, LFO phase,
 * block-size independence, tuning, key scaling and heap and lock use. Expected values are worked
 * out from the design's own tuning and the sample rate, and many are compared exactly.
 */
#include "engine/src/models/operator/operator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/operator/tests/operator_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

// Some expectations below are literals worked out at this rate, such as the LFO phase 0.00064 and
// the 2400 frames that make half a glide, so a new rate means new numbers there.
constexpr double kOperatorEngineRate = 48000.0;

// One prepared engine with its stereo output. The sample rate is kept beside it because each
// strike passes it to the engine again.
struct OperatorRig {
  explicit OperatorRig(const EngineDesign& design, double at = kOperatorEngineRate) : engine(design), rate(at) {
    engine.prepare(rate);
  }
  // A reference into the running engine, not a snapshot: a voice bound from it shows later renders
  // and key moves, but must be bound again once the voice may have been replaced.
  OperatorState& state() { return EngineTestAccess::state<OperatorModel>(engine); }
  void on(double note) { (void)engine.note_on(note, rate, false); }
  void off(double note) { engine.note_off(note); }
  // Each call overwrites both buffers, so they hold the latest block only. A test that needs a
  // longer sound appends `left` after every call.
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  // Keeps the stored order of the voices, which the stealing tests compare as well as the notes
  // themselves.
  std::vector<double> notes() {
    std::vector<double> notes;
    for (const OperatorVoice& v : state().voices) notes.push_back(v.note);
    return notes;
  }
  // Uses the tuning of the engine's own design, which lets the glide tests compare frequencies
  // with exact equality.
  double hz(double note) { return note_frequency(EngineTestAccess::design(engine), note); }
  Engine engine;
  double rate;
  std::vector<float> left;
  std::vector<float> right;
};

// Consecutive keys upwards from `from`: (61, 15) gives 61 to 75.
std::vector<double> operator_range(double from, int count) {
  std::vector<double> notes;
  for (int k = 0; k < count; ++k) notes.push_back(from + k);
  return notes;
}

TEST(OperatorEngine, PolyTakesTheOldestReleasedVoiceElseTheOldest) {
  OperatorRig rig(test::operator_test_design());
  for (int k = 0; k < 16; ++k) rig.on(60.0 + k);
  ASSERT_EQ(rig.notes(), operator_range(60, 16));
  rig.on(80.0);  // sixteen gated: the oldest goes
  std::vector<double> expected = operator_range(61, 15);
  expected.push_back(80.0);
  EXPECT_EQ(rig.notes(), expected);
  // 65 is released after 70 but was struck before it. The next strike must take 65, so age counts
  // from the strike and not from the release. Nothing is rendered in between, so both released
  // voices are still listed.
  rig.off(70.0);
  rig.off(65.0);
  rig.on(81.0);  // the oldest released goes, not the oldest
  expected.erase(std::find(expected.begin(), expected.end(), 65.0));
  expected.push_back(81.0);
  EXPECT_EQ(rig.notes(), expected);
  for (const OperatorVoice& v : rig.state().voices) EXPECT_EQ(v.velocity, 100.0 / 127.0);
  // Sixteen strikes plus two that stole make 18: a stolen voice's serial is not used again.
  EXPECT_EQ(rig.state().voices.back().serial, 18U);
}

TEST(OperatorEngine, PolyphonyIsTheManualsSimultaneousSounds) {
  EngineDesign design = test::operator_test_design();
  StatedFigure figure;
  figure.name = "simultaneous sounds";
  // The figure is text that the engine reads as a voice count. With four voices, six strikes from
  // 60 drop 60 and 61 and leave 62 to 65.
  figure.value = "4";
  design.figures.push_back(figure);
  OperatorRig rig(design);
  for (int k = 0; k < 6; ++k) rig.on(60.0 + k);
  EXPECT_EQ(rig.notes(), operator_range(62, 4));
}

TEST(OperatorEngine, MonoGlidesBetweenHeldKeysAndHandsTheVoiceBack) {
  OperatorRig rig(test::operator_test_design({{"mono", 1}, {"glide_time", 0.1}}));
  rig.on(60.0);  // the first note after silence does not glide
  ASSERT_EQ(rig.state().voices.size(), 1U);
  OperatorVoice& first = rig.state().voices[0];
  EXPECT_FALSE(first.gliding);
  EXPECT_EQ(first.freq, rig.hz(60));
  rig.render();
  rig.on(64.0);  // struck while 60 is down: the same voice glides
  ASSERT_EQ(rig.state().voices.size(), 1U);
  const OperatorVoice& v = rig.state().voices[0];
  // The serial tells a take-over from a new voice: it stays 1 here although the note changes, and
  // the sample count goes back to 0 although a block has already sounded.
  EXPECT_EQ(v.serial, 1U);
  EXPECT_EQ(v.note, 64.0);
  EXPECT_EQ(v.samples, 0U);
  EXPECT_TRUE(v.gliding);
  EXPECT_EQ(v.freq, rig.hz(60));
  EXPECT_EQ(v.target_freq, rig.hz(64));
  // 0.1 s at 48000 Hz is 4800 samples, so each sample moves the frequency by 1/4800 of the
  // distance between the two keys.
  EXPECT_DOUBLE_EQ(v.glide_step, (rig.hz(64) - rig.hz(60)) / (0.1 * kOperatorEngineRate));
  for (const OperatorEg& eg : v.eg) EXPECT_EQ(eg.stage, 0U);
  rig.render(2400);  // halfway
  // From 60 to 64 is about 68 Hz, so one 16-sample stretch moves about 0.23 Hz. The bound allows
  // roughly two stretches.
  EXPECT_NEAR(v.freq, (rig.hz(60) + rig.hz(64)) / 2.0, 0.5);
  rig.off(64.0);  // back to the key still down, gliding from where it is
  ASSERT_EQ(rig.state().voices.size(), 1U);
  EXPECT_TRUE(v.gate);
  EXPECT_EQ(v.note, 60.0);
  EXPECT_TRUE(v.gliding);
  EXPECT_EQ(v.target_freq, rig.hz(60));
  EXPECT_LT(v.glide_step, 0.0);
  // 30 blocks are 7680 samples, more than the 4800 of a glide, so the voice must have stopped
  // gliding and sit exactly on the target frequency.
  for (int block = 0; block < 30; ++block) rig.render();
  EXPECT_FALSE(v.gliding);
  EXPECT_EQ(v.freq, rig.hz(60));
  rig.off(60.0);
  EXPECT_FALSE(v.gate);
  for (const OperatorEg& eg : v.eg) EXPECT_EQ(eg.stage, kOperatorEgRelease);
  EXPECT_EQ(v.peg.stage, kOperatorEgRelease);
  rig.render();
  ASSERT_EQ(rig.state().voices.size(), 1U);  // still releasing
  rig.on(62.0);  // every key up: a fresh voice, no glide
  ASSERT_EQ(rig.state().voices.size(), 1U);
  // Serial 2 shows a new voice was made. The one still releasing is replaced, since mono mode
  // keeps a single voice.
  EXPECT_EQ(rig.state().voices[0].serial, 2U);
  EXPECT_TRUE(rig.state().voices[0].gate);
  EXPECT_FALSE(rig.state().voices[0].gliding);
}

TEST(OperatorEngine, MonoWithoutGlideJumps) {
  OperatorRig rig(test::operator_test_design({{"mono", 1}}));
  rig.on(60.0);
  rig.on(67.0);
  ASSERT_EQ(rig.state().voices.size(), 1U);
  EXPECT_FALSE(rig.state().voices[0].gliding);
  // The frequency must be the new key's at once, before any render has run.
  EXPECT_EQ(rig.state().voices[0].freq, rig.hz(67));
  rig.off(60.0);  // not the sounding key: nothing moves
  EXPECT_EQ(rig.state().voices[0].note, 67.0);
  EXPECT_TRUE(rig.state().voices[0].gate);
}

TEST(OperatorEngine, AllNotesOffReleasesEveryGatedVoice) {
  OperatorRig rig(test::operator_test_design());
  for (const double note : {60.0, 64.0, 67.0}) rig.on(note);
  rig.engine.all_notes_off();
  EXPECT_TRUE(rig.state().held_keys.empty());
  for (const OperatorVoice& v : rig.state().voices) {
    EXPECT_FALSE(v.gate);
    for (const OperatorEg& eg : v.eg) EXPECT_EQ(eg.stage, kOperatorEgRelease);
    EXPECT_EQ(v.peg.stage, kOperatorEgRelease);
  }
  // 400 blocks of 256 are about 2.1 s, room for the release and the closing fade. Rendering is
  // also what takes finished voices off the list.
  for (int block = 0; block < 400; ++block) rig.render();
  EXPECT_TRUE(rig.state().voices.empty());
}

// Renders the same note twice, once through the engine and once as a bare voice, and expects the
// engine's output to be the bare voice times the gain.
TEST(OperatorEngine, VolumeIsHalfTheDecibelGainAndSilentAtItsBottom) {
  for (const double volume : {-6.0, 0.0, -44.0}) {
    const EngineDesign design = test::operator_test_design({{"volume", volume}});
    OperatorRig rig(design);
    rig.on(60.0);
    rig.render(512);
    const OperatorSettings s = operator_settings(design, {});
    const OperatorBlock block = operator_block(s, kOperatorEngineRate);
    // Note, frequency, rate, velocity and LFO phase must match what the engine gives its first
    // voice, or the sample-by-sample comparison fails.
    OperatorVoice voice = operator_voice_init(s, 60.0, note_frequency(design, 60.0), kOperatorEngineRate, 1,
                                              kOperatorVelocity, 0.0);
    std::vector<float> raw(512, 0.0F);
    operator_voice_render(block, voice, raw);
    // -6 dB gives 0.5 * 0.5012 = 0.2506. At -44 the formula would still give about 0.003, but the
    // bottom of the range counts as silence, hence the separate zero.
    const double gain = volume == -44.0 ? 0.0 : 0.5 * std::pow(10.0, volume / 20.0);
    if (volume == -6.0) {
      EXPECT_NEAR(gain, 0.2506, 0.0001);
    }
    double loudest = 0.0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Exact equality: the product is taken in double and narrowed to float once, so rounding at
      // another point in the engine would show here.
      ASSERT_EQ(rig.left[i], static_cast<float>(static_cast<double>(raw[i]) * gain)) << volume << " " << i;
      loudest = std::max(loudest, std::abs(static_cast<double>(raw[i])));
    }
    // Measured on the bare voice, so the zeros expected at -44 come from the gain and not from a
    // voice that made no sound.
    EXPECT_GT(loudest, 0.05);
  }
}

TEST(OperatorEngine, FreeRunningLfoAdvancesByTheBlock) {
  OperatorRig rig(test::operator_test_design({{"lfo_speed", 0}}));
  rig.on(60.0);  // brings the rate
  rig.render(512);
  // Speed 0 is 0.06 Hz, and 0.06 * 512 / 48000 = 0.00064 of a cycle per block.
  EXPECT_NEAR(rig.state().lfo_phase, 0.00064, 1e-15);
  rig.render(512);
  EXPECT_NEAR(rig.state().lfo_phase, 0.00128, 1e-15);
  // A voice started now takes it, unless key sync is on.
  rig.state().voices.clear();
  rig.on(62.0);
  // Key sync is in force in this rig, so the new voice starts at phase 0 although the engine's own
  // phase has moved on.
  EXPECT_EQ(rig.state().voices[0].lfo_phase, 0.0);
  OperatorRig free(test::operator_test_design({{"lfo_speed", 99}, {"lfo_sync", 0}}));
  free.on(60.0);
  free.render(700);  // 47 Hz for 700 samples: the phase wraps to its fraction
  const double phase = 47.0 * 700.0 / kOperatorEngineRate;
  EXPECT_NEAR(free.state().lfo_phase, phase - std::floor(phase), 1e-9);
  free.on(64.0);
  // No render falls between the strike and this check, so the voice's phase equals the engine's
  // exactly.
  EXPECT_EQ(free.state().voices.back().lfo_phase, free.state().lfo_phase);
}

// A second of `keys` struck together and held, in blocks of `block` frames.
std::vector<float> operator_blocks_render(const EngineDesign& design, const std::vector<double>& keys,
                                          double rate, std::size_t block) {
  Engine engine(design);
  engine.prepare(rate);
  for (const double key : keys) (void)engine.note_on(key, rate, false);
  const auto total = static_cast<std::size_t>(rate);
  std::vector<float> left(total), right(total);
  for (std::size_t at = 0; at < total; at += block) {
    // The last block is cut to what is left: at 48000 Hz, 93 blocks of 513 leave 291 frames.
    const std::size_t n = std::min(block, total - at);
    engine.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
  }
  return left;
}

TEST(OperatorEngine, HeldNotesSoundTheSameAtEveryBlockSize) {
  // The envelopes, LFO, glide and pitch are set once every 16 samples of a
  // voice's life; a block that was no multiple of 16 once cut a short
  // stretch at its end and started the next block's stretches afresh, so
  // the ramps fell elsewhere with the block size. What a call's length may
  // still change is the last bit of a float, far under the bound.
  constexpr double kRounding = 1e-6;
  // The glide patch strikes both keys before the first render, so it glides from the first sample.
  // Its 0.3 s are 13230 samples at 44100 Hz, which is no multiple of 16, so that glide ends inside
  // a stretch.
  const struct {
    const char* what;
    EngineDesign design;
    std::vector<double> keys;
  } patches[] = {
      {"a held chord", test::operator_test_design(), {48.0, 55.0, 64.0}},
      {"a chord under the LFO's pitch and amplitude",
       test::operator_test_design({{"lfo_speed", 70}, {"lfo_pmd", 60}, {"pms", 5}, {"lfo_amd", 50}}),
       {48.0, 55.0, 64.0}},
      {"a mono glide", test::operator_test_design({{"mono", 1}, {"glide_time", 0.3}}), {48.0, 60.0}},
  };
  for (const auto& patch : patches) {
    for (const double rate : {44100.0, 48000.0}) {
      SCOPED_TRACE(testing::Message() << patch.what << " at " << rate);
      const std::vector<float> reference = operator_blocks_render(patch.design, patch.keys, rate, 256);
      double peak = 0.0;
      for (const float x : reference) peak = std::max(peak, std::fabs(static_cast<double>(x)));
      // Without this, two silent renders would agree and the comparison would pass.
      ASSERT_GT(peak, 1e-3);
      // 100 is six stretches and 4 samples, 513 is 32 stretches and 1, so these two end blocks
      // inside a stretch. The others are multiples of 16, like the reference's 256.
      for (const std::size_t block : {32u, 100u, 513u, 1024u, 2048u, 4096u}) {
        const std::vector<float> out = operator_blocks_render(patch.design, patch.keys, rate, block);
        ASSERT_EQ(out.size(), reference.size());
        const auto near = [](float a, float b) {
          return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kRounding;
        };
        // Finds the first frame outside the bound, so a failure names where the two renders part.
        const auto at = std::ranges::mismatch(out, reference, near).in1;
        EXPECT_TRUE(at == out.end()) << block << "-frame blocks differ from frame " << at - out.begin();
      }
    }
  }
}

TEST(OperatorEngine, ThirtyHertzRenderStaysFinite) {
  // At 30 Hz one stretch lasts over half a second, the 0.03 s fade is shorter than a sample, and
  // both notes lie far above half the sample rate.
  OperatorRig rig(test::operator_test_design({{"lfo_pmd", 99}, {"pms", 7}, {"lfo_amd", 99}}), 30.0);
  rig.on(60.0);
  rig.on(72.0);
  for (int block = 0; block < 8; ++block) {
    rig.render(64);
    for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F);
  }
  rig.engine.all_notes_off();
  for (int block = 0; block < 8; ++block) {
    rig.render(64);
    for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F);
  }
}

TEST(OperatorEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("operator"));
  test::store(fixture, {{"op4_detune", 0.0}});
  for (const auto& [name, design] : {std::pair{"test design", test::operator_test_design()}, std::pair{"fixture", fixture}}) {
    OperatorRig rig(design);
    // Asserted first because the rig's `state()` asks for this model's state.
    ASSERT_TRUE(EngineTestAccess::plays<OperatorModel>(rig.engine)) << name;
    rig.on(57.0);
    std::vector<float> held;
    // 94 blocks are 24064 frames, about half a second. The pitch is then measured on the last
    // 12000, a quarter second well past the strike.
    for (int block = 0; block < 94; ++block) {
      rig.render(256);
      held.insert(held.end(), rig.left.begin(), rig.left.end());
    }
    for (const float x : held) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << name;
    double energy = 0.0;
    for (const float x : held) energy += static_cast<double>(x) * x;
    ASSERT_GT(energy, 1e-3) << name << " is silent";
    const std::vector<float> tail(held.end() - 12000, held.end());
    // The difference is in cents; 3 cents at 220 Hz are about 0.38 Hz.
    EXPECT_NEAR(1200.0 * std::log2(test::sound_peak_hz(tail, 220.0, kOperatorEngineRate) / 220.0), 0.0, 3.0) << name;
    rig.off(57.0);
    // Until the voice has ended, then a second more.
    int blocks = 0;
    // The cap of 2000 blocks, about 10.7 s, turns a voice that never ends into a failure below
    // instead of an endless loop.
    while (!rig.state().voices.empty() && blocks < 2000) {
      rig.render(256);
      for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << name;
      ++blocks;
    }
    EXPECT_TRUE(rig.state().voices.empty()) << name;
    float last = 1.0F;
    for (int block = 0; block < 188; ++block) {
      rig.render(256);
      // Reset for every block, so after the loop it holds the peak of the final block alone.
      last = 0.0F;
      for (const float x : rig.left) last = std::max(last, std::abs(x));
    }
    EXPECT_LT(last, 1e-4F) << name;  // -80 dBFS
  }
}

// The table's break point stands at middle C: 39 keys up from A-1 (key 21)
// is key 60. A positive depth leaves that key and those below it alone and
// softens the keys above; a negative depth the reverse.
TEST(OperatorEngine, KeyScalingBreaksAtMiddleCAsTheTableStarts) {
  const EngineDesign plain = test::operator_test_design();
  for (const OperatorOpSettings& op : operator_settings(plain, {}).ops) EXPECT_EQ(op.ks_break, 39.0);
  const auto played = [](double depth, double note) {
    EngineDesign design = test::operator_test_design();
    // Setting all six operators scales the carriers whichever algorithm the design picks.
    for (int n = 1; n <= 6; ++n) design.document.controls["op" + std::to_string(n) + "_ks_depth"] = depth;
    OperatorRig rig(design);
    rig.on(note);
    std::vector<float> out;
    for (int block = 0; block < 8; ++block) {
      rig.render(256);
      out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    return out;
  };
  const auto rms = [](const std::vector<float>& x) {
    double e = 0.0;
    for (const float v : x) e += static_cast<double>(v) * v;
    return std::sqrt(e / static_cast<double>(x.size()));
  };
  struct Case {
    double depth;
    double note;
    bool scaled;
  };
  // One key below the break, the break itself and one above, for each sign of the depth. Only the
  // two keys on the scaled side may change.
  for (const Case c : {Case{99, 59, false}, Case{99, 60, false}, Case{99, 61, true}, Case{-99, 59, true},
                       Case{-99, 60, false}, Case{-99, 61, false}}) {
    // The reference is the same key at depth 0, so differences in level between keys do not enter
    // the comparison.
    const std::vector<float> unscaled = played(0, c.note);
    const std::vector<float> out = played(c.depth, c.note);
    ASSERT_GT(rms(unscaled), 0.01) << c.note;
    if (c.scaled) {
      // One key from the break: the carriers lose 99 / 36 steps of 0.75 dB.
      EXPECT_NEAR(20.0 * std::log10(rms(out) / rms(unscaled)), -99.0 / 36.0 * 0.75, 0.5)
          << c.depth << " " << c.note;
    } else {
      // Bit for bit: a key outside the scaled side must not change at all.
      EXPECT_EQ(out, unscaled) << c.depth << " " << c.note;
    }
  }
}

TEST(OperatorEngine, NotesAndRendersAllocateNothing) {
  OperatorRig poly(test::operator_test_design());
  OperatorRig mono(test::operator_test_design({{"mono", 1}, {"glide_time", 0.05}}));
  std::vector<float> left(256);
  std::vector<float> right(256);
  // Each engine renders once and the buffers are allocated before counting starts. From then on
  // the loop calls the engine's render directly and reuses these buffers, since the rig's own
  // `notes()` and first `render()` would allocate.
  poly.engine.render(left, right);
  mono.engine.render(left, right);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    // Keys 36 to 75 with every third released at once, so later strikes find both released and
    // held voices to steal from.
    for (int k = 0; k < 40; ++k) {  // past the sixteen voices: steals
      poly.on(36.0 + k);
      if (k % 3 == 0) poly.off(36.0 + k);
      poly.engine.render(left, right);
    }
    poly.engine.all_notes_off();
    for (int block = 0; block < 20; ++block) poly.engine.render(left, right);
    for (const double note : {60.0, 64.0, 67.0}) {  // glides, a take-over each
      mono.on(note);
      mono.engine.render(left, right);
    }
    mono.off(67.0);  // hands the voice back to 64
    mono.engine.render(left, right);
    mono.off(64.0);
    mono.off(60.0);
    mono.engine.render(left, right);
    mono.on(50.0);  // while releasing: a fresh voice
    mono.engine.render(left, right);
    mono.engine.all_notes_off();
    for (int block = 0; block < 20; ++block) mono.engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

TEST(OperatorEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::operator_test_design();
  OperatorRig rig(design);
  // Five keys stay under the sixteen voices of the test design, so striking them steals nothing.
  const double keys[] = {36.0, 43.0, 52.0, 60.0, 67.0};
  test::expect_control_sweep_allocates_nothing(rig.engine, design, keys, rig.rate);
}

}  // namespace
}  // namespace engine
