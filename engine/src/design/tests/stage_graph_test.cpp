/*
 * Checks how the features of a design that are on become signal and control edges between stages,
 * and how nets decide links that have more than one possible source. The helpers build a fixed
 * list of components and a feature list that points into it by index, so the two must stay in
 * step. Table cases run both through build_stage_graph, and later tests call the smaller lookups
 * directly. The last test goes through instantiate_design, where the features are chosen from
 * component labels instead of being given.
 */
#include "engine/src/design/stage_graph.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

IrComponent component(std::string id, std::vector<std::string> stereotypes = {}) {
  IrComponent c;
  c.id = std::move(id);
  c.stereotypes = std::move(stereotypes);
  return c;
}

// The list is taken by value so that each name can be moved into its member; every member sits on
// the same port "p", as these tests tell nets apart by their components alone.
IrNet stage_net(std::string name, std::vector<std::string> components) {
  IrNet n;
  n.name = std::move(name);
  for (std::string& c : components) n.members.push_back(IrNetMember{std::move(c), "p"});
  return n;
}

// One component per stage, at the index the features point to.
Ir voice_netlist(std::vector<IrNet> nets) {
  Ir ir;
  for (const char* id : {"vco", "vcf", "vca", "out", "eg1", "eg2", "lfo", "psu", "vco2", "sub", "noise",
                         "hpf", "chorus"}) {
    // Only "psu" is stereotyped as Power. Nets that include it are supply rails and must not count
    // as wiring between two stages, which several cases rely on.
    ir.components.push_back(component(id, std::string(id) == "psu" ? std::vector<std::string>{"Power"}
                                                                     : std::vector<std::string>{}));
  }
  ir.nets = std::move(nets);
  return ir;
}

// The numbers are positions in the component list of voice_netlist, so reordering that list breaks
// them without a compile error. For example "oscillator2" is 8 because "psu" takes 7, the index
// that "sequencer" also points to.
std::optional<std::size_t> index_of(std::string_view stage) {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 13> kAt{{
      {"oscillator", 0}, {"filter", 1}, {"amplifier", 2}, {"output", 3}, {"envelope", 4},
      {"envelope2", 5}, {"lfo", 6}, {"oscillator2", 8}, {"suboscillator", 9}, {"noise", 10},
      {"highpass", 11}, {"chorus", 12}, {"sequencer", 7},
  }};
  for (const auto& [name, at] : kAt) {
    if (name == stage) return at;
  }
  return std::nullopt;
}

DesignFeature feature(std::string name, std::optional<std::size_t> at) {
  DesignFeature f;
  f.name = std::move(name);
  f.component = at;
  return f;
}

// Every stage the voice knows, on when listed.
std::vector<DesignFeature> features_on(std::vector<std::string_view> on) {
  std::vector<DesignFeature> features;
  for (const std::string_view name : {"oscillator", "filter", "amplifier", "envelope", "lfo", "output",
                                      "sequencer", "suboscillator", "noise", "highpass", "chorus",
                                      "oscillator2", "envelope2"}) {
    const bool listed = std::ranges::find(on, name) != on.end();
    // A stage that is not listed still gets a feature, but without a component, which is what off
    // means here. The graph code therefore meets off features in the list rather than gaps.
    features.push_back(feature(std::string(name), listed ? index_of(name) : std::nullopt));
  }
  return features;
}

StageEdge signal(std::string from, std::string to) { return {std::move(from), std::move(to), "signal"}; }
StageEdge control(std::string from, std::string to) { return {std::move(from), std::move(to), "control"}; }

TEST(StageGraph, JoinsTheStagesThatAreOn) {
  struct Case {
    const char* what;
    std::vector<std::string_view> on;
    std::vector<IrNet> nets;
    std::vector<StageEdge> edges;
  };
  // Edges are compared as a vector, so their order matters: the main chain comes first, then the
  // side stages or the control links. In the case where both envelopes are wired to the amplifier,
  // "envelope" takes it as the first one wired, and the filter, which has no envelope net, falls
  // to "envelope2".
  const std::vector<Case> cases{
      {"no features", {}, {}, {}},
      {"a chain of one stage", {"filter"}, {}, {}},
      {"the filter off is bridged", {"oscillator", "amplifier"}, {}, {signal("oscillator", "amplifier")}},
      {"the whole chain and a second oscillator into its second stage",
       {"oscillator", "filter", "amplifier", "output", "oscillator2"},
       {},
       {signal("oscillator", "filter"), signal("filter", "amplifier"), signal("amplifier", "output"),
        signal("oscillator2", "filter")}},
      {"a second oscillator without a chain", {"oscillator", "oscillator2"}, {}, {}},
      {"one envelope drives filter and amplifier",
       {"filter", "amplifier", "envelope"},
       {},
       {signal("filter", "amplifier"), control("envelope", "filter"), control("envelope", "amplifier")}},
      {"no envelope link without the first envelope", {"amplifier", "envelope2"}, {}, {}},
      {"two envelopes: the first wired one wins, else the usual split",
       {"filter", "amplifier", "envelope", "envelope2"},
       {stage_net("env to vca", {"eg1", "vca"}), stage_net("env2 to vca", {"eg2", "vca"})},
       {signal("filter", "amplifier"), control("envelope2", "filter"), control("envelope", "amplifier")}},
      {"two envelopes: a net through the supply does not wire",
       {"filter", "amplifier", "envelope", "envelope2"},
       {stage_net("env to vcf", {"eg1", "vcf"}), stage_net("rail", {"eg1", "vca", "psu"}), stage_net("env2 cv", {"vca", "eg2"})},
       {signal("filter", "amplifier"), control("envelope", "filter"), control("envelope2", "amplifier")}},
      {"an LFO wired to the filter only through the supply reaches the oscillator alone",
       {"oscillator", "filter", "lfo"},
       {stage_net("rail", {"lfo", "vcf", "psu"})},
       {signal("oscillator", "filter"), control("lfo", "oscillator")}},
      {"an LFO wired to the filter",
       {"oscillator", "filter", "lfo"},
       {stage_net("rail", {"lfo", "vcf", "psu"}), stage_net("sweep", {"vcf", "lfo"})},
       {signal("oscillator", "filter"), control("lfo", "oscillator"), control("lfo", "filter")}},
      {"no LFO link without the oscillator", {"filter", "lfo"}, {stage_net("sweep", {"vcf", "lfo"})}, {}},
      {"side stages, each only when both ends are on",
       {"oscillator", "amplifier", "noise", "suboscillator", "highpass", "chorus"},
       {},
       {signal("oscillator", "amplifier"), signal("oscillator", "highpass"), signal("amplifier", "chorus")}},
      {"side stages into the filter and the output",
       {"oscillator", "filter", "output", "noise", "suboscillator", "highpass", "chorus"},
       {},
       {signal("oscillator", "filter"), signal("filter", "output"), signal("suboscillator", "filter"),
        signal("noise", "filter"), signal("oscillator", "highpass"), signal("highpass", "filter"),
        signal("chorus", "output")}},
  };
  for (const Case& c : cases) {
    // The trace adds the case's description to a failure, since all cases share one expectation.
    SCOPED_TRACE(c.what);
    const Ir ir = voice_netlist(c.nets);
    EXPECT_EQ(build_stage_graph(ir, features_on(c.on)).edges, c.edges);
  }
}

TEST(StageGraph, OnlyTheFirstFeatureOfANameThatIsOnCounts) {
  const Ir ir = voice_netlist({stage_net("sweep", {"vcf", "lfo"})});
  // This list already holds an "lfo" that is off, so the entry at index 6 is the third of that
  // name and the first that is on. A lookup that stopped at the first name would find no LFO.
  std::vector<DesignFeature> features = features_on({"oscillator", "filter"});
  features.push_back(feature("lfo", std::nullopt));
  features.push_back(feature("lfo", 6));
  // An off duplicate of the filter pointing at the LFO changes nothing.
  features.push_back(feature("filter", std::nullopt));
  EXPECT_TRUE(lfo_reaches_filter(features, ir));

  StageGraph graph;
  // The amplifier is off, so no edge may be added; the same call towards the filter, which is on,
  // then adds exactly one.
  stage_link(graph, features, "lfo", "amplifier", "control");
  EXPECT_TRUE(graph.edges.empty());
  stage_link(graph, features, "lfo", "filter", "control");
  EXPECT_EQ(graph.edges, (std::vector<StageEdge>{control("lfo", "filter")}));
}

TEST(StageGraph, SignalNetBetweenComponents) {
  // Four nets join components 0 and 1. "rail" is out because of the supply, "wide" and "audio"
  // have three members each, and "short" has two and is expected although it comes last.
  // Components 1 and 2 meet only in "wide".
  const Ir ir = voice_netlist({stage_net("rail", {"vco", "vcf", "psu"}), stage_net("wide", {"vco", "vca", "vcf"}),
                               stage_net("audio", {"vcf", "vco", "ghost"}), stage_net("short", {"vco", "vcf"})});
  EXPECT_EQ(signal_net_between(ir, 0, 1), "short");
  EXPECT_EQ(signal_net_between(ir, 1, 2), "wide");
  EXPECT_EQ(signal_net_between(ir, 0, 7), std::nullopt);   // only the supply joins them
  EXPECT_EQ(signal_net_between(ir, 0, 13), std::nullopt);  // no such component
  EXPECT_EQ(signal_net_between(ir, 99, 0), std::nullopt);
}

TEST(StageGraph, EnvelopeOfControlFollowsTheFirstEnvelopeEdge) {
  EngineDesign design;
  // The order of the edges is the point. For the filter, the signal edge and the LFO's control
  // edge are passed over, and "envelope2" comes before "envelope", so it is the answer.
  design.stage_graph.edges = {
      signal("envelope2", "filter"),   control("envelope3", "amplifier"), control("lfo", "filter"),
      control("envelope2", "filter"),  control("envelope", "filter"),     control("envelope", "oscillator"),
  };
  EXPECT_EQ(envelope_of_control(design, "filter"), "envelope2");
  EXPECT_EQ(envelope_of_control(design, "amplifier"), "envelope");  // "envelope3" is no second envelope
  EXPECT_EQ(envelope_of_control(design, "oscillator"), "envelope");
  // No edge reaches the output, so the answer falls back to the first envelope.
  EXPECT_EQ(envelope_of_control(design, "output"), "envelope");
}

TEST(StageGraph, InstantiationRecordsTheChosenComponentsAndTheirLinks) {
  Ir ir;
  // Only the first and third components get a label that names a stage; "u2" stays plain, so
  // nothing can serve as the filter.
  ir.components = {component("u1"), component("u2"), component("u3")};
  ir.components[0].label = "VCO 1";
  ir.components[2].label = "VCA";
  const auto design = instantiate_design(std::move(ir), ManualModel{}, std::nullopt);
  ASSERT_TRUE(design);
  const auto oscillator = std::ranges::find(design->features, "oscillator", &DesignFeature::name);
  ASSERT_NE(oscillator, design->features.end());
  EXPECT_EQ(oscillator->component, 0u);
  EXPECT_EQ(oscillator->label, "VCO 1");
  const auto filter = std::ranges::find(design->features, "filter", &DesignFeature::name);
  EXPECT_FALSE(filter->on());
  EXPECT_FALSE(filter->label);
  // With the filter off, the chain closes over the gap and the oscillator feeds the amplifier
  // directly.
  EXPECT_EQ(design->stage_graph.edges, (std::vector<StageEdge>{signal("oscillator", "amplifier")}));
}

}  // namespace
}  // namespace engine
