/*
 * Tests the quint voice by rendering short blocks and comparing samples, energy or the voice's
 * kept state with values worked out by hand. The helpers build a plain patch, plain controls and a
 * started voice, and each test changes just the settings it is about. Several tests render a
 * single sample, because octet_state then shows the effect of one step: an oscillator's phase or
 * its last output. The last two tests reach the controls from a design, once through named values
 * and once through bound slots.
 */
#include "engine/src/models/octet/voice/quint_voice.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/octet/voice/octet_voice.h"
#include "engine/src/models/octet/tests/octet_test_design.h"

namespace engine {
namespace {

constexpr double kQuintTestRate = 48000.0;

// Of the mixer only mix_v1 is raised here; the silence test relies on this, since clearing that
// one level must leave exact zeros.
OctetPatchSettings quint_test_patch() {
  OctetPatchSettings p;
  p.osc1.pw = 0.5;
  p.osc2.pw = 0.5;
  p.v2_key = true;
  p.mix_v1 = 1.0;
  p.vcf_cut = 16000.0;
  p.vca_level = 1.0;
  p.vca_src = 1;
  p.env1 = {0.0, 0.0, 1.0, 0.1, false, false, 0.0};
  p.env2 = {0.0, 0.0, 1.0, 0.1, false, false, 0.0};
  return p;
}

// A volume of 0.5 makes the 2 x volume factor one, so these controls add no gain of their own.
QuintVoiceControls quint_test_controls() {
  QuintVoiceControls c;
  c.volume = 0.5;
  c.a_saw = true;
  return c;
}

// Starting the voice creates the octet_state that the tests read and overwrite, so any change to
// its phases must come after this call.
GenericVoice quint_test_voice(double note = 69.0) {
  GenericVoice voice;
  voice.rate = kQuintTestRate;
  voice.note = note;
  octet_voice_start(voice, quint_test_patch(), note, kQuintTestRate, 0, 0.0, 1);
  return voice;
}

// Equal temperament around note 69: note 69 gives 440 Hz and note 57, an octave lower, 220 Hz.
double quint_test_hz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// The voice is taken by reference and keeps its state, so a second call carries on from where the
// first ended.
std::vector<float> quint_test_render(const QuintVoiceControls& c, const OctetPatchSettings& p, GenericVoice& voice,
                                     std::size_t frames, const CircuitCharacter& roles = neutral_character()) {
  std::vector<float> out(frames);
  quint_voice_render(c, p, roles, false, quint_test_hz(voice.note), quint_test_hz(60.0), voice, out);
  return out;
}

// The amplifier's output is the filter's output times its envelope, level,
// 2 x volume and 0.4: a voice with its amplifier shut and a bleed of one
// plays the filter's output itself, beside the same voice at full sustain.
TEST(QuintVoice, TheOutputIsFourTenthsOfTheFilterAtUnitVolume) {
  const QuintVoiceControls c = quint_test_controls();  // volume 0.5
  OctetPatchSettings open = quint_test_patch();
  OctetPatchSettings shut = open;
  shut.vca_level = 0.0;
  CircuitCharacter bleeding = neutral_character();
  bleeding.amp_bleed = 1.0;
  GenericVoice played = quint_test_voice(57.0);
  GenericVoice filter_only = quint_test_voice(57.0);
  const std::vector<float> out = quint_test_render(c, open, played, 4800);
  const std::vector<float> filtered = quint_test_render(c, shut, filter_only, 4800, bleeding);
  // With volume 0.5 the expected ratio is 2 x 0.5 x 0.4 = 0.4.
  test::expect_output_over_filter(out, filtered, 2.0 * 0.5 * 0.4);
}

// Oscillator B's last sample is kept as a poly-mod source, so its waves'
// sum over the root of their count shows there.
TEST(QuintVoice, OscillatorWavesAreSummedOverTheRootOfTheirCount) {
  struct Row {
    bool saw, tri, pulse;
  };
  for (const Row row : {Row{true, false, false}, Row{true, true, true}, Row{false, true, true}}) {
    QuintVoiceControls c = quint_test_controls();
    c.b_saw = row.saw;
    c.b_tri = row.tri;
    c.b_pulse = row.pulse;
    OctetPatchSettings p = quint_test_patch();
    p.osc2.pw = 0.4;
    GenericVoice voice = quint_test_voice();
    // The wave is read before the phase steps, so one rendered sample is the wave at exactly 0.3,
    // the phase used in the sums below.
    voice.octet_state->osc2_phase = 0.3;
    quint_test_render(c, p, voice, 1);
    const double step = quint_test_hz(69.0) / kQuintTestRate;
    double sum = 0.0;
    if (row.saw) sum += polyblep_wave_pw(1, 0.3, step, 0.4);
    if (row.tri) sum += polyblep_wave_pw(0, 0.3, step, 0.4);
    if (row.pulse) sum += polyblep_wave_pw(2, 0.3, step, 0.4);
    const double count = static_cast<double>(int{row.saw} + int{row.tri} + int{row.pulse});
    // One wave passes unchanged, two are divided by about 1.414 and three by about 1.732.
    EXPECT_NEAR(voice.octet_state->osc2_out, sum / std::sqrt(count), 1e-12) << count;
  }
}

TEST(QuintVoice, PolyModFromOscillatorBMovesOscillatorAAnOctave) {
  QuintVoiceControls c = quint_test_controls();
  c.pmod_oscb = 1.0;
  c.pmod_freqa = true;
  c.b_pulse = true;  // a square: +1 or -1
  OctetPatchSettings p = quint_test_patch();
  p.v2_key = false;
  // B must run slowly so that its phase stays near 0.1, in the high part of the square, while A
  // takes its step.
  p.v2_low = true;  // a slow square
  GenericVoice voice = quint_test_voice();
  voice.octet_state->osc2_out = 1.0;
  voice.octet_state->osc2_phase = 0.1;  // high
  quint_test_render(c, p, voice, 1);
  // A source of +1 doubles A's frequency: from phase 0 one sample moves it by 880 / 48000, about
  // 0.01833.
  EXPECT_NEAR(voice.octet_state->osc1_phase, 2.0 * quint_test_hz(69.0) / kQuintTestRate, 1e-9);
  // The square's low half, as its last sample: an octave down; the sample
  // the step reads is the one before it.
  EXPECT_GT(voice.octet_state->osc2_out, 0.9);
  // The first render moved A's phase and replaced B's sample, so both are set again; -1 then
  // halves the step to 220 / 48000, about 0.00458.
  voice.octet_state->osc1_phase = 0.0;
  voice.octet_state->osc2_out = -1.0;
  quint_test_render(c, p, voice, 1);
  EXPECT_NEAR(voice.octet_state->osc1_phase, 0.5 * quint_test_hz(69.0) / kQuintTestRate, 1e-9);
}

TEST(QuintVoice, WheelModIsTheNoiseAtFullMixAndNothingWithoutTheWheel) {
  struct Row {
    double mix;
    double wheel;
  };
  for (const Row row : {Row{1.0, 1.0}, Row{0.0, 0.0}, Row{1.0, 0.0}}) {
    QuintVoiceControls c = quint_test_controls();
    c.wmod_mix = row.mix;
    c.wheel_amount = row.wheel;
    c.wmod_freqa = true;
    GenericVoice voice = quint_test_voice();
    // Copied before rendering, because the render draws from the voice's own generator and the
    // test has to repeat that same draw.
    std::uint32_t rng = voice.octet_state->rng;
    quint_test_render(c, quint_test_patch(), voice, 1);
    // The same draw the noise takes: two semitones either way at full scale.
    const double u = octet_voice_random(rng);
    // With the wheel or the mix at zero the exponent is zero, and the step is the plain 440 /
    // 48000.
    const double expected = quint_test_hz(69.0) * std::exp2(2.0 * u * row.wheel * row.mix / 12.0) / kQuintTestRate;
    EXPECT_NEAR(voice.octet_state->osc1_phase, expected, 1e-12) << row.mix << " " << row.wheel;
  }
}

// The resonance's calibration and the circuit's loss: a self-oscillating
// filter rings less as either takes resonance away.
TEST(QuintVoice, ResonanceCalibrationAndLoss) {
  const auto ring = [](const CircuitCharacter& roles) {
    QuintVoiceControls c = quint_test_controls();
    c.resonance = 1.0;
    OctetPatchSettings p = quint_test_patch();
    p.vcf_cut = 1000.0;
    GenericVoice voice = quint_test_voice();
    const std::vector<float> out = quint_test_render(c, p, voice, 4800, roles);
    double energy = 0.0;
    for (const float x : out) energy += static_cast<double>(x) * x;
    return energy;
  };
  CircuitCharacter halved;
  halved.control_trims["resonance"] = ControlTrim{1.0, 0.0, 0.5};
  // Copied from halved, so the loss is the only difference between the second and third rings.
  CircuitCharacter lossy = halved;
  lossy.resonance_loss = 0.2;
  const double full = ring(neutral_character());
  const double half = ring(halved);
  const double less = ring(lossy);
  EXPECT_NE(full, half);
  EXPECT_NE(half, less);
  // NaN compares unequal to everything, so the two checks above would pass on it; this one rules
  // that out.
  EXPECT_TRUE(std::isfinite(full) && std::isfinite(half) && std::isfinite(less));
}

TEST(QuintVoice, SilentWithoutMixOrVolumeAndWithoutState) {
  for (const bool no_volume : {true, false}) {
    QuintVoiceControls c = quint_test_controls();
    OctetPatchSettings p = quint_test_patch();
    if (no_volume) c.volume = 0.0;
    else p.mix_v1 = 0.0;
    GenericVoice voice = quint_test_voice();
    for (const float x : quint_test_render(c, p, voice, 512)) ASSERT_EQ(x, 0.0F);
    // A silent voice still counts its frames, so its clock keeps pace with the block.
    EXPECT_EQ(voice.sample_counter, 512U);
  }
  // This voice was never started and has no octet_state; rendering it must give zeros and not read
  // the state.
  GenericVoice bare;
  for (const float x : quint_test_render(quint_test_controls(), quint_test_patch(), bare, 8)) EXPECT_EQ(x, 0.0F);
}

// The map form: the design's feature "quint" plays this voice.
TEST(QuintVoice, MapFormReadsTheQuintControls) {
  EngineDesign design = test::octet_family_design("quint");
  design.features.push_back(test::feature_on("oscillator"));
  const ControlValues values = test::octet_values(
      {{"a_saw", 1}, {"mix_a", 1}, {"cutoff", 0.9}, {"volume", 0.5}, {"sustain", 1}, {"a_freq", 12}, {"lfo_init", 0.3}, {"mod_wheel", 0.9}});
  const QuintVoiceControls c = quint_voice_controls(design, values);
  EXPECT_TRUE(c.a_saw);
  EXPECT_EQ(c.a_freq, 12.0);
  // The values 0.3 and 0.9 would add up to 1.2, so the expected 1.0 shows the amount held at one.
  EXPECT_EQ(c.wheel_amount, 1.0);
  // A bend that is not a number reads as no bend, and 3.0 is held to 1.0.
  for (const double bend : {test::kNaN, 3.0}) {
    ControlValues bent = values;
    bent["bend"] = bend;
    EXPECT_EQ(quint_voice_controls(design, bent).bend, std::isnan(bend) ? 0.0 : 1.0) << bend;
  }
  GenericVoice voice = octet_voice_start(design, 57.0, kQuintTestRate, 0, 0.0, 1, values);
  const std::vector<float> out = octet_voice_render(design, voice, 2400, values);
  double energy = 0.0;
  for (const float x : out) energy += static_cast<double>(x) * x;
  EXPECT_GT(energy, 0.1);
}

TEST(QuintVoice, SlotFormEqualsMapForm) {
  EngineDesign design = test::octet_family_design("quint");
  test::octet_store_spread(design);
  const TrimmedSlots slots(design);
  const QuintVoiceBinding binding(design, slots);
  // Both forms read the same stored design, so a control that only one of them picks up or limits
  // differently breaks the equality.
  EXPECT_EQ(quint_voice_controls(binding, slots), quint_voice_controls(design, trimmed_control_values(design)));
}

}  // namespace
}  // namespace engine
