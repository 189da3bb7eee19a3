#include "host/state_ops.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "host/tests/test_rows.h"

namespace host {
namespace {

using nlohmann::json;

using host::testing::make_row;

class StateOpsTest : public ::testing::Test {
 protected:
  StateOpsTest() {
    rows_ = {make_row(0, "cutoff", 20.0, 20000.0, 1000.0), make_row(1, "mode", 0.0, 2.0, 0.0, ParamKind::Choice),
             make_row(2, "on", 0.0, 1.0, 1.0, ParamKind::Toggle), make_row(3, "gain", -60.0, 6.0, 0.0)};
    descriptor_.outputs = {"norb44:out"};
    descriptor_.inputs = {"norb44:note", "norb44:voct", "norb44:gate"};
    descriptor_.params = [this] { return std::span<const ParamDesc>(rows_); };

    // Every parameter away from its default, two cables and an ext with a
    // session and a document: a load or a refusal shows on each of them.
    state_.params = {{"cutoff", 500.0}, {"gain", -6.0}, {"mode", 2.0}, {"on", 0.0}};
    state_.preset = "Before";
    state_.cables = {{"norb44:out", "norb44:note", 3}, {"norb44:out", "norb44:gate", 0}};
    state_.ext = json{{"doc", {{"routes", json::array()}}}, {"session", {{"zoom", 1.25}}}};
  }

  std::vector<ParamDesc> rows_;
  ProductDescriptor descriptor_;
  PluginState state_;
};

TEST_F(StateOpsTest, PresetLoadGivesUnnamedParametersTheirDefaults) {
  const json payload = {{"name", " Bright "}, {"params", {{"cutoff", 30000}, {"mode", 1.4}, {"nope", 7}}}};
  ASSERT_TRUE(preset_load_reduce(descriptor_, state_, payload));
  const std::map<std::string, double> expected = {{"cutoff", 20000.0}, {"gain", 0.0}, {"mode", 1.0}, {"on", 1.0}};
  EXPECT_EQ(state_.params, expected);
  EXPECT_EQ(state_.preset, " Bright ");
  // Neither "cables" nor "ext": both stay.
  EXPECT_EQ(state_.cables.size(), 2u);
  EXPECT_TRUE(state_.ext.contains("session"));
}

TEST_F(StateOpsTest, PresetLoadCablesAndExt) {
  struct Case {
    const char* what;
    json cables;  // discarded when it is the marker "absent"
    json ext;
    std::vector<Cable> cables_after;
    json ext_after;
  };
  const json absent = "absent";
  const std::vector<Cable> before = state_.cables;
  const json ext_before = state_.ext;
  const Case cases[] = {
      {"no cable list keeps the cables", absent, absent, before, ext_before},
      {"null keeps them too", nullptr, nullptr, before, ext_before},
      {"an empty list removes them", json::array(), absent, {}, ext_before},
      {"unknown jacks and repeated pairs are dropped",
       json::array({{{"from", "norb44:out"}, {"to", "norb44:gate"}, {"c", 9}},
                    {{"from", "norb44:out"}, {"to", "norb44:nowhere"}},
                    {{"from", "norb44:gate"}, {"to", "norb44:out"}},
                    {{"from", "norb44:out"}, {"to", "norb44:gate"}, {"c", 1}}}),
       absent,
       {{"norb44:out", "norb44:gate", 9}},
       ext_before},
      {"an ext object replaces ext whole", absent, json{{"doc", 1}}, before, json{{"doc", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginState state = state_;
    json payload = {{"name", "P"}, {"params", json::object()}};
    if (c.cables != absent) payload["cables"] = c.cables;
    if (c.ext != absent) payload["ext"] = c.ext;
    ASSERT_TRUE(preset_load_reduce(descriptor_, state, payload));
    EXPECT_EQ(state.cables, c.cables_after);
    EXPECT_EQ(state.ext, c.ext_after);
  }
}

// Every refusal leaves the state as it was, even when the members before the
// faulty one were readable.
TEST_F(StateOpsTest, PresetLoadRefusalsChangeNothing) {
  const json params = {{"cutoff", 100}};
  const struct {
    json payload;
    const char* error;
  } cases[] = {
      {json::object(), "preset.load needs name"},
      {json{{"name", 3}, {"params", params}}, "preset.load needs name"},
      {json{{"name", "P"}}, "preset.load params: invalid type: null, expected a map"},
      {json{{"name", "P"}, {"params", {{"cutoff", "loud"}}}},
       "preset.load params: invalid type: string \"loud\", expected f64"},
      {json{{"name", "P"}, {"params", params}, {"cables", json::array({{{"from", "norb44:out"}}})}},
       "preset.load cables: missing field `to`"},
      {json{{"name", "P"}, {"params", params}, {"cables", json::object()}},
       "preset.load cables: invalid type: map, expected a sequence"},
      {json{{"name", "P"}, {"params", params}, {"cables", json::array()}, {"ext", 5}},
       "preset.load ext: invalid type: integer `5`, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    PluginState state = state_;
    const auto result = preset_load_reduce(descriptor_, state, c.payload);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(state, state_);
  }
}

TEST_F(StateOpsTest, PresetRevertPutsBackTheRecordedState) {
  const json prev = {{"params", {{"cutoff", 250}, {"gain", 99}}},
                     {"preset", "Old"},
                     {"cables", json::array({{{"from", "norb44:out"}, {"to", "norb44:voct"}, {"c", 4}},
                                             {{"from", "norb44:x"}, {"to", "norb44:voct"}}})}};
  ASSERT_TRUE(preset_load_revert(descriptor_, state_, json{{"prev", prev}}));
  const std::map<std::string, double> expected = {{"cutoff", 250.0}, {"gain", 6.0}, {"mode", 0.0}, {"on", 1.0}};
  EXPECT_EQ(state_.params, expected);
  EXPECT_EQ(state_.preset, "Old");
  EXPECT_EQ(state_.cables, (std::vector<Cable>{{"norb44:out", "norb44:voct", 4}}));
  // A state recorded without ext had none.
  EXPECT_EQ(state_.ext, json::object());
}

TEST_F(StateOpsTest, PresetRevertRefusals) {
  const struct {
    json payload;
    const char* error;
  } cases[] = {
      {json::object(), "preset.load prev: invalid type: null, expected struct PluginState"},
      {json{{"prev", {{"params", json::object()}}}}, "preset.load prev: missing field `preset`"},
  };
  for (const auto& c : cases) {
    PluginState state = state_;
    const auto result = preset_load_revert(descriptor_, state, c.payload);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(state, state_);
  }
}

TEST_F(StateOpsTest, DocApplyClampsValuesAndSetsOrRemovesTheDocument) {
  const json doc = {{"routes", json::array({1, 2})}};
  ASSERT_TRUE(doc_apply_reduce(descriptor_, state_, json{{"cutoff", 1e6}, {"on", 0.7}}, doc));
  EXPECT_EQ(state_.params.at("cutoff"), 20000.0);
  EXPECT_EQ(state_.params.at("on"), 1.0);
  EXPECT_EQ(state_.params.at("mode"), 2.0);
  EXPECT_EQ(state_.ext.at("doc"), doc);

  // Only the document goes; the session beside it stays.
  ASSERT_TRUE(doc_apply_reduce(descriptor_, state_, nullptr, nullptr));
  EXPECT_FALSE(state_.ext.contains("doc"));
  EXPECT_TRUE(state_.ext.contains("session"));
  ASSERT_TRUE(doc_apply_reduce(descriptor_, state_, nullptr, nullptr));
}

TEST_F(StateOpsTest, DocApplySetThatIsNoObjectSetsNoParameter) {
  for (const json& set : {json(nullptr), json::object(), json::array({1}), json("cutoff")}) {
    PluginState state = state_;
    ASSERT_TRUE(doc_apply_reduce(descriptor_, state, set, json{{"v", 2}}));
    EXPECT_EQ(state.params, state_.params);
    EXPECT_EQ(state.ext.at("doc"), (json{{"v", 2}}));
  }
}

// A refusal late in the set must not leave the earlier keys written or the
// document replaced.
TEST_F(StateOpsTest, DocApplyRefusalInTheMiddleOfTheSetChangesNothing) {
  const struct {
    json set;
    const char* error;
  } cases[] = {
      {json{{"cutoff", 100}, {"mode", "two"}, {"on", 1}}, "doc.apply: mode needs a number"},
      {json{{"cutoff", 100}, {"gain", 1}, {"zzz", 1}}, "unknown param zzz"},
      {json{{"cutoff", nullptr}}, "doc.apply: cutoff needs a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.dump());
    PluginState state = state_;
    const auto result = doc_apply_reduce(descriptor_, state, c.set, json{{"new", true}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(state, state_);
  }
}

}  // namespace
}  // namespace host
