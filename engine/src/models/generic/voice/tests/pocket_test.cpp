/*
 * Checks one voice model by rendering single voices and measuring the samples, the envelope fields
 * and the model's state they leave behind. Most tests build a design, store control values in it,
 * hand it to a PocketBench, take a voice and render through the bench. The bench copies the
 * design, so values stored in the test's own design count when they are set before the bench is
 * built; later changes go through the bench's set(). Expected figures are worked out from
 * frequencies, times and gains, or taken from a second render that differs in one setting. The
 * last two tests go further out, to the shared sound check and to a whole Engine.
 */
#include "engine/src/models/generic/voice/pocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/pocket_test_design.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// Natural logarithm of 10. An exponential with a time constant of seconds * rate / ln 10 samples
// falls to a tenth over those seconds: 0.05 s at 48 kHz gives 2400 / 2.3026, about 1042.3 samples.
// The release checks compare against this figure.
constexpr double kPocketTestLn10 = 2.302585092994046;

// One voice of the design rendered through the bound path.
struct PocketBench {
  // The core is built from the member copy, not from the argument, so design must stay declared
  // above core: members are initialised in declaration order.
  explicit PocketBench(const EngineDesign& d) : design(d), core(design) {}
  EngineDesign design;
  EngineCore core;
  // Scratch handed to the renderer. Its 65536 floats are the ceiling for one render call, since
  // render() takes a piece as long as the output; the longest call here is 63360 frames.
  std::vector<float> spare = std::vector<float>(1 << 16, 0.0F);

  // Changes controls while a voice is sounding. Rendering reads core.values, so the refresh is
  // what carries the stored values to the next render call.
  void set(std::initializer_list<std::pair<std::string, double>> values) {
    test::store(design, values);
    core.values.refresh(design);
  }
  // Note 57 is A3, 220 Hz, the base of the expected pitches below; note 45 is an octave lower at
  // 110 Hz.
  GenericVoice voice(double note = 57.0, double rate = 48000.0) { return core.take_voice(note, rate); }
  std::size_t render(GenericVoice& v, std::span<float> out) {
    // Worked out again on each call from the current values, so a set() between two renders takes
    // effect at the second, even when that one asks for no frames.
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender r{core.generic_binding, core.values, core.character(), block};
    return render_design(r, v, out, std::span<float>(spare).first(out.size()));
  }
  std::vector<float> play(GenericVoice& v, std::size_t frames) {
    // Prefilled with 9, well outside the range of plus or minus 1, so a frame the renderer leaves
    // unwritten shows up in the samples.
    std::vector<float> out(frames, 9.0F);
    EXPECT_EQ(render(v, out), frames);
    return out;
  }
};

// The reference points into the voice's own state, so tests can plant values through it; it must
// not be kept once model_state is reset.
PocketState& pocket_state_of(GenericVoice& voice) {
  PocketState* state = voice.model_state.as<PocketState>();
  EXPECT_NE(state, nullptr);
  return *state;
}

// The magnitude of the component at `hz` over the whole of `x`.
double pocket_component(const std::vector<float>& x, double hz, double rate) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += x[n] * std::cos(phase);
    im += x[n] * std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(x.size());
}

// Settings can be read through the binding's slots or by name from a map of values. Both routes
// must agree exactly, hence the plain equality on each field rather than a tolerance.
TEST(PocketSettings, TheSlotsReadWhatTheMapsRead) {
  EngineDesign design = test::pocket_test_design();
  // Values are moved off round settings so that a slot wired to the wrong control is likely to
  // differ. The fractional mode 2.4 must resolve to Tape on both routes.
  test::store(design, {{"mode", 2.4}, {"shape", 0.8}, {"mod", 0.3}, {"env", 0.25}, {"filter", 0.7},
                       {"fx", 0.6}, {"volume", 0.9}, {"tape_speed", 0.2}, {"oct_up", 1.0},
                       {"tuning", 35.0}, {"mic", 0.0}, {"line", 1.0}});
  const EngineCore core(design);
  const auto* binding = core.generic_binding.model_voice_as<PocketVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const PocketSettings slots = pocket_settings(*binding, core.values);
  const PocketSettings map = pocket_settings(design, effective_values(design, {}));
  EXPECT_EQ(slots.mode, map.mode);
  EXPECT_EQ(slots.mode, PocketMode::Tape);
  EXPECT_EQ(slots.shape, map.shape);
  EXPECT_EQ(slots.mod, map.mod);
  EXPECT_EQ(slots.env_seconds, map.env_seconds);
  EXPECT_EQ(slots.cutoff_hz, map.cutoff_hz);
  EXPECT_EQ(slots.fx, map.fx);
  EXPECT_EQ(slots.volume, map.volume);
  EXPECT_EQ(slots.tape_speed, map.tape_speed);
  EXPECT_EQ(slots.oct_up, map.oct_up);
  EXPECT_EQ(slots.oct_down, map.oct_down);
  EXPECT_EQ(slots.tuning, map.tuning);
  EXPECT_EQ(slots.ext_patch, map.ext_patch);
  EXPECT_EQ(slots.mic, map.mic);
  EXPECT_EQ(slots.line, map.line);
}

// Envelope time is exponential: 0.002 * 2000^env seconds, from 2 ms at 0 to 4 s at 1. Cases that
// leave env alone expect the test design's 0.54, about 0.121 s, so changing that default means
// changing these figures.
TEST(PocketSettings, Mappings) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> values;
    double env_seconds, cutoff_hz, fx;
    bool mic, line;
  };
  const std::vector<Case> cases = {
      {"the ends of env and filter", {{"env", 0.0}, {"filter", 0.0}, {"fx", 0.5}}, 0.002, 20.0, 0.5,
       false, false},
      {"the tops", {{"env", 1.0}, {"filter", 1.0}}, 4.0, 20000.0, 0.0, false, false},
      {"mixer mode reads no echo", {{"mode", 3.0}, {"fx", 1.0}}, 0.002 * std::pow(2000.0, 0.54),
       20000.0, 0.0, false, false},
      {"the mic, patched, whatever the line", {{"mic", 1.0}, {"line", 1.0}},
       0.002 * std::pow(2000.0, 0.54), 20000.0, 0.0, true, false},
      {"the line, patched", {{"line", 1.0}}, 0.002 * std::pow(2000.0, 0.54), 20000.0, 0.0, false,
       true},
      {"nothing unpatched", {{"ext_patch", 0.0}, {"mic", 1.0}, {"line", 1.0}},
       0.002 * std::pow(2000.0, 0.54), 20000.0, 0.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::pocket_test_design();
    for (const auto& [name, value] : c.values) design.document.controls[name] = value;
    const PocketSettings s = pocket_settings(design, effective_values(design, {}));
    EXPECT_NEAR(s.env_seconds, c.env_seconds, 1e-12);
    EXPECT_NEAR(s.cutoff_hz, c.cutoff_hz, 1e-9);
    EXPECT_EQ(s.fx, c.fx);
    EXPECT_EQ(s.mic, c.mic);
    EXPECT_EQ(s.line, c.line);
  }
}

TEST(PocketState, TheEchoLineIsBuiltForTheRateAndClearedInPlace) {
  EXPECT_EQ(pocket_echo_length(48000.0), 15840U);  // 0.33 s
  EXPECT_EQ(pocket_echo_length(44100.0), 14553U);
  EXPECT_EQ(pocket_echo_length(1000.0), 2640U);  // never shorter than at 8 kHz

  PocketBench bench(test::pocket_test_design());
  GenericVoice voice = bench.voice();
  PocketState& state = pocket_state_of(voice);
  ASSERT_EQ(state.echo.size(), 15840U);
  // Moves the phases, the echo index and the hit clock off zero, so the zeros checked later show a
  // real reset.
  bench.play(voice, 512);
  state.echo[100] = 0.5F;
  state.hold_latched = true;
  state.restart();
  // Taken before the voice starts again, to tell clearing the line from replacing it.
  const float* line = state.echo.data();
  generic_voice_start(voice, bench.core.generic_binding, bench.core.values, bench.core.character(),
                      60.0);
  PocketState& again = pocket_state_of(voice);
  EXPECT_EQ(again.echo.data(), line);  // the same line, not a new one
  EXPECT_EQ(again.echo, std::vector<float>(15840, 0.0F));
  EXPECT_EQ(again.echo_index, 0U);
  EXPECT_EQ(again.osc_phase, 0.0);
  EXPECT_EQ(again.mod_phase, 0.0);
  EXPECT_EQ(again.hit_clock, 0U);
  EXPECT_EQ(again.last_out, 0.0F);
  EXPECT_FALSE(again.restart_pending);
  EXPECT_FALSE(again.hold_latched);
}

// A call for zero frames must still update pitch, sustain and release, because a host may change a
// control between blocks of any size.
TEST(PocketRender, OncePerCallSettingsEvenForNoFrames) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> values;
    double pitch_factor;
    double release_seconds;
  };
  // About 0.121 s, the envelope time of the test design's own env setting.
  const double env_default = 0.002 * std::pow(2000.0, 0.54);
  // Pitch factors multiply 220 Hz: tape speed 0 gives 110 and 1 gives 440, while an octave up plus
  // 100 cents gives 2 * 1.0595 * 220, about 466.2 Hz. For the drum at env 0, the 2 ms envelope is
  // below the 50 ms floor, so the floor wins.
  const std::vector<Case> cases = {
      {"as played", {}, 1.0, env_default},
      {"tape speed 0 an octave down", {{"tape_speed", 0.0}}, 0.5, env_default},
      {"tape speed 1 an octave up", {{"tape_speed", 1.0}}, 2.0, env_default},
      {"octave up and down cancel", {{"oct_up", 1.0}, {"oct_down", 1.0}}, 1.0, env_default},
      {"octave up with 100 cents", {{"oct_up", 1.0}, {"tuning", 100.0}}, 2.0 * std::exp2(1.0 / 12.0),
       env_default},
      {"a drum's release is at least 50 ms", {{"mode", 1.0}, {"env", 0.0}}, 1.0, 0.05},
      {"a synth's follows env", {{"env", 0.0}}, 1.0, 0.002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::pocket_test_design();
    for (const auto& [name, value] : c.values) design.document.controls[name] = value;
    PocketBench bench(design);
    GenericVoice voice = bench.voice(57.0);
    // Cleared first, so the pitch found afterwards must have been written by the empty render.
    voice.target_hz = 0.0;
    EXPECT_EQ(bench.render(voice, {}), 0U);
    EXPECT_NEAR(voice.target_hz, 220.0 * c.pitch_factor, 1e-9);
    EXPECT_EQ(voice.amp_env.sustain, 1.0);
    ASSERT_TRUE(voice.amp_env.release.has_value());
    EXPECT_NEAR(*voice.amp_env.release, c.release_seconds * 48000.0 / kPocketTestLn10, 1e-6);
    // No frames were asked for, so the voice's clock must not have moved.
    EXPECT_EQ(voice.sample_counter, 0U);
  }
}

TEST(PocketRender, ShapesMorphFromTriangleThroughSaw) {
  // A low note under the open filter: the second harmonic tells the waves
  // apart (none in a triangle, half the fundamental in a saw).
  struct Case {
    double shape;
    double second_over_first;
    double tolerance;
  };
  for (const Case c : {Case{0.0, 0.0, 0.01}, Case{0.5, 0.5, 0.02}}) {
    SCOPED_TRACE(c.shape);
    EngineDesign design = test::pocket_test_design();
    test::store(design, {{"shape", c.shape}, {"env", 1.0}, {"ext_patch", 0.0}});
    PocketBench bench(design);
    GenericVoice voice = bench.voice(45.0);  // 110 Hz
    // The first 100 ms are thrown away to keep the onset out of the measurement.
    bench.play(voice, 4800);
    // One second at 48 kHz holds whole cycles of both 110 and 220 Hz, so neither component leaks
    // into the other.
    const std::vector<float> held = bench.play(voice, 48000);
    const double first = pocket_component(held, 110.0, 48000.0);
    const double second = pocket_component(held, 220.0, 48000.0);
    // Guards the ratio below: with a nearly silent fundamental it would say nothing about the
    // wave.
    EXPECT_GT(first, 0.05);
    EXPECT_NEAR(second / first, c.second_over_first, c.tolerance);
  }
}

TEST(PocketRender, TheEchoRepeatsAThirdOfASecondLaterAndMixerModeMutesIt) {
  const std::size_t line = 15840;
  const auto render = [&](double mode, double fx) {
    EngineDesign design = test::pocket_test_design();
    test::store(design, {{"mode", mode}, {"fx", fx}, {"volume", 0.4}, {"ext_patch", 0.0}});
    PocketBench bench(design);
    GenericVoice voice = bench.voice();
    return bench.play(voice, line + 2000);
  };
  const std::vector<float> dry = render(0.0, 0.0);
  const std::vector<float> wet = render(0.0, 1.0);
  // Until one line length has passed, the echo reads the zeros it started with, so wet and dry
  // must match bit for bit.
  for (std::size_t i = 0; i < line; ++i) ASSERT_EQ(wet[i], dry[i]) << i;
  // The line's first pass holds the dry samples, fed back at 0.45.
  for (std::size_t i = 0; i < 2000; ++i) {
    const double expected = static_cast<double>(dry[line + i]) + static_cast<double>(dry[i]);
    // Room for float rounding in the sum, nothing more.
    ASSERT_NEAR(wet[line + i], expected, 2e-7) << i;
  }
  EXPECT_EQ(render(3.0, 1.0), dry);  // the mixer takes the echo out
}

// A drum hit over within the echo's first pass comes back once a line
// length later at the echo amount (a half here), and each repeat after
// that at 0.45 of the one before.
TEST(PocketRender, EachRepeatOfTheEchoIsFortyFiveHundredthsOfTheOneBefore) {
  const std::size_t line = 15840;
  EngineDesign design = test::pocket_test_design();
  test::store(design, {{"mode", 1.0}, {"env", 0.0}, {"shape", 0.0}, {"fx", 0.5}, {"ext_patch", 0.0}});
  PocketBench bench(design);
  GenericVoice voice = bench.voice();
  // Four line lengths: the hit itself, then three repeats.
  const std::vector<float> out = bench.play(voice, 4 * line);
  // Root of the summed squares over the k-th line length. Scaling a signal by g scales this by g,
  // so the ratio of two passes is the gain between them.
  const auto pass = [&](std::size_t k) {
    double energy = 0.0;
    for (std::size_t i = k * line; i < (k + 1) * line; ++i) energy += static_cast<double>(out[i]) * out[i];
    return std::sqrt(energy);
  };
  ASSERT_GT(pass(0), 0.1);
  // The first step is the echo amount and the later ones the feedback, so relative to the hit the
  // passes stand at 1, 0.5, 0.225 and 0.10125.
  const double over_the_one_before[] = {0.5, 0.45, 0.45};
  for (std::size_t k = 1; k < 4; ++k) {
    EXPECT_NEAR(pass(k) / pass(k - 1), over_the_one_before[k - 1], 1e-5) << k;
  }
}

// The output stage gives 0.8 of the voice: through the open filter, at full
// volume and sustain, a triangle's fundamental (8 / pi^2 of its peak) and a
// saw's (2 / pi) are heard at 0.8 of that.
TEST(PocketRender, TheOutputIsEightTenthsOfTheVoice) {
  struct Case {
    double shape;
    double fundamental;
  };
  for (const Case c : {Case{0.0, 8.0 / (std::numbers::pi * std::numbers::pi)}, Case{0.5, 2.0 / std::numbers::pi}}) {
    SCOPED_TRACE(c.shape);
    EngineDesign design = test::pocket_test_design();
    test::store(design, {{"shape", c.shape}, {"ext_patch", 0.0}});
    PocketBench bench(design);
    GenericVoice voice = bench.voice(45.0);  // 110 Hz: a second holds whole cycles
    bench.play(voice, 4800);
    const std::vector<float> held = bench.play(voice, 48000);
    // Doubling turns the measured half amplitude into the full one: about 0.648 is expected for
    // the triangle and 0.509 for the saw.
    EXPECT_NEAR(2.0 * pocket_component(held, 110.0, 48000.0), 0.8 * c.fundamental, 2e-3);
  }
}

TEST(PocketRender, AnUnmodulatedCallSoundsAsAVanishingModulation) {
  for (const double mode : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(mode);
    const auto render = [&](double mod) {
      EngineDesign design = test::pocket_test_design();
      test::store(design, {{"mode", mode}, {"mod", mod}, {"filter", 0.6}, {"shape", 0.9}});
      PocketBench bench(design);
      GenericVoice voice = bench.voice();
      return bench.play(voice, 3000);
    };
    // 1e-300 isn't zero, so it fails a test for no modulation, yet it is lost when added to any
    // ordinary double. Exact equality therefore holds a shortcut for zero to the same samples as
    // the general path.
    EXPECT_EQ(render(0.0), render(1e-300));
  }
}

TEST(PocketRender, TheInputTakesTheOutputBackWhenPatched) {
  // A fresh bench and voice for each run, so two runs differ by their controls alone and can be
  // compared sample for sample.
  const auto render = [&](std::initializer_list<std::pair<std::string, double>> values) {
    EngineDesign design = test::pocket_test_design();
    test::store(design, values);
    PocketBench bench(design);
    GenericVoice voice = bench.voice();
    return bench.play(voice, 2000);
  };
  const std::vector<float> open = render({{"ext_patch", 0.0}});
  EXPECT_EQ(render({{"ext_patch", 1.0}}), open);  // patched, with neither key, nothing comes in
  EXPECT_EQ(render({{"ext_patch", 0.0}, {"mic", 1.0}, {"line", 1.0}}), open);
  // Here ext_patch keeps the test design's own setting, which is patched, as the difference from
  // the open run shows.
  const std::vector<float> mic = render({{"mic", 1.0}});
  EXPECT_NE(mic, open);
  EXPECT_EQ(render({{"mic", 1.0}, {"line", 1.0}}), mic);  // the mic's gain whatever the line says
  EXPECT_NE(render({{"line", 1.0}}), mic);
}

TEST(PocketRender, ADrumHitDecaysOverTenMillisecondsAtTheShortestEnvelope) {
  // The triangle (no noise at shape 0) under the hit's own decay: from the
  // 10-20 ms stretch to the 50-60 ms one its peaks fall by about e^-4.
  EngineDesign design = test::pocket_test_design();
  test::store(design, {{"mode", 1.0}, {"env", 0.0}, {"shape", 0.0}, {"ext_patch", 0.0}});
  PocketBench bench(design);
  GenericVoice voice = bench.voice();
  const std::vector<float> hit = bench.play(voice, 2880);
  const auto peak = [&](std::size_t from, std::size_t to) {
    float most = 0.0F;
    for (std::size_t n = from; n < to; ++n) most = std::max(most, std::abs(hit[n]));
    return static_cast<double>(most);
  };
  // Frames 2400 to 2880 are 50-60 ms and 480 to 960 are 10-20 ms. Forty milliseconds at a 10 ms
  // time constant leave e^-4, about 0.018, which the bounds bracket loosely because peaks depend
  // on where the wave stands.
  const double ratio = peak(2400, 2880) / peak(480, 960);
  EXPECT_GT(ratio, 0.010);
  EXPECT_LT(ratio, 0.025);
  // The release keeps its 50 ms floor although the hit itself decays faster.
  EXPECT_NEAR(*voice.amp_env.release, 0.05 * 48000.0 / kPocketTestLn10, 1e-9);
}

TEST(PocketRender, HoldLatchesTheReleaseUntilItGoesOff) {
  EngineDesign design = test::pocket_test_design();
  test::store(design, {{"hold", 1.0}});
  PocketBench bench(design);
  GenericVoice voice = bench.voice();
  bench.play(voice, 256);
  // With hold on, the release is remembered in hold_latched instead of closing the gate.
  voice_release(bench.core.voice_binding, bench.core.values, voice);
  EXPECT_TRUE(voice.gate);
  EXPECT_TRUE(pocket_state_of(voice).hold_latched);
  bench.play(voice, 256);
  EXPECT_EQ(voice.amp_env.stage, kStageDecay);  // sounds on
  bench.set({{"hold", 0.0}});
  // Read before the next render, which is the call that starts the release; release_from must
  // equal it so the fade begins where the sound stands, without a jump.
  const double level = voice.amp_env.level;
  EXPECT_EQ(bench.render(voice, {}), 0U);  // the first call after hold goes off
  EXPECT_FALSE(voice.gate);
  EXPECT_FALSE(pocket_state_of(voice).hold_latched);
  EXPECT_EQ(voice.amp_env.stage, kStageRelease);
  EXPECT_EQ(voice.amp_env.release_from, level);
}

TEST(PocketRender, ARestartOrANewVoiceStartsTheHit) {
  EngineDesign design = test::pocket_test_design();
  test::store(design, {{"mode", 1.0}});
  PocketBench bench(design);
  GenericVoice voice = bench.voice();
  const std::vector<float> first = bench.play(voice, 300);
  EXPECT_EQ(pocket_state_of(voice).hit_clock, 300U);
  bench.play(voice, 100);
  EXPECT_EQ(pocket_state_of(voice).hit_clock, 400U);
  // Restarts the model's state without starting the voice again. The next render, even an empty
  // one, acts on it: hit_clock returns to 0 while the voice's own sample_counter stays at 400.
  voice.model_state.get()->restart();
  EXPECT_EQ(bench.render(voice, {}), 0U);
  EXPECT_EQ(pocket_state_of(voice).hit_clock, 0U);
  EXPECT_FALSE(pocket_state_of(voice).restart_pending);
  EXPECT_EQ(voice.sample_counter, 400U);
}

TEST(PocketRender, AVoiceWithoutItsStateRendersZerosAndStaysAsItIs) {
  PocketBench bench(test::pocket_test_design());
  GenericVoice voice = bench.voice();
  voice.model_state.reset();
  // The missing state must yield written zeros and a full frame count, not an early return that
  // leaves the 9s in the buffer.
  EXPECT_EQ(bench.play(voice, 64), std::vector<float>(64, 0.0F));
  EXPECT_EQ(voice.sample_counter, 0U);
  EXPECT_EQ(voice.amp_env.level, 0.0);
}

TEST(PocketRender, EveryModeStaysFiniteAtThirtyHertz) {
  for (const double mode : {0.0, 1.0, 2.0, 3.0}) {
    SCOPED_TRACE(mode);
    EngineDesign design = test::pocket_test_design();
    test::store(design, {{"mode", mode}, {"mod", 1.0}, {"fx", 1.0}, {"mic", 1.0}, {"shape", 1.0}});
    PocketBench bench(design);
    // At 30 Hz half the rate is 15 Hz, so the note at about 262 Hz and even the filter's lowest
    // cutoff of 20 Hz lie above it. The output must still be finite and within 1.
    GenericVoice voice = bench.voice(60.0, 30.0);
    // Makes sure the voice really runs at 30 Hz and wasn't given some higher rate, which would
    // empty the test of meaning.
    ASSERT_EQ(voice.rate, 30.0);
    for (const float x : bench.play(voice, 300)) {
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::abs(x), 1.0F);
    }
  }
}

TEST(PocketSound, HeldNotesReleaseAndTheFixturePlays) {
  // A note the fundamental of the triangle finds cleanly, with a short
  // envelope so its release ends soon. (The tape mode's wow moves the pitch
  // by up to 11 cents on purpose.)
  for (const double mode : {0.0, 3.0}) {
    EngineDesign design = test::pocket_test_design();
    test::store(design, {{"shape", 0.0}, {"env", 0.3}, {"mode", mode}, {"ext_patch", 0.0}});
    test::expect_sound(design, test::SoundCheck{57.0, 220.0, 0.5, 0.1},
                       "the hand-built Pocket in mode " + std::to_string(mode));
  }
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("pocket"));
  // Stops here if the fixture picks another model, since the sound check alone couldn't tell which
  // one played.
  ASSERT_EQ(select_voice_model(fixture), VoiceModel::Pocket);
  // Env 0.3 is 0.002 * 2000^0.3, about 20 ms.
  test::store(fixture, {{"env", 0.3}});
  test::expect_sound(fixture, test::SoundCheck{57.0, 220.0, 0.5, 0.1}, "the Pocket fixture");
}

TEST(PocketGuard, NotesAndRendersAllocateAndLockNothing) {
  EngineDesign design = test::pocket_test_design();
  test::store(design, {{"mod", 0.5}, {"fx", 0.5}, {"hold", 0.0}});
  Engine engine(design);
  engine.prepare(48000.0);
  std::array<float, 512> buffers{};
  const std::span<float> left = std::span<float>(buffers).first(256);
  const std::span<float> right = std::span<float>(buffers).last(256);
  // The counters start after the engine is built and prepared, so setup may allocate; what counts
  // is the notes and renders from here on.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  // One voice: each note steals the one before; the last is let go.
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 62.0, 64.0, 65.0, 60.0}) {
      (void)engine.note_on(note, 48000.0, false);
      engine.render(left, right);
    }
    engine.note_off(60.0);
    // Twenty blocks of 256 are 5120 frames, about 107 ms, so rendering after the note-off is
    // covered as well before the next round strikes again.
    for (int block = 0; block < 20; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace
}  // namespace engine
