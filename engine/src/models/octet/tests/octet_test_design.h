#pragma once
// The Octet family's designs built by hand: the model's feature and every
// control of its table, opened to the whole number line with a default of
// 0, so that a reader's mapping sees the values a test gives as they are
// (a control's own range would clamp them first). The Quint's table leaves
// its filter and volume to the panel; the design adds those rows.

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/split.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/non_finite.h"

namespace engine::test {

inline EngineDesign octet_family_design(std::string_view feature) {
  EngineDesign design = design_with({feature});
  if (feature == "horn") {
    horn_controls(design.controls.edit());
  } else if (feature == "split") {
    split_controls(design.controls.edit(), {});
  } else if (feature == "quint") {
    quint_controls(design.controls.edit());
    for (const std::string_view name : {"cutoff", "resonance", "env_mod", "volume"}) {
      design.controls.push_back(Control::make("test", name, name, 0, 1, 0, "", ""));
    }
  } else {
    octet_controls(design.controls.edit());
  }
  for (Control& control : design.controls.edit()) {
    control.min = -kInf;
    control.max = kInf;
    control.default_value = 0.0;
  }
  return design;
}

// The control's default, which is what it reads with no value in the map:
// the one way a non-finite value reaches a mapping through control_value.
inline EngineDesign& octet_default(EngineDesign& design, std::string_view name, double value) {
  for (Control& control : design.controls.edit()) {
    if (control.name == name) control.default_value = value;
  }
  return design;
}

using OctetTestValues = std::vector<std::pair<std::string, double>>;

inline ControlValues octet_values(const OctetTestValues& values) {
  ControlValues map;
  for (const auto& [name, value] : values) map[name] = value;
  return map;
}

// A value for every control, different from control to control and
// crossing the switch points, stored in the document as a user would.
inline EngineDesign& octet_store_spread(EngineDesign& design) {
  double v = 0.137;
  for (const Control& control : design.controls) {
    design.document.controls[std::string(control.name)] = v;
    v = v * 1.7 + 0.29;
    if (v > 4.0) v -= 4.3;
  }
  return design;
}

// Each sample of `out` from the second half on, where the filter's own
// output (`filtered`) is clearly heard, is `ratio` times it.
inline void expect_output_over_filter(const std::vector<float>& out, const std::vector<float>& filtered,
                                      double ratio) {
  std::size_t compared = 0;
  for (std::size_t i = out.size() / 2; i < out.size(); ++i) {
    if (std::abs(filtered[i]) < 0.01F) continue;
    EXPECT_NEAR(out[i] / filtered[i], ratio, 1e-5) << i;
    ++compared;
  }
  EXPECT_GT(compared, out.size() / 5);
}

}  // namespace engine::test
