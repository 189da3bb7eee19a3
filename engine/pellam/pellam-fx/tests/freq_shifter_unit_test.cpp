#include "engine/pellam/pellam-fx/freq_shifter_unit.h"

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

constexpr float kShiftNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kShiftInf = std::numeric_limits<float>::infinity();

FreqShifterUnit make_shifter(float rate = 48000.0f) { return FreqShifterUnit("shift1", param_table_view(), rate); }

Stereo shifter_render(mod_test::RowValues rows, Stereo audio, std::size_t block = 256) {
  return mod_test::render([] { return make_shifter(); }, rows, std::move(audio), block);
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

TEST(FreqShifterUnit, MixZeroPassesTheCleanedInput) {
  FreqShifterUnit unit = make_shifter();
  const DefaultBank bank({{"shift1.freq", 300.0f}, {"shift1.fb", 0.95f}, {"shift1.mix", 0.0f}});
  Stereo audio{{0.25f, kShiftNaN, -0.75f, kShiftInf, 1e-3f, -kShiftInf},
               {-0.5f, 0.125f, kShiftNaN, 3.0f, -kShiftInf, 0.0f}};
  unit.process(bank.view(), {}, audio.left, audio.right);
  EXPECT_EQ(audio.left, (std::vector<float>{0.25f, 0.0f, -0.75f, 0.0f, 1e-3f, 0.0f}));
  EXPECT_EQ(audio.right, (std::vector<float>{-0.5f, 0.125f, 0.0f, 3.0f, 0.0f, 0.0f}));
}

// A sine comes out moved by the shift, the mirror sideband and the input
// frequency at least 75 dB down (the network gives about 81 dB at 1 kHz and
// 87 dB at 200 Hz and 5 kHz), measured on whole-cycle DFT bins of one
// second after settling.
TEST(FreqShifterUnit, ShiftsASineToOneSideband) {
  struct Case {
    double input_hz;
    float shift;
  };
  constexpr double kRate = 48000.0;
  constexpr std::size_t kSettle = 4800;
  for (const Case c : {Case{1000.0, 100.0f}, Case{1000.0, -100.0f}, Case{200.0, 50.0f}, Case{5000.0, 1500.0f},
                       Case{12000.0, -2000.0f}}) {
    SCOPED_TRACE(testing::Message() << c.input_hz << " Hz shifted by " << c.shift);
    const Stereo audio = shifter_render({{"shift1.freq", c.shift}, {"shift1.fb", 0.0f}, {"shift1.mix", 1.0f}},
                                        mod_test::sine_pair(c.input_hz, kRate, kSettle + 48000));
    for (const auto& [channel, level] : {std::pair{&audio.left, 0.5}, std::pair{&audio.right, 0.25}}) {
      const std::span<const float> window = std::span<const float>(*channel).subspan(kSettle);
      const double wanted = mod_test::bin_amplitude(window, c.input_hz + c.shift, kRate);
      const double mirror = mod_test::bin_amplitude(window, c.input_hz - c.shift, kRate);
      const double left_over = mod_test::bin_amplitude(window, c.input_hz, kRate);
      EXPECT_NEAR(wanted, level, level * 0.01);
      EXPECT_LT(decibels(mirror / wanted), -75.0);
      EXPECT_LT(decibels(left_over / wanted), -75.0);
    }
  }
}

// Below 0.0001 Hz the carrier stands still and the input passes untouched,
// feedback or not.
TEST(FreqShifterUnit, NoShiftPassesTheInputAtFullMix) {
  for (const float shift : {0.0f, 0.00005f, -0.00009f}) {
    for (const float fb : {0.0f, 0.8f}) {
      const Stereo input = mod_test::noise_pair(3000);
      const Stereo audio =
          shifter_render({{"shift1.freq", shift}, {"shift1.fb", fb}, {"shift1.mix", 1.0f}}, input, 100);
      EXPECT_EQ(audio.left, input.left) << shift << " fb " << fb;
      EXPECT_EQ(audio.right, input.right) << shift << " fb " << fb;
    }
  }
}

// A constant input at the strongest feedback. A shift turns the constant
// into a tone, and a downward shift turns the fed-back tone into a constant
// again: without the DC blocker that constant would go round the loop and
// pile up (a mean near 2 and peaks above 5 from an input of 0.5 at -100 Hz).
// With it the output settles at the input's order and stays there.
TEST(FreqShifterUnit, FeedbackBuildsNoDcFromAConstantInput) {
  for (const float shift : {5.0f, -5.0f, -100.0f, -300.0f}) {
    SCOPED_TRACE(testing::Message() << "shift " << shift);
    constexpr std::size_t kSecond = 48000;
    const Stereo audio =
        shifter_render({{"shift1.freq", shift}, {"shift1.fb", 0.95f}, {"shift1.mix", 1.0f}},
                       Stereo{std::vector<float>(10 * kSecond, 0.5f), std::vector<float>(10 * kSecond, -0.25f)});
    const std::span<const float> second = std::span<const float>(audio.left).subspan(kSecond, kSecond);
    const std::span<const float> last = std::span<const float>(audio.left).subspan(9 * kSecond);
    double mean = 0.0;
    for (float v : last) mean += v;
    mean /= static_cast<double>(last.size());
    EXPECT_LT(std::fabs(mean), 0.6);
    EXPECT_LT(mod_test::peak(last), 1.5);
    EXPECT_LE(mod_test::peak(last), mod_test::peak(second) * 1.01);
  }
}

// Rows past their ranges sound like the nearest end; a NaN shift is the
// bottom of its range, a NaN feedback none.
TEST(FreqShifterUnit, RowsClampToTheirRanges) {
  struct Case {
    float freq;
    float fb;
    float same_freq;
    float same_fb;
  };
  const Stereo input = mod_test::noise_pair(6000);
  const auto render = [&](float freq, float fb) {
    return shifter_render({{"shift1.freq", freq}, {"shift1.fb", fb}, {"shift1.mix", 1.0f}}, input).left;
  };
  for (const Case c : {Case{3000.0f, 0.5f, 2000.0f, 0.5f}, Case{-5000.0f, 0.5f, -2000.0f, 0.5f},
                       Case{kShiftNaN, 0.5f, -2000.0f, 0.5f}, Case{70.0f, 4.0f, 70.0f, 0.95f},
                       Case{70.0f, -0.5f, 70.0f, 0.0f}, Case{70.0f, kShiftNaN, 70.0f, 0.0f}}) {
    EXPECT_EQ(render(c.freq, c.fb), render(c.same_freq, c.same_fb)) << c.freq << " Hz, fb " << c.fb;
  }
  EXPECT_NE(render(70.0f, 0.95f), render(70.0f, 0.9f));
  EXPECT_NE(render(2000.0f, 0.5f), render(1999.0f, 0.5f));
}

TEST(FreqShifterUnit, ResetSoundsLikeAFreshUnit) {
  const DefaultBank bank({{"shift1.freq", -730.0f}, {"shift1.fb", 0.6f}, {"shift1.mix", 0.7f}});
  FreqShifterUnit used = make_shifter();
  FreqShifterUnit fresh = make_shifter();
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

// Tail and idle span: 22000 samples at 48 kHz with feedback, 18500 without,
// scaled with the rate; a dry mix has no tail. The tail reads the row held
// to ±0.95, the idle span the smoothed feedback, which never goes below 0.
TEST(FreqShifterUnit, TailAndIdleSpan) {
  using Case = mod_test::TailCase;
  for (const Case c : {Case{48000.0f, 0.5f, 0.5f, 22000, 22000}, Case{48000.0f, 0.0f, 0.5f, 18500, 18500},
                       Case{96000.0f, 0.5f, 1.0f, 44000, 44000}, Case{96000.0f, 0.0f, 0.5f, 37000, 37000},
                       Case{44100.0f, 0.0f, 0.5f, 16996, 16996}, Case{48000.0f, -0.5f, 0.5f, 22000, 18500},
                       Case{48000.0f, 0.5f, 0.0f, 0, 22000}, Case{96000.0f, 0.0f, 0.0f, 0, 37000}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, fb " << c.fb << ", mix " << c.mix);
    FreqShifterUnit unit = make_shifter(c.rate);
    const DefaultBank bank({{"shift1.fb", c.fb}, {"shift1.mix", c.mix}});
    mod_test::expect_tail_and_idle(unit, bank.view(), c.rate, c.tail, c.idle_after);
  }
}

TEST(FreqShifterUnit, ReportsItsKindCostAndNoDocument) {
  const DefaultBank bank;
  const FxUnitPtr unit = make_fx_unit(19, param_table_view(), 48000.0f, 0, {});
  EXPECT_EQ(unit->kind(), 13);
  EXPECT_EQ(unit->cost(bank.view()), 43.0f);
  EXPECT_FALSE(unit->settings_document(bank.view()).has_value());
}

TEST(FreqShifterUnit, AudioThreadCallsAllocateNothing) {
  FreqShifterUnit unit = make_shifter();
  const DefaultBank up({{"shift1.freq", 400.0f}, {"shift1.fb", 0.5f}});
  const DefaultBank down({{"shift1.freq", -90.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, up.view(), down.view()), 0u);
}

}  // namespace
}  // namespace pellam
