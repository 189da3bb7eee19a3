/*
 * Holds the duophonic voice to numbers worked out by hand or by a small reference loop inside the
 * test. A design is cut down to the named features, given any stated figure, and bound to a core
 * whose one voice is rendered directly. Some tests read only the settings, others compare samples
 * or look at the voice's fields between renders. A rig keeps its phase, envelopes and clock from
 * one render to the next, so the order and length of render calls matter. The allocation guard
 * runs a whole Engine instead.
 */
#include "engine/src/models/generic/voice/duophonic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/duophonic_test_design.h"
#include "engine/src/models/generic/voice/tests/fallback_voice_test_support.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

// The sample counts below rest on this 48000 Hz rate: a glide of 0.1 s is 4800 samples, an attack
// of 0.002 s is 96.
constexpr double kDuoTestRate = test::kFallbackTestRate;

// The base constructor checks that the design was bound to the duophonic model, so a feature set
// that picks another voice fails here and not as a puzzling sample mismatch. The default note 57
// is 220 Hz.
struct DuoRig : test::FallbackRig {
  explicit DuoRig(const EngineDesign& d, double note = 57.0, double rate = kDuoTestRate)
      : FallbackRig(d, VoiceModel::Duophonic, note, rate) {}
};

// The test design with only `features` on and `values` stored; the
// feature "noise" (at level 0) makes it a duophonic design.
EngineDesign duo_design(std::initializer_list<std::string_view> features,
                        std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = test::duophonic_test_design();
  // The features are replaced but the controls all stay, so a test can store a value for a stage
  // that is off and see that it has no effect, as the high-pass row below does.
  design.features.clear();
  design.features.push_back(test::feature_on("noise"));
  for (const auto name : features) design.features.push_back(test::feature_on(name));
  test::store(design, values);
  return design;
}

// Takes the design by value and returns it with the figure added, so calls can be nested around
// duo_design and the caller's own design stays as it was.
EngineDesign duo_stating(EngineDesign design, std::string name, std::string value, std::string unit) {
  StatedFigure figure;
  figure.name = std::move(name);
  figure.value = std::move(value);
  figure.unit = std::move(unit);
  figure.pages = {6};
  design.figures.push_back(std::move(figure));
  return design;
}

// Settings straight from the design, with no value overrides and a neutral character, so the
// expected numbers carry no circuit deviation.
DuophonicSettings duo_settings(const EngineDesign& design) {
  return duophonic_settings(design, effective_values(design, {}), neutral_character());
}

TEST(DuophonicVoice, TheMapFormReadsWhatTheSlotsRead) {
  EngineDesign design = duo_stating(test::duophonic_test_design(), "DCO LFO modulation range", "+/-100 cents", "cents");
  test::store(design, {{"bend", -0.5}, {"transpose", 1}, {"glide_law", 2}, {"pwm_source", 1}, {"width", 0.3},
                       {"osc2_level", 0.4}, {"osc2_octave", -1.5}, {"hpf_step", 1}, {"env_polarity", 1},
                       {"mod_wheel", 0.5}, {"lfo_depth", 0.5}, {"filter_lfo", 0.25}, {"chorus_ii", 1}});
  // The taper, the detune, the resonance loss and the trim below are all set away from neutral,
  // because a path that forgot one of them would still agree with the other if it were left alone.
  ControlTaper taper;
  taper.control = "volume";
  taper.taper = 1;
  design.tapers.push_back(taper);
  EngineCore core(design);
  CircuitCharacter character = core.character();
  character.detune_cents = -4.0;
  character.resonance_loss = 0.1;
  character.control_trims["resonance"] = ControlTrim{0.8, 0.1, 1.0};
  const auto* binding = core.generic_binding.model_voice_as<DuophonicVoiceBinding>();
  // An assertion, not an expectation: the next statement dereferences the pointer.
  ASSERT_NE(binding, nullptr);
  const DuophonicSettings bound = duophonic_settings(*binding, core.values, character);
  // Compares the settings as a whole; the single checks after it make sure that the two paths do
  // not merely agree on a wrong value. The text "+/-100 cents" must be read as 100, and the filter
  // range, for which this test states no figure, comes out as one octave.
  EXPECT_EQ(bound, duophonic_settings(design, effective_values(design, {}), character));
  EXPECT_EQ(bound.facts.pitch_lfo_cents, 100.0);
  EXPECT_EQ(bound.facts.filter_lfo_octaves, 1.0);
  EXPECT_EQ(bound.glide_law, 2);
  EXPECT_TRUE(bound.chorus_ii);
}

TEST(DuophonicVoice, SettingsFromTheControls) {
  // A row lists its expected numbers in the order of the fields here. They are all doubles, so
  // reordering the fields would shift the meaning of the rows without a compile error.
  struct Case {
    const char* what;
    EngineDesign design;
    double normaliser, sub_level, hpf_hz, pitch_factor, filter_bend, env_depth, lfo_delay, pitch_lfo;
  };
  const double full = 1.0;
  std::vector<Case> cases;
  // Two sources at level 1 add up to 2, so the mix is scaled by 1 / 2.
  cases.push_back({"ramp and pulse at half level each", duo_design({"oscillator"}, {}), 0.5, 0, 0, 1, 0, 0, 0, 0});
  cases.push_back({"a sub-oscillator alone at 0.3 is not normalised",
                   duo_design({"oscillator", "suboscillator"}, {{"saw_on", 0}, {"pulse_on", 0}, {"sub_level", 0.3}}),
                   full, 0.3, 0, 1, 0, 0, 0, 0});
  // 2.6 tells rounding from truncation: it must land on step 3, not on step 2.
  cases.push_back({"hpf step 2.6 rounds to 800 Hz",
                   duo_design({"oscillator", "highpass"}, {{"hpf_step", 2.6}}), 0.5, 0, 800, 1, 0, 0, 0, 0});
  cases.push_back({"hpf step 1 is 100 Hz", duo_design({"oscillator", "highpass"}, {{"hpf_step", 1}}), 0.5, 0, 100,
                   1, 0, 0, 0, 0});
  cases.push_back({"no high-pass without the feature", duo_design({"oscillator"}, {{"hpf_step", 3}}), 0.5, 0, 0, 1,
                   0, 0, 0, 0});
  cases.push_back({"transpose doubles", duo_design({"oscillator"}, {{"transpose", 1}}), 0.5, 0, 0, 2, 0, 0, 0, 0});
  // Full bend over a depth of 2 semitones is 200 cents, a factor of 2^(1/6) or about 1.1225. The
  // filter's bend is counted in octaves and is 2 at full depth.
  cases.push_back({"bend 1 at depth 2: 200 cents, two octaves of cutoff",
                   duo_design({"oscillator"}, {{"bend", 1}, {"bend_pitch_depth", 2}, {"bend_filter_depth", 1}}), 0.5,
                   0, 0, std::exp2(200.0 / 1200.0), 2, 0, 0, 0});
  cases.push_back({"inverted envelope closes by five octaves",
                   duo_design({"oscillator"}, {{"env_mod", 1}, {"env_polarity", 1}}), 0.5, 0, 0, 1, 0, -5, 0, 0});
  cases.push_back({"the trigger removes the fade-in",
                   duo_design({"oscillator", "lfo"}, {{"lfo_delay", 2}, {"lfo_trigger", 1}}), 0.5, 0, 0, 1, 0, 0, 0,
                   0});
  cases.push_back({"the fade-in", duo_design({"oscillator", "lfo"}, {{"lfo_delay", 2}}), 0.5, 0, 0, 1, 0, 0, 2, 0});
  cases.push_back({"unstated range: 50 cents", duo_design({"oscillator", "lfo"}, {{"lfo_depth", 1}}), 0.5, 0, 0, 1,
                   0, 0, 0, 50});
  cases.push_back({"stated range of 100 cents",
                   duo_stating(duo_design({"oscillator", "lfo"}, {{"lfo_depth", 1}}), "DCO LFO modulation range",
                               "100", "cents"),
                   0.5, 0, 0, 1, 0, 0, 0, 100});
  // The wheel covers part of what the depth leaves open: 0.5 + 0.5 x (1 - 0.5) = 0.75, and 0.75 of
  // the unstated range of 50 cents is 37.5.
  cases.push_back({"the wheel raises the depth",
                   duo_design({"oscillator", "lfo"}, {{"lfo_depth", 0.5}, {"mod_wheel", 0.5}}), 0.5, 0, 0, 1, 0, 0, 0,
                   37.5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DuophonicSettings s = duo_settings(c.design);
    EXPECT_EQ(s.normaliser, c.normaliser);
    EXPECT_EQ(s.sub_level, c.sub_level);
    EXPECT_EQ(s.hpf_hz, c.hpf_hz);
    EXPECT_DOUBLE_EQ(s.pitch_factor, c.pitch_factor);
    EXPECT_EQ(s.filter_bend, c.filter_bend);
    EXPECT_EQ(s.env_depth, c.env_depth);
    EXPECT_EQ(s.lfo_delay, c.lfo_delay);
    EXPECT_DOUBLE_EQ(s.pitch_lfo, c.pitch_lfo);
  }
  // The filter LFO: (f + wheel (1 - f)) x the stated octaves.
  const EngineDesign stated = duo_stating(duo_design({"oscillator", "lfo"}, {{"filter_lfo", 0.5}, {"mod_wheel", 0.5}}),
                                          "VCF LFO modulation range", "2", "octaves");
  // With both at 0.5 the depth is 0.75, and 0.75 x 2 octaves gives 1.5.
  EXPECT_EQ(duo_settings(stated).filter_lfo, 1.5);
}

TEST(DuophonicVoice, MixesItsSources) {
  // Note 57 lies twelve semitones below 69, so f is 220 Hz.
  const double f = 440.0 * std::exp2((57.0 - 69.0) / 12.0);
  // The ramp and the pulse (width 0.5) at half level each.
  DuoRig both(duo_design({"oscillator"}, {}));
  const std::vector<float> out = both.render(400);
  double phase = 0.0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The phase moves before the sample is taken, so the first sample stands at f / rate and not
    // at 0. Swapping the two steps would put the whole comparison one sample out.
    phase += f / kDuoTestRate;
    if (phase >= 1.0) phase -= 1.0;
    // The sum is the phase itself in the first half of the cycle and the phase less 1 in the
    // second: 0.25 gives 0.25, 0.75 gives -0.25. The 400 samples cover about 1.8 cycles, so the
    // tolerance holds at the jumps too.
    ASSERT_NEAR(out[k], (2.0 * phase - 1.0 + (phase < 0.5 ? 1.0 : -1.0)) * 0.5, 1e-6) << k;
  }
  // The sub-oscillator alone: a square an octave down at 0.3.
  DuoRig sub(duo_design({"oscillator", "suboscillator"}, {{"saw_on", 0}, {"pulse_on", 0}, {"sub_level", 0.3}}));
  const std::vector<float> square = sub.render(400);
  phase = 0.0;
  for (std::size_t k = 0; k < square.size(); ++k) {
    // No wrap is needed here: 400 samples at 110 Hz reach a phase of only about 0.92.
    phase += f * 0.5 / kDuoTestRate;
    ASSERT_FLOAT_EQ(square[k], phase < 0.5 ? 0.3F : -0.3F) << k;
  }
}

TEST(DuophonicVoice, TheFilterIsTheSharedTwentyFourDecibelPair) {
  // A sub-oscillator square through the pair at a standing cutoff, and
  // under an envelope sweep: sample for sample the pair's own tick.
  const double f = 440.0 * std::exp2((57.0 - 69.0) / 12.0) * 0.5;
  // The value 0 keeps the cutoff still, and 0.7 moves it by up to 5 x 0.7 = 3.5 octaves.
  for (const double env_mod : {0.0, 0.7}) {
    SCOPED_TRACE(env_mod);
    EngineDesign design = duo_design({"oscillator", "suboscillator", "filter"},
                                     {{"saw_on", 0}, {"pulse_on", 0}, {"sub_level", 0.5}, {"cutoff", 0.3},
                                      {"resonance", 0.6}, {"filter_key_track", 0.5}, {"env_mod", env_mod}});
    DuoRig rig(design);
    const std::vector<float> out = rig.render(2000);
    VoiceBiquadPair pair;
    // The envelope is copied from a second, fresh rig, because the first one's has already run
    // through the 2000 samples rendered above.
    VoiceEnvelope env = DuoRig(design).voice.mod_env;
    // 20 x 800^0.3 is about 149 Hz. Half key tracking from note 60 lowers it by 1.5 semitones for
    // note 57, to about 136 Hz.
    const double cutoff = 20.0 * std::pow(800.0, 0.3) * std::exp2((57.0 - 60.0) * 0.5 / 12.0);
    double phase = 0.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      phase += f / kDuoTestRate;
      if (phase >= 1.0) phase -= 1.0;
      const double x = phase < 0.5 ? 0.5 : -0.5;
      const double octaves = envelope_tick(env) * (5.0 * env_mod);
      const double y = biquad_pair_tick(pair, x, cutoff * std::exp2(octaves), 0.6, kDuoTestRate).four_pole;
      // Exact equality, so the reference must do the same arithmetic in the same order as the
      // voice, with the clamp in double before the cast to float. The pair and the envelope carry
      // state, so each is ticked once a sample.
      ASSERT_EQ(out[k], static_cast<float>(std::clamp(y, -1.0, 1.0))) << k;
    }
  }
}

TEST(DuophonicVoice, SilenceAdvancesOnlyTheClock) {
  // The sub-oscillator is on but its level starts at 0, so no source is left to sound. An
  // unchanged seed and phase show that neither the random sequence nor the oscillator moved.
  DuoRig rig(duo_design({"oscillator", "suboscillator"}, {{"saw_on", 0}, {"pulse_on", 0}}));
  const std::uint32_t seed = rig.voice.seed;
  EXPECT_EQ(rig.render(100), std::vector<float>(100, 0.0F));
  EXPECT_EQ(rig.voice.sample_counter, 100U);
  EXPECT_EQ(rig.voice.seed, seed);
  EXPECT_EQ(rig.voice.osc.phase, 0.0);
  // A voice without its state: zeros, and the voice as it was.
  DuoRig stateless(test::duophonic_test_design());
  // Without the model state even the clock must stay at 0, unlike the silent voice above.
  stateless.voice.model_state.reset();
  EXPECT_EQ(stateless.render(64), std::vector<float>(64, 0.0F));
  EXPECT_EQ(stateless.voice.sample_counter, 0U);
}

// A voice of note 69 (440 Hz) gliding from `from_hz`, as the note-on side
// leaves a legato note.
DuoRig duo_gliding(const EngineDesign& design, double from_hz) {
  DuoRig rig(design, 69.0);
  rig.voice.current_hz = from_hz;
  rig.voice.gliding = true;
  // A linear step that would arrive in 100 samples, 2.2 Hz a sample from 220 Hz. It is far from
  // any glide time used below, so a test can tell whether the voice kept it or replaced it.
  rig.voice.glide_step = (rig.voice.target_hz - from_hz) / 100.0;
  return rig;
}

TEST(DuophonicVoice, GlideLaws) {
  // The ratio between neighbouring samples when one octave is spread evenly in pitch over 4800
  // samples.
  const double step = std::exp2(1.0 / 4800.0);
  {
    SCOPED_TRACE("law 1: 220 to 440 Hz in 4800 samples");
    DuoRig rig = duo_gliding(duo_design({"oscillator"}, {{"glide", 0.1}, {"glide_law", 1}}), 220.0);
    int samples = 0;
    double last = 220.0;
    // The cap ends the loop if the glide never arrives; the sample count checked afterwards then
    // fails.
    while (rig.voice.gliding && samples < 10000) {
      rig.render(1);
      ++samples;
      // The arriving sample is left out of the ratio check because it lands on the target itself,
      // which need not be a full step away.
      if (rig.voice.gliding) {
        ASSERT_NEAR(rig.voice.current_hz / last, step, 1e-12) << samples;
      }
      last = rig.voice.current_hz;
    }
    EXPECT_NEAR(samples, 4800, 1);
    EXPECT_EQ(rig.voice.current_hz, 440.0);
  }
  {
    SCOPED_TRACE("law 0: 4800 samples an octave, 220 to 880 Hz");
    // The way from 110 to 440 Hz is two octaves, so the glide time is seen to count for each
    // octave: 220 Hz after the first 4800 samples, 440 Hz after the next.
    DuoRig rig = duo_gliding(duo_design({"oscillator"}, {{"glide", 0.1}, {"glide_law", 0}}), 110.0);
    rig.render(4800);
    EXPECT_NEAR(rig.voice.current_hz, 220.0, 1e-6);
    rig.render(4800);
    EXPECT_NEAR(rig.voice.current_hz, 440.0, 1e-6);
  }
  {
    SCOPED_TRACE("law 2: 99 % of the way in 4800 samples");
    DuoRig rig = duo_gliding(duo_design({"oscillator"}, {{"glide", 0.1}, {"glide_law", 2}}), 220.0);
    rig.render(4800);
    EXPECT_TRUE(rig.voice.gliding);
    // One per cent of the octave is left, which is 12 cents or about 437 Hz. That is outside the
    // half cent at which a glide arrives, so the voice must still be gliding.
    EXPECT_NEAR(std::log2(440.0 / rig.voice.current_hz), 0.01, 1e-9);
  }
  {
    SCOPED_TRACE("within half a cent: arrives at once");
    DuoRig rig = duo_gliding(duo_design({"oscillator"}, {{"glide", 0.1}, {"glide_law", 1}}),
                             440.0 * std::exp2(-0.4 / 1200.0));
    rig.render(1);
    EXPECT_FALSE(rig.voice.gliding);
    EXPECT_EQ(rig.voice.current_hz, 440.0);
  }
  {
    SCOPED_TRACE("without a law the note-on's linear step is set again for the glide time");
    EngineDesign design = duo_design({"oscillator"}, {{"glide", 0.1}});
    std::erase_if(design.controls.edit(), [](const Control& c) { return c.name == "glide_law"; });
    DuoRig rig = duo_gliding(design, 220.0);
    rig.render(1);
    // The 2.2 Hz step has been replaced by 220 Hz over 4800 samples, about 0.046 Hz for the first
    // one.
    EXPECT_DOUBLE_EQ(rig.voice.current_hz, 220.0 + 220.0 / 4800.0);
  }
  {
    SCOPED_TRACE("without a glide control the note-on's step stays");
    EngineDesign design = duo_design({"oscillator"}, {});
    // Both controls have to go: with the glide time still present the step would be worked out
    // anew, as in the case before.
    std::erase_if(design.controls.edit(), [](const Control& c) { return c.name == "glide" || c.name == "glide_law"; });
    DuoRig rig = duo_gliding(design, 220.0);
    rig.render(1);
    EXPECT_DOUBLE_EQ(rig.voice.current_hz, 220.0 + 2.2);
  }
}

TEST(DuophonicVoice, TheGateAmplifierStopsAtOnce) {
  DuoRig rig(duo_design({"oscillator", "amplifier"}, {{"vca_mode", 1}, {"release", 3}}));
  EXPECT_GT(test::fallback_energy(rig.render(480)), 1.0);
  voice_release(rig.core.voice_binding, rig.core.values, rig.voice);
  // Exact zeros from the first sample after the release, although the release control says 3
  // seconds.
  EXPECT_EQ(rig.render(480), std::vector<float>(480, 0.0F));
  // With the envelope the release follows it.
  DuoRig enveloped(duo_design({"oscillator", "amplifier"}, {{"vca_mode", 0}, {"release", 3}}));
  enveloped.render(480);
  voice_release(enveloped.core.voice_binding, enveloped.core.values, enveloped.voice);
  // 480 samples are 10 ms, a small part of the 3 second release, so the note must still be clearly
  // heard.
  EXPECT_GT(test::fallback_energy(enveloped.render(480)), 1.0);
}

TEST(DuophonicVoice, TheFilterEnvelopeRunsOnlyWithItsDecayControl) {
  DuoRig with(duo_design({"oscillator", "filter"}, {}));
  with.render(100);
  EXPECT_EQ(with.voice.mod_env.counter, 4U);  // 96 samples of attack, then decaying
  EXPECT_EQ(with.voice.mod_env.stage, kStageDecay);
  EngineDesign design = duo_design({"oscillator", "filter"}, {});
  // Takes away the filter envelope's four controls and the key tracking, but keeps the filter
  // LFO's depth. Cutoff and resonance do not carry the prefix and stay.
  std::erase_if(design.controls.edit(), [](const Control& c) { return c.name.starts_with("filter_") && c.name != "filter_lfo"; });
  DuoRig without(design);
  const VoiceEnvelope before = without.voice.mod_env;
  without.render(100);
  EXPECT_EQ(without.voice.mod_env.counter, before.counter);
  EXPECT_EQ(without.voice.mod_env.stage, before.stage);
}

TEST(DuophonicVoice, InvertedEnvelopeClosesTheFilter) {
  // A sustain of 1 keeps the envelope at the top, so the filter stays five octaves away from its
  // cutoff. From the default 0.5, about 566 Hz, that is about 18 kHz when open and 18 Hz when
  // inverted.
  EngineDesign design = duo_design({"oscillator", "filter"}, {{"env_mod", 1}, {"filter_sustain", 1}});
  DuoRig open(design);
  test::store(design, {{"env_polarity", 1}});
  DuoRig closed(design);
  // The first 4800 samples are thrown away so that the attack, where the two filters are still
  // near each other, does not enter the comparison.
  open.render(4800);
  closed.render(4800);
  EXPECT_GT(test::fallback_energy(open.render(4800)), 100.0 * test::fallback_energy(closed.render(4800)));
}

TEST(DuophonicVoice, AStatedRangeSwingsThePitchByIt) {
  const EngineDesign design = duo_stating(duo_design({"oscillator", "lfo"}, {{"lfo_depth", 1}, {"lfo_rate", 5}}),
                                          "DCO LFO modulation range", "100", "cents");
  DuoRig rig(design, 69.0);
  double low = 0.0;
  double high = 0.0;
  // 9600 samples are one full cycle of the 5 Hz LFO, so both extremes are met.
  for (int k = 0; k < 9600; ++k) {
    const double before = rig.voice.osc.phase;
    rig.render(1);
    double moved = rig.voice.osc.phase - before;
    // The phase wraps at 1, so a negative difference means that the cycle ended within this
    // sample: from 0.995 to 0.004 is a move of 0.009.
    if (moved < 0.0) moved += 1.0;
    const double cents = 1200.0 * std::log2(moved * kDuoTestRate / 440.0);
    low = std::min(low, cents);
    high = std::max(high, cents);
  }
  EXPECT_NEAR(high, 100.0, 0.01);
  EXPECT_NEAR(low, -100.0, 0.01);
}

TEST(DuophonicVoice, TheHighPassTakesTheLowsAway) {
  // A sub-oscillator square at 110 Hz loses most of its energy to 800 Hz.
  const auto sub = [](double step) {
    return duo_design({"oscillator", "suboscillator", "highpass"},
                      {{"saw_on", 0}, {"pulse_on", 0}, {"sub_level", 1}, {"hpf_step", step}});
  };
  DuoRig off(sub(0));
  DuoRig on(sub(2.6));
  EXPECT_GT(test::fallback_energy(off.render(4800)), 4.0 * test::fallback_energy(on.render(4800)));
}

TEST(DuophonicVoice, VeryLowRatesStayFinite) {
  // At these rates the note is faster than the sampling itself: 220 Hz at a rate of 30 moves more
  // than seven cycles a sample. Phase wrapping and filter design must still give finite output
  // within full scale.
  for (const double rate : {30.0, 44.45, 1000.0}) {
    SCOPED_TRACE(rate);
    EngineDesign design = test::duophonic_test_design();
    test::store(design, {{"lfo_depth", 1}, {"env_mod", 1}, {"resonance", 1}, {"hpf_step", 3}, {"sub_level", 1},
                         {"noise_level", 1}, {"osc2_level", 1}, {"chorus_i", 1}, {"chorus_ii", 1}, {"lfo_delay", 3},
                         {"pwm_source", 1}});
    DuoRig rig(design, 57.0, rate);
    for (const float x : rig.render(2000)) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 1.0F);
  }
}

TEST(DuophonicVoice, SoundsItsPitchAndFallsSilent) {
  test::expect_sound(test::duophonic_test_design(), test::SoundCheck{57.0, 220.0, 0.5, 0.2}, "test design");
  // The fixture needs its amplifier switched on, or its note would sound on after the key and
  // never fall silent.
  test::expect_sound(test::fallback_fixture_with_amplifier("duophonic"), test::SoundCheck{57.0, 220.0, 0.5, 0.2}, "fixture");
}

TEST(DuophonicVoice, NotesStealsGlidesAndReleasesAllocateNothing) {
  EngineDesign design = test::duophonic_test_design();
  // Three voices against the guard's six note-ons a round force steals. The release of 0.01 s is
  // 480 samples, so notes also end within the 5120 samples rendered after all notes are let go.
  test::store(design, {{"voices", 3}, {"porta", 1}, {"glide", 0.05}, {"lfo_depth", 0.5}, {"release", 0.01},
                       {"chorus_i", 1}, {"noise_level", 0.2}, {"sub_level", 0.5}, {"osc2_level", 0.5}});
  test::expect_fallback_guard(design);
}

}  // namespace
}  // namespace engine
