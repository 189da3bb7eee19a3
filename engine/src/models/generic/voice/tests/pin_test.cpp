#include "engine/src/models/generic/voice/pin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/pin_test_design.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// ---- the reverb ----------------------------------------------------------

using PinLengths = std::array<std::size_t, 6>;  // four combs, two all-passes

PinLengths pin_lengths_of(const PinReverbChannel& channel) {
  PinLengths out{};
  for (std::size_t k = 0; k < 4; ++k) out[k] = channel.combs[k].line.samples.size();
  for (std::size_t k = 0; k < 2; ++k) out[4 + k] = channel.allpasses[k].samples.size();
  return out;
}

TEST(PinStateNew, LineLengthsFollowTheRate) {
  struct Case {
    double rate;
    PinLengths left;
    PinLengths right;
  };
  const Case cases[] = {
      {44100.0, {1557, 1617, 1491, 1422, 225, 556}, {1580, 1640, 1514, 1445, 248, 579}},
      // 1617 * 48000 / 44100 is 1760 exactly.
      {48000.0, {1694, 1760, 1622, 1547, 244, 605}, {1719, 1785, 1647, 1572, 269, 630}},
      // Here the product divides evenly where a ratio taken first falls short.
      {199332.0, {7037, 7308, 6739, 6427, 1017, 2513}, {7141, 7412, 6843, 6531, 1120, 2617}},
      {30.0, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {0.0, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {std::nan(""), {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const PinState state = pin_state_new(c.rate);
    EXPECT_EQ(pin_lengths_of(state.reverb_left), c.left) << c.rate;
    EXPECT_EQ(pin_lengths_of(state.reverb_right), c.right) << c.rate;
    EXPECT_EQ(state.trap_stage, 1);
    EXPECT_TRUE(state.last_gate);
    EXPECT_FALSE(state.restart_pending);
  }
}

TEST(PinReadOut, WorkedStep) {
  PinReverbChannel ch;
  ch.combs[0].line.samples = {1.0};
  ch.combs[0].filter = 0.5;
  ch.combs[1].line.samples = {0.5, 7.0};
  ch.combs[2].line.samples = {0.0};
  ch.combs[3].line.samples = {0.0};
  ch.allpasses[0].samples = {0.2};
  ch.allpasses[1].samples = {-0.4, 3.0};
  // Combs: outs 1 and 0.5 (s = 1.5), stores 0.9 and 0.4; all-passes: e 0.2
  // gives s = -1.3, then e -0.4 gives s = 0.9.
  EXPECT_DOUBLE_EQ(pin_read_out(ch, 0.25), 0.225);
  EXPECT_DOUBLE_EQ(ch.combs[0].filter, 0.9);
  EXPECT_DOUBLE_EQ(ch.combs[0].line.samples[0], 0.9 * 0.84 + 0.25);
  EXPECT_DOUBLE_EQ(ch.combs[1].line.samples[0], 0.4 * 0.84 + 0.25);
  EXPECT_DOUBLE_EQ(ch.combs[2].line.samples[0], 0.25);
  EXPECT_DOUBLE_EQ(ch.allpasses[0].samples[0], 0.2 * 0.5 + 1.5);
  EXPECT_DOUBLE_EQ(ch.allpasses[1].samples[0], -0.4 * 0.5 - 1.3);
  EXPECT_EQ(ch.combs[0].line.position, 0u);
  EXPECT_EQ(ch.combs[1].line.position, 1u);
  EXPECT_EQ(ch.allpasses[1].position, 1u);
}

// An impulse comes back first through the shortest comb, after its length.
TEST(PinReadOut, ImpulseReturnsAfterTheShortestComb) {
  PinState state = pin_state_new(44100.0);
  for (auto [channel, shortest] :
       {std::pair{&state.reverb_left, 1422}, std::pair{&state.reverb_right, 1445}}) {
    EXPECT_EQ(pin_read_out(*channel, 1.0), 0.0);
    for (int n = 1; n < shortest; ++n) ASSERT_EQ(pin_read_out(*channel, 0.0), 0.0) << n;
    EXPECT_EQ(pin_read_out(*channel, 0.0), 0.25);
  }
}

// ---- the matrix sockets and the settings ---------------------------------

TEST(PinSocketGain, NearestPositionPicksThePin) {
  const std::pair<double, double> cases[] = {
      {0.0, 0.0},  {0.4, 0.0},  {0.5, 0.25}, {1.0, 0.25}, {2.0, 0.5},  {2.4, 0.5},
      {2.5, 0.75},  // halves go away from zero: red
      {3.0, 0.75}, {3.49, 0.75}, {4.0, 1.0}, {4.5, 0.0}, {-1.0, 0.0}, {std::nan(""), 0.0},
      {1e300, 0.0},
  };
  for (const auto& [value, gain] : cases) EXPECT_EQ(pin_socket_gain(value), gain) << value;
}

// The settings the audio thread reads by slot are the ones the map form
// reads by name, tapers, calibrations and sockets included.
TEST(PinSettings, SlotFormReadsWhatTheMapFormReads) {
  EngineDesign design = test::pin_test_design();
  ControlTaper audio;
  audio.control = "cutoff";
  audio.taper = 1;
  ControlTaper reverse;
  reverse.control = "width";
  reverse.taper = 2;
  design.tapers = {audio, reverse};
  test::store(design, {{"cutoff", 0.7}, {"width", 0.3}, {"resonance", 0.4}, {"env_mod", 0.6},
                       {"osc1_range", 0.6}, {"osc3_shape", 2.5}, {"osc1_sym", 0.01}, {"decay", 1.0},
                       {"pm0707", 2.4}, {"pm1315", 2.5}, {"pm0002", 0.4}, {"osc2_pulse", 0.7},
                       {"stick_x", -0.5}, {"out_centre", 0.25}, {"in_level2", 0.5}});
  CircuitCharacter character;
  character.decay_scale = 0.5;
  character.detune_cents = 3.0;
  character.resonance_loss = 0.25;
  character.control_trims.emplace("cutoff", ControlTrim{0.9, 0.05, 1.1});
  EngineCore core(design);
  core.set_character(&character);
  const PinVoiceBinding* binding = core.generic_binding.model_voice_as<PinVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const PinSettings slots = pin_settings(*binding, core.values, character);
  const PinSettings map = pin_settings(design, effective_values(design, {}), character);
  const auto fields = [](const PinSettings& s) {
    return std::vector<double>{
        s.tuning,    s.attack,      s.env_on,      s.decay,       s.env_off,     double(s.env_trig),
        s.osc1_freq, s.osc2_freq,   s.osc3_rate,   double(s.osc1_range), double(s.osc3_shape),
        s.width1,    s.width2,      s.sym1,        s.sym2,        s.osc3_level,  s.levels[5],
        s.cutoff_hz, s.resonance,   s.env_mod,     s.stick_x,     s.stick_y,     s.volume,
        s.out_filter, s.out_centre, s.rev_level,   s.in_drive1,   s.in_drive2,   double(s.ext_patch)};
  };
  EXPECT_EQ(fields(slots), fields(map));
  EXPECT_DOUBLE_EQ(slots.tuning, 3.0);
  EXPECT_DOUBLE_EQ(slots.decay, 0.5);
  EXPECT_EQ(slots.osc1_range, 1);
  EXPECT_EQ(slots.osc3_shape, 3);
  EXPECT_DOUBLE_EQ(slots.sym1, 0.02);
  EXPECT_DOUBLE_EQ(slots.resonance, 0.4 * 0.75);
  EXPECT_DOUBLE_EQ(slots.env_mod, 3.0);
  EXPECT_DOUBLE_EQ(slots.stick_x, -0.25);
  EXPECT_DOUBLE_EQ(slots.in_drive2, 2.0);
  ASSERT_EQ(slots.pins.count, map.pins.count);
  ASSERT_EQ(slots.pins.count, 2U);  // 0.4 in the first input's socket is no pin
  for (std::size_t k = 0; k < slots.pins.count; ++k) {
    EXPECT_EQ(slots.pins.routes[k].row, map.pins.routes[k].row);
    EXPECT_EQ(slots.pins.routes[k].column, map.pins.routes[k].column);
    EXPECT_EQ(slots.pins.routes[k].gain, map.pins.routes[k].gain);
  }
  EXPECT_EQ(slots.pins.routes[0].gain, 0.5);   // 2.4: green
  EXPECT_EQ(slots.pins.routes[1].gain, 0.75);  // 2.5: red
  EXPECT_EQ(slots.pins.routes[1].row, 13);
  EXPECT_EQ(slots.pins.routes[1].column, 15);
  core.set_character(nullptr);
}

// ---- the render ----------------------------------------------------------

// One bound voice rendered straight through the Pin's render, both
// channels kept apart.
struct PinRig {
  explicit PinRig(EngineDesign d, double rate = 48000.0, double note = 57.0)
      : design(std::move(d)), core(design), voice(core.take_voice(note, rate)) {}
  EngineDesign design;
  EngineCore core;
  GenericVoice voice;
  std::vector<float> left;
  std::vector<float> right;

  PinSettings settings() const {
    return pin_settings(*core.generic_binding.model_voice_as<PinVoiceBinding>(), core.values,
                        core.character());
  }
  void render(const PinSettings& s, std::size_t frames) {
    left.assign(frames, 9.0F);
    right.assign(frames, 9.0F);
    EXPECT_EQ(pin_voice_render(s, voice, left, right), frames);
  }
  PinState& state() { return *voice.model_state.as<PinState>(); }
  // `frames` calls of one frame each, their left samples in order; with
  // `redesign` the filter is designed afresh every frame.
  std::vector<float> render_frames(const PinSettings& s, std::size_t frames, bool redesign) {
    std::vector<float> each(frames);
    for (float& sample : each) {
      if (redesign) state().designed_cutoff = PinState::kPinUndesigned;
      render(s, 1);
      sample = left[0];
    }
    return each;
  }
};

TEST(PinRender, KeyAndTuningSetThePitch) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"tuning", 600.0}});
  PinRig rig(std::move(design), 48000.0, 45.0 + 12.0);
  rig.render(rig.settings(), 1);
  EXPECT_DOUBLE_EQ(rig.voice.target_hz, 262.0 * 2.0 * std::numbers::sqrt2);
}

// Every mixer level at 0 silences the voice whatever the pins route; the
// clock still runs and nothing else moves.
TEST(PinRender, SilentMixerIgnoresTheMatrix) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"osc1_saw", 0.0}, {"pm0200", 4.0}, {"pm0201", 4.0}});
  PinRig rig(std::move(design));
  PinSettings s = rig.settings();
  ASSERT_TRUE(s.silent);
  rig.state().osc_phase = {0.25, 0.5, 0.75};
  rig.render(s, 64);
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(rig.left[i] + rig.right[i], 0.0F) << i;
  EXPECT_EQ(rig.voice.sample_counter, 64U);
  EXPECT_EQ(rig.state().osc_phase, (std::array<double, 3>{0.25, 0.5, 0.75}));
  EXPECT_EQ(rig.state().trap_level, 0.0);
  EXPECT_EQ(rig.voice.amp_env.level, 0.0);  // nothing holds it in the engine's list
  // A design without the oscillator feature is silent too.
  PinRig bare(test::design_with({"pin"}));
  EXPECT_TRUE(bare.settings().silent);
}

TEST(PinRender, VoiceWithoutItsStateRendersZerosUnchanged) {
  PinRig rig(test::pin_test_design());
  rig.voice.model_state.reset();
  rig.render(rig.settings(), 32);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(rig.left[i] + rig.right[i], 0.0F);
  EXPECT_EQ(rig.voice.sample_counter, 0U);
  EXPECT_EQ(rig.voice.target_hz, rig.core.take_voice(57.0, 48000.0).target_hz);
}

// The oscillators' phase steps, read off the phases after each frame.
TEST(PinRender, RangesAndTheOneFrameLateMatrix) {
  struct Case {
    const char* what;
    double range;
    double socket;  // "Osc 3 square" to "Osc 1 freq"
    double first;   // octaves of the first frame's step
    double second;  // and of the second's
  };
  const Case cases[] = {
      {"range 0.4 is Lo", 0.4, 0.0, 0.0, 0.0},
      {"range 1 lifts three octaves", 1.0, 0.0, 3.0, 3.0},
      {"a blue pin lifts an octave a frame late", 0.0, 4.0, 0.0, 1.0},
      {"a red pin lifts three quarters of one", 0.0, 3.0, 0.0, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::pin_test_design();
    test::store(design, {{"osc1_range", c.range}, {"pm0707", c.socket}, {"stick_x", 0.0}});
    PinRig rig(std::move(design), 48000.0, 45.0);
    const double base = 262.0 / 48000.0;
    rig.render(rig.settings(), 1);
    EXPECT_NEAR(rig.state().osc_phase[0], base * std::exp2(c.first), 1e-15);
    const double after_one = rig.state().osc_phase[0];
    rig.render(rig.settings(), 1);
    EXPECT_NEAR(rig.state().osc_phase[0] - after_one, base * std::exp2(c.second), 1e-15);
  }
}

TEST(PinRender, PanAndOutputFilter) {
  EngineDesign design = test::pin_test_design();
  // Noise, as every oscillator starts at 0 on its first frame.
  test::store(design, {{"rev_mix", 0.0}, {"pm0002", 0.0}, {"osc1_saw", 0.0}, {"noise_amount", 1.0}});
  struct Case {
    const char* what;
    double centre;
    double out_filter;
    double left;   // the first frame's gain on the amplifier's output
    double right;
  };
  const double open = 1.0 - std::exp(-2.0 * std::numbers::pi * 2000.0 / 48000.0);
  const Case cases[] = {
      {"centred", 0.0, 1.0, 1.0, 1.0},
      {"hard left", -1.0, 1.0, std::numbers::sqrt2, 0.0},
      {"half way: a 2 kHz low-pass", 0.0, 0.5, open, open},
  };
  PinRig reference(design);
  PinSettings plain = reference.settings();
  reference.render(plain, 1);
  const double u = reference.left[0];  // centred, unfiltered: the amplifier's output
  ASSERT_NE(u, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PinRig rig(design);
    PinSettings s = rig.settings();
    s.out_centre = c.centre;
    s.out_filter = c.out_filter;
    rig.render(s, 1);
    EXPECT_NEAR(rig.left[0], c.left * u, 1e-6 * std::fabs(u));
    EXPECT_NEAR(rig.right[0], c.right * u, 1e-6 * std::fabs(u));
    if (c.out_filter >= 1.0) {
      EXPECT_EQ(rig.state().out_low, 0.0);  // bypassed
    }
  }
}

// The mixer halves its sum, and divides it by the sum of its levels past
// one: a sine at full level reaches the filter at half scale, at half level
// at a quarter, and two sines at full level at a quarter each. The filter
// open at 20 kHz, the trapezoid held at full and the pan centred pass the
// waves at 240 and 120 Hz (whole cycles in the window) as they are.
TEST(PinRender, TheMixerHalvesItsSumAndDividesByTheLevelsPastOne) {
  constexpr std::array<double, 2> kHz = {240.0, 120.0};  // oscillator 1's sine, oscillator 2's
  struct Case {
    const char* what;
    std::array<double, 2> levels;
    std::array<double, 2> heard;  // each sine's amplitude at the output
  };
  const Case cases[] = {
      {"one sine at full level", {1.0, 0.0}, {0.5, 0.0}},
      {"one at half level", {0.5, 0.0}, {0.25, 0.0}},
      {"two at full level", {1.0, 1.0}, {0.25, 0.25}},
      {"levels summing to one", {0.5, 0.5}, {0.25, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::pin_test_design();
    test::store(design, {{"osc1_saw", 0.0}, {"osc1_sine", c.levels[0]}, {"osc2_sine", c.levels[1]},
                         {"osc1_freq", kHz[0]}, {"osc2_freq", kHz[1]}, {"ext_patch", 0.0}, {"pm0002", 0.0}});
    PinRig rig(std::move(design), 48000.0, 45.0);
    PinSettings s = rig.settings();
    s.cutoff_hz = 20000.0;
    rig.render(s, 4800);  // past the trapezoid's attack
    rig.render(s, 24000);
    // A Hann window over whole cycles gives a quarter of the window times
    // the amplitude.
    for (std::size_t k = 0; k < 2; ++k) {
      const double amplitude = 4.0 * test::sound_magnitude(rig.left, kHz[k], 48000.0) / 24000.0;
      EXPECT_NEAR(amplitude, c.heard[k], 2e-3) << kHz[k] << " Hz";
    }
  }
}

// With the rear cable patched, a pin from "Input 1" to "Out 1" adds the
// output of two frames before through tanh: one frame for the cable, one
// for the matrix. Nothing else of the voice changes.
TEST(PinRender, PatchedInputFeedsTheOutputBack) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"ext_patch", 1.0}, {"in_level1", 1.0}, {"pm0002", 0.0}, {"volume", 0.5}});
  PinRig plain(design);
  test::store(design, {{"pm0000", 4.0}});
  PinRig patched(design);
  plain.render(plain.settings(), 400);
  patched.render(patched.settings(), 400);
  for (std::size_t i = 0; i < 400; ++i) {
    const double fed = i < 2 ? 0.0 : 0.5 * std::tanh(4.0 * patched.left[i - 2]);
    ASSERT_NEAR(patched.left[i], plain.left[i] + fed, 2e-6) << i;
    ASSERT_EQ(patched.right[i], plain.right[i]) << i;
  }
}

// The trapezoid's stages frame by frame, at a rate where its times are
// whole frames: 1024 Hz, 8 frames of attack, 16 on, a decay to a thousandth
// at a tenth per 10 ms (31 frames), 8 frames off, and again while held.
TEST(PinRender, TrapezoidCyclesWhileHeldAndFinishesItsOffTime) {
  PinRig rig(test::pin_test_design(), 1024.0);
  PinSettings s = rig.settings();
  s.attack = 8.0 / 1024.0;
  s.env_on = 16.0 / 1024.0;
  s.decay = 0.01;
  s.env_off = 8.0 / 1024.0;
  s.env_trig = true;
  std::vector<std::pair<int, int>> runs;  // (stage, frames)
  for (int frame = 0; frame < 8 + 16 + 31 + 8 + 8; ++frame) {
    rig.render(s, 1);
    const int stage = rig.state().trap_stage;
    if (runs.empty() || runs.back().first != stage) runs.emplace_back(stage, 0);
    runs.back().second += 1;
  }
  // A stage's last frame moves it on: the first attack counts 7 frames after
  // the voice's own start, the second 8 after the frame that ended the rest.
  const std::vector<std::pair<int, int>> expected = {{1, 7}, {2, 16}, {3, 31}, {4, 8}, {1, 8}, {2, 1}};
  EXPECT_EQ(runs, expected);
  EXPECT_DOUBLE_EQ(rig.state().trap_level, 1.0);

  // Key up while resting: the off time runs out, then the shaper idles.
  s.env_trig = true;
  while (rig.state().trap_stage != 4) rig.render(s, 1);
  rig.render(s, 2);
  rig.voice.gate = false;
  int off_frames = 2;
  while (rig.state().trap_stage == 4) {
    rig.render(s, 1);
    ++off_frames;
  }
  EXPECT_EQ(off_frames, 8);
  EXPECT_EQ(rig.state().trap_stage, 0);
}

// A key let go moves a full trapezoid to its decay at the next call, not at
// the frame of the key-up; a sequencer step's restart starts it over.
TEST(PinRender, KeyUpAndRestart) {
  PinRig rig(test::pin_test_design(), 1024.0);
  PinSettings s = rig.settings();
  s.attack = 1.0 / 1024.0;
  rig.render(s, 4);
  ASSERT_EQ(rig.state().trap_stage, 2);
  rig.voice.gate = false;
  rig.render(s, 1);
  EXPECT_EQ(rig.state().trap_stage, 3);
  EXPECT_LT(rig.state().trap_level, 1.0);
  rig.voice.model_state.get()->restart();
  rig.render(s, 1);
  EXPECT_EQ(rig.state().trap_stage, 2);  // attack from the start, one frame long
  EXPECT_EQ(rig.state().trap_level, 1.0);
  // The engine reads the trapezoid as the voice's loudness.
  EXPECT_EQ(rig.voice.amp_env.level, 1.0);
}

// The filter keeps its coefficients while cutoff and resonance stand still;
// designing them every frame gives the same samples.
TEST(PinRender, KeptFilterCoefficientsChangeNothing) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"resonance", 0.7}, {"cutoff", 0.4}, {"osc1_pulse", 0.5}, {"noise_amount", 0.2}});
  PinRig kept(design);
  PinRig designed(design);
  const PinSettings s = kept.settings();
  kept.render(s, 2000);
  EXPECT_EQ(kept.left, designed.render_frames(s, 2000, true));
}

// Within a call the render finds only the waves something hears; the rest
// are found on the call's last frame, as sources the next call's pins may
// read. Long calls and one-frame calls (each frame a last one) leave every
// source and every sample alike.
TEST(PinRender, SourcesNothingHearsAreReadyForTheNextCall) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"osc1_sym", 0.3}, {"osc2_sym", 0.8}, {"in_level2", 0.5}, {"osc3_level", 0.2}});
  PinRig whole(design);
  PinRig framed(design);
  const PinSettings s = whole.settings();
  ASSERT_EQ(s.pins.count, 1U);
  for (int call = 0; call < 6; ++call) {
    whole.render(s, 37);
    ASSERT_EQ(whole.left, framed.render_frames(s, 37, false)) << call;
    ASSERT_EQ(whole.state().sources, framed.state().sources) << call;
  }
  // Every wave stands as a source, none left at 0.
  for (std::size_t row = 0; row < 10; ++row) EXPECT_NE(whole.state().sources[row], 0.0) << row;
}

// At 30 Hz the cutoff's range is empty and every frequency passes Nyquist;
// the voice stays finite and bounded, feedback pins and all.
TEST(PinRender, VeryLowRateStaysFinite) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"pm1012", 4.0}, {"pm1007", 4.0}, {"pm0909", 4.0}, {"pm1113", 4.0},
                       {"resonance", 1.0}, {"env_mod", 1.0}, {"osc3_level", 1.0}, {"noise_amount", 1.0},
                       {"ring_level", 1.0}, {"rev_mix", 1.0}, {"out_filter", 0.3}});
  PinRig rig(std::move(design), 30.0, 127.0);
  rig.render(rig.settings(), 3000);
  for (std::size_t i = 0; i < rig.left.size(); ++i) {
    ASSERT_TRUE(std::isfinite(rig.left[i]) && std::fabs(rig.left[i]) <= 1.0F) << i;
    ASSERT_TRUE(std::isfinite(rig.right[i]) && std::fabs(rig.right[i]) <= 1.0F) << i;
  }
  for (const double source : rig.state().sources) EXPECT_TRUE(std::isfinite(source));
}

// A note-on puts a used state back to a fresh one in place.
TEST(PinState, NoteOnResetsInPlace) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"rev_mix", 1.0}, {"noise_amount", 0.5}});
  PinRig used(design);
  used.render(used.settings(), 5000);
  const double* line = used.state().reverb_left.combs[0].line.samples.data();
  {
    const test::CountedHeapCalls heap;
    generic_voice_start(used.voice, used.core.generic_binding, used.core.values, used.core.character(), 57.0);
    EXPECT_EQ(heap.calls(), 0U);
  }
  EXPECT_EQ(used.state().reverb_left.combs[0].line.samples.data(), line);
  PinRig fresh(design);
  used.render(used.settings(), 3000);
  fresh.render(fresh.settings(), 3000);
  EXPECT_EQ(used.left, fresh.left);
  EXPECT_EQ(used.right, fresh.right);
}

// ---- engine renders ------------------------------------------------------

TEST(PinSound, HeldNoteAndTail) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"decay", 0.2}, {"cutoff", 0.9}, {"rev_mix", 0.3}});
  test::SoundCheck check;
  check.note = 57.0;
  check.pitch_hz = 262.0 * 2.0;  // a full octave above the A key
  check.release_seconds = 1.0;   // a tenth per 0.2 s: a thousandth after 0.6 s
  test::expect_sound(design, check, "hand-built design");

  const EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("pin_bank"));
  ASSERT_TRUE(test::feature_on(fixture, "pin"));
  test::SoundCheck fixture_check;
  fixture_check.note = 45.0;
  const std::optional<std::size_t> decay = TrimmedSlots(fixture).slot("decay");
  ASSERT_TRUE(decay);
  fixture_check.pitch_hz = 262.0;
  fixture_check.release_seconds = 3.0 * TrimmedSlots(fixture).value(*decay) + 0.5;
  test::expect_sound(fixture, fixture_check, "pin_bank");
}

// A released voice in the list sounds its trapezoid's decay out instead of
// stopping at the key-up; it leaves the list once the decay has ended.
TEST(PinSound, ReleasedListedVoiceDecaysInsteadOfStopping) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"voices", 4.0}, {"decay", 0.2}, {"volume", 0.3}, {"rev_level", 0.0}});
  constexpr double kRate = 48000.0;
  std::vector<float> left(256);
  std::vector<float> right(256);
  // Both engines play 64 the same way; one also plays 57 and lets it go, so
  // the difference of their outputs is what 57 sounds.
  Engine both(design);
  Engine one(design);
  both.prepare(kRate);
  one.prepare(kRate);
  (void)both.note_on(57.0, kRate, false);
  (void)both.note_on(64.0, kRate, false);
  (void)one.note_on(64.0, kRate, false);
  std::vector<float> first(256);
  for (int block = 0; block < 40; ++block) {
    both.render(left, right);
    one.render(first, right);
  }
  both.note_off(57.0);
  std::vector<double> window_energy;  // per 50 ms (about 9 blocks)
  double energy = 0.0;
  int blocks_left = 0;
  for (int block = 1; block <= 9 * 20; ++block) {
    both.render(left, right);
    one.render(first, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
      const double tail = static_cast<double>(left[i]) - first[i];
      energy += tail * tail;
    }
    if (block % 9 == 0) {
      window_energy.push_back(energy);
      energy = 0.0;
    }
    if (both.active_voices() == 2) blocks_left = block;
  }
  ASSERT_GE(window_energy.size(), 8U);
  EXPECT_GT(window_energy[0], 1e-3) << "the released note stopped at its key-up";
  for (std::size_t w = 1; w < 6; ++w) {
    EXPECT_LT(window_energy[w], window_energy[w - 1]) << w;
    EXPECT_GT(window_energy[w], window_energy[w - 1] * 0.05) << "not a smooth decay at " << w;
  }
  // A thousandth after three tenths-times (0.6 s, 113 blocks), then it goes.
  EXPECT_NEAR(blocks_left, 113, 2);
  EXPECT_EQ(both.active_voices(), 1U);
}

// After setup: notes that start, steal, restart from a step and release,
// with renders between, neither allocate nor lock.
TEST(PinGuard, NotesAndRendersAllocateAndLockNothing) {
  EngineDesign design = test::pin_test_design();
  test::store(design, {{"voices", 3.0}, {"decay", 0.2}, {"pm0707", 3.0}, {"pm1315", 2.0},
                       {"noise_amount", 0.3}, {"rev_mix", 0.5}});
  Engine engine(design);
  engine.prepare(48000.0);
  std::vector<float> left(256);
  std::vector<float> right(256);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 60.0}) {
      (void)engine.note_on(note, 48000.0, false);
      engine.render(left, right);
    }
    engine.note_off(64.0);
    engine.note_off(60.0);
    for (int block = 0; block < 10; ++block) engine.render(left, right);
    engine.all_notes_off();
    for (int block = 0; block < 20; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_EQ(engine.core().voice_pool.size() + engine.active_voices(), engine.core().pool_capacity);
}

}  // namespace
}  // namespace engine
