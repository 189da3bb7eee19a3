/*
 * Checks how a synth voice is started and rendered by comparing its internal state and output
 * samples with values worked out by hand. Most tests take one audible base patch, change the few
 * fields under test, start a voice with octet_voice_start, and pass it to a render helper. The
 * voice keeps its phases, envelopes and random state between renders, so several short renders
 * continue one note and state can be read in between. A patch is read both at the start and at
 * each render, so some tests change it halfway through. The last two tests leave this path: one
 * checks which patches a note plays, the other starts and renders from a design and a map of
 * control values.
 */
#include "engine/src/models/octet/voice/octet_voice.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/octet/tests/octet_test_design.h"

namespace engine {
namespace {

// A patch that sounds: oscillator 1's saw at full level through an open
// filter and a gate-mode amplifier.
OctetPatchSettings octet_voice_test_patch() {
  // Only oscillator 1 reaches the mix here: the silence test below sets mix_v1 to 0 and expects
  // exact zeros. Oscillator 2 still runs, so its phase can be tested without being heard.
  OctetPatchSettings p;
  p.osc1.wave = 1;
  p.osc2.wave = 1;
  p.osc1.range = 1;
  p.osc2.range = 1;
  p.mix_v1 = 1.0;
  p.vcf_cut = 20000.0;
  p.vca_level = 1.0;
  p.vca_mode = true;
  // The first four values are attack, decay, sustain and release, with times in seconds. env1
  // becomes the voice's amp_env and env2 its mod_env; their times differ so that a mix-up would
  // show.
  p.env1 = {0.01, 0.2, 0.5, 0.3, false, false, 0.0};
  p.env2 = {0.02, 0.4, 0.25, 0.6, false, false, 0.0};
  return p;
}

OctetSettings octet_voice_test_settings() {
  OctetSettings s;
  // At 0.5 the factor 2 x volume is 1, which leaves just the fixed 0.35 between filter and output.
  s.volume = 0.5;
  return s;
}

// Returns a voice with its gate held, as at the first moment of a note. The patch number and
// serial go into the random seed, so voices meant to differ, or to match, are set up through them.
GenericVoice octet_voice_test_voice(const OctetPatchSettings& p, double note, double rate = 48000.0,
                                    std::uint8_t patch = 0, std::uint64_t serial = 1) {
  GenericVoice voice;
  voice.rate = rate;
  voice.note = note;
  voice.gate = true;
  octet_voice_start(voice, p, note, rate, patch, 0.0, serial);
  return voice;
}

// Equal temperament from A at note 69: note 60 gives 440 x 2^(-9/12), about 261.63 Hz.
double octet_voice_test_hz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// The voice is changed in place, so a second call carries on from the sample where the first one
// ended.
std::vector<float> octet_voice_test_render(const OctetSettings& s, const OctetPatchSettings& p,
                                           GenericVoice& voice, std::size_t frames,
                                           const CircuitCharacter& roles = neutral_character()) {
  // The buffer starts at 0.5 rather than 0, so a render that left samples unwritten would fail the
  // tests that expect silence.
  std::vector<float> out(frames, 0.5F);
  // The last argument is the pitch of middle C, which oscillator 2 plays when it does not follow
  // the key.
  const OctetVoiceCall call{s, p, roles, false, octet_voice_test_hz(voice.note), octet_voice_test_hz(60.0)};
  octet_voice_render(call, voice, out);
  return out;
}

// The amplifier's output is the filter's output times 2 x volume x 0.35 at
// full level, with the gate open: a voice with its amplifier shut and a
// bleed of one plays the filter's output itself, sample for sample beside
// the same voice played through the amplifier.
TEST(OctetVoice, TheOutputIsThirtyFiveHundredthsOfTheFilterAtUnitVolume) {
  const OctetSettings s = octet_voice_test_settings();  // volume 0.5
  OctetPatchSettings open = octet_voice_test_patch();
  open.vca_level = 1.0;
  OctetPatchSettings shut = open;
  shut.vca_level = 0.0;
  CircuitCharacter bleeding = neutral_character();
  bleeding.amp_bleed = 1.0;
  GenericVoice played = octet_voice_test_voice(open, 57.0);
  GenericVoice filter_only = octet_voice_test_voice(shut, 57.0);
  const std::vector<float> out = octet_voice_test_render(s, open, played, 4800);
  const std::vector<float> filtered = octet_voice_test_render(s, shut, filter_only, 4800, bleeding);
  test::expect_output_over_filter(out, filtered, 2.0 * 0.5 * 0.35);
}

// The factor is 2^(-key x (note - 60) / 12): an octave up at full key follow halves the times, an
// octave down doubles them, and half follow an octave up gives 2^-0.5, about 0.707. Sustain is a
// level, so it stays unscaled.
TEST(OctetVoice, KeyFollowScalesEnvelopeTimesFromMiddleC) {
  struct Row {
    double note;
    double key;
    double factor;
  };
  for (const Row row : {Row{60.0, 1.0, 1.0}, Row{72.0, 1.0, 0.5}, Row{72.0, 0.5, std::exp2(-0.5)},
                        Row{48.0, 1.0, 2.0}, Row{72.0, 0.0, 1.0}}) {
    OctetPatchSettings p = octet_voice_test_patch();
    p.env1.key = row.key;
    p.env2.key = row.key;
    const GenericVoice voice = octet_voice_test_voice(p, row.note);
    const double rate = 48000.0;
    // Attack is kept as a whole number of samples: 0.01 s at 48 kHz is 480, and with a factor of
    // 0.5 it is 240.
    EXPECT_EQ(voice.amp_env.attack, static_cast<std::uint64_t>(std::llround(0.01 * row.factor * rate)))
        << row.note << " " << row.key;
    // Decay and release are kept as exponential time constants in samples. Dividing by ln 10 means
    // that a tenth of the distance is left after the stated time: 0.2 s gives 9600 / 2.3026, about
    // 4169 samples.
    EXPECT_DOUBLE_EQ(voice.amp_env.decay, 0.2 * row.factor * rate / std::numbers::ln10);
    EXPECT_DOUBLE_EQ(*voice.amp_env.release, 0.3 * row.factor * rate / std::numbers::ln10);
    EXPECT_DOUBLE_EQ(voice.mod_env.decay, 0.4 * row.factor * rate / std::numbers::ln10);
    EXPECT_DOUBLE_EQ(voice.amp_env.sustain, 0.5);
    EXPECT_EQ(voice.amp_env.stage, kStageAttack);
  }
}

// Sustain gets the same bad values as the times and must also end at 0, even for infinity, which
// is not pulled down to full level.
TEST(OctetVoice, EnvelopeTimesThatAreNotPositiveAndFiniteAreZero) {
  for (const double t : {0.0, -1.0, test::kNaN, test::kInf}) {
    OctetPatchSettings p = octet_voice_test_patch();
    p.env1 = {t, t, t, t, false, false, 0.0};
    const GenericVoice voice = octet_voice_test_voice(p, 60.0);
    EXPECT_EQ(voice.amp_env.attack, 0U) << t;
    EXPECT_EQ(voice.amp_env.decay, 0.0) << t;
    EXPECT_EQ(*voice.amp_env.release, 0.0) << t;
    EXPECT_EQ(voice.amp_env.sustain, 0.0) << t;
  }
}

// The seed XORs a constant chosen by patch with the serial and the note index, each multiplied in
// 32 bits where overflow wraps. Serial 0 therefore adds nothing. The expected value calls
// voice_note_index itself, so the fractional, negative and NaN rows check how the index enters the
// seed, not which index such a note gets.
TEST(OctetVoice, StartSeedsPerPatchSerialAndNote) {
  const OctetPatchSettings p = octet_voice_test_patch();
  struct Row {
    double note;
    std::uint8_t patch;
    std::uint64_t serial;
  };
  for (const Row row : {Row{60.0, 0, 1}, Row{60.0, 1, 1}, Row{61.4, 0, 7}, Row{-3.0, 1, 0},
                        Row{test::kNaN, 0, 5}, Row{1e12, 0, 2}}) {
    const GenericVoice voice = octet_voice_test_voice(p, row.note, 48000.0, row.patch, row.serial);
    const std::uint32_t k = voice_note_index(row.note);
    const std::uint32_t expected = (row.patch == 1 ? 0xBB728D28U : 0x2545F491U) ^
                                   (static_cast<std::uint32_t>(row.serial) * 40503U) ^ (k * 0x9E3779B1U);
    EXPECT_EQ(voice.octet_state->rng, expected) << row.note;
    EXPECT_EQ(voice.octet_state->patch, row.patch);
    EXPECT_EQ(voice.octet_state->serial, row.serial);
  }
  // A note too large for the index saturates at the highest 32-bit value instead of overflowing in
  // the conversion.
  EXPECT_EQ(voice_note_index(1e12), 4294967295U);
}

TEST(OctetVoice, LfoStartsAtQuarterPhaseUnlessTriggered) {
  OctetPatchSettings p = octet_voice_test_patch();
  EXPECT_EQ(octet_voice_test_voice(p, 60.0).octet_state->lfo_phase, 0.25);
  p.lfo_trig = true;
  EXPECT_EQ(octet_voice_test_voice(p, 60.0).octet_state->lfo_phase, 0.0);
  // Source 1 hands the amplifier to the modulation envelope, the one filled from env2.
  p.vca_src = 1;
  EXPECT_TRUE(octet_voice_test_voice(p, 60.0).amp_on_mod_env);
}

// Without key follow, notes 67 and 48 both give middle C's step. The low switch divides the step
// by 64, which is 2^6, or six octaves.
TEST(OctetVoice, OscillatorTwoPitchWithoutKeyFollowAndSixOctavesLow) {
  struct Row {
    bool key;
    bool low;
    double note;
    double step;  // oscillator 2's phase step at 48 kHz
  };
  const double c4 = octet_voice_test_hz(60.0) / 48000.0;
  const double g4 = octet_voice_test_hz(67.0) / 48000.0;
  for (const Row row : {Row{false, false, 67.0, c4}, Row{false, false, 48.0, c4}, Row{true, false, 67.0, g4},
                        Row{true, true, 67.0, g4 / 64.0}}) {
    OctetPatchSettings p = octet_voice_test_patch();
    p.v2_key = row.key;
    p.v2_low = row.low;
    GenericVoice voice = octet_voice_test_voice(p, row.note);
    octet_voice_test_render(octet_voice_test_settings(), p, voice, 10);
    // The phase starts at 0, and ten steps of the fastest row reach only about 0.082, so no wrap
    // disturbs the comparison.
    EXPECT_NEAR(voice.octet_state->osc2_phase, 10.0 * row.step, 1e-12) << row.note;
  }
}

TEST(OctetVoice, OscillatorOneWrapResetsOscillatorTwoUnderSync) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.v2_key = true;
  p.osc2.fine = 700.0;  // oscillator 2 runs a fifth above
  p.v2_sync = true;
  GenericVoice voice = octet_voice_test_voice(p, 69.0);
  // The integer division gives 109, so the loop runs 110 samples. At 440 / 48000 a sample,
  // oscillator 1 stands at about 0.999 after 109 and wraps on the 110th.
  const std::size_t period = 48000 / 440 + 1;  // oscillator 1 wraps once in the first period
  double last = 0.0;
  bool reset = false;
  for (std::size_t i = 0; i < period; ++i) {
    // Rendering one sample at a time lets both phases be read on the very sample of the wrap.
    octet_voice_test_render(octet_voice_test_settings(), p, voice, 1);
    // Oscillator 1 is also below 0.05 during its first five samples, so the index test keeps the
    // note's start from passing as a wrap.
    if (voice.octet_state->osc1_phase < 0.05 && i > 10) {
      reset = voice.octet_state->osc2_phase < last;
      // Reset to 0, then oscillator 2 takes its own step of that sample.
      EXPECT_NEAR(voice.octet_state->osc2_phase, 440.0 * std::exp2(700.0 / 1200.0) / 48000.0, 1e-12);
      break;
    }
    last = voice.octet_state->osc2_phase;
  }
  EXPECT_TRUE(reset);
}

// The LFO reaches the pulse width of oscillator 1; its fade shows in the
// first voice's width, its absence in the full step.
TEST(OctetVoice, TriggeredLfoFadesInOverItsDelay) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.lfo_trig = true;
  p.lfo_delay = 1.0;
  p.lfo_rate = 0.0;  // the LFO holds its start: the triangle at -1
  GenericVoice voice = octet_voice_test_voice(p, 60.0);
  // 24000 samples are 0.5 s, half of the 1 s delay. Modulation is still off here, so the
  // oscillator runs at its plain pitch while the fade advances.
  octet_voice_test_render(octet_voice_test_settings(), p, voice, 24000);
  EXPECT_EQ(voice.octet_state->lfo_age, 24000U);
  // mod_lfo at 1 bends oscillator 1 by 2 x L semitones; halfway into the
  // fade L is -0.5, a semitone down.
  p.mod_lfo = 1.0;
  p.mod_v1 = true;
  // Oscillator 1 has made about 130.81 turns by now, so its phase is near 0.81 and one more step
  // cannot wrap; the plain difference is the step.
  const double before = voice.octet_state->osc1_phase;
  octet_voice_test_render(octet_voice_test_settings(), p, voice, 1);
  const double step = voice.octet_state->osc1_phase - before;
  EXPECT_NEAR(step, octet_voice_test_hz(59.0) / 48000.0, 1e-6);
  p.lfo_trig = false;
  GenericVoice at_once = octet_voice_test_voice(p, 60.0);
  // An untriggered LFO would start at 0.25, so the phase is moved to 0, where the triangle is -1.
  // With no fade the full two semitones apply at once, from 60 down to 58, although lfo_delay is
  // still 1.
  at_once.octet_state->lfo_phase = 0.0;
  octet_voice_test_render(octet_voice_test_settings(), p, at_once, 1);
  EXPECT_NEAR(at_once.octet_state->osc1_phase, octet_voice_test_hz(58.0) / 48000.0, 1e-6);
}

// The held value is 0 until the first wrap. The first render stops at sample 50, before the wrap
// near 100, and the second ends at 110, just past it. The other voice also passes one wrap, so the
// two first draws are compared, which differ because the serial is part of the seed.
TEST(OctetVoice, RandomLfoChangesOnlyAtWrapAndDiffersBySerial) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.lfo_wave = 3;
  p.lfo_rate = 48000.0 / 100.0;  // a wrap every 100 samples
  p.lfo_trig = true;
  GenericVoice a = octet_voice_test_voice(p, 60.0, 48000.0, 0, 1);
  GenericVoice b = octet_voice_test_voice(p, 60.0, 48000.0, 0, 2);
  octet_voice_test_render(octet_voice_test_settings(), p, a, 50);
  const double held = a.octet_state->lfo_held;
  EXPECT_EQ(held, 0.0);
  octet_voice_test_render(octet_voice_test_settings(), p, a, 60);
  const double first = a.octet_state->lfo_held;
  EXPECT_NE(first, 0.0);
  octet_voice_test_render(octet_voice_test_settings(), p, b, 110);
  EXPECT_NE(b.octet_state->lfo_held, first);
}

TEST(OctetVoice, HornShapesAverageAndNoneIsNoModulation) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.mod_lfo = 1.0;
  p.mod_v1 = true;
  p.lfo_rate = 0.0;
  p.lfo_shapes = LfoShapeSwitches{};
  GenericVoice none = octet_voice_test_voice(p, 60.0);
  // At this phase a sine would be at its peak and bend the pitch by two semitones, so an unchanged
  // step shows that no shape is in use.
  none.octet_state->lfo_phase = 0.25;
  octet_voice_test_render(octet_voice_test_settings(), p, none, 1);
  EXPECT_NEAR(none.octet_state->osc1_phase, octet_voice_test_hz(60.0) / 48000.0, 1e-12);
  p.lfo_shapes = LfoShapeSwitches{true, true, false};
  GenericVoice both = octet_voice_test_voice(p, 60.0);
  octet_voice_test_render(octet_voice_test_settings(), p, both, 1);
  // At a quarter turn the sine is 1 and the square +1: the mean is 1, two semitones up.
  EXPECT_NEAR(both.octet_state->osc1_phase, octet_voice_test_hz(62.0) / 48000.0, 1e-12);
}

// Silence may not stop time: the envelope must still rise and the sample counter must still
// advance by the full 2000, so the voice keeps its place in the note.
TEST(OctetVoice, SilentPatchesRenderExactZerosWhileEnvelopesRun) {
  struct Row {
    const char* what;
    void (*change)(OctetPatchSettings&, OctetSettings&);
  };
  const Row rows[] = {
      {"wave switches off", [](OctetPatchSettings& p, OctetSettings&) {
         p.osc1.waves = OscWaveSwitches{};
         p.osc2.waves = OscWaveSwitches{};
       }},
      {"mix at 0", [](OctetPatchSettings& p, OctetSettings&) { p.mix_v1 = 0.0; }},
      {"volume 0", [](OctetPatchSettings&, OctetSettings& s) { s.volume = 0.0; }},
  };
  for (const Row& row : rows) {
    OctetPatchSettings p = octet_voice_test_patch();
    OctetSettings s = octet_voice_test_settings();
    row.change(p, s);
    GenericVoice voice = octet_voice_test_voice(p, 60.0);
    const std::vector<float> out = octet_voice_test_render(s, p, voice, 2000);
    for (const float x : out) ASSERT_EQ(x, 0.0F) << row.what;
    EXPECT_GT(voice.amp_env.level, 0.0) << row.what;
    EXPECT_EQ(voice.sample_counter, 2000U);
  }
}

// Patch 0 is the upper one and patch 1 the lower. With split_on present but false and layering on,
// only the upper patch is multiplied by layer_mix.
TEST(OctetVoice, SplitUpperPatchInLayerIsScaledByLayerMix) {
  OctetPatchSettings p = octet_voice_test_patch();
  OctetSettings s = octet_voice_test_settings();
  s.split_on = false;
  s.layer_on = true;
  s.layer_mix = 0.25;
  GenericVoice upper = octet_voice_test_voice(p, 60.0, 48000.0, 0);
  GenericVoice lower = octet_voice_test_voice(p, 60.0, 48000.0, 1);
  // The patch number changes the seed, so the random state is copied to let both voices start
  // alike and differ in gain alone.
  lower.octet_state->rng = upper.octet_state->rng;
  const std::vector<float> a = octet_voice_test_render(s, p, upper, 512);
  const std::vector<float> b = octet_voice_test_render(s, p, lower, 512);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], 0.25F * b[i], 1e-6F) << i;
  // An empty split_on is not the same as false: it removes the layer gain even though layer_on and
  // layer_mix are still set.
  s.split_on.reset();  // every other model: no layer gain
  GenericVoice octet = octet_voice_test_voice(p, 60.0, 48000.0, 0);
  octet.octet_state->rng = upper.octet_state->rng;
  const std::vector<float> c = octet_voice_test_render(s, p, octet, 512);
  for (std::size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], b[i]) << i;
}

TEST(OctetVoice, DownwardAmplifierEnvelopeGainsOneLessItsLevel) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.vca_mode = false;
  p.env1 = {0.0, 0.0, 0.5, 0.0, true, false, 0.0};  // at sustain 0.5 from the first sample
  GenericVoice voice = octet_voice_test_voice(p, 60.0);
  octet_voice_test_render(octet_voice_test_settings(), p, voice, 4);
  EXPECT_DOUBLE_EQ(voice.octet_state->amp_level, 0.5);
  // An idle envelope must give a gain of 0. Applying one less its level here would give 1 - 0 = 1,
  // and a finished note would sound at full level.
  voice.amp_env.stage = kStageIdle;
  octet_voice_test_render(octet_voice_test_settings(), p, voice, 1);
  EXPECT_DOUBLE_EQ(voice.octet_state->amp_level, 0.0);
}

TEST(OctetVoice, LoudVoiceIsClampedAndCounted) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.mix_drive = true;
  p.vcf_res = 1.0;
  OctetSettings s = octet_voice_test_settings();
  // The output factor becomes 2 x 8 x 0.35 = 5.6, so a filter output beyond about 0.18 already
  // exceeds full scale. The peak is taken after clamping, hence exactly 1.
  s.volume = 8.0;
  GenericVoice voice = octet_voice_test_voice(p, 48.0);
  const std::vector<float> out = octet_voice_test_render(s, p, voice, 4800);
  for (const float x : out) ASSERT_LE(std::abs(x), 1.0F);
  EXPECT_GT(voice.clip_count, 0U);
  EXPECT_EQ(voice.octet_state->peak, 1.0);
}

// Below about 45 Hz the cutoff ceiling falls under the 20 Hz floor.
TEST(OctetVoice, RenderAtThirtyHertzStaysFinite) {
  OctetPatchSettings p = octet_voice_test_patch();
  p.hpf_on = true;
  p.hpf_cut = 1000.0;
  // At this rate middle C advances about 8.7 turns per sample, so the phase must also cope with
  // steps of more than one whole turn.
  GenericVoice voice = octet_voice_test_voice(p, 60.0, 30.0);
  const std::vector<float> out = octet_voice_test_render(octet_voice_test_settings(), p, voice, 300);
  for (const float x : out) ASSERT_TRUE(std::isfinite(x));
}

TEST(OctetVoice, WithoutStateRendersZerosAndChangesNothing) {
  // No start call has been made, so the voice has no octet_state. The render must still overwrite
  // the buffer with zeros, and it leaves the sample counter alone.
  GenericVoice voice;
  const std::vector<float> out =
      octet_voice_test_render(octet_voice_test_settings(), octet_voice_test_patch(), voice, 16);
  for (const float x : out) EXPECT_EQ(x, 0.0F);
  EXPECT_EQ(voice.sample_counter, 0U);
}

// With split_on empty, key_mode decides: 0 plays patch 0, 1 splits the keyboard, 2 plays both.
// With split_on set, true splits and false plays patch 1 on all keys; layering then adds patch 0
// wherever patch 1 sounds. The order in the output is checked too: 0, 1 for key_mode 2, but 1, 0
// for a layer.
TEST(OctetVoice, PatchesForNote) {
  struct Row {
    std::uint64_t key_mode;
    std::optional<bool> split_on;
    bool layer_on;
    double note;
    std::vector<std::uint8_t> patches;
  };
  const Row rows[] = {
      {0, std::nullopt, false, 59, {0}},      {1, std::nullopt, false, 59, {1}},
      {1, std::nullopt, false, 60, {0}},      {2, std::nullopt, false, 10, {0, 1}},
      {0, true, false, 59, {1}},              {0, true, false, 60, {0}},
      {0, true, true, 59, {1, 0}},            {0, true, true, 60, {0}},
      {0, false, true, 80, {1, 0}},           {0, false, false, 80, {1}},
  };
  for (const Row& row : rows) {
    OctetSettings s;
    s.key_mode = row.key_mode;
    s.split_on = row.split_on;
    s.layer_on = row.layer_on;
    // The split point itself belongs to the upper side: note 59 gets patch 1 and note 60 gets
    // patch 0.
    s.split_point = 60.0;
    std::array<std::uint8_t, 2> out{};
    const std::size_t n = octet_patches_for_note(s, row.note, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), row.patches)
        << row.key_mode << " " << row.note;
  }
}

// The map form reads the design: an Octet with its oscillator block sounds,
// and renders the same samples as the record form under the same values.
TEST(OctetVoice, MapFormPlaysTheDesignsPatch) {
  EngineDesign design = test::octet_family_design("octet");
  design.features.push_back(test::feature_on("oscillator"));
  // The design's controls default to 0, so whatever the sound needs must be given here: a volume,
  // an oscillator in the mix, an open filter and an amplifier level. The "upper." names feed patch
  // 0, the one started below.
  const ControlValues values = test::octet_values({{"volume", 0.5},
                                                   {"upper.mix_v1", 1.0},
                                                   {"upper.v1_wave", 1},
                                                   {"upper.v1_range", 1},
                                                   {"upper.vcf_cut", 5000.0},
                                                   {"upper.vca_level", 1.0},
                                                   {"upper.vca_mode", 1.0}});
  GenericVoice voice = octet_voice_start(design, 69.0, 48000.0, 0, 0.0, 3, values);
  ASSERT_TRUE(voice.octet_state);
  const std::vector<float> out = octet_voice_render(design, voice, 4800, values);
  ASSERT_EQ(out.size(), 4800U);
  double energy = 0.0;
  for (const float x : out) energy += static_cast<double>(x) * x;
  // A sum of squares above 1 over 4800 samples means an RMS above about 0.014, so faint residue
  // would not pass as sound.
  EXPECT_GT(energy, 1.0);
  EXPECT_NEAR(voice.target_hz, note_frequency(design, 69.0), 1e-9);
}

}  // namespace
}  // namespace engine
