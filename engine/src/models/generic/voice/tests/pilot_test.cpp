/*
 * Checks the Pilot voice at two levels. Most tests bind a single voice in a PilotRig and render
 * it, often one frame at a time, reading phases and filter or LFO state between frames. The others
 * play keys through a whole Engine, which is prepared for the rate before its first note. Both
 * start from pilot_with, and expected values are mostly worked out here from pitch and time
 * formulas rather than read back from the voice.
 */
#include "engine/src/models/generic/voice/pilot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/pilot_test_design.h"
#include "engine/src/models/generic/voice/tests/mini_voice_rig.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

// Frame counts below rest on this rate: 0.5 s of glide is 24,000 samples and a 50 Hz cycle is 960,
// so a change here means reworking them.
constexpr double kPilotTestRate = 48000.0;

using PilotRig = test::MiniVoiceRig<PilotVoiceState>;

// Starts from a new hand-built design on each call and overwrites just the named controls; the
// rest keep their defaults, such as the volume of 0.7 that later tests count on.
EngineDesign pilot_with(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = test::pilot_test_design();
  test::store(design, values);
  return design;
}

// The voice's settings can be read through bound slots or by name from the design. Several
// controls are moved first, so a slot bound to the wrong control is likely to show up as a
// difference.
TEST(PilotVoice, TheSlotAndMapReadingsAgree) {
  const EngineDesign design = pilot_with({{"osc2_octave", 5}, {"osc3_tune", -40}, {"lfo_wave", 4},
                                          {"pad_y", 0.25}, {"legato", 1}, {"cutoff", 0.8}});
  const EngineCore core(design);
  const PilotVoiceBinding* binding = core.generic_binding.model_voice_as<PilotVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const PilotValues slots = pilot_values(*binding, core.values);
  EXPECT_EQ(slots, pilot_values(design, ControlValues{}));
  // Indices count from 0: oscillator 1 here is the one the controls call osc2, and its entry 0 is
  // the octave stored above as 5.
  EXPECT_EQ(slots.osc(1, 0), 5.0);
  EXPECT_EQ(slots[PilotControl::Volume], 0.7);
}

TEST(PilotVoice, WaveRowsAndTheModulatedWidth) {
  struct Case {
    double position;
    double g;
    std::uint64_t wave;
    double width;
  };
  // Positions outside the table take its nearest end: 7 reads as 4 and -2 as 0. Positions 0 and 1
  // keep a width of 0.5 whatever g is. From 2 on, g is added to the row's own width and the sum
  // held within 0.05 to 0.95: position 3 gives 0.75 - 0.1 = 0.65, while position 4 gives 0.15 +
  // 0.9 = 1.05, cut to 0.95.
  for (const Case& c : {Case{0, 0.9, 2, 0.5}, Case{1, 0.9, 0, 0.5}, Case{2, 0.2, 1, 0.7},
                        Case{3, -0.1, 1, 0.65}, Case{4, 0.9, 1, 0.95}, Case{4, -0.5, 1, 0.05},
                        Case{7, 0.0, 1, 0.15}, Case{-2, 0.3, 2, 0.5}}) {
    SCOPED_TRACE(c.position);
    const PilotWaveRow row = pilot_wave_row(c.position);
    EXPECT_EQ(row.wave, c.wave);
    EXPECT_DOUBLE_EQ(pilot_pulse_width(row, c.g), c.width);
  }
  // The pad at its corners moves a modulated width by 0.4.
  PilotRig rig(pilot_with({{"osc1_wave", 4}, {"bus_pad_wave", 1}, {"pad_x", 1}, {"pad_y", 1},
                           {"pad_x_amount", 1}, {"pad_y_amount", 1}}));
  rig.render(1);
  // The last row's 0.15 plus the pad's 0.4; one rendered frame is enough to put it on the
  // oscillator.
  EXPECT_DOUBLE_EQ(rig.voice.osc.width, 0.55);
  EXPECT_EQ(rig.voice.osc.waveform, 1U);
}

// Octave position 3 plays the key at its own pitch, and 1 and 5 lie two octaves to either side.
// Position 0 breaks the pattern at six octaves down, 440 / 64 = 6.875 Hz. With "osc1_key" at 0 the
// key no longer counts: notes 81 and 40 both start from middle C.
TEST(PilotVoice, OctavesKeysAndTune) {
  struct Case {
    std::initializer_list<std::pair<std::string, double>> values;
    double note;
    double hz;  // oscillator 1's frequency
  };
  // Nine semitones below 440 Hz, about 261.63 Hz.
  const double c4 = 440.0 * std::exp2(-9.0 / 12.0);
  const Case cases[] = {
      {{{"osc1_octave", 3}}, 69, 440.0},
      {{{"osc1_octave", 0}}, 69, 440.0 / 64.0},
      {{{"osc1_octave", 1}}, 69, 110.0},
      {{{"osc1_octave", 5}}, 69, 1760.0},
      {{{"osc1_key", 0}}, 81, c4},
      {{{"osc1_key", 0}, {"osc1_octave", 4}, {"osc1_tune", 100}}, 40, c4 * 2.0 * std::exp2(1.0 / 12.0)},
      {{{"osc1_octave", 5}}, 127, 0.25 * kPilotTestRate},  // the oscillator's ceiling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    PilotRig rig(pilot_with(c.values), c.note);
    rig.render(1);
    EXPECT_EQ(rig.written, 1U);
    // The phase starts at 0, so after one frame it equals the step, frequency over rate. The
    // ceiling keeps that step at 0.25 or less, so it can't have wrapped.
    EXPECT_NEAR(rig.voice.osc.phase, c.hz / kPilotTestRate, 1e-15);
  }
}

TEST(PilotVoice, SyncRestartsOscillatorTwoWhereOscillatorOneWraps) {
  PilotRig rig(pilot_with({{"osc2_sync", 1}, {"osc2_octave", 4}, {"osc2_tune", 37}, {"mix_osc2", 1}}), 76.0);
  int wraps = 0;
  for (int n = 0; n < 2000; ++n) {
    const double before = rig.voice.osc.phase;
    rig.render(1);
    // The phase moves forward by about 0.0137 a frame, so a smaller value than before can only
    // mean a wrap.
    if (rig.voice.osc.phase < before) {
      wraps += 1;
      // On that frame oscillator 2 has restarted at 0 and taken one step of its own, about 1347 /
      // 48000 = 0.028, whatever its phase was before.
      EXPECT_DOUBLE_EQ(rig.voice.osc2.phase, 659.2551138257398 * 2.0 * std::exp2(37.0 / 1200.0) / kPilotTestRate);
    }
  }
  // 2000 frames at 659.26 Hz hold about 27 wraps; without this bound the check inside the loop
  // could pass by never running.
  EXPECT_GT(wraps, 20);
}

TEST(PilotVoice, TheLfoSquareIsHighOnTheFirstHalf) {
  // 50 Hz: 960 samples a cycle; the LFO row bends the pitch by 100 cents.
  PilotRig rig(pilot_with({{"lfo_wave", 3}, {"lfo_rate", 50}, {"lfo_depth", 1}}));
  std::vector<double> steps;
  for (int n = 0; n < 960; ++n) {
    const double before = rig.voice.osc.phase;
    rig.render(1);
    // Adding 1 after a wrap turns the phase difference back into the true step.
    steps.push_back(rig.voice.osc.phase - before + (rig.voice.osc.phase < before ? 1.0 : 0.0));
  }
  const double up = 440.0 * std::exp2(1.0 / 12.0) / kPilotTestRate;
  const double down = 440.0 * std::exp2(-1.0 / 12.0) / kPilotTestRate;
  EXPECT_NEAR(steps[0], up, 1e-12);
  // The square flips near sample 480. Reading at 470 and 490 stays clear of the edge, where a
  // rounding of the LFO phase could move the flip by a sample.
  EXPECT_NEAR(steps[470], up, 1e-12);
  EXPECT_NEAR(steps[490], down, 1e-12);
  EXPECT_NEAR(steps[950], down, 1e-12);
}

TEST(PilotVoice, SilenceAndTheTuningTone) {
  // Every source out: silent even with the external input up; time runs.
  const EngineDesign quiet = pilot_with({{"mix_osc1_on", 0}, {"mix_osc2_on", 0}, {"mix_osc3_on", 0},
                                         {"mix_noise_on", 0}, {"mix_ext_on", 1}, {"mix_ext", 1}});
  PilotRig silent(quiet);
  EXPECT_EQ(silent.render(64), std::vector<float>(64, 0.0F));
  EXPECT_EQ(silent.voice.sample_counter, 64U);
  EXPECT_EQ(silent.voice.osc.phase, 0.0);

  // The tone alone: 440 Hz at half the volume, whatever the filters and
  // envelopes do.
  std::vector<float> expected;
  double phase = 0.0;
  for (int n = 0; n < 600; ++n) {
    // The phase advances before the sine is taken, so the first expected sample is already one
    // step in, not 0.
    phase += 440.0 / kPilotTestRate;
    if (phase >= 1.0) phase -= std::floor(phase);
    // The comparison below is exact, so the product is formed in double in this order and narrowed
    // to float last. 0.5 * 0.7 peaks at 0.35.
    expected.push_back(static_cast<float>(std::sin(2.0 * std::numbers::pi * phase) * 0.5 * 0.7));
  }
  EngineDesign tone = quiet;
  test::store(tone, {{"tuning_tone", 1}});
  EngineDesign shaped = tone;
  test::store(shaped, {{"filter_hp_on", 1}, {"filter_lp_on", 0}, {"attack", 2}, {"cutoff", 0}});
  EXPECT_EQ(PilotRig(tone).render(600), expected);
  EXPECT_EQ(PilotRig(shaped).render(600), expected);

  // A voice without its state renders zeros and stays as it was.
  PilotRig bare(test::pilot_test_design());
  bare.voice.model_state.reset();
  EXPECT_EQ(bare.render(10), std::vector<float>(10, 0.0F));
  EXPECT_EQ(bare.voice.sample_counter, 0U);
}

TEST(PilotVoice, TheSampleAndHoldStartsFromTheNote) {
  PilotRig rig(test::pilot_test_design(), 64.0);
  // The note number seeds the generator, so equal notes start with equal held values. The product
  // wraps modulo 2^32, and the three shifts are one xorshift step.
  std::uint32_t x = (64U * 0x9E3779B1U) ^ 0x9E3779B9U;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  EXPECT_EQ(rig.state().lfo_rng, x);
  // Scales the full 32-bit range to -1 through 1: x = 0 gives -1 and the largest x gives 1.
  EXPECT_EQ(rig.state().lfo_held, x / 4294967295.0 * 2.0 - 1.0);
  EXPECT_EQ(rig.state().last_out, 0.0);
}

// Two legato keys: the second moves the sounding voice.
struct LegatoRun {
  double from_hz = 0.0;
  std::vector<double> pitches;  // current_hz after each sample of the second key
  // Starts true, so the final check passes only if the voice itself reported the end of its glide.
  bool gliding_at_end = true;
};

// Plays 57 and, without letting it go, 69, so the second key arrives as legato. The block rendered
// in between lets the first key sound and settle at its pitch.
LegatoRun pilot_legato(double glide, std::size_t samples) {
  Engine engine(pilot_with({{"legato", 1}, {"porta", 1}, {"glide", glide}}));
  engine.prepare(kPilotTestRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  (void)engine.note_on(57.0, kPilotTestRate, false);
  engine.render(left, right);
  LegatoRun run;
  run.from_hz = engine.voice()->current_hz;
  (void)engine.note_on(69.0, kPilotTestRate, false);
  EXPECT_TRUE(engine.voice()->gate);
  EXPECT_EQ(engine.voice()->note, 69.0);
  std::vector<float> one(1);
  for (std::size_t n = 0; n < samples; ++n) {
    // One frame per call, so the pitch can be read after every sample.
    engine.render(one, std::span<float>(right).first(1));
    run.pitches.push_back(engine.voice()->current_hz);
  }
  run.gliding_at_end = engine.voice()->gliding;
  return run;
}

TEST(PilotVoice, ALegatoKeyGlidesOverTheGlideTime) {
  const LegatoRun glide = pilot_legato(0.5, 24002);
  EXPECT_EQ(glide.from_hz, 220.0);
  // The glide is linear in Hz, not in cents: each sample adds 220 / 24000 Hz, so half the time
  // gives 330 Hz, not the 311 Hz halfway in semitones.
  const double step = (440.0 - 220.0) / 24000.0;
  EXPECT_NEAR(glide.pitches[0], 220.0 + step, 1e-9);
  EXPECT_NEAR(glide.pitches[11999], 330.0, 1e-6);
  EXPECT_LT(glide.pitches[23998], 440.0);
  // The 24,000th step lands within the rounding of the sum; the next at the
  // latest sets the target itself.
  EXPECT_NEAR(glide.pitches[23999], 440.0, 1e-9);
  EXPECT_EQ(glide.pitches[24000], 440.0);
  EXPECT_FALSE(glide.gliding_at_end);

  const LegatoRun jump = pilot_legato(0.0, 1);
  EXPECT_EQ(jump.pitches[0], 440.0);
}

TEST(PilotVoice, TheHighPassTakesOutWhatLiesBelowItsCorner) {
  // A 55 Hz triangle against a corner at the cutoff knob's top, 16 kHz.
  const auto energy = [](double hp_on) {
    PilotRig rig(pilot_with({{"osc1_wave", 0}, {"osc1_octave", 1}, {"filter_lp_on", 0}, {"filter_hp_on", hp_on},
                             {"filter_space", 4}, {"filter_link", 0}, {"cutoff", 1}, {"sustain", 1}}));
    double sum = 0.0;
    for (const float x : rig.render(9600)) sum += static_cast<double>(x) * x;
    return sum;
  };
  const double open = energy(0);
  // Makes sure the unfiltered voice really sounds, so the ratio below compares against a signal. A
  // ten-thousandth of the energy is 40 dB down.
  EXPECT_GT(open, 100.0);
  EXPECT_LT(energy(1), open * 1e-4);
}

TEST(PilotVoice, FeedbackFiltersAndAVeryLowRateStayFinite) {
  const EngineDesign design = pilot_with({{"mix_ext_on", 1}, {"mix_ext", 1}, {"filter_hp_on", 1},
                                          {"filter_link", 1}, {"env_mod", 1}, {"resonance", 1},
                                          {"bus_lfo_filter", 1}, {"lfo_depth", 1}, {"noise_level", 1}});
  for (const double rate : {30.0, kPilotTestRate}) {
    SCOPED_TRACE(rate);
    PilotRig rig(design, 69.0, rate);
    for (const float x : rig.render(2000)) {
      // ASSERT ends the test at the first bad sample instead of reporting up to 2000 of them.
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::abs(x), 1.0F);
    }
    EXPECT_TRUE(std::isfinite(rig.state().high_pass.ic1));
  }
}

TEST(PilotVoice, SoundsItsNoteTheToneAndFallsSilent) {
  test::SoundCheck check;
  check.release_seconds = 1.5;  // 0.3 s of release from the sustain
  test::expect_sound(test::pilot_test_design(), check, "the Pilot at note 57");
  test::expect_sound(test::instantiate_fixture(test::read_design_fixture("triple")), check,
                     "the instantiated fixture at note 57");
}

TEST(PilotVoice, TheTuningToneSoundsAtTheReferencePitch) {
  // The tone stands in for the voice's output while its switch is on, so it
  // sounds on after the key goes up: only its pitch is measured.
  Engine engine(pilot_with({{"tuning_tone", 1}}));
  engine.prepare(kPilotTestRate);
  (void)engine.note_on(50.0, kPilotTestRate, false);
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<float> held;
  for (int block = 0; block < 60; ++block) {
    engine.render(left, right);
    held.insert(held.end(), left.begin(), left.end());
  }
  // Half of the 0.7 volume, with a little room for float rounding.
  for (const float x : held) ASSERT_LE(std::abs(x), 0.35F + 1e-6F);
  // Key 50 lies near 147 Hz, so a peak within 3 cents of 440 Hz can't come from the key.
  EXPECT_NEAR(1200.0 * std::log2(test::sound_peak_hz(held, 440.0, kPilotTestRate) / 440.0), 0.0, 3.0);
}

TEST(PilotVoice, NotesAllocateAndLockNothing) {
  Engine engine(pilot_with({{"legato", 1}, {"porta", 1}, {"glide", 0.05}, {"filter_hp_on", 1},
                            {"mix_ext_on", 1}, {"mix_ext", 0.3}}));
  engine.prepare(kPilotTestRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // The counters are made after the engine, its prepare call and the buffers, so setup allocations
  // stay out of the count. Anything added to this test that allocates belongs above them.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 64.0, 67.0}) {
      (void)engine.note_on(note, kPilotTestRate, false);  // legato retargets
      engine.render(left, right);
    }
    engine.note_off(67.0);
    engine.all_notes_off();
    for (int block = 0; block < 4; ++block) engine.render(left, right);
    (void)engine.note_on(62.0, kPilotTestRate, false);  // a new voice over the released one
    engine.render(left, right);
    engine.all_notes_off();
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace
}  // namespace engine
