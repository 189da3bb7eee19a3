#include "engine/src/models/vector/vector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/models/vector/tests/vector_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

constexpr double kVectorEngineRate = 48000.0;

EngineDesign vector_limited_design(std::uint64_t voices, const test::VectorTestValues& values = {}) {
  EngineDesign design = test::vector_test_design(values);
  ModelValue count;
  count.name = "Voice count";
  count.value = std::to_string(voices) + " voices";
  design.manual.values.push_back(std::move(count));
  return design;
}

struct VectorRig {
  explicit VectorRig(const EngineDesign& design) : engine(design) { engine.prepare(kVectorEngineRate); }
  VectorState& state() { return EngineTestAccess::state<VectorModel>(engine); }
  void on(double note, double rate = kVectorEngineRate) { (void)engine.note_on(note, rate, false); }
  void off(double note) { engine.note_off(note); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  std::vector<double> notes() {
    std::vector<double> out;
    for (const VectorVoice& v : state().voices) out.push_back(v.note);
    return out;
  }

  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(VectorNotes, PolyphonyStealsTheOldestReleasedVoiceFirst) {
  VectorRig rig(vector_limited_design(4));
  EXPECT_EQ(rig.state().max_voices, 4u);
  for (const double note : {60.0, 62.0, 64.0, 65.0}) rig.on(note);
  rig.on(67.0);
  EXPECT_EQ(rig.notes(), (std::vector<double>{62, 64, 65, 67}));
  rig.off(64.0);
  rig.on(69.0);
  EXPECT_EQ(rig.notes(), (std::vector<double>{62, 65, 67, 69}));
  // Each new voice takes the lowest slot no other voice holds.
  std::vector<std::uint64_t> slots;
  for (const VectorVoice& v : rig.state().voices) slots.push_back(v.slot);
  EXPECT_EQ(slots, (std::vector<std::uint64_t>{1, 3, 0, 2}));
  EXPECT_EQ(rig.state().voices.back().serial, 6u);
}

TEST(VectorNotes, MonoRetunesOneVoiceAndStartsAfreshAfterSilence) {
  VectorRig rig(test::vector_test_design({{"voice_mode", 1}}));
  rig.on(60.0);
  rig.render(512);
  rig.on(64.0);
  ASSERT_EQ(rig.state().voices.size(), 1u);
  const VectorVoice& v = rig.state().voices.front();
  EXPECT_EQ(v.note, 64.0);
  EXPECT_EQ(v.serial, 1u);
  EXPECT_EQ(v.samples, 0u);
  EXPECT_EQ(v.aeg.stage, kStageAttack);
  EXPECT_GT(v.aeg.attack_from, 0.0);  // from where it stood
  rig.off(64.0);  // back to the key still held, without a restart
  EXPECT_EQ(rig.state().voices.front().note, 60.0);
  EXPECT_TRUE(rig.state().voices.front().gate);
  rig.off(60.0);
  EXPECT_FALSE(rig.state().voices.front().gate);
  EXPECT_TRUE(rig.state().voices.front().venv.released);
  rig.on(67.0);  // the releasing voice goes, a fresh one starts
  ASSERT_EQ(rig.state().voices.size(), 1u);
  EXPECT_EQ(rig.state().voices.front().serial, 2u);
  EXPECT_TRUE(rig.state().voices.front().gate);
}

TEST(VectorNotes, SharedEnvelopeRestartsInTrigAndFreeModes) {
  for (const double mode : {1.0, 2.0}) {
    VectorRig rig(test::vector_test_design({{"venv_mode", mode}, {"aeg_r", 0.05}}));
    rig.on(60.0);
    rig.render(4800);
    const double moved = rig.state().shared_env.position;
    ASSERT_GT(moved, 0.0);
    rig.on(64.0);  // a key held and a voice sounding: no restart in either mode
    EXPECT_EQ(rig.state().shared_env.position, moved) << mode;
    rig.off(60.0);
    rig.off(64.0);
    rig.render(256);
    EXPECT_TRUE(rig.state().shared_env.released) << mode;
    rig.on(67.0);  // every key up, the voices still releasing: Trig restarts, Free does not
    EXPECT_EQ(rig.state().shared_env.position == 0.0, mode == 1.0) << mode;
    rig.off(67.0);
    for (int i = 0; i < 80; ++i) rig.render(256);
    ASSERT_TRUE(rig.state().voices.empty());
    rig.on(69.0);
    EXPECT_EQ(rig.state().shared_env.position, 0.0) << mode;
    EXPECT_FALSE(rig.state().shared_env.released) << mode;
  }
}

TEST(VectorNotes, AllNotesOffReleasesAndTheBlockDropsSilentVoices) {
  VectorRig rig(test::vector_test_design({{"aeg_r", 0.001}}));
  rig.on(60.0);
  rig.on(64.0);
  rig.render(16);
  rig.engine.all_notes_off();
  EXPECT_TRUE(rig.state().held.empty());
  for (const VectorVoice& v : rig.state().voices) EXPECT_FALSE(v.gate);
  rig.render(32);  // not 64 samples old yet
  EXPECT_EQ(rig.state().voices.size(), 2u);
  rig.render(256);
  EXPECT_TRUE(rig.state().voices.empty());
}

TEST(VectorRender, StereoSpreadBySlot) {
  const auto first = vector_pan_gains(0, 8);
  EXPECT_NEAR(first[0], 1.375, 1e-3);
  EXPECT_NEAR(first[1], 0.330, 1e-3);
  const auto last = vector_pan_gains(7, 8);
  EXPECT_NEAR(last[0], 0.330, 1e-3);
  EXPECT_NEAR(last[1], 1.375, 1e-3);
  // With one voice the spread divides by 1: slot 0 at the left edge.
  EXPECT_EQ(vector_pan_gains(0, 1), vector_pan_gains(0, 2));
  EXPECT_EQ(vector_pan_gains(1, 2), vector_pan_gains(5, 2));
}

TEST(VectorRender, ChorusLowPassCutoff) {
  EXPECT_NEAR(vector_lowpass_w(7000.0, 44100.0), 0.9973, 1e-4);
  EXPECT_DOUBLE_EQ(vector_lowpass_w(30000.0, 44100.0), 0.49 * 2.0 * std::numbers::pi);
  // The stated cutoff reaches the model.
  EngineDesign design = test::vector_test_design();
  ModelValue cutoff;
  cutoff.name = "Chorus cutoff";
  cutoff.value = "3 kHz";
  design.manual.values.push_back(cutoff);
  VectorRig rig(design);
  VectorFx want;
  want.rate = kVectorEngineRate;
  vector_fx_tune(want, 3000.0);
  EXPECT_EQ(rig.state().fx.filter_left[0].b0, want.filter_left[0].b0);
}

TEST(VectorRender, ARateMovedByMoreThanOneHertzEmptiesTheOutputStage) {
  VectorRig rig(test::vector_test_design());
  rig.on(60.0);
  rig.render(256);
  rig.on(64.0, 48000.5);
  rig.render(256);
  EXPECT_EQ(rig.state().fx.rate, kVectorEngineRate);
  EXPECT_NE(rig.state().fx.filter_left[0].s1, 0.0);
  rig.on(67.0, 44100.0);
  EXPECT_EQ(rig.state().sample_rate, 44100.0);
  rig.render(1);
  EXPECT_EQ(rig.state().fx.rate, 44100.0);
  EXPECT_EQ(rig.state().fx.chorus_left.buffer.size(), chorus_line_length(44100.0));
}

TEST(VectorRender, RatesBelowTheCutoffRangeStayFinite) {
  // Below 44.45 Hz the filter's range [20 Hz, 0.45 x rate] is empty: the
  // cutoff takes the upper bound.
  for (const double rate : {30.0, 44.0}) {
    Engine engine(test::vector_test_design({{"lfo_filter", 1}, {"lfo_pitch", 1}, {"vcf_res", 1}}));
    engine.prepare(rate);
    (void)engine.note_on(60.0, rate, false);
    std::vector<float> left(64);
    std::vector<float> right(64);
    for (int block = 0; block < 8; ++block) {
      engine.render(left, right);
      for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << rate;
      }
    }
  }
}

TEST(VectorRender, OutputBendsTowardsOneAndStaysWithin) {
  // Sixteen loud voices, no chorus: the soft clip alone bounds the sum.
  VectorRig rig(vector_limited_design(16, {{"volume", 1.0}, {"chorus_on", 0}, {"vcf_res", 0}}));
  for (int k = 0; k < 16; ++k) rig.on(48.0 + k);
  float peak = 0.0F;
  for (int block = 0; block < 40; ++block) {
    rig.render(256);
    for (const float x : rig.left) peak = std::max(peak, std::abs(x));
  }
  // Far past the knee the bend rounds to 1 in single precision.
  EXPECT_GT(peak, 0.7F);
  EXPECT_LE(peak, 1.0F);
}

// Loud voices leave through the soft clip on each side before the two are
// averaged. At a tenth of the volume (the gain goes as its square) they stay
// under the knee, and everything ahead of the clip (the chorus and its
// low-pass too) is linear, so the loud sides are a hundred times the quiet
// ones. One voice without the chorus makes its sides the voice at its
// slot's pan gains, and the render is their clipped mean exactly; with the
// chorus a chord's sides are not apart in the mono render, but the mean of
// two clipped sides is never further from 0 than the clip of their mean,
// which is what a hundred times the quiet render is.
TEST(VectorRender, LoudVoicesFollowTheSoftClipsCurveOnEachSide) {
  struct Case {
    double chorus;
    std::vector<double> keys;
  };
  for (const Case& c : {Case{0.0, {48.0}}, Case{1.0, {36.0, 43.0, 48.0, 52.0, 55.0, 60.0}}}) {
    SCOPED_TRACE(c.chorus);
    const auto held = [&c](double volume) {
      VectorRig rig(test::vector_test_design({{"volume", volume}, {"chorus_on", c.chorus}}));
      for (const double key : c.keys) rig.on(key);
      return std::pair{test::left_of_blocks(rig, 24), rig.state().max_voices};
    };
    const auto [quiet, voices] = held(0.1);
    const std::vector<float> loud = held(1.0).first;
    const std::array<double, 2> pan = vector_pan_gains(0, voices);
    ASSERT_NEAR(pan[0], 1.375, 1e-3);
    double driven = 0.0;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
      ASSERT_LE(std::abs(quiet[i]), 0.7F) << i;
      const double mean = 100.0 * static_cast<double>(quiet[i]);
      ASSERT_LE(std::abs(loud[i]), test::stated_soft_clip(std::abs(mean)) + 1e-5) << i;
      if (c.chorus == 0.0) {
        const double voice = 2.0 * mean / (pan[0] + pan[1]);
        const double clipped = test::stated_soft_clip(voice * pan[0]) + test::stated_soft_clip(voice * pan[1]);
        ASSERT_NEAR(loud[i], 0.5 * clipped, 1e-5) << i;
        driven = std::max(driven, std::abs(voice * pan[0]));
      } else {
        driven = std::max(driven, std::abs(mean));
      }
    }
    EXPECT_GT(driven, 1.5);  // well past the knee, where the clip bends hardest
  }
}

// The values the sound check lays over each design: the release short
// enough to end within the test's second.
const test::VectorTestValues kVectorSoundValues = {{"aeg_r", 0.2}, {"aeg_s", 0.8}, {"voice_mode", 0}};

TEST(VectorEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  std::vector<std::pair<std::string, EngineDesign>> designs;
  designs.emplace_back("test design", test::vector_test_design(kVectorSoundValues));
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("vector"));
  for (const auto& [name, value] : kVectorSoundValues) fixture.document.controls[name] = value;
  designs.emplace_back("fixture", std::move(fixture));
  for (auto& [what, design] : designs) {
    VectorRig rig(design);
    ASSERT_TRUE(EngineTestAccess::plays<VectorModel>(rig.engine)) << what;
    rig.on(57.0);
    std::vector<float> held;
    for (int block = 0; block < 94; ++block) {
      rig.render(256);
      for (std::size_t i = 0; i < rig.left.size(); ++i) held.push_back(0.5F * (rig.left[i] + rig.right[i]));
    }
    for (const float x : held) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << what;
    double energy = 0.0;
    for (const float x : held) energy += static_cast<double>(x) * x;
    ASSERT_GT(energy, 1e-3) << what << " is silent";
    const std::vector<float> tail(held.end() - 12000, held.end());
    EXPECT_NEAR(1200.0 * std::log2(test::sound_peak_hz(tail, 220.0, kVectorEngineRate) / 220.0), 0.0, 3.0) << what;
    rig.off(57.0);
    // The release (0.2 s to a tenth) ends within half a second; then a second more.
    float last = 1.0F;
    for (int block = 0; block < 282; ++block) {
      rig.render(256);
      last = 0.0F;
      for (std::size_t i = 0; i < rig.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(rig.left[i]) && std::abs(rig.left[i]) <= 1.0F) << what;
        ASSERT_TRUE(std::isfinite(rig.right[i]) && std::abs(rig.right[i]) <= 1.0F) << what;
        last = std::max({last, std::abs(rig.left[i]), std::abs(rig.right[i])});
      }
    }
    EXPECT_LT(last, 1e-4F) << what;  // -80 dBFS
  }
}

TEST(VectorEngine, NotesStealsLegatoAndRendersAllocateNothing) {
  for (const test::VectorTestValues& values :
       {test::VectorTestValues{}, test::VectorTestValues{{"voice_mode", 1}},
        test::VectorTestValues{{"venv_mode", 1}, {"lfo_pitch", 1}, {"lfo_filter", 1}}}) {
    VectorRig rig(test::vector_test_design(values));
    rig.render(256);
    std::vector<float> left(256);
    std::vector<float> right(256);
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 20; ++k) {
        (void)rig.engine.note_on(48.0 + 2 * k, kVectorEngineRate, false);
        rig.engine.render(left, right);
      }
      rig.engine.note_off(50.0);
      rig.engine.note_off(86.0);
      rig.engine.all_notes_off();
      for (int block = 0; block < 20; ++block) rig.engine.render(left, right);
      // A note at another rate: the output stage follows it in place.
      (void)rig.engine.note_on(60.0, round == 1 ? 44100.0 : kVectorEngineRate, false);
      rig.engine.render(left, right);
      rig.engine.all_notes_off();
      for (int block = 0; block < 400; ++block) rig.engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
}

TEST(VectorEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::vector_test_design();
  VectorRig rig(design);
  const double keys[] = {48.0, 55.0, 60.0, 63.0, 70.0};
  test::expect_control_sweep_allocates_nothing(rig.engine, design, keys, kVectorEngineRate);
}

}  // namespace
}  // namespace engine
