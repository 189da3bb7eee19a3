#pragma once
// Patches built by hand for the tests: a design with a few controls,
// stored values and cords, its modules read from a small text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/models/modular/patch/patch.h"

namespace engine::test {

struct PatchControlSpec {
  std::string_view name;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
};

struct PatchRig {
  EngineDesign design;
  TrimmedSlots values;
  std::shared_ptr<const PatchPrototype> patch;

  // Builds the patch again from the document's cords and values.
  void build() {
    values = TrimmedSlots(design);
    const std::vector<PatchCord> cords = design_cords(design);
    patch = build_patch_prototype(design, cords, values);
  }
};

inline PatchRig patch_rig(std::string_view modules, std::vector<PatchControlSpec> controls = {},
                          std::vector<std::pair<std::string, double>> stored = {},
                          std::vector<PatchCord> cords = {}) {
  PatchRig rig;
  auto read = read_design_modules(modules);
  EXPECT_TRUE(read.has_value()) << (read ? std::string() : read.error().message);
  if (read) rig.design.modules = std::move(*read);
  for (const PatchControlSpec& spec : controls) {
    rig.design.controls.push_back(
        Control::make("test", spec.name, spec.name, spec.min, spec.max, spec.default_value, "", ""));
  }
  for (const auto& [name, value] : stored) rig.design.document.controls[name] = value;
  for (auto& cord : cords) rig.design.document.patches.insert(std::move(cord));
  rig.build();
  return rig;
}

// The index of module `id` in the patch; fails the test when there is none.
inline std::uint32_t patch_module(const PatchPrototype& patch, const std::string& id) {
  const auto found = patch.ids.find(id);
  EXPECT_NE(found, patch.ids.end()) << id;
  return found == patch.ids.end() ? 0 : found->second;
}

// The flat slot of `param` in module `id`; fails the test when there is none.
inline std::size_t patch_slot(const PatchPrototype& patch, const std::string& id, std::string_view param) {
  const PatchModule& module = patch.modules[patch_module(patch, id)];
  for (std::size_t k = 0; k < module.slot_names.size(); ++k) {
    if (module.slot_names[k] == param) return module.slot_base + k;
  }
  ADD_FAILURE() << id << " has no slot " << param;
  return 0;
}

}  // namespace engine::test
