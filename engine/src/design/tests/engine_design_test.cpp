/*
 * Builds small netlists by hand, binds them with instantiate_design and checks what the design
 * says of its components, features and control nets. component and member_net make the netlist,
 * bind turns it into an EngineDesign, and feature looks up a stage in the result by name. The
 * later tests skip the binding and call the taper, control table, net search, port index and jack
 * name functions on data filled in directly. Notes are compared as whole strings, so their exact
 * wording is part of what is held fixed.
 */
#include "engine/src/design/engine_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/design_control_tables.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// Ports keep the order of the names given, which matters to index_ir, whose result is read by port
// position. Left out, the component has no ports.
IrComponent component(std::string id, std::string label, std::vector<std::string> stereotypes,
                      std::vector<std::string> ports = {}) {
  IrComponent c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.stereotypes = std::move(stereotypes);
  for (std::string& name : ports) {
    IrPort port;
    port.name = std::move(name);
    c.ports.push_back(std::move(port));
  }
  return c;
}

// Each pair is a component id and a port name. Neither is checked, so a test can list one the
// netlist lacks.
IrNet member_net(std::string name, std::vector<std::pair<std::string, std::string>> members) {
  IrNet n;
  n.name = std::move(name);
  for (auto& [c, p] : members) n.members.push_back(IrNetMember{std::move(c), std::move(p)});
  return n;
}

// The netlist must hold at least one component, because the design is taken out of the result
// right after the check. An ASSERT cannot stand here: it returns without a value, which does not
// compile in a function that returns a design.
EngineDesign bind(Ir ir, ManualModel manual = {}) {
  auto design = instantiate_design(std::move(ir), std::move(manual), std::nullopt);
  EXPECT_TRUE(design.has_value());
  return std::move(*design);
}

// Returns the first feature of that name as a reference into the design, so the design must
// outlive it. The name has to be a listed one; a stage that is off is still listed, with on()
// false.
const DesignFeature& feature(const EngineDesign& design, std::string_view name) {
  const auto found = std::ranges::find(design.features, name, &DesignFeature::name);
  EXPECT_NE(found, design.features.end()) << name;
  return *found;
}

TEST(InstantiateDesign, AnEmptyNetlistIsTheOnlyFailure) {
  const auto design = instantiate_design(Ir{}, ManualModel{}, std::nullopt);
  ASSERT_FALSE(design.has_value());
  EXPECT_EQ(design.error(), "the IR has no components; there is nothing to instantiate");
}

TEST(InstantiateDesign, ComponentsCarryKindsBlocksNotesAndNets) {
  Ir ir;
  ir.components = {component("U1", "VCO", {"Oscillator"}, {"out", "cv", "sync"}),
                   component("J7", "", {"Connector"}, {"a"})};
  // The nets stand out of name order, and the third names a port U1 lacks and a component that
  // does not exist. U1 ends up with a-cv, then z-audio: sorted by name, without the third, which
  // touches no real port.
  ir.nets = {member_net("z-audio", {{"U1", "out"}}), member_net("a-cv", {{"U1", "cv"}, {"J7", "a"}}),
             member_net("a-cv-too", {{"U1", "missing"}, {"nobody", "a"}})};
  ManualModel manual;
  ModelBlock vco = test::block("vco-block", "V.C.O.", {"osc", "tone source"});
  vco.role = "makes the pitch";
  vco.pages = {4, 5};
  manual.blocks = {vco};
  const EngineDesign design = bind(std::move(ir), std::move(manual));
  ASSERT_EQ(design.components.size(), 2U);

  const DesignComponent& u1 = design.components[0];
  EXPECT_EQ(u1.name, "VCO");
  EXPECT_EQ(u1.kind, "oscillator");
  EXPECT_EQ(u1.kinds, std::vector<std::string>{"oscillator"});
  EXPECT_EQ(u1.block, "vco-block");  // by the slug of its name
  EXPECT_EQ(u1.pages, (PageList{4, 5}));
  EXPECT_EQ(u1.notes, (std::vector<std::string>{"makes the pitch", "also named osc, tone source"}));
  EXPECT_EQ(u1.nets, (std::vector<std::string>{"a-cv", "z-audio"}));
  // sync is on no net and still counts: this is the number of ports, not of connections.
  EXPECT_EQ(u1.port_count, 3U);

  // Known by its id, with no kind.
  const DesignComponent& j7 = design.components[1];
  EXPECT_EQ(j7.name, "J7");
  EXPECT_EQ(j7.kind, "inert");
  EXPECT_EQ(j7.kind_description, "documentary block");
  EXPECT_TRUE(j7.kinds.empty());
  EXPECT_FALSE(j7.modelling_notes.empty());
  EXPECT_FALSE(j7.block.has_value());
  EXPECT_EQ(j7.index, 1U);
}

TEST(InstantiateDesign, AnUnlabelledComponentIsKnownByItsId) {
  Ir ir;
  // With an empty label the id takes its place, both for matching the stage's word VCO and as the
  // name quoted in the note.
  ir.components = {component("VCO_MAIN", "", {"Oscillator"})};
  const EngineDesign design = bind(std::move(ir));
  const DesignFeature& oscillator = feature(design, "oscillator");
  EXPECT_EQ(oscillator.label, "VCO_MAIN");
  EXPECT_EQ(oscillator.note,
            "the design names a block \"VCO_MAIN\" for this stage and its stereotypes agree");
}

TEST(InstantiateDesign, ASecondOscillatorBesideTheFirst) {
  Ir ir;
  ir.components = {component("U1", "VCO 1", {"Oscillator"}), component("U2", "VCO 2", {"Oscillator"}),
                   component("U3", "ENV 1", {"Envelope"}), component("U4", "ENV 2", {"Envelope"})};
  const EngineDesign design = bind(std::move(ir));
  const DesignFeature& oscillator = feature(design, "oscillator");
  // This is an index into the netlist's components, so 0 is U1. Both oscillators match equally
  // well, and the earlier one takes the main stage.
  EXPECT_EQ(oscillator.component, 0U);
  EXPECT_EQ(oscillator.label, "VCO 1");
  EXPECT_EQ(oscillator.note,
            "the design names a block \"VCO 1\" for this stage and its stereotypes agree");
  const DesignFeature& second = feature(design, "oscillator2");
  EXPECT_EQ(second.component, 1U);
  EXPECT_EQ(second.note,
            "the design draws a second oscillator block, \"VCO 2\", beside the one chosen for the "
            "oscillator stage");
  // oscillator2 is on, so a second envelope counts.
  EXPECT_EQ(feature(design, "envelope2").component, 3U);
  // The order of the list is pinned as well as its length: the second stages are the last two of
  // 45, oscillator before envelope.
  EXPECT_EQ(design.features.size(), 45U);
  EXPECT_EQ(design.features[43].name, "oscillator2");
  EXPECT_EQ(design.features[44].name, "envelope2");
}

TEST(InstantiateDesign, ASecondEnvelopeAloneIsNoSecondStage) {
  Ir ir;
  // Two envelopes are drawn but one oscillator. envelope2 depends on oscillator2 being on, so ENV
  // 2 is passed over and the feature stays off, without a label.
  ir.components = {component("U1", "VCO", {"Oscillator"}), component("U3", "ENV 1", {"Envelope"}),
                   component("U4", "ENV 2", {"Envelope"})};
  const EngineDesign design = bind(std::move(ir));
  EXPECT_TRUE(feature(design, "envelope").on());
  const DesignFeature& second = feature(design, "envelope2");
  EXPECT_FALSE(second.on());
  EXPECT_FALSE(second.label.has_value());
  EXPECT_EQ(second.note, "the design draws one envelope block, so there is no second");
  EXPECT_EQ(feature(design, "oscillator2").note,
            "the design draws one oscillator block, so there is no second");
}

TEST(InstantiateDesign, AStageWithoutAnyBlockNamesItsKeys) {
  Ir ir;
  ir.components = {component("U1", "VCF", {"Filter"})};
  const EngineDesign design = bind(std::move(ir));
  const DesignFeature& oscillator = feature(design, "oscillator");
  EXPECT_FALSE(oscillator.on());
  EXPECT_EQ(oscillator.note,
            "the design has no block for this stage; no component is named \"VCO\" or "
            "\"OSCILLATOR\" and no component carries the matching stereotype");
  // A word feature needs its kind: a "SUB" that is no oscillator is no sub.
  EXPECT_FALSE(feature(design, "suboscillator").on());
}

TEST(InstantiateDesign, AStageUnnamedInTheNetlistIsFoundByItsStereotype) {
  Ir ir;
  ir.components = {component("U1", "LEVEL STAGE", {"Amplifier"}),
                   component("U2", "SEQ CLOCK", {"Clock"}), component("U3", "STEPPER", {"Sequencer"})};
  const EngineDesign design = bind(std::move(ir));
  // The amplifier row asks for a VCA; a plain amplifier counts as one.
  EXPECT_EQ(feature(design, "amplifier").component, 0U);
  // The only block named for the sequencer is a clock, so the one that
  // carries the stereotype joins and is chosen.
  EXPECT_EQ(feature(design, "sequencer").component, 2U);
}

TEST(InstantiateDesign, AControlPathPicksTheComponentItReaches) {
  Ir ir;
  ir.components = {component("U1", "VCF A", {"Filter"}, {"cut"}),
                   component("U2", "VCF B", {"Filter"}, {"cut"}), component("R9", "R9", {"Part"}, {"1"})};
  // U1 and U2 match the filter stage equally well by label and stereotype, so the net has to
  // decide. It lists U2, which gives index 1 although U1 comes first. R9 is on the net too, but it
  // is a plain part and is not picked.
  ir.nets = {member_net("CUTOFF", {{"R9", "1"}, {"U2", "cut"}})};
  const EngineDesign design = bind(std::move(ir));
  const DesignFeature& filter = feature(design, "filter");
  EXPECT_EQ(filter.component, 1U);
  EXPECT_EQ(filter.note, "the design's \"cutoff\" path (net \"CUTOFF\") reaches this block");
  ASSERT_EQ(design.control_nets.size(), 1U);
  EXPECT_EQ(design.control_nets[0].control, "cutoff");
  EXPECT_EQ(design.control_nets[0].members, (std::vector<std::string>{"R9.1", "U2.cut"}));
}

TEST(InstantiateDesign, HelperBlocksThatShareTheNameAreNamedInTheNote) {
  struct Case {
    std::vector<IrComponent> components;
    std::string note;
  };
  // The word CLOCK in its label marks U2 as a helper even though it carries the oscillator
  // stereotype. U3 has no stereotype and is still named, so the note goes by the label. One helper
  // takes the singular wording, two take the plural.
  const Case cases[] = {
      {{component("U1", "VCO", {"Oscillator"}), component("U2", "VCO CLOCK", {"Oscillator"})},
       "the design names a block \"VCO\" for this stage and its stereotypes agree; VCO CLOCK also "
       "carries the name but is a clock's, a control path's or the computer's block, not the "
       "signal stage"},
      {{component("U1", "VCO", {"Oscillator"}), component("U2", "VCO CLOCK", {"Oscillator"}),
        component("U3", "VCO TIMER", {})},
       "the design names a block \"VCO\" for this stage and its stereotypes agree; VCO CLOCK, VCO "
       "TIMER also carry the name but are a clock's, a control path's or the computer's block, not "
       "the signal stage"},
  };
  for (const Case& c : cases) {
    Ir ir;
    ir.components = c.components;
    const EngineDesign design = bind(std::move(ir));
    EXPECT_EQ(feature(design, "oscillator").component, 0U);
    EXPECT_EQ(feature(design, "oscillator").note, c.note);
  }
}

TEST(InstantiateDesign, FeaturesListedTwiceAreEqual) {
  Ir ir;
  ir.components = {component("U1", "OPERATOR BANK", {"Oscillator"})};
  const EngineDesign design = bind(std::move(ir));
  std::vector<const DesignFeature*> operators;
  // The list holds operator twice, and a search by name would stop at the first, so the loop
  // gathers both for comparison.
  for (const DesignFeature& f : design.features) {
    if (f.name == "operator") operators.push_back(&f);
  }
  ASSERT_EQ(operators.size(), 2U);
  EXPECT_TRUE(operators[0]->on());
  EXPECT_EQ(operators[0]->component, operators[1]->component);
  EXPECT_EQ(operators[0]->note, operators[1]->note);
}

Control position(std::string_view name, std::string_view unit = "0 to 1") {
  return Control::make("test", name, name, 0.0, 1.0, 0.5, unit, "");
}

TEST(ControlTapers, FromThePartsOnTheControlsNet) {
  struct Case {
    const char* what;
    std::string unit;
    std::optional<std::string> printed;  // the pot's value; none: no pot on the net
    bool has_net;
    std::uint8_t taper;
    std::string note;
  };
  // The letter in brackets decides the taper, in upper or lower case. At the midpoint p = 0.5 the
  // A formula gives (10 - 1) / 99, about 0.09, and the C formula 1 - 9 / 99, about 0.91. The unit
  // outranks the letter: 100k (A) on a control in Hz gets no taper. Without a net the printed
  // value cannot be tied to the control and is not used.
  const Case cases[] = {
      {"audio pot", "0 to 1", "100k (A)", true, kAudioTaper,
       "audio taper, read from VR1 printed 100k (A) on page(s) 3: the engine's approximation of an "
       "A (audio) taper: (10^(2p) - 1) / 99, about a tenth of the travel at the midpoint"},
      {"linear pot", "0 to 1", "50k (B)", true, kLinearTaper,
       "linear taper, read from VR1 printed 50k (B) on page(s) 3: the position is the fraction of "
       "the travel"},
      {"reverse pot", "0 to 1", "10k (c)", true, kReverseAudioTaper,
       "reverse audio taper, read from VR1 printed 10k (c) on page(s) 3: the engine's "
       "approximation of a C (reverse audio) taper: 1 - (10^(2(1-p)) - 1) / 99"},
      {"no letter", "0 to 1", "100k", true, kNoTaper,
       "linear, the engine's own: the manual prints no taper for the part(s) on net CUTOFF (VR1)"},
      {"in hertz", "Hz", "100k (A)", true, kNoTaper,
       "the control is in Hz, not a position; no taper applies"},
      {"no net", "0 to 1", "100k (A)", false, kNoTaper,
       "linear, the engine's own: the design has no net for this control"},
      {"no part", "0 to 1", std::nullopt, true, kNoTaper,
       "linear, the engine's own: the design puts no part on net CUTOFF"},
  };
  for (const Case& c : cases) {
    EngineDesign design;
    design.ir.components = {component("U1", "VCF", {"Filter"}), component("VR1", "", {"Part"})};
    if (c.has_net) {
      // U1 is on the net in each case that has one, yet the case without a pot reports no part
      // there: the filter does not count as a part.
      ControlNet cutoff{"cutoff", "CUTOFF", {"U1.cut"}};
      if (c.printed) cutoff.members.push_back("VR1.2");
      design.control_nets.push_back(cutoff);
    }
    if (c.printed) {
      ModelComponent pot;
      pot.refdes = "VR1";
      pot.value = *c.printed;
      pot.pages = {3};
      design.manual.components.push_back(pot);
    }
    const ControlTaper taper = control_taper(design, position("cutoff", c.unit));
    EXPECT_EQ(taper.taper, c.taper) << c.what;
    EXPECT_EQ(taper.note, c.note) << c.what;
    EXPECT_EQ(taper.net.has_value(), c.has_net) << c.what;
  }
}

TEST(ControlTables, ATableAppliedTwiceSitsOnceWhereItWasAppliedLast) {
  // The steps are copied so that their apply functions can be replaced while the engine's own
  // order of steps stays in force.
  std::vector<ControlTableStep> steps(control_table_steps().begin(), control_table_steps().end());
  ASSERT_EQ(steps.size(), 41U);
  for (ControlTableStep& step : steps) {
    if (step.table == "operator_controls") {
      step.apply = [](EngineDesign& d) {
        std::vector<Control> rows{position("op_a"), position("op_b")};
        place_table(d.controls.edit(), std::move(rows));
      };
    } else if (step.table == "vector_controls") {
      step.apply = [](EngineDesign& d) { place_table(d.controls.edit(), {position("vec_a")}); };
    }
  }
  EngineDesign design = test::design_with({"operator", "vector"});
  // op_b is already present, ahead of kept. Placing the operator rows takes it from its old place
  // and puts op_a and op_b at the end, giving kept, op_a, op_b; vec_a then follows from the vector
  // table. A row in neither table, such as kept, stays.
  design.controls = {position("op_b"), position("kept")};
  apply_control_tables(design, steps);
  std::vector<std::string_view> names;
  for (const Control& control : design.controls) names.push_back(control.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"kept", "op_a", "op_b", "vec_a"}));
}

TEST(FindControlNet, QualityThenKeyThenShorterName) {
  struct Case {
    const char* what;
    std::vector<std::string> nets;
    std::vector<std::string_view> keys;
    std::optional<std::string> found;
  };
  // A net whose whole name is the key beats one that starts with it, which beats one that holds it
  // further in. At equal quality the earlier key wins, so CO FREQ is taken although CUTOFF comes
  // first among the nets. Then the shorter name wins, 8 characters against 11, and last the
  // earlier net. Matching goes by whole words, and a name or key of dashes alone matches nothing.
  const Case cases[] = {
      {"whole name", {"VCF CUTOFF CV", "CUTOFF"}, {"cutoff"}, "CUTOFF"},
      {"first words", {"VCF CO FREQ", "CO FREQ 2"}, {"co freq"}, "CO FREQ 2"},
      {"words in a row", {"VCF CUTOFF CV"}, {"cutoff"}, "VCF CUTOFF CV"},
      {"earlier key", {"CUTOFF", "CO FREQ"}, {"co freq", "cutoff"}, "CO FREQ"},
      {"shorter name", {"VOLUME LEFT", "VOLUME L"}, {"volume"}, "VOLUME L"},
      {"first of equals", {"VOLUME A", "VOLUME B"}, {"volume"}, "VOLUME A"},
      {"no prefix of a word", {"RESONANCE"}, {"res"}, std::nullopt},
      {"empty slug", {"--"}, {"--", "cutoff"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<IrNet> nets;
    for (const std::string& name : c.nets) nets.push_back(member_net(name, {}));
    const IrNet* found = find_control_net(nets, c.keys);
    // Past this check a found net implies an expected name, so c.found can be dereferenced.
    ASSERT_EQ(found != nullptr, c.found.has_value()) << c.what;
    if (found != nullptr) {
      EXPECT_EQ(found->name, *c.found) << c.what;
    }
  }
}

TEST(IndexIr, EachPortTakesTheLastNetThatListsIt) {
  Ir ir;
  ir.components = {component("U1", "", {}, {"a", "b"}), component("U2", "", {}, {"a"})};
  // U1.a is on both nets, so the later index, 1, stands. U9 does not exist and U2 has no port x,
  // so those members are ignored. That leaves port b of U1 and port a of U2 without a net.
  ir.nets = {member_net("n0", {{"U1", "a"}, {"U9", "a"}}), member_net("n1", {{"U1", "a"}, {"U2", "x"}})};
  const PortNets ports = index_ir(ir);
  EXPECT_EQ(ports, (PortNets{{1, kNoNet}, {kNoNet}}));
}

TEST(ModularJackNames, JacksThenIoThenAliasesOfListedJacks) {
  DesignModules modules;
  modules.key_id = "ms20";
  DesignModule vco;
  vco.type = "ms20-vco";
  vco.jacks = {DesignJack{.key = "vco_out", .port = "", .dir = "out", .cv_of = std::nullopt},
               DesignJack{.key = "vco_fm", .port = "", .dir = "in", .cv_of = std::nullopt}};
  modules.modules = {vco};
  modules.io = {IoJack{.key = "ext_in", .id = "", .dir = "in"}};
  // out points at a listed jack, so it becomes ms20:out, prefixed with the key id, and takes its
  // output direction from vco_out. stray points at no listed jack and is dropped, leaving two
  // jacks, one io entry and one alias.
  modules.aliases = {{"out", "vco_out"}, {"stray", "nowhere"}};
  const std::vector<JackSpec> jacks = modular_jack_names(modules);
  ASSERT_EQ(jacks.size(), 4U);
  EXPECT_EQ(jacks[0].name, "vco_out");
  EXPECT_TRUE(jacks[0].is_output);
  EXPECT_FALSE(jacks[1].is_output);
  EXPECT_EQ(jacks[2].name, "ext_in");
  EXPECT_EQ(jacks[3].name, "ms20:out");
  EXPECT_TRUE(jacks[3].is_output);
}

}  // namespace
}  // namespace engine
