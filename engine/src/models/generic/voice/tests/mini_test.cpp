/*
 * Exercises the Mini voice at three depths: its readers and small functions alone, one voice
 * driven through the bound render path, and a whole engine playing notes. The one-voice tests
 * build a design, store control values over it, hand it to a rig that takes a voice at note-on,
 * then render a chosen number of frames and look into the voice and its oscillator state. State
 * carries over from one render call to the next, so frame counts add up within a test. Several
 * tests compare two renders or two computations for exact equality, so a change in the order of
 * arithmetic can fail them.
 */
#include "engine/src/models/generic/voice/mini.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/mini_test_design.h"
#include "engine/src/models/generic/voice/tests/mini_voice_rig.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

constexpr double kMiniTestRate = 48000.0;

using MiniRig = test::MiniVoiceRig<MiniState>;

// Oscillator 1 alone in the mix, the filter open.
EngineDesign mini_one_oscillator(std::initializer_list<std::pair<std::string, double>> values) {
  // The caller's values are stored last so that they win over the ones set here; a test can still
  // pass {"mix_osc1_on", 0} and get a mix with no oscillator at all.
  EngineDesign design = test::mini_test_design();
  test::store(design, {{"mix_osc2_on", 0}, {"mix_osc3_on", 0}, {"cutoff", 1}});
  test::store(design, values);
  return design;
}

TEST(MiniVoice, TheSlotAndMapReadingsAgree) {
  EngineDesign design = test::mini_test_design();
  // Values away from the defaults, negative ones among them, so that a slot bound to the wrong
  // control shows as a difference. "volume" is left out on purpose of the check on its default
  // below.
  test::store(design, {{"osc1_octave", 4}, {"osc3_tune", -250}, {"mod_mix", 0.3}, {"filter_kbd_2", 1},
                       {"phones", 0.9}, {"cutoff", 0.7}, {"bend", -0.5}});
  const EngineCore core(design);
  const MiniVoiceBinding* binding = core.generic_binding.model_voice_as<MiniVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const MiniValues slots = mini_values(*binding, core.values);
  // The empty ControlValues leaves the design as the source of this reading, while the other one
  // goes through the bound slots.
  EXPECT_EQ(slots, mini_values(design, ControlValues{}));
  EXPECT_EQ(slots[MiniControl::Osc3Tune], -250.0);
  EXPECT_EQ(slots[MiniControl::Volume], 1.0);  // the panel knob's default
}

TEST(MiniVoice, SettingsOfTheSwitches) {
  EXPECT_EQ(mini_octave_factor(3), 1.0);   // 8' sounds the note
  EXPECT_EQ(mini_octave_factor(5), 4.0);   // 2'
  EXPECT_EQ(mini_octave_factor(1), 0.25);  // 32'
  // Each step of the switch is an octave from 3 upwards, but the lowest position drops to 2^-6.
  // Positions outside 0 to 5 hold at the nearer end, so -3 reads as 0 and 9 as 5.
  EXPECT_EQ(mini_octave_factor(0), 1.0 / 64.0);  // LO, six octaves down
  EXPECT_EQ(mini_octave_factor(-3), 1.0 / 64.0);
  EXPECT_EQ(mini_octave_factor(9), 4.0);

  EngineDesign design = test::mini_test_design();
  test::store(design, {{"osc1_wave", 7}, {"filter_kbd_1", 1}, {"filter_kbd_2", 1}, {"mix_ext_on", 1},
                       {"ext_patch", 0}, {"mix_ext", 1}});
  const MiniSettings s = mini_settings(mini_values(design, {}), mini_knob_tapers(design),
                                       neutral_character(), false, kMiniTestRate);
  EXPECT_EQ(s.waves[0], 5U);  // the switch holds at the narrow pulse
  EXPECT_EQ(s.key_track, 1.0);
  EXPECT_EQ(s.external, 0.0);  // no cable: the input is silent
  // The knob runs exponentially from 20 Hz to 16 kHz, so its middle is the geometric mean: 20 *
  // sqrt(800), about 565.7 Hz.
  EXPECT_EQ(s.cutoff_hz, 20.0 * std::pow(800.0, 0.5));
  // The contours: sustain levels, and releases of the decay times.
  EXPECT_EQ(s.amp_sustain, 0.7);
  // A time to a tenth becomes a time constant in samples by dividing by ln 10: 0.4 s is 19200
  // samples, which gives about 8338.5, and exp(-19200 / 8338.5) is 0.1.
  EXPECT_NEAR(s.amp_release, 0.4 * kMiniTestRate / std::log(10.0), 1e-9);
  EXPECT_NEAR(s.filter_release, 0.4 * kMiniTestRate / std::log(10.0), 1e-9);
}

TEST(MiniVoice, OctaveSwitchesAndTheStepCeiling) {
  struct Case {
    double octave;
    double note;
    double step;  // oscillator 1's phase after one frame
  };
  const double a440 = 440.0 / kMiniTestRate;
  // The last case asks for too much: note 136 is about 21.1 kHz, four times that is 84.4 kHz, or
  // 1.76 cycles a frame. The step is held at 0.5, half a cycle.
  for (const Case& c : {Case{3, 69, a440}, Case{5, 69, 4 * a440}, Case{0, 69, a440 / 64},
                        Case{1, 69, a440 / 4}, Case{5, 136, 0.5}}) {
    SCOPED_TRACE(c.octave);
    MiniRig rig(mini_one_oscillator({{"osc1_octave", c.octave}}), c.note);
    rig.render(1);
    EXPECT_EQ(rig.written, 1U);
    EXPECT_DOUBLE_EQ(rig.state().osc_phase[0], c.step);
  }
}

TEST(MiniVoice, WaveSwitchPastItsEndPlaysTheNarrowPulse) {
  MiniRig seven(mini_one_oscillator({{"osc1_wave", 7}}));
  MiniRig five(mini_one_oscillator({{"osc1_wave", 5}}));
  EXPECT_EQ(seven.render(300), five.render(300));
}

TEST(MiniVoice, TheNoiseBusBendsOscillatorsOneAndTwoOnly) {
  const auto step_of = [](double mod) {
    EngineDesign design = test::mini_test_design();
    test::store(design, {{"mod_mix", 1}, {"osc_mod_on", mod}, {"mod_wheel", 1}});
    MiniRig rig(design);
    std::vector<double> steps;
    // The phase can be read only between renders, so one frame at a time gives the step of that
    // frame.
    for (int k = 0; k < 64; ++k) {
      const double before = rig.state().osc_phase[0];
      rig.render(1);
      // A phase that wrapped reads lower than before and needs its whole cycle back: from 0.99 to
      // 0.01 is -0.98 + 1 = 0.02.
      steps.push_back(rig.state().osc_phase[0] - before + (rig.state().osc_phase[0] < before ? 1.0 : 0.0));
    }
    return std::pair{steps, rig.state().osc_phase[2]};
  };
  const auto [still, still_osc3] = step_of(0);
  const auto [moved, moved_osc3] = step_of(1);
  EXPECT_EQ(still_osc3, moved_osc3);  // oscillator 3 keeps its pitch
  bool differs = false;
  for (std::size_t k = 0; k < moved.size(); ++k) {
    const double cents = 1200.0 * std::log2(moved[k] / still[k]);
    // Full wheel and full depth may bend by 200 cents either way; the small slack is for the
    // rounding of the logarithm.
    EXPECT_LE(std::abs(cents), 200.0 + 1e-6);
    differs = differs || std::abs(cents) > 1.0;
  }
  // Without this the bound above would also pass for a bus that bends nothing.
  EXPECT_TRUE(differs);
}

TEST(MiniVoice, TheCutoffFollowsTheKeyboardAnOctaveAnOctave) {
  EngineDesign design = mini_one_oscillator({{"cutoff", 0.5}, {"filter_kbd_1", 1}, {"filter_kbd_2", 1}});
  MiniRig rig(design, 72.0);
  rig.render(1);
  // A fresh filter ticked once with silence serves to design the coefficients. Note 72 doubles the
  // 565.7 Hz of the half-way knob, as it lies an octave above note 60.
  VoiceBiquadPair expected;
  (void)biquad_pair_tick(expected, 0.0, 20.0 * std::pow(800.0, 0.5) * 2.0, 0.0, kMiniTestRate);
  EXPECT_DOUBLE_EQ(rig.voice.filter.first.b0, expected.first.b0);
  EXPECT_DOUBLE_EQ(rig.voice.filter.first.a1, expected.first.a1);
}

TEST(MiniVoice, SilencesAndSwitchesThatChangeNothing) {
  // The external input switched in without its cable: no feedback, no tanh.
  MiniRig open(mini_one_oscillator({{"mix_ext_on", 1}, {"ext_patch", 0}, {"mix_ext", 1}}));
  MiniRig plain(mini_one_oscillator({}));
  EXPECT_EQ(open.render(500), plain.render(500));

  // The main switch off silences every oscillator in the mix; time runs.
  EngineDesign off = test::mini_test_design();
  test::store(off, {{"main_on", 0}});
  MiniRig main(off);
  EXPECT_EQ(main.render(100), std::vector<float>(100, 0.0F));
  EXPECT_EQ(main.voice.sample_counter, 100U);
  // The clock has counted 100 frames, yet the oscillator phase and the contour stand where note-on
  // left them.
  EXPECT_EQ(main.state().osc_phase[0], 0.0);
  EXPECT_EQ(main.voice.amp_env.level, 0.0);

  // Every source out: silent.
  MiniRig none(mini_one_oscillator({{"mix_osc1_on", 0}}));
  EXPECT_EQ(none.render(10), std::vector<float>(10, 0.0F));

  // A voice without its state renders zeros and stays as it was.
  MiniRig bare(test::mini_test_design());
  bare.voice.model_state.reset();
  EXPECT_EQ(bare.render(10), std::vector<float>(10, 0.0F));
  EXPECT_EQ(bare.voice.sample_counter, 0U);
}

TEST(MiniVoice, GlideOffJumpsToTheTarget) {
  MiniRig rig(test::mini_test_design());
  // A glide in progress is forced on the voice by hand, so one frame is enough to show whether the
  // render drops it.
  rig.voice.current_hz = 100.0;
  rig.voice.gliding = true;
  rig.voice.glide_step = 0.01;
  rig.render(1);
  EXPECT_EQ(rig.voice.current_hz, rig.voice.target_hz);
  EXPECT_EQ(rig.voice.target_hz, 440.0);

  EngineDesign porta = test::mini_test_design();
  test::store(porta, {{"porta", 1}});
  MiniRig gliding(porta);
  gliding.voice.current_hz = 100.0;
  gliding.voice.gliding = true;
  gliding.voice.glide_step = 0.5;
  gliding.render(2);
  // Two frames at 0.5 Hz each: 100, 100.5, 101.
  EXPECT_EQ(gliding.voice.current_hz, 101.0);
}

TEST(MiniVoice, TheHeldLowPassGivesTheSamplesOfOneDesignedEverySample) {
  VoiceBiquadPair held;
  VoiceBiquadPair every;
  // The marker for a filter with no design yet, so that the first tick computes its coefficients.
  double designed = kMiniNoDesignedCutoff;
  for (int n = 0; n < 400; ++n) {
    const double x = std::sin(0.05 * n);
    // Three stretches: a steady 800 Hz where the design can be held, a cutoff that moves with each
    // sample from 950 to 1099 Hz, then a jump to a steady 5000 Hz.
    const double cutoff = n < 150 ? 800.0 : (n < 300 ? 800.0 + n : 5000.0);
    EXPECT_EQ(mini_held_lowpass_tick(held, designed, x, cutoff, 0.4, kMiniTestRate),
              biquad_pair_tick(every, x, cutoff, 0.4, kMiniTestRate).four_pole);
  }
}

TEST(MiniVoice, FeedbackAndAVeryLowRateStayFinite) {
  EngineDesign design = test::mini_test_design();
  test::store(design, {{"mix_ext_on", 1}, {"ext_patch", 1}, {"mix_ext", 1}, {"phones", 1},
                       {"filter_mod_on", 1}, {"mod_wheel", 1}, {"env_mod", 1}, {"resonance", 1}});
  // At a rate of 30 Hz half the rate is 15 Hz, far below both the note and the cutoff, so the
  // limits on step and filter must hold.
  for (const double rate : {30.0, kMiniTestRate}) {
    SCOPED_TRACE(rate);
    MiniRig rig(design, 69.0, rate);
    for (const float x : rig.render(2000)) {
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::abs(x), 1.0F);
    }
    EXPECT_TRUE(std::isfinite(rig.state().phones_out));
  }
}

TEST(MiniVoice, AKeyLetGoBeforeTheFirstRenderStillFalls) {
  Engine engine(test::mini_test_design());
  engine.prepare(kMiniTestRate);
  (void)engine.note_on(60.0, kMiniTestRate, false);
  engine.note_off(60.0);
  std::vector<float> left(256);
  std::vector<float> right(256);
  ASSERT_TRUE(engine.voice().has_value());
  EXPECT_EQ(engine.voice()->amp_env.stage, kStageRelease);
  // 375 blocks of 256 make two seconds. At a tenth per 0.4 s that is five tenfold falls, so even a
  // full level ends near 1e-5.
  for (int block = 0; block < 2 * 48000 / 256; ++block) engine.render(left, right);
  EXPECT_LT(engine.voice()->amp_env.level, 1e-4);
  for (const float x : left) EXPECT_LT(std::abs(x), 1e-4F);
}

TEST(MiniVoice, SoundsItsNoteAndFallsSilent) {
  EngineDesign design = test::mini_test_design();
  test::store(design, {{"osc1_octave", 3}, {"osc2_octave", 3}, {"osc3_octave", 3}});
  test::SoundCheck check;
  check.release_seconds = 2.0;  // the decay of 0.4 s from the sustain
  test::expect_sound(design, check, "the Mini at note 57");
}

TEST(MiniVoice, NotesAllocateAndLockNothing) {
  EngineDesign design = test::mini_test_design();
  test::store(design, {{"porta", 1}, {"glide", 0.05}, {"mix_ext_on", 1}, {"mix_ext", 0.5}});
  Engine engine(design);
  engine.prepare(kMiniTestRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // The counters start after prepare and after the buffers exist, so the setup's own allocations
  // stay out of the count.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 64.0, 67.0, 60.0}) {
      (void)engine.note_on(note, kMiniTestRate, false);  // steals and glides from the last
      engine.render(left, right);
    }
    engine.note_off(60.0);
    for (int block = 0; block < 10; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace
}  // namespace engine
