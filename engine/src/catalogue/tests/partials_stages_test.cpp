#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/catalogue/model_stages.h"
#include "engine/src/catalogue/tests/stage_fixtures.h"

namespace engine {
namespace {

using test::block;
using test::drawn;
using test::ids_of;
using test::netlist_of;
using Ids = std::vector<std::string>;

const std::vector<ModelBlock> kRequired = {block("chip", "SYNTHE", {10}, "LA32"),
                                           block("tvf", "TVF ENV", {11, 12}, "T1-T4, L1-L3"),
                                           block("tva", "TVA ENV", {13}, "T1-T4, L1-L3, sustain")};
const Ids kSix = {"MODEL_OSCILLATOR", "MODEL_PARTIALS",   "MODEL_FILTER",
                  "MODEL_ENVELOPE_1", "MODEL_ENVELOPE_2", "MODEL_AMPLIFIER"};

std::vector<ModelBlock> with(std::vector<ModelBlock> extra) {
  std::vector<ModelBlock> blocks = kRequired;
  blocks.insert(blocks.end(), extra.begin(), extra.end());
  return blocks;
}

Ids six_and(std::initializer_list<std::string_view> more) {
  Ids ids = kSix;
  for (std::string_view id : more) ids.emplace_back(id);
  return ids;
}

const std::vector<ModelBlock> kOptional = {block("p", "PITCH ENV", {14}, "depth and time"),
                                           block("l", "LFO", {15}, "rate and delay"),
                                           block("c", "CHORUS", {16}, "rate and depth"),
                                           block("r", "REVERB", {17}, "type, time, level")};

TEST(PartialsStages, RecognitionAndWhatTheNetlistAlreadyDraws) {
  struct Case {
    std::string_view what;
    std::vector<ModelBlock> blocks;
    std::vector<IrComponent> components;
    Ids ids;
  };
  const Case cases[] = {
      {"the three blocks", kRequired, {}, kSix},
      {"names compared whole", {block("a", "Synthe"), block("b", "Tvf-Env"), block("c", "tva_env")},
       {}, kSix},
      {"TVF ENVELOPE is not TVF ENV",
       {kRequired[0], block("b", "TVF ENVELOPE"), kRequired[2]}, {}, {}},
      {"SYNTHESIZER is not SYNTHE", {block("a", "SYNTHESIZER"), kRequired[1], kRequired[2]}, {}, {}},
      {"every optional block, empty netlist", with(kOptional), {},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_LFO", "MODEL_CHORUS", "MODEL_REVERB"})},
      {"a drawn LFO 2 keeps its own", with(kOptional), {drawn("LFO 2")},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_CHORUS", "MODEL_REVERB"})},
      {"MAIN LFO does not begin with lfo", with(kOptional), {drawn("MAIN LFO")},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_LFO", "MODEL_CHORUS", "MODEL_REVERB"})},
      {"a drawn CHORUS is not the chorus chip", with(kOptional), {drawn("CHORUS")},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_LFO", "MODEL_CHORUS", "MODEL_REVERB"})},
      {"a drawn CHORUS IC keeps its own", with(kOptional), {drawn("CHORUS IC")},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_LFO", "MODEL_REVERB"})},
      {"a drawn reverb part does not count", with(kOptional), {drawn("REVERB", {"Part"})},
       six_and({"MODEL_PITCH_ENVELOPE", "MODEL_LFO", "MODEL_CHORUS", "MODEL_REVERB"})},
      {"reverb alone", with({kOptional[3]}), {}, six_and({"MODEL_REVERB"})},
  };
  for (const Case& c : cases) {
    Ir ir = netlist_of(c.components);
    const StageList stages = partials_stages(ir, c.blocks);
    EXPECT_EQ(ids_of(stages), c.ids) << c.what;
    EXPECT_EQ(ir.components.size(), c.components.size() + stages.size()) << c.what;
  }
}

TEST(PartialsStages, CitesEachBlockWithItsOwnPagesAndQuotesTheRoles) {
  Ir ir;
  const StageList stages = partials_stages(ir, with({kOptional[3]}));
  ASSERT_EQ(stages.size(), 7U);
  const std::vector<std::optional<std::string>> blocks = {"chip", "chip", "tvf", "tva",
                                                          "tvf",  "tva",  "r"};
  const std::vector<PageList> pages = {{10}, {10}, {11, 12}, {13}, {11, 12}, {13}, {17}};
  for (std::size_t i = 0; i < stages.size(); ++i) {
    EXPECT_EQ(stages[i].block, blocks[i]) << stages[i].id;
    EXPECT_EQ(stages[i].pages, pages[i]) << stages[i].id;
    EXPECT_EQ(stages[i].provenance, i == 1 ? "the engine's own" : "manual model") << stages[i].id;
  }
  EXPECT_EQ(stages[0].text,
            "the model names a digital synthesizer custom IC (\"LA32\") and states no oscillator, "
            "wave or sample data for it; the engine's partial bank stands for it");
  EXPECT_EQ(stages[3].text, "the TVA envelope: the model names \"T1-T4, L1-L3, sustain\"");
  // The reverb's kind word makes its component count as an output.
  EXPECT_EQ(stage_kinds(ir.components[6].stereotypes), std::vector<StageKind>{StageKind::Output});
}

TEST(PartialsStages, DrawnEnvelopesAreNamedInTheirStages) {
  struct Case {
    IrComponent component;
    std::string_view tva_text;
  };
  const Case cases[] = {
      {drawn("TVA_ENV_1"),
       "the TVA envelope: the model names \"T1-T4, L1-L3, sustain\"; the compiled IR draws it as "
       "the block TVA_ENV_1, and the stage block stands for it"},
      {drawn("TVA", {"Part"}), "the TVA envelope: the model names \"T1-T4, L1-L3, sustain\""},
      {drawn("", {}, "my_tva"),
       "the TVA envelope: the model names \"T1-T4, L1-L3, sustain\"; the compiled IR draws it as "
       "the block my_tva, and the stage block stands for it"},
  };
  for (const Case& c : cases) {
    Ir ir = netlist_of({c.component, drawn("PITCH DECAY", {}, "U2")});
    const StageList stages = partials_stages(ir, with({kOptional[0]}));
    ASSERT_EQ(stages.size(), 7U);
    EXPECT_EQ(stages[3].text, c.tva_text);
    EXPECT_EQ(stages[4].text, "the TVF envelope: the model names \"T1-T4, L1-L3\"");
    EXPECT_TRUE(stages[6].text.ends_with(
        "; the compiled IR draws it as the block PITCH DECAY, and the stage block stands for it"));
  }
}

}  // namespace
}  // namespace engine
