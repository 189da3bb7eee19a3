#pragma once
// The built-in Norb44 design, as the plug-in builds it, for the voice's tests.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/engine.h"

namespace engine::test {

inline const EngineDesign& builtin_norb44_design() {
  static const EngineDesign design = [] {
    auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(),
                                        std::nullopt);
    if (!built) ADD_FAILURE() << built.error();
    return built ? built->design() : EngineDesign{};
  }();
  return design;
}

// The built-in design as a build with every feature switched on would make
// it: no control reads its default whatever its value.
inline const EngineDesign& norb44_design_all_features() {
  static const EngineDesign design = [] {
    EngineDesign d = builtin_norb44_design();
    d.views.clear();
    return d;
  }();
  return design;
}

// The built-in design with `values` stored in its document, as a panel
// edit leaves them.
inline EngineDesign norb44_design_storing(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = builtin_norb44_design();
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  return design;
}

}  // namespace engine::test
