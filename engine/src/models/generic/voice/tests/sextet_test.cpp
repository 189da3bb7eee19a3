/*
 * Checks the Sextet voice at three levels: the figures worked out from the controls, one voice
 * rendered on its own, and a whole engine. The settings tests call sextet_settings directly. The
 * voice tests go through SextetRig, which turns a list of control values into a design, a core and
 * then a voice, and read the voice's VoiceFx state after a render to see phases, filter memory and
 * delay lines. SextetTwin plays the same note on two designs one value apart, for comparing their
 * samples. Values must be in the design before the core is built from it.
 */
#include "engine/src/models/generic/voice/sextet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/sextet_test_design.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

constexpr double kSextetRate = 48000.0;
constexpr double kSextetUnison = 1.005212140041476;

using SextetValues = std::vector<std::pair<std::string, double>>;

// Starts from the hand-built design, so a control not named keeps its default. Pairs are stored in
// order and a later one replaces an earlier one of the same name; the name is not checked here.
EngineDesign sextet_with(const SextetValues& values) {
  EngineDesign design = test::sextet_test_design();
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  return design;
}

// One voice of a Sextet design rendered through the bound path.
struct SextetRig {
  explicit SextetRig(const SextetValues& values, double voice_rate = kSextetRate)
      : design(sextet_with(values)), core(design), rate(voice_rate) {}
  EngineDesign design;
  EngineCore core;
  double rate;
  // Scratch for render_design, cut to the length of the output on each call. A render longer than
  // 4096 frames would ask first() for more than the span holds, which is undefined, so raise this
  // size before rendering longer blocks.
  std::vector<float> spare = std::vector<float>(4096, 0.0F);

  GenericVoice voice(double note) { return core.take_voice(note, rate); }
  std::size_t render(GenericVoice& voice, std::span<float> out) {
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    return render_design(render, voice, out, std::span<float>(spare).first(out.size()));
  }
  std::vector<float> render(GenericVoice& voice, std::size_t frames) {
    // Filled with 0.5 so that a sample the render does not write cannot pass for silence in the
    // tests that compare with zeros.
    std::vector<float> out(frames, 0.5F);
    EXPECT_EQ(render(voice, out), frames);
    return out;
  }
};

// One note on a design and on the same design with one more value.
struct SextetTwin {
  // The rigs come before the voices in the member order because each voice is taken from a rig
  // already built. The extra pair is appended last, so it wins over a value for the same control
  // in base.
  SextetTwin(const SextetValues& base, const std::pair<std::string, double>& extra, double note)
      : plain(base), changed(sextet_plus(base, extra)), plain_voice(plain.voice(note)),
        changed_voice(changed.voice(note)) {}
  static SextetValues sextet_plus(SextetValues values, const std::pair<std::string, double>& extra) {
    values.push_back(extra);
    return values;
  }
  SextetRig plain;
  SextetRig changed;
  GenericVoice plain_voice;
  GenericVoice changed_voice;
};

VoiceFx& sextet_fx_of(GenericVoice& voice) {
  SextetState* state = voice.model_state.as<SextetState>();
  EXPECT_NE(state, nullptr);
  return state->fx;
}

double sextet_energy(const std::vector<float>& x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return sum;
}

double sextet_equal_tempered(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// The slop factor of oscillator n (0 or 1) of a note, from the stated hash.
double sextet_stated_slop(std::uint32_t note, std::uint32_t n) {
  // The arithmetic relies on 32-bit unsigned wrap-around. The top 24 bits of h become a fraction
  // in [0, 1), then a factor in [-1, 1). For note 0 and oscillator 0, x is 3624576733 and h is
  // 3624617236, which gives about 0.688, or 0.103 semitones at full slop.
  const std::uint32_t x = (note ^ 0x5EEDu) * 0x9E3779B1u;
  const std::uint32_t h = x + 40503u * (n + 1);
  return static_cast<double>(h >> 8) / 16777216.0 * 2.0 - 1.0;
}

TEST(SextetSettings, SlotAndMapFormsAgree) {
  EngineDesign design = test::sextet_test_design();
  // A value for every control, crossing the switch points and the ends.
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = control.min + (control.max - control.min) * v;
    // Stays in [0, 1), so each value lies inside its control's range, and moves on for the next
    // control: 0.137, 0.5229, then 1.1789 wrapped to 0.1789.
    v = std::fmod(v * 1.7 + 0.29, 1.0);
  }
  EngineCore core(design);
  const auto* binding = core.generic_binding.model_voice_as<SextetVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(sextet_settings(*binding, core.values), sextet_settings(design, {}));
}

TEST(SextetSettings, StatedFigures) {
  struct Case {
    const char* what;
    SextetValues values;
    double SextetSettings::*field;
    double expected;
  };
  // LFO amount and wheel add to 1.3 and are held at 1. A full bend of depth 2 is a ratio of about
  // 1.1225, and -100 cents about 0.9439. The tuning row zeroes the bend depth so that the bend
  // cannot add to the ratio.
  const std::vector<Case> cases = {
      {"high-pass at 0", {{"hpf_cut", 0.0}}, &SextetSettings::hp_base_hz, 20.0},
      {"high-pass at 1", {{"hpf_cut", 1.0}}, &SextetSettings::hp_base_hz, 5000.0},
      {"low-pass at 0", {{"cutoff", 0.0}}, &SextetSettings::lp_base_hz, 20.0},
      {"low-pass at 1", {{"cutoff", 1.0}}, &SextetSettings::lp_base_hz, 20000.0},
      {"high-pass Q", {{"hpf_res", 0.5}}, &SextetSettings::hp_q, 3.7},
      {"low-pass Q", {{"resonance", 1.0}}, &SextetSettings::lp_q, 6.7},
      {"slop at full", {{"slop", 1.0}}, &SextetSettings::slop_semitones, 0.15},
      {"effects LFO slowest", {{"fx_p1", 0.0}}, &SextetSettings::fx_rate_hz, 0.1},
      {"effects LFO fastest", {{"fx_p1", 1.0}}, &SextetSettings::fx_rate_hz, 5.0},
      {"LFO amount and wheel add", {{"lfo_amount", 0.7}, {"lfo_depth", 0.6}},
       &SextetSettings::lfo_depth, 1.0},
      {"bend up two semitones", {{"bend", 1.0}, {"bend_pitch_depth", 2.0}},
       &SextetSettings::pitch_ratio, std::exp2(2.0 / 12.0)},
      {"tuning in cents", {{"tuning", -100.0}, {"bend_pitch_depth", 0.0}},
       &SextetSettings::pitch_ratio, std::exp2(-1.0 / 12.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(sextet_settings(sextet_with(c.values), {}).*c.field, c.expected, 1e-9);
  }
  // A fractional shape goes to the nearest whole one: 3.6 reads as 4, where cutting it off would
  // give 3.
  EXPECT_EQ(sextet_settings(sextet_with({{"lfo_shape", 3.6}}), {}).lfo_shape, 4U);

  // The phaser wins over the flanger; the chorus plays when neither is on.
  struct Mode {
    double phase, flange;
    SextetDelayMode expected;
  };
  for (const Mode& m : {Mode{1, 1, {-0.5, 0.001, 0.0008 * 0.25}}, Mode{0, 1, {0.5, 0.002, 0.0015 * 0.25}},
                        Mode{0, 0, {0.0, 0.012, 0.006 * 0.25}}, Mode{1, 0, {-0.5, 0.001, 0.0008 * 0.25}}}) {
    SCOPED_TRACE(m.phase * 2 + m.flange);
    const SextetSettings s =
        sextet_settings(sextet_with({{"fx_phase", m.phase}, {"fx_flange", m.flange}, {"fx_p2", 0.25}}), {});
    EXPECT_EQ(s.delay_mode, m.expected);
  }
}

// One frame moves each phase by its step, so the phases show the pitches.
TEST(SextetVoice, OscillatorPitches) {
  {
    SCOPED_TRACE("unison copies");
    SextetRig rig({{"unison", 1.0}, {"osc2_saw", 1.0}, {"mix_osc2", 1.0}});
    // Note 69 is exactly 440 Hz, so the phases can be compared exactly: about 0.0091667 after one
    // frame, 0.0092144 for the copies and 0.0045833 for the sub at half the pitch.
    GenericVoice voice = rig.voice(69.0);
    rig.render(voice, 1);
    const VoiceFx& fx = sextet_fx_of(voice);
    EXPECT_EQ(fx.osc_phase[0], 440.0 / kSextetRate);
    EXPECT_EQ(fx.unison_phase[0], 440.0 / kSextetRate * kSextetUnison);
    EXPECT_EQ(fx.osc_phase[1], 440.0 / kSextetRate);
    EXPECT_EQ(fx.unison_phase[1], 440.0 / kSextetRate * kSextetUnison);
    EXPECT_EQ(fx.sub_phase, 0.5 * 440.0 / kSextetRate);
  }
  {
    SCOPED_TRACE("oscillator 1 off the keys");
    SextetRig rig({{"osc1_key", 0.0}, {"osc1_freq", 12.0}, {"bend", 0.5}, {"bend_pitch_depth", 2.0}});
    // Off the keys, oscillator 1 sounds note 72 for both keys, while oscillator 2 follows the key.
    // The bend still reaches both: 0.5 x 2 semitones takes 523.25 Hz to about 554.37 Hz, a step of
    // 0.01155.
    for (const double note : {40.0, 80.0}) {
      GenericVoice voice = rig.voice(note);
      rig.render(voice, 1);
      const VoiceFx& fx = sextet_fx_of(voice);
      const double bend = std::exp2(1.0 / 12.0);
      EXPECT_NEAR(fx.osc_phase[0], sextet_equal_tempered(72.0) * bend / kSextetRate, 1e-15);
      EXPECT_NEAR(fx.osc_phase[1], sextet_equal_tempered(note) * bend / kSextetRate, 1e-15);
    }
  }
  {
    SCOPED_TRACE("slop");
    SextetRig rig({{"slop", 1.0}});
    std::vector<double> seen;
    for (const std::uint32_t note : {0U, 36U, 60U, 61U, 127U}) {
      // Each note is played twice to show that its slop comes out the same again. The list seen
      // then holds two entries a note, so seen[0] and seen[2] below are notes 0 and 36.
      for (int again = 0; again < 2; ++again) {
        GenericVoice voice = rig.voice(note);
        rig.render(voice, 1);
        const VoiceFx& fx = sextet_fx_of(voice);
        for (std::uint32_t n = 0; n < 2; ++n) {
          // Works the phase after one frame back to a pitch. This needs a step below one cycle, as
          // a wrapped phase would lose whole turns; note 127, near 12544 Hz, moves about 0.26.
          const double semitones = 12.0 * std::log2(fx.osc_phase[n] * kSextetRate / sextet_equal_tempered(note));
          EXPECT_LE(std::fabs(semitones), 0.15);
          EXPECT_NEAR(semitones, sextet_stated_slop(note, n) * 0.15, 1e-9);
        }
        seen.push_back(fx.osc_phase[0] * kSextetRate / sextet_equal_tempered(note));
      }
      EXPECT_EQ(seen[seen.size() - 1], seen[seen.size() - 2]);  // the same every time
    }
    EXPECT_NE(seen[0], seen[2]);
  }
}

// A held level of 0 moves nothing, yet makes every sample work out its
// pitches and cutoffs again (the 24 dB pair by the voice's own design,
// the held cutoff by the shared pair's): both must give the same.
TEST(SextetVoice, FixedPitchAndCutoffWorkedOutOncePerCall) {
  for (const double pole4 : {0.0, 1.0}) {
    SCOPED_TRACE(pole4);
    const SextetValues base = {{"pole4", pole4}, {"cutoff", 0.4}, {"resonance", 0.6},
                               {"hpf_cut", 0.3}, {"filter_key_track", 0.5}, {"mix_osc2", 0.5},
                               {"osc2_pulse", 1.0}, {"osc2_freq", 5.0}, {"lfo_rate", 0.05},
                               {"lfo_shape", 4.0}};
    SextetTwin twin(base, {"lfo_amount", 0.8}, 50.0);
    const std::vector<float> expected = twin.plain.render(twin.plain_voice, 4096);
    EXPECT_GT(sextet_energy(expected), 1e-3);
    EXPECT_EQ(twin.changed.render(twin.changed_voice, 4096), expected);
  }
}

TEST(SextetVoice, SyncRestartsOscillatorOneButNotItsCopy) {
  SextetRig rig({{"osc2_sync", 1.0}, {"unison", 1.0}, {"osc2_freq", 7.0}, {"osc2_saw", 1.0}});
  GenericVoice voice = rig.voice(60.0);
  const VoiceFx& fx = sextet_fx_of(voice);
  const double step1 = sextet_equal_tempered(60.0) / kSextetRate;
  int restarts = 0;
  for (int frame = 0; frame < 6000; ++frame) {
    const double osc2_before = fx.osc_phase[1];
    const double copy_before = fx.unison_phase[0];
    rig.render(voice, 1);
    // Oscillator 2 advances far less than a cycle a frame, so a smaller phase means it wrapped.
    // Oscillator 1 must then stand at exactly one step: set to 0 and advanced in the same frame.
    if (fx.osc_phase[1] < osc2_before) {
      ++restarts;
      EXPECT_EQ(fx.osc_phase[0], step1);
    }
    const double copy = copy_before + step1 * kSextetUnison;
    EXPECT_EQ(fx.unison_phase[0], copy - std::floor(copy));
  }
  // Taking osc2_freq as semitones, oscillator 2 runs near 392 Hz and wraps about 49 times in 6000
  // frames (0.125 s). The bound keeps the restart check in the loop from passing without ever
  // being reached.
  EXPECT_GT(restarts, 40);
}

TEST(SextetVoice, MixerRingAndSilentOscillators) {
  struct Case {
    const char* what;
    SextetValues values;
    bool sounds;
  };
  // At full ring, oscillator 1 makes no sound of its own: the first row is silent with mix_osc1 at
  // 1, and the second sounds once the ring is 0.
  const std::vector<Case> cases = {
      {"ring with a silent oscillator 2", {{"mix_ring", 1.0}, {"mix_osc1", 1.0}}, false},
      {"no ring", {{"mix_ring", 0.0}, {"mix_osc1", 1.0}}, true},
      {"ring still adds oscillator 2",
       {{"mix_ring", 1.0}, {"mix_osc1", 0.0}, {"mix_osc2", 1.0}, {"osc2_saw", 1.0}, {"osc1_saw", 0.0}},
       true},
      {"every wave off", {{"osc1_saw", 0.0}, {"mix_osc1", 1.0}, {"mix_osc2", 1.0}}, false},
      {"sub alone", {{"mix_osc1", 0.0}, {"mix_sub", 1.0}}, true},
      {"noise alone", {{"mix_osc1", 0.0}, {"noise_level", 1.0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SextetRig rig(c.values);
    GenericVoice voice = rig.voice(60.0);
    const std::vector<float> out = rig.render(voice, 2048);
    if (c.sounds) {
      EXPECT_GT(sextet_energy(out), 1e-3);
    } else {
      EXPECT_EQ(out, std::vector<float>(2048, 0.0F));
    }
    // Time passes for the voice even when its mix is silent, so a shortcut for silence must still
    // count the frames.
    EXPECT_EQ(voice.sample_counter, 2048U);
  }
}

TEST(SextetVoice, HighPassRunsOnlyAboveItsFloor) {
  struct Case {
    SextetValues values;
    bool runs;
  };
  for (const Case& c : {Case{{{"hpf_cut", 0.0}, {"hpf_env", 0.0}}, false},
                        Case{{{"hpf_cut", 0.01}, {"hpf_env", 0.0}}, true},
                        Case{{{"hpf_cut", 0.0}, {"hpf_env", 0.2}}, true}}) {
    SCOPED_TRACE(c.runs);
    SextetRig rig(c.values);
    GenericVoice voice = rig.voice(60.0);
    rig.render(voice, 512);
    const VoiceFx& fx = sextet_fx_of(voice);
    // The filter's memory starts at 0 and stays exactly 0 while the filter is bypassed, so it
    // tells whether the filter ran. At hpf_cut 0 the base is 20 Hz, and an envelope amount of 0.2
    // is enough to bring it in.
    EXPECT_EQ(fx.hp_svf[0] != 0.0 || fx.hp_svf[1] != 0.0, c.runs);
  }
}

TEST(SextetVoice, EffectsWithNoReturnLeaveTheDrySignalAndFillTheLines) {
  const SextetValues base = {{"fx_mix", 0.0}, {"fx_delay", 1.0}, {"fx_reverb", 1.0}, {"lfo_amount", 0.5}};
  SextetTwin twin(base, {"fx_on", 1.0}, 57.0);
  const std::vector<float> dry = twin.plain.render(twin.plain_voice, 4096);
  // A return of 0 has to leave the samples identical, yet the effects still write their lines, so
  // comparing with dry is not enough and the lines are looked into as well. The plain voice, with
  // fx_on at its default, leaves its delay line empty.
  EXPECT_EQ(twin.changed.render(twin.changed_voice, 4096), dry);
  const VoiceFx& fx = sextet_fx_of(twin.changed_voice);
  const auto filled = [](const std::vector<float>& line) {
    for (const float x : line) {
      if (x != 0.0F) return true;
    }
    return false;
  };
  EXPECT_TRUE(filled(fx.mod_line));
  EXPECT_TRUE(filled(fx.delay_line));
  for (const std::vector<float>& comb : fx.comb_lines) EXPECT_TRUE(filled(comb));
  EXPECT_FALSE(filled(sextet_fx_of(twin.plain_voice).delay_line));

  // With a return the lines are heard: the echo and the reverb.
  SextetRig heard(SextetTwin::sextet_plus(SextetTwin::sextet_plus(base, {"fx_on", 1.0}), {"fx_mix", 1.0}));
  GenericVoice voice = heard.voice(57.0);
  EXPECT_NE(heard.render(voice, 4096), dry);
}

TEST(SextetVoice, NoteOnResetsTheLinesInPlace) {
  SextetRig rig({{"fx_on", 1.0}, {"fx_delay", 1.0}});
  GenericVoice voice = rig.voice(64.0);
  VoiceFx& fx = sextet_fx_of(voice);
  // The lines for 48 kHz.
  EXPECT_EQ(fx.mod_line.size(), 1448U);    // floor(0.03 x 48000) + 8
  EXPECT_EQ(fx.delay_line.size(), 14400U);  // 0.3 s
  EXPECT_EQ(fx.comb_lines[0].size(), 1215U);
  EXPECT_EQ(fx.comb_lines[1].size(), 1476U);
  EXPECT_EQ(fx.comb_lines[2].size(), 1695U);
  rig.render(voice, 4096);
  // The buffer's address is kept to show that the new note clears the same storage instead of
  // allocating another.
  const float* echo = fx.delay_line.data();
  generic_voice_start(voice, rig.core.generic_binding, rig.core.values, rig.core.character(), 65.0);
  VoiceFx& again = sextet_fx_of(voice);
  EXPECT_EQ(again.delay_line.data(), echo);
  EXPECT_EQ(again.delay_line, std::vector<float>(14400, 0.0F));
  EXPECT_EQ(again.mod_line, std::vector<float>(1448, 0.0F));
  EXPECT_EQ(again.osc_phase, (std::array<double, 2>{}));
  EXPECT_EQ(again.delay_pos, 0U);
  EXPECT_EQ(again.slop[0], sextet_stated_slop(65, 0));
  EXPECT_EQ(again.slop[1], sextet_stated_slop(65, 1));
}

TEST(SextetVoice, WithoutItsStateZerosAndNothingMoves) {
  SextetRig rig({});
  GenericVoice voice = rig.voice(60.0);
  // Takes the state away to reach the render's fallback: it still reports 64 frames and writes
  // zeros, but leaves the counter, the envelope and the pitch as they were.
  voice.model_state.reset();
  const double target = voice.target_hz;
  const std::vector<float> out = rig.render(voice, 64);
  EXPECT_EQ(out, std::vector<float>(64, 0.0F));
  EXPECT_EQ(voice.sample_counter, 0U);
  EXPECT_EQ(voice.amp_env.counter, 0U);
  EXPECT_EQ(voice.target_hz, target);
}

TEST(SextetVoice, VeryLowRatesStayFinite) {
  const SextetValues loud = {{"lfo_amount", 1.0}, {"lfo_shape", 4.0}, {"env_mod", 1.0}, {"vcf_audio", 1.0},
                       {"pmod_fenv", 1.0}, {"pmod_osc2", 1.0}, {"osc2_saw", 1.0}, {"mix_osc2", 1.0},
                       {"hpf_env", 1.0}, {"hpf_key", 1.0}, {"filter_key_track", 1.0},
                       {"mix_drive", 1.0}, {"resonance", 1.0}, {"hpf_res", 1.0}, {"fx_on", 1.0},
                       {"fx_mix", 1.0}, {"fx_delay", 1.0}, {"fx_reverb", 1.0}, {"noise_level", 1.0}};
  for (const double pole4 : {0.0, 1.0}) {
    SCOPED_TRACE(pole4);
    SextetValues values = loud;
    values.emplace_back("pole4", pole4);
    // At a rate of 30 Hz, note 127 moves about 418 cycles a frame, so phase wrapping has to cope
    // with many whole turns at once.
    SextetRig rig(values, 30.0);
    GenericVoice voice = rig.voice(127.0);
    for (const float x : rig.render(voice, 4096)) {
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::fabs(x), 1.0F);
    }
  }
}

TEST(SextetVoice, NotesAndRendersAllocateAndLockNothing) {
  EngineDesign design = sextet_with({{"fx_on", 1.0}, {"fx_delay", 0.5}, {"unison", 1.0},
                                     {"lfo_amount", 0.3}, {"env_mod", 0.4}, {"release", 0.01}});
  Engine engine(design);
  engine.prepare(kSextetRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // Counting starts after the engine is prepared and the buffers are sized, because those steps
  // may allocate; what follows may not.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 2; ++round) {
    // Ten notes on eight voices: the last two steal.
    for (int k = 0; k < 10; ++k) {
      (void)engine.note_on(48.0 + 3.0 * k, kSextetRate, false);
      engine.render(left, right);
    }
    engine.note_off(51.0);
    engine.render(left, right);
    engine.all_notes_off();
    for (int block = 0; block < 40; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

TEST(SextetVoice, Sound) {
  test::SoundCheck check;
  check.release_seconds = 1.3;  // 0.3 s to a tenth, four times over to -80 dB
  test::expect_sound(test::sextet_test_design(), check, "the design built by hand");
  test::expect_sound(test::instantiate_fixture(test::read_design_fixture("sextet")), check,
                     "the fixture");
}

}  // namespace
}  // namespace engine
