/*
 * Pins down the module type table: which names have a kind, which family each belongs to, and the
 * exact port lists. The port order matters beyond naming, since modular_wire turns a port's
 * position into an input index or a flat output number. The second test separates types that get
 * no kind at all from those that get the inert kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/src/models/modular/module/module_kind.h"

namespace engine {
namespace {

// Copies the span into a vector, which can be compared with the expected list as a whole, order
// included. The characters are not copied.
std::vector<std::string_view> patch_port_names(std::span<const std::string_view> list) {
  return {list.begin(), list.end()};
}

// Holds what is expected of one type name; the kind itself is not listed but looked up and checked
// through its family.
struct PatchKindRow {
  std::string_view type;
  ModuleFamily family;
  std::vector<std::string_view> inputs;
  std::vector<std::string_view> outputs;
};

TEST(ModuleKinds, EveryTypeHasItsPortsInOrderAndItsFamily) {
  const std::vector<PatchKindRow> rows = {
      {"oscillator", ModuleFamily::Generic, {"cv", "fm", "sync"}, {"sin", "tri", "saw", "sqr"}},
      {"noise", ModuleFamily::Generic, {}, {"out"}},
      {"sample-hold", ModuleFamily::Generic, {"in", "clk"}, {"out"}},
      {"ring", ModuleFamily::Generic, {"xin", "yin"}, {"out"}},
      {"filter-bank", ModuleFamily::Generic, {"in"}, {"out"}},
      {"mult", ModuleFamily::Generic, {"a0", "b0"}, {"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4"}},
      {"sequencer", ModuleFamily::Generic, {"clk", "rst"}, {"a", "b", "c", "gate"}},
      {"envelope", ModuleFamily::Generic, {"trig", "gate"}, {"out"}},
      {"mixer", ModuleFamily::Generic, {"in1", "in2", "in3", "in4"}, {"out", "inv"}},
      {"filter", ModuleFamily::Generic, {"in1", "in2", "cv1", "cv2", "key"}, {"out"}},
      {"vca", ModuleFamily::Generic, {"in", "cv"}, {"out"}},
      {"keyboard", ModuleFamily::Generic, {"note"}, {"cv", "trig", "gate"}},
      {"output", ModuleFamily::Generic, {"l", "r"}, {"ol", "or", "ph"}},
      {"plate-touch",
       ModuleFamily::Plate,
       {"hld", "gld"},
       {"o1", "o2", "o3", "o4", "o5", "o6", "sum", "prs", "gat", "pls"}},
      {"plate-lpg", ModuleFamily::Plate, {"in", "cv"}, {"out"}},
      {"ms20-keyboard", ModuleFamily::Ms20, {"pedal"}, {"cv", "trig", "gate"}},
      {"ms20-mg", ModuleFamily::Ms20, {"rate"}, {"tri", "sqr", "sel"}},
      {"ms20-vco", ModuleFamily::Ms20, {"freq"}, {"out", "ring", "wrap", "feed"}},
      {"ms20-noise", ModuleFamily::Ms20, {}, {"out"}},
      {"ms20-mixer", ModuleFamily::Ms20, {}, {"out"}},
      {"ms20-filters", ModuleFamily::Ms20, {"in", "hpcut", "lpcut"}, {"out"}},
      {"ms20-eg1", ModuleFamily::Ms20, {"trig"}, {"out"}},
      {"ms20-eg2", ModuleFamily::Ms20, {"trig"}, {"out"}},
      {"ms20-sh", ModuleFamily::Ms20, {"in"}, {"out"}},
      {"ms20-vca", ModuleFamily::Ms20, {"in", "gain"}, {"out"}},
      {"ms20-esp", ModuleFamily::Ms20, {"in"}, {"env", "fv", "trig"}},
      {"ms20-output", ModuleFamily::Ms20, {}, {"out"}},
  };
  // The trace names the type in a failure message, as all rows share the same checks.
  for (const PatchKindRow& row : rows) {
    SCOPED_TRACE(std::string(row.type));
    const std::optional<ModuleKind> kind = module_kind_for_type(row.type);
    // Has to stop the test on failure, because the lines below dereference `kind`.
    ASSERT_TRUE(kind.has_value());
    // A misspelt type would still have a kind, the inert one, so having a value is not proof that
    // the name is known.
    EXPECT_NE(*kind, ModuleKind::Inert);
    EXPECT_EQ(module_family(*kind), row.family);
    // Checks the separate ms20 predicate against the family column, so the two cannot disagree for
    // a listed type.
    EXPECT_EQ(is_ms20_kind(*kind), row.family == ModuleFamily::Ms20);
    // Ports are looked up by type name here, whereas modular_wire asks by kind.
    EXPECT_EQ(patch_port_names(module_inputs(row.type)), row.inputs);
    EXPECT_EQ(patch_port_names(module_outputs(row.type)), row.outputs);
  }
}

// The difference matters to modular_bind_values: a type with no kind takes no place among the
// patch's modules, while an inert one does and is counted.
TEST(ModuleKinds, UiAndUnknownAreLeftOutAndOtherTypesAreInert) {
  EXPECT_FALSE(module_kind_for_type("ui").has_value());
  EXPECT_FALSE(module_kind_for_type("unknown").has_value());
  // "Oscillator" shows that names are matched by case, and "ms20-sequencer" that the prefix alone
  // does not make a type known.
  for (const std::string_view type : {"banana", "ms20-sequencer", "Oscillator", ""}) {
    SCOPED_TRACE(std::string(type));
    // Comparing the optional with a kind also fails when it is empty, so no separate has_value
    // check is needed.
    ASSERT_EQ(module_kind_for_type(type), ModuleKind::Inert);
    EXPECT_EQ(module_family(ModuleKind::Inert), ModuleFamily::Inert);
    EXPECT_TRUE(module_inputs(type).empty());
    EXPECT_TRUE(module_outputs(type).empty());
  }
  // Types without a kind can still be asked for ports and answer with empty lists.
  EXPECT_TRUE(module_inputs("ui").empty());
  EXPECT_TRUE(module_outputs("unknown").empty());
}

}  // namespace
}  // namespace engine
