#include "engine/src/fx/norb44_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 256;

// One block's ten inputs and two outputs.
struct FxBlock {
  explicit FxBlock(std::size_t n) {
    for (auto& list : inputs) list.assign(n, 0.0f);
    left.assign(n, 0.0f);
    right.assign(n, 0.0f);
  }
  enum Input { kMixL, kMixR, kDistL, kDistR, kSpringL, kSpringR, kDelayL, kDelayR };
  std::array<std::vector<float>, 8> inputs;
  std::vector<float> left;
  std::vector<float> right;

  void render(Norb44Fx& stage, const FxSettings& settings) {
    norb44_fx_render(stage, settings, inputs[kMixL], inputs[kMixR], inputs[kDistL], inputs[kDistR],
                     inputs[kSpringL], inputs[kSpringR], inputs[kDelayL], inputs[kDelayR], left,
                     right);
  }
  void fill_sine(Input which, double hz, double rate, std::size_t offset = 0) {
    for (std::size_t i = 0; i < inputs[which].size(); ++i)
      inputs[which][i] = static_cast<float>(
          0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate));
  }
  void silence_sends() {
    for (int k = kDistL; k <= kDelayR; ++k) std::fill(inputs[k].begin(), inputs[k].end(), 0.0f);
  }
  bool finite() const {
    for (std::size_t i = 0; i < left.size(); ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
    return true;
  }
};

TEST(Norb44Fx, NewStageStartsIdleWithEveryNonPositiveRateAt44100) {
  for (const double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    const Norb44Fx stage = norb44_fx_new(rate);
    EXPECT_EQ(stage.sample_rate, 44100.0) << rate;
  }
  const Norb44Fx stage = norb44_fx_new(kRate);
  EXPECT_EQ(stage.sample_rate, kRate);
  EXPECT_EQ(stage.lfo_noise.state, 0x2545f491u);
  EXPECT_EQ(stage.dist_silence, kFxSendAsleep);
  EXPECT_EQ(stage.spring_silence, kFxSendAsleep);
  EXPECT_EQ(stage.delay_silence, kFxSendAsleep);
  EXPECT_FALSE(stage.settings_cached);
  EXPECT_EQ(stage.envelope_stage, FxEnvelopeStage::kIdle);
  EXPECT_NEAR(stage.spring_shaping.c5000, 1.0 - std::exp(-2.0 * std::numbers::pi * 5000.0 / kRate), 1e-15);
  // The tank's shaping follows its own rate, held at 8 kHz or more.
  const Norb44Fx slow = norb44_fx_new(1000.0);
  EXPECT_NEAR(slow.spring_shaping.c30, 1.0 - std::exp(-2.0 * std::numbers::pi * 30.0 / 8000.0), 1e-15);
}

void defaults_pass_the_mix_and_every_send_sleeps() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kMixL, 440.0, kRate);
  block.fill_sine(FxBlock::kMixR, 17000.0, kRate);
  for (int b = 0; b < 3; ++b) {
    block.render(stage, FxSettings{});
    EXPECT_EQ(block.left, block.inputs[FxBlock::kMixL]);
    EXPECT_EQ(block.right, block.inputs[FxBlock::kMixR]);
  }
  EXPECT_EQ(stage.dist_silence, kFxSendAsleep);
  EXPECT_EQ(stage.spring_silence, kFxSendAsleep);
  EXPECT_EQ(stage.delay_silence, kFxSendAsleep);
  EXPECT_TRUE(stage.settings_cached);
}

TEST(Norb44Fx, MasterFilterTransparency) {
  struct Case {
    const char* what;
    double rate;
    std::uint64_t type;
    double cutoff;
    double spread;
    double envelope_amount;
    double lfo_amount;
    bool transparent;
  };
  const Case cases[] = {
      {"defaults at 48 kHz", 48000.0, 0, 18000.0, 0.0, 0.0, 0.0, true},
      {"defaults at 44.1 kHz", 44100.0, 0, 18000.0, 0.0, 0.0, 0.0, true},
      {"top exactly 18 kHz", 40000.0, 0, 18000.0, 0.0, 0.0, 0.0, true},
      {"top below 18 kHz", 39000.0, 0, 18000.0, 0.0, 0.0, 0.0, false},
      {"cutoff 1000 Hz", 48000.0, 0, 1000.0, 0.0, 0.0, 0.0, false},
      {"spread lowers the right side", 48000.0, 0, 18000.0, 0.5, 0.0, 0.0, false},
      {"band-pass", 48000.0, 1, 18000.0, 0.0, 0.0, 0.0, false},
      {"high-pass", 48000.0, 2, 18000.0, 0.0, 0.0, 0.0, false},
      {"envelope amount", 48000.0, 0, 18000.0, 0.0, 0.5, 0.0, false},
      {"LFO amount", 48000.0, 0, 18000.0, 0.0, 0.0, 0.5, false},
  };
  for (const Case& c : cases) {
    FxSettings s;
    s.filter_type = c.type;
    s.cutoff = c.cutoff;
    s.spread = c.spread;
    s.envelope_amount = c.envelope_amount;
    s.lfo_amount = c.lfo_amount;
    EXPECT_EQ(master_filter_transparent(s, c.rate), c.transparent) << c.what;
  }
}

// A reference run of the state-variable low-pass at a fixed cutoff: what
// the filter must do with m = 1 when nothing modulates it.
std::vector<float> reference_low_pass(const std::vector<float>& x, double fc, double rate) {
  const double g = std::tan(std::numbers::pi * fc / rate);
  const double k = 1.0 / 0.7071067811865476;
  const double a1 = 1.0 / (1.0 + g * (g + k));
  double ic1 = 0.0;
  double ic2 = 0.0;
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    const double bp = a1 * ic1 + g * a1 * (v - ic2);
    const double lp = ic2 + g * a1 * ic1 + g * g * a1 * (v - ic2);
    ic1 = 2.0 * bp - ic1;
    ic2 = 2.0 * lp - ic2;
    y[i] = static_cast<float>(lp);
  }
  return y;
}

void unmodulated_low_pass_runs_fully_on_both_sides() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kMixL, 5000.0, kRate);
  block.fill_sine(FxBlock::kMixR, 300.0, kRate);
  FxSettings s;
  s.cutoff = 1000.0;
  block.render(stage, s);
  EXPECT_EQ(block.left, reference_low_pass(block.inputs[FxBlock::kMixL], 1000.0, kRate));
  EXPECT_EQ(block.right, reference_low_pass(block.inputs[FxBlock::kMixR], 1000.0, kRate));
}

TEST(Norb44Fx, SpreadMovesTheSidesApartAndTheOpenFilterClearsItsStates) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kMixL, 3000.0, kRate);
  block.inputs[FxBlock::kMixR] = block.inputs[FxBlock::kMixL];
  FxSettings s;
  s.cutoff = 2000.0;
  s.spread = 1.0;
  block.render(stage, s);
  EXPECT_EQ(block.left, reference_low_pass(block.inputs[FxBlock::kMixL], 4000.0, kRate));
  EXPECT_EQ(block.right, reference_low_pass(block.inputs[FxBlock::kMixR], 1000.0, kRate));
  EXPECT_NE(stage.left_ic1, 0.0);
  block.render(stage, FxSettings{});
  EXPECT_EQ(block.left, block.inputs[FxBlock::kMixL]);
  EXPECT_EQ(stage.left_ic1, 0.0);
  EXPECT_EQ(stage.right_ic2, 0.0);
}

// One sample per block: the stage's envelope as the render steps it.
std::vector<double> envelope_trace(Norb44Fx& stage, const FxSettings& s, std::size_t samples) {
  FxBlock block(1);
  std::vector<double> trace;
  for (std::size_t i = 0; i < samples; ++i) {
    block.render(stage, s);
    trace.push_back(stage.envelope);
  }
  return trace;
}

void envelope_attacks_and_reattacks_from_where_it_stands() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  s.envelope_attack = 0.001;
  s.envelope_decay = 0.01;
  s.envelope_sustain = 0.25;
  s.envelope_release = 0.01;
  stage.envelope_stage = FxEnvelopeStage::kAttack;
  const std::vector<double> attack = envelope_trace(stage, s, 48);
  EXPECT_NEAR(attack[0], 1.0 / 48.0, 1e-15);
  EXPECT_LT(attack[46], 1.0);
  EXPECT_EQ(attack[47], 1.0) << "attack 0.001 s at 48 kHz reaches 1 in 48 samples";
  EXPECT_EQ(stage.envelope_stage, FxEnvelopeStage::kDecay);

  // 0.01 s of decay covers 99 % of the way to the sustain level.
  const std::vector<double> decay = envelope_trace(stage, s, 480);
  EXPECT_NEAR(decay.back(), 0.25 + 0.75 * std::exp(-4.6), 1e-3);

  stage.envelope_stage = FxEnvelopeStage::kRelease;
  const std::vector<double> release = envelope_trace(stage, s, 100);
  const double level = release.back();
  EXPECT_GT(level, 0.0);
  EXPECT_LT(level, 0.25);

  stage.envelope_stage = FxEnvelopeStage::kAttack;
  const std::vector<double> again = envelope_trace(stage, s, 1);
  EXPECT_NEAR(again[0], level + 1.0 / 48.0, 1e-15);

  stage.envelope_stage = FxEnvelopeStage::kRelease;
  envelope_trace(stage, s, 48000);
  EXPECT_EQ(stage.envelope, 0.0);
  EXPECT_EQ(stage.envelope_stage, FxEnvelopeStage::kIdle);

  // 0.01 s of release falls to 1 % of where it stood (e^-4.6), along an
  // exponential: after a fifth of the time the level is e^(-4.6 / 5) of it.
  for (const std::size_t samples : {std::size_t{96}, std::size_t{480}}) {
    stage.envelope = 0.8;
    stage.envelope_stage = FxEnvelopeStage::kRelease;
    const std::vector<double> falling = envelope_trace(stage, s, samples);
    EXPECT_NEAR(falling.back(), 0.8 * std::exp(-4.6 * static_cast<double>(samples) / 480.0), 1e-12) << samples;
  }
}

TEST(Norb44Fx, EnvelopeAndLfoRunOnEveryBlockFilteredOrNot) {
  for (const double cutoff : {18000.0, 1000.0}) {
    Norb44Fx stage = norb44_fx_new(kRate);
    FxSettings s;
    s.cutoff = cutoff;
    s.lfo_rate = 3.0;
    stage.envelope_stage = FxEnvelopeStage::kAttack;
    FxBlock block(kBlock);
    block.render(stage, s);
    EXPECT_NEAR(stage.envelope, 256.0 / 480.0, 1e-12) << cutoff;
    EXPECT_NEAR(stage.lfo_phase, 256.0 * 3.0 / kRate, 1e-12) << cutoff;
  }
}

void lfo_rate_zero_stands_still() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  s.lfo_wave = 4;
  s.lfo_amount = 1.0;
  s.lfo_rate = 0.0;
  FxBlock block(kBlock);
  for (int b = 0; b < 8; ++b) block.render(stage, s);
  EXPECT_EQ(stage.lfo_phase, 0.0);
  EXPECT_EQ(stage.lfo_held, 0.0);
  EXPECT_EQ(stage.lfo_noise.state, 0x2545f491u);

  // At 375 Hz the phase wraps every 128 samples: the held value takes each
  // step of the xorshift as state / (2^32 - 1) * 2 - 1.
  s.lfo_rate = 375.0;
  block.render(stage, s);
  std::uint32_t x = 0x2545f491u;
  for (int step = 0; step < 2; ++step) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  }
  EXPECT_EQ(stage.lfo_noise.state, x);
  EXPECT_EQ(stage.lfo_held, static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0);
  EXPECT_TRUE(block.finite());
}

// In silence the LFO's clock goes on in runs of many samples, and it must
// land bit for bit where the filter's own sample-by-sample clock does: the
// phase, the sample-and-hold value and its noise, after ten seconds of
// blocks at rates that wrap seldom, often and every 128 samples, whether
// the filter stands open or is closed and at rest.
TEST(Norb44Fx, TheLfoClockOfASilentStageKeepsTimeWithASoundingOne) {
  for (const double rate : {0.05, 5.0, 7.3, 40.0, 375.0}) {
    FxSettings moving;
    moving.cutoff = 2000.0;
    moving.lfo_wave = 4;
    moving.lfo_rate = rate;
    moving.lfo_amount = 1.0;
    FxSettings open = moving;
    open.cutoff = 18000.0;
    open.lfo_amount = 0.0;
    ASSERT_TRUE(master_filter_transparent(open, kRate));
    ASSERT_FALSE(master_filter_transparent(moving, kRate));
    Norb44Fx sounding = norb44_fx_new(kRate);
    Norb44Fx closed_quiet = norb44_fx_new(kRate);
    Norb44Fx open_quiet = norb44_fx_new(kRate);
    FxBlock tone(kBlock);
    FxBlock quiet(kBlock);
    for (int b = 0; b < 2000; ++b) {
      tone.fill_sine(FxBlock::kMixL, 1500.0, kRate, static_cast<std::size_t>(b) * kBlock);
      tone.render(sounding, moving);
      quiet.render(closed_quiet, moving);
      quiet.render(open_quiet, open);
    }
    for (const Norb44Fx* stage : {&closed_quiet, &open_quiet}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(stage->lfo_phase), std::bit_cast<std::uint64_t>(sounding.lfo_phase))
          << rate;
      EXPECT_EQ(stage->lfo_held, sounding.lfo_held) << rate;
      EXPECT_EQ(stage->lfo_noise.state, sounding.lfo_noise.state) << rate;
    }
  }
}

TEST(Norb44Fx, LfoWavesMoveTheFilterOnlyWhileTheirAmountIsSet) {
  for (std::uint64_t wave = 0; wave <= 4; ++wave) {
    Norb44Fx moving = norb44_fx_new(kRate);
    Norb44Fx still = norb44_fx_new(kRate);
    FxSettings s;
    s.cutoff = 2000.0;
    s.lfo_wave = wave;
    s.lfo_rate = 30.0;
    FxBlock a(kBlock);
    FxBlock b(kBlock);
    a.fill_sine(FxBlock::kMixL, 1500.0, kRate);
    b.fill_sine(FxBlock::kMixL, 1500.0, kRate);
    for (int k = 0; k < 8; ++k) {
      b.render(still, s);
      FxSettings with_lfo = s;
      with_lfo.lfo_amount = 1.0;
      a.render(moving, with_lfo);
    }
    EXPECT_NE(a.left, b.left) << wave;
    EXPECT_TRUE(a.finite()) << wave;
  }
}

// A setting that moves while what it sets cannot be heard leaves the sound
// as if it had stood still, sample for sample: the echo with every setting
// written again each block (the distortion's mix moving, its send asleep),
// and the filter with the LFO's wave changing while its amount is 0, whose
// clock still runs, so that once it is heard it sounds as the still one.
TEST(Norb44Fx, SettingsMovingOutOfEarshotLeaveTheSoundAsItWas) {
  struct Case {
    const char* name;
    FxBlock::Input input;
    FxSettings still;
    void (*move)(FxSettings&, int block);
  };
  const Case cases[] = {
      {"echo", FxBlock::kDelayL, FxSettings{.delay_time = 3.0, .delay_feedback = 7.0},
       [](FxSettings& s, int b) { s.dist_mix = 0.25 + 0.125 * (b % 4); }},
      {"filter", FxBlock::kMixL, FxSettings{.cutoff = 2000.0, .resonance = 0.6, .lfo_rate = 30.0, .lfo_wave = 4},
       [](FxSettings& s, int b) { s.lfo_wave = static_cast<std::uint64_t>(b % 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Norb44Fx still = norb44_fx_new(kRate, kBlock);
    Norb44Fx moved = norb44_fx_new(kRate, kBlock);
    FxBlock a(kBlock);
    FxBlock b(kBlock);
    for (int k = 0; k < 60; ++k) {
      a.fill_sine(c.input, 700.0, kRate, static_cast<std::size_t>(k) * kBlock);
      b.fill_sine(c.input, 700.0, kRate, static_cast<std::size_t>(k) * kBlock);
      FxSettings moving = c.still;
      c.move(moving, k);
      // Heard for the last blocks: the LFO at full amount, its wave the
      // still one's again.
      FxSettings heard = c.still;
      heard.lfo_amount = k >= 50 && c.input == FxBlock::kMixL ? 1.0 : 0.0;
      a.render(still, heard);
      b.render(moved, k >= 50 ? heard : moving);
      ASSERT_EQ(std::memcmp(a.left.data(), b.left.data(), kBlock * sizeof(float)), 0) << "block " << k;
      ASSERT_EQ(std::memcmp(a.right.data(), b.right.data(), kBlock * sizeof(float)), 0) << "block " << k;
    }
    EXPECT_TRUE(a.finite());
    EXPECT_NE(a.left, std::vector<float>(kBlock, 0.0f));
  }
}

TEST(Norb44Fx, SettingsCacheHoldsOnlyNumbers) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  FxSettings s;
  block.render(stage, s);
  EXPECT_TRUE(stage.settings_cached);
  EXPECT_EQ(stage.cached_settings, s);
  FxSettings nan = s;
  nan.spring_pressure = std::numeric_limits<double>::quiet_NaN();
  nan.delay_time = std::numeric_limits<double>::quiet_NaN();
  block.render(stage, nan);
  EXPECT_FALSE(stage.cached_settings == nan) << "a NaN setting never matches, so it is retried";
}

TEST(Norb44Fx, NonFiniteMixSamplesEnterAsZero) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(4);
  block.inputs[FxBlock::kMixL] = {0.25f, std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(), -0.5f};
  block.inputs[FxBlock::kMixR] = {-std::numeric_limits<float>::infinity(), 1.0f, 2.0f, 3.0f};
  block.render(stage, FxSettings{});
  EXPECT_EQ(block.left, (std::vector<float>{0.25f, 0.0f, 0.0f, -0.5f}));
  EXPECT_EQ(block.right, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
}

// Everything a render can do at once: all three sends sounding, the filter
// swept by the envelope and the LFO, new settings every block.
FxSettings busy_settings(int block) {
  FxSettings s;
  s.cutoff = 800.0;
  s.resonance = 1.0;
  s.spread = 1.0;
  s.envelope_amount = 4.0;
  s.lfo_amount = 2.0;
  s.lfo_rate = 30.0;
  s.lfo_wave = static_cast<std::uint64_t>(block % 5);
  s.filter_type = static_cast<std::uint64_t>(block % 3);
  s.dist_mix = 1.0;
  s.dist_drive = 10.0;
  s.spring_mix = 1.0;
  s.spring_drive = 24.0;
  s.spring_pressure = (block % 2) * 0.7;
  s.delay_mix = 1.0;
  s.delay_feedback = 10.0;
  s.delay_time = static_cast<double>(block % 11);
  return s;
}

TEST(Norb44Fx, RenderWithEverySendAwakeMakesNoHeapCalls) {
  Norb44Fx stage = norb44_fx_new(kRate, kBlock);
  FxBlock block(kBlock);
  for (int k = FxBlock::kMixL; k <= FxBlock::kDelayR; ++k)
    block.fill_sine(static_cast<FxBlock::Input>(k), 200.0 + 50.0 * k, kRate);
  block.render(stage, busy_settings(0));
  stage.envelope_stage = FxEnvelopeStage::kAttack;
  std::size_t calls = 0;
  {
    test::CountedHeapCalls counted;
    for (int b = 1; b < 40; ++b) block.render(stage, busy_settings(b));
    calls = counted.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_LE(stage.dist_silence, 0);
  EXPECT_LE(stage.spring_silence, 0);
  EXPECT_LE(stage.delay_silence, 0);
}

// A used stage put back in place sounds, sample for sample, as a new one of
// the same rate and max block, and the reset itself allocates nothing. The
// used stage has every send loud, the tape and springs full, the LFO's noise
// stepped and the envelope moving, so a memory the reset missed would show.
TEST(Norb44Fx, ResetStageSoundsAsANewOne) {
  FxBlock block(kBlock);
  for (int k = FxBlock::kMixL; k <= FxBlock::kDelayR; ++k)
    block.fill_sine(static_cast<FxBlock::Input>(k), 170.0 + 60.0 * k, kRate);
  Norb44Fx used = norb44_fx_new(kRate, kBlock);
  used.envelope_stage = FxEnvelopeStage::kAttack;
  for (int b = 0; b < 30; ++b) block.render(used, busy_settings(b));
  ASSERT_NE(used.lfo_noise.state, kNorb44FxLfoSeed);
  std::size_t calls = 0;
  {
    test::CountedHeapCalls counted;
    norb44_fx_reset(used);
    calls = counted.calls();
  }
  EXPECT_EQ(calls, 0u);

  Norb44Fx fresh = norb44_fx_new(kRate, kBlock);
  FxBlock other = block;
  for (int b = 0; b < 30; ++b) {
    if (b == 3) used.envelope_stage = fresh.envelope_stage = FxEnvelopeStage::kAttack;
    if (b == 12) used.envelope_stage = fresh.envelope_stage = FxEnvelopeStage::kRelease;
    // The sends go quiet for a while, so the tails (tape, springs) play out.
    if (b == 15) {
      block.silence_sends();
      other.silence_sends();
    }
    block.render(used, busy_settings(b));
    other.render(fresh, busy_settings(b));
    ASSERT_EQ(block.left, other.left) << b;
    ASSERT_EQ(block.right, other.right) << b;
  }
  EXPECT_EQ(used.lfo_noise.state, fresh.lfo_noise.state);

  // A stage not made by norb44_fx_new has nothing to go back to.
  Norb44Fx bare;
  bare.envelope = 0.5;
  norb44_fx_reset(bare);
  EXPECT_EQ(bare.envelope, 0.5);
}

// Below the rates the units are made for, bounds that would cross are taken
// lower first, then upper: the stage stays finite however hard it is driven.
TEST(Norb44Fx, LowRatesStayFinite) {
  for (const double rate : {1000.0, 4000.0}) {
    Norb44Fx stage = norb44_fx_new(rate, 64);
    FxBlock block(kBlock);
    for (int k = FxBlock::kMixL; k <= FxBlock::kDelayR; ++k)
      block.fill_sine(static_cast<FxBlock::Input>(k), 100.0 + 40.0 * k, rate);
    stage.envelope_stage = FxEnvelopeStage::kAttack;
    bool finite = true;
    for (int b = 0; b < 40; ++b) {
      block.render(stage, busy_settings(b));
      finite = finite && block.finite();
    }
    EXPECT_TRUE(finite) << rate;
  }
}

// Blocks longer than the scratch run in chunks with the same result.
TEST(Norb44Fx, BlocksLongerThanTheScratchGiveTheSameOutput) {
  Norb44Fx whole = norb44_fx_new(kRate, kBlock);
  Norb44Fx chunked = norb44_fx_new(kRate, 48);
  FxBlock a(kBlock);
  for (int k = FxBlock::kMixL; k <= FxBlock::kDelayR; ++k)
    a.fill_sine(static_cast<FxBlock::Input>(k), 300.0 + 70.0 * k, kRate);
  FxBlock b = a;
  for (int blk = 0; blk < 6; ++blk) {
    a.render(whole, busy_settings(blk));
    b.render(chunked, busy_settings(blk));
    ASSERT_EQ(a.left, b.left) << blk;
    ASSERT_EQ(a.right, b.right) << blk;
  }
}

// The NaN reaches the tape loop only if the stage lets it in; once there it
// would stay for good.
TEST(Norb44Fx, OneNanInTheDelaySendLeavesTheOutputFinite) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  FxSettings s;
  s.delay_mix = 1.0;
  s.delay_feedback = 8.0;
  block.fill_sine(FxBlock::kDelayL, 500.0, kRate);
  block.inputs[FxBlock::kDelayL][10] = std::numeric_limits<float>::quiet_NaN();
  block.inputs[FxBlock::kDelayR][20] = std::numeric_limits<float>::infinity();
  block.render(stage, s);
  EXPECT_TRUE(block.finite());
  block.silence_sends();
  bool finite = true;
  for (int b = 0; b < 200; ++b) {
    block.render(stage, s);
    finite = finite && block.finite();
  }
  EXPECT_TRUE(finite);
}

TEST(Norb44Fx, NonFiniteSendSamplesCountAsZeroAndLeaveTheOthersAsTheyAre) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const FxBlock::Input send : {FxBlock::kDistL, FxBlock::kSpringR, FxBlock::kDelayL}) {
    Norb44Fx clean = norb44_fx_new(kRate);
    Norb44Fx dirty = norb44_fx_new(kRate);
    FxBlock a(kBlock);
    a.fill_sine(send, 700.0, kRate);
    a.inputs[send][5] = 0.0f;
    FxBlock b = a;
    b.inputs[send][5] = nan;
    a.render(clean, FxSettings{});
    b.render(dirty, FxSettings{});
    EXPECT_EQ(a.left, b.left) << send;
    EXPECT_EQ(a.right, b.right) << send;
  }
}

// Each send effect runs while its output rings above 1e-6 after the send
// falls silent, sleeps once that quiet has lasted more than a second, stays
// frozen while asleep and wakes on the next non-zero send sample.
void sends_sleep_a_second_after_falling_quiet_and_wake() {
  struct Case {
    const char* name;
    FxBlock::Input send;
    std::int64_t Norb44Fx::* silence;
    double delay_mix;  // the tape's hiss would keep an audible echo awake
  };
  const Case cases[] = {
      {"distortion", FxBlock::kDistL, &Norb44Fx::dist_silence, 0.5},
      {"spring", FxBlock::kSpringR, &Norb44Fx::spring_silence, 0.5},
      {"delay", FxBlock::kDelayL, &Norb44Fx::delay_silence, 0.0},
  };
  for (const Case& c : cases) {
    Norb44Fx stage = norb44_fx_new(kRate);
    FxSettings s;
    s.delay_mix = c.delay_mix;
    FxBlock block(kBlock);
    block.fill_sine(FxBlock::kMixL, 440.0, kRate);
    block.fill_sine(c.send, 330.0, kRate);
    for (float& x : block.inputs[c.send]) x *= 0.002f;
    block.render(stage, s);
    EXPECT_EQ(stage.*c.silence, 0) << c.name;

    block.silence_sends();
    std::vector<std::int64_t> counts;
    const auto frozen = [&] {
      return counts.size() >= 2 && counts.back() != 0 && counts.back() == counts[counts.size() - 2];
    };
    while (counts.size() < 4000 && !frozen()) {
      block.render(stage, s);
      counts.push_back(stage.*c.silence);
    }
    ASSERT_GE(counts.size(), 3u) << c.name;
    ASSERT_TRUE(frozen()) << c.name << " never fell asleep";
    // The quiet that counts starts after the last block that still rang
    // (a spring's first echo may come back after a quiet block or two).
    std::size_t ringing = counts.size() - 1;
    while (ringing > 0 && counts[ringing - 1] != 0) --ringing;
    for (std::size_t i = ringing; i + 1 < counts.size(); ++i)
      EXPECT_EQ(counts[i], static_cast<std::int64_t>((i - ringing + 1) * kBlock)) << c.name << i;
    if (c.send == FxBlock::kSpringR) {
      EXPECT_GT(ringing, 10u) << "the tank rings on after its send";
    }
    const std::int64_t asleep = counts.back();
    EXPECT_GT(static_cast<double>(asleep), kRate) << c.name;
    EXPECT_LE(static_cast<double>(asleep - static_cast<std::int64_t>(kBlock)), kRate) << c.name;
    EXPECT_EQ(block.left, block.inputs[FxBlock::kMixL]) << c.name << ": asleep, it adds nothing";

    block.inputs[c.send][kBlock - 1] = 0.01f;
    block.render(stage, s);
    EXPECT_EQ(stage.*c.silence, 0) << c.name;
  }
}

TEST(Norb44Fx, MonoMixHalvesTheSum) {
  const std::vector<float> left{1.0f, -2.0f, 0.5f};
  const std::vector<float> right{3.0f, 2.0f, 0.25f, 9.0f};
  std::vector<float> out(3, -1.0f);
  mono_mix(left, right, out);
  EXPECT_EQ(out, (std::vector<float>{2.0f, 0.0f, 0.375f}));
}

float colour_control(const ColorStage& stage, std::string_view key) {
  const auto place = find_panel_control(stage.controls.controls, key);
  return place ? stage.controls.values[*place] : std::numeric_limits<float>::quiet_NaN();
}

float echo_control(const TapeEcho& echo, std::string_view key) {
  const auto place = find_panel_control(echo.controls.controls, key);
  return place ? echo.controls.values[*place] : std::numeric_limits<float>::quiet_NaN();
}

// The delay settings as the echo's panel takes them: head 3 alone, a longer
// time slowing the tape (0.18 s at time 0, 0.6 s at 10), the feedback on
// the intensity knob, the mix on the echo volume.
void delay_settings_map_onto_the_echo_panel() {
  struct Row {
    double time;
    double feedback;
    double mix;
    double head_seconds;
    float loop_gain;
    float echo_level;
  };
  const Row rows[] = {
      {10.0, 3.0, 0.5, 0.6, 3.0f / 8.5f, 0.5f},
      {0.0, 8.5, 1.0, 0.18, 1.0f, 1.0f},
      {5.0, 10.0, 0.0, 7.2 / 26.0, 1.2f, 0.0f},
      {-4.0, -1.0, -2.0, 0.18, 0.0f, 0.0f},
      {25.0, 30.0, 3.0, 0.6, 1.2f, 1.0f},
  };
  for (const Row& row : rows) {
    Norb44Fx stage = norb44_fx_new(kRate);
    FxSettings s;
    s.delay_time = row.time;
    s.delay_feedback = row.feedback;
    s.delay_mix = row.mix;
    FxBlock block(kBlock);
    block.render(stage, s);
    const TapeLoop& tape = stage.echo.tape;
    EXPECT_NEAR(tape.heads[2].target_delay, row.head_seconds * kRate, 0.05) << row.time;
    EXPECT_EQ(tape.head_gains[0], 0.0f) << row.time;
    EXPECT_EQ(tape.head_gains[1], 0.0f) << row.time;
    EXPECT_EQ(tape.head_gains[2], 1.0f) << row.time;
    EXPECT_NEAR(stage.echo.feedback.target, row.loop_gain, 1e-6) << row.feedback;
    EXPECT_NEAR(stage.echo.echo_level.target, row.echo_level, 1e-6) << row.mix;
    EXPECT_NEAR(stage.echo.instrument_gain.target, 2.8183827f, 1e-6);
    EXPECT_EQ(stage.echo.microphone_gain.target, 0.0f);
  }
}

// Largest output magnitude over blocks [from, to) of a run that feeds the
// delay one block of tone and then silence.
float delay_return_peak(double delay_mix, std::size_t from, std::size_t to,
                        std::vector<float>* first_block) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  s.delay_mix = delay_mix;
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kDelayL, 440.0, kRate);
  float peak = 0.0f;
  for (std::size_t b = 0; b < to; ++b) {
    block.render(stage, s);
    if (b == 0 && first_block != nullptr) *first_block = block.left;
    if (b >= from)
      for (const float x : block.left) peak = std::max(peak, std::abs(x));
    block.silence_sends();
  }
  return peak;
}

// The delay's return carries the send itself through the echo's direct path
// at the RE-101's instrument gain; the delay mix scales the echoes only.
void delay_direct_path_is_left_by_the_mix() {
  for (const double mix : {0.0, 1.0}) {
    std::vector<float> first;
    delay_return_peak(mix, 0, 1, &first);
    FxBlock block(kBlock);
    block.fill_sine(FxBlock::kDelayL, 440.0, kRate);
    for (std::size_t i = 0; i < kBlock; ++i)
      EXPECT_NEAR(first[i], block.inputs[FxBlock::kDelayL][i] * 0.5f * 2.8183827f, 1e-3) << mix << " " << i;
  }
  // Delay time 5: the echo comes back 0.277 s (52 blocks) later.
  const float echoes = delay_return_peak(1.0, 45, 65, nullptr);
  const float none = delay_return_peak(0.0, 45, 65, nullptr);
  EXPECT_GT(echoes, 0.1f);
  EXPECT_LT(none, 1e-3f);
}

// The tape's read point as the echo model states it: the head's delay
// (7.2 / v seconds with the tape speed v = 12 + 28 l, l the repeat rate
// (10 - time) / 10) moved by two thirds of the 0.002 speed deviation as a
// 0.8 Hz wow and one third as a 9 Hz flutter, from the phases the tape's
// oscillators had at the sample the pulse went in.
struct TapeReadPoint {
  double head;  // samples
  double wow_phase;
  double flutter_phase;

  double modulation(double k) const {
    const double wow = (2.0 / 3.0 * 0.002) / (2.0 * std::numbers::pi * 0.8);
    const double flutter = (1.0 / 3.0 * 0.002) / (2.0 * std::numbers::pi * 9.0);
    return (std::sin(2.0 * std::numbers::pi * (wow_phase + 0.8 * k / kRate)) * wow +
            std::sin(2.0 * std::numbers::pi * (flutter_phase + 9.0 * k / kRate)) * flutter) *
           kRate;
  }
  // The sample at which the tape written at `from` is read back.
  double arrival(double from) const {
    double k = from + head;
    for (int i = 0; i < 8; ++i) k = from + head + modulation(k);
    return k;
  }
};

double head_samples_for_time(double time) {
  return 7.2 / (12.0 + 28.0 * (10.0 - time) / 10.0) * kRate;
}

// The energy centre of y over [from, to).
double energy_centre(const std::vector<float>& y, double from, double to) {
  double weight = 0.0;
  double moment = 0.0;
  for (auto k = static_cast<std::size_t>(std::max(0.0, from)); k < static_cast<std::size_t>(to) && k < y.size(); ++k) {
    const double e = static_cast<double>(y[k]) * y[k];
    weight += e;
    moment += e * static_cast<double>(k);
  }
  return weight > 0.0 ? moment / weight : -1.0;
}

// The set delay time is in place for the first repeat, whether the stage was
// just built, sat asleep for seconds first, or slept after playing at another
// time: the first repeat arrives at the head's delay and the second one a
// head's delay after it. A time moved while the tape runs still glides.
void first_repeats_arrive_at_the_set_time() {
  enum class Before { kNothing, kSilence, kPlayedAtAnotherTime };
  struct Row {
    double time;
    Before before;
  };
  const Row rows[] = {
      {0.0, Before::kNothing},  {2.5, Before::kNothing},       {7.5, Before::kNothing},
      {10.0, Before::kNothing}, {0.0, Before::kSilence},      {8.0, Before::kSilence},
      {0.0, Before::kPlayedAtAnotherTime},                     {10.0, Before::kPlayedAtAnotherTime},
  };
  // A 65-sample Hann pulse, its centre at sample 32: slow enough that the
  // tape's band limit delays it by its low-frequency group delay.
  constexpr std::size_t kPulse = 65;
  constexpr double kPulseCentre = 32.0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "time " << row.time << ", case " << static_cast<int>(row.before));
    Norb44Fx stage = norb44_fx_new(kRate);
    FxSettings s;
    s.delay_mix = 1.0;
    s.delay_feedback = 5.0;
    FxBlock block(kBlock);
    if (row.before == Before::kPlayedAtAnotherTime) {
      // Echoes unheard (the hiss would keep heard ones awake), so that the
      // stage falls asleep a second after its send.
      s.delay_mix = 0.0;
      s.delay_time = 5.0;
      block.inputs[FxBlock::kDelayL][0] = 0.2f;
      block.render(stage, s);
      block.silence_sends();
      for (int b = 0; b < 200; ++b) block.render(stage, s);
      ASSERT_GT(static_cast<double>(stage.delay_silence), kRate);
      s.delay_mix = 1.0;
    }
    s.delay_time = row.time;
    if (row.before != Before::kNothing) {
      for (int b = 0; b < 400; ++b) block.render(stage, s);  // about 2 s of silence at the new time
    }
    const TapeReadPoint read{head_samples_for_time(row.time), stage.echo.tape.wow.phase,
                             stage.echo.tape.flutter.phase};
    for (std::size_t i = 0; i < kPulse; ++i) {
      const double w = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(kPulse - 1));
      block.inputs[FxBlock::kDelayL][i] = block.inputs[FxBlock::kDelayR][i] = static_cast<float>(0.2 * w * w);
    }
    std::vector<float> out;
    // The tape's band limit, two one-poles at v / 40 x 10 kHz, delays what
    // the heads read by (1 - a) / a samples each; the second repeat has been
    // through them twice, and the loop feeds an output back on the next
    // sample.
    const double speed = 12.0 + 28.0 * (10.0 - row.time) / 10.0;
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * speed / 40.0 * 10000.0 / kRate);
    const double lag = 2.0 * (1.0 - a) / a;
    const double first = read.arrival(kPulseCentre) + lag;
    const double second = read.arrival(first + 1.0) + lag;
    while (static_cast<double>(out.size()) < second + 200.0) {
      block.render(stage, s);
      out.insert(out.end(), block.left.begin(), block.left.end());
      block.silence_sends();
    }
    const double heard_first = energy_centre(out, first - 120.0, first + 120.0);
    const double heard_second = energy_centre(out, second - 120.0, second + 120.0);
    EXPECT_NEAR(heard_first, first, 0.5);
    EXPECT_NEAR(heard_second, second, 0.5);
    // The second repeat's spacing is the first's, bar the wow between them.
    EXPECT_NEAR((heard_second - heard_first) - (second - first), heard_first - first, 0.5);
  }

  // Moved while the tape runs: the head glides to its new delay.
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kDelayL, 440.0, kRate);
  block.render(stage, s);
  s.delay_time = 0.0;
  block.render(stage, s);
  const TapeHead& head = stage.echo.tape.heads[2];
  EXPECT_NEAR(head.target_delay, head_samples_for_time(0.0), 0.05);
  EXPECT_GT(head.current_delay, head.target_delay + 1000.0f);
}

// A setting that is not a number leaves its control as it was while the
// others are written; such settings never match the cache, so every block
// writes again, while a block with unchanged settings writes nothing.
void nan_settings_are_passed_over_and_retried() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxBlock block(kBlock);
  FxSettings s;
  s.delay_time = 10.0;
  s.spring_pressure = 0.6;
  block.inputs[FxBlock::kSpringL][0] = 0.5f;  // wakes the tank
  block.render(stage, s);
  EXPECT_EQ(echo_control(stage.echo, "repeat_rate"), 0.0f);
  EXPECT_EQ(stage.springs.last_amount, 0.6);

  // Unchanged settings: a control moved behind the stage's back stays moved.
  const auto intensity = *find_panel_control(stage.echo.controls.controls, "intensity");
  stage.echo.controls.values[intensity] = 0.9f;
  block.render(stage, s);
  EXPECT_EQ(stage.echo.controls.values[intensity], 0.9f);

  FxSettings nan = s;
  nan.spring_pressure = std::numeric_limits<double>::quiet_NaN();
  nan.delay_time = std::numeric_limits<double>::quiet_NaN();
  nan.delay_feedback = 10.0;
  nan.dist_drive = std::numeric_limits<double>::quiet_NaN();
  nan.dist_tone = std::numeric_limits<double>::quiet_NaN();
  nan.dist_mix = std::numeric_limits<double>::quiet_NaN();
  block.render(stage, nan);
  EXPECT_EQ(echo_control(stage.echo, "repeat_rate"), 0.0f);
  EXPECT_EQ(colour_control(stage.colour_left, "dist"), 0.5f);
  EXPECT_EQ(stage.springs.last_amount, 0.6) << "the damper stays where it was";
  EXPECT_EQ(colour_control(stage.colour_right, "color_mix_h"), 0.5f);
  EXPECT_NEAR(stage.echo.tape.heads[2].target_delay, 0.6 * kRate, 0.05);
  EXPECT_EQ(stage.echo.controls.values[intensity], 1.0f);

  stage.echo.controls.values[intensity] = 0.2f;
  block.render(stage, nan);
  EXPECT_EQ(stage.echo.controls.values[intensity], 1.0f) << "written again on the next block";

  nan.delay_time = 0.0;
  block.render(stage, nan);
  EXPECT_EQ(echo_control(stage.echo, "repeat_rate"), 1.0f);
  EXPECT_TRUE(block.finite());
}

// Drive 0..10 onto DIST, held at the ends; the tone tilts the two colour
// controls against each other (low boost and mid cut at 0); LEVEL at its
// middle.
void drive_and_tone_map_onto_the_colour_controls() {
  struct Row {
    double drive;
    double tone;
    float dist;
    float mix_high;
    float mix_low;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {5.0, 5.0, 0.5f, 0.5f, 0.5f},   {0.0, 0.0, 0.0f, 0.0f, 1.0f},  {10.0, 10.0, 1.0f, 1.0f, 0.0f},
      {-3.0, -5.0, 0.0f, 0.0f, 1.0f}, {25.0, 15.0, 1.0f, 1.0f, 0.0f}, {inf, 2.5, 1.0f, 0.25f, 0.75f},
  };
  for (const Row& row : rows) {
    Norb44Fx stage = norb44_fx_new(kRate);
    FxSettings s;
    s.dist_drive = row.drive;
    s.dist_tone = row.tone;
    FxBlock block(kBlock);
    block.render(stage, s);
    for (const ColorStage* side : {&stage.colour_left, &stage.colour_right}) {
      EXPECT_EQ(colour_control(*side, "dist"), row.dist) << row.drive;
      EXPECT_EQ(colour_control(*side, "color_mix_h"), row.mix_high) << row.tone;
      EXPECT_EQ(colour_control(*side, "color_mix_l"), row.mix_low) << row.tone;
      EXPECT_EQ(colour_control(*side, "level"), 0.5f);
    }
  }
}

// Distortion mix 1 returns each side's colour stage output times 3.5.
void distortion_mix_one_returns_the_colour_stages_times_three_and_a_half() {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  s.dist_mix = 1.0;
  s.dist_drive = 7.0;
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kDistL, 220.0, kRate);
  block.fill_sine(FxBlock::kDistR, 330.0, kRate);
  ColorStage left = color_stage_new(builtin_pedal_circuit(), static_cast<float>(kRate));
  ColorStage right = color_stage_new(builtin_pedal_circuit(), static_cast<float>(kRate));
  for (ColorStage* side : {&left, &right}) {
    side->set_control("dist", 0.7f);
    side->set_control("color_mix_h", 0.5f);
    side->set_control("color_mix_l", 0.5f);
    side->set_control("level", 0.5f);
  }
  std::vector<float> expect_left(kBlock);
  std::vector<float> expect_right(kBlock);
  for (int b = 0; b < 3; ++b) {
    block.render(stage, s);
    left.process(block.inputs[FxBlock::kDistL], expect_left);
    right.process(block.inputs[FxBlock::kDistR], expect_right);
    for (std::size_t i = 0; i < kBlock; ++i) {
      ASSERT_EQ(block.left[i], static_cast<float>(expect_left[i] * 3.5)) << b << " " << i;
      ASSERT_EQ(block.right[i], static_cast<float>(expect_right[i] * 3.5)) << b << " " << i;
    }
  }
  EXPECT_GT(*std::max_element(block.left.begin(), block.left.end()), 0.1f);
}

std::vector<float> spring_return(double drive_db) {
  Norb44Fx stage = norb44_fx_new(kRate);
  FxSettings s;
  s.spring_drive = drive_db;
  s.spring_mix = 1.0;
  FxBlock block(kBlock);
  block.fill_sine(FxBlock::kSpringL, 250.0, kRate);
  // The first return comes one way along a spring later, about 80 ms.
  std::vector<float> out;
  for (int b = 0; b < 32; ++b) {
    block.render(stage, s);
    out.insert(out.end(), block.left.begin(), block.left.end());
  }
  return out;
}

// The spring drive is held to -6..24 dB.
void spring_drive_is_held_to_its_range() {
  struct Row {
    double drive_db;
    double acts_as_db;
  };
  for (const Row row : {Row{30.0, 24.0}, Row{-10.0, -6.0}, Row{1e9, 24.0}}) {
    EXPECT_EQ(spring_return(row.drive_db), spring_return(row.acts_as_db)) << row.drive_db;
  }
  const std::vector<float> loud = spring_return(24.0);
  EXPECT_NE(loud, spring_return(20.0));
  EXPECT_GT(*std::max_element(loud.begin(), loud.end()), 1e-3f);
}

// The stage's edge cases, one row each.
struct StageCase {
  const char* name;
  void (*check)();
};

const StageCase kStageCases[] = {
    {"DefaultsPassTheMixAndEverySendSleeps", defaults_pass_the_mix_and_every_send_sleeps},
    {"UnmodulatedLowPassRunsFullyOnBothSides", unmodulated_low_pass_runs_fully_on_both_sides},
    {"EnvelopeAttacksAndReattacksFromWhereItStands", envelope_attacks_and_reattacks_from_where_it_stands},
    {"LfoRateZeroStandsStill", lfo_rate_zero_stands_still},
    {"SendsSleepASecondAfterFallingQuietAndWake", sends_sleep_a_second_after_falling_quiet_and_wake},
    {"DelaySettingsMapOntoTheEchoPanel", delay_settings_map_onto_the_echo_panel},
    {"DelayDirectPathIsLeftByTheMix", delay_direct_path_is_left_by_the_mix},
    {"FirstRepeatsArriveAtTheSetTime", first_repeats_arrive_at_the_set_time},
    {"NanSettingsArePassedOverAndRetried", nan_settings_are_passed_over_and_retried},
    {"DriveAndToneMapOntoTheColourControls", drive_and_tone_map_onto_the_colour_controls},
    {"DistortionMixOneReturnsTheColourStagesTimesThreeAndAHalf",
     distortion_mix_one_returns_the_colour_stages_times_three_and_a_half},
    {"SpringDriveIsHeldToItsRange", spring_drive_is_held_to_its_range},
};

class Norb44FxStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(Norb44FxStage, EdgeCase) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(EdgeCases, Norb44FxStage, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Noise that differs between the sides (so each side's clippers take their
// own number of Newton steps), a silence long enough for the sends to fall
// asleep, and settings that move every 80 blocks: drive, tone and mix re-map
// the colour stages while they glide, the master filter sweeps. The stage
// as it runs against the same stage computing its functions exactly: the
// difference's RMS over the render stays below -110 dB of full scale, on a
// render loud enough that the bound means something.
TEST(Norb44Fx, LongNoisyRenderStaysWithinTheBoundOfTheExactRender) {
  Norb44Fx stage = norb44_fx_new(kRate, kBlock);
  set_exact_formulas(true);
  Norb44Fx exact = norb44_fx_new(kRate, kBlock);
  set_exact_formulas(false);
  FxBlock block(kBlock);
  FxBlock reference(kBlock);
  std::uint32_t noise = 0x9e3779b9u;
  const auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(noise >> 8) * 0x1p-23f - 1.0f;
  };
  FxSettings settings;
  settings.delay_mix = 0.8;
  settings.delay_feedback = 6.0;
  settings.spring_mix = 0.5;
  double difference = 0.0;
  double power = 0.0;
  std::size_t samples = 0;
  for (int b = 0; b < 640; ++b) {
    if (b % 80 == 0) {
      const double step = static_cast<double>(b / 80);
      settings.dist_drive = 2.0 + step;
      settings.dist_tone = 9.0 - step;
      settings.dist_mix = 0.3 + 0.05 * step;
      settings.cutoff = b >= 320 ? 900.0 + 300.0 * step : 18000.0;
      settings.resonance = 0.4;
      settings.envelope_amount = b >= 480 ? 1.5 : 0.0;
      stage.envelope_stage = FxEnvelopeStage::kAttack;
      exact.envelope_stage = FxEnvelopeStage::kAttack;
    }
    // Over a second of silence in the middle: the sends fall asleep and wake.
    const bool sounding = b < 240 || b >= 440;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const float level = sounding ? 0.6f : 0.0f;
      for (auto& list : block.inputs) list[i] = level * next();
      block.inputs[FxBlock::kDistL][i] *= 2.0f;
    }
    reference.inputs = block.inputs;
    block.render(stage, settings);
    reference.render(exact, settings);
    for (std::size_t i = 0; i < kBlock; ++i) {
      for (const auto& [ours, theirs] : {std::pair{block.left[i], reference.left[i]},
                                         std::pair{block.right[i], reference.right[i]}}) {
        const double d = static_cast<double>(ours) - static_cast<double>(theirs);
        difference += d * d;
        power += static_cast<double>(theirs) * theirs;
        ++samples;
      }
    }
  }
  const double difference_db = 10.0 * std::log10(difference / static_cast<double>(samples) + 1e-300);
  const double level_db = 10.0 * std::log10(power / static_cast<double>(samples));
  RecordProperty("difference_dbfs", std::to_string(difference_db));
  EXPECT_LT(difference_db, -110.0);
  EXPECT_GT(level_db, -30.0);
  // Exactly the same render would mean the switch chose nothing.
  EXPECT_GT(difference, 0.0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A low-pass fed -0 runs every sample and gives +0, as a filter skipped on
// +0 silence must: so the two stages below take different paths through a
// long silence after sound (the filter's tail, then its rest) with the
// cutoff swept by the LFO and the envelope, and must agree bit for bit,
// through the silence and in the sound after it.
TEST(Norb44Fx, MasterFilterAtRestOnSilenceSoundsAsRunningIt) {
  // The sample-and-hold wave: the LFO's noise steps too.
  const FxSettings settings{.cutoff = 1500.0, .resonance = 0.6, .spread = 0.4, .envelope_amount = 2.0,
                            .lfo_rate = 3.0, .lfo_wave = 4, .lfo_amount = 1.0};
  Norb44Fx skipped = norb44_fx_new(kRate, kBlock);
  Norb44Fx running = norb44_fx_new(kRate, kBlock);
  FxBlock a(kBlock);
  FxBlock b(kBlock);
  for (int block = 0; block < 80; ++block) {
    const bool sounding = block < 4 || block >= 60;
    if (block == 0 || block == 30) skipped.envelope_stage = running.envelope_stage = FxEnvelopeStage::kAttack;
    if (sounding) {
      a.fill_sine(FxBlock::kMixL, 330.0, kRate, static_cast<std::size_t>(block) * kBlock);
      a.fill_sine(FxBlock::kMixR, 550.0, kRate, static_cast<std::size_t>(block) * kBlock);
      b.inputs = a.inputs;
    } else {
      for (const auto side : {FxBlock::kMixL, FxBlock::kMixR}) {
        std::fill(a.inputs[side].begin(), a.inputs[side].end(), 0.0f);
        std::fill(b.inputs[side].begin(), b.inputs[side].end(), -0.0f);
      }
    }
    a.render(skipped, settings);
    b.render(running, settings);
    for (std::size_t i = 0; i < kBlock; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(b.left[i])) << block << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[i]), std::bit_cast<std::uint32_t>(b.right[i])) << block << " " << i;
    }
  }
  EXPECT_EQ(skipped.left_ic1, running.left_ic1);
  EXPECT_EQ(skipped.lfo_phase, running.lfo_phase);
  EXPECT_EQ(skipped.envelope, running.envelope);
}

// A caller that says which inputs it wrote as silence spares the stage its
// scans, and nothing else: over sound, a tail, sleep and waking again, the
// output and the states are those of a stage told nothing, and a block the
// stage calls silent is +0 throughout.
TEST(Norb44Fx, KnownSilentInputsSoundAsScannedOnes) {
  const FxSettings open{.dist_drive = 4.0, .dist_mix = 0.5, .spring_mix = 0.4, .delay_mix = 0.5,
                        .delay_time = 2.0, .delay_feedback = 3.0};
  FxSettings filtered = open;
  filtered.cutoff = 900.0;
  filtered.resonance = 0.5;
  filtered.lfo_rate = 2.0;
  filtered.lfo_amount = 0.5;
  for (const FxSettings& settings : {open, filtered}) {
    Norb44Fx told = norb44_fx_new(kRate, kBlock);
    Norb44Fx scanning = norb44_fx_new(kRate, kBlock);
    FxBlock block(kBlock);
    std::size_t silent_blocks = 0;
    // Past a second of quiet the sends sleep; the last blocks wake them.
    for (int at = 0; at < 600; ++at) {
      const bool mix_on = at < 3 || at == 500 || at >= 596;
      const bool sends_on = at < 2 || at >= 597;
      for (const auto side : {FxBlock::kMixL, FxBlock::kMixR}) {
        if (mix_on) {
          block.fill_sine(side, side == FxBlock::kMixL ? 220.0 : 330.0, kRate, static_cast<std::size_t>(at) * kBlock);
        } else {
          std::fill(block.inputs[side].begin(), block.inputs[side].end(), 0.0f);
        }
      }
      block.silence_sends();
      if (sends_on) {
        // The distortion's alone: the springs' and the tape's tails would
        // keep the stage awake past the end of the test.
        for (int k = FxBlock::kDistL; k <= FxBlock::kDistR; ++k)
          block.fill_sine(static_cast<FxBlock::Input>(k), 440.0 + 40.0 * k, kRate, static_cast<std::size_t>(at) * kBlock);
      }
      std::vector<float> left(kBlock);
      std::vector<float> right(kBlock);
      const auto& in = block.inputs;
      const bool silent = norb44_fx_render(told, settings, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7],
                                           left, right, FxInputsKnown{!mix_on, !sends_on});
      block.render(scanning, settings);
      for (std::size_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(block.left[i])) << at << " " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(block.right[i])) << at << " " << i;
        if (silent) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]) | std::bit_cast<std::uint32_t>(right[i]), 0u) << at;
        }
      }
      if (silent) ++silent_blocks;
    }
    EXPECT_GT(silent_blocks, 100u);  // the sleeping stretch is called silent
    EXPECT_EQ(told.delay_silence, scanning.delay_silence);
    EXPECT_EQ(told.spring_silence, scanning.spring_silence);
    EXPECT_EQ(told.left_ic1, scanning.left_ic1);
    EXPECT_EQ(told.lfo_phase, scanning.lfo_phase);
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The open filter and the filter at rest on silence step the envelope and
// the LFO without filtering; a running filter steps them sample by sample
// beside its samples. Both land on the same bits, through attack, a decay
// that comes to rest (on the sustain, or flushed to 0), a release and a
// new attack, with block edges falling inside the stages.
TEST(Norb44Fx, EnvelopeAndLfoLandOnTheSameBitsFilteringOrNot) {
  struct Case {
    double decay;
    double sustain;
  };
  for (const Case c : {Case{0.001, 0.5}, Case{0.001, 0.0}, Case{0.001, 1.0}, Case{0.05, 0.25}}) {
    FxSettings open;
    open.envelope_attack = 0.002;
    open.envelope_decay = c.decay;
    open.envelope_sustain = c.sustain;
    open.envelope_release = 0.003;
    open.lfo_rate = 7.0;
    FxSettings running = open;
    running.cutoff = 1000.0;
    running.lfo_amount = 0.5;
    constexpr std::size_t kOdd = 100;
    Norb44Fx quiet = norb44_fx_new(kRate, kOdd);
    Norb44Fx filtering = norb44_fx_new(kRate, kOdd);
    FxBlock silent(kOdd);
    FxBlock sounding(kOdd);
    for (int at = 0; at < 200; ++at) {
      for (Norb44Fx* stage : {&quiet, &filtering}) {
        if (at == 0 || at == 150) stage->envelope_stage = FxEnvelopeStage::kAttack;
        if (at == 120) stage->envelope_stage = FxEnvelopeStage::kRelease;
      }
      sounding.fill_sine(FxBlock::kMixL, 220.0, kRate, static_cast<std::size_t>(at) * kOdd);
      sounding.fill_sine(FxBlock::kMixR, 330.0, kRate, static_cast<std::size_t>(at) * kOdd);
      silent.render(quiet, at % 2 == 0 ? open : running);
      sounding.render(filtering, running);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(quiet.envelope), std::bit_cast<std::uint64_t>(filtering.envelope))
          << c.decay << " " << c.sustain << " block " << at;
      ASSERT_EQ(quiet.envelope_stage, filtering.envelope_stage) << at;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(quiet.lfo_phase), std::bit_cast<std::uint64_t>(filtering.lfo_phase))
          << at;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(quiet.lfo_held), std::bit_cast<std::uint64_t>(filtering.lfo_held)) << at;
    }
    EXPECT_EQ(filtering.envelope_stage, FxEnvelopeStage::kDecay);
  }
}

// A send the caller knows to be +0 sounds as its zeros scanned: also while
// its effect is still awake from sound a moment before, and when the zeros
// it stands for were -0 (a part's negative samples at a level of 0), with
// the other sends sounding beside it.
TEST(Norb44Fx, OneSendKnownSilentSoundsAsItsZerosScanned) {
  for (int quiet_send = 0; quiet_send < 3; ++quiet_send) {
    Norb44Fx told = norb44_fx_new(kRate, kBlock);
    Norb44Fx scanning = norb44_fx_new(kRate, kBlock);
    FxSettings s;
    s.dist_mix = 0.5;
    s.spring_mix = 0.5;
    s.delay_mix = 0.5;
    FxBlock known(kBlock);
    FxBlock scanned(kBlock);
    for (int at = 0; at < 60; ++at) {
      const auto offset = static_cast<std::size_t>(at) * kBlock;
      for (int k = FxBlock::kMixL; k <= FxBlock::kDelayR; ++k) {
        const auto input = static_cast<FxBlock::Input>(k);
        known.fill_sine(input, 200.0 + 30.0 * k, kRate, offset);
        scanned.fill_sine(input, 200.0 + 30.0 * k, kRate, offset);
      }
      const bool off = at >= 4;
      if (off) {
        for (const int side : {0, 1}) {
          const auto k = static_cast<std::size_t>(FxBlock::kDistL + 2 * quiet_send + side);
          for (float& x : scanned.inputs[k]) x *= -0.0f;
          std::fill(known.inputs[k].begin(), known.inputs[k].end(), 0.0f);
        }
      }
      FxInputsKnown facts;
      facts.send_silent[static_cast<std::size_t>(quiet_send)] = off;
      const auto& in = known.inputs;
      norb44_fx_render(told, s, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], known.left, known.right,
                       facts);
      scanned.render(scanning, s);
      for (std::size_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(known.left[i]), std::bit_cast<std::uint32_t>(scanned.left[i]))
            << quiet_send << " " << at << " " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(known.right[i]), std::bit_cast<std::uint32_t>(scanned.right[i]))
            << quiet_send << " " << at << " " << i;
      }
    }
    EXPECT_EQ(told.dist_silence, scanning.dist_silence);
    EXPECT_EQ(told.spring_silence, scanning.spring_silence);
    EXPECT_EQ(told.delay_silence, scanning.delay_silence);
  }
}

}  // namespace
}  // namespace engine
