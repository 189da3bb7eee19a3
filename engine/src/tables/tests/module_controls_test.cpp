/*
 * Turns small modular documents, written as JSON, into controls and checks what each drawn knob
 * becomes. A document is dumped to text and read back through read_design_modules, then goes one
 * of two ways: into instantiate_design with the table fixture, where the design's finished control
 * list is inspected, or straight into design_control_pairs, which is tested on its own. The first
 * way covers names, ranges, starts, units, sources and notes. The second covers which drawn knobs
 * give way to a manual control that is already in use. The last test joins both on a whole design.
 */
#include "engine/src/tables/module_controls.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/controls/control_names.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;
using Json = nlohmann::json;

// The note a control gets when its document names no positions. A case with position names has a
// note of its own, and the MS-20 case adds the manual's words after this text.
constexpr std::string_view kModuleTestRange = "the design's own control, not the manual's: the range is the one its legend prints";

// A modular document of the given modules, under a fixed source.
Json module_test_document(Json modules, bool own_controls = false) {
  // The source "drawing.svg" comes back at the head of each expected source text in
  // module_test_want, so the two have to change together.
  return Json{{"study", "a study"}, {"keyId", "st"},          {"kind", "modular"},
              {"source", "drawing.svg"}, {"modules", std::move(modules)}, {"ownControls", own_controls}};
}

// Uses EXPECT and not ASSERT, because an ASSERT can only return from a void function. After a
// failed read the caller gets an empty DesignModules and goes on, with the failure already
// recorded.
DesignModules module_test_read(const Json& document) {
  auto modules = read_design_modules(document.dump());
  EXPECT_TRUE(modules.has_value()) << (modules ? "" : modules.error().message);
  return modules ? std::move(*modules) : DesignModules{};
}

// The design of the table fixture with the document; the document's
// controls are the last `count` of its list.
std::vector<Control> module_test_controls(const Json& document, std::size_t count) {
  // A new fixture for each call, since instantiate_design takes its two parts by move.
  test::DesignFixture fixture = test::read_design_fixture("table");
  auto design = instantiate_design(std::move(fixture.ir), std::move(fixture.manual), module_test_read(document));
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  // A list shorter than count would put the start before its beginning, so the result is empty
  // instead and the caller's size check reports it.
  if (!design || design->controls.size() < count) return {};
  // Copies the controls out, because the design is local and ends with this call.
  return {design->controls.end() - static_cast<std::ptrdiff_t>(count), design->controls.end()};
}

// One drawn knob, the module around it and the control it has to become.
struct ModuleControlCase {
  const char* what;
  // The id and type go into the module's JSON beside the control. The type matters to the result:
  // the same patch.hpf.cut knob gets a different note under "filter" and under "ms20-hpf".
  std::string_view module_id;
  std::string_view module_type;
  Json control;
  // Compared as a whole, so a case also fixes the fields its title does not mention.
  Control want;  // every field
};

// Builds the expected control from its parts. The source is set after construction and gets the
// common prefix here, so the cases spell out only what follows the dash.
Control module_test_want(std::string_view name, std::string label, double min, double max, double start,
                         std::string_view unit, std::string source, std::string note, PageList pages = {}) {
  Control c = Control::with_note(std::string(name), std::move(label), min, max, start, unit, std::move(note));
  c.source = "the design: drawing.svg \u2014 " + std::move(source);
  c.pages = std::move(pages);
  return c;
}

TEST(DesignModuleControls, EachDrawnControlBecomesTheDesignsOwn) {
  // The manual's note for this key is looked up and not written out, so the MS-20 case follows the
  // note's text and pages. The other patch.hpf.cut case expects none of it, although the key is
  // the same.
  const std::optional<RangeNote> cut = range_note_for("patch.hpf.cut");
  ASSERT_TRUE(cut.has_value());
  std::string cut_pages;
  // Joins the pages with a comma and a space between them, as the expected note prints them: pages
  // 3 and 4 would give "3, 4".
  for (const std::uint32_t page : cut->pages) cut_pages += (cut_pages.empty() ? "" : ", ") + std::to_string(page);
  const std::string range = std::string(kModuleTestRange);
  // The start is the default, else the drawn value, else the middle of the range: "CUTOFF" has
  // only a drawn 3 and starts there, and 0 to 4 with neither starts at 2. A default outside the
  // range is limited, so 5 in 0 to 1 becomes 1. The legend's range text stays as drawn even when
  // the limits are swapped. For osc.freq the drawn value is compared with the start: a gap of
  // 0.0000000001 or 0.0000000005 counts as equal, while 0.00000001 does not and changes the source
  // text.
  const std::vector<ModuleControlCase> cases{
      {"min above max is swapped", "m1", "filter",
       Json{{"key", "m1.cut"}, {"param", "cut"}, {"min", 10}, {"max", 0}, {"range", "10..0"}, {"default", 4}},
       module_test_want("m1.cut", "m1.cut", 0, 10, 4, "0 to 1", "\"m1.cut\" with the legend's range \"10..0\"",
                        range)},
      {"the unit position reads 0 to 1", "m1", "filter",
       Json{{"key", "m1.pos"}, {"param", "pos"}, {"min", 0}, {"max", 1}, {"unit", "position"}},
       module_test_want("m1.pos", "m1.pos", 0, 1, 0.5, "0 to 1", "\"m1.pos\" with the legend's range \"\"", range)},
      {"the unit positions is kept, with the positions named", "m1", "filter",
       Json{{"key", "m1.mode"}, {"param", "mode"}, {"min", 0}, {"max", 2}, {"unit", "positions"},
            {"names", {"Low", "Band", "High"}}, {"default", 1}},
       module_test_want("m1.mode", "m1.mode", 0, 2, 1, "positions", "\"m1.mode\" with the legend's range \"\"",
                        "the design's own control, not the manual's: the positions are Low, Band, High")},
      {"an empty unit stays empty", "m1", "filter",
       Json{{"key", "m1.raw"}, {"param", "raw"}, {"min", 0}, {"max", 4}, {"unit", ""}},
       module_test_want("m1.raw", "m1.raw", 0, 4, 2, "", "\"m1.raw\" with the legend's range \"\"", range)},
      {"the legend before the label", "m1", "filter",
       Json{{"key", "m1.cutoff"}, {"param", "cutoff"}, {"legend", "CUTOFF"}, {"label", "Cutoff"}, {"min", 0},
            {"max", 10}, {"range", "0-10"}, {"drawn", 3}},
       module_test_want("m1.cutoff", "CUTOFF", 0, 10, 3, "0 to 1",
                        "\"m1.cutoff\" with the legend's range \"0-10\"; the knob starts where the catalogue draws it",
                        range)},
      {"the label without a legend", "m1", "filter",
       Json{{"key", "m1.q"}, {"param", "q"}, {"label", "Peak"}, {"min", 0}, {"max", 1}},
       module_test_want("m1.q", "Peak", 0, 1, 0.5, "0 to 1", "\"m1.q\" with the legend's range \"\"", range)},
      {"a drawn value within the tolerance of the start", "osc", "oscillator",
       Json{{"key", "osc.freq"}, {"param", "freq"}, {"min", 0}, {"max", 1}, {"default", 0.7000000001},
            {"drawn", 0.7}, {"defaultText", "A"}},
       module_test_want("osc.freq", "osc.freq", 0, 1, 0.7000000001, "0 to 1",
                        "\"osc.freq\" with the legend's range \"\" and default \"A\"; the knob starts where the "
                        "catalogue draws it",
                        range)},
      {"a drawn value off the start", "osc", "oscillator",
       Json{{"key", "osc.freq"}, {"param", "freq"}, {"min", 0}, {"max", 1}, {"default", 0.71}, {"drawn", 0.7}},
       module_test_want("osc.freq", "osc.freq", 0, 1, 0.71, "0 to 1",
                        "\"osc.freq\" with the legend's range \"\"; the knob starts at the legend's default, so the "
                        "keys are in tune at the manual's reference",
                        range)},
      {"a drawn value ten billionths off the start, beyond the tolerance of one billionth", "osc", "oscillator",
       Json{{"key", "osc.freq"}, {"param", "freq"}, {"min", 0}, {"max", 1}, {"default", 0.70000001},
            {"drawn", 0.7}},
       module_test_want("osc.freq", "osc.freq", 0, 1, 0.70000001, "0 to 1",
                        "\"osc.freq\" with the legend's range \"\"; the knob starts at the legend's default, so the "
                        "keys are in tune at the manual's reference",
                        range)},
      {"a drawn value half a billionth off the start", "osc", "oscillator",
       Json{{"key", "osc.freq"}, {"param", "freq"}, {"min", 0}, {"max", 1}, {"default", 0.7000000005},
            {"drawn", 0.7}},
       module_test_want("osc.freq", "osc.freq", 0, 1, 0.7000000005, "0 to 1",
                        "\"osc.freq\" with the legend's range \"\"; the knob starts where the catalogue draws it",
                        range)},
      {"a start beyond the range is limited to it", "m1", "filter",
       Json{{"key", "m1.over"}, {"param", "over"}, {"min", 0}, {"max", 1}, {"default", 5}},
       module_test_want("m1.over", "m1.over", 0, 1, 1, "0 to 1", "\"m1.over\" with the legend's range \"\"", range)},
      {"outside an MS-20 patch the manual is never quoted", "hpf", "filter",
       Json{{"key", "patch.hpf.cut"}, {"param", "cut"}, {"min", 0}, {"max", 10}, {"default", 10}},
       module_test_want("patch.hpf.cut", "patch.hpf.cut", 0, 10, 10, "0 to 1",
                        "\"patch.hpf.cut\" with the legend's range \"\"", range)},
      {"an MS-20 patch quotes the manual", "hpf", "ms20-hpf",
       Json{{"key", "patch.hpf.cut"}, {"param", "cut"}, {"min", 0}, {"max", 10}, {"default", 10}},
       module_test_want("patch.hpf.cut", "patch.hpf.cut", 0, 10, 10, "0 to 1",
                        "\"patch.hpf.cut\" with the legend's range \"\"",
                        range + "; the manual (page " + cut_pages + "): " + std::string(cut->note), cut->pages)},
  };
  for (const ModuleControlCase& c : cases) {
    // Each case has a document of its own with one module and one control, so the last control of
    // the finished list is the one under test.
    const Json module{{"id", c.module_id}, {"type", c.module_type}, {"controls", Json::array({c.control})}};
    const auto controls = module_test_controls(module_test_document(Json::array({module})), 1);
    ASSERT_EQ(controls.size(), 1u) << c.what;
    // Prints the source and the note on a failure, the two long texts where a difference is
    // hardest to spot.
    EXPECT_EQ(controls[0], c.want) << c.what << "\n" << controls[0].source << "\n" << controls[0].note;
  }
}

TEST(DesignModuleControls, TwoModulesWithOneKeyGiveTwoControlsAndNoKnobsGiveNone) {
  // Of the five controls in module "a" only the first becomes a knob. The keyboard, the meter and
  // the lane are left out by their kind, and "open" is left out because it has no max.
  const Json modules = Json::array({
      Json{{"id", "a"}, {"type", "vca"},
           {"controls", {Json{{"key", "level"}, {"param", "gain"}, {"min", 0}, {"max", 1}, {"default", 0.2}},
                         Json{{"key", "keys"}, {"param", "k"}, {"kind", "keyboard"}, {"min", 0}, {"max", 1}},
                         Json{{"key", "vu"}, {"param", "v"}, {"kind", "meter"}, {"min", 0}, {"max", 1}},
                         Json{{"key", "seq"}, {"param", "s"}, {"kind", "lane"}, {"min", 0}, {"max", 1}},
                         Json{{"key", "open"}, {"param", "o"}, {"min", 0}}}}},
      Json{{"id", "b"}, {"type", "vca"},
           {"controls", {Json{{"key", "level"}, {"param", "gain"}, {"min", 0}, {"max", 1}, {"default", 0.8}}}}},
  });
  // Asks for three controls where the document gives two, so the first must be one the design
  // already had. If "open" were published too, the last three would be level, open, level, and the
  // name check on the first would fail.
  const auto controls = module_test_controls(module_test_document(modules), 3);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_NE(controls[0].name, "level") << "only two controls come from the document";
  EXPECT_EQ(controls[1].name, "level");
  // Both controls have the same name, so the defaults tell them apart: 0.2 is from module "a" and
  // 0.8 from "b", in document order.
  EXPECT_EQ(controls[1].default_value, 0.2);
  EXPECT_EQ(controls[2].name, "level");
  EXPECT_EQ(controls[2].default_value, 0.8);
  // Names repeat here by design, so each control is held to the rules alone.
  for (std::size_t i = 1; i < controls.size(); ++i) {
    // Passes a span of one control at a time, so the table check never sees the two equal names
    // together.
    test::expect_well_formed_table(std::span(controls).subspan(i, 1), "", std::vector{"level"sv});
  }
  // Leaves out the first control, which belongs to the fixture, so the digest covers the
  // document's two alone.
  EXPECT_EQ(test::control_list_digest(std::span(controls).subspan(1)), "0d5cd3b8c40f196c3e33b12d13087a118f41f00e2abe1870ef904f1722265130");
}

// One call of design_control_pairs: the module's id and type, the document's ownership flag, the
// names in use and the keys that must remain.
struct ModulePairsCase {
  const char* what;
  std::string_view id;
  std::string_view type;
  bool own_controls;
  // The names of the manual controls taken to be in use, handed to design_control_pairs as they
  // stand.
  std::vector<std::string_view> provided;
  std::vector<std::string_view> keys;  // the pairs' controls, in order
};

// The same five drawn controls serve each case. "vcf_gate" has no min and "vcf_level" is a meter,
// so neither appears in any expected list.
TEST(DesignControlPairs, LeaveAManualControlInUseToTheDesignUnlessThePatchOwnsIt) {
  // "cut" and "emph" of a module "vcf" stand for the manual's cutoff and
  // resonance; the keys are the drawing's own and never name them.
  const auto controls = Json::array({
      Json{{"key", "vcf_cut"}, {"param", "cut"}, {"min", 0}, {"max", 1}},
      Json{{"key", "vcf_emph"}, {"param", "emph"}, {"min", 0}, {"max", 1}},
      Json{{"key", "m.depth"}, {"param", "depth"}, {"min", 0}, {"max", 1}},
      Json{{"key", "vcf_gate"}, {"param", "gate"}, {"max", 1}},
      Json{{"key", "vcf_level"}, {"param", "level"}, {"kind", "meter"}, {"min", 0}, {"max", 1}},
  });
  // Holds the cutoff but not the resonance, which is why "vcf_emph" stays in the first case while
  // "vcf_cut" goes.
  const std::vector<std::string_view> cutoff_in_use{"cutoff", "volume"};
  // The first case is the only one that loses a knob, and each later one changes a single
  // condition: the names in use, the ownership flag, the module's type or its id. In the last case
  // the key is still "vcf_cut" but the module is "m", and the knob stays, so the match goes by
  // module id and param and not by the key.
  const std::vector<ModulePairsCase> cases{
      {"the manual's cutoff in use leaves the drawn cut", "vcf", "filter", false, cutoff_in_use,
       {"vcf_emph", "m.depth"}},
      {"a cutoff not in use leaves the drawn cut to the drawing", "vcf", "filter", false, {"volume"},
       {"vcf_cut", "vcf_emph", "m.depth"}},
      {"a document that owns its controls keeps it", "vcf", "filter", true, cutoff_in_use,
       {"vcf_cut", "vcf_emph", "m.depth"}},
      {"an MS-20 patch keeps it", "vcf", "ms20-vcf", false, cutoff_in_use, {"vcf_cut", "vcf_emph", "m.depth"}},
      {"another module's cut names no manual control", "m", "filter", false, cutoff_in_use,
       {"vcf_cut", "vcf_emph", "m.depth"}},
  };
  for (const ModulePairsCase& c : cases) {
    const Json module{{"id", c.id}, {"type", c.type}, {"controls", controls}};
    // Kept in a named variable because the pairs point into it, and a temporary would be gone
    // before they are read.
    const DesignModules document = module_test_read(module_test_document(Json::array({module}), c.own_controls));
    const auto pairs = design_control_pairs(document, c.provided);
    // Stops at a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(pairs.size(), c.keys.size()) << c.what;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      // Compares addresses: a pair refers to the module inside the document and not to a copy of
      // it.
      EXPECT_EQ(pairs[i].module, &document.modules[0]) << c.what;
      EXPECT_EQ(pairs[i].control->key, c.keys[i]) << c.what;
    }
  }
  // A document without modules gives no pairs, even with names in use.
  EXPECT_TRUE(design_control_pairs(DesignModules{}, cutoff_in_use).empty());
}

// The whole design: its model plays the manual's cutoff, so the drawn knob
// for the same parameter is not published beside it.
TEST(DesignModuleControls, ADrawnKnobForAManualControlInUseIsNotPublishedTwice) {
  // Two knobs on one module: "cut" stands for the manual's cutoff, while "drive" is expected to be
  // published as the drawing's own.
  const Json module{{"id", "vcf"},
                    {"type", "filter"},
                    {"controls", Json::array({Json{{"key", "vcf_cut"}, {"param", "cut"}, {"min", 0}, {"max", 1}},
                                              Json{{"key", "vcf_drive"}, {"param", "drive"}, {"min", 0}, {"max", 1}}})}};
  test::DesignFixture fixture = test::read_design_fixture("table");
  auto design = instantiate_design(std::move(fixture.ir), std::move(fixture.manual),
                                   module_test_read(module_test_document(Json::array({module}))));
  ASSERT_TRUE(design.has_value()) << design.error();
  // The rest of the test depends on this. If the fixture's model stopped playing the cutoff, the
  // drawn knob would rightly be published, so the test stops here with the reason instead of
  // failing on the count.
  ASSERT_TRUE(control_in_use(*design, "cutoff")) << "the fixture's model plays the manual's cutoff";
  EXPECT_EQ(std::ranges::count(design->controls, "vcf_cut"sv, &Control::name), 0);
  // Shows that the document did reach the design. Without this check, the zero for "vcf_cut" would
  // also pass if the whole module had been dropped.
  EXPECT_EQ(std::ranges::count(design->controls, "vcf_drive"sv, &Control::name), 1);
}

}  // namespace
}  // namespace engine
