#pragma once
// The Norb44 controls that a build leaves without their feature. A build can
// switch off groups of the voice's features one by one; the controls of a
// switched-off group stay in the control table (documents and presets keep
// naming them) and are listed here so that the design can hide them.

#include <cstdint>
#include <string_view>
#include <vector>

// The switches themselves (build_feature_on) live with the build features.
#include "engine/src/controls/build_features.h"

namespace engine {

// One control whose feature is off, with that feature's name. Both texts
// point into a constant table that lives as long as the process.
struct SwitchedOffControl {
  std::string_view control;
  std::string_view feature;

  bool operator==(const SwitchedOffControl&) const = default;
};

// The controls of the Norb44 control table whose feature is off in `flags`,
// in table order; empty when every feature is on. No control belongs to
// "filter_types": switching it off narrows ranges instead of hiding controls.
std::vector<SwitchedOffControl> norb44_switched_off_controls(std::uint32_t flags);

}  // namespace engine
