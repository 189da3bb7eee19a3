/*
 * Checks the Clav voice in two ways. The functions for settings, silence, amplitudes and gain are
 * called directly and held to hand-worked numbers, while the render tests play a voice through a
 * real core and compare it with sines summed here, sample by sample. A voice carries its envelope,
 * sample counter and partial phases from one call to the next, so the order and length of the
 * blocks played are part of each expectation. Where the envelope matters, a second voice of the
 * same note is ticked alongside as the reference. The last test drives a whole engine and counts
 * its heap and lock calls.
 */
#include "engine/src/models/generic/voice/clav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/clav_test_design.h"
#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// The natural logarithm of 10. The expected release is seconds times rate divided by this: 2 s at
// 48 kHz is 96,000 / 2.302585, about 41,692 samples.
constexpr double kClavTestLn10 = 2.302585092994046;

// A design's core, whose voices render through the bound path; the Clav
// has one channel, so its second one is a scratch buffer.
struct ClavBench {
  explicit ClavBench(const EngineDesign& design) : core(design) {}
  // Voices are taken from this core and rendered with its values, so a test that changes its
  // design after building the bench must also call values.refresh.
  EngineCore core;

  // Renders the next frames of the voice, going on from where the last call left it. The block
  // settings are built again on each call, so refreshed values take effect with the next block.
  std::vector<float> play(GenericVoice& v, std::size_t frames) {
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    // 9 lies far outside the -1 to 1 of a rendered sample, so a frame the render fails to write
    // can't pass for silence.
    std::vector<float> out(frames, 9.0F);
    std::vector<float> right(frames);
    // The full count is expected back even from a silent voice, one without its state, or a call
    // for no frames.
    EXPECT_EQ(render_design({core.generic_binding, core.values, core.character(), block}, v, out,
                            right),
              frames);
    return out;
  }
};

// Gives the voice's own state, not a copy, so its address can be compared across notes. The voice
// must still hold a Clav state.
ClavState& clav_state_of(GenericVoice& voice) {
  ClavState* state = voice.model_state.as<ClavState>();
  EXPECT_NE(state, nullptr);
  return *state;
}

// A partial's phase within this many turns of its running sum a sample at a
// time keeps its sine within 1e-7 of full scale.
constexpr double kClavPhaseBound = 1e-7 / (2.0 * std::numbers::pi);

// How far apart two phases are around the circle, in turns.
double clav_turns_apart(double a, double b) { return std::abs(std::remainder(a - b, 1.0)); }

// A Clav whose partials are all at `level` percent and phase 0.
ClavSettings clav_flat(double level) {
  ClavSettings s;
  // Settings hold levels as fractions where the controls hold percent, so 50 becomes 0.5.
  s.partials.levels.fill(level / 100.0);
  s.velocity_sens = 0.0;
  return s;
}

// The two ways of reading the controls must agree exactly, with no tolerance. One phase is stored
// beyond its range so that the limits are compared as well as the plain values.
TEST(ClavSettings, TheSlotsReadWhatTheMapsRead) {
  EngineDesign design = test::clav_test_design();
  test::store(design, {{"partial_3", 12.5}, {"phase_3", 400.0}, {"phase_24", 360.0},
                       {"tilt", -40.0}, {"odd_even", 30.0}, {"velocity_sens", 80.0},
                       {"pressure_sens", 60.0}, {"pressure_in", 0.7}, {"detune", -12.0},
                       {"out_volume", -6.0}, {"sustain", 0.3}, {"release", 1.5}});
  const EngineCore core(design);
  const auto* binding = core.generic_binding.model_voice_as<ClavVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const ClavSettings slots = clav_settings(*binding, core.values);
  const ClavSettings map = clav_settings(design, effective_values(design, {}));
  EXPECT_EQ(slots.partials.levels, map.partials.levels);
  EXPECT_EQ(slots.partials.phases, map.partials.phases);
  EXPECT_EQ(slots.tilt, map.tilt);
  EXPECT_EQ(slots.odd_even, map.odd_even);
  EXPECT_EQ(slots.velocity_sens, map.velocity_sens);
  EXPECT_EQ(slots.pressure_sens, map.pressure_sens);
  EXPECT_EQ(slots.pressure_in, map.pressure_in);
  EXPECT_EQ(slots.detune, map.detune);
  EXPECT_EQ(slots.out_volume, map.out_volume);
  EXPECT_EQ(slots.sustain, map.sustain);
  EXPECT_EQ(slots.release, map.release);
  // Percent and degrees: 12.5 % is 0.125; 400 degrees is held to 360, a
  // whole turn, which wraps to 0; 90 degrees a quarter.
  EXPECT_EQ(map.partials.levels[2], 0.125);
  EXPECT_EQ(map.partials.phases[2], 0.0);
  EXPECT_EQ(map.partials.phases[23], 0.0);
  // Partial 2's phase and partial 1's level were not stored above, so these two expectations rest
  // on the test design's own 90 degrees and 100 percent.
  EXPECT_EQ(map.partials.phases[1], 0.25);
  EXPECT_EQ(map.partials.levels[0], 1.0);
}

TEST(ClavSilence, WhenTheVoiceIsSilent) {
  struct Case {
    const char* what;
    bool oscillator;
    std::vector<std::pair<std::string, double>> values;
    bool silent;
  };
  std::vector<std::pair<std::string, double>> all_zero;
  for (int i = 1; i <= 24; ++i) all_zero.emplace_back("partial_" + std::to_string(i), 0.0);
  std::vector<std::pair<std::string, double>> one_left = all_zero;
  // Entry 23 is partial_24, since the names count from 1. A single partial at 1 percent is enough
  // to keep the voice from being silent.
  one_left[23].second = 1.0;
  const std::vector<Case> cases = {
      {"the drawing's timbre", true, {}, false},
      {"no oscillator", false, {}, true},
      {"-60 dB", true, {{"out_volume", -60.0}}, true},
      {"-59.99 dB", true, {{"out_volume", -59.99}}, false},
      {"every partial at 0", true, all_zero, true},
      {"one partial left", true, one_left, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::clav_test_design();
    // Relies on the oscillator being the second feature of the test design; the index must follow
    // if that order changes.
    if (!c.oscillator) design.features.erase(design.features.begin() + 1);
    for (const auto& [name, value] : c.values) design.document.controls[name] = value;
    EXPECT_EQ(clav_silence_note(design, effective_values(design, {})), c.silent);
  }
}

TEST(ClavAmplitudes, PartialsBalanceTiltAndPressure) {
  // 1,000 Hz at 44.1 kHz: 19 partials sound (0.45 x 44,100 = 19,845 Hz).
  const ClavPartialArray a = clav_amplitudes(clav_flat(100.0), 1000.0, 44100.0);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(a[i], i < 19 ? 1.0 : 0.0) << i + 1;
  // A partial exactly at the ceiling still sounds.
  EXPECT_EQ(clav_amplitudes(clav_flat(100.0), 19845.0 / 2.0, 44100.0)[1], 1.0);

  struct Case {
    const char* what;
    double tilt, odd_even, pressure_sens, pressure_in;
    std::size_t partial;  // 1 to 24
    double amplitude;
  };
  // Each partial starts from 0.5. Tilt scales by the partial's number, odd_even only cuts the side
  // it turns away from, and pressure raises the upper end: half pressure adds half as much to
  // partial 24 as full pressure does, 0.5 x 1.5 = 0.75.
  const std::vector<Case> cases = {
      {"tilt 0 leaves partial 6", 0, 0, 0, 0, 6, 0.5},
      {"tilt -100 divides partial 6 by 6", -100, 0, 0, 0, 6, 0.5 / 6.0},
      {"tilt +100 multiplies partial 4 by 4", 100, 0, 0, 0, 4, 2.0},
      {"odd_even +100 silences partial 2", 0, 100, 0, 0, 2, 0.0},
      {"and keeps partial 3", 0, 100, 0, 0, 3, 0.5},
      {"odd_even -100 silences the fundamental", 0, -100, 0, 0, 1, 0.0},
      {"and keeps partial 2", 0, -100, 0, 0, 2, 0.5},
      {"odd_even +50 halves partial 4", 0, 50, 0, 0, 4, 0.25},
      {"full pressure doubles partial 24", 0, 0, 100, 1, 24, 1.0},
      {"and leaves partial 1", 0, 0, 100, 1, 1, 0.5},
      {"half pressure on partial 24", 0, 0, 100, 0.5, 24, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClavSettings s = clav_flat(50.0);
    s.tilt = c.tilt;
    s.odd_even = c.odd_even;
    s.pressure_sens = c.pressure_sens;
    s.pressure_in = c.pressure_in;
    // At 10 Hz partial 24 is only 240 Hz, far below the ceiling, so a zero here can come only from
    // the controls under test.
    EXPECT_NEAR(clav_amplitudes(s, 10.0, 48000.0)[c.partial - 1], c.amplitude, 1e-12);
  }
}

TEST(ClavGain, VelocityVolumeAndTheSumOfPartials) {
  struct Case {
    const char* what;
    double velocity_sens, velocity, out_volume, sum;
    double gain;
  };
  // The gain is 0.4 times the volume, the velocity factor and, for a sum above 1, its reciprocal.
  // Half sensitivity at velocity 100/127 gives 0.5 x 0.787 + 0.5 = 0.894, hence about 0.357. A sum
  // of 4 gives 0.4 / 4 = 0.1, but a sum of 0.5 is not raised.
  const std::vector<Case> cases = {
      {"0 dB at full velocity", 100, 1.0, 0.0, 0.5, 0.4},
      {"sensitivity 0 ignores the velocity", 0, 0.2, 0.0, 1.0, 0.4},
      {"at 100 a velocity of 0 is silent", 100, 0.0, 0.0, 1.0, 0.0},
      {"half sensitivity, velocity 100/127", 50, 100.0 / 127.0, 0.0, 1.0,
       0.4 * (0.5 * 100.0 / 127.0 + 0.5)},
      {"a sum above 1 is divided down", 0, 1.0, 0.0, 4.0, 0.1},
      {"-60 dB is silence", 0, 1.0, -60.0, 1.0, 0.0},
      {"-59.99 dB is about 0.0004", 0, 1.0, -59.99, 1.0, 0.4 * std::pow(10.0, -2.9995)},
      {"+6 dB", 0, 1.0, 6.0, 1.0, 0.4 * std::pow(10.0, 0.3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClavSettings s;
    s.velocity_sens = c.velocity_sens;
    s.out_volume = c.out_volume;
    EXPECT_NEAR(clav_output_gain(s, c.velocity, c.sum), c.gain, 1e-15);
  }
  ClavSettings quiet;
  // Full velocity gives a factor of 1 at any sensitivity, so the default can stand. The exact gain
  // is about 0.0004005, which the wider tolerance allows for.
  quiet.out_volume = -59.99;
  EXPECT_NEAR(clav_output_gain(quiet, 1.0, 1.0), 0.0004, 1e-6);
}

TEST(ClavRender, ASinglePartialIsItsSineUnderTheEnvelope) {
  // Only partial 2 at 50 % and 90 degrees: its sine, scaled by the
  // envelope, the velocity and the volume.
  EngineDesign design = test::clav_test_design();
  for (int i = 1; i <= 24; ++i) {
    test::store(design, {{"partial_" + std::to_string(i), i == 2 ? 50.0 : 0.0},
                         {"phase_" + std::to_string(i), i == 2 ? 90.0 : 0.0}});
  }
  test::store(design, {{"velocity_sens", 0.0}});
  ClavBench bench(design);
  GenericVoice voice = bench.core.take_voice(69.0, 48000.0);
  const std::vector<float> out = bench.play(voice, 480);
  // Never rendered, only its envelope is ticked, once per frame in step with the output.
  GenericVoice reference = bench.core.take_voice(69.0, 48000.0);
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double e = envelope_tick(reference.amp_env);
    // The phase is read before it moves, so frame 0 sits at a quarter turn, where the sine is 1
    // and the output is 0.2 times the envelope. The sum of partials is 0.5, so the gain stays at
    // 0.4.
    const double phase = 0.25 + std::fmod(880.0 * static_cast<double>(n) / 48000.0, 1.0);
    ASSERT_NEAR(out[n], e * 0.5 * std::sin(2.0 * std::numbers::pi * phase) * 0.4, 2e-6) << n;
  }
  EXPECT_EQ(voice.target_hz, 440.0);
  EXPECT_EQ(voice.sample_counter, 480U);
}

TEST(ClavRender, TheFullTimbreStaysWithinTheBoundOfOneSinePerPartial) {
  // All 24 partials with their own start phases, a low note (every partial
  // sounds) and a high one (the upper ones are left out), ten seconds each
  // in blocks of 256: against each partial's exact sine of its running
  // phase, sample by sample.
  for (const double note : {28.0, 93.0}) {
    EngineDesign design = test::clav_test_design();
    for (int i = 1; i <= 24; ++i) test::store(design, {{"phase_" + std::to_string(i), 15.0 * i}});
    test::store(design, {{"tilt", -30.0}, {"odd_even", 20.0}, {"velocity_sens", 0.0}});
    ClavBench bench(design);
    GenericVoice voice = bench.core.take_voice(note, 48000.0);
    GenericVoice reference = bench.core.take_voice(note, 48000.0);
    std::vector<float> fast;
    // 1,875 blocks of 256 are 480,000 frames, the ten seconds at 48 kHz.
    for (int block = 0; block < 1875; ++block) {
      const std::vector<float> out = bench.play(voice, 256);
      fast.insert(fast.end(), out.begin(), out.end());
    }
    const ClavSettings settings = clav_settings(design, effective_values(design, {}));
    // The render writes the pitch into the voice, so it is read after playing.
    const double hz = voice.target_hz;
    const ClavPartialArray amplitudes = clav_amplitudes(settings, hz, 48000.0);
    double sum = 0.0;
    for (const double a : amplitudes) sum += a;
    const double gain = clav_output_gain(settings, reference.level, sum);
    ClavPartialArray phase{};
    std::vector<double> exact(fast.size());
    for (double& x : exact) {
      const double e = envelope_tick(reference.amp_env);
      double partials = 0.0;
      for (std::size_t i = 0; i < kClavPartialCount; ++i) {
        if (amplitudes[i] > 0.0) {
          partials += amplitudes[i] *
                      std::sin(2.0 * std::numbers::pi * (settings.partials.phases[i] + phase[i]));
        }
      }
      // The phases of all 24 partials advance, including those too high to sound, and the voice is
      // held to the same below. The start phase is added only inside the sine and is no part of
      // the running phase.
      for (std::size_t i = 0; i < kClavPartialCount; ++i) {
        const double p = phase[i] + hz * static_cast<double>(i + 1) / 48000.0;
        phase[i] = p - std::floor(p);
      }
      x = std::clamp(e * partials * gain, -1.0, 1.0);
    }
    EXPECT_LT(test::difference_dbfs(fast, exact), test::kExactRenderBoundDb) << note;
    for (std::size_t i = 0; i < kClavPartialCount; ++i) {
      // Measured around the circle because a phase just under 1 and one just over 0 are
      // neighbours: 0.9999 and 0.0001 are 0.0002 apart.
      EXPECT_LT(clav_turns_apart(clav_state_of(voice).partial_phase[i], phase[i]), kClavPhaseBound)
          << note << " partial " << i + 1;
    }
  }
}

TEST(ClavRender, ThePartialsKeepTheirRunningPhasesOverTenMinutes) {
  // The phases move a stretch at a time; summed a sample at a time instead,
  // ten minutes on, every partial is still within kClavPhaseBound of them,
  // far inside 0.001 cent of drift.
  // Note 28 at 48 kHz: every partial sounds.
  EngineDesign design = test::clav_test_design();
  ClavBench bench(design);
  GenericVoice voice = bench.core.take_voice(28.0, 48000.0);
  constexpr int kBlocks = 112500;  // 600 s in blocks of 256
  for (int block = 0; block < kBlocks; ++block) (void)bench.play(voice, 256);
  const double hz = voice.target_hz;
  ClavPartialArray phase{};
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    // Even partial 24 of this note, near 989 Hz, moves only about 0.02 turns a sample, so one
    // subtraction is enough to wrap it.
    const double step = hz * static_cast<double>(i + 1) / 48000.0;
    double p = 0.0;
    for (int n = 0; n < kBlocks * 256; ++n) {
      p += step;
      if (p >= 1.0) p -= 1.0;  // what the floor takes for a step under a turn
    }
    phase[i] = p;
  }
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    EXPECT_LT(clav_turns_apart(clav_state_of(voice).partial_phase[i], phase[i]), kClavPhaseBound)
        << "partial " << i + 1;
  }
}

TEST(ClavRender, SilentCallsRunTheClockAndTheEnvelopeOnly) {
  EngineDesign design = test::clav_test_design();
  ClavBench bench(design);
  GenericVoice voice = bench.core.take_voice(69.0, 48000.0);
  // Gets the phases off zero and the envelope under way, so that frozen phases can be told from
  // ones that were reset.
  bench.play(voice, 100);
  const ClavPartialArray phases = clav_state_of(voice).partial_phase;
  test::store(design,
              {{"out_volume", -60.0}, {"detune", 100.0}, {"sustain", 0.25}, {"release", 2.0}});
  // The core reads its own values, so the stored changes reach the voice only after this.
  bench.core.values.refresh(design);
  const double level = voice.amp_env.level;
  EXPECT_EQ(bench.play(voice, 0).size(), 0U);  // even no frames write the pitch and envelope
  // 100 cents is a twelfth of an octave, which takes 440 Hz to about 466.16 Hz.
  EXPECT_NEAR(voice.target_hz, 440.0 * std::exp2(100.0 / 1200.0), 1e-9);
  EXPECT_EQ(voice.amp_env.sustain, 0.25);
  ASSERT_TRUE(voice.amp_env.release.has_value());
  EXPECT_NEAR(*voice.amp_env.release, 2.0 * 48000.0 / kClavTestLn10, 1e-9);
  EXPECT_EQ(bench.play(voice, 64), std::vector<float>(64, 0.0F));
  // 100 audible frames, none from the empty call and 64 silent ones.
  EXPECT_EQ(voice.sample_counter, 164U);
  EXPECT_NE(voice.amp_env.level, level);
  EXPECT_EQ(clav_state_of(voice).partial_phase, phases);
}

TEST(ClavRender, AVoiceWithoutItsStateRendersZerosAndStaysAsItIs) {
  ClavBench bench(test::clav_test_design());
  GenericVoice voice = bench.core.take_voice(69.0, 48000.0);
  voice.model_state.reset();
  // A marker no note would produce: finding it afterwards shows that the render left before
  // writing the pitch.
  voice.target_hz = 1.0;
  EXPECT_EQ(bench.play(voice, 64), std::vector<float>(64, 0.0F));
  EXPECT_EQ(voice.sample_counter, 0U);
  EXPECT_EQ(voice.target_hz, 1.0);
}

TEST(ClavRender, ANewNoteStartsThePartialsAtZeroInPlace) {
  ClavBench bench(test::clav_test_design());
  GenericVoice voice = bench.core.take_voice(69.0, 48000.0);
  bench.play(voice, 333);
  // 333 frames at 440 Hz are 3.0525 turns, which leaves partial 1 near 0.05 rather than on a whole
  // turn.
  EXPECT_NE(clav_state_of(voice).partial_phase[0], 0.0);
  const ClavState* state = &clav_state_of(voice);
  generic_voice_start(voice, bench.core.generic_binding, bench.core.values, bench.core.character(),
                      60.0);
  // The same address shows that the state was reset where it stood and not built again.
  EXPECT_EQ(&clav_state_of(voice), state);
  EXPECT_EQ(clav_state_of(voice).partial_phase, ClavPartialArray{});
  EXPECT_EQ(voice.level, 100.0 / 127.0);
}

TEST(ClavRender, StaysFiniteAtThirtyHertz) {
  EngineDesign design = test::clav_test_design();
  test::store(design, {{"out_volume", 6.0}, {"tilt", 100.0}});
  ClavBench bench(design);
  // At a rate of 30 Hz, 0.45 of it is 13.5 Hz, below even the fundamental of note 20 at about 26
  // Hz. Volume and tilt are set high to strain the limits further.
  GenericVoice voice = bench.core.take_voice(20.0, 30.0);
  for (const float x : bench.play(voice, 300)) {
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_LE(std::abs(x), 1.0F);
  }
}

TEST(ClavSound, HeldNotesReleaseAndTheFixturePlays) {
  test::expect_sound(test::clav_test_design(), test::SoundCheck{57.0, 220.0, 0.5, 0.4},
                     "the hand-built Clav");
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("clav"));
  // Stops here if the fixture selects another model, since the sound check would then say nothing
  // about the Clav.
  ASSERT_EQ(select_voice_model(fixture), VoiceModel::Clav);
  test::expect_sound(fixture, test::SoundCheck{57.0, 220.0, 0.5, 0.4}, "the Clav fixture");
}

TEST(ClavGuard, NotesAndRendersAllocateAndLockNothing) {
  EngineDesign design = test::clav_test_design();
  // The short release lets the voices die away within each round's closing blocks: 30 x 256 frames
  // are 0.16 s against 0.01 s.
  test::store(design, {{"voices", 3.0}, {"release", 0.01}});
  Engine engine(design);
  engine.prepare(48000.0);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // The counters start only after the engine is prepared and the buffers exist, because that setup
  // may allocate. From here on, nothing in the loop may add to the heap, so new test code that
  // allocates belongs above.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  // Three voices: the fourth note steals, the repeated one starts again.
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 62.0, 64.0, 65.0, 64.0}) {
      (void)engine.note_on(note, 48000.0, false);
      // A block follows each note, so starting, stealing and repeating are counted together with
      // the rendering after them.
      engine.render(left, right);
    }
    engine.note_off(62.0);
    engine.render(left, right);
    engine.all_notes_off();
    for (int block = 0; block < 30; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace
}  // namespace engine
