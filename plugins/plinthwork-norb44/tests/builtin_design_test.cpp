// The built-in design as the engine binds it, against the documents the
// plug-in publishes for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "engine/src/builtin_manual_model.h"
#include "engine/src/builtin_netlist.h"
#include "engine/src/engine.h"
#include "engine/src/engine_design.h"
#include "engine/src/switched_off_controls.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/exported_records.h"

namespace norb44 {
namespace {

engine::EngineDesign builtin_design() {
  auto ir = engine::read_ir(engine::builtin_netlist_text());
  auto manual = engine::read_manual_model(engine::builtin_manual_model_text());
  auto design = engine::instantiate_design(std::move(*ir), std::move(*manual), std::nullopt);
  EXPECT_TRUE(design.has_value());
  return std::move(*design);
}

std::set<std::string> published_names() {
  std::set<std::string> names;
  for (const PublishedControl& control : published_parameters()) names.insert(control.name);
  return names;
}

TEST(BuiltinDesign, ControlsInUseAreThePublishedControls) {
  const engine::EngineDesign design = builtin_design();
  std::set<std::string> in_use;
  for (const std::string_view name : engine::controls_in_use(design)) in_use.emplace(name);
  const std::set<std::string> published = published_names();
  std::vector<std::string> only_in_use;
  std::vector<std::string> only_published;
  std::ranges::set_difference(in_use, published, std::back_inserter(only_in_use));
  std::ranges::set_difference(published, in_use, std::back_inserter(only_published));
  EXPECT_TRUE(only_in_use.empty()) << testing::PrintToString(only_in_use);
  EXPECT_TRUE(only_published.empty()) << testing::PrintToString(only_published);
}

}  // namespace
}  // namespace norb44
