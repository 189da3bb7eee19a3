// The built-in design as the engine binds it, against the documents the
// plug-in publishes for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/engine.h"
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

const engine::DesignFeature& feature(const engine::EngineDesign& design, std::string_view name) {
  const auto found = std::ranges::find(design.features, name, &engine::DesignFeature::name);
  EXPECT_NE(found, design.features.end()) << name;
  return *found;
}

TEST(BuiltinDesign, TheNorb44StageIsTheCataloguesComponent) {
  const engine::EngineDesign design = builtin_design();
  const engine::DesignFeature& norb44 = feature(design, "norb44");
  ASSERT_TRUE(norb44.on());
  const engine::DesignComponent& component = design.components[*norb44.component];
  const auto stage = std::ranges::find(design.stages, component.id, &engine::StageEntry::id);
  ASSERT_NE(stage, design.stages.end());
  EXPECT_EQ(norb44.label, component.name);
  EXPECT_EQ(norb44.note, stage->provenance +
                             ": the compiled IR draws no block for this stage; the engine added \"" +
                             component.name + "\" for it — " + stage->text + ", page(s) 1");
  ASSERT_FALSE(component.notes.empty());
  EXPECT_EQ(component.notes.front(), stage->provenance + ": " + stage->text);
  EXPECT_EQ(component.block, stage->block);
  EXPECT_EQ(component.index, static_cast<std::size_t>(*norb44.component));
}

TEST(BuiltinDesign, ComponentsCarryTheirKindsBlocksAndNets) {
  const engine::EngineDesign design = builtin_design();
  ASSERT_EQ(design.components.size(), design.ir.components.size());
  const engine::DesignComponent& filter = design.components[*feature(design, "filter").component];
  EXPECT_EQ(filter.name, "FILTER_LEFT_A");
  EXPECT_EQ(filter.kind, "filter");
  ASSERT_FALSE(filter.kinds.empty());
  EXPECT_EQ(filter.kinds.front(), filter.kind);
  EXPECT_FALSE(filter.nets.empty());
  EXPECT_TRUE(std::ranges::is_sorted(filter.nets));
  EXPECT_FALSE(filter.modelling_notes.empty());
  for (std::size_t i = 0; i < design.components.size(); ++i) {
    EXPECT_EQ(design.components[i].index, i);
    EXPECT_EQ(design.components[i].id, design.ir.components[i].id);
  }
}

TEST(BuiltinDesign, TheNorb44TableSitsOnceWithItsSwitchedOffViews) {
  const engine::EngineDesign design = builtin_design();
  std::set<std::string_view> names;
  for (const engine::Control& control : design.controls) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
  }
  EXPECT_EQ(design.views, engine::norb44_switched_off_controls(design.build_features));
  EXPECT_FALSE(design.views.empty());
  for (const engine::SwitchedOffControl& view : design.views) {
    EXPECT_FALSE(engine::control_in_use(design, view.control)) << view.control;
  }
  EXPECT_EQ(design.tapers.size(), design.controls.size());
}

TEST(BuiltinDesign, TheDocumentStoreHoldsExactlyTheControlsInUse) {
  auto engine = engine::Engine::from_documents(engine::builtin_netlist_text(),
                                               engine::builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(engine.has_value()) << engine.error();
  const std::set<std::string> published = published_names();
  for (const engine::Control& control : engine->design().controls) {
    EXPECT_EQ(engine->document_store().find_control(control.name) != nullptr,
              published.contains(std::string(control.name)))
        << control.name;
  }
}

}  // namespace
}  // namespace norb44
