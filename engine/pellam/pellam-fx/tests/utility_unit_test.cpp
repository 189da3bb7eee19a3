/*
 * Tests a stereo utility unit that applies width, pan, gain and a bass-mono filter in place.
 * UtilityBank holds the parameter values, utility_run feeds a signal through in blocks, and the
 * results are compared with hand-worked numbers, a Smoother stepped alongside or the response of a
 * low-pass. The unit keeps state between blocks: a fresh or reset one starts at its rows' values,
 * and later changes glide. Tests of a glide therefore run one block at the old value before they
 * change a row.
 */
#include "engine/pellam/pellam-fx/utility_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/smoother.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kUtilNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kUtilInf = std::numeric_limits<float>::infinity();
constexpr float kUtilRate = 48000.0f;

// The process-wide table's bank at its defaults, util1's rows written by key.
struct UtilityBank {
  // Covers the whole process-wide table, because slots index it directly and the util1 rows are
  // only some of them.
  UtilityBank() : values(param_table_view().len()) {
    for (std::uint16_t slot = 0; slot < values.size(); ++slot) values[slot] = param_table_view().default_value(slot);
  }
  // Takes the name without its place, as "gain" for "util1.gain". The row must exist, since the
  // result of find is dereferenced unchecked.
  void set(std::string_view param, float value) {
    const std::string key = "util1." + std::string(param);
    values[*param_table_view().find(key)] = value;
  }
  BankView view() const { return BankView{values, {}}; }

  std::vector<float> values;
};

struct UtilityStereo {
  std::vector<float> left;
  std::vector<float> right;
};

UtilityStereo utility_constant(std::size_t n, float l, float r) {
  return {std::vector<float>(n, l), std::vector<float>(n, r)};
}

// Runs the signal through in blocks of 256 (the last one shorter).
void utility_run(UtilityUnit& unit, const UtilityBank& bank, UtilityStereo& io) {
  const FxContext context;
  // State has to carry over from block to block, so a signal longer than 256 samples also tests
  // the seams.
  for (std::size_t at = 0; at < io.left.size(); at += 256) {
    const std::size_t n = std::min<std::size_t>(256, io.left.size() - at);
    unit.process(bank.view(), context, std::span(io.left).subspan(at, n), std::span(io.right).subspan(at, n));
  }
}

UtilityUnit utility_unit(float rate = kUtilRate) { return UtilityUnit("util1", param_table_view(), rate); }

TEST(UtilityUnit, WidthPanAndGainOnTheFirstBlock) {
  // The input 0.3 and -0.7 has a middle of -0.2 and a side of 0.5. Width 1.5 makes the side 0.75,
  // giving 0.55 and -0.95. Pan 0.5 halves the left and leaves the right alone. Width 0 with pan
  // 0.5 gives -0.1 and -0.2 before gain; panning first would give two equal channels instead.
  const float g6 = db_to_gain(6.0f);
  const struct {
    const char* name;
    float gain_db;
    float width;
    float pan;
    float want_l;
    float want_r;
  } cases[] = {
      {"width 0 folds to the middle", 0.0f, 0.0f, 0.0f, -0.2f, -0.2f},
      {"width 2 doubles the side", 0.0f, 2.0f, 0.0f, 0.8f, -1.2f},
      {"width beyond 2 acts as 2", 0.0f, 5.0f, 0.0f, 0.8f, -1.2f},
      {"width below 0 acts as 0", 0.0f, -1.0f, 0.0f, -0.2f, -0.2f},
      {"width 1.5", 0.0f, 1.5f, 0.0f, 0.55f, -0.95f},
      {"pan -1 keeps the left", 0.0f, 1.0f, -1.0f, 0.3f, 0.0f},
      {"pan 0.5 lowers the left", 0.0f, 1.0f, 0.5f, 0.15f, -0.7f},
      {"pan beyond 1 acts as 1", 0.0f, 1.0f, 3.0f, 0.0f, -0.7f},
      {"gain -144 dB is silence", -144.0f, 1.0f, 0.0f, 0.0f, 0.0f},
      {"gain below -144 dB is silence", -300.0f, 1.0f, 0.0f, 0.0f, 0.0f},
      {"gain +6 dB", 6.0f, 1.0f, 0.0f, 0.3f * g6, -0.7f * g6},
      {"width, pan and gain in that order", 6.0f, 0.0f, 0.5f, -0.1f * g6, -0.2f * g6},
      {"NaN rows leave the image", 0.0f, kUtilNaN, kUtilNaN, 0.3f, -0.7f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UtilityBank bank;
    bank.set("gain", c.gain_db);
    bank.set("width", c.width);
    bank.set("pan", c.pan);
    UtilityUnit unit = utility_unit();
    UtilityStereo io = utility_constant(37, 0.3f, -0.7f);
    utility_run(unit, bank, io);
    // Checked from sample 0 on, so the first block must start at its rows' values rather than
    // glide towards them.
    for (std::size_t i = 0; i < io.left.size(); ++i) {
      ASSERT_NEAR(io.left[i], c.want_l, 1e-6f) << i;
      ASSERT_NEAR(io.right[i], c.want_r, 1e-6f) << i;
    }
  }
}

TEST(UtilityUnit, NeutralRowsPassFiniteInputUnchanged) {
  const UtilityBank bank;
  UtilityUnit unit = utility_unit();
  UtilityStereo io;
  for (int i = 0; i < 700; ++i) {
    io.left.push_back(std::sin(0.37f * static_cast<float>(i)) * 1.7f);
    io.right.push_back(std::cos(0.11f * static_cast<float>(i)) * -0.3f);
  }
  // The comparison below is exact, and rebuilding the channels from middle and side would fail it:
  // next to 3e38 the -1e-40 on the right would be rounded away.
  io.left[5] = 3e38f;
  io.right[5] = -1e-40f;  // denormal input is the caller's, not a state
  const UtilityStereo in = io;
  utility_run(unit, bank, io);
  EXPECT_EQ(io.left, in.left);
  EXPECT_EQ(io.right, in.right);
}

TEST(UtilityUnit, NonFiniteInputBecomesZeroBeforeGain) {
  UtilityBank bank;
  bank.set("gain", 12.0f);
  bank.set("width", 0.0f);
  UtilityUnit unit = utility_unit();
  UtilityStereo io{{kUtilNaN, kUtilInf, 0.5f}, {0.4f, -kUtilInf, kUtilNaN}};
  utility_run(unit, bank, io);
  const float g = db_to_gain(12.0f);
  // Bad samples turn to zero per channel and before the fold: NaN with 0.4 gives a middle of 0.2.
  // Zeroing after the fold would lose the good channel as well.
  const float want[] = {0.2f * g, 0.0f, 0.25f * g};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(io.left[i], want[i], 1e-6f) << i;
    EXPECT_NEAR(io.right[i], want[i], 1e-6f) << i;
  }
}

TEST(UtilityUnit, GainMovesOverTwoMillisecondsAndResetSnapsAgain) {
  UtilityBank bank;
  UtilityUnit unit = utility_unit();
  UtilityStereo io = utility_constant(64, 1.0f, 1.0f);
  // Uses up the first block at 0 dB, so that the change below glides instead of being taken at
  // once.
  utility_run(unit, bank, io);

  bank.set("gain", -144.0f);
  io = utility_constant(9600, 1.0f, 1.0f);
  utility_run(unit, bank, io);
  Smoother reference;
  reference.set_time(0.002f, kUtilRate);
  reference.snap(1.0);
  reference.target = 0.0;
  // The first sample after the change has already moved by one step of the smoother.
  EXPECT_NEAR(io.left[0], 1.0 - reference.coefficient, 1e-6);
  for (std::size_t i = 0; i < 200; ++i) ASSERT_NEAR(io.left[i], static_cast<float>(reference.step()), 1e-6f) << i;
  // After 200 ms the gain has to be exactly 0, not merely a tiny remainder.
  EXPECT_EQ(io.left.back(), 0.0f);
  EXPECT_EQ(io.right.back(), 0.0f);

  bank.set("gain", 0.0f);
  // After a reset the next block takes its gain straight from the row, so the first sample is
  // already at 0 dB instead of rising from silence.
  unit.reset();
  io = utility_constant(4, 0.5f, 0.5f);
  utility_run(unit, bank, io);
  EXPECT_EQ(io.left[0], 0.5f);
}

// Amplitude of the left-minus-right signal over the second half.
float utility_side_peak(const UtilityStereo& io) {
  // The first half is skipped to leave out the filter's settling. The middle cancels in the
  // difference, which is twice the side.
  float peak = 0.0f;
  for (std::size_t i = io.left.size() / 2; i < io.left.size(); ++i)
    peak = std::max(peak, std::fabs(io.left[i] - io.right[i]));
  return peak;
}

TEST(UtilityUnit, BassMonoTakesTheLowPassedSideAndKeepsTheMiddle) {
  const BiquadCoeffs lp = BiquadCoeffs::low_pass(120.0f, 0.7071f, kUtilRate);
  for (const float f : {20.0f, 120.0f, 2000.0f}) {
    SCOPED_TRACE(f);
    UtilityBank bank;
    bank.set("mono", 120.0f);
    UtilityUnit unit = utility_unit();
    UtilityStereo io;
    for (int i = 0; i < 48000; ++i) {
      const float side = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * f * i / kUtilRate));
      const float mid = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 55.0 * i / kUtilRate));
      io.left.push_back(mid + side);
      io.right.push_back(mid - side);
    }
    const UtilityStereo in = io;
    utility_run(unit, bank, io);
    // l + r is untouched; the side keeps what the low-pass lets through less.
    for (std::size_t i = 0; i < io.left.size(); ++i)
      ASSERT_NEAR(io.left[i] + io.right[i], in.left[i] + in.right[i], 1e-5f) << i;
    // The low-passed side is subtracted with its phase, so the response is taken from 1 as a
    // complex number. At the 120 Hz corner the low-pass gives about 0.71 turned by a quarter
    // cycle, so about 1.22 of the side remains, more than went in; 1 minus the magnitude would
    // wrongly predict 0.29.
    const float kept = std::abs(std::complex<float>(1.0f) - lp.response(f, kUtilRate));
    // The 1.0 is the peak of left minus right at the input, twice the side's 0.5.
    EXPECT_NEAR(utility_side_peak(io), 1.0f * kept, 0.02f * kept + 1e-4f);
  }

  // At DC the two channels come out equal.
  UtilityBank bank;
  bank.set("mono", 120.0f);
  UtilityUnit unit = utility_unit();
  // A constant pure side passes the low-pass whole once it has settled, so the subtraction leaves
  // nothing in either channel.
  UtilityStereo io = utility_constant(24000, 0.5f, -0.5f);
  utility_run(unit, bank, io);
  EXPECT_NEAR(io.left.back(), io.right.back(), 1e-5f);
  EXPECT_NEAR(io.left.back(), 0.0f, 1e-5f);
}

TEST(UtilityUnit, BassMonoFadesOverFiveMillisecondsAndItsFilterStopsAfterwards) {
  UtilityBank bank;
  UtilityUnit unit = utility_unit();

  // Off to 120 Hz: the amount starts at 0 and the filter from clear states.
  UtilityStereo io = utility_constant(256, 0.5f, -0.5f);
  // Runs the unit with bass mono off first, so that switching it on is a change and fades in.
  utility_run(unit, bank, io);
  bank.set("mono", 120.0f);
  io = utility_constant(24000, 0.5f, -0.5f);
  utility_run(unit, bank, io);
  EXPECT_NEAR(io.left[0] - io.right[0], 1.0f, 1e-4f);
  EXPECT_NEAR(io.left.back() - io.right.back(), 0.0f, 1e-5f);

  // Off again: with the low-pass settled on the side, l - r = 1 - amount
  // shows the amount fall along the 5 ms smoother.
  bank.set("mono", 0.0f);
  io = utility_constant(24000, 0.5f, -0.5f);
  utility_run(unit, bank, io);
  Smoother amount;
  amount.set_time(0.005f, kUtilRate);
  amount.snap(1.0);
  amount.target = 0.0;
  // Starting the reference at 1 relies on the half second above, by which time the amount has
  // risen fully and the low-pass has settled.
  for (std::size_t i = 0; i < 2000; ++i)
    ASSERT_NEAR(io.left[i] - io.right[i], 1.0 - amount.step(), 2e-5) << i;
  EXPECT_EQ(io.left.back() - io.right.back(), 1.0f);

  // The amount reached 0 and the filter stopped: switched on again, it
  // starts from clear states, so the first samples keep nearly all the side
  // (a filter left running on the settled side would take the whole amount
  // off).
  bank.set("mono", 120.0f);
  io = utility_constant(40, 0.5f, -0.5f);
  utility_run(unit, bank, io);
  // Steps the same reference back up for 20 samples, to match sample 19 of the output. What is
  // missing from the side is the amount times the filter's output, and a filter starting from zero
  // has let little through by then.
  amount.target = 1.0;
  for (int i = 0; i < 20; ++i) amount.step();
  EXPECT_LT(1.0 - (io.left[19] - io.right[19]), 0.2 * amount.current);
}

TEST(UtilityUnit, RatesAtOrBelowOneThousandRunAtFortyEightKilohertz) {
  UtilityBank bank;
  // The filter and the smoothers depend on the rate, so exact equality below shows that both were
  // set up for 48 kHz. The limit of 1000 itself counts as too low.
  bank.set("mono", 150.0f);
  bank.set("width", 0.5f);
  UtilityStereo want;
  for (int i = 0; i < 2000; ++i) {
    want.left.push_back(std::sin(0.01f * static_cast<float>(i)));
    want.right.push_back(std::sin(0.013f * static_cast<float>(i)));
  }
  const UtilityStereo in = want;
  UtilityUnit reference = utility_unit(kUtilRate);
  utility_run(reference, bank, want);
  for (const float rate : {1000.0f, 0.0f, -5.0f, kUtilNaN}) {
    UtilityUnit unit = utility_unit(rate);
    UtilityStereo io = in;
    utility_run(unit, bank, io);
    EXPECT_EQ(io.left, want.left) << rate;
    EXPECT_EQ(io.right, want.right) << rate;
  }
}

TEST(UtilityUnit, ReportsNoTailAlwaysIdleAndCostsMoreWithBassMono) {
  const FxContext context;
  // Bass mono counts as on only above 0.5, so 0.5 itself and NaN cost the same as off.
  const struct {
    float mono;
    float cost;
  } cases[] = {{0.0f, 6.0f}, {0.5f, 6.0f}, {0.51f, 16.0f}, {120.0f, 16.0f}, {kUtilNaN, 6.0f}};
  for (const auto& c : cases) {
    UtilityBank bank;
    bank.set("mono", c.mono);
    const UtilityUnit unit = utility_unit();
    EXPECT_EQ(unit.kind(), 16);
    EXPECT_EQ(unit.cost(bank.view()), c.cost) << c.mono;
    EXPECT_EQ(unit.tail_len(bank.view(), context), 0u);
    EXPECT_TRUE(unit.is_idle());
    EXPECT_FALSE(unit.settings_document(bank.view()).has_value());
  }
}

TEST(UtilityUnit, WithoutItsRowsTheUnitPassesAudioUnchanged) {
  const std::vector<ParamRow> no_rows;
  const RowTableView empty(no_rows);
  UtilityUnit unit("util1", empty, kUtilRate);
  // With no rows to bind, the unit must stand on its neutral fallbacks and never read the bank,
  // which has no element to read.
  const std::vector<float> bank_values;
  const BankView bank{bank_values, {}};
  EXPECT_EQ(unit.cost(bank), 6.0f);
  std::vector<float> left{0.1f, -0.9f, 0.25f};
  std::vector<float> right{0.6f, 0.0f, -1.5f};
  unit.process(bank, FxContext{}, left, right);
  EXPECT_EQ(left, (std::vector<float>{0.1f, -0.9f, 0.25f}));
  EXPECT_EQ(right, (std::vector<float>{0.6f, 0.0f, -1.5f}));
}

TEST(UtilityUnit, AudioPathAllocatesNothing) {
  UtilityBank bank;
  bank.set("width", 1.4f);
  bank.set("pan", -0.3f);
  UtilityUnit unit = utility_unit();
  UtilityStereo io = utility_constant(256, 0.5f, -0.25f);
  const FxContext context;
  // Created after the bank, unit and buffers, so that their own allocations stay out of the count.
  engine::test::CountedHeapCalls heap;
  // The steps cover bass mono off, switched on, moved to another frequency and switched off again.
  // The reset between the two process calls adds the first-block path each time.
  for (const float mono : {0.0f, 90.0f, 91.0f, 0.0f}) {
    // This runs inside the counted stretch. The key "util1.mono" is short enough for the common
    // standard libraries to keep inside the string; a much longer name would add heap calls of its
    // own.
    bank.set("mono", mono);
    unit.process(bank.view(), context, io.left, io.right);
    unit.reset();
    unit.process(bank.view(), context, io.left, io.right);
    (void)unit.is_idle();
    (void)unit.tail_len(bank.view(), context);
    (void)unit.cost(bank.view());
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
