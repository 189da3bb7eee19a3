#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/split.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// A model of the family on its own table, with `values` stored for both
// patches.
EngineDesign octet_table_design(std::string_view feature, const std::vector<std::pair<std::string, double>>& values) {
  EngineDesign design;
  design.features.push_back(test::feature_on(feature));
  design.features.push_back(test::feature_on("oscillator"));
  if (feature == "horn") {
    horn_controls(design.controls.edit());
  } else if (feature == "split") {
    split_controls(design.controls.edit(), {});
  } else {
    octet_controls(design.controls.edit());
  }
  design.build_features = 0x140;
  for (const auto& [name, value] : values) {
    for (const std::string prefix : {"upper.", "lower."}) design.document.controls[prefix + name] = value;
  }
  return design;
}

TEST(OctetExactFormulas, RendersStayWithinTheBoundOfTheExactPath) {
  // The ladder's tanh and prewarping and its cutoff's power as the envelope
  // and LFO move it, the drive's tanh, the bend and cross-mod powers on the
  // Octet; the LFO's sine on the Horn; the Split as its table sets it.
  const std::vector<std::pair<const char*, EngineDesign>> cases{
      {"octet", octet_table_design("octet", {{"mod_lfo", 0.4}, {"mod_env", 0.3}, {"mod_v1", 1.0},
                                             {"v1_xmod", 0.3}, {"mix_drive", 1.0}, {"vcf_res", 0.7},
                                             {"vcf_lfo", 0.4}, {"vcf_env", 0.6}})},
      {"horn", octet_table_design("horn", {{"lfo_sine", 1.0}, {"vcf_lfo", 0.5}, {"vcf_res", 0.6}})},
      {"split", octet_table_design("split", {{"vcf_res", 0.6}})},
  };
  for (const auto& [name, design] : cases) {
    const test::ExactBound bound = test::exact_bound_of(design);
    EXPECT_GT(bound.peak, 0.01) << name;
    EXPECT_LT(bound.difference_db, test::kExactRenderBoundDb) << name;
    // A render the faster forms leave the same would prove nothing either.
    EXPECT_GT(bound.difference_db, -400.0) << name;
  }
}

}  // namespace
}  // namespace engine
