#include "engine/pellam/pellam-fx/phaser_unit.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

PhaserUnit make_phaser(float rate = 48000.0f) { return PhaserUnit("phas1", param_table_view(), rate); }

Stereo phaser_render(mod_test::RowValues rows, Stereo audio) {
  return mod_test::render([] { return make_phaser(); }, rows, std::move(audio));
}

// The break frequency an all-pass coefficient stands for, in hertz.
double phaser_break_hz(float coefficient, double sample_rate) {
  const double t = (1.0 - coefficient) / (1.0 + coefficient);
  return std::atan(t) / std::numbers::pi * sample_rate;
}

std::vector<float> coefficients_of(const PhaserUnit& unit) {
  const auto c = unit.stage_coefficients();
  return {c.begin(), c.end()};
}

TEST(PhaserUnit, MixZeroPassesTheCleanedInput) {
  PhaserUnit unit = make_phaser();
  const DefaultBank bank({{"phas1.mix", 0.0f}, {"phas1.fb", 0.95f}});
  Stereo audio{{0.25f, kNaN, -0.75f, kInf, 1e-3f, -kInf}, {-0.5f, 0.125f, kNaN, 3.0f, -kInf, 0.0f}};
  unit.process(bank.view(), {}, audio.left, audio.right);
  EXPECT_EQ(audio.left, (std::vector<float>{0.25f, 0.0f, -0.75f, 0.0f, 1e-3f, 0.0f}));
  EXPECT_EQ(audio.right, (std::vector<float>{-0.5f, 0.125f, 0.0f, 3.0f, 0.0f, 0.0f}));
}

TEST(PhaserUnit, ProcessesOnlyTheShorterChannel) {
  PhaserUnit unit = make_phaser();
  const DefaultBank bank({{"phas1.mix", 1.0f}});
  std::vector<float> left(8, 0.5f);
  std::vector<float> right(5, 0.5f);
  unit.process(bank.view(), {}, left, right);
  EXPECT_NE(left[4], 0.5f);
  for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(left[i], 0.5f) << i;
}

// Stage i breaks at 160 Hz × 1.5^i, held below half the rate; a rate the
// units do not take runs at 48 kHz.
TEST(PhaserUnit, BreakFrequenciesAtConstruction) {
  struct Case {
    float rate;
    double effective;
  };
  for (const Case c : {Case{48000.0f, 48000.0}, Case{8000.0f, 8000.0}, Case{0.0f, 48000.0}, Case{kNaN, 48000.0}}) {
    const PhaserUnit unit = make_phaser(c.rate);
    double expected = 160.0;
    for (std::size_t i = 0; i < PhaserUnit::kMaxStages; ++i, expected *= 1.5) {
      const double want = std::min(expected, 0.499999 * c.effective);
      EXPECT_NEAR(phaser_break_hz(unit.stage_coefficients()[i], c.effective), want, want * 1e-4)
          << "rate " << c.rate << " stage " << i;
    }
  }
  EXPECT_NEAR(phaser_break_hz(make_phaser().stage_coefficients()[11], 48000.0), 13839.6, 0.5);
}

// The stage count rounds half away from zero and holds to 2..12; the cost
// figure follows it.
TEST(PhaserUnit, PolesRoundAndClampLikeTheirWholeCount) {
  struct Case {
    float poles;
    float same_as;
  };
  const Stereo input = mod_test::noise_pair(2048);
  const auto render = [&](float poles) { return phaser_render({{"phas1.poles", poles}, {"phas1.mix", 1.0f}}, input); };
  for (const Case c : {Case{2.4f, 2.0f}, Case{2.5f, 3.0f}, Case{1.0f, 2.0f}, Case{-5.0f, 2.0f}, Case{kNaN, 2.0f},
                       Case{12.4f, 12.0f}, Case{40.0f, 12.0f}}) {
    EXPECT_EQ(render(c.poles).left, render(c.same_as).left) << c.poles;
    const DefaultBank bank({{"phas1.poles", c.poles}});
    EXPECT_EQ(make_phaser().cost(bank.view()), c.same_as * 2.0f + 5.0f) << c.poles;
  }
  EXPECT_NE(render(2.0f).left, render(3.0f).left);
}

// With no feedback and no sweep the stages only turn the phase: a steady
// sine keeps its level through any number of them.
TEST(PhaserUnit, StagesPassEveryFrequencyAtFullLevel) {
  for (const float poles : {2.0f, 7.0f, 12.0f}) {
    for (const double hz : {100.0, 1000.0, 9000.0}) {
      const Stereo out = phaser_render(
          {{"phas1.poles", poles}, {"phas1.fb", 0.0f}, {"phas1.depth", 0.0f}, {"phas1.mix", 1.0f}},
          mod_test::sine_pair(hz, 48000.0, 48000));
      EXPECT_NEAR(mod_test::bin_amplitude(std::span(out.left).subspan(24000), hz, 48000.0), 0.5, 0.005)
          << poles << " poles at " << hz << " Hz";
    }
  }
}

TEST(PhaserUnit, ChangingThePolesClearsTheStages) {
  const auto tail_after = [](float poles_then) {
    PhaserUnit unit = make_phaser();
    DefaultBank bank({{"phas1.fb", 0.0f}, {"phas1.mix", 1.0f}});
    Stereo audio = mod_test::noise_pair(1024);
    mod_test::run_blocks(unit, bank.view(), audio);
    bank.set("phas1.poles", poles_then);
    Stereo quiet{std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)};
    mod_test::run_blocks(unit, bank.view(), quiet);
    return mod_test::peak(quiet.left) + mod_test::peak(quiet.right);
  };
  EXPECT_GT(tail_after(6.0f), 1e-3);  // the stages still ring
  EXPECT_EQ(tail_after(8.0f), 0.0);
  EXPECT_EQ(tail_after(4.0f), 0.0);
}

TEST(PhaserUnit, FeedbackHoldsTheFirstStageInputWithinEight) {
  const PhaserUnit fresh = make_phaser();
  const float a0 = fresh.stage_coefficients()[0];
  const float a1 = fresh.stage_coefficients()[1];
  const Stereo out =
      phaser_render({{"phas1.poles", 2.0f}, {"phas1.depth", 0.0f}, {"phas1.fb", 0.95f}, {"phas1.mix", 1.0f}},
                    Stereo{std::vector<float>(48000, 10.0f), std::vector<float>(48000, -10.0f)});
  // Fresh stages: the first stage sees 8, not 10.
  EXPECT_EQ(out.left[0], a1 * (a0 * 8.0f));
  EXPECT_EQ(out.right[0], a1 * (a0 * -8.0f));
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i]) && std::fabs(out.left[i]) <= 32.0f) << i;
    ASSERT_TRUE(std::isfinite(out.right[i]) && std::fabs(out.right[i]) <= 32.0f) << i;
  }
}

// Rows beyond ±0.95 (and NaN, at the bottom of the range) sound like the
// nearest end.
TEST(PhaserUnit, FeedbackRowClamps) {
  struct Case {
    float fb;
    float same_as;
  };
  const Stereo input = mod_test::noise_pair(4096);
  const auto render = [&](float fb) { return phaser_render({{"phas1.fb", fb}, {"phas1.mix", 1.0f}}, input).right; };
  for (const Case c : {Case{2.0f, 0.95f}, Case{-3.0f, -0.95f}, Case{kNaN, -0.95f}}) {
    EXPECT_EQ(render(c.fb), render(c.same_as)) << c.fb;
  }
  EXPECT_NE(render(0.95f), render(0.9f));
}

TEST(PhaserUnit, DepthZeroKeepsTheCoefficientsWhileDepthSweepsThem) {
  const auto coefficients_after = [](float depth) {
    PhaserUnit unit = make_phaser();
    const DefaultBank bank({{"phas1.poles", 12.0f}, {"phas1.rate", 10.0f}, {"phas1.depth", depth}});
    Stereo audio = mod_test::noise_pair(1200);  // 1/40 s: a quarter turn of the LFO
    mod_test::run_blocks(unit, bank.view(), audio);
    return coefficients_of(unit);
  };
  EXPECT_EQ(coefficients_after(0.0f), coefficients_of(make_phaser()));
  // A quarter turn in at full depth the sweep is near its top, 1.5 octaves up.
  EXPECT_NEAR(phaser_break_hz(coefficients_after(1.0f)[0], 48000.0), 160.0 * std::exp2(1.5), 160.0 * 0.05);
}

// Every stage follows one sweep factor, the stages a larger poles row adds
// between two sweep updates included.
TEST(PhaserUnit, StagesSweepTogether) {
  PhaserUnit unit = make_phaser();
  DefaultBank bank({{"phas1.poles", 2.0f}, {"phas1.rate", 10.0f}, {"phas1.depth", 1.0f}});
  Stereo audio = mod_test::noise_pair(1203);
  mod_test::run_blocks(unit, bank.view(), audio, 1203);
  bank.set("phas1.poles", 12.0f);
  Stereo more = mod_test::noise_pair(3);
  mod_test::run_blocks(unit, bank.view(), more);
  const double sweep = phaser_break_hz(unit.stage_coefficients()[0], 48000.0) / 160.0;
  EXPECT_GT(sweep, 2.5);
  double base = 160.0;
  for (std::size_t i = 0; i < PhaserUnit::kMaxStages && base * sweep < 0.45 * 48000.0; ++i, base *= 1.5) {
    EXPECT_NEAR(phaser_break_hz(unit.stage_coefficients()[i], 48000.0) / base, sweep, sweep * 1e-3) << i;
  }
}

TEST(PhaserUnit, ResetSoundsLikeAFreshUnit) {
  const DefaultBank bank({{"phas1.poles", 9.0f},
                          {"phas1.rate", 3.0f},
                          {"phas1.depth", 1.0f},
                          {"phas1.fb", -0.7f},
                          {"phas1.mix", 0.8f}});
  PhaserUnit used = make_phaser();
  PhaserUnit fresh = make_phaser();
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

// Tail and idle span: 84000 samples at 48 kHz while the feedback rings,
// 2560 without, scaled with the rate; a dry mix has no tail. The idle span
// follows the smoothed feedback, the tail the row.
TEST(PhaserUnit, TailAndIdleSpan) {
  using Case = mod_test::TailCase;
  for (const Case c : {Case{48000.0f, 0.3f, 0.5f, 84000, 84000}, Case{48000.0f, 0.0f, 0.5f, 2560, 2560},
                       Case{48000.0f, -0.5f, 1.0f, 84000, 84000}, Case{96000.0f, 0.3f, 0.5f, 168000, 168000},
                       Case{96000.0f, 0.0f, 1.0f, 5120, 5120}, Case{44100.0f, 0.3f, 0.5f, 77175, 77175},
                       Case{48000.0f, 0.3f, 0.0f, 0, 84000}, Case{96000.0f, 0.0f, 0.0f, 0, 5120},
                       Case{48000.0f, 0.3f, kNaN, 0, 84000}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, fb " << c.fb << ", mix " << c.mix);
    PhaserUnit unit = make_phaser(c.rate);
    const DefaultBank bank({{"phas1.fb", c.fb}, {"phas1.mix", c.mix}});
    mod_test::expect_tail_and_idle(unit, bank.view(), c.rate, c.tail, c.idle_after);
  }
}

TEST(PhaserUnit, ReportsItsKindAndNoDocument) {
  const DefaultBank bank;
  const FxUnitPtr unit = make_fx_unit(17, param_table_view(), 48000.0f, 0, {});
  EXPECT_EQ(unit->kind(), 11);
  EXPECT_EQ(unit->cost(bank.view()), 17.0f);  // the table's default of 6 poles
  EXPECT_FALSE(unit->settings_document(bank.view()).has_value());
}

TEST(PhaserUnit, AudioThreadCallsAllocateNothing) {
  PhaserUnit unit = make_phaser();
  const DefaultBank eleven({{"phas1.poles", 11.0f}});
  const DefaultBank three({{"phas1.poles", 3.0f}, {"phas1.rate", 7.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, eleven.view(), three.view()), 0u);
}

}  // namespace
}  // namespace pellam
