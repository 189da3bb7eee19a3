#include "engine/src/dsp/exact_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/clav_test_design.h"
#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/models/generic/voice/tests/partials_test_design.h"
#include "engine/src/models/generic/voice/tests/pin_test_design.h"
#include "engine/src/models/generic/voice/tests/titan_test_design.h"
#include "engine/src/models/generic/voice/tests/two_osc_test_design.h"
#include "engine/src/models/generic/voice/tests/wave_test_design.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/models/table/tests/table_test_design.h"
#include "engine/src/models/vector/tests/vector_test_design.h"

namespace engine {
namespace {

struct BoundCase {
  const char* name;
  EngineDesign design;
};

TEST(ExactFormulas, RendersStayWithinTheBoundOfTheExactPath) {
  // Each with the parts of its voice that take a faster form switched on:
  // the Titan's pulse width, ring, vibrato and tremolo sines, its ladder's
  // tanh, step and stages and its mix's scale; the Pin's skewed sines, its
  // third oscillator's sine and the external input's tanh; the Wave's drive,
  // its envelopes' running powers, its vibrato's and cutoff's powers of two
  // and its filter designed from tan and held while the envelope settles,
  // also at full resonance under a full envelope, where a held cutoff is
  // heard the most, and with its LFO's sine; the Stack's ladder and feedback
  // tanh and its held tuning, poly, mono and unison; the Table's sub sine and
  // ladder tanh; the Partials' chorus sine as its design has it; the Clav's
  // partials as turned phasors; the Vector's cutoff powers of two, tan and
  // ladder tanh and its chorus sines, also with the LFO on its pitch and
  // cutoff at a high resonance; the two-oscillator voice's envelope powers
  // and chorus sine, also with its envelope moving the filter.
  EngineDesign titan = test::titan_test_design();
  test::store(titan, {{"l1_pwm", 1.0}, {"l1_pwm_depth", 0.6}, {"l1_rng", 1.0}, {"ring_lvl", 0.5},
                      {"l1_vib", 1.0}, {"vib_depth", 0.5}, {"trem_depth", 0.5}, {"l1_lpf_res", 0.7}});
  // The layer alone runs the one-layer frame; filter envelopes swept over
  // their whole range, up in one layer and down in the other, move the
  // ladder's step through every cutoff.
  EngineDesign titan_alone = titan;
  test::store(titan_alone, {{"layer_mode", 1.0}});
  EngineDesign titan_swept = test::titan_test_design();
  test::store(titan_swept, {{"l1_vcf_il", 0.0}, {"l1_vcf_al", 1.0}, {"l2_vcf_il", 1.0}, {"l2_vcf_al", 0.0},
                            {"l1_vcf_atk", 0.7}, {"l2_vcf_atk", 0.7}});
  EngineDesign pin = test::pin_test_design();
  test::store(pin, {{"osc1_sym", 0.3}, {"osc2_sym", 0.8}, {"osc3_level", 0.2}, {"in_level1", 0.6}});
  EngineDesign wave = test::wave_test_design();
  test::store(wave, {{"filter_drive", 0.6}});
  EngineDesign wave_resonant = test::wave_test_design();
  test::store(wave_resonant,
              {{"filter_drive", 0.6}, {"resonance", 1.0}, {"filter_env", 1.0}, {"cutoff", 0.4}, {"lfo_wave", 0.0}});
  EngineDesign table = test::table_test_design();
  test::store(table, {{"sub_level", 0.5}, {"resonance", 0.6}});
  const EngineDesign vector_swept =
      test::vector_test_design({{"lfo_pitch", 1.0}, {"lfo_filter", 1.0}, {"lfo_depth", 0.6}, {"vcf_res", 0.9}});
  EngineDesign two_osc_swept = test::two_osc_test_design();
  test::store(two_osc_swept, {{"env_mod", 0.6}, {"resonance", 0.5}, {"decay", 0.3}});
  const std::vector<BoundCase> cases{{"titan", titan},
                                     {"titan layer I alone", titan_alone},
                                     {"titan swept", titan_swept},
                                     {"pin", pin},
                                     {"wave", wave},
                                     {"wave resonant", wave_resonant},
                                     {"stack poly", test::stack_test_design(0)},
                                     {"stack mono", test::stack_test_design(1)},
                                     {"stack unison", test::stack_test_design(2)},
                                     {"table", table},
                                     {"partials", test::partials_test_design()},
                                     {"clav", test::clav_test_design()},
                                     {"vector", test::vector_test_design()},
                                     {"vector swept", vector_swept},
                                     {"two-osc", test::two_osc_test_design()},
                                     {"two-osc swept", two_osc_swept}};
  for (const BoundCase& c : cases) {
    const test::ExactBound bound = test::exact_bound_of(c.design);
    EXPECT_GT(bound.peak, 0.01) << c.name;
    EXPECT_LT(bound.difference_db, test::kExactRenderBoundDb) << c.name;
  }
}

}  // namespace
}  // namespace engine
