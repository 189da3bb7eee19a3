#include "engine/src/dsp/exact_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/models/generic/voice/tests/pin_test_design.h"
#include "engine/src/models/generic/voice/tests/titan_test_design.h"
#include "engine/src/models/generic/voice/tests/wave_test_design.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/models/table/tests/table_test_design.h"

namespace engine {
namespace {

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

}  // namespace
}  // namespace engine
