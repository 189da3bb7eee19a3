/*
 * Checks the two-oscillator voice's settings and its render against figures worked out by hand or
 * from the shared filter and envelope functions. The tests take a design with the voice's stages
 * and controls, strip it or store values in it, then build a rig that renders one voice. The rig
 * leaves that voice open, so phases, counters and held values can be read between render calls,
 * and some tests render a single sample at a time for that reason. The exact-formula switch
 * belongs to no rig, so a test that turns it on has to turn it off again.
 */
#include "engine/src/models/generic/voice/two_osc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/two_osc_test_design.h"
#include "engine/src/models/generic/voice/tests/fallback_voice_test_support.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// The expected phase steps are a frequency divided by this rate, so the rig's default and the
// hand-worked figures have to share it.
constexpr double kTwoOscTestRate = test::kFallbackTestRate;

// A fallback rig fixed to the TwoOsc model. The default note 57 lies twelve semitones under 69, so
// it sounds at 440 x 2^(-12/12) = 220 Hz, the frequency the phase checks below work out again.
struct TwoOscRig : test::FallbackRig {
  explicit TwoOscRig(const EngineDesign& d, double rate = kTwoOscTestRate, double note = 57.0)
      : FallbackRig(d, VoiceModel::TwoOsc, note, rate) {}
};

// A design of the two oscillators alone: no filter, no amplifier, so the
// output is the mixer's.
EngineDesign two_osc_bare(std::initializer_list<std::string_view> extra_features,
                          std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = test::two_osc_test_design();
  // Clearing the features drops the stages but keeps the controls and the stage graph's links. A
  // test that adds "lfo" or "filter" back therefore finds the LFO's links still in place.
  design.features.clear();
  for (const auto name : {"oscillator", "oscillator2"}) design.features.push_back(test::feature_on(name));
  for (const auto name : extra_features) design.features.push_back(test::feature_on(name));
  test::store(design, values);
  return design;
}

// Removes the control itself and not just its stored value, since the voice picks its mixer by
// whether "oscillator_level" exists. The design comes in by value, so the caller's own copy keeps
// the control.
EngineDesign two_osc_without(EngineDesign design, std::string_view name) {
  std::erase_if(design.controls.edit(), [&](const Control& c) { return c.name == name; });
  return design;
}

// The settings can be worked out from slots bound in a core or from a map of values by name. Both
// forms get the same stored values, tapers and character here and must agree exactly.
TEST(TwoOscVoice, TheMapFormReadsWhatTheSlotsRead) {
  EngineDesign design = test::two_osc_test_design();
  test::store(design, {{"bend", 0.5}, {"octave", 1}, {"bit_depth", 5.4}, {"oscillator2_frequency", 7},
                       {"lfo_shape", 3}, {"filter_invert", 1}, {"width", 0.8}, {"resonance", 0.6},
                       {"env_mod", 0.4}, {"lfo_depth", 0.7}, {"lfo_delay", 0.2}, {"volume", 0.6}});
  for (const auto& [name, code] : {std::pair<const char*, std::uint8_t>{"volume", 1}, {"lfo_depth", 2}, {"width", 0}}) {
    ControlTaper taper;
    taper.control = name;
    taper.taper = code;
    design.tapers.push_back(taper);
  }
  // The core is built once the values and tapers are in the design, so the binding sees the same
  // design as the map form.
  EngineCore core(design);
  CircuitCharacter character = core.character();
  // A character away from neutral brings detune, resonance loss and a control trim into the
  // comparison, which a neutral one would leave untested.
  character.detune_cents = 3.0;
  character.resonance_loss = 0.2;
  character.control_trims["cutoff"] = ControlTrim{0.9, 0.05, 0.95};
  const auto* binding = core.generic_binding.model_voice_as<TwoOscVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const TwoOscSettings bound = two_osc_settings(*binding, core.values, character);
  EXPECT_EQ(bound, two_osc_settings(design, effective_values(design, {}), character));
  // Fixed figures beside the comparison catch both forms being wrong alike. A bit depth of 5.4
  // rounds to 5, and 2^(5 - 1) = 16 steps; the inverted filter gives the sign -1.
  EXPECT_TRUE(bound.facts.lfo_to_oscillator);
  EXPECT_EQ(bound.steps, 16.0);
  EXPECT_EQ(bound.lfo_shape, 3);
  EXPECT_EQ(bound.env_sign, -1.0);
}

// Each case stores a few values over the test design's defaults, which explains the 128 steps in
// rows that leave the bit depth at 8. The ratio is 2^(cents / 1200) with whole semitones plus fine
// cents: -12 semitones and 50 cents make -1150.
TEST(TwoOscVoice, SettingsFromTheControls) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> values;
    double steps;
    double ratio;
    double drive_gain;
  };
  const std::vector<Case> cases = {
      {"8 bits give 128 steps", {{"bit_depth", 8}}, 128.0, 1.0, 1.0},
      {"1 bit gives one step", {{"bit_depth", 1}}, 1.0, 1.0, 1.0},
      {"16 bits", {{"bit_depth", 16}}, 32768.0, 1.0, 1.0},
      {"12 semitones an octave up", {{"oscillator2_frequency", 12}}, 128.0, 2.0, 1.0},
      {"0.4 semitones round to 0", {{"oscillator2_frequency", 0.4}}, 128.0, 1.0, 1.0},
      {"fine cents add", {{"oscillator2_frequency", -12}, {"oscillator2_fine", 50}}, 128.0,
       std::exp2(-1150.0 / 1200.0), 1.0},
      {"full drive", {{"out_drive", 1}}, 128.0, 1.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::two_osc_test_design();
    for (const auto& [name, value] : c.values) design.document.controls[name] = value;
    const TwoOscSettings s = two_osc_settings(design, effective_values(design, {}), neutral_character());
    EXPECT_EQ(s.steps, c.steps);
    EXPECT_DOUBLE_EQ(s.ratio, c.ratio);
    EXPECT_EQ(s.drive_gain, c.drive_gain);
  }
  // The widths: 0.1 + 0.8 w, within 0.05..0.95; the cutoff 20 x 800^p.
  EngineDesign design = test::two_osc_test_design();
  test::store(design, {{"width", 1.0}, {"oscillator2_width", 0.25}, {"cutoff", 1.0}});
  const TwoOscSettings s = two_osc_settings(design, effective_values(design, {}), neutral_character());
  EXPECT_DOUBLE_EQ(s.width1, 0.9);
  EXPECT_DOUBLE_EQ(s.width2, 0.3);
  EXPECT_DOUBLE_EQ(s.cutoff_hz, 16000.0);
  EXPECT_DOUBLE_EQ(s.q, 0.70710678);
}

// With both levels at zero the call writes zeros and counts its samples, but the oscillator's
// phase and the amplifier envelope stay where they were.
TEST(TwoOscVoice, SilenceAdvancesOnlyTheClock) {
  EngineDesign silent = test::two_osc_test_design();
  TwoOscRig rig(test::store(silent, {{"oscillator_level", 0}, {"oscillator2_level", 0}}));
  const std::vector<float> out = rig.render(100);
  EXPECT_EQ(out, std::vector<float>(100, 0.0F));
  EXPECT_EQ(rig.voice.sample_counter, 100U);
  EXPECT_EQ(rig.voice.osc.phase, 0.0);
  EXPECT_EQ(rig.voice.amp_env.counter, 0U);
  // Without the control the balance mixer still sounds oscillator 1.
  EngineDesign balance = two_osc_without(test::two_osc_test_design(), "oscillator_level");
  test::store(balance, {{"oscillator2_level", 0}});
  TwoOscRig sounding(balance);
  const std::vector<float> loud = sounding.render(256);
  EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](float x) { return x != 0.0F; }));
}

TEST(TwoOscVoice, VoiceWithoutItsStateRendersZerosAndStaysAsItWas) {
  TwoOscRig rig(test::two_osc_test_design());
  // Dropping the model state takes away what the voice needs to render. Unlike the silent design
  // above, this case leaves even the sample counter at 0.
  rig.voice.model_state.reset();
  const std::vector<float> out = rig.render(64);
  EXPECT_EQ(out, std::vector<float>(64, 0.0F));
  EXPECT_EQ(rig.voice.sample_counter, 0U);
  EXPECT_EQ(rig.voice.osc.phase, 0.0);
}

TEST(TwoOscVoice, BothMixersGiveTheMeanOfTheOscillators) {
  // Two equal ramps: the mean is the ramp itself, 2 x phase - 1.
  const double f = 440.0 * std::exp2((57.0 - 69.0) / 12.0);
  for (const bool level_mixer : {true, false}) {
    SCOPED_TRACE(level_mixer ? "levels" : "balance");
    // Oscillator 2 defaults to waveform 1, so it is set to 0 to match oscillator 1 and make the
    // two ramps equal.
    EngineDesign design = two_osc_bare({}, {{"oscillator2_level", 1}, {"oscillator2_waveform", 0}});
    if (!level_mixer) design = two_osc_without(design, "oscillator_level");
    TwoOscRig rig(design);
    const std::vector<float> out = rig.render(300);
    double phase = 0.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      // The phase moves before it is read, so the first sample already lies one step into the
      // ramp, at 2 x f / rate - 1.
      phase += f / kTwoOscTestRate;
      if (phase >= 1.0) phase -= 1.0;
      ASSERT_NEAR(out[k], 2.0 * phase - 1.0, 1e-6) << k;
    }
  }
}

TEST(TwoOscVoice, TheFilterIsTheSharedMorphingStateVariableFilter) {
  // Two equal ramps through the filter at a standing cutoff and under an
  // envelope sweep: sample for sample the shared filter's own step.
  const double f = 440.0 * std::exp2((57.0 - 69.0) / 12.0);
  struct Case {
    double env_mod;
    bool envelope2;  // a control link from "envelope2" to "filter"
  };
  for (const Case c : {Case{0.0, false}, Case{0.6, false}, Case{0.6, true}}) {
    SCOPED_TRACE(c.envelope2 ? "envelope2" : "envelope");
    const double env_mod = c.env_mod;
    EngineDesign design = two_osc_bare({"filter"}, {{"oscillator2_level", 1}, {"oscillator2_waveform", 0},
                                                    {"cutoff", 0.4}, {"resonance", 0.5}, {"filter_morph", 0.3},
                                                    {"env_mod", env_mod}});
    // The link decides which envelope sweeps the filter: with it the voice's second envelope does,
    // without it the amplifier's.
    if (c.envelope2) design.stage_graph.edges.push_back({"envelope2", "filter", "control"});
    // The exact formulas: the envelope's powers as envelope_tick gives them.
    set_exact_formulas(true);
    TwoOscRig rig(design);
    const std::vector<float> out = rig.render(2000);
    // Turned off as soon as the render is done, so the rigs and tests that follow run with the
    // usual formulas.
    set_exact_formulas(false);
    VoiceSvf svf;
    // The envelope comes from a freshly built rig, because the one that rendered has already moved
    // its own on by 2000 samples.
    VoiceEnvelope env = c.envelope2 ? TwoOscRig(design).voice.mod_env : TwoOscRig(design).voice.amp_env;
    // The resonance runs Q from 0.7071 at 0 to 4 at 1 along a power curve, so 0.5 gives about
    // 1.68. The cutoff below follows the same kind of curve, and 0.4 gives about 290 Hz.
    const double q = 0.70710678 * std::pow(5.65685425898476, 0.5);
    const double cutoff = 20.0 * std::pow(800.0, 0.4);
    double phase = 0.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      phase += f / kTwoOscTestRate;
      if (phase >= 1.0) phase -= 1.0;
      // Full modulation spans five octaves. At 0.6 a full envelope adds three, which multiplies
      // the cutoff by eight, from about 290 Hz to about 2.3 kHz.
      const double octaves = envelope_tick(env) * (5.0 * env_mod);
      const double y = svf_morph_tick(svf, (2.0 * phase - 1.0 + 2.0 * phase - 1.0) * 0.5,
                                      std::exp2(octaves) * cutoff, q, 0.3, kTwoOscTestRate);
      // The comparison is exact, so the expected value has to be worked out in double, clamped and
      // rounded to float last. Regrouping the sums above could change the last bit and fail it.
      ASSERT_EQ(out[k], static_cast<float>(std::clamp(y, -1.0, 1.0))) << k;
    }
  }
}

// Oscillator 2 runs seven semitones up, at about 329.6 Hz, so without sync its phase would drift
// against oscillator 1's.
TEST(TwoOscVoice, SyncRestartsOscillatorTwoWhenOscillatorOneWraps) {
  EngineDesign design = two_osc_bare({}, {{"oscillator2_sync", 1}, {"oscillator2_frequency", 7}});
  TwoOscRig rig(design);
  const double f2 = 440.0 * std::exp2((57.0 - 69.0) / 12.0) * std::exp2(700.0 / 1200.0);
  int wraps = 0;
  for (int k = 0; k < 2000; ++k) {
    const double before = rig.voice.osc.phase;
    rig.render(1);
    // A phase lower than the one before means oscillator 1 wrapped within this sample. Oscillator
    // 2 restarts from 0 and still takes its own step in that sample, so it stands at exactly f2 /
    // rate.
    if (rig.voice.osc.phase < before) {
      ++wraps;
      ASSERT_DOUBLE_EQ(rig.voice.osc2.phase, f2 / kTwoOscTestRate) << k;
    }
  }
  // Without a wrap the check inside the loop would not run at all, so a minimum number is asked
  // for.
  EXPECT_GT(wraps, 5);
}

// The grid has 2^(bits - 1) steps on either side of zero and its top step is missing. Eight bits
// reach from -1 to 127/128, and one bit leaves just -1 and 0.
TEST(TwoOscVoice, TheQuantiserHoldsItsSteps) {
  struct Case {
    double bits;
    double largest;
    double smallest;
  };
  for (const Case c : {Case{8, 127.0 / 128.0, -1.0}, Case{1, 0.0, -1.0}}) {
    SCOPED_TRACE(c.bits);
    // Two equal ramps: the mixer's mean spans -1 to 1.
    TwoOscRig rig(two_osc_bare({"bitpath"}, {{"path_mix", 1}, {"bit_depth", c.bits}, {"oscillator2_waveform", 0}}));
    const std::vector<float> out = rig.render(4000);
    const double steps = std::exp2(c.bits - 1.0);
    // A sample on the grid becomes a whole number when multiplied by the steps, so rounding must
    // leave it unchanged.
    for (const float x : out) ASSERT_EQ(std::round(x * steps), x * steps) << x;
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), static_cast<float>(c.largest));
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), static_cast<float>(c.smallest));
  }
  // With the chorus alone the quantiser is skipped: the dry signal.
  TwoOscRig chorus(two_osc_bare({"chorus"}, {{"path_mix", 1}, {"bit_depth", 1}, {"chorus_level", 0}}));
  TwoOscRig dry(two_osc_bare({}, {{"path_mix", 1}, {"bit_depth", 1}}));
  EXPECT_EQ(chorus.render(500), dry.render(500));
  // ... and its wet share is (x + delayed) / sqrt(2), nothing delayed yet on the first sample.
  TwoOscRig wet(two_osc_bare({"chorus"}, {{"chorus_level", 1}}));
  TwoOscRig plain(two_osc_bare({}, {}));
  EXPECT_FLOAT_EQ(wet.render(1)[0], plain.render(1)[0] * 0.70710678F);
}

// Both oscillators are set to pulses of the same width and pitch, so they switch together and
// their mean stays at +1 or -1. Pulses out of step would cancel to 0 in places.
TEST(TwoOscVoice, FullDriveKeepsFullScale) {
  // A pulse of +-1 through tanh(10 x) / tanh(10) stays at +-1.
  TwoOscRig rig(two_osc_bare({}, {{"out_drive", 1}, {"waveform_position", 1}, {"oscillator2_waveform", 1}}));
  for (const float x : rig.render(1000)) ASSERT_EQ(std::fabs(x), 1.0F);
  // Oscillator 1's ramp alone gives the drive values between the extremes, which the pulse above
  // does not. Half drive has a gain of 1 + 9 x 0.5 = 5.5, the g used below.
  TwoOscRig soft(two_osc_bare({}, {{"out_drive", 0.5}, {"oscillator2_level", 0}}));
  TwoOscRig none(two_osc_bare({}, {{"out_drive", 0}, {"oscillator2_level", 0}}));
  const std::vector<float> driven = soft.render(200);
  const std::vector<float> plain = none.render(200);
  for (std::size_t k = 0; k < plain.size(); ++k) {
    const double g = 5.5;
    ASSERT_NEAR(driven[k], std::tanh(plain[k] * g) / std::tanh(g), 1e-6);
  }
}

TEST(TwoOscVoice, SampleAndHoldDrawsOncePerCycle) {
  EngineDesign design = two_osc_bare({"lfo"}, {{"lfo_shape", 3}, {"lfo_rate", 40}, {"lfo_depth", 1}});
  TwoOscRig rig(design);
  rig.render(1);
  // Cycle 0's level: h = -0x298BEE3B93798BD3 modulo 2^64.
  const std::uint64_t h = 0ULL - 0x298BEE3B93798BD3ULL;
  // The hash is folded to 53 bits, scaled by 2^-53 to lie from 0 up to 1, then stretched to the
  // range -1 to 1.
  EXPECT_EQ(rig.voice.held_value, static_cast<double>((h >> 11) ^ (h >> 42)) * 0x1p-53 * 2.0 - 1.0);
  EXPECT_EQ(rig.voice.held_cycle, 0U);
  double level = rig.voice.held_value;
  std::uint64_t cycle = 0;
  int changes = 0;
  for (int k = 0; k < 5000; ++k) {
    rig.render(1);
    // Within one LFO cycle the level must not move. When the cycle number changes, the level must
    // have been drawn anew and be marked with that cycle.
    if (rig.voice.held_counter == cycle) {
      ASSERT_EQ(rig.voice.held_value, level);
    } else {
      cycle = rig.voice.held_counter;
      ASSERT_EQ(rig.voice.held_cycle, cycle);
      ASSERT_NE(rig.voice.held_value, level);
      level = rig.voice.held_value;
      ++changes;
    }
  }
  EXPECT_EQ(changes, 4);  // 5001 samples at 40 Hz
}

// Sustains of 1 hold the envelopes at full level after the attack. From a cutoff of about 566 Hz,
// five octaves up ask for about 18 kHz and five down for about 18 Hz, far under the 220 Hz note.
TEST(TwoOscVoice, InvertedEnvelopeClosesTheFilter) {
  EngineDesign design = test::two_osc_test_design();
  design.features.clear();
  for (const auto name : {"oscillator", "oscillator2", "filter"}) design.features.push_back(test::feature_on(name));
  test::store(design, {{"env_mod", 1}, {"cutoff", 0.5}, {"envelope2_sustain", 1}, {"sustain", 1}});
  TwoOscRig open(design);
  test::store(design, {{"filter_invert", 1}});
  TwoOscRig closed(design);
  // The first 4800 samples of each rig are thrown away, so the energies compared come after the
  // start of the note.
  open.render(4800);
  closed.render(4800);
  const double up = test::fallback_energy(open.render(4800));
  const double down = test::fallback_energy(closed.render(4800));
  EXPECT_GT(up, 100.0 * down);
}

TEST(TwoOscVoice, WithoutAnAmplifierTheFilterSignalPassesAndTheLevelStays) {
  EngineDesign design = test::two_osc_test_design();
  design.features.clear();
  for (const auto name : {"oscillator", "oscillator2", "filter"}) design.features.push_back(test::feature_on(name));
  test::store(design, {{"release", 0.005}});
  TwoOscRig rig(design);
  // A level planted by hand shows whether the render writes to it. With no amplifier stage it must
  // still be 0.25 at the end.
  rig.voice.amp_level = 0.25;
  envelope_release(rig.voice.amp_env);
  // This render outlasts the 0.005 s release, so an envelope that did reach the output would have
  // silenced the samples measured next.
  rig.render(4800);
  const std::vector<float> out = rig.render(480);
  EXPECT_GT(test::fallback_energy(out), 1.0);  // the released envelope does not reach it
  EXPECT_EQ(rig.voice.amp_level, 0.25);
}

// At 30 Hz the 220 Hz note moves over seven cycles a sample, and the cutoff lies far above half
// the rate. Phase wrapping and the filter's limits must cope with both.
TEST(TwoOscVoice, VeryLowRatesStayFinite) {
  for (const double rate : {30.0, 44.45, 1000.0}) {
    SCOPED_TRACE(rate);
    EngineDesign design = test::two_osc_test_design();
    test::store(design, {{"filter_band", 1}, {"lfo_depth", 1}, {"env_mod", 1}, {"resonance", 1},
                         {"lfo_delay", 5}, {"glide", 5}});
    for (const bool band : {true, false}) {
      design.document.controls["filter_band"] = band ? 1.0 : 0.0;
      TwoOscRig rig(design, rate);
      for (const float x : rig.render(2000)) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0F);
    }
  }
}

TEST(TwoOscVoice, SoundsItsPitchAndFallsSilent) {
  test::expect_sound(test::two_osc_test_design(), test::SoundCheck{57.0, 220.0, 0.5, 0.3}, "test design");
  // The stored fixture goes through the same check as the design built by hand, so the voice is
  // also heard with settings this test did not choose.
  test::expect_sound(test::fallback_fixture_with_amplifier("two_osc"), test::SoundCheck{57.0, 220.0, 0.5, 0.3}, "fixture");
}

// Three voices make stealing easy to reach, and the glide, LFO depth and short release put those
// paths to work while the guard runs.
TEST(TwoOscVoice, NotesStealsGlidesAndReleasesAllocateNothing) {
  EngineDesign design = test::two_osc_test_design();
  test::store(design, {{"voices", 3}, {"glide", 0.05}, {"lfo_depth", 0.5}, {"release", 0.01}});
  test::expect_fallback_guard(design);
}

}  // namespace
}  // namespace engine
