// The chorus, ensemble and flanger units, driven through the factory with the
// process-wide parameter table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-fx/chorus_unit.h"
#include "engine/pellam/pellam-fx/ensemble_unit.h"
#include "engine/pellam/pellam-fx/flanger_unit.h"
#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam::mod_units_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using RowValues = std::vector<std::pair<std::string_view, float>>;

// A bank of the process-wide table at its defaults, with the unit's rows
// (keys without the place prefix) set on top.
struct ModBank {
  ModBank(std::string_view place, const RowValues& rows) {
    const ParamTableView& table = param_table_view();
    values.resize(table.len());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = table.default_value(static_cast<std::uint16_t>(i));
    for (const auto& [param, value] : rows) {
      const std::string key = std::string(place) + "." + std::string(param);
      const std::optional<std::uint16_t> slot = table.find(key);
      EXPECT_TRUE(slot.has_value()) << key;
      if (slot) values[*slot] = value;
    }
  }
  BankView view() const { return BankView{values, {}}; }

  std::vector<float> values;
};

FxUnitPtr make_mod_unit(std::string_view place, float sample_rate) {
  const auto at = std::find(kFxPlaceNames.begin(), kFxPlaceNames.end(), place);
  EXPECT_NE(at, kFxPlaceNames.end()) << place;
  return make_fx_unit(static_cast<std::size_t>(at - kFxPlaceNames.begin()), param_table_view(), sample_rate, 1024,
                      nullptr);
}

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Runs the signal through the unit in blocks of `block` samples.
Stereo run_mod_unit(FxUnit& unit, const ModBank& bank, float sample_rate, Stereo signal, std::size_t block = 256) {
  const FxContext context{sample_rate, 120.0f, 1};
  for (std::size_t at = 0; at < signal.left.size(); at += block) {
    const std::size_t count = std::min(block, signal.left.size() - at);
    unit.process(bank.view(), context, std::span<float>(signal.left).subspan(at, count),
                 std::span<float>(signal.right).subspan(at, count));
  }
  return signal;
}

Stereo impulse_pair(std::size_t length, float left, float right) {
  Stereo signal{std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
  signal.left[0] = left;
  signal.right[0] = right;
  return signal;
}

// ---------------------------------------------------------------------------

TEST(ModUnits, FactoryPlacesAnswerTheirKinds) {
  EXPECT_EQ(make_mod_unit("chor1", 48000.0f)->kind(), 9);
  EXPECT_EQ(make_mod_unit("ens1", 48000.0f)->kind(), 10);
  EXPECT_EQ(make_mod_unit("flng1", 48000.0f)->kind(), 12);
}

TEST(ModUnits, MixZeroPassesTheCleanedInput) {
  const std::vector<float> input = {0.25f, -0.5f, kNaN, 1.0f, kInf, -kInf, 3.0f, -1e-3f, 0.0f, 0.75f};
  for (const std::string_view place : {"chor1", "ens1", "flng1"}) {
    SCOPED_TRACE(place);
    const ModBank bank(place, {{"mix", 0.0f}});
    FxUnitPtr unit = make_mod_unit(place, 48000.0f);
    Stereo signal;
    for (int repeat = 0; repeat < 40; ++repeat) {
      signal.left.insert(signal.left.end(), input.begin(), input.end());
      signal.right.insert(signal.right.end(), input.rbegin(), input.rend());
    }
    const Stereo out = run_mod_unit(*unit, bank, 48000.0f, signal, 64);
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
      const float want_left = std::isfinite(signal.left[i]) ? signal.left[i] : 0.0f;
      const float want_right = std::isfinite(signal.right[i]) ? signal.right[i] : 0.0f;
      ASSERT_EQ(out.left[i], want_left) << i;
      ASSERT_EQ(out.right[i], want_right) << i;
    }
  }
}

TEST(ModUnits, OnlyTheSharedLengthOfBothChannelsIsProcessed) {
  for (const std::string_view place : {"chor1", "ens1", "flng1"}) {
    SCOPED_TRACE(place);
    const ModBank bank(place, {{"mix", 1.0f}});
    FxUnitPtr unit = make_mod_unit(place, 48000.0f);
    std::vector<float> left(8, 1.0f);
    std::vector<float> right(12, kNaN);
    unit->process(bank.view(), FxContext{}, left, right);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(right[i], 0.0f) << i;
    for (std::size_t i = 8; i < right.size(); ++i) EXPECT_TRUE(std::isnan(right[i])) << i;
    // An empty channel leaves the other alone.
    std::vector<float> untouched(4, kNaN);
    unit->process(bank.view(), FxContext{}, std::span<float>(), untouched);
    for (const float x : untouched) EXPECT_TRUE(std::isnan(x));
  }
}

// With the sweep at rest, an impulse comes back at the unit's shortest delay
// and nowhere else; at mix 1 no dry sound leaks from the first sample on.
TEST(ModUnits, ImpulseAtRestComesBackAtTheBaseDelay) {
  struct Tap {
    std::size_t at;
    float value;
  };
  struct Case {
    const char* name;
    std::string_view place;
    float rate;
    RowValues rows;
    std::vector<Tap> left;
    std::vector<Tap> right;
    float tolerance;
  };
  // Four-point Lagrange weights at a fraction of 0.8: the flanger's 4.8
  // samples fall between its 4th and 5th taps.
  const double u = 0.8;
  const float w_before = static_cast<float>(-u * (u - 1) * (u - 2) / 6);
  const float w_at = static_cast<float>((u + 1) * (u - 1) * (u - 2) / 2);
  const float w_next = static_cast<float>(-(u + 1) * u * (u - 2) / 2);
  const float w_after = static_cast<float>((u + 1) * u * (u - 1) / 6);
  const std::vector<Case> cases = {
      // 15 ms; the written sample counts as one back, so 721 reads land 720
      // samples after the input.
      {"chorus 48k", "chor1", 48000.0f, {{"depth", 0.0f}, {"mix", 1.0f}, {"voices", 2.0f}}, {{720, 1.0f}}, {{720, 1.0f}}, 0.0f},
      {"chorus 96k", "chor1", 96000.0f, {{"depth", 0.0f}, {"mix", 1.0f}, {"voices", 2.0f}}, {{1440, 1.0f}}, {{1440, 1.0f}}, 0.0f},
      {"chorus, rate 0 runs at 48k", "chor1", 0.0f, {{"depth", 0.0f}, {"mix", 1.0f}}, {{720, 1.0f}}, {{720, 1.0f}}, 0.0f},
      // 12 ms for voice 1 on the left, 22 ms for voice 2 on the right.
      {"ensemble 48k", "ens1", 48000.0f, {{"detune", 0.0f}, {"mix", 1.0f}, {"voices", 2.0f}, {"width", 1.0f}},
       {{576, 1.0f}}, {{1056, 1.0f}}, 0.0f},
      {"ensemble 96k", "ens1", 96000.0f, {{"detune", 0.0f}, {"mix", 1.0f}, {"voices", 2.0f}, {"width", 1.0f}},
       {{1152, 1.0f}}, {{2112, 1.0f}}, 0.0f},
      // 0.1 ms is 1.6 samples at 16 kHz, read at the shortest delay of 2.
      {"flanger 16k", "flng1", 16000.0f, {{"depth", 0.0f}, {"mix", 1.0f}, {"fb", 0.0f}}, {{2, 1.0f}}, {{2, 1.0f}}, 0.0f},
      {"flanger 48k", "flng1", 48000.0f, {{"depth", 0.0f}, {"mix", 1.0f}, {"fb", 0.0f}},
       {{3, w_before}, {4, w_at}, {5, w_next}, {6, w_after}},
       {{3, w_before}, {4, w_at}, {5, w_next}, {6, w_after}}, 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModBank bank(c.place, c.rows);
    FxUnitPtr unit = make_mod_unit(c.place, c.rate);
    const Stereo out = run_mod_unit(*unit, bank, c.rate, impulse_pair(2400, 1.0f, 1.0f), 100);
    const auto check = [&](const std::vector<float>& got, const std::vector<Tap>& want, const char* side) {
      std::vector<float> expected(got.size(), 0.0f);
      for (const Tap& tap : want) expected[tap.at] = tap.value;
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], expected[i], c.tolerance) << side << " at " << i;
      }
    };
    check(out.left, c.left, "left");
    check(out.right, c.right, "right");
  }
}

// The chorus's voices at rest all read 15 ms back; what reaches each side is
// the panning: one voice at half level on both, voices 1 and 2 on the left
// and the right only, voices 3 and 4 at half level on both.
TEST(ChorusUnit, VoicesArePannedByTheirNumber) {
  struct Case {
    float voices;
    float in_left;
    float in_right;
    float out_left;
    float out_right;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, 0.5f, 0.5f},   // each channel hears only its own line
      {1.0f, 0.0f, 1.0f, 0.0f, 0.5f},   //
      {2.0f, 0.0f, 1.0f, 0.0f, 1.0f},   // voice 1 reads the left line only
      {2.0f, 1.0f, 0.0f, 1.0f, 0.0f},   //
      {3.0f, 1.0f, 1.0f, 1.5f, 1.5f},   //
      {4.0f, 1.0f, 1.0f, 2.0f, 2.0f},   //
      {4.0f, 1.0f, 0.0f, 2.0f, 0.0f},   // no voice crosses to the other line
      {0.0f, 1.0f, 1.0f, 0.5f, 0.5f},   // clamped to 1
      {9.0f, 1.0f, 1.0f, 2.0f, 2.0f},   // clamped to 4
      {2.5f, 1.0f, 1.0f, 1.5f, 1.5f},   // halves round away from zero
      {kNaN, 1.0f, 1.0f, 0.5f, 0.5f},   // one voice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "voices " << c.voices << " in " << c.in_left << "/" << c.in_right);
    const ModBank bank("chor1", {{"voices", c.voices}, {"depth", 0.0f}, {"mix", 1.0f}});
    FxUnitPtr unit = make_mod_unit("chor1", 48000.0f);
    const Stereo out = run_mod_unit(*unit, bank, 48000.0f, impulse_pair(800, c.in_left, c.in_right));
    EXPECT_EQ(out.left[720], c.out_left);
    EXPECT_EQ(out.right[720], c.out_right);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      if (i == 720) continue;
      ASSERT_EQ(out.left[i], 0.0f) << i;
      ASSERT_EQ(out.right[i], 0.0f) << i;
    }
  }
}

// Each ensemble voice stands at its own base delay (12, 22 … 62 ms), so an
// impulse shows every voice's gain on each side: the first voice left of
// centre by the width, the last right of it, no normalisation by count.
TEST(EnsembleUnit, VoicesAreSpreadAcrossTheWidth) {
  struct Case {
    float voices;
    float width;
    std::vector<float> left;
    std::vector<float> right;
  };
  const std::vector<Case> cases = {
      {2.0f, 1.0f, {1, 0}, {0, 1}},
      {2.0f, 0.0f, {1, 1}, {1, 1}},
      {2.0f, 0.5f, {1, 0.5f}, {0.5f, 1}},
      {3.0f, 1.0f, {1, 1, 0}, {0, 1, 1}},
      {6.0f, 1.0f, {1, 1, 1, 0.8f, 0.4f, 0}, {0, 0.4f, 0.8f, 1, 1, 1}},
      {6.0f, 0.0f, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
      {1.0f, 1.0f, {1, 0}, {0, 1}},                                       // at least 2 voices
      {7.0f, 1.0f, {1, 1, 1, 0.8f, 0.4f, 0}, {0, 0.4f, 0.8f, 1, 1, 1}},  // at most 6
      {kNaN, 1.0f, {1, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "voices " << c.voices << " width " << c.width);
    const ModBank bank("ens1", {{"voices", c.voices}, {"width", c.width}, {"detune", 0.0f}, {"mix", 1.0f}});
    FxUnitPtr unit = make_mod_unit("ens1", 48000.0f);
    const Stereo out = run_mod_unit(*unit, bank, 48000.0f, impulse_pair(3200, 1.0f, 1.0f));
    std::vector<float> want_left(out.left.size(), 0.0f);
    std::vector<float> want_right(out.right.size(), 0.0f);
    for (std::size_t k = 0; k < c.left.size(); ++k) {
      want_left[576 + 480 * k] = c.left[k];
      want_right[576 + 480 * k] = c.right[k];
    }
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_NEAR(out.left[i], want_left[i], 1e-6f) << "left " << i;
      ASSERT_NEAR(out.right[i], want_right[i], 1e-6f) << "right " << i;
    }
  }
}

// The sum of a stretch of output (the gain of the echoes in it) and where
// the stretch's weight sits.
struct EchoWindow {
  double gain = 0.0;
  double centre = 0.0;
};

EchoWindow echo_in(const std::vector<float>& x, std::size_t from, std::size_t to) {
  EchoWindow window;
  double moment = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    window.gain += x[i];
    moment += static_cast<double>(i) * x[i];
  }
  window.centre = window.gain != 0.0 ? moment / window.gain : 0.0;
  return window;
}

// At full depth each chorus voice starts its sweep at its own quarter turn:
// voice 1 at 15 ms, voice 2 at 25 ms, voice 3 at 15 ms and voice 4 at 5 ms
// (the slow rate moves them a few samples while the impulse travels).
TEST(ChorusUnit, FullDepthSweepsFiveToTwentyFiveMilliseconds) {
  const ModBank bank("chor1", {{"voices", 4.0f}, {"depth", 1.0f}, {"rate", 0.05f}, {"mix", 1.0f}});
  FxUnitPtr unit = make_mod_unit("chor1", 48000.0f);
  const Stereo out = run_mod_unit(*unit, bank, 48000.0f, impulse_pair(1400, 1.0f, 1.0f));
  struct Expect {
    const char* what;
    const std::vector<float>* side;
    std::size_t from;
    std::size_t to;
    double gain;
    double centre;
  };
  const Expect expects[] = {
      {"left: voice 4 at half level", &out.left, 100, 400, 0.5, 240.0},
      {"left: voices 1 and 3", &out.left, 600, 900, 1.5, 720.0},
      {"left: nothing late", &out.left, 1000, 1400, 0.0, 0.0},
      {"right: voice 4 at half level", &out.right, 100, 400, 0.5, 240.0},
      {"right: voice 3 at half level", &out.right, 600, 900, 0.5, 720.0},
      {"right: voice 2", &out.right, 1000, 1400, 1.0, 1200.0},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.what);
    const EchoWindow window = echo_in(*e.side, e.from, e.to);
    EXPECT_NEAR(window.gain, e.gain, 0.02);
    if (e.gain != 0.0) {
      EXPECT_NEAR(window.centre, e.centre, 4.0);
    }
  }
}

// The flanger's LFO starts at the middle of its sweep: at full depth the
// first echo sits near (0.5 × 9.9 + 0.1) ms.
TEST(FlangerUnit, FullDepthStartsMidSweep) {
  const ModBank bank("flng1", {{"depth", 1.0f}, {"rate", 0.05f}, {"fb", 0.0f}, {"mix", 1.0f}});
  FxUnitPtr unit = make_mod_unit("flng1", 48000.0f);
  const Stereo out = run_mod_unit(*unit, bank, 48000.0f, impulse_pair(600, 1.0f, 1.0f));
  const auto at = std::max_element(out.left.begin(), out.left.end());
  EXPECT_NEAR(static_cast<double>(at - out.left.begin()), 0.00505 * 48000.0, 2.0);
  EXPECT_EQ(out.left, out.right);
}

// Mix moves over its 3 ms glide, not at once: with the line full of ones
// and the input silent, the output is the smoothed mix itself.
TEST(ModUnits, MixGlidesAfterTheFirstBlock) {
  struct Case {
    std::string_view place;
    RowValues at_rest;  // the first voice on the left, at its base delay
  };
  const Case cases[] = {
      {"chor1", {{"depth", 0.0f}, {"voices", 2.0f}}},
      {"ens1", {{"detune", 0.0f}, {"voices", 2.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    RowValues rows = c.at_rest;
    rows.emplace_back("mix", 0.0f);
    FxUnitPtr unit = make_mod_unit(c.place, 48000.0f);
    run_mod_unit(*unit, ModBank(c.place, rows), 48000.0f,
                 Stereo{std::vector<float>(4000, 1.0f), std::vector<float>(4000, 1.0f)});
    rows.back().second = 1.0f;
    const Stereo out = run_mod_unit(*unit, ModBank(c.place, rows), 48000.0f, impulse_pair(300, 0.0f, 0.0f));
    const double coefficient = 1.0 - std::exp(-1.0 / 144.0);
    EXPECT_NEAR(out.left[0], coefficient, 1e-6);
    EXPECT_NEAR(out.left[143], 1.0 - std::pow(1.0 - coefficient, 144.0), 1e-5);
    EXPECT_NEAR(out.left[143], 1.0 - std::exp(-1.0), 2e-3);
  }
}

// Tail and idle of each unit from its own formula at two rates. The idle
// span is the run of silent input after which the unit may sleep.
TEST(ModUnits, TailAndIdleFollowEachUnitsFormula) {
  struct Case {
    const char* name;
    std::string_view place;
    float rate;
    RowValues rows;
    std::uint32_t tail;
    std::uint32_t idle_span;
  };
  const std::vector<Case> cases = {
      // ceil(rate × (15 ms + 10 ms × depth)) + 2; idle after ceil(25 ms) + 16.
      {"chorus depth 1", "chor1", 48000.0f, {{"depth", 1.0f}}, 1202, 1216},
      {"chorus depth 1 96k", "chor1", 96000.0f, {{"depth", 1.0f}}, 2402, 2416},
      {"chorus depth 0", "chor1", 48000.0f, {{"depth", 0.0f}}, 722, 1216},
      {"chorus depth beyond 1", "chor1", 48000.0f, {{"depth", 5.0f}}, 1202, 1216},
      {"chorus mix 0", "chor1", 48000.0f, {{"depth", 1.0f}, {"mix", 0.0f}}, 0, 1216},
      {"chorus mix NaN", "chor1", 48000.0f, {{"mix", kNaN}}, 0, 1216},
      // ceil(65.7 ms) + 2; idle after ceil(65.7 ms) + 16.
      {"ensemble", "ens1", 48000.0f, {}, 3156, 3170},
      {"ensemble 96k", "ens1", 96000.0f, {{"voices", 6.0f}}, 6310, 6324},
      {"ensemble mix 0", "ens1", 48000.0f, {{"mix", 0.0f}}, 0, 3170},
      // (loop passes + 1) × (0.1 + 9.9 × depth) ms; the idle span is the
      // same ring-out under what the last sample ran with, plus 16.
      {"flanger fb 0", "flng1", 48000.0f, {{"depth", 1.0f}, {"fb", 0.0f}}, 480, 496},
      {"flanger fb 0.5", "flng1", 48000.0f, {{"depth", 1.0f}, {"fb", 0.5f}}, 5280, 5296},
      {"flanger fb -0.5", "flng1", 48000.0f, {{"depth", 1.0f}, {"fb", -0.5f}}, 5280, 5296},
      {"flanger fb 0 96k", "flng1", 96000.0f, {{"depth", 1.0f}, {"fb", 0.0f}}, 960, 976},
      {"flanger fb 0.5 96k", "flng1", 96000.0f, {{"depth", 1.0f}, {"fb", 0.5f}}, 10560, 10576},
      // 135 passes at 0.95; in f64, 136 × 10 / 1000 lands a hair above 1.36,
      // so the tail rounds up one sample more than the idle span's order.
      {"flanger fb beyond 0.95", "flng1", 48000.0f, {{"depth", 1.0f}, {"fb", 3.0f}}, 65281, 65296},
      {"flanger depth 0", "flng1", 48000.0f, {{"depth", 0.0f}, {"fb", 0.0f}}, 5, 21},
      {"flanger mix 0", "flng1", 48000.0f, {{"depth", 1.0f}, {"fb", 0.5f}, {"mix", 0.0f}}, 0, 5296},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModBank bank(c.place, c.rows);
    FxUnitPtr unit = make_mod_unit(c.place, c.rate);
    const FxContext context{c.rate, 120.0f, 1};
    EXPECT_EQ(unit->tail_len(bank.view(), context), c.tail);

    EXPECT_TRUE(unit->is_idle()) << "after construction";
    run_mod_unit(*unit, bank, c.rate, Stereo{std::vector<float>(300, 0.5f), std::vector<float>(300, -0.5f)});
    EXPECT_FALSE(unit->is_idle()) << "right after sound";
    run_mod_unit(*unit, bank, c.rate,
                 Stereo{std::vector<float>(c.idle_span - 1, 9e-7f), std::vector<float>(c.idle_span - 1, 0.0f)});
    EXPECT_FALSE(unit->is_idle()) << "one sample short of the idle span";
    run_mod_unit(*unit, bank, c.rate, impulse_pair(1, 0.0f, 0.0f));
    EXPECT_TRUE(unit->is_idle()) << "after the idle span";
    run_mod_unit(*unit, bank, c.rate, impulse_pair(1, 0.0f, 2e-6f));
    EXPECT_FALSE(unit->is_idle()) << "one loud sample";
    unit->reset();
    EXPECT_TRUE(unit->is_idle()) << "after reset";
  }
}

TEST(ModUnits, CostFollowsTheVoiceCount) {
  struct Case {
    std::string_view place;
    float voices;
    float cost;
  };
  const Case cases[] = {
      {"chor1", 1.0f, 12.0f}, {"chor1", 2.0f, 21.0f}, {"chor1", 4.0f, 39.0f}, {"chor1", 0.0f, 12.0f},
      {"chor1", 9.0f, 39.0f}, {"chor1", 2.5f, 30.0f}, {"chor1", kNaN, 12.0f}, {"ens1", 2.0f, 25.0f},
      {"ens1", 3.0f, 35.0f},  {"ens1", 6.0f, 65.0f},  {"ens1", 1.0f, 25.0f},  {"ens1", 7.0f, 65.0f},
      {"ens1", kNaN, 25.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.place << " voices " << c.voices);
    const ModBank bank(c.place, {{"voices", c.voices}});
    EXPECT_EQ(make_mod_unit(c.place, 48000.0f)->cost(bank.view()), c.cost);
  }
  EXPECT_EQ(make_mod_unit("flng1", 48000.0f)->cost(ModBank("flng1", {}).view()), 13.0f);
}

// Negative feedback at the comb's resonance (a quarter of the rate against a
// delay of 2 samples) would build to 20 times the input; the line stops at
// ±8. A feedback row beyond the range plays as ±0.95: below the stop the
// build-up settles at 1 / (1 − 0.95) times the input.
TEST(FlangerUnit, FeedbackAndTheLineAreHeldInRange) {
  struct Case {
    float fb;
    float amplitude;
    bool alternating;  // 1, 0, −1, 0 … else a steady input
    float peak;
  };
  const Case cases[] = {
      {-0.95f, 1.0f, true, 8.0f},
      {0.95f, 1.0f, false, 8.0f},
      {-0.95f, 0.1f, true, 2.0f},
      {-5.0f, 0.1f, true, 2.0f},
      {5.0f, 0.1f, false, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fb " << c.fb << " amplitude " << c.amplitude);
    const ModBank bank("flng1", {{"fb", c.fb}, {"depth", 0.0f}, {"mix", 1.0f}});
    FxUnitPtr unit = make_mod_unit("flng1", 16000.0f);
    Stereo signal{std::vector<float>(4000), std::vector<float>(4000)};
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
      const float phase[4] = {1.0f, 0.0f, -1.0f, 0.0f};
      signal.left[i] = c.amplitude * (c.alternating ? phase[i % 4] : 1.0f);
      signal.right[i] = -signal.left[i];
    }
    // At mix 1 the output is the line read at a whole delay: the stored values.
    const Stereo out = run_mod_unit(*unit, bank, 16000.0f, signal);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_LE(std::fabs(out.left[i]), 8.0f) << i;
      ASSERT_LE(std::fabs(out.right[i]), 8.0f) << i;
      peak = std::max(peak, std::fabs(out.left[i]));
    }
    EXPECT_NEAR(peak, c.peak, c.peak * 1e-3f);
    // Settled there, not only passing through.
    float settled = 0.0f;
    for (std::size_t i = out.left.size() - 4; i < out.left.size(); ++i) settled = std::max(settled, std::fabs(out.left[i]));
    EXPECT_NEAR(settled, c.peak, c.peak * 1e-3f);
  }
}

// A reset unit plays exactly as a fresh one: lines, LFOs, smoothers and the
// LFO's renormalising count all start over.
TEST(ModUnits, ResetPlaysLikeAFreshUnit) {
  struct Case {
    std::string_view place;
    RowValues played;
    RowValues before;
  };
  const Case cases[] = {
      {"chor1", {{"voices", 3.0f}, {"depth", 0.8f}, {"rate", 3.0f}, {"mix", 0.7f}},
       {{"voices", 4.0f}, {"depth", 0.1f}, {"rate", 9.0f}, {"mix", 0.2f}}},
      {"ens1", {{"voices", 5.0f}, {"detune", 1.0f}, {"width", 0.6f}, {"mix", 0.7f}},
       {{"voices", 2.0f}, {"detune", 0.2f}, {"width", 0.0f}, {"mix", 0.2f}}},
      {"flng1", {{"rate", 3.0f}, {"depth", 0.8f}, {"fb", -0.7f}, {"mix", 0.7f}},
       {{"rate", 3.0f}, {"depth", 0.1f}, {"fb", 0.9f}, {"mix", 0.2f}}},
  };
  Stereo probe{std::vector<float>(3000), std::vector<float>(3000)};
  for (std::size_t i = 0; i < probe.left.size(); ++i) {
    probe.left[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    probe.right[i] = static_cast<float>(std::cos(0.031 * static_cast<double>(i)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const ModBank bank(c.place, c.played);
    FxUnitPtr fresh = make_mod_unit(c.place, 48000.0f);
    const Stereo want = run_mod_unit(*fresh, bank, 48000.0f, probe);

    FxUnitPtr used = make_mod_unit(c.place, 48000.0f);
    run_mod_unit(*used, ModBank(c.place, c.before), 48000.0f, probe, 77);
    used->reset();
    const Stereo got = run_mod_unit(*used, bank, 48000.0f, probe);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
  }
}

TEST(ModUnits, AudioThreadCallsAllocateNothing) {
  const std::pair<std::string_view, RowValues> cases[] = {
      {"chor1", {{"voices", 4.0f}, {"depth", 1.0f}, {"rate", 7.0f}}},
      {"ens1", {{"voices", 6.0f}, {"detune", 1.0f}}},
      {"flng1", {{"depth", 1.0f}, {"rate", 7.0f}, {"fb", 0.9f}}},
  };
  for (const auto& [place, rows] : cases) {
    SCOPED_TRACE(place);
    const ModBank bank(place, rows);
    FxUnitPtr unit = make_mod_unit(place, 44100.0f);
    const FxContext context{44100.0f, 120.0f, 1};
    std::vector<float> left(300, 0.25f);
    std::vector<float> right(300, -0.25f);
    engine::test::CountedHeapCalls heap;
    for (const std::size_t count : {256u, 17u, 1u, 300u}) {
      unit->process(bank.view(), context, std::span<float>(left).first(count), std::span<float>(right).first(count));
      (void)unit->is_idle();
      (void)unit->tail_len(bank.view(), context);
      (void)unit->cost(bank.view());
    }
    unit->reset();
    unit->process(bank.view(), context, left, right);
    EXPECT_EQ(heap.calls(), 0u);
  }
}

}  // namespace
}  // namespace pellam::mod_units_test
