/*
 * Feeds small JSON designs and cords through patch_rig and checks the finished prototype in
 * stages: module layout and flat numbering, cords resolved to their sources, the flattened plan,
 * then the render order. Outputs, inputs, parameter names and slots each have a flat numbering of
 * their own, in which a module's entries start at its base, so many expected numbers are a base
 * plus a position inside the module. A cord that fits nothing leaves a message in the prototype
 * instead of stopping the build. The last two tests call modular_order and modular_expand_alias
 * directly, without a patch.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/patch/patch_cords.h"
#include "engine/src/models/modular/patch/tests/patch_rig.h"

namespace engine {
namespace {

using test::patch_module;
using test::patch_rig;

// Keyboard, oscillator, a panel drawing, filter, two modules of no kind
// and an output; the filter's "emph" states no upper end.
constexpr std::string_view kPatchWiringModules = R"({
  "study": "s", "keyId": "k", "kind": "modular",
  "modules": [
    {"id": "kb", "type": "keyboard"},
    {"id": "osc1", "type": "oscillator",
     "controls": [{"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 440},
                  {"key": "osc1_wave", "param": "wave", "kind": "knob", "min": 0, "max": 4}],
     "jacks": [{"key": "saw_out", "port": "saw", "dir": "out"}]},
    {"id": "panel", "type": "ui",
     "controls": [{"key": "panel_x", "param": "x", "kind": "knob", "min": 0, "max": 1}]},
    {"id": "vcf", "type": "filter",
     "controls": [{"key": "vcf_cut", "param": "cut", "kind": "knob", "min": 20, "max": 20000, "unit": "Hz"},
                  {"key": "vcf_emph", "param": "emph", "kind": "knob", "min": 0},
                  {"key": "vcf_env", "param": "env", "kind": "knob", "min": 0, "max": 1}],
     "jacks": [{"key": "filter_in", "port": "in1", "dir": "in"}]},
    {"id": "mystery", "type": "unknown"},
    {"id": "odd", "type": "banana"},
    {"id": "out", "type": "output"}
  ],
  "aliases": {"ext2": "k:vcf.in2"}
})";

// The text lists seven modules and five survive: the types "ui" and "unknown" are dropped, while
// "banana" stays as an inert module. Indices count the survivors, so vcf is module 2 although it
// stands fourth in the text.
TEST(PatchBuild, LaysOutModulesSlotsAndMaps) {
  const auto rig = patch_rig(kPatchWiringModules);
  const PatchPrototype& patch = *rig.patch;
  std::vector<std::string> ids;
  for (const PatchModule& module : patch.modules) ids.push_back(module.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"kb", "osc1", "vcf", "odd", "out"}));
  EXPECT_EQ(patch.key, "k");
  EXPECT_FALSE(patch.ms20);
  EXPECT_FALSE(patch.roles.has_value());

  // Outputs one after another: keyboard 3, oscillator 4, filter 1, none, output 3.
  EXPECT_EQ(patch.output_base, (std::vector<std::uint32_t>{0, 3, 7, 8, 8}));
  EXPECT_EQ(patch.output_total, 11u);
  // An inert module still takes an index and an entry in output_base but adds no outputs, which is
  // why odd and out both start at 8.
  EXPECT_EQ(patch.modules[3].kind, ModuleKind::Inert);
  EXPECT_EQ(patch.modules[3].family, ModuleFamily::Inert);
  EXPECT_TRUE(patch.modules[3].inputs.empty());

  // A slot per control with both ends, in the document's order.
  EXPECT_EQ(patch.modules[1].slot_names, (std::vector<std::string>{"freq", "wave"}));
  // "emph" has a min and no max, so it gets no slot and "env" moves up to position 1 within the
  // module.
  EXPECT_EQ(patch.modules[2].slot_names, (std::vector<std::string>{"cut", "env"}));
  // osc1's two slots come first, which puts cut at flat slot 2 and env at 3. kind_param_slot holds
  // positions inside the module instead, so env is 1 there, and -1 marks a DSP name without a
  // slot.
  EXPECT_EQ(patch.modules[2].slot_base, 2u);
  EXPECT_EQ(patch.slot_total, 4u);
  EXPECT_EQ(patch.bindings.size(), 4u);
  // The oscillator's DSP names: prange, fine, range, fm, freq, wave, pw.
  EXPECT_EQ(patch.modules[1].kind_param_slot, (std::vector<std::int32_t>{-1, -1, -1, -1, 0, 1, -1}));
  // The filter's: range, env, cv, key, cut, emph, mode.
  EXPECT_EQ(patch.modules[2].kind_param_slot, (std::vector<std::int32_t>{-1, 1, -1, -1, 0, -1, -1}));
  // The number of inputs follows from the module's kind, not from the text, which draws a single
  // input jack for this filter. param_sources has one list per slot, so two here against seven DSP
  // names.
  EXPECT_EQ(patch.modules[2].inputs.size(), 5u);
  EXPECT_EQ(patch.modules[2].param_sources.size(), 2u);

  // kb is the first module, so its first output, the key cv, has flat number 0.
  EXPECT_EQ(patch.kb_output, 0u);
  EXPECT_FALSE(patch.tune_slot.has_value());
  // A jack's key leads to the module's index among the survivors and to the port's name; the port
  // is not yet a flat number here.
  EXPECT_EQ(patch.jacks.at("saw_out"), (std::pair<std::uint32_t, std::string>{1, "saw"}));
  EXPECT_EQ(patch.jacks.at("filter_in"), (std::pair<std::uint32_t, std::string>{2, "in1"}));
  EXPECT_FALSE(patch.ids.contains("panel"));
  EXPECT_FALSE(patch.ids.contains("mystery"));
  EXPECT_TRUE(patch.messages.empty());
  // Without cords no module waits for another, and the order is plain index order.
  EXPECT_EQ(patch.order, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

// Two modules share the id "osc1" and the jack key "j". Both cords name them in different ways, by
// id and by jack key, and both must reach the later module.
TEST(PatchBuild, ALaterModuleTakesTheIdAndItsJacks) {
  const auto rig = patch_rig(R"({
    "study": "s", "keyId": "k", "kind": "modular",
    "modules": [
      {"id": "osc1", "type": "oscillator", "jacks": [{"key": "j", "port": "sin", "dir": "out"}]},
      {"id": "osc1", "type": "noise", "jacks": [{"key": "j", "port": "out", "dir": "out"}]},
      {"id": "amp", "type": "vca"}
    ]
  })",
                             {}, {}, {{"k:osc1.out", "k:amp.in"}, {"j", "k:amp.cv"}});
  const PatchPrototype& patch = *rig.patch;
  // The earlier osc1 stays in the list and keeps its outputs 0 to 3; just the lookups by id and by
  // jack key move on to the later one.
  ASSERT_EQ(patch.modules.size(), 3u);
  EXPECT_EQ(patch.ids.at("osc1"), 1u);
  EXPECT_EQ(patch.jacks.at("j"), (std::pair<std::uint32_t, std::string>{1, "out"}));
  EXPECT_TRUE(patch.messages.empty());
  // The noise's output sits after the oscillator's four.
  EXPECT_EQ(patch.modules[2].inputs[0], (std::vector<std::uint32_t>{4}));
  // Input 1 is the vca's cv, fed through the jack key "j", and it gets the same source as the cord
  // written with the id.
  EXPECT_EQ(patch.modules[2].inputs[1], (std::vector<std::uint32_t>{4}));
}

// One cord and its expected fate. A row with a message needs nothing after it, since the test
// stops there; a row without one sets either `input` or `slot` and leaves the other at -1.
struct PatchWireCase {
  std::string_view name;
  std::string from;
  std::string to;
  std::string message;  // empty: the cord lands
  // Where it lands: module, and an input port or a slot of it.
  std::string module = {};
  // Position among the module's own inputs, not the flat input number of the plan.
  int input = -1;
  int slot = -1;
  // Flat number of the output that feeds the end, such as 5 for osc1's saw: base 3 plus position
  // 2.
  std::uint32_t source = 0;
};

// Adds up the sources over the inputs and parameter slots of the whole patch. With a single cord,
// a count of 1 together with the check of the expected end proves that it landed there and nowhere
// else.
std::size_t patch_source_count(const PatchPrototype& patch) {
  std::size_t count = 0;
  for (const PatchModule& module : patch.modules) {
    for (const auto& sources : module.inputs) count += sources.size();
    for (const auto& sources : module.param_sources) count += sources.size();
  }
  return count;
}

// A message quotes the cord as it was written, but its reason uses the expanded end: "k:out"
// stands for "k:out.ol", so the text complains about "ol". An end whose module cannot be found
// gets the general "a jack the design does not have", while a known module with a wrong port or
// parameter is named.
TEST(PatchWire, ResolvesEndsAndNamesWhatDoesNotFit) {
  // osc1's outputs are flat 3 (sin), 4 (tri), 5 (saw), 6 (sqr).
  const std::vector<PatchWireCase> cases = {
      {"osc stands for osc1", "k:osc.saw", "k:vcf.in1", "", "vcf", 0, -1, 5},
      {"the short osc end", "k:osc", "k:vcf.cv2", "", "vcf", 3, -1, 5},
      {"jack names", "saw_out", "filter_in", "", "vcf", 0, -1, 5},
      {"an alias", "k:osc1.sqr", "k:ext2", "", "vcf", 1, -1, 6},
      {"a parameter's cv end", "k:osc1.sin", "k:vcf.cut.cv", "", "vcf", -1, 0, 3},
      {"the second parameter", "k:osc1.tri", "k:vcf.env.cv", "", "vcf", -1, 1, 4},
      {"no such parameter", "k:osc.saw", "k:vcf.nothing.cv",
       "k:osc.saw \u2192 k:vcf.nothing.cv: vcf has no parameter nothing"},
      {"a control without both ends has no slot", "k:osc.saw", "k:vcf.emph.cv",
       "k:osc.saw \u2192 k:vcf.emph.cv: vcf has no parameter emph"},
      {"an input as the source", "k:vcf.in1", "k:out.l", "k:vcf.in1 \u2192 k:out.l: in1 is not an output of vcf"},
      {"a module the patch lacks", "k:osc.saw", "k:lfo.in",
       "k:osc.saw \u2192 k:lfo.in: a jack the design does not have"},
      {"another key", "q:osc1.saw", "k:vcf.in1", "q:osc1.saw \u2192 k:vcf.in1: a jack the design does not have"},
      {"no port", "k:osc.saw", "k:vcf", "k:osc.saw \u2192 k:vcf: a jack the design does not have"},
      {"a ui module", "k:osc.saw", "k:panel.x.cv", "k:osc.saw \u2192 k:panel.x.cv: a jack the design does not have"},
      {"an output as the destination", "k:osc.saw", "k:vcf.out", "k:osc.saw \u2192 k:vcf.out: out is not an input of vcf"},
      {"the short out end names the output's output", "k:osc.saw", "k:out",
       "k:osc.saw \u2192 k:out: ol is not an input of out"},
      {"an inert module has no ports", "k:odd.x", "k:vcf.in1", "k:odd.x \u2192 k:vcf.in1: x is not an output of odd"},
  };
  // Each row builds a patch of its own with one cord, so messages and sources of one row cannot
  // leak into the next.
  for (const PatchWireCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto rig = patch_rig(kPatchWiringModules, {}, {}, {{c.from, c.to}});
    const PatchPrototype& patch = *rig.patch;
    // A rejected cord must leave exactly one message and no source behind, not even at the end
    // that did resolve.
    if (!c.message.empty()) {
      EXPECT_EQ(patch.messages, std::vector<std::string>{c.message});
      EXPECT_EQ(patch_source_count(patch), 0u);
      continue;
    }
    // gtest evaluates the streamed text just when the check fails, and then the list has a first
    // message, so front() is never called on an empty list.
    EXPECT_TRUE(patch.messages.empty()) << patch.messages.front();
    EXPECT_EQ(patch_source_count(patch), 1u);
    const PatchModule& module = patch.modules[patch_module(patch, c.module)];
    // `input` wins when it is set; otherwise `slot` picks the list of a parameter's cv end.
    const auto& sources = c.input >= 0 ? module.inputs[static_cast<std::size_t>(c.input)]
                                       : module.param_sources[static_cast<std::size_t>(c.slot)];
    EXPECT_EQ(sources, std::vector<std::uint32_t>{c.source});
  }
}

// Four cords go in out of order, two of them bad. The bad ones must not keep the good ones from
// being wired, and the messages follow the order of the cords' keys, so "k:kb.gate" comes before
// "k:zz.out" although it was given last.
TEST(PatchWire, BadCordsLeaveMessagesInKeyOrderAndTheRestWired) {
  const auto rig = patch_rig(kPatchWiringModules, {}, {},
                             {{"k:zz.out", "k:vcf.in1"}, {"k:osc.saw", "k:vcf.in1"}, {"k:kb.cv", "k:osc1.cv"},
                              {"k:kb.gate", "k:vcf.nope.cv"}});
  const PatchPrototype& patch = *rig.patch;
  EXPECT_EQ(patch.messages,
            (std::vector<std::string>{"k:kb.gate \u2192 k:vcf.nope.cv: vcf has no parameter nope",
                                      "k:zz.out \u2192 k:vcf.in1: a jack the design does not have"}));
  // The arrow is U+2192, written as UTF-8.
  EXPECT_NE(patch.messages.front().find(" \xE2\x86\x92 "), std::string::npos);
  // kb's cv is flat output 0 and lands on osc1's first input; osc1's saw, flat 5, lands on the
  // filter's.
  EXPECT_EQ(patch.modules[1].inputs[0], std::vector<std::uint32_t>{0});
  EXPECT_EQ(patch.modules[2].inputs[0], std::vector<std::uint32_t>{5});
  // The prototype keeps the rejected cords as well, because cords_match compares it with the
  // design's full set. The first cord in key order is the one given third.
  ASSERT_EQ(patch.cords.size(), 4u);
  EXPECT_EQ(patch.cords.front(), (PatchCord{"k:kb.cv", "k:osc1.cv"}));
  EXPECT_TRUE(cords_match(patch, rig.design));
  // The rig is const, so the cord is taken out of a copy; one missing cord is enough to end the
  // match.
  EngineDesign changed = rig.design;
  changed.document.patches.erase(changed.document.patches.begin());
  EXPECT_FALSE(cords_match(patch, changed));
}

// A step's wired inputs as (flat input, its sources).
using PlanWires = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;

// Unpacks two levels of half-open ranges: the step's range selects entries of plan.wires, and each
// wire's range selects entries of plan.sources. An unwired step has begin equal to end and gives
// an empty list.
PlanWires plan_wires(const PatchPlan& plan, const PatchStep& step) {
  PlanWires wires;
  for (std::uint32_t w = step.wire_begin; w < step.wire_end; ++w) {
    const PatchWire& wire = plan.wires[w];
    wires.emplace_back(wire.input, std::vector<std::uint32_t>(plan.sources.begin() + wire.sources_begin,
                                                              plan.sources.begin() + wire.sources_end));
  }
  return wires;
}

// Six cords cover the cases that matter for the plan: one source into an input, two sources into
// one input (out.l) and two sources into one parameter (vcf.cut).
TEST(PatchPlan, LaysTheCordsOutFlatStepByStepInRenderOrder) {
  const auto rig = patch_rig(kPatchWiringModules, {}, {},
                             {{"k:kb.cv", "k:osc1.cv"}, {"k:osc.saw", "k:vcf.in1"}, {"k:osc1.sin", "k:vcf.cut.cv"},
                              {"k:osc1.tri", "k:vcf.cut.cv"}, {"k:kb.gate", "k:out.l"}, {"k:vcf.out", "k:out.l"}});
  const PatchPrototype& patch = *rig.patch;
  ASSERT_TRUE(patch.messages.empty()) << patch.messages.front();
  const PatchPlan& plan = patch.plan;
  // Modules kb 0, osc1 1, vcf 2, odd 3 (no kind: no ports), out 4. Outputs:
  // kb 0-2, osc1 3-6, vcf 7, out 8-10; inputs: kb 0, osc1 1-3, vcf 4-8,
  // out 9-10; parameter names: kb 0-2, osc1 3-9, vcf 10-16, out 17-18.
  EXPECT_EQ(plan.input_at, (std::vector<std::uint32_t>{0, 1, 4, 9, 9}));
  // Running sums of the parameter names by kind: 3, 7, 7, 0 and 2, so 19 in total. The inert odd
  // adds nothing, and out starts at the same 17.
  EXPECT_EQ(plan.param_at, (std::vector<std::uint32_t>{0, 3, 10, 17, 17}));
  // One flag per flat input. The ones stand at 1 (osc1's cv), 4 (vcf's in1) and 9 (out's l); the
  // cords into vcf.cut set no flag here, as they end at a parameter.
  EXPECT_EQ(plan.connected, (std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  // The slots: osc1's freq 0 and wave 1, vcf's cut 2 and env 3 ("emph"
  // states no upper end, so it has none).
  std::vector<std::int32_t> slots(19, -1);
  // Indexed by base plus DSP name, with flat slots as values, unlike kind_param_slot: the filter's
  // cut is slot 2 here and 0 there.
  slots[3 + oscillator_port::param::kFreq] = 0;
  slots[3 + oscillator_port::param::kWave] = 1;
  slots[10 + filter_port::param::kCut] = 2;
  slots[10 + filter_port::param::kEnv] = 3;
  EXPECT_EQ(plan.param_slot, slots);
  for (std::size_t p = 0; p < slots.size(); ++p) EXPECT_EQ(plan.param_has[p], slots[p] >= 0 ? 1 : 0) << p;

  // Asserted, not just expected, because the loop indexes patch.order with the same i.
  ASSERT_EQ(plan.steps.size(), patch.order.size());
  std::size_t cv_terms = 0;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const PatchStep& step = plan.steps[i];
    ASSERT_EQ(step.module, patch.order[i]);
    SCOPED_TRACE(patch.modules[step.module].id);
    EXPECT_EQ(step.kind, patch.modules[step.module].kind);
    EXPECT_EQ(step.family, patch.modules[step.module].family);
    const PlanWires wires = plan_wires(plan, step);
    // An input without a cord gets no wire at all, so osc1 has one entry for its three inputs. For
    // out, 2 is kb's gate and 7 the filter's output.
    const std::string& id = patch.modules[step.module].id;
    // Two cords into one input keep their key order: the sum's order.
    const PlanWires want = id == "osc1"  ? PlanWires{{1, {0}}}
                           : id == "vcf" ? PlanWires{{4, {5}}}
                           : id == "out" ? PlanWires{{9, {2, 7}}}
                                         : PlanWires{};
    EXPECT_EQ(wires, want);
    cv_terms += step.cv_end - step.cv_begin;
    if (id != "vcf") {
      EXPECT_EQ(step.cv_begin, step.cv_end);
      continue;
    }
    // Two cords into the same parameter make one term with two sources, not two terms.
    ASSERT_EQ(step.cv_end - step.cv_begin, 1u);
    const PatchCvTerm& term = plan.cv[step.cv_begin];
    EXPECT_EQ(term.param, 10u + filter_port::param::kCut);
    EXPECT_EQ(std::vector<std::uint32_t>(plan.sources.begin() + term.sources_begin,
                                         plan.sources.begin() + term.sources_end),
              (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(term.scale, 1.0);  // a cutoff in Hz moves by the volt
    EXPECT_EQ(term.lo, 20.0);
    EXPECT_EQ(term.hi, 20000.0);
  }
  // The steps' ranges add up to the whole list, so no term is left outside a step.
  EXPECT_EQ(cv_terms, plan.cv.size());
  // Read: kb's cv and gate, osc1's sin, tri and saw, vcf's out.
  EXPECT_EQ(plan.out_read, (std::vector<std::uint32_t>{0b101, 0b111, 0b1, 0, 0}));
  EXPECT_FALSE(plan.beats);
}

// Some outputs are read without any cord, and the masks must show that, since a clear bit says
// that nobody reads the output.
TEST(PatchPlan, TheKeyCvAndTheTwoPanelUnitsCountAsReadAndASequencerReadsTheBeats) {
  const auto plain = patch_rig(kPatchWiringModules);
  // The "kb" module's first output is the key cv every oscillator plays.
  EXPECT_EQ(plain.patch->plan.out_read, (std::vector<std::uint32_t>{0b1, 0, 0, 0, 0}));
  EXPECT_TRUE(plain.patch->plan.wires.empty());

  const auto crossed = patch_rig(R"({"study": "s", "keyId": "k", "kind": "modular", "modules": [
      {"id": "osc1", "type": "oscillator"},
      {"id": "amp", "type": "vca",
       "controls": [{"key": "amp_gain", "param": "gain", "kind": "knob", "min": 0, "max": -60}]}]})",
                                 {}, {}, {{"k:osc1.sin", "k:amp.gain.cv"}});
  // The gain control runs from 0 to -60. patch_cv_scale hands back a reversed range as stated, so
  // the plan is where lo and hi are put in order.
  ASSERT_EQ(crossed.patch->plan.cv.size(), 1u);
  // A range stated high end first is put in order once, at the build.
  EXPECT_EQ(crossed.patch->plan.cv[0].lo, -60.0);
  EXPECT_EQ(crossed.patch->plan.cv[0].hi, 0.0);

  const auto two_panel = patch_rig(R"({"study": "s", "keyId": "k", "kind": "modular", "modules": [
      {"id": "vco1", "type": "ms20-vco"}, {"id": "osc1", "type": "oscillator"}]})");
  // One ms20 module is enough to set every bit for both modules, the plain oscillator included.
  // The round brackets matter: they make two equal elements.
  EXPECT_EQ(two_panel.patch->plan.out_read, (std::vector<std::uint32_t>(2, ~std::uint32_t{0})));

  const auto sequenced = patch_rig(R"({"study": "s", "keyId": "k", "kind": "modular", "modules": [
      {"id": "seq", "type": "sequencer"}]})");
  EXPECT_TRUE(sequenced.patch->plan.beats);
}

// kb is free and frees d, giving 0 and 4. The oscillators a and b wait for each other and c waits
// for a, so none of the three is ever freed, and they follow as 1, 2, 3.
TEST(PatchOrder, ACycleAndWhatFollowsItComeLastInIndexOrder) {
  const auto rig = patch_rig(R"({
    "study": "s", "keyId": "k", "kind": "modular",
    "modules": [{"id": "kb", "type": "keyboard"}, {"id": "a", "type": "oscillator"},
                {"id": "b", "type": "oscillator"}, {"id": "c", "type": "vca"}, {"id": "d", "type": "vca"}]
  })",
                             {}, {},
                             {{"k:a.saw", "k:b.fm"}, {"k:b.saw", "k:a.fm"}, {"k:a.sin", "k:c.in"},
                              {"k:kb.cv", "k:d.in"}});
  EXPECT_TRUE(rig.patch->messages.empty());
  EXPECT_EQ(rig.patch->order, (std::vector<std::uint32_t>{0, 4, 1, 2, 3}));
}

TEST(PatchOrder, KahnsOrderOverEdges) {
  using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // An edge is {source, destination}: {2, 1} puts module 2 before module 1. In the row with the
  // repeated cord, module 0 waits for two edges, and both are released when module 1 is placed.
  struct Case {
    std::string_view name;
    std::size_t modules;
    Edges edges;
    std::vector<std::uint32_t> order;
  };
  const std::vector<Case> cases = {
      {"no edges", 3, {}, {0, 1, 2}},
      {"a module after all its sources", 3, {{2, 0}, {1, 0}}, {1, 2, 0}},
      {"a chain against the index order", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
      {"freed modules queue in edge order", 3, {{0, 2}, {0, 1}}, {0, 2, 1}},
      {"a repeated cord counts twice", 2, {{1, 0}, {1, 0}}, {1, 0}},
      {"a cycle after the free modules", 4, {{0, 1}, {1, 0}, {1, 3}}, {2, 0, 1, 3}},
      {"a module fed by a cycle and a free one", 4, {{3, 1}, {0, 2}, {2, 0}, {0, 1}}, {3, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(modular_order(c.modules, c.edges), c.order);
  }
}

// The built-in short ends count just behind the document's exact key: "j:note" and "kk:note" stay
// unexpanded. An empty result does not mean a bad end, as the complete "k:vcf.in1" gets one too.
TEST(PatchCords, ExpandsAliasesAndShortEndsUnderTheKey) {
  DesignModules document;
  document.key_id = "k";
  // The document's alias "osc" takes precedence over the built-in meaning, which is osc1's saw in
  // the wiring tests. Targets come back as written, so "vcf_in" gains no key.
  document.aliases = {{"in", "vcf_in"}, {"osc", "k:osc2.sin"}};
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"k:in", "vcf_in"},          {"k:osc", "k:osc2.sin"},   {"k:note", "k:kb.note"},
      {"k:gate", "k:env1.gate"},   {"k:voct", "k:osc1.cv"},   {"k:ext", "k:vcf.in2"},
      {"k:out", "k:out.ol"},       {"k:env", "k:env1.out"},   {"in", std::nullopt},
      {"j:note", std::nullopt},    {"k:vcf.in1", std::nullopt}, {"kk:note", std::nullopt},
  };
  for (const auto& [end, expanded] : cases) {
    SCOPED_TRACE(std::string(end));
    EXPECT_EQ(modular_expand_alias(document, end), expanded);
  }
}

}  // namespace
}  // namespace engine
