#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/catalogue/model_stages.h"
#include "engine/src/catalogue/tests/stage_fixtures.h"
#include "engine/src/design/engine_design.h"

namespace engine {
namespace {

using test::block;
using test::ids_of;
using Ids = std::vector<std::string>;

const Ids kAllIds = {"MODEL_NORB44",           "MODEL_NORB44_ROUTER",     "MODEL_NORB44_OSCILLATORS",
                     "MODEL_NORB44_FILTERS",   "MODEL_NORB44_ENVELOPES",  "MODEL_NORB44_LFO",
                     "MODEL_NORB44_PELLAM",    "MODEL_NORB44_MODULATION", "MODEL_NORB44_EFFECTS",
                     "MODEL_NORB44_CONSOLE"};

ManualModel builtin_manual() {
  auto manual = read_manual_model(builtin_manual_model_text());
  EXPECT_TRUE(manual.has_value());
  return manual.value_or(ManualModel{});
}

// The text between the stage's first "(" and the ")" after it.
std::string insertion_of(const std::string& text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')', open);
  if (open == std::string::npos || close == std::string::npos) return "?";
  return text.substr(open + 1, close - open - 1);
}

TEST(Norb44Stages, TheBuiltInManualGivesAllTenStagesWithTheirPages) {
  const ManualModel manual = builtin_manual();
  Ir ir;
  const std::optional<StageList> stages = norb44_stages(ir, manual.blocks);
  ASSERT_TRUE(stages.has_value());
  EXPECT_EQ(ids_of(*stages), kAllIds);

  const std::vector<std::string> insertions = {"[1]", "[1]", "[2]", "[3]", "[4]",
                                               "[4]", "[6]", "[7]", "[8]", "[5]"};
  const std::vector<std::string> blocks = {"voice-pool",        "mode-router",    "osc-1",
                                           "filter-left",       "filter-envelope", "lfo",
                                           "pellam-sources",    "pellam-modulators",
                                           "pellam-racks",      "console"};
  const std::vector<std::string> kinds = {"Oscillator", "ModelStage", "ModelStage", "ModelStage",
                                          "ModelStage", "ModelStage", "ModelStage", "ModelStage",
                                          "ModelStage", "ModelStage"};
  ASSERT_EQ(ir.components.size(), kAllIds.size());
  for (std::size_t i = 0; i < stages->size(); ++i) {
    const ManualModelStage& stage = (*stages)[i];
    EXPECT_EQ(insertion_of(stage.text), insertions[i]) << stage.id;
    EXPECT_EQ(stage.block, blocks[i]) << stage.id;
    EXPECT_EQ(stage.provenance, "manual model");
    EXPECT_FALSE(stage.text.ends_with("."));
    EXPECT_EQ(ir.components[i].stereotypes,
              (std::vector<std::string>{"Block", kinds[i], "ManualModelStage"}));
    EXPECT_EQ(ir.components[i].attrs.at("source"), stage.text);
  }
  EXPECT_EQ((*stages)[0].text,
            "the model names a pool of sixteen voices shared by two parts ([1]); the engine "
            "realises sixteen voices, the oldest stolen, each of two oscillators through a left and "
            "a right filter section");
  EXPECT_EQ((*stages)[0].label, "NORB44");
  EXPECT_EQ((*stages)[0].key, "norb44");
  EXPECT_EQ((*stages)[9].label, "NORB44 CONSOLE");
  EXPECT_EQ((*stages)[3].label, "NORB44 BINAURAL FILTERS");
}

TEST(Norb44Stages, ManualVariants) {
  const std::vector<ModelBlock> builtin = builtin_manual().blocks;
  const auto without = [&](std::initializer_list<std::string_view> ids) {
    std::vector<ModelBlock> blocks;
    for (const ModelBlock& b : builtin) {
      if (std::find(ids.begin(), ids.end(), b.id) == ids.end()) blocks.push_back(b);
    }
    return blocks;
  };
  const std::vector<ModelBlock> required = {block("voice-pool", "VOICE POOL", {1}),
                                            block("filter-left", "FILTER LEFT", {3, 4}),
                                            block("filter-right", "FILTER RIGHT", {3})};
  std::vector<ModelBlock> unpaged = required;
  unpaged[0].pages.clear();
  std::vector<ModelBlock> shared = required;
  shared.push_back(block("voice-pool", "SECOND POOL", {9}));

  struct Case {
    std::string_view what;
    std::vector<ModelBlock> blocks;
    std::optional<Ids> ids;
    std::vector<std::string> insertions;  // of the first stages, in order
  };
  const Ids six(kAllIds.begin(), kAllIds.begin() + 6);
  Ids no_pellam = kAllIds;
  no_pellam.erase(no_pellam.begin() + 6);
  const Case cases[] = {
      {"no filter-right", without({"filter-right"}), std::nullopt, {}},
      {"no voice-pool", without({"voice-pool"}), std::nullopt, {}},
      {"no filter-left", without({"filter-left"}), std::nullopt, {}},
      {"only the required blocks", required, six, {"[1]", "", "", "[3, 4]", "", ""}},
      {"no pellam-core", without({"pellam-core"}), no_pellam, {}},
      {"empty page list", unpaged, six, {"[]"}},
      {"shared ids", shared, six, {"[1]"}},
  };
  for (const Case& c : cases) {
    Ir ir;
    const std::optional<StageList> stages = norb44_stages(ir, c.blocks);
    ASSERT_EQ(stages.has_value(), c.ids.has_value()) << c.what;
    if (!stages.has_value()) {
      EXPECT_TRUE(ir.components.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(ids_of(*stages), *c.ids) << c.what;
    EXPECT_EQ(ir.components.size(), stages->size()) << c.what;
    for (std::size_t i = 0; i < c.insertions.size(); ++i) {
      EXPECT_EQ(insertion_of((*stages)[i].text), c.insertions[i]) << c.what << " " << i;
    }
  }

  // Without their blocks the stages still stand, with nothing to cite.
  Ir ir;
  const StageList bare = norb44_stages(ir, required).value_or(StageList{});
  ASSERT_EQ(bare.size(), 6U);
  for (std::size_t i : {1U, 2U, 4U, 5U}) {
    EXPECT_FALSE(bare[i].block.has_value()) << i;
    EXPECT_TRUE(bare[i].pages.empty()) << i;
  }
  EXPECT_EQ(bare[3].pages, (PageList{3, 4}));

  Ir shared_ir;
  EXPECT_EQ(norb44_stages(shared_ir, shared).value_or(StageList{}).front().pages, PageList{1});
}

TEST(Norb44Stages, TheInstantiatedBuiltInDesignKeepsItsStagesAsComponents) {
  auto ir = read_ir(builtin_netlist_text());
  ASSERT_TRUE(ir.has_value());
  const std::size_t drawn = ir->components.size();
  auto design = instantiate_design(*ir, builtin_manual(), std::nullopt);
  ASSERT_TRUE(design.has_value()) << design.error();
  EXPECT_EQ(ids_of(design->stages), kAllIds);
  ASSERT_EQ(design->ir.components.size(), drawn + kAllIds.size());
  for (std::size_t i = 0; i < kAllIds.size(); ++i) {
    EXPECT_EQ(design->ir.components[drawn + i].id, kAllIds[i]);
  }
  EXPECT_TRUE(has_feature(*design, "norb44"));
}

}  // namespace
}  // namespace engine
