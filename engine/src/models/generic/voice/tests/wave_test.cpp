/*
 * Checks the Wave voice from its settings up to whole notes played through the engine. Settings
 * tests compare the by-name form with the bound form and hold single controls to figures worked
 * out by hand. Render tests drive one voice through a bench, call by call, and read its phases,
 * envelopes and right channel between calls. The last tests run a full engine or count heap and
 * lock calls, where it matters whether a wave table is built at once or left pending for a later
 * drain.
 */
#include "engine/src/models/generic/voice/wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/models/generic/voice/tests/wave_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"
#include "engine/src/voices/wave.h"

namespace engine {
namespace {

using WaveValues = std::vector<std::pair<std::string, double>>;

// Writes straight into the document's stored values and leaves the controls' ranges as they are. A
// test that needs a value outside its range has to widen the range as well.
EngineDesign wave_design_storing(const WaveValues& values) {
  EngineDesign design = test::wave_test_design();
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  return design;
}

// The by-name route to the settings: the design's effective values are looked up without a core or
// a binding. The character is neutral unless a test hands one in.
WaveCallSettings wave_mapped_settings(const EngineDesign& design,
                                 const CircuitCharacter& character = neutral_character()) {
  return wave_call_settings(design, effective_values(design, {}), character);
}

// One bound Wave voice of a design, rendered call by call as the engine
// renders it.
struct WaveBench {
  explicit WaveBench(const EngineDesign& design, double rate = 48000.0, double note = 57.0)
      : core(design), voice(core.take_voice(note, rate)) {
    // As the engine offline: a table is built when a voice first asks.
    core.wave_library->set_offline(true);
  }
  // The core is declared ahead of the voice because members are built in that order and the voice
  // is taken from the core.
  EngineCore core;
  GenericVoice voice;
  // The right channel's buffer is reused by later calls and sets the limit of a call at 4096
  // frames. Asking for more would take a span past its end.
  std::vector<float> right = std::vector<float>(4096, 0.0F);

  std::vector<float> render(std::size_t frames) {
    // The buffer starts at 0.5 and not at zero, so a sample the render failed to write would show
    // up in the tests that expect silence.
    std::vector<float> out(frames, 0.5F);
    render_into(out);
    return out;
  }
  // Renders into the caller's buffer, which lets a test count heap calls without counting a vector
  // of its own. The output receives the mean of the two channels and the bench keeps the right
  // one.
  void render_into(std::span<float> out) {
    // The block settings are worked out again for each call, so a control or character changed
    // between two calls is heard in the next.
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    EXPECT_EQ(render_design(render, voice, out, std::span<float>(right).first(out.size())), out.size());
  }
  // A view into the shared right buffer, good until the next render overwrites it.
  std::span<const float> right_of(std::size_t frames) const { return std::span<const float>(right).first(frames); }
};

// The sum of the squares, taken in double. It grows with the number of samples, so energies
// compare fairly between spans of equal length.
double wave_energy(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return sum;
}

// Compares field by field, so a failure names the setting that differs. The values must be equal
// and not just close, since both forms should do the same arithmetic.
void wave_expect_same_settings(const WaveCallSettings& a, const WaveCallSettings& b) {
  EXPECT_EQ(a.silent, b.silent);
  const std::vector<std::pair<const char*, std::pair<double, double>>> fields = {
      {"amp_sustain", {a.amp_sustain, b.amp_sustain}},
      {"amp_release", {a.amp_release, b.amp_release}},
      {"env2_sustain", {a.env2_sustain, b.env2_sustain}},
      {"env2_release", {a.env2_release, b.env2_release}},
      {"wenv_sustain", {a.wenv_sustain, b.wenv_sustain}},
      {"wenv_release", {a.wenv_release, b.wenv_release}},
      {"pitch_factor", {a.pitch_factor, b.pitch_factor}},
      {"wave_pos", {a.wave_pos, b.wave_pos}},
      {"wave_env_depth", {a.wave_env_depth, b.wave_env_depth}},
      {"wave_lfo_depth", {a.wave_lfo_depth, b.wave_lfo_depth}},
      {"detune_ratio", {a.detune_ratio, b.detune_ratio}},
      {"mix_gain", {a.mix_gain, b.mix_gain}},
      {"m1", {a.m1, b.m1}},
      {"m2", {a.m2, b.m2}},
      {"m3", {a.m3, b.m3}},
      {"mn", {a.mn, b.mn}},
      {"dco2_left", {a.dco2_left, b.dco2_left}},
      {"dco2_right", {a.dco2_right, b.dco2_right}},
      {"dco3_left", {a.dco3_left, b.dco3_left}},
      {"dco3_right", {a.dco3_right, b.dco3_right}},
      {"pan_left", {a.pan_left, b.pan_left}},
      {"pan_right", {a.pan_right, b.pan_right}},
      {"cutoff_hz", {a.cutoff_hz, b.cutoff_hz}},
      {"q", {a.q, b.q}},
      {"filter_env_octaves", {a.filter_env_octaves, b.filter_env_octaves}},
      {"key_follow", {a.key_follow, b.key_follow}},
      {"drive", {a.drive, b.drive}},
      {"drive_norm", {a.drive_norm, b.drive_norm}},
      {"volume", {a.volume, b.volume}},
      {"lfo_rate", {a.lfo_rate, b.lfo_rate}},
      {"lfo_depth", {a.lfo_depth, b.lfo_depth}},
      {"lfo_delay", {a.lfo_delay, b.lfo_delay}},
      {"wobble_cents", {a.wobble_cents, b.wobble_cents}},
      {"bleed", {a.bleed, b.bleed}},
  };
  for (const auto& [name, pair] : fields) EXPECT_EQ(pair.first, pair.second) << name;
  EXPECT_EQ(a.table, b.table);
  EXPECT_EQ(a.lfo_wave, b.lfo_wave);
  EXPECT_EQ(a.four_pole, b.four_pole);
}

TEST(WaveVoiceSettings, TheSlotsReadWhatTheMapsRead) {
  CircuitCharacter character;
  character.detune_cents = 4.5;
  character.resonance_loss = 0.1;
  character.vibrato_rate = 5.0;
  character.vibrato_depth = 2.0;
  character.amp_bleed = 0.01;
  character.control_trims["cutoff"] = ControlTrim{0.95, -0.02, 0.97};
  character.control_trims["resonance"] = ControlTrim{1.1, 0.0, 0.9};
  // The table, LFO wave and slope get values between their steps, so both forms must also round
  // and choose alike.
  EngineDesign design = wave_design_storing({{"table", 17.4}, {"pan", -0.3}, {"resonance", 0.8},
                                             {"cutoff", 0.4}, {"lfo_wave", 2.4}, {"filter_slope", 0.2}});
  for (const auto& [name, code] : {std::pair{"cutoff", 2}, std::pair{"resonance", 1}}) {
    ControlTaper taper;
    taper.control = name;
    taper.taper = static_cast<std::uint8_t>(code);
    design.tapers.push_back(taper);
  }
  // Built after the values and tapers are stored, so that the slots are bound from the finished
  // design.
  EngineCore core(design);
  const auto* binding = core.generic_binding.model_voice_as<WaveVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  wave_expect_same_settings(wave_call_settings(*binding, core.values, character), wave_mapped_settings(design, character));
}

TEST(WaveVoiceSettings, TheControlsMapByTheirLaws) {
  struct Case {
    const char* what;
    WaveValues values;
    // A plain function pointer picks the one setting a case looks at. The whole-number and
    // yes-or-no settings are turned into doubles so they fit the same table.
    double (*read)(const WaveCallSettings&);
    double expected;
  };
  // The centre gains are 1 / sqrt(2), while a pan of 0 is scaled to leave 1 on both sides, which
  // is why full pan reaches sqrt(2). The mix gain is 1 over the summed levels but at most 1: 1 + 1
  // + 0.5 + 0.5 = 3 gives a third, and 0.2 + 0.1 stays at 1.
  const std::vector<Case> cases = {
      {"table 31.6 rounds to 32, held to 31", {{"table", 31.6}}, [](const WaveCallSettings& s) { return double(s.table); }, 31.0},
      {"table 2.5 rounds away from 0", {{"table", 2.5}}, [](const WaveCallSettings& s) { return double(s.table); }, 3.0},
      {"lfo_wave 2.5 is the sample and hold", {{"lfo_wave", 2.5}}, [](const WaveCallSettings& s) { return double(s.lfo_wave); }, 3.0},
      {"spread 0: DCO 2 left at the centre", {{"spread", 0.0}}, [](const WaveCallSettings& s) { return s.dco2_left; }, 0.7071067811865476},
      {"spread 0: DCO 3 right at the centre", {{"spread", 0.0}}, [](const WaveCallSettings& s) { return s.dco3_right; }, 0.7071067811865476},
      {"spread 1: DCO 2 leaves the left", {{"spread", 1.0}}, [](const WaveCallSettings& s) { return s.dco2_left; }, 0.0},
      {"spread 1: DCO 2 fully right", {{"spread", 1.0}}, [](const WaveCallSettings& s) { return s.dco2_right; }, 1.0},
      {"spread 1: DCO 3 fully left", {{"spread", 1.0}}, [](const WaveCallSettings& s) { return s.dco3_left; }, 1.0},
      {"spread 1: DCO 3 leaves the right", {{"spread", 1.0}}, [](const WaveCallSettings& s) { return s.dco3_right; }, 0.0},
      {"pan 0 leaves both channels", {{"pan", 0.0}}, [](const WaveCallSettings& s) { return s.pan_left * s.pan_right; }, 1.0},
      {"pan 1: nothing left", {{"pan", 1.0}}, [](const WaveCallSettings& s) { return s.pan_left; }, 0.0},
      {"pan 1: root 2 right", {{"pan", 1.0}}, [](const WaveCallSettings& s) { return s.pan_right; }, std::numbers::sqrt2},
      {"resonance 0: Q 0.7071", {{"resonance", 0.0}}, [](const WaveCallSettings& s) { return s.q; }, 0.70710678},
      {"resonance 1: Q 4", {{"resonance", 1.0}}, [](const WaveCallSettings& s) { return s.q; }, 0.70710678 * 5.65685425898476},
      {"cutoff 0: 20 Hz", {{"cutoff", 0.0}}, [](const WaveCallSettings& s) { return s.cutoff_hz; }, 20.0},
      {"cutoff 1: 16 kHz", {{"cutoff", 1.0}}, [](const WaveCallSettings& s) { return s.cutoff_hz; }, 16000.0},
      {"filter_slope 0.49: 12 dB", {{"filter_slope", 0.49}}, [](const WaveCallSettings& s) { return double(s.four_pole); }, 0.0},
      {"filter_slope 0.5: 24 dB", {{"filter_slope", 0.5}}, [](const WaveCallSettings& s) { return double(s.four_pole); }, 1.0},
      {"wave_env 1: the whole table", {{"wave_env", 1.0}}, [](const WaveCallSettings& s) { return s.wave_env_depth; }, 63.0},
      {"wave_lfo 1: half the table", {{"wave_lfo", 1.0}}, [](const WaveCallSettings& s) { return s.wave_lfo_depth; }, 31.5},
      {"filter_env -1: five octaves down", {{"filter_env", -1.0}}, [](const WaveCallSettings& s) { return s.filter_env_octaves; }, -5.0},
      {"detune 12 cents", {{"detune", 12.0}}, [](const WaveCallSettings& s) { return s.detune_ratio; }, std::exp2(12.0 / 1200.0)},
      {"the mix normalised by its sum",
       {{"mix_dco1", 1.0}, {"mix_dco2", 1.0}, {"mix_dco3", 0.5}, {"noise_level", 0.5}},
       [](const WaveCallSettings& s) { return s.mix_gain; }, 1.0 / 3.0},
      {"a quiet mix is not raised", {{"mix_dco1", 0.2}, {"mix_dco2", 0.0}, {"mix_dco3", 0.0}, {"noise_level", 0.1}},
       [](const WaveCallSettings& s) { return s.mix_gain; }, 1.0},
      {"drive 1: a of 5", {{"filter_drive", 1.0}}, [](const WaveCallSettings& s) { return s.drive_gain; }, 5.0},
      {"a negative delay counts as none", {{"lfo_delay", -1.0}}, [](const WaveCallSettings& s) { return s.lfo_delay; }, 0.0},
  };
  for (const Case& c : cases) {
    EngineDesign design = wave_design_storing(c.values);
    for (Control& control : design.controls.edit()) {
      // Wide ranges, so the values above reach the render's own clamps.
      control.min = -100.0;
      control.max = 100.0;
    }
    EXPECT_DOUBLE_EQ(c.read(wave_mapped_settings(design)), c.expected) << c.what;
  }
  // Both silences: every level at 0, or no oscillator.
  EXPECT_TRUE(wave_mapped_settings(wave_design_storing(
                  {{"mix_dco1", 0.0}, {"mix_dco2", 0.0}, {"mix_dco3", 0.0}, {"noise_level", 0.0}}))
                  .silent);
  EngineDesign no_oscillator = test::wave_test_design();
  // The levels stay up here and the oscillator stage goes, so the silence comes from the missing
  // stage alone.
  std::erase_if(no_oscillator.features, [](const DesignFeature& f) { return f.name == "oscillator"; });
  EXPECT_TRUE(wave_mapped_settings(no_oscillator).silent);
  EXPECT_FALSE(wave_mapped_settings(test::wave_test_design()).silent);
}

// A silent call still counts its 64 samples, but the noise seed, the phases and the envelopes must
// not move. Both causes of silence go through the same checks.
TEST(WaveVoiceRender, SilentCallsAdvanceOnlyTheClock) {
  EngineDesign quiet = wave_design_storing({{"mix_dco1", 0.0}, {"mix_dco2", 0.0}, {"mix_dco3", 0.0}, {"noise_level", 0.0}});
  EngineDesign no_oscillator = test::wave_test_design();
  std::erase_if(no_oscillator.features, [](const DesignFeature& f) { return f.name == "oscillator"; });
  for (const EngineDesign* design : {&quiet, &no_oscillator}) {
    WaveBench bench(*design);
    const GenericVoice before = bench.voice;
    const std::vector<float> out = bench.render(64);
    EXPECT_EQ(out, std::vector<float>(64, 0.0F));
    EXPECT_EQ(bench.voice.sample_counter, before.sample_counter + 64);
    EXPECT_EQ(bench.voice.seed, before.seed);
    EXPECT_EQ(bench.voice.amp_env.counter, before.amp_env.counter);
    EXPECT_EQ(bench.voice.wave->dco_phase, before.wave->dco_phase);
    EXPECT_EQ(bench.voice.wave->lfo_phase, before.wave->lfo_phase);
    EXPECT_EQ(bench.voice.wave->env.counter, before.wave->env.counter);
  }
  // A voice without its state renders zeros and stays as it was.
  WaveBench bench(test::wave_test_design());
  // An empty box stands for a voice that has no wave state. This is stricter than the silent case:
  // the sample counter stays at 0, and the seed is still the one made from note 57.
  bench.voice.wave = WaveStateBox();
  const std::vector<float> out = bench.render(64);
  EXPECT_EQ(out, std::vector<float>(64, 0.0F));
  EXPECT_EQ(bench.voice.sample_counter, 0U);
  EXPECT_EQ(bench.voice.seed, 57U ^ 0x2545F491U);
}

TEST(WaveVoiceRender, SpreadOneSplitsTheSecondAndThirdOscillators) {
  // Full spread puts DCO 2 wholly on the right and DCO 3 wholly on the left. Noise and DCO 1 are
  // turned off because they would sound on both sides.
  const WaveValues alone = {{"mix_dco1", 0.0}, {"noise_level", 0.0}, {"spread", 1.0}, {"pan", 0.0}};
  // DCO 2 alone: the left channel is silent, so the mean is half the right.
  WaveValues second = alone;
  second.insert(second.end(), {{"mix_dco2", 1.0}, {"mix_dco3", 0.0}});
  WaveBench right_only(wave_design_storing(second));
  const std::vector<float> mean2 = right_only.render(2048);
  EXPECT_GT(wave_energy(right_only.right_of(2048)), 1.0);
  // Exact equality holds because halving a float of this size loses no bits.
  for (std::size_t i = 0; i < mean2.size(); ++i) ASSERT_EQ(mean2[i], right_only.right[i] * 0.5F) << i;
  // DCO 3 alone: the right channel is silent.
  WaveValues third = alone;
  third.insert(third.end(), {{"mix_dco2", 0.0}, {"mix_dco3", 1.0}});
  WaveBench left_only(wave_design_storing(third));
  const std::vector<float> mean3 = left_only.render(2048);
  // The mean is half the left channel, so its energy is a quarter of that channel's. The bound is
  // therefore a quarter of the 1.0 asked of the right channel above.
  EXPECT_GT(wave_energy(mean3), 0.25);
  EXPECT_EQ(wave_energy(left_only.right_of(2048)), 0.0);
  // Spread and pan at nothing: both channels alike, the mean either one.
  WaveBench centred(wave_design_storing({{"spread", 0.0}, {"pan", 0.0}}));
  const std::vector<float> mean = centred.render(2048);
  EXPECT_GT(wave_energy(mean), 1.0);
  for (std::size_t i = 0; i < mean.size(); ++i) ASSERT_EQ(mean[i], centred.right[i]) << i;
}

TEST(WaveVoiceRender, TheFourPoleSlopeFiltersHarder) {
  // A tone three octaves over a 500 Hz cutoff: about 36 dB down after one
  // section, twice that after both; measured once the filters' start has
  // died away.
  const auto tone_energy = [](double slope) {
    // Note 107 sounds at about 3951 Hz and a cutoff of 0.4815 gives about 500 Hz, close to three
    // octaves apart. Envelope, key follow, resonance and drive are at 0 so that nothing moves the
    // cutoff or adds partials.
    WaveBench bench(wave_design_storing({{"mix_dco1", 1.0}, {"mix_dco2", 0.0}, {"mix_dco3", 0.0},
                                         {"noise_level", 0.0}, {"cutoff", 0.4815}, {"filter_env", 0.0},
                                         {"filter_key", 0.0}, {"resonance", 0.0}, {"filter_drive", 0.0},
                                         {"filter_slope", slope}}),
                    48000.0, 107.0);
    for (int call = 0; call < 6; ++call) (void)bench.render(4096);
    return wave_energy(bench.render(4096));
  };
  // 0.49 and 0.5 lie on either side of the switch, so the slopes compared are the two fixed ones
  // and not a blend.
  const double two_pole = tone_energy(0.49);
  const double four_pole = tone_energy(0.5);
  EXPECT_GT(two_pole, 0.0);
  // A further 36 dB is a factor of about 4000 in energy, and asking for 1000 leaves room for the
  // filters' real curves.
  EXPECT_GT(two_pole, 1e3 * four_pole);
}

// The LFO's share of the pitch, read from the first oscillator's phase
// step over one frame: 12 x log2 of the step against the unmoved one.
TEST(WaveVoiceRender, TheLfoWaitsItsDelayThenFadesInOverAsLong) {
  const double rate = 8000.0;
  // The sample-and-hold shape at 0.05 Hz gives a constant LFO level for the whole test, so a
  // change in pitch can come only from the fade. Without glide the unmoved step is the note's own.
  WaveBench bench(wave_design_storing({{"lfo_delay", 1.0}, {"lfo_wave", 3.0}, {"lfo_rate", 0.05},
                                       {"lfo_depth", 1.0}, {"detune", 0.0}, {"glide", 0.0}}),
                  rate, 57.0);
  const double held = bench.voice.wave->lfo_held;  // no cycle ends in 20 s
  // A held level of 0 would make the expected shift 0 at each point and prove nothing.
  ASSERT_NE(held, 0.0);
  const double base = bench.voice.current_hz / rate;
  const auto lfo_semitones = [&] {
    const double before = bench.voice.wave->dco_phase[0];
    (void)bench.render(1);
    double step = bench.voice.wave->dco_phase[0] - before;
    // A phase that wrapped within the frame gives a negative difference, and adding the lost cycle
    // restores the step.
    if (step < 0.0) step += 1.0;
    return 12.0 * std::log2(step / base);
  };
  struct Case {
    double seconds;
    double fade;
  };
  std::uint64_t done = 0;
  // The fade is (seconds - delay) / delay, held between 0 and 1. With a delay of 1 s, 1.25 s gives
  // 0.25 and 2 s gives the full depth, which then stays.
  for (const Case c : {Case{0.5, 0.0}, Case{0.999, 0.0}, Case{1.25, 0.25}, Case{1.5, 0.5}, Case{2.0, 1.0},
                       Case{3.0, 1.0}}) {
    const auto at = static_cast<std::uint64_t>(c.seconds * rate);
    while (done < at) done += bench.render(static_cast<std::size_t>(std::min<std::uint64_t>(at - done, 4096))).size();
    EXPECT_NEAR(lfo_semitones(), c.fade * held, 1e-9) << c.seconds;
    // Measuring the pitch renders one frame itself. Counting it keeps the next case at its
    // intended sample.
    done += 1;
  }
}

TEST(WaveVoiceRender, TheLfoShapesByTheirLaws) {
  // Each shape read at the phase the sample left, as the vibrato the first
  // oscillator's step shows (a hundred cents at full depth).
  struct Case {
    double shape;
    // The expected level as a function of the LFO phase and the held value. The periodic shapes
    // ignore the held value, and the sample and hold ignores the phase.
    double (*law)(double p, double held);
  };
  const std::vector<Case> cases = {
      {0.0, [](double p, double) { return std::sin(2.0 * std::numbers::pi * p); }},
      {1.0, [](double p, double) { return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0; }},
      {2.0, [](double p, double) { return p < 0.5 ? 2.0 * p : 2.0 * p - 2.0; }},
      {3.0, [](double, double held) { return held; }},
  };
  const double rate = 8000.0;
  for (const Case& c : cases) {
    WaveBench bench(wave_design_storing({{"lfo_delay", 0.0}, {"lfo_wave", c.shape}, {"lfo_rate", 3.0},
                                         {"lfo_depth", 1.0}, {"glide", 0.0}}),
                    rate, 57.0);
    const double base = bench.voice.current_hz / rate;
    // 4000 frames at 8 kHz last half a second, or one and a half cycles at 3 Hz, so the shapes are
    // also followed across a wrap.
    for (int n = 0; n < 4000; ++n) {
      const double before = bench.voice.wave->dco_phase[0];
      (void)bench.render(1);
      double step = bench.voice.wave->dco_phase[0] - before;
      if (step < 0.0) step += 1.0;
      // The frames between checks are still rendered, since phase and LFO have to run on without
      // gaps. The check falls on one frame in 97, which spreads it over the cycle.
      if (n % 97 != 0) continue;
      EXPECT_NEAR(12.0 * std::log2(step / base), c.law(bench.voice.wave->lfo_phase, bench.voice.wave->lfo_held), 1e-9)
          << "shape " << c.shape << " sample " << n;
    }
  }
}

TEST(WaveVoiceRender, ANoteOffReleasesTheWaveEnvelopeOnceAtTheNextCall) {
  WaveBench bench(test::wave_test_design());
  (void)bench.render(256);  // still in the wave envelope's 0.35 s attack
  // At 48 kHz the 0.35 s attack lasts 16800 frames, so after 256 the envelope is still climbing
  // and its level is partway up.
  ASSERT_EQ(bench.voice.wave->env.stage, kStageAttack);
  const double level = bench.voice.wave->env.level;
  voice_release(bench.core.voice_binding, bench.core.values, bench.voice);
  EXPECT_EQ(bench.voice.wave->env.stage, kStageAttack);  // the note-off leaves it alone
  (void)bench.render(1);
  EXPECT_EQ(bench.voice.wave->env.stage, kStageRelease);
  // The release must start from the level the attack had reached, and not from full level or the
  // sustain, or the wave position would jump.
  EXPECT_EQ(bench.voice.wave->env.release_from, level);
  EXPECT_EQ(bench.voice.wave->env.counter, 1U);
  // A gate that comes back does not restart it.
  bench.voice.gate = true;
  (void)bench.render(16);
  EXPECT_EQ(bench.voice.wave->env.stage, kStageRelease);
}

// Two units in the last place of a 32-bit float at `exact`.
double wave_two_f32_ulp(double exact) {
  // The spacing is taken at the size of the value, so the allowance shrinks as a level decays.
  // Near 1 it comes to 2 x 2^-23, about 2.4e-7.
  const float f = static_cast<float>(std::fabs(exact));
  return 2.0 * static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

// The render carries each decay's and release's power as a running product
// and skips the decay's power once it can no longer move the level. Each
// call's envelopes end in the stage and at the count that ticking them one
// by one ends them, within two float ulps of its level (to the bit with the
// exact formulas), before, across and after they settle and through their
// release.
TEST(WaveVoiceRender, EnvelopesTickAsTheEnvelopeDoes) {
  struct Case {
    WaveValues values;
    std::size_t frames;
  };
  // The first case's 0.001 s decays last 48 frames and settle within the first call. The second
  // mixes short decays with a sustain of 1, which leaves nothing to decay. The third has decays
  // that run on over many calls and releases of several seconds.
  const std::vector<Case> cases = {
      {{{"decay", 0.001}, {"envelope2_decay", 0.001}, {"wenv_decay", 0.001}}, 480},
      {{{"decay", 0.02}, {"sustain", 0.1}, {"envelope2_decay", 0.05}, {"envelope2_sustain", 1.0},
        {"wenv_decay", 0.01}, {"wenv_sustain", 0.3}},
       480},
      {{{"decay", 3.0}, {"sustain", 0.0}, {"envelope2_decay", 2.0}, {"wenv_decay", 4.0}, {"release", 5.0},
        {"envelope2_release", 3.0}, {"wenv_release", 6.0}},
       4096},
  };
  // Both modes run the same cases: the exact formulas must match to the bit, while the usual ones
  // get the small allowance.
  for (const bool exact : {true, false}) {
    set_exact_formulas(exact);
    for (const Case& c : cases) {
      WaveBench bench(wave_design_storing(c.values));
      double worst = 0.0;
      for (int call = 0; call < 200; ++call) {
        // The one extra frame after the note-off puts the wave envelope into its release before
        // the copies are taken. The copies are ticked on their own and could not learn of the
        // note-off.
        if (call == 120) {
          // Released: the wave envelope hears of it at the next call.
          voice_release(bench.core.voice_binding, bench.core.values, bench.voice);
          (void)bench.render(1);
        }
        // The copies are taken afresh before each call, so a comparison covers the error of a
        // single call and not a sum over 200.
        std::array<VoiceEnvelope, 3> ticked{bench.voice.amp_env, bench.voice.mod_env, bench.voice.wave->env};
        (void)bench.render(c.frames);
        const std::array<const VoiceEnvelope*, 3> rendered{&bench.voice.amp_env, &bench.voice.mod_env,
                                                           &bench.voice.wave->env};
        for (std::size_t k = 0; k < 3; ++k) {
          for (std::size_t i = 0; i < c.frames; ++i) (void)envelope_tick(ticked[k]);
          const VoiceEnvelope& e = *rendered[k];
          ASSERT_EQ(e.stage, ticked[k].stage) << call << " " << k;
          ASSERT_EQ(e.counter, ticked[k].counter) << call << " " << k;
          if (exact) {
            // Comparing the bit patterns is stricter than comparing the numbers, because it also
            // tells 0 from -0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(e.level), std::bit_cast<std::uint64_t>(ticked[k].level))
                << call << " " << k;
          } else {
            ASSERT_LE(std::fabs(e.level - ticked[k].level), wave_two_f32_ulp(ticked[k].level)) << call << " " << k;
            worst = std::max(worst, std::fabs(e.level - ticked[k].level));
          }
        }
      }
      // A fixed bound on the largest error, far tighter than two float steps at ordinary levels.
      // With the exact formulas the figure stays at 0.
      EXPECT_LT(worst, 1e-12);
      EXPECT_EQ(bench.voice.amp_env.stage, kStageRelease);
    }
  }
  // Puts the usual formulas back for the tests that follow.
  set_exact_formulas(false);
}

TEST(WaveVoiceRender, AClippedPairCountsOnceAndAveragesToOne) {
  // A heavy bleed beside the amplifier drives both channels past 1.
  CircuitCharacter character;
  // The character is declared ahead of the bench and so outlives it, which keeps the pointer
  // handed to the core good for as long as the bench renders.
  character.amp_bleed = 50.0;
  WaveBench bench(wave_design_storing({{"spread", 0.0}, {"pan", 0.0}}));
  bench.core.set_character(&character);
  const std::vector<float> out = bench.render(2048);
  std::uint64_t clipped = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // With spread and pan at 0 the channels are alike, so a right sample at exactly 1 or -1 means
    // the left one clipped too and their mean is the same value. The voice's count must go up once
    // for such a frame and not twice.
    if (std::abs(bench.right[i]) == 1.0F) {
      ++clipped;
      EXPECT_EQ(std::abs(out[i]), 1.0F) << i;
    }
  }
  EXPECT_GT(clipped, 100U);
  EXPECT_EQ(bench.voice.clip_count, clipped);
}

// Note 120 is about 8372 Hz, so at a rate of 30 Hz the phase moves some 279 cycles a sample. The
// cutoff asks for 16 kHz and more against half a rate of 15 Hz, which the filter has to survive at
// full resonance.
TEST(WaveVoiceRender, FiniteAtThirtyHertz) {
  WaveBench bench(wave_design_storing({{"cutoff", 1.0}, {"resonance", 1.0}, {"filter_env", 1.0}}), 30.0, 120.0);
  for (int call = 0; call < 10; ++call) {
    for (const float x : bench.render(64)) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F);
  }
}

TEST(WaveVoiceRender, AfterPrepareTheFirstNoteOfANewTableSounds) {
  // Prepare builds every table the control can choose, so a table chosen
  // afterwards sounds with its first note, in real time as offline (the
  // default), without waiting for the drain.
  for (const bool offline : {true, false}) {
    // No noise, which needs no table.
    Engine engine(wave_design_storing({{"noise_level", 0.0}}));
    // The mode is set before prepare, so the tables are built under the mode being tested.
    engine.set_offline(offline);
    engine.prepare(48000.0);
    std::vector<float> left(256);
    std::vector<float> right(256);
    (void)engine.note_on(57.0, 48000.0, false);
    engine.render(left, right);
    EXPECT_GT(wave_energy(left), 0.0) << offline;
    engine.all_notes_off();
    // 2000 blocks of 256 frames are about 10.7 s at 48 kHz. They let the first note die, so that
    // the energy measured later belongs to the note on the new table.
    for (int block = 0; block < 2000; ++block) engine.render(left, right);
    const std::size_t table = engine.bind_value("table");
    engine.set_value(table, 9.0, "test");
    (void)engine.note_on(57.0, 48000.0, false);
    engine.render(left, right);
    engine.render(left, right);
    EXPECT_GT(wave_energy(left), 0.0) << offline;
    // Nothing may be left waiting, since this test does not run the drain that would build it.
    EXPECT_FALSE(engine.core().wave_library->has_pending()) << offline;
  }
}

TEST(WaveVoiceSound, HeldNotesSoundAtTheirPitchAndDieAway) {
  // The third oscillator an octave below the key is the fundamental.
  test::SoundCheck check;
  check.note = 57.0;
  check.pitch_hz = 110.0;
  check.release_seconds = 4.0;
  // Held without vibrato, which moves the pitch by design, on the table's
  // first wave, whose spectrum peaks at the fundamental: the waves the
  // envelope sweeps to by default carry it 45 dB below their loudest
  // partial, under the noise.
  EngineDesign design = test::wave_test_design();
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("wave_bank"));
  // Both designs get the same four values, so one check fits them although their other settings
  // may differ.
  for (EngineDesign* played : {&design, &fixture}) {
    test::store(*played, {{"lfo_depth", 0.0}, {"wave_lfo", 0.0}, {"wave_pos", 0.0}, {"wave_env", 0.0}});
  }
  test::expect_sound(design, check, "the test design");
  test::expect_sound(fixture, check, "wave_bank");
}

TEST(WaveVoiceGuard, NotesAndRendersAllocateAndLockNothing) {
  Engine engine(test::wave_test_design());
  // Real-time mode is the one in which the render may not build a table itself.
  engine.set_offline(false);
  engine.prepare(48000.0);
  std::vector<float> left(256);
  std::vector<float> right(256);
  // The table's set is built by the drain, beside the audio thread.
  (void)engine.note_on(60.0, 48000.0, false);
  engine.render(left, right);
  // The journal's drain is fetched and run at once, on this thread, so the table is ready before
  // counting starts.
  engine.journal_drain()();
  engine.all_notes_off();
  for (int block = 0; block < 400; ++block) engine.render(left, right);
  // The counters are made after the buffers, the first note and the drain, so the set-up's own
  // calls are left out of the figures.
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    // More notes than voices: the last ones steal; each glides from the one before.
    for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 69.0, 71.0, 72.0, 74.0, 76.0, 60.0}) {
      (void)engine.note_on(note, 48000.0, false);
      engine.render(left, right);
    }
    for (int block = 0; block < 4; ++block) engine.render(left, right);
    // A single note-off comes before the general one, so both ways of releasing a note run while
    // the counters are on.
    engine.note_off(64.0);
    engine.all_notes_off();
    for (int block = 0; block < 20; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

// The first render builds the default table at once, because the bench starts offline. From then
// on a change of table may only leave a request, which is met outside the render.
TEST(WaveVoiceGuard, ANewTableIsAskedForWithoutBuildingIt) {
  WaveBench bench(test::wave_test_design());
  (void)bench.render(256);
  bench.core.wave_library->set_offline(false);
  const std::size_t table = *bench.core.values.slot("table");
  bench.core.values.set(table, 9.0);
  // Allocated before the counters exist, and filled through render_into for the same reason.
  std::vector<float> before(256);
  {
    // The inner block ends the counting before the table is built, which is expected to allocate.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    bench.render_into(before);
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
  EXPECT_GT(wave_energy(before), 0.0);  // the table before it plays on
  // The voice stays on table 5 while 9 is pending. It moves over at the first call after the
  // build, even one of a single frame.
  EXPECT_EQ(bench.voice.wave->wave, 5U);
  EXPECT_TRUE(bench.core.wave_library->has_pending());
  bench.core.wave_library->build_pending();
  (void)bench.render(1);
  EXPECT_EQ(bench.voice.wave->wave, 9U);
}

}  // namespace
}  // namespace engine
