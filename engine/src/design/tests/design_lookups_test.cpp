/*
 * Checks the small lookups that turn a design's components, nets, blocks and parameters into
 * indexes, names and texts. Most tests build plain records with the helpers below and compare
 * whole results, so order and repeats count. The cases centre on ties, missing entries and
 * repeated names, where the lookups do not all follow the same rule.
 */
#include "engine/src/design/design_lookups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// The ports are left in their default state, as the lookups tested here need only their number.
IrComponent part(std::string id, std::vector<std::string> stereotypes = {}, std::size_t ports = 0) {
  IrComponent c;
  c.id = std::move(id);
  c.stereotypes = std::move(stereotypes);
  c.ports.resize(ports);
  return c;
}

IrNet net(std::string name, std::vector<std::string> components) {
  IrNet n;
  n.name = std::move(name);
  // Every member gets the same port name; only the component ids matter to these tests.
  for (std::string& c : components) n.members.push_back(IrNetMember{std::move(c), "p"});
  return n;
}

ModelBlock block(std::string id, std::string name, PageList pages = {}) {
  ModelBlock b;
  b.id = std::move(id);
  b.name = std::move(name);
  b.pages = std::move(pages);
  return b;
}

TEST(Indexes, LaterEntriesWin) {
  // "u1" stands at positions 0 and 2, and the index keeps 2.
  const std::vector<IrComponent> components{part("u1"), part("u2"), part("u1")};
  const auto index = component_index(components);
  EXPECT_EQ(index.at("u1"), 2u);
  EXPECT_EQ(index.at("u2"), 1u);

  // Ids and names share one index, so the first block's id "vcf" and the second block's name "vcf"
  // compete for one entry. Keys keep their case: "Filter" and "filter" are two entries.
  const std::vector<ModelBlock> blocks{block("vcf", "Filter"), block("filter", "vcf"),
                                       block("panel", "Panel", {3, 4})};
  // The index holds pointers into the vector, so the vector must outlive it and must not grow.
  const auto by_text = block_index(blocks);
  EXPECT_EQ(by_text.at("vcf"), &blocks[1]);     // the second block's name came last
  EXPECT_EQ(by_text.at("Filter"), &blocks[0]);
  EXPECT_EQ(by_text.at("filter"), &blocks[1]);

  const std::vector<std::string> names{"panel", "missing", "panel"};
  // An unknown name adds nothing, while a repeated one adds its pages again.
  EXPECT_EQ(named_block_pages(names, blocks), (PageList{3, 4, 3, 4}));
}

TEST(PortNets, OnlyPortsWithANet) {
  const std::vector<IrComponent> components{part("u1", {}, 3), part("u2", {}, 1)};
  // One row for each component and one entry for each port, all without a net until filled in.
  PortNets table = empty_port_nets(components);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], (std::vector<std::size_t>(3, kNoNet)));
  const std::vector<IrNet> nets{net("CV", {}), net("AUDIO", {})};
  // Port 0 goes to net 1 and port 2 to net 0, while port 1 stays unconnected. The names below come
  // out in port order, AUDIO before CV, not in the order of the nets.
  table[0][0] = 1;
  table[0][2] = 0;
  EXPECT_EQ(port_net_names(components[0], 0, table, nets), (std::vector<std::string>{"AUDIO", "CV"}));
  EXPECT_TRUE(port_net_names(components[1], 1, table, nets).empty());
}

TEST(ShortestJoiningNet, FewestMembersAvoidingPower) {
  const std::vector<IrComponent> components{part("vco"), part("vcf"), part("psu", {"Power"}),
                                            part("mix")};
  const std::vector<IrNet> nets{
      net("rail", {"vco", "vcf", "psu"}),          // the smallest, but through the supply
      net("wide", {"vco", "mix", "vcf", "x"}),
      net("audio", {"vco", "vcf", "ghost"}),        // "ghost" names no component: no harm
      net("same size", {"vcf", "vco", "mix"}),
      net("one side", {"vco", "mix"}),
  };
  // "audio" and "same size" both have three members, and the earlier one wins. "one side" is
  // shorter still but does not reach the filter.
  EXPECT_EQ(shortest_joining_net(nets, components, "vco", "vcf"), 2u);
  // "rail" is the only net that joins these two, and it is refused even though the power part is
  // itself one of the ends asked for.
  EXPECT_EQ(shortest_joining_net(nets, components, "vco", "psu"), std::nullopt);
  // Three nets join this pair, with four, three and two members; the last, at index 4, is the
  // shortest.
  EXPECT_EQ(shortest_joining_net(nets, components, "mix", "vco"), 4u);
  EXPECT_EQ(shortest_joining_net({}, components, "vco", "vcf"), std::nullopt);
}

TEST(Notes, ClockNetsAndParameterTexts) {
  std::vector<std::string> notes{"kept"};
  const std::vector<std::string> names{"Clock In", "AUDIO", "sysclock"};
  // Notes are added after those already there. The word is found inside a name and in either case,
  // and the name is quoted as written.
  clock_net_notes(names, notes);
  EXPECT_EQ(notes, (std::vector<std::string>{"kept", "the design's own net for it is Clock In",
                                             "the design's own net for it is sysclock"}));

  using nlohmann::json;
  // Each entry gives one text, even the array that has no fields at all. A missing unit leaves no
  // extra space, a value given as text is used as it is, and a boolean value or a page that is
  // text is dropped. The singular "page" appears only with exactly one page; none at all reads
  // "pages".
  const std::vector<json> parameters{
      json{{"value", 5}, {"unit", "V"}, {"pages", {2}}},
      json{{"value", 5}, {"pages", {2}}},
      json{{"value", "12"}, {"pages", {2, 9}}},
      json{{"value", 2.5}, {"unit", "ms"}},
      json{{"value", true}, {"unit", "Hz"}, {"pages", {"x"}}},
      json::array({1}),
  };
  EXPECT_EQ(parameter_texts(parameters),
            (std::vector<std::string>{"5 V on page 2", "5 on page 2", "12 on pages 2, 9",
                                      "2.5 ms on pages ", "Hz on pages ", " on pages "}));
}

TEST(Collections, SummariesAndTypeWords) {
  const std::vector<Control> controls{Control::make("p", "cutoff", "C", 0, 1, 0.5, "", "h")};
  EXPECT_EQ(control_summaries(controls), (std::vector<ControlSummary>{{"cutoff", 0, 1, 0.5}}));

  // A local type with nothing but a type field, enough for the template to work on.
  struct Module {
    std::string type;
  };
  // Only ASCII letters are lowered; the accented capital must come through unchanged.
  const std::vector<Module> modules{{"MS20-VCO"}, {"Filter\u00c9"}};
  EXPECT_EQ(module_type_words(std::span<const Module>(modules)),
            (std::vector<std::string>{"ms20-vco", "filter\u00c9"}));
}

TEST(PanelWear, UseAndAgeSaturate) {
  const std::vector<Control> controls{Control::make("p", "a", "A", 0, 1, 0, "", "h"),
                                      Control::make("p", "b", "B", 0, 1, 0, "", "h")};
  // Here the first text for a control wins, unlike the indexes above, where the last one does.
  const std::vector<std::pair<std::string, std::string>> texts{{"a", "worn"}, {"a", "later"}};
  const std::unordered_map<std::string, double> uses{{"a", 300.0}};
  const auto entries = panel_wear_entries(controls, texts, uses, -5.0, 0.7);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "worn");
  EXPECT_EQ(entries[0].uses, 300.0);
  EXPECT_EQ(entries[0].age, 0.0);  // a negative age counts as none
  // The use alone costs 0.05 of the scale, as the age counts as 0. Control "b", with no recorded
  // uses, keeps a scale of exactly 1.
  EXPECT_DOUBLE_EQ(entries[0].scale, 0.95);
  EXPECT_DOUBLE_EQ(entries[0].offset, -0.02);
  EXPECT_EQ(entries[0].location, "panel");
  EXPECT_EQ(entries[0].panel_factor, 0.7);
  EXPECT_FALSE(entries[1].text.has_value());
  EXPECT_EQ(entries[1].scale, 1.0);
  // No uses this time, so only age wears the panel: the loss is half of 0.05, which leaves a scale
  // of 0.975.
  const auto aged = panel_wear_entries(controls, texts, {}, 50.0, 0.0);
  EXPECT_DOUBLE_EQ(aged[1].scale, 1.0 - 0.05 * 0.5);
  EXPECT_EQ(aged[1].age, 100.0);
}

}  // namespace
}  // namespace engine
