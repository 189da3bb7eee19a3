#include "engine/src/catalogue/model_stages.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/catalogue/tests/stage_fixtures.h"

namespace engine {
namespace {

using test::block;
using test::drawn;
using test::ids_of;
using test::manual_of;
using test::netlist_of;
using Ids = std::vector<std::string>;

TEST(PushStage, AppendsTheRecordAndItsComponentTogether) {
  const ModelBlock paged = block("bank", "BANK", {3, 4});
  const ModelBlock unpaged = block("keys", "KEYS");
  Ir ir = netlist_of({drawn("VCO 1")});
  StageList stages;
  push_stage(stages, ir, "MODEL_A", "A", "Oscillator", "a", "manual model", &paged, "text a");
  push_stage(stages, ir, "MODEL_B", "B", "ModelStage", "b", "the engine's own", nullptr, "text b");
  push_stage(stages, ir, "MODEL_C", "C", "Filter", "c", "x", &unpaged, "");
  push_stage(stages, ir, "MODEL_A", "A", "Oscillator", "a", "manual model", &paged, "again");

  struct Expected {
    PageList pages;
    std::optional<std::string> block;
  };
  const Expected expected[] = {{{3, 4}, "bank"}, {{}, std::nullopt}, {{}, "keys"}, {{3, 4}, "bank"}};
  ASSERT_EQ(stages.size(), 4U);
  ASSERT_EQ(ir.components.size(), 5U);  // the drawn one stays first
  EXPECT_EQ(ir.components[0].label, "VCO 1");
  for (std::size_t i = 0; i < stages.size(); ++i) {
    EXPECT_EQ(stages[i].pages, expected[i].pages) << i;
    EXPECT_EQ(stages[i].block, expected[i].block) << i;
    const IrComponent& component = ir.components[i + 1];
    EXPECT_EQ(component.id, stages[i].id);
    EXPECT_EQ(component.name, stages[i].id);
    EXPECT_EQ(component.label, stages[i].label);
    EXPECT_FALSE(component.parent.has_value());
    EXPECT_EQ(component.kind, "primitive");
    EXPECT_EQ(component.stereotypes.size(), 3U);
    EXPECT_EQ(component.stereotypes.front(), "Block");
    EXPECT_EQ(component.stereotypes.back(), "ManualModelStage");
    EXPECT_EQ(component.attrs, (std::map<std::string, nlohmann::json>{{"source", stages[i].text}}));
    EXPECT_TRUE(component.ports.empty());
    EXPECT_TRUE(component.children.empty());
  }
  EXPECT_EQ(stages[1].provenance, "the engine's own");
  EXPECT_EQ(stages[3].text, "again");
}

TEST(PushStage, OnlyTheKindWordSetsTheComponentsStageKind) {
  const IrComponent oscillator = stage_component("MODEL_X", "X", "Oscillator", "t");
  const IrComponent model_stage = stage_component("MODEL_X", "X", "ModelStage", "t");
  EXPECT_EQ(oscillator.stereotypes[1], "Oscillator");
  EXPECT_EQ(stage_kinds(oscillator.stereotypes), std::vector<StageKind>{StageKind::Oscillator});
  EXPECT_TRUE(stage_kinds(model_stage.stereotypes).empty());
  IrComponent same = model_stage;
  same.stereotypes[1] = "Oscillator";
  EXPECT_EQ(same.stereotypes, oscillator.stereotypes);
  EXPECT_EQ(same.attrs, oscillator.attrs);
}

TEST(BlockLookups, WalkBlocksFirstThenTheFieldsEachLookupAllows) {
  ModelBlock aliased = block("a", "KEYS", {}, "sums the filter");
  aliased.aliases = {"Filter bank"};
  const std::vector<ModelBlock> blocks = {
      block("filter-env", "FILTER ENVELOPE"), aliased, block("vcf", "VCF"),
      block("osc-filter", "OSC"), block("r", "R", {}, "the resonator"),
  };
  EXPECT_EQ(find_block_by_name(blocks, {"filter"}), &blocks[0]);
  EXPECT_EQ(find_block_by_name(blocks, {"filterbank"}), nullptr);
  EXPECT_EQ(find_block(blocks, {"filterbank"}), &blocks[1]);
  EXPECT_EQ(find_block(blocks, {"oscfilter"}), &blocks[3]);
  EXPECT_EQ(find_block(blocks, {"resonator"}), nullptr);
  EXPECT_EQ(find_block_or_role(blocks, {"resonator"}), &blocks[4]);
  // A later wanted name on an earlier block beats an earlier name on a later one.
  EXPECT_EQ(find_block_by_name(blocks, {"vcf", "keys"}), &blocks[1]);
  EXPECT_EQ(block_by_id(blocks, "vcf"), &blocks[2]);
  EXPECT_EQ(block_by_id(blocks, "VCF"), nullptr);
}

TEST(CountNumberedUnits, CountsDistinctWordNumberPairs) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  const Case cases[] = {
      {"VCO 1, VCO 2 and DCO-1", 3}, {"VCO 1 into VCO 1", 1}, {"VCO1 and VCO2", 0},
      {"vco 1 and osc 2", 2},        {"VCO 1a", 0},           {"", 0},
      {"VCO", 0},                    {"the VCO: 2", 1},       {"VCO 01 and VCO 1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_numbered_units(c.text, {"OSC", "DCO", "VCO"}), c.count) << c.text;
  }
}

TEST(NetlistDrawsStage, MatchesNameStartsOrKindsButNeverParts) {
  struct Case {
    IrComponent component;
    bool draws;
  };
  const Case cases[] = {
      {drawn("VCO 1"), true},
      {drawn("Oscillator-2"), true},
      {drawn("MAIN VCO"), false},
      {drawn("VCO 1", {"Part"}), false},
      {drawn("X", {"Block", "Oscillator"}), true},
      {drawn("X", {"PART", "Oscillator"}), false},
      {drawn("", {}, "vco_a"), true},
      {drawn("VCF"), false},
  };
  for (const Case& c : cases) {
    const Ir ir = netlist_of({c.component});
    EXPECT_EQ(netlist_draws_stage(ir, StageKind::Oscillator, "VCO", "OSCILLATOR"), c.draws)
        << c.component.label << "/" << c.component.id;
  }
}

const std::vector<ModelBlock> kClavBlocks = {
    block("additive-bank", "BANK", {2, 3}), block("keyboard", "KEYS", {4}),
    block("voice-envelope", "ENV", {5}),    block("output-section", "OUT", {6}),
    block("sequencer", "SEQ", {7}),
};

const std::vector<ModelBlock> kNorb44Required = {block("voice-pool", "VOICE POOL", {1}),
                                                 block("filter-left", "FILTER LEFT", {3}),
                                                 block("filter-right", "FILTER RIGHT", {3})};

const std::vector<ModelBlock> kGenericBlocks = {
    block("osc", "OSCILLATORS", {1}, "VCO 1 and VCO 2"),
    block("vcf", "FILTER", {2}, "low-pass"),
    block("env", "ENVELOPES", {3}, "ENV 1 and ENV 2"),
};

std::vector<ModelBlock> joined(std::vector<ModelBlock> a, const std::vector<ModelBlock>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ModelStages, FirstRecognisedModelWinsAndNothingElseIsPushed) {
  const Ids clav = {"MODEL_CLAV", "MODEL_CLAV_TOUCH", "MODEL_CLAV_TILT", "MODEL_CLAV_OUTPUT",
                    "MODEL_CLAV_SEQUENCER"};
  const Ids generic = {"MODEL_OSCILLATOR_1", "MODEL_OSCILLATOR_2", "MODEL_FILTER",
                       "MODEL_ENVELOPE_1", "MODEL_ENVELOPE_2"};
  struct Case {
    std::string_view what;
    std::vector<ModelBlock> blocks;
    Ids ids;
  };
  const Case cases[] = {
      {"clav", kClavBlocks, clav},
      {"clav before norb44", joined(kNorb44Required, kClavBlocks), clav},
      {"norb44 before the generic stages", joined(kGenericBlocks, kNorb44Required),
       {"MODEL_NORB44", "MODEL_NORB44_ROUTER", "MODEL_NORB44_OSCILLATORS", "MODEL_NORB44_FILTERS",
        "MODEL_NORB44_ENVELOPES", "MODEL_NORB44_LFO"}},
      {"generic", kGenericBlocks, generic},
      {"no blocks", {}, {}},
  };
  for (const Case& c : cases) {
    Ir ir = netlist_of({drawn("KEYBOARD")});
    const StageList stages = model_stages(ir, manual_of(c.blocks));
    EXPECT_EQ(ids_of(stages), c.ids) << c.what;
    ASSERT_EQ(ir.components.size(), stages.size() + 1) << c.what;
    for (std::size_t i = 0; i < stages.size(); ++i) {
      EXPECT_EQ(ir.components[i + 1].id, stages[i].id) << c.what;
    }
  }
}

TEST(ModelStages, ClavIdsAreComparedExactly) {
  const StageList clav = [] {
    Ir ir;
    return model_stages(ir, manual_of(kClavBlocks));
  }();
  ASSERT_EQ(clav.size(), 5U);
  for (const ManualModelStage& stage : clav) EXPECT_EQ(stage.provenance, "the engine's own");
  EXPECT_EQ(clav[0].block, "additive-bank");
  EXPECT_EQ(clav[2].block, "additive-bank");
  EXPECT_EQ(clav[2].pages, (PageList{2, 3}));
  EXPECT_EQ(clav[3].text,
            "the drawing's volume and pan; the engine's volume is in decibels and its pan is "
            "constant power in a stereo render");

  for (std::string_view wrong : {"Keyboard", "keyboard ", ""}) {
    std::vector<ModelBlock> blocks = kClavBlocks;
    if (wrong.empty()) {
      blocks.erase(blocks.begin() + 2);  // no voice envelope
    } else {
      blocks[1].id = std::string(wrong);
    }
    Ir ir;
    EXPECT_TRUE(model_stages(ir, manual_of(blocks)).empty()) << "'" << wrong << "'";
    EXPECT_TRUE(ir.components.empty());
  }
}

TEST(ModelStages, WhatTheNetlistDrawsDecidesTheFallback) {
  const std::vector<ModelBlock> partials = {block("chip", "SYNTHE", {1}, "LA chip"),
                                            block("tvf", "TVF ENV", {2}, "T1 to T4"),
                                            block("tva", "TVA ENV", {3}, "L1 to L3")};
  const Ids partial_ids = {"MODEL_OSCILLATOR", "MODEL_PARTIALS",   "MODEL_FILTER",
                           "MODEL_ENVELOPE_1", "MODEL_ENVELOPE_2", "MODEL_AMPLIFIER"};
  struct Case {
    std::string_view what;
    std::vector<IrComponent> components;
    std::vector<ModelBlock> blocks;
    Ids ids;
  };
  const Case cases[] = {
      {"drawn VCO", {drawn("VCO 1")}, kGenericBlocks, {}},
      {"drawn oscillator kind", {drawn("U7", {"Block", "Oscillator"})}, kGenericBlocks, {}},
      {"drawn VCO part", {drawn("VCO 1", {"Part"})}, kGenericBlocks, ids_of([] {
         Ir ir;
         return model_stages(ir, manual_of(kGenericBlocks));
       }())},
      {"drawn filter", {drawn("VCF")}, joined(kGenericBlocks, partials), {}},
      {"drawn envelope", {drawn("ENV GEN")}, joined(kGenericBlocks, partials), partial_ids},
      {"drawn envelope, no partial blocks", {drawn("ENVELOPE")}, kGenericBlocks, {}},
      {"no envelopes block", {drawn("KEYS")}, joined({kGenericBlocks[0], kGenericBlocks[1]}, partials),
       partial_ids},
  };
  for (const Case& c : cases) {
    Ir ir = netlist_of(c.components);
    EXPECT_EQ(ids_of(model_stages(ir, manual_of(c.blocks))), c.ids) << c.what;
  }
}

TEST(ModelStages, GenericStagesFollowTheNumberedUnits) {
  struct Case {
    std::string_view oscillators;
    std::string_view envelopes;
    Ids ids;
    std::string_view first_text;
  };
  const Case cases[] = {
      {"VCO 1 and VCO 2", "ENV 1, ENV 2",
       {"MODEL_OSCILLATOR_1", "MODEL_OSCILLATOR_2", "MODEL_FILTER", "MODEL_ENVELOPE_1",
        "MODEL_ENVELOPE_2"},
       "the model names 2 oscillators (\"VCO 1 and VCO 2\"); the engine's pair voice realises the "
       "first two, the second as OSCILLATOR 2"},
      {"VCO 1", "ENV 1, ENV 2", {"MODEL_OSCILLATOR_1", "MODEL_FILTER", "MODEL_ENVELOPE_1"},
       "the model names 1 oscillators (\"VCO 1\"); the engine's pair voice realises the first two, "
       "the second as OSCILLATOR 2"},
      {"DCO 1, DCO 2", "ENV 1",
       {"MODEL_OSCILLATOR_1", "MODEL_OSCILLATOR_2", "MODEL_FILTER", "MODEL_ENVELOPE_1"}, {}},
  };
  for (const Case& c : cases) {
    Ir ir;
    const StageList stages = model_stages(
        ir, manual_of({block("o", "OSCILLATORS", {1}, c.oscillators), block("f", "FILTER", {2}, "lp"),
                       block("e", "ENVELOPES", {3}, c.envelopes)}));
    EXPECT_EQ(ids_of(stages), c.ids) << c.oscillators;
    if (!c.first_text.empty()) {
      EXPECT_EQ(stages.front().text, c.first_text);
    }
  }

  Ir ir;
  const StageList full = model_stages(
      ir, manual_of(joined(kGenericBlocks, {block("l", "LFOS", {4}, "one LFO"),
                                            block("a", "VCA", {5}, "the amp"),
                                            block("d", "DIGITAL WAVE", {6}, "8-bit"),
                                            block("out", "AUDIO OUTPUT", {7}, "stereo")})));
  ASSERT_EQ(full.size(), 9U);
  EXPECT_EQ(ids_of(full)[5], "MODEL_LFO");
  EXPECT_EQ(full[2].text, "the model names \"low-pass\"");
  EXPECT_EQ(full[4].text, "the second of the model's envelopes");
  EXPECT_EQ(full[5].text, "the model names \"one LFO\"; the engine realises one");
  EXPECT_EQ(full[6].block, "a");
  EXPECT_EQ(full[7].provenance, "the engine's own");
  EXPECT_EQ(full[8].id, "MODEL_CHORUS");
  EXPECT_EQ(full[8].pages, PageList{7});
  EXPECT_EQ(ir.components[7].stereotypes[1], "DigitalPath");
}

}  // namespace
}  // namespace engine
