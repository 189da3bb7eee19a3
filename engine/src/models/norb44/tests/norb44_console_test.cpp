#include "engine/src/models/norb44/console/norb44_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kConsoleRate = 48000.0;
constexpr std::size_t kConsoleBlock = 256;

EngineDesign console_design(bool with_console) {
  EngineDesign design;
  if (with_console) {
    DesignComponent stage;
    stage.id = "MODEL_NORB44_CONSOLE";
    design.components.push_back(std::move(stage));
  }
  return design;
}

// A state prepared for 48 kHz, the two parts' buffers of one block and the
// output pair; the settings play the mix as it is (master 1, sends 0).
struct ConsoleRig {
  explicit ConsoleRig(bool with_console = true, double rate = kConsoleRate)
      : state(norb44_state_new(rate, kConsoleBlock)), design(console_design(with_console)) {
    state.sample_rate = rate;
    settings.master = 1.0;
    settings.g_f_cutoff = 18000.0;
    for (auto& part : parts) part.assign(kConsoleBlock, 0.0f);
    left.assign(kConsoleBlock, 0.0f);
    right.assign(kConsoleBlock, 0.0f);
  }
  enum Part { kAL, kAR, kBL, kBR };

  void render(float tilt = 0.0f, std::size_t frames = kConsoleBlock) {
    norb44_console_render(state, design, settings, {parts[0], parts[1], parts[2], parts[3]}, frames,
                          tilt, left, right);
  }
  void fill(Part which, double hz, double amplitude, std::size_t block) {
    const double rate = norb44_rate(state);
    for (std::size_t i = 0; i < kConsoleBlock; ++i) {
      const double t = static_cast<double>(block * kConsoleBlock + i) / rate;
      parts[which][i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
    }
  }
  void silence() {
    for (auto& part : parts) std::fill(part.begin(), part.end(), 0.0f);
  }
  bool silent() const {
    return std::ranges::all_of(left, [](float x) { return x == 0.0f; }) &&
           std::ranges::all_of(right, [](float x) { return x == 0.0f; });
  }

  Norb44State state;
  EngineDesign design;
  Norb44GlobalSettings settings;
  std::array<std::vector<float>, 4> parts;
  std::vector<float> left;
  std::vector<float> right;
};

PoolVoice pool_voice(std::uint64_t serial, std::uint64_t part, double pitch, bool gate = true) {
  PoolVoice voice;
  voice.serial = serial;
  voice.part = part;
  voice.pitch = pitch;
  voice.key = pitch;
  voice.gate = gate;
  voice.amp_env = {0.5, 2};
  return voice;
}

// Each send pair carries part A's buffers at A's level plus part B's at B's,
// on its own side.
TEST(Norb44Console, SendPairsMixBothPartsAtTheirSendLevels) {
  const struct {
    std::size_t send;  // 0 distortion, 1 spring, 2 delay
    double a_level;
    double b_level;
  } cases[] = {{0, 0.5, 0.0}, {0, 0.0, 0.25}, {1, 1.0, 0.75}, {2, 0.3, 0.6}, {2, 0.0, 0.0}};
  for (const auto& c : cases) {
    constexpr std::array<double Norb44PartSettings::*, 3> kSendLevels{
        &Norb44PartSettings::send_dist, &Norb44PartSettings::send_spring,
        &Norb44PartSettings::send_delay};
    ConsoleRig rig;
    for (const auto level : kSendLevels) rig.settings.a.*level = rig.settings.b.*level = 0.0;
    rig.settings.a.*kSendLevels[c.send] = c.a_level;
    rig.settings.b.*kSendLevels[c.send] = c.b_level;
    for (int p = ConsoleRig::kAL; p <= ConsoleRig::kBR; ++p)
      rig.fill(static_cast<ConsoleRig::Part>(p), 300.0 + 170.0 * p, 0.2, 0);
    rig.render();
    for (std::size_t k = 0; k < 3; ++k) {
      const float a = k == c.send ? static_cast<float>(c.a_level) : 0.0f;
      const float b = k == c.send ? static_cast<float>(c.b_level) : 0.0f;
      for (std::size_t side = 0; side < 2; ++side) {
        const std::vector<float>& send = rig.state.console.sends[2 * k + side];
        bool equal = true;
        for (std::size_t i = 0; i < kConsoleBlock; ++i)
          equal = equal && send[i] == rig.parts[side][i] * a + rig.parts[side + 2][i] * b;
        EXPECT_TRUE(equal) << "send " << c.send << " pair " << k << " side " << side << " A "
                           << c.a_level << " B " << c.b_level;
      }
    }
  }
}

// The distortion send, heard: part B alone sounds, so only B's send level
// brings the effect in.
TEST(Norb44Console, PartSendMakesItsEffectAudible) {
  const auto render_with = [](double a_send, double b_send) {
    ConsoleRig rig;
    rig.settings.fx_dist_mix = 1.0;
    rig.settings.fx_dist_drive = 8.0;
    rig.settings.a.send_dist = a_send;
    rig.settings.b.send_dist = b_send;
    std::vector<float> out;
    for (std::size_t block = 0; block < 4; ++block) {
      rig.fill(ConsoleRig::kBL, 220.0, 0.2, block);
      rig.fill(ConsoleRig::kBR, 220.0, 0.2, block);
      rig.render();
      out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    return out;
  };
  const std::vector<float> dry = render_with(0.0, 0.0);
  EXPECT_EQ(render_with(1.0, 0.0), dry);  // A's send of A's silence
  const std::vector<float> wet = render_with(0.0, 1.0);
  double difference = 0.0;
  for (std::size_t i = 0; i < dry.size(); ++i)
    difference = std::max(difference, static_cast<double>(std::abs(wet[i] - dry[i])));
  EXPECT_GT(difference, 0.01);
}

// The 21 settings reach the stage in order; without the console's stage the
// master filter stands open and still and the sends are silent, whatever
// the send levels and filter settings say.
TEST(Norb44Console, ConsoleSettingsAndTheirFallbackWithoutTheStage) {
  for (const bool with_console : {true, false}) {
    ConsoleRig rig(with_console);
    Norb44GlobalSettings& s = rig.settings;
    s.g_fenv_a = 0.1; s.g_fenv_d = 0.2; s.g_fenv_s = 0.3; s.g_fenv_r = 0.4;
    s.g_f_type = 2; s.g_f_cutoff = 600.0; s.g_f_res = 0.6; s.g_f_spread = 0.7;
    s.g_fenv_amt = 0.8; s.g_lfo_rate = 0.9; s.g_lfo_wave = 3; s.g_lfo_amt = 1.1;
    s.fx_dist_drive = 1.2; s.fx_dist_tone = 1.3; s.fx_dist_mix = 0.14; s.fx_spring_mix = 0.15;
    s.fx_spring_drive = 1.6; s.fx_spring_pressure = 0.17; s.fx_delay_mix = 0.18;
    s.fx_delay_time = 1.9; s.fx_delay_feedback = 2.0;
    s.a.send_dist = s.a.send_spring = s.a.send_delay = 1.0;
    s.b.send_dist = s.b.send_spring = s.b.send_delay = 1.0;
    rig.fill(ConsoleRig::kAL, 5000.0, 0.2, 0);
    rig.fill(ConsoleRig::kBR, 60.0, 0.2, 0);
    rig.render();

    const FxSettings& got = rig.state.console.fx.cached_settings;
    const FxSettings expected{0.1, 0.2, 0.3, 0.4,
                              with_console ? 2u : 0u,
                              with_console ? 600.0 : 18000.0,
                              0.6,
                              with_console ? 0.7 : 0.0,
                              with_console ? 0.8 : 0.0,
                              0.9, 3u,
                              with_console ? 1.1 : 0.0,
                              1.2, 1.3, 0.14, 0.15, 1.6, 0.17, 0.18, 1.9, 2.0};
    EXPECT_EQ(got, expected) << with_console;
    if (with_console) continue;
    for (const std::vector<float>& send : rig.state.console.sends)
      EXPECT_TRUE(std::ranges::all_of(send, [](float x) { return x == 0.0f; }));
    // Open filter, silent sends: the output is the parts' sum itself.
    for (std::size_t i = 0; i < kConsoleBlock; ++i) {
      ASSERT_EQ(rig.left[i], rig.parts[0][i] + rig.parts[2][i]) << i;
      ASSERT_EQ(rig.right[i], rig.parts[1][i] + rig.parts[3][i]) << i;
    }
  }
}

TEST(Norb44Console, EffectsGateFollowsNotesAndHeldKeys) {
  using Stage = FxEnvelopeStage;
  const struct {
    const char* what;
    bool note_started;
    bool key_held;
    Stage before;
    Stage after;
  } cases[] = {
      {"a note starts with its key down", true, true, Stage::kDecay, Stage::kAttack},
      {"a note starts and its key is already up", true, false, Stage::kDecay, Stage::kRelease},
      {"a key still down", false, true, Stage::kDecay, Stage::kDecay},
      {"every key up", false, false, Stage::kDecay, Stage::kRelease},
      {"every key up, stage asleep", false, false, Stage::kIdle, Stage::kIdle},
  };
  for (const auto& c : cases) {
    ConsoleRig rig;
    // Slow enough that no stage ends within the block.
    rig.settings.g_fenv_a = 10.0;
    rig.settings.g_fenv_r = 10.0;
    rig.render();  // takes the prepared stage
    rig.state.console.fx.envelope_stage = c.before;
    rig.state.console.fx.envelope = c.before == Stage::kIdle ? 0.0 : 0.5;
    rig.state.note_started = c.note_started;
    if (c.key_held) rig.state.held_notes.push_back(60.0);
    rig.render();
    EXPECT_EQ(rig.state.console.fx.envelope_stage, c.after) << c.what;
    EXPECT_FALSE(rig.state.note_started) << c.what;
  }
}

double window_rms(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// A tone of 1 (tilt 6 dB) cuts the lows by 6 dB and lifts the highs by 6,
// with the pivot at 1 kHz; a tilt of 0 leaves the samples as they are,
// also after a tilt has been used.
TEST(Norb44Console, ToneTiltsAroundOneKilohertz) {
  constexpr std::size_t kBlocks = 24;
  constexpr std::size_t kWindow = 1920;  // whole periods of every test tone
  const struct {
    double hz;
    float tilt;
    double db;
  } cases[] = {{50.0, 6.0f, -6.0}, {1000.0, 6.0f, 0.0}, {20000.0, 6.0f, 6.0},
               {50.0, -6.0f, 6.0}, {20000.0, -6.0f, -6.0}};
  for (const auto& c : cases) {
    ConsoleRig rig(false);
    std::vector<float> in;
    std::vector<float> out;
    for (std::size_t block = 0; block < kBlocks; ++block) {
      rig.fill(ConsoleRig::kAL, c.hz, 0.1, block);
      rig.render(c.tilt);
      in.insert(in.end(), rig.parts[0].begin(), rig.parts[0].end());
      out.insert(out.end(), rig.left.begin(), rig.left.end());
    }
    const double gain = window_rms(std::span(out).last(kWindow)) / window_rms(std::span(in).last(kWindow));
    EXPECT_NEAR(20.0 * std::log10(gain), c.db, 0.05) << c.hz << " Hz at " << c.tilt << " dB";

    // Back to 0: untouched from the next block on.
    for (std::size_t block = kBlocks; block < kBlocks + 2; ++block) {
      rig.fill(ConsoleRig::kAL, c.hz, 0.1, block);
      rig.fill(ConsoleRig::kAR, c.hz * 1.5, 0.1, block);
      rig.render(0.0f);
      EXPECT_EQ(rig.left, rig.parts[0]);
      EXPECT_EQ(rig.right, rig.parts[1]);
    }
  }
}

// At rates where 1 kHz is not below Nyquist the tilt still holds DC at its
// shelf gain, -6 dB, instead of running away.
TEST(Norb44Console, ToneTiltStaysStableAtLowRates) {
  for (const double rate : {1000.0, 1500.0, 2000.0, 3000.0, 8000.0}) {
    ConsoleRig rig(false, rate);
    std::fill(rig.parts[0].begin(), rig.parts[0].end(), 0.1f);
    std::fill(rig.parts[3].begin(), rig.parts[3].end(), 0.1f);
    for (int block = 0; block < 40; ++block) rig.render(6.0f);
    EXPECT_NEAR(rig.left.back(), 0.1 * std::pow(10.0, -6.0 / 20.0), 1e-4) << rate;
    EXPECT_NEAR(rig.right.back(), 0.1 * std::pow(10.0, -6.0 / 20.0), 1e-4) << rate;
  }
}

TEST(Norb44Console, MasterLevelAndSoftClip) {
  const auto bent = [](double y) {
    const double m = std::abs(y) > 0.6 ? 0.6 + 0.37 * std::tanh((std::abs(y) - 0.6) / 0.37)
                                       : std::abs(y);
    return std::copysign(m, y);
  };
  const struct {
    float sample;
    double master;
    double expected;
  } cases[] = {
      {0.6f, 1.0, 0.6},         {1.0f, 1.0, 0.8936},         {-1.0f, 1.0, -0.8936},
      {0.5f, 2.0, 0.8936},      {0.3f, 0.5, 0.15},           {0.0f, 1.0, 0.0},
      {0.9f, 1.0, bent(0.9)},   {1e30f, 1.0, 0.97},          {-1e30f, 1.0, -0.97},
  };
  for (const auto& c : cases) {
    ConsoleRig rig(false);
    rig.settings.master = c.master;
    std::fill(rig.parts[0].begin(), rig.parts[0].end(), c.sample);
    std::fill(rig.parts[3].begin(), rig.parts[3].end(), -c.sample);
    rig.render();
    EXPECT_NEAR(rig.left[10], c.expected, 1e-4) << c.sample << " x " << c.master;
    EXPECT_NEAR(rig.right[10], -c.expected, 1e-4) << c.sample << " x " << c.master;
    for (std::size_t i = 0; i < kConsoleBlock; ++i) {
      ASSERT_LE(std::abs(rig.left[i]), 0.97f);
      ASSERT_LE(std::abs(rig.right[i]), 0.97f);
    }
  }
  // 0.6 passes unchanged to the last bit.
  ConsoleRig rig(false);
  std::fill(rig.parts[0].begin(), rig.parts[0].end(), 0.6f);
  rig.render();
  EXPECT_EQ(rig.left[0], 0.6f);
}

// The newest voice is the one of the highest serial, the last of equals;
// its part's coarse and fine tuning apply. It is taken before the prune, so
// a voice that ends in this block still names the pitch.
TEST(Norb44Console, NewestVoicePitch) {
  const auto tuned = [](double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); };
  const struct {
    const char* what;
    std::vector<PoolVoice> voices;
    bool present;
    double hz;
  } cases[] = {
      {"empty pool", {}, false, 0.0},
      {"one voice of part A", {pool_voice(1, 0, 69.0)}, true, tuned(69.0 + 2.0 + 0.5)},
      {"the highest serial, of part B",
       {pool_voice(7, 1, 60.0), pool_voice(3, 0, 72.0)}, true, tuned(60.0 - 12.0 - 0.25)},
      {"the last of equal serials",
       {pool_voice(5, 0, 64.0), pool_voice(5, 1, 67.0), pool_voice(2, 0, 50.0)}, true,
       tuned(67.0 - 12.0 - 0.25)},
      {"a voice ending in this block",
       {pool_voice(1, 0, 60.0), pool_voice(9, 0, 62.0, false)}, true, tuned(62.0 + 2.5)},
  };
  for (const auto& c : cases) {
    ConsoleRig rig;
    rig.settings.a.osc1_coarse = 2.0;
    rig.settings.a.osc1_fine = 50.0;
    rig.settings.b.osc1_coarse = -12.0;
    rig.settings.b.osc1_fine = -25.0;
    rig.state.console.newest_present = true;
    rig.state.console.newest_frequency = 1.0;
    rig.state.voices = c.voices;
    if (!c.voices.empty() && !c.voices.back().gate) rig.state.voices.back().amp_env = {0.0, 0};
    rig.render();
    EXPECT_EQ(rig.state.console.newest_present, c.present) << c.what;
    if (c.present) {
      EXPECT_NEAR(rig.state.console.newest_frequency, c.hz, 1e-9) << c.what;
    }
  }
}

TEST(Norb44Console, FinishedVoicesArePrunedInOrder) {
  ConsoleRig rig;
  const auto ungated = [](std::uint64_t serial, double level, std::uint8_t stage) {
    PoolVoice voice = pool_voice(serial, 0, 60.0, false);
    voice.amp_env = {level, stage};
    return voice;
  };
  rig.state.voices = {pool_voice(1, 0, 60.0), ungated(2, 0.0, 0),  ungated(3, 5e-5, 3),
                      ungated(4, 0.2, 3),     ungated(5, 0.0, 1),  pool_voice(6, 1, 48.0)};
  rig.render();
  std::vector<std::uint64_t> serials;
  for (const PoolVoice& voice : rig.state.voices) serials.push_back(voice.serial);
  EXPECT_EQ(serials, (std::vector<std::uint64_t>{1, 4, 5, 6}));
}

// A console busy with all three sends (the tape and springs full), then
// either set up again at its rate (the stage goes back as built, in place)
// or moved to another rate (a new stage): either way it renders as a new
// console of that rate would, sample for sample, starting from empty
// memories.
TEST(Norb44Console, RetakenOrRebuiltStageStartsAsNew) {
  const auto busy = [](ConsoleRig& rig) {
    Norb44GlobalSettings& s = rig.settings;
    s.fx_dist_mix = s.fx_spring_mix = s.fx_delay_mix = 1.0;
    s.fx_delay_feedback = 6.0;
    s.fx_delay_time = 0.0;
    s.fx_spring_drive = 6.0;
    s.a.send_dist = s.a.send_spring = s.a.send_delay = 1.0;
    s.b.send_dist = s.b.send_spring = s.b.send_delay = 1.0;
  };
  for (const double next_rate : {kConsoleRate, 44100.0}) {
    ConsoleRig used;
    busy(used);
    for (std::size_t block = 0; block < 20; ++block) {
      used.fill(ConsoleRig::kAL, 330.0, 0.3, block);
      used.fill(ConsoleRig::kBR, 450.0, 0.3, block);
      used.render();
    }
    used.silence();
    used.render();
    ASSERT_FALSE(used.silent());  // the tails still sound

    used.state.sample_rate = next_rate;
    if (next_rate == kConsoleRate) used.state.console.fx_in_use = false;
    used.render();
    EXPECT_TRUE(used.silent()) << next_rate;
    EXPECT_EQ(used.state.console.fx.sample_rate, next_rate);
    EXPECT_EQ(used.state.console.fx_rate, next_rate);
    EXPECT_TRUE(used.state.console.fx_in_use);

    ConsoleRig fresh(true, next_rate);
    busy(fresh);
    fresh.render();
    for (std::size_t block = 0; block < 8; ++block) {
      for (ConsoleRig* rig : {&used, &fresh}) {
        rig->fill(ConsoleRig::kAL, 250.0, 0.3, block);
        rig->fill(ConsoleRig::kBL, 700.0, 0.2, block);
        rig->render();
      }
      ASSERT_EQ(used.left, fresh.left) << next_rate << " block " << block;
      ASSERT_EQ(used.right, fresh.right) << next_rate << " block " << block;
    }
  }
}

// Steady state at the prepared rate, from the first block on (the prepared
// stage is taken in place): sends, filter, tilt and gate all moving, voices
// present and pruned, and nothing touches the heap.
TEST(Norb44Console, RenderMakesNoHeapCalls) {
  ConsoleRig rig;
  Norb44GlobalSettings& s = rig.settings;
  s.fx_dist_mix = s.fx_spring_mix = s.fx_delay_mix = 1.0;
  s.fx_delay_feedback = 5.0;
  s.g_f_cutoff = 900.0;
  s.g_fenv_amt = 2.0;
  s.g_lfo_amt = 1.0;
  s.a.send_dist = s.a.send_spring = s.a.send_delay = 0.8;
  s.b.send_dist = s.b.send_spring = s.b.send_delay = 0.6;
  // Every third voice has ended and leaves in the first block.
  for (std::uint64_t serial = 1; serial <= kNorb44PoolSize; ++serial) {
    PoolVoice voice = pool_voice(serial, serial % 2, 40.0 + static_cast<double>(serial));
    if (serial % 3 == 0) {
      voice.gate = false;
      voice.amp_env = {0.0, 0};
    }
    rig.state.voices.push_back(voice);
  }
  rig.state.held_notes.push_back(60.0);
  std::size_t calls = 0;
  {
    test::CountedHeapCalls counted;
    for (std::size_t block = 0; block < 30; ++block) {
      for (int p = ConsoleRig::kAL; p <= ConsoleRig::kBR; ++p)
        rig.fill(static_cast<ConsoleRig::Part>(p), 200.0 + 90.0 * p, 0.3, block);
      rig.state.note_started = block % 7 == 0;
      if (block == 15) rig.state.held_notes.clear();
      s.g_f_type = block % 3;
      rig.render(block % 4 == 0 ? 0.0f : static_cast<float>(block % 5));
    }
    calls = counted.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_LE(rig.state.console.fx.delay_silence, 0);
  EXPECT_LT(rig.state.voices.size(), kNorb44PoolSize);
}

#ifdef NDEBUG
// A caller asking for more than the console was prepared for gets the
// prepared length rendered and silence after it.
TEST(Norb44Console, FramesPastTheLargestBlockAreSilent) {
  ConsoleRig rig(false);
  for (auto& part : rig.parts) {
    part.assign(kConsoleBlock + 44, 0.25f);
  }
  rig.left.assign(kConsoleBlock + 44, 1.0f);
  rig.right.assign(kConsoleBlock + 44, 1.0f);
  rig.render(0.0f, kConsoleBlock + 44);
  EXPECT_EQ(rig.left[kConsoleBlock - 1], 0.5f);
  EXPECT_EQ(rig.left[kConsoleBlock], 0.0f);
  EXPECT_EQ(rig.right.back(), 0.0f);
}
#endif

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Every sample of a block bends or passes on its own, in blocks where some
// pass the knee and in blocks where none do, at either sign.
TEST(Norb44Console, EachSampleOfAMixedBlockClipsOnItsOwn) {
  const auto clipped = [](float sample, double master) {
    double y = static_cast<double>(sample) * master;
    if (std::abs(y) > 0.6) y = std::copysign(0.6 + 0.37 * std::tanh((std::abs(y) - 0.6) / 0.37), y);
    return static_cast<float>(y);
  };
  for (const double master : {1.0, 0.5, 0.3}) {
    ConsoleRig rig(false);
    rig.settings.master = master;
    for (std::size_t i = 0; i < kConsoleBlock; ++i) {
      rig.parts[0][i] = -1.3f + 2.6f * static_cast<float>(i) / static_cast<float>(kConsoleBlock);
      rig.parts[3][i] = 0.59f * std::sin(0.1f * static_cast<float>(i));
    }
    rig.render();
    for (std::size_t i = 0; i < kConsoleBlock; ++i) {
      ASSERT_EQ(rig.left[i], clipped(rig.parts[0][i], master)) << master << " " << i;
      ASSERT_EQ(rig.right[i], clipped(rig.parts[3][i], master)) << master << " " << i;
    }
  }
}

// A design indexed once is asked about its console's panel once: another
// design on the same state is asked again, as is one whose components
// changed since it was indexed.
TEST(Norb44Console, EachDesignItsOwnConsolePanel) {
  const auto indexed = [](bool with_console) {
    EngineDesign design = console_design(with_console);
    design.names = index_design_names(design);
    return design;
  };
  const auto dist_heard = [](ConsoleRig& rig, const EngineDesign& design) {
    rig.settings.fx_dist_mix = 1.0;
    rig.settings.fx_dist_drive = 8.0;
    rig.settings.a.send_dist = 1.0;
    ConsoleRig dry(false);
    double difference = 0.0;
    // The last blocks of a second and a half, past any tail of the design
    // before.
    for (std::size_t block = 0; block < 280; ++block) {
      rig.fill(ConsoleRig::kAL, 220.0, 0.2, block);
      dry.fill(ConsoleRig::kAL, 220.0, 0.2, block);
      norb44_console_render(rig.state, design, rig.settings, {rig.parts[0], rig.parts[1], rig.parts[2], rig.parts[3]},
                            kConsoleBlock, 0.0f, rig.left, rig.right);
      dry.render();
      if (block < 276) continue;
      for (std::size_t i = 0; i < kConsoleBlock; ++i)
        difference = std::max(difference, static_cast<double>(std::abs(rig.left[i] - dry.left[i])));
    }
    return difference > 0.01;
  };
  ConsoleRig rig;
  const EngineDesign with = indexed(true);
  const EngineDesign without = indexed(false);
  EXPECT_TRUE(dist_heard(rig, with));
  EXPECT_FALSE(dist_heard(rig, without));
  EXPECT_TRUE(dist_heard(rig, with));
  EngineDesign grown = without;
  DesignComponent stage;
  stage.id = "MODEL_NORB44_CONSOLE";
  grown.components.push_back(std::move(stage));
  EXPECT_TRUE(dist_heard(rig, grown));
}

}  // namespace
}  // namespace engine
