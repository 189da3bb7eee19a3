/*
 * Exercises the Partials voice from its settings up to complete notes. Settings are read both
 * through bound slots and straight from the design; the voice is then rendered through the same
 * path the engine uses, and its output, phases, envelopes and effect lines are inspected between
 * renders. Most sound tests compare two routes to one result, such as a split key against a whole
 * part with two partials off, or a reverb run against single ticks. Renders advance a voice for
 * good, so a test's frame counts add up and its checks depend on their order. The last tests play
 * notes through a whole engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/generic_binding.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/partials.h"
#include "engine/src/models/generic/voice/tests/partials_test_design.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

constexpr double kPartialsRate = 48000.0;
// The natural logarithm of 10, which turns a time to a tenth into a time constant: level = exp(-n
// * ln 10 / samples) is 0.1 at n = samples.
constexpr double kPartialsLn10 = 2.302585092994046;

using PartialsStored = std::vector<std::pair<std::string, double>>;

// The pairs are written in order, so when a name appears twice the later value stands. The dry
// settings below rely on this to let a test override them.
EngineDesign partials_design(const PartialsStored& stored) {
  EngineDesign design = test::partials_test_design();
  for (const auto& [name, value] : stored) design.document.controls[name] = value;
  return design;
}

// One voice of a design rendered through the bound path, as the engine
// renders it.
struct PartialsRig {
  // Members are initialised in the order they are declared, not in the order written here. The
  // core is built from the rig's own copy of the design and the voice is taken from the core, so
  // design, core and voice must keep that order.
  explicit PartialsRig(const EngineDesign& d, double note = 60.0, double rate = kPartialsRate)
      : design(d), core(design), voice(core.take_voice(note, rate)) {}
  // The output starts at 0.5 rather than zero, so a render that leaves frames untouched cannot
  // pass for silence. The block settings are made anew at each call from the core's present
  // values; the voice carries its state on, so two calls of 100 frames continue one note.
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames, 0.5F);
    std::vector<float> right(frames, 0.0F);
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender r{core.generic_binding, core.values, core.character(), block};
    EXPECT_EQ(render_design(r, voice, out, right), frames);
    return out;
  }
  // Needs the voice's model state to be there; a test that resets it must look at the voice's own
  // fields instead.
  PartialsState& state() { return *voice.model_state.as<PartialsState>(); }
  EngineDesign design;
  EngineCore core;
  GenericVoice voice;
};

// The quiet, dry voice the comparisons start from: no burst, no chorus,
// no reverb, the filter open.
PartialsStored partials_dry(PartialsStored more = {}) {
  PartialsStored stored{{"sample_mix", 0.0}, {"chorus_on", 0.0}, {"reverb_on", 0.0}, {"cutoff", 1.0}};
  // Appended rather than merged, so that the caller's values come last and win: {"sample_mix",
  // 1.0} given here replaces the 0.0 above.
  stored.insert(stored.end(), more.begin(), more.end());
  return stored;
}

// Reads the settings by the slot route, the one a render takes. The core gets the character by
// pointer, so it has to outlive the core; both callers' characters do, since the core ends with
// this function.
PartialsSettings partials_bound_settings(const EngineDesign& design, const CircuitCharacter& character) {
  EngineCore core(design);
  core.set_character(&character);
  const auto* binding = core.generic_binding.model_voice_as<PartialsVoiceBinding>();
  EXPECT_NE(binding, nullptr);
  return partials_settings(*binding, core.values, character, kPartialsRate);
}

TEST(PartialsVoice, TheSlotsReadWhatTheMapsRead) {
  EngineDesign design = partials_design({{"partial_2", 0.0},
                                          {"joy_bend", 1.0},
                                          {"bend", -0.4},
                                          {"tuning", 13.0},
                                          {"pitch_bend", -20.0},
                                          {"porta", 1.0},
                                          {"waveform_position", 4.4},
                                          {"width", 0.3},
                                          {"tone_balance", 0.3},
                                          {"key_mode", 2.0},
                                          {"filter_key_track", 0.6},
                                          {"cutoff", 0.4},
                                          {"resonance", 0.7},
                                          {"env_mod", 0.5},
                                          {"volume", 0.8},
                                          {"mod", 0.5},
                                          {"lfo_delay", 0.25},
                                          {"pitch_env_depth", 0.5}});
  // The octave switch is added by hand with its range of -2 to 2; set to 1 it gives the factor of
  // 2 checked at the end of the test.
  design.controls.push_back(Control::make("test", "octave", "octave", -2, 2, 0, "", ""));
  design.document.controls["octave"] = 1.0;
  // Three taper codes on three knobs, so that both routes have to apply the taper of the right
  // control and in the same way.
  for (const auto& [name, code] : {std::pair{"volume", 1}, std::pair{"cutoff", 2}, std::pair{"width", 0}}) {
    ControlTaper taper;
    taper.control = name;
    taper.taper = static_cast<std::uint8_t>(code);
    design.tapers.push_back(std::move(taper));
  }
  // A character that is not neutral, since with neutral trims a route that forgot them would still
  // agree. The trimmed knobs are also ones with stored values, and "cutoff" has a taper besides.
  CircuitCharacter character;
  character.detune_cents = 4.5;
  character.resonance_loss = 0.2;
  character.control_trims["cutoff"] = ControlTrim{0.95, -0.02, 0.97};
  character.control_trims["env_mod"] = ControlTrim{0.9, 0.0, 1.1};
  const PartialsSettings a = partials_bound_settings(design, character);
  // With no live control values this route reads what the design itself holds, by name.
  const PartialsSettings b = partials_settings(design, ControlValues{}, character, kPartialsRate);
  // The comparison goes field by field and exactly. A field added to the settings is covered only
  // once it has its own line here.
  EXPECT_EQ(a.silent, b.silent);
  EXPECT_EQ(a.reference_hz, b.reference_hz);
  EXPECT_EQ(a.cents_factor, b.cents_factor);
  EXPECT_EQ(a.octave_factor, b.octave_factor);
  EXPECT_EQ(a.portamento, b.portamento);
  EXPECT_EQ(a.wave_rotation, b.wave_rotation);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.partial_on, b.partial_on);
  EXPECT_EQ(a.upper_gain, b.upper_gain);
  EXPECT_EQ(a.lower_gain, b.lower_gain);
  EXPECT_EQ(a.split, b.split);
  EXPECT_EQ(a.sample_mix, b.sample_mix);
  EXPECT_EQ(a.burst_decay, b.burst_decay);
  EXPECT_EQ(a.burst_pole, b.burst_pole);
  EXPECT_EQ(a.cutoff_hz, b.cutoff_hz);
  EXPECT_EQ(a.key_track, b.key_track);
  EXPECT_EQ(a.q, b.q);
  EXPECT_EQ(a.env_octaves, b.env_octaves);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.lfo_step, b.lfo_step);
  EXPECT_EQ(a.vibrato_cents, b.vibrato_cents);
  EXPECT_EQ(a.fade_samples, b.fade_samples);
  EXPECT_EQ(a.pitch_env_cents, b.pitch_env_cents);
  EXPECT_EQ(a.chorus, b.chorus);
  EXPECT_EQ(a.chorus_mix, b.chorus_mix);
  EXPECT_EQ(a.reverb, b.reverb);
  EXPECT_EQ(a.reverb_time, b.reverb_time);
  // The readings themselves, once.
  EXPECT_EQ(a.octave_factor, 2.0);
  // The position wraps over the three waves, so 4 leaves a rotation of 1.
  EXPECT_EQ(a.wave_rotation, 1U);  // 4.4 rounds to 4
  // The stored bend of -0.4 over two semitones is -80 cents; with 13, -20 and the character's 4.5
  // the sum is -82.5 cents, a factor of about 0.9535.
  EXPECT_DOUBLE_EQ(a.cents_factor, std::exp2((-0.4 * 2.0 * 100.0 + 13.0 - 20.0 + 4.5) / 1200.0));
  // Q rises exponentially from 0.7071 by a factor of up to 5.657, which ends at 4. The character's
  // loss of 0.2 leaves 0.8 of the knob, so the exponent is 0.56 and Q about 1.866.
  EXPECT_DOUBLE_EQ(a.q, 0.70710678 * std::pow(5.65685425898476, 0.8 * 0.7));
  EXPECT_EQ(a.partial_on, (std::array<double, 4>{1.0, 0.0, 1.0, 1.0}));
  EXPECT_TRUE(a.split);
}

TEST(PartialsVoice, TheSettingsOfThePart) {
  struct Case {
    const char* what;
    PartialsStored stored;
    std::function<void(const PartialsSettings&)> check;
  };
  // Each row stores a few values over the test design and checks just the fields they decide;
  // whatever a row leaves out stays at the design's own defaults.
  const std::vector<Case> cases = {
      {"balance 0.5: both tones full", {{"tone_balance", 0.5}},
       [](const PartialsSettings& s) {
         // The middle of the balance is not a halving: both gains are 1 here, and an end of the
         // knob takes one tone away while the other stays at 1.
         EXPECT_EQ(s.upper_gain, 1.0);
         EXPECT_EQ(s.lower_gain, 1.0);
       }},
      {"balance 0: no upper tone", {{"tone_balance", 0.0}},
       [](const PartialsSettings& s) {
         EXPECT_EQ(s.upper_gain, 0.0);
         EXPECT_EQ(s.lower_gain, 1.0);
       }},
      {"balance 1: no lower tone", {{"tone_balance", 1.0}},
       [](const PartialsSettings& s) {
         EXPECT_EQ(s.upper_gain, 1.0);
         EXPECT_EQ(s.lower_gain, 0.0);
       }},
      {"key mode 0: the upper tone alone", {{"key_mode", 0.0}},
       [](const PartialsSettings& s) {
         // The key mode works through the same two gains as the balance, so a whole part is one
         // whose lower gain is 0.
         EXPECT_EQ(s.upper_gain, 1.0);
         EXPECT_EQ(s.lower_gain, 0.0);
       }},
      {"width 0", {{"width", 0.0}}, [](const PartialsSettings& s) { EXPECT_DOUBLE_EQ(s.width, 0.1); }},
      {"width 1", {{"width", 1.0}}, [](const PartialsSettings& s) { EXPECT_DOUBLE_EQ(s.width, 0.9); }},
      {"joy_mod off: no vibrato", {{"joy_mod", 0.0}, {"lfo_depth", 1.0}, {"mod", 1.0}},
       [](const PartialsSettings& s) { EXPECT_EQ(s.vibrato_cents, 0.0); }},
      {"joy_mod on: 600 cents", {{"joy_mod", 1.0}, {"lfo_depth", 1.0}, {"mod", 1.0}},
       [](const PartialsSettings& s) { EXPECT_EQ(s.vibrato_cents, 600.0); }},
      {"lfo_delay 0.5 s at 48 kHz", {{"lfo_delay", 0.5}},
       [](const PartialsSettings& s) { EXPECT_EQ(s.fade_samples, 24000.0); }},
      {"all partials off: silent",
       {{"partial_1", 0.0}, {"partial_2", 0.0}, {"partial_3", 0.0}, {"partial_4", 0.0}},
       [](const PartialsSettings& s) { EXPECT_TRUE(s.silent); }},
      {"burst falls to a tenth in 30 ms", {},
       [](const PartialsSettings& s) {
         // 30 ms at 48 kHz are 1440 samples, so the factor for one sample raised to that power
         // must be a tenth.
         EXPECT_NEAR(std::pow(s.burst_decay, 1440.0), 0.1, 1e-12);
         // The pole of a one-pole filter at 3000 Hz: exp(-2 pi * 3000 / 48000), about 0.675.
         EXPECT_DOUBLE_EQ(s.burst_pole, std::exp(-2.0 * 3.141592653589793 * 3000.0 / kPartialsRate));
       }},
      {"resonance 1: Q 4", {{"resonance", 1.0}},
       [](const PartialsSettings& s) { EXPECT_NEAR(s.q, 4.0, 1e-7); }},
      {"env_mod 1: five octaves", {{"env_mod", 1.0}},
       [](const PartialsSettings& s) { EXPECT_EQ(s.env_octaves, 5.0); }},
      {"cutoff 1: 16 kHz", {{"cutoff", 1.0}},
       [](const PartialsSettings& s) { EXPECT_DOUBLE_EQ(s.cutoff_hz, 16000.0); }},
  };
  // The rows go through the slots alone; that the maps read the same is the test above's business.
  // The trace names the row when a check inside its lambda fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(partials_bound_settings(partials_design(c.stored), neutral_character()));
  }
  // A switch without its feature leaves its effect out.
  EngineDesign bare = test::design_with({"partials", "oscillator"}, {},
                                        {{"chorus_on", 0, 1, 1}, {"reverb_on", 0, 1, 1}});
  // This design has both effect switches at 1 but neither effect among its features, and it has no
  // partial switches at all.
  const PartialsSettings s = partials_bound_settings(bare, neutral_character());
  EXPECT_FALSE(s.chorus);
  EXPECT_FALSE(s.reverb);
  EXPECT_TRUE(partials_bound_settings(test::partials_test_design(), neutral_character()).chorus);
  // Without the switches a design's partials are off; without the feature
  // "oscillator" the voice is silent.
  EXPECT_EQ(s.partial_on, (std::array<double, 4>{}));
  // Four partials that read as off do not by themselves make the part silent. Here the switches
  // are absent and the flag stays false, whereas four switches stored at 0 set it in the table
  // above.
  EXPECT_FALSE(s.silent);
  EXPECT_TRUE(partials_bound_settings(test::design_with({"partials"}), neutral_character()).silent);
}

TEST(PartialsVoice, PitchWavesAndTheBurst) {
  // Note 45 at a reference of 110 Hz: partial 1 at 110 Hz, partial 4 at
  // +12 cents.
  PartialsRig rig(partials_design(partials_dry({{"reference_pitch", 110.0}})), 45.0);
  // One frame from a phase of zero, so each phase below is exactly one step: frequency over rate.
  rig.render(1);
  EXPECT_EQ(rig.voice.target_hz, 110.0);
  EXPECT_EQ(rig.voice.current_hz, 110.0);
  EXPECT_EQ(rig.state().partials[0].phase, 110.0 / kPartialsRate);
  // The factor is 2^(12/1200). The next two are +7 and -7 cents, so partials 2 and 3 lie evenly
  // around the note and partial 1 is on it.
  EXPECT_EQ(rig.state().partials[3].phase, 110.0 * 1.0069555500567189 / kPartialsRate);
  EXPECT_EQ(rig.state().partials[1].phase, 110.0 * 1.004051543955916 / kPartialsRate);
  EXPECT_EQ(rig.state().partials[2].phase, 110.0 * 0.9959648048147479 / kPartialsRate);

  // The burst is at a tenth after 30 ms.
  rig.render(1439);
  EXPECT_NEAR(rig.state().burst_level, 0.1, 1e-12);

  // "waveform_position" 1: pulse, triangle, ramp, pulse.
  PartialsRig waves(partials_design({{"waveform_position", 1.0}}));
  // The waves are written into the oscillator states while rendering, so a few frames have to run
  // before they can be read.
  waves.render(4);
  std::vector<std::uint64_t> got;
  for (const OscState& partial : waves.state().partials) got.push_back(partial.waveform);
  // Partial k, counted from 0, plays wave (k + rotation) modulo 3; with a rotation of 1 that is 1,
  // 2, 0 and again 1.
  EXPECT_EQ(got, (std::vector<std::uint64_t>{1, 2, 0, 1}));

  // Each wave's own shape, one partial at a low pitch through the open
  // filter: the share of the cycle above zero, and of it rising.
  struct Shape {
    double position;
    double width;
    double above;
    double rising;
  };
  // The ramp is above zero for half of the cycle and rises all but one sample of it. The pulse
  // runs at both ends of its width, 0.1 and 0.9, and the triangle rises for half the cycle.
  for (const Shape& shape : {Shape{0, 0.5, 0.5, 1.0}, Shape{1, 0.0, 0.1, 0.5}, Shape{1, 1.0, 0.9, 0.5},
                             Shape{2, 0.5, 0.5, 0.5}}) {
    SCOPED_TRACE(shape.position);
    PartialsRig one(partials_design(partials_dry({{"partial_2", 0.0},
                                         {"partial_3", 0.0},
                                         {"partial_4", 0.0},
                                         {"key_mode", 0.0},
                                         {"reference_pitch", 100.0},
                                         {"waveform_position", shape.position},
                                         {"width", shape.width},
                                         {"attack", 0.004},
                                         {"sustain", 1.0}})),
                    45.0);
    // The first tenth of a second is thrown away: it holds the attack and the filter's settling,
    // which would shift the shares counted below.
    one.render(4800);
    const std::vector<float> x = one.render(4800);  // ten cycles of 100 Hz
    double above = 0.0;
    double rising = 0.0;
    // Starts at 1 because each sample is compared with the one before; the one sample left out of
    // 4800 is far inside the tolerance.
    for (std::size_t n = 1; n < x.size(); ++n) {
      above += x[n] > 0.0F ? 1.0 : 0.0;
      rising += x[n] > x[n - 1] ? 1.0 : 0.0;
    }
    EXPECT_NEAR(above / static_cast<double>(x.size()), shape.above, 0.03);
    // A pulse is flat between its edges, so whether a sample there lies above the last depends on
    // the filter's settling and not on the wave. Its share above zero says enough.
    if (shape.position != 1) {
      EXPECT_NEAR(rising / static_cast<double>(x.size()), shape.rising, 0.03);
    }
  }
}

TEST(PartialsVoice, TonesKeyModesAndTheBurstMix) {
  // Each render against one that reaches the same sound another way.
  struct Case {
    const char* what;
    double note;
    PartialsStored stored;
    PartialsStored same_as;
  };
  // Key mode 1 plays both tones, so switching off two partials in it leaves one tone, the sound
  // the other modes should give. Notes 59 and 60 lie on either side of the split. In the last row
  // the pitch and the waves differ between the two designs, so any partial leaking into the sound
  // would break the equality.
  const std::vector<Case> cases = {
      {"split, note 59: the lower tone alone", 59.0, partials_dry({{"key_mode", 2.0}}),
       partials_dry({{"key_mode", 1.0}, {"partial_1", 0.0}, {"partial_2", 0.0}})},
      {"split, note 60: the upper tone alone", 60.0, partials_dry({{"key_mode", 2.0}}),
       partials_dry({{"key_mode", 1.0}, {"partial_3", 0.0}, {"partial_4", 0.0}})},
      {"whole: the upper tone alone", 40.0, partials_dry({{"key_mode", 0.0}}),
       partials_dry({{"key_mode", 1.0}, {"partial_3", 0.0}, {"partial_4", 0.0}})},
      // Only the burst reaches the filter, whatever the partials play.
      {"partial 3 alone in key mode 0",
       60.0,
       {{"key_mode", 0.0}, {"partial_1", 0.0}, {"partial_2", 0.0}, {"partial_4", 0.0}},
       {{"key_mode", 0.0},
        {"partial_1", 0.0},
        {"partial_2", 0.0},
        {"partial_4", 0.0},
        {"reference_pitch", 400.0},
        {"waveform_position", 2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartialsRig a(partials_design(c.stored), c.note);
    // Both rigs start a fresh voice at the same note, so phases, burst noise and envelopes begin
    // alike and the samples can be compared exactly.
    PartialsRig b(partials_design(c.same_as), c.note);
    const std::vector<float> x = a.render(2048);
    EXPECT_EQ(x, b.render(2048));
    // Two silent renders would be equal too, so the sound must also reach a level that can be
    // heard.
    EXPECT_GT(*std::max_element(x.begin(), x.end()), 0.01F);
  }
  // Partial 3 alone in key mode 0 without the burst: nothing, but no
  // silence test either, so the burst still runs.
  PartialsRig none(partials_design(
      partials_dry({{"key_mode", 0.0}, {"partial_1", 0.0}, {"partial_2", 0.0}, {"partial_4", 0.0}})));
  EXPECT_EQ(none.render(512), std::vector<float>(512, 0.0F));
  // The burst's level has fallen from 1 even though the mix lets none of it through, which tells
  // this case from the silent one, where the level stays at 1.
  EXPECT_LT(none.state().burst_level, 1.0);

  // "sample_mix" 1 lowers the partials to 40 % and adds the whole burst:
  // the filter and amplifier are linear, so the render is 0.4 x the
  // partials alone plus the burst alone (kept below clipping).
  PartialsRig both(partials_design(partials_dry({{"sample_mix", 1.0}, {"volume", 0.3}})));
  PartialsRig partials_alone(partials_design(partials_dry({{"sample_mix", 0.0}, {"volume", 0.3}})));
  // Partial 3 belongs to the lower tone, which key mode 0 leaves out, so it adds nothing to the
  // sound. It has to stay on all the same: with all four switches at 0 the whole voice is silent,
  // the burst included.
  PartialsRig burst_alone(partials_design(partials_dry({{"sample_mix", 1.0},
                                                       {"volume", 0.3},
                                               {"key_mode", 0.0},
                                               {"partial_1", 0.0},
                                               {"partial_2", 0.0},
                                               {"partial_4", 0.0}})));
  const std::vector<float> x = both.render(1024);
  const std::vector<float> p = partials_alone.render(1024);
  const std::vector<float> q = burst_alone.render(1024);
  // Close rather than equal, because three renders have been rounded to float and the sum is made
  // of two of them.
  for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(x[n], 0.4 * p[n] + q[n], 1e-6) << n;
}

TEST(PartialsVoice, VibratoFadesInAndThePitchEnvelopeFalls) {
  // The vibrato's swing grows with the fade-in: measured as the partial's
  // phase step against the unmodulated one.
  PartialsRig rig(partials_design(partials_dry({{"joy_mod", 1.0},
                                       {"lfo_depth", 1.0},
                                       {"mod", 1.0},
                                       {"lfo_rate", 40.0},
                                       {"lfo_delay", 0.5},
                                       {"reference_pitch", 50.0}})),
                  45.0);
  // Renders the given frames one by one and returns the largest deviation from 50 Hz in cents. It
  // moves the rig on by that many frames, so where it is called in the test decides which part of
  // the fade it sees.
  const auto largest_swing = [&](std::size_t frames) {
    double most = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
      const double before = rig.state().partials[0].phase;
      rig.render(1);
      double step = rig.state().partials[0].phase - before;
      // A wrapped phase gives a negative difference; adding the cycle restores the step, which is
      // about 0.00104 at 50 Hz.
      if (step < 0.0) step += 1.0;
      most = std::max(most, std::abs(std::log2(step * kPartialsRate / 50.0)) * 1200.0);
    }
    return most;
  };
  // A tenth of the way in, the deepest trough (at 2100 samples) swings
  // 0.0875 of the whole.
  const double early = largest_swing(2400);
  EXPECT_GT(early, 50.0);
  EXPECT_LT(early, 60.0);
  // Takes the voice to sample 24000, the end of the fade; the two cycles measured next are at full
  // depth.
  rig.render(24000 - 2400);
  EXPECT_NEAR(largest_swing(2400), 600.0, 0.1);  // the whole swing

  // The pitch envelope: the first sample at the full depth, a tenth of it
  // after "pitch_env_time".
  PartialsRig falling(
      partials_design(partials_dry({{"pitch_env_depth", 1.0}, {"pitch_env_time", 0.1}, {"reference_pitch", 50.0}})),
      45.0);
  falling.render(1);
  EXPECT_EQ(falling.state().pitch_env.level, 1.0);
  // 4800 samples are the 0.1 s of "pitch_env_time", counted from the first sample, where the level
  // was 1.
  falling.render(4800);
  EXPECT_NEAR(falling.state().pitch_env.level, 0.1, 1e-4);
}

// The envelopes nobody listens to in a stretch are only counted: they stand
// exactly where ticking them would have put them.
TEST(PartialsVoice, UnheardEnvelopesStandWhereTickingPutsThem) {
  // With both depths at 0 neither the pitch envelope nor the filter's is heard, which is the case
  // in which the voice may skip ticking them.
  PartialsRig rig(partials_design({{"env_mod", 0.0}, {"pitch_env_depth", 0.0}}));
  // Copies taken before the first render, right after note-on, so that they start from the same
  // point as the voice's own envelopes.
  VoiceEnvelope pitch = rig.state().pitch_env;
  VoiceEnvelope filter = rig.voice.mod_env;
  const auto ticked = [](VoiceEnvelope& e, int n) {
    for (int i = 0; i < n; ++i) envelope_tick(e);
  };
  // Uneven lengths, 350 samples together, so that the catching up is tried over single samples and
  // long stretches, and the end of one stretch is the start of the next.
  for (const int frames : {1, 2, 300, 47}) {
    rig.render(static_cast<std::size_t>(frames));
    ticked(pitch, frames);
    ticked(filter, frames);
    EXPECT_EQ(rig.state().pitch_env.counter, pitch.counter);
    EXPECT_EQ(rig.state().pitch_env.stage, pitch.stage);
    EXPECT_EQ(rig.state().pitch_env.level, pitch.level);
    EXPECT_EQ(rig.voice.mod_env.counter, filter.counter);
    EXPECT_EQ(rig.voice.mod_env.stage, filter.stage);
    EXPECT_EQ(rig.voice.mod_env.level, filter.level);
  }
  // The release is set on the voice's envelope and on the copy at the same sample, so the counted
  // way is compared in this stage too.
  envelope_release(rig.voice.mod_env);
  envelope_release(filter);
  rig.render(100);
  ticked(filter, 100);
  EXPECT_EQ(rig.voice.mod_env.level, filter.level);
  EXPECT_EQ(rig.voice.mod_env.counter, filter.counter);
}

// The voice runs its reverb over stretches; each sample must be the one
// the shared reverb gives sample by sample, its lines and memories too.
TEST(PartialsVoice, TheReverbRunGivesTheSharedReverbsSamples) {
  // The NaN is there because both ways must treat a decay that is no number alike. As a NaN never
  // equals itself, the sample checks would also fail if one reached the output.
  for (const double decay : {1.5, 0.0, 8.0, std::nan("")}) {
    SCOPED_TRACE(decay);
    Reverb one = reverb_new(kPartialsRate);
    Reverb run = reverb_new(kPartialsRate);
    std::uint32_t seed = 12345;
    std::vector<double> x(5000);
    for (double& v : x) {
      // A linear congruential generator; the unsigned product wraps modulo 2^32 by definition, so
      // the same noise comes out on every platform.
      seed = seed * 1664525U + 1013904223U;
      // The upper 24 bits over 2^24 give a value from 0 up to but not including 1, which is then
      // spread over -1 to 1.
      v = static_cast<double>(seed >> 8) / 16777216.0 * 2.0 - 1.0;
    }
    // As long as the longest run below; a longer length in the list needs longer buffers.
    std::vector<double> left(64);
    std::vector<double> right(64);
    std::size_t at = 0;
    // Runs of one sample, of a full buffer and of odd sizes in between. Fourteen of each come to
    // 14 * 147 = 2058 samples, well within the 5000 of noise.
    for (const std::size_t length : {1U, 64U, 17U, 63U, 2U}) {
      for (int repeat = 0; repeat < 14 && at + length <= x.size(); ++repeat) {
        partials_reverb_run(run, std::span<const double>(x).subspan(at, length), decay, left, right);
        for (std::size_t i = 0; i < length; ++i) {
          // The reference reverb takes the same samples singly, so after each run both have heard
          // exactly the same input.
          const auto [l, r] = reverb_tick(one, x[at + i], decay);
          ASSERT_EQ(left[i], l) << at + i;
          ASSERT_EQ(right[i], r) << at + i;
        }
        at += length;
      }
    }
    // Equal outputs do not yet prove equal insides, since a difference in a line may sound only
    // later; so buffers, damping memories and positions are compared as well.
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(run.left.combs[k].buffer, one.left.combs[k].buffer);
      EXPECT_EQ(run.right.combs[k].damp, one.right.combs[k].damp);
      EXPECT_EQ(run.right.combs[k].position, one.right.combs[k].position);
    }
    EXPECT_EQ(run.left.allpasses[1].buffer, one.left.allpasses[1].buffer);
  }
}

TEST(PartialsVoice, SilenceStateAndNoteOn) {
  // All four partials off: zeros while the clock runs; nothing else moves.
  PartialsRig off(partials_design(
      {{"partial_1", 0.0}, {"partial_2", 0.0}, {"partial_3", 0.0}, {"partial_4", 0.0}}));
  // The output buffer was filled with 0.5, so zeros here mean that the silent voice wrote them.
  EXPECT_EQ(off.render(300), std::vector<float>(300, 0.0F));
  EXPECT_EQ(off.voice.sample_counter, 300U);
  EXPECT_EQ(off.state().burst_level, 1.0);
  EXPECT_EQ(off.state().burst_seed, PartialsState::kBurstSeed);
  // The amplifier envelope has not been ticked either, unlike the sample counter, which went on.
  EXPECT_EQ(off.voice.amp_env.counter, 0U);

  // A voice without its state: zeros, and the voice as it was.
  PartialsRig bare(test::partials_test_design());
  bare.voice.model_state.reset();
  EXPECT_EQ(bare.render(64), std::vector<float>(64, 0.0F));
  // Here even the clock stands still, which sets a missing state apart from a part that is
  // switched off.
  EXPECT_EQ(bare.voice.sample_counter, 0U);
  EXPECT_EQ(bare.voice.amp_env.counter, 0U);

  // Note-on puts every field of a used state back in place, its lines kept.
  PartialsRig rig(partials_design({{"pitch_env_time", 0.5}}), 60.0);
  // A copy and not a reference, because the render below changes the state this one is compared
  // with.
  const PartialsState fresh = rig.state();
  // Half a second to a tenth: 24000 samples over ln 10, about 10423.
  EXPECT_DOUBLE_EQ(fresh.pitch_env.decay, 0.5 * kPartialsRate / kPartialsLn10);
  EXPECT_EQ(fresh.pitch_env.stage, kStageAttack);
  rig.render(4096);
  // The address of the line's memory, kept to show that note-on clears the line where it is. A new
  // one would mean an allocation at each note.
  const float* comb = rig.state().reverb.left.combs[0].buffer.data();
  // Makes sure that the render has really used the state; otherwise the checks after the next
  // note-on would prove nothing.
  EXPECT_NE(rig.state().burst_seed, PartialsState::kBurstSeed);
  generic_voice_start(rig.voice, rig.core.generic_binding, rig.core.values, rig.core.character(), 62.0);
  const PartialsState& again = rig.state();
  EXPECT_EQ(again.reverb.left.combs[0].buffer.data(), comb);  // no new line
  for (std::size_t k = 0; k < 4; ++k) {
    // The lines must be back at their first contents, or the reverb tail of the old note would
    // sound in the new one.
    EXPECT_EQ(again.reverb.left.combs[k].buffer, fresh.reverb.left.combs[k].buffer);
    EXPECT_EQ(again.reverb.right.combs[k].buffer, fresh.reverb.right.combs[k].buffer);
    EXPECT_EQ(again.partials[k].phase, 0.0);
  }
  EXPECT_EQ(again.chorus.buffer, fresh.chorus.buffer);
  EXPECT_EQ(again.chorus.position, 0U);
  EXPECT_EQ(again.svf.ic1, 0.0);
  EXPECT_EQ(again.svf.ic2, 0.0);
  EXPECT_EQ(again.burst_level, 1.0);
  EXPECT_EQ(again.burst_memory, 0.0);
  EXPECT_EQ(again.burst_seed, PartialsState::kBurstSeed);
  EXPECT_EQ(again.pitch_env.decay, fresh.pitch_env.decay);
  EXPECT_EQ(again.pitch_env.counter, 0U);
  // The same note renders the same samples again.
  generic_voice_start(rig.voice, rig.core.generic_binding, rig.core.values, rig.core.character(), 60.0);
  PartialsRig first(partials_design({{"pitch_env_time", 0.5}}), 60.0);
  // The strongest check of the restart: a used voice and a new one give equal samples, so anything
  // left over in the filter, the envelopes or the effects would show.
  EXPECT_EQ(rig.render(2048), first.render(2048));
}

TEST(PartialsVoice, LowRatesAndLoudSettingsStayBounded) {
  const PartialsStored loud{{"resonance", 1.0}, {"env_mod", 1.0}, {"pitch_env_depth", 1.0},
                    {"joy_mod", 1.0},   {"mod", 1.0},     {"reverb_level", 1.0},
                    {"chorus_level", 1.0}, {"sample_mix", 1.0}, {"cutoff", 1.0}};
  // At 30 Hz half the rate is 15 Hz, far below the open filter's 16 kHz; the high rate tries the
  // other end, where times become many samples.
  for (const double rate : {30.0, 8000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    PartialsRig rig(partials_design(loud), 100.0, rate);
    // The same voice goes on over eight blocks, 2048 samples, so feedback in the filter and the
    // effects has time to build up.
    for (int block = 0; block < 8; ++block) {
      for (const float x : rig.render(256)) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F);
    }
  }
}

TEST(PartialsVoice, NotesAndRendersAllocateNothing) {
  EngineDesign design = partials_design({{"voices", 4.0}, {"porta", 1.0}, {"glide", 0.05}});
  Engine engine(design);
  engine.prepare(kPartialsRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // Counting starts after the engine is prepared and the buffers are made, so their allocations
  // are left out and what remains belongs to notes and renders.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    // Seven notes for four voices, so some have to take over a voice that still sounds, and note
    // 60 comes twice. Repeating the round starts notes on voices already used.
    for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 69.0, 60.0}) {
      (void)engine.note_on(note, kPartialsRate, note == 62.0);
      engine.render(left, right);
    }
    engine.note_off(64.0);
    engine.render(left, right);
    engine.all_notes_off();
    // Twenty blocks are 5120 samples, about 107 ms, so the released notes fall for a while before
    // the next round takes the voices again.
    for (int block = 0; block < 20; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

// One partial in tune, so the fundamental is the note's own.
const PartialsStored kPartialsSoundValues{{"partial_2", 0.0}, {"partial_3", 0.0}, {"partial_4", 0.0},
                          {"key_mode", 0.0},  {"reference_pitch", 110.0}};

TEST(PartialsVoice, SoundsInTuneThenFallsSilent) {
  test::SoundCheck check;
  check.note = 57.0;
  // Note 57 lies twelve semitones above note 45, so twice 110 Hz.
  check.pitch_hz = 220.0;
  // From 0.7 down to 0.0001 are 3.85 tenfold falls, at 0.4 s each about 1.54 s, which leaves some
  // room in the 1.7.
  check.release_seconds = 1.7;  // the TVA's 0.4 s to a tenth, from 0.7 to -80 dB
  test::expect_sound(partials_design(kPartialsSoundValues), check, "by hand");
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("partials"));
  // Stops the test if the fixture chooses another model, since the sound check alone would not
  // tell which voice had played.
  ASSERT_EQ(select_voice_model(fixture), VoiceModel::Partials);
  // The fixture gets the same values as the design built by hand, so one check with one pitch and
  // one release time holds for both.
  for (const auto& [name, value] : kPartialsSoundValues) fixture.document.controls[name] = value;
  test::expect_sound(fixture, check, "fixture");
}

}  // namespace
}  // namespace engine
