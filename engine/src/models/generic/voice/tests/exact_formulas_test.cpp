#include "engine/src/models/generic/voice/exact_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/models/generic/voice/tests/pin_test_design.h"
#include "engine/src/models/generic/voice/tests/titan_test_design.h"
#include "engine/src/models/generic/voice/tests/wave_test_design.h"
#include "engine/src/models/generic/voice/voice_math.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/models/table/tests/table_test_design.h"

namespace engine {
namespace {

// How far `fast` is from `exact`, in ulps of the 32-bit float nearest it.
double float_ulps(double fast, long double exact) {
  const float nearest = std::fabs(static_cast<float>(exact));
  if (nearest == 0.0F) return std::fabs(static_cast<long double>(fast) - exact) > 1e-40L ? 1e9 : 0.0;
  const double ulp = std::nextafter(nearest, std::numeric_limits<float>::infinity()) - nearest;
  return static_cast<double>(std::fabs(static_cast<long double>(fast) - exact)) / ulp;
}

constexpr long double kTestTwoPi = 6.283185307179586476925286766559L;

TEST(VoiceMath, TanhIsWithinAFifthOfAFloatUlpAcrossTheRange) {
  double worst = 0.0;
  // Dense over the saturators' working range, through the switch at 0.25,
  // then tiny and huge magnitudes of both signs.
  for (int i = -200000; i <= 200000; ++i) {
    const double x = static_cast<double>(i) * 1e-4 + 3.1e-9;
    worst = std::max(worst, float_ulps(voice_tanh(x), std::tanh(static_cast<long double>(x))));
  }
  for (double a = 1e-300; a < 1e3; a *= 1.01) {
    for (const double x : {a, -a}) {
      worst = std::max(worst, float_ulps(voice_tanh(x), std::tanh(static_cast<long double>(x))));
    }
  }
  EXPECT_LT(worst, 0.2);
  EXPECT_EQ(voice_tanh(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(voice_tanh(-std::numeric_limits<double>::infinity()), -1.0);
  EXPECT_TRUE(std::isnan(voice_tanh(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(voice_tanh(0.0), 0.0);
}

TEST(VoiceMath, SineOfTurnsIsWithinAFifthOfAFloatUlpAndOneE15OfFullScale) {
  double worst_ulps = 0.0;
  double worst_value = 0.0;
  // An oscillator's phases, over a turn either side and the wrap points.
  for (int i = -1000000; i <= 2000000; ++i) {
    const double turns = static_cast<double>(i) * 1e-6 + 2.7e-8;
    const long double exact = std::sin(kTestTwoPi * static_cast<long double>(turns));
    const double fast = voice_sin_turns(turns);
    worst_ulps = std::max(worst_ulps, float_ulps(fast, exact));
    worst_value = std::max(worst_value, static_cast<double>(std::fabs(fast - exact)));
  }
  EXPECT_LT(worst_ulps, 0.2);
  EXPECT_LT(worst_value, 1e-15);
  for (const double turns : {0.0, 0.5, 1.0, -0.5}) EXPECT_EQ(std::fabs(voice_sin_turns(turns)), 0.0) << turns;
  EXPECT_NEAR(voice_sin_turns(0.25), 1.0, 1e-15);
  EXPECT_NEAR(voice_sin_turns(0.75), -1.0, 1e-15);
}

// Both channels of an engine's render: four keys held for three seconds,
// then released for one.
std::vector<float> render_held(const EngineDesign& design, bool exact) {
  set_exact_formulas(exact);
  Engine engine(design);
  engine.prepare(48000.0);
  for (const double note : {36.0, 48.0, 55.0, 64.0}) (void)engine.note_on(note, 48000.0, false);
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<float> both;
  for (int block = 0; block < 750; ++block) {
    if (block == 562) {
      for (const double note : {36.0, 48.0, 55.0, 64.0}) engine.note_off(note);
    }
    engine.render(left, right);
    both.insert(both.end(), left.begin(), left.end());
    both.insert(both.end(), right.begin(), right.end());
  }
  set_exact_formulas(false);
  return both;
}

struct BoundCase {
  const char* name;
  EngineDesign design;
};

TEST(ExactFormulas, RendersStayWithinTheBoundOfTheExactPath) {
  // Each with the parts of its voice that take a faster form switched on:
  // the Titan's pulse width, ring, vibrato and tremolo sines and its
  // ladder's tanh; the Pin's skewed sines, its third oscillator's sine and
  // the external input's tanh; the Wave's drive and its filter held while
  // the envelope settles; the Stack's ladder and feedback tanh and its
  // held tuning, poly and unison; the Table's sub sine and ladder tanh.
  EngineDesign titan = test::titan_test_design();
  test::store(titan, {{"l1_pwm", 1.0}, {"l1_pwm_depth", 0.6}, {"l1_rng", 1.0}, {"ring_lvl", 0.5},
                      {"l1_vib", 1.0}, {"vib_depth", 0.5}, {"trem_depth", 0.5}, {"l1_lpf_res", 0.7}});
  EngineDesign pin = test::pin_test_design();
  test::store(pin, {{"osc1_sym", 0.3}, {"osc2_sym", 0.8}, {"osc3_level", 0.2}, {"in_level1", 0.6}});
  EngineDesign wave = test::wave_test_design();
  test::store(wave, {{"filter_drive", 0.6}});
  EngineDesign table = test::table_test_design();
  test::store(table, {{"sub_level", 0.5}, {"resonance", 0.6}});
  const std::vector<BoundCase> cases{{"titan", titan},
                                     {"pin", pin},
                                     {"wave", wave},
                                     {"stack poly", test::stack_test_design(0)},
                                     {"stack unison", test::stack_test_design(1)},
                                     {"table", table}};
  for (const BoundCase& c : cases) {
    const std::vector<double> exact = [&] {
      const std::vector<float> f = render_held(c.design, true);
      return std::vector<double>(f.begin(), f.end());
    }();
    const std::vector<float> fast = render_held(c.design, false);
    double peak = 0.0;
    for (const double x : exact) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01) << c.name;  // a silent pair would prove nothing
    EXPECT_LT(test::difference_dbfs(fast, exact), test::kExactRenderBoundDb) << c.name;
  }
}

TEST(ExactFormulas, TheSwitchGivesTheLibraryFunctions) {
  for (const double x : {-3.0, -0.1, 0.0, 0.2, 1.7, 25.0}) EXPECT_EQ(voice_tanh(x, true), std::tanh(x)) << x;
  for (const double t : {-0.3, 0.0, 0.1, 0.7, 1.2}) {
    EXPECT_EQ(voice_sin_turns(t, true), std::sin(2.0 * std::numbers::pi * t)) << t;
  }
}

}  // namespace
}  // namespace engine
