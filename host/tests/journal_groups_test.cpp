#include "host/journal_groups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

using nlohmann::json;

// Sets one known parameter; anything else is refused, after writing, so a
// refusal shows whether the group kept its own shadow whole.
std::expected<void, std::string> set_known_param(PluginState& state, std::string_view type,
                                                 const json& payload) {
  const std::string key = payload.value("key", "");
  state.params[key] = payload.value("value", 0.0);
  if (type == "param.set" && (key == "cutoff" || key == "gain")) return {};
  return std::unexpected("unknown param " + key);
}

json param_set(const std::string& key, double value) { return json{{"key", key}, {"value", value}}; }

class GroupRecordTest : public ::testing::Test {
 protected:
  GroupRecordTest() {
    committed_.params = {{"cutoff", 1000.0}, {"gain", 0.0}};
    committed_.preset = "Init";
    group_ = open_command_group(std::nullopt, committed_, {});
  }

  std::expected<void, HostError> record(std::string_view type, const json& payload) {
    return record_group_command(group_, limits_, committed_, type, payload, set_known_param);
  }

  // Fills the group to exactly the command budget with small edits.
  void fill_to_budget() {
    for (std::uint64_t i = 0; i < limits_.max_group_commands; ++i) {
      ASSERT_TRUE(record("param.set", param_set("cutoff", 100.0 + static_cast<double>(i))));
    }
  }

  void expect_emptied() const {
    EXPECT_TRUE(group_.overflowed);
    EXPECT_TRUE(group_.commands.empty());
    EXPECT_EQ(group_.byte_total, 0u);
    EXPECT_EQ(group_.shadow, committed_);
  }

  StateExtLimits limits_;
  PluginState committed_;
  CommandGroup group_;
};

TEST_F(GroupRecordTest, DefaultLimitsAreTheModulesRecord) {
  EXPECT_EQ(limits_.max_state_bytes, 1'048'576u);
  EXPECT_EQ(limits_.max_group_commands, 64u);
}

TEST_F(GroupRecordTest, RecordsIntoTheShadowAndCountsTheCost) {
  const json payload = param_set("cutoff", 250.0);
  ASSERT_TRUE(record("param.set", payload));
  ASSERT_TRUE(record("param.set", param_set("gain", -3.0)));
  EXPECT_EQ(group_.shadow.params.at("cutoff"), 250.0);
  EXPECT_EQ(group_.shadow.params.at("gain"), -3.0);
  // {"key":"cutoff","value":250.0} is 30 bytes, "param.set" 9, plus 20.
  EXPECT_EQ(group_command_cost("param.set", payload), 59u);
  EXPECT_EQ(group_.byte_total, group_command_cost("param.set", payload) +
                                   group_command_cost("param.set", param_set("gain", -3.0)));
  ASSERT_EQ(group_.commands.size(), 2u);
  EXPECT_EQ(group_.commands[0], (json{{"type", "param.set"}, {"payload", payload}}));
  EXPECT_EQ(committed_.params.at("cutoff"), 1000.0);
}

TEST_F(GroupRecordTest, TheSixtyFifthEditOverflowsAndEverythingAfterIsRefused) {
  fill_to_budget();
  ASSERT_EQ(group_.commands.size(), 64u);
  const auto overflow = record("param.set", param_set("gain", 1.0));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "a group holds at most 64 commands: nothing was kept");
  EXPECT_EQ(overflow.error().kind, HostErrorKind::OverLimit);
  EXPECT_EQ(overflow.error().code, -32021);
  expect_emptied();

  // Even a small command that would fit an empty group is refused now.
  const auto later = record("param.set", param_set("gain", 2.0));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "a group holds at most 64 commands: nothing was kept");
  expect_emptied();
}

TEST_F(GroupRecordTest, ABulkCommandStillFitsAFullGroup) {
  const auto bulk_op = [](PluginState& state, std::string_view, const json&) -> std::expected<void, std::string> {
    state.preset = "layered";
    return {};
  };
  fill_to_budget();
  ASSERT_TRUE(record_group_command(group_, limits_, committed_, "layer.init", json{{"layer", 0}}, bulk_op));
  EXPECT_EQ(group_.commands.size(), 65u);
  EXPECT_EQ(group_.shadow.preset, "layered");
  EXPECT_FALSE(group_.overflowed);
}

TEST_F(GroupRecordTest, OverTheByteBudgetOverflowsWhateverTheCount) {
  // Three edits fill the budget exactly; the fourth is one too many.
  const std::uint64_t cost = group_command_cost("param.set", param_set("cutoff", 1.0));
  limits_.max_state_bytes = 3 * cost;
  ASSERT_TRUE(record("param.set", param_set("cutoff", 2.0)));
  ASSERT_TRUE(record("param.set", param_set("cutoff", 3.0)));
  ASSERT_TRUE(record("param.set", param_set("cutoff", 4.0)));
  EXPECT_EQ(group_.byte_total, 3 * cost);
  const auto overflow = record("param.set", param_set("cutoff", 5.0));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message,
            "a group holds at most " + std::to_string(3 * cost) + " bytes of commands: nothing was kept");
  EXPECT_EQ(overflow.error().kind, HostErrorKind::OverLimit);
  expect_emptied();
  // Once overflowed the group answers with the command budget's text.
  EXPECT_EQ(record("param.set", param_set("cutoff", 6.0)).error().message,
            "a group holds at most 64 commands: nothing was kept");
}

TEST_F(GroupRecordTest, ADefaultByteBudgetOverflowNamesItsFigure) {
  const json big = json{{"key", "cutoff"}, {"value", 1.0}, {"blob", std::string(1'048'576, 'x')}};
  const auto overflow = record("param.set", big);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "a group holds at most 1048576 bytes of commands: nothing was kept");
}

TEST_F(GroupRecordTest, ABulkCommandOverTheBytesOfAFullGroupOverflowsByBytes) {
  fill_to_budget();
  limits_.max_state_bytes = group_.byte_total + 10;
  const auto overflow = record("layer.copy", json{{"from", 0}, {"to", 1}});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message,
            "a group holds at most " + std::to_string(limits_.max_state_bytes) + " bytes of commands: nothing was kept");
  expect_emptied();
}

TEST_F(GroupRecordTest, ARefusedCommandLeavesTheGroupAsItWas) {
  ASSERT_TRUE(record("param.set", param_set("cutoff", 250.0)));
  const CommandGroup before = group_;
  const auto refused = record("param.set", param_set("nope", 1.0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unknown param nope");
  EXPECT_EQ(refused.error().kind, HostErrorKind::InvalidParams);
  EXPECT_EQ(refused.error().code, -32602);
  // The operation wrote before it refused; the shadow does not show it.
  EXPECT_EQ(group_.shadow, before.shadow);
  EXPECT_EQ(group_.commands, before.commands);
  EXPECT_EQ(group_.byte_total, before.byte_total);
  EXPECT_FALSE(group_.overflowed);
}

TEST(CommandGroupTest, LabelsAreCutToSixtyFourCharacters) {
  const std::string hundred(100, 'a');
  EXPECT_EQ(open_command_group(hundred, {}, {}).label, std::string(64, 'a'));
  // Characters, not bytes: 70 two-byte letters keep 64 of them whole.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(open_command_group(accents, {}, {}).label, accents.substr(0, 128));
  EXPECT_EQ(open_command_group(std::nullopt, {}, {}).label, "");
}

TEST(CommandGroupTest, OpeningKeepsTheCommittedStateAndTheOverlay) {
  PluginState committed;
  committed.params = {{"cutoff", 5.0}};
  const std::map<std::string, double, std::less<>> overlay = {{"gain", -6.0}};
  const CommandGroup group = open_command_group("edits", committed, overlay);
  EXPECT_EQ(group.shadow, committed);
  EXPECT_EQ(group.saved_overlay, overlay);
  EXPECT_TRUE(group.commands.empty());
  EXPECT_EQ(group.byte_total, 0u);
  EXPECT_FALSE(group.overflowed);
}

TEST(CommandGroupTest, BulkCommands) {
  struct Case {
    const char* type;
    json payload;
    bool bulk;
  };
  const Case cases[] = {
      {"xy.dice", nullptr, true},
      {"layer.copy", nullptr, true},
      {"layer.init", json::object(), true},
      {"layer.print", nullptr, true},
      {"section.paste", nullptr, true},
      {"param.set", json{{"key", "cutoff"}, {"value", 1}}, false},
      {"any.op", json{{"set", {{"a", 1}}}, {"prev", {{"a", 0}}}}, true},
      {"any.op", json{{"set", {{"a", 1}}}, {"prev", json::object()}}, true},
      {"any.op", json{{"set", json::object()}, {"prev", {{"a", 0}}}}, false},
      {"any.op", json{{"set", {{"a", 1}}}}, false},
      {"any.op", json{{"set", {{"a", 1}}}, {"prev", nullptr}}, false},
      {"any.op", json{{"set", json::array({1})}, {"prev", json::object()}}, false},
      {"any.op", json::array(), false},
      {"Layer.Init", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bulk_command(c.type, c.payload), c.bulk) << c.type << " " << c.payload.dump();
  }
}

TEST(CommandGroupTest, CablesEqualPairwise) {
  const std::vector<Cable> a = {{"out", "note", 1}, {"out", "gate", 0}};
  struct Case {
    const char* what;
    std::vector<Cable> b;
    bool equal;
  };
  const Case cases[] = {
      {"same", a, true},
      {"another c", {{"out", "note", 2}, {"out", "gate", 0}}, false},
      {"another to", {{"out", "note", 1}, {"out", "voct", 0}}, false},
      {"another from", {{"out2", "note", 1}, {"out", "gate", 0}}, false},
      {"other order", {{"out", "gate", 0}, {"out", "note", 1}}, false},
      {"shorter", {{"out", "note", 1}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cables_equal(a, c.b), c.equal) << c.what;
  }
}

TEST(CommandGroupTest, AReplayMatchesItsShadowOnlyWhenEveryPartIsEqual) {
  PluginState shadow;
  shadow.params = {{"cutoff", 5.0}, {"gain", 1.0}};
  shadow.preset = "Init";
  shadow.cables = {{"out", "note", 1}};
  shadow.ext = json{{"doc", {{"a", 1}}}};
  EXPECT_TRUE(group_replay_matches(shadow, shadow));

  std::vector<std::pair<const char*, PluginState>> differing;
  PluginState s = shadow;
  s.params["cutoff"] = 6.0;
  differing.emplace_back("value", s);
  s = shadow;
  s.params.erase("gain");
  differing.emplace_back("missing key", s);
  s = shadow;
  s.params["extra"] = 0.0;
  differing.emplace_back("extra key", s);
  s = shadow;
  s.preset = "Other";
  differing.emplace_back("preset", s);
  s = shadow;
  s.cables[0].c = 2;
  differing.emplace_back("cable", s);
  s = shadow;
  s.ext = json::object();
  differing.emplace_back("ext", s);
  for (const auto& [what, state] : differing) {
    EXPECT_FALSE(group_replay_matches(state, shadow)) << what;
  }

  PluginState nan = shadow;
  nan.params["cutoff"] = std::nan("");
  EXPECT_FALSE(group_replay_matches(nan, nan));
}

TEST(CommandGroupTest, TheGroupCommandsPayloadHoldsLabelAndOps) {
  CommandGroup group = open_command_group("three edits", {}, {});
  group.commands = {json{{"type", "param.set"}, {"payload", {{"key", "a"}, {"value", 1}}}}};
  EXPECT_EQ(group_command_payload(group),
            (json{{"label", "three edits"},
                  {"ops", json::array({json{{"type", "param.set"}, {"payload", {{"key", "a"}, {"value", 1}}}}})}}));
  EXPECT_EQ(group_command_payload(open_command_group(std::nullopt, {}, {})),
            (json{{"label", ""}, {"ops", json::array()}}));
}

}  // namespace
}  // namespace host
