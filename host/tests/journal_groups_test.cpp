/*
 * Checks command groups, which collect several edits and journal them as one row that a single
 * undo takes back. The first part records into a CommandGroup with plain values and no engine: an
 * edit goes to the group's shadow state, and a budget of commands or bytes empties the group when
 * it is passed. The second part runs groups through an engine, where edits are heard from the
 * shadow but committed only at the end, by replaying them onto the committed state. The last part
 * tests the reducer behind that replay and its undo, which either applies a whole group or leaves
 * the state untouched.
 */
#include "host/journal_groups.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/journal.h"
#include "host/tests/log_capture.h"
#include "host/tests/test_product_table.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;

// Sets one known parameter; anything else is refused, after writing, so a
// refusal shows whether the group kept its own shadow whole.
std::expected<void, std::string> set_known_param(PluginState& state, std::string_view type,
                                                 const json& payload) {
  // A missing key reads as an empty name, which is refused below, and a missing value reads as 0.
  // The payload has to be a JSON object, because value() throws on other types.
  const std::string key = payload.value("key", "");
  state.params[key] = payload.value("value", 0.0);
  if (type == "param.set" && (key == "cutoff" || key == "gain")) return {};
  return std::unexpected("unknown param " + key);
}

json param_set(const std::string& key, double value) { return json{{"key", key}, {"value", value}}; }

// Holds the inputs of the recording function as plain members, so a test can change a limit or
// inspect the group between two calls.
class GroupRecordTest : public ::testing::Test {
 protected:
  GroupRecordTest() {
    committed_.params = {{"cutoff", 1000.0}, {"gain", 0.0}};
    committed_.preset = "Init";
    group_ = open_command_group(std::nullopt, committed_, {});
  }

  // The limits are passed anew on each call, so a test can tighten them after the group has been
  // opened.
  std::expected<void, HostError> record(std::string_view type, const json& payload) {
    return record_group_command(group_, limits_, committed_, type, payload, set_known_param);
  }

  // Fills the group to exactly the command budget with small edits.
  void fill_to_budget() {
    // A fatal check inside a helper ends only the helper, so tests that depend on a full group
    // check the result themselves or fail on a later step.
    for (std::uint64_t i = 0; i < limits_.max_group_commands; ++i) {
      ASSERT_TRUE(record("param.set", param_set("cutoff", 100.0 + static_cast<double>(i))));
    }
  }

  // An overflow throws away the recorded commands but does not close the group: the flag stays
  // set, and the shadow goes back to the committed state, so the dropped edits are no longer
  // heard.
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

// The tests below spell out these two figures in messages and payload sizes, so this is the check
// to look at first if they fail together.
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
  // The second payload is 27 bytes long, which makes its cost 27 + 9 + 20 = 56 and the total 59 +
  // 56 = 115.
  EXPECT_EQ(group_.byte_total, group_command_cost("param.set", payload) +
                                   group_command_cost("param.set", param_set("gain", -3.0)));
  ASSERT_EQ(group_.commands.size(), 2u);
  EXPECT_EQ(group_.commands[0], (json{{"type", "param.set"}, {"payload", payload}}));
  // Recording must leave the committed state alone; it changes only when the group is ended.
  EXPECT_EQ(committed_.params.at("cutoff"), 1000.0);
}

// The budget is inclusive: 64 commands are accepted and the next one overflows. The flag then
// decides the answer, not the emptied list.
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
  // The shared operation refuses every type but param.set, so this test brings one that accepts
  // the command.
  const auto bulk_op = [](PluginState& state, std::string_view, const json&) -> std::expected<void, std::string> {
    state.preset = "layered";
    return {};
  };
  fill_to_budget();
  // This type counts as bulk, and a bulk command is not held to the limit of 64. It is still held
  // to the byte budget.
  ASSERT_TRUE(record_group_command(group_, limits_, committed_, "layer.init", json{{"layer", 0}}, bulk_op));
  EXPECT_EQ(group_.commands.size(), 65u);
  EXPECT_EQ(group_.shadow.preset, "layered");
  EXPECT_FALSE(group_.overflowed);
}

TEST_F(GroupRecordTest, OverTheByteBudgetOverflowsWhateverTheCount) {
  // Three edits fill the budget exactly; the fourth is one too many.
  const std::uint64_t cost = group_command_cost("param.set", param_set("cutoff", 1.0));
  // Each edit in this test has a value of the same length and so costs 28 + 9 + 20 = 57. The
  // budget is 171: three edits reach it exactly and are accepted, and a fourth would bring the
  // total to 228.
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
  EXPECT_EQ(error_of(record("param.set", param_set("cutoff", 6.0))).message,
            "a group holds at most 64 commands: nothing was kept");
}

TEST_F(GroupRecordTest, ADefaultByteBudgetOverflowNamesItsFigure) {
  // The blob alone is as long as the whole default budget, so the rest of the payload pushes it
  // over. The very first command of a group can therefore overflow it.
  const json big = json{{"key", "cutoff"}, {"value", 1.0}, {"blob", std::string(1'048'576, 'x')}};
  const auto overflow = record("param.set", big);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "a group holds at most 1048576 bytes of commands: nothing was kept");
}

TEST_F(GroupRecordTest, ABulkCommandOverTheBytesOfAFullGroupOverflowsByBytes) {
  fill_to_budget();
  // Ten bytes of room are too few for any command, since the fixed part of the cost alone is 20.
  limits_.max_state_bytes = group_.byte_total + 10;
  // The operation used here would refuse this type as unknown, yet the answer is the overflow, so
  // the budget decides before the operation's own verdict can. Being a bulk command, it is
  // measured by bytes and not by count.
  const auto overflow = record("layer.copy", json{{"from", 0}, {"to", 1}});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message,
            "a group holds at most " + std::to_string(limits_.max_state_bytes) + " bytes of commands: nothing was kept");
  expect_emptied();
}

// A refusal by the operation is milder than an overflow: it passes on the operation's text as
// InvalidParams, and the group stays open for more edits with everything it had.
TEST_F(GroupRecordTest, ARefusedCommandLeavesTheGroupAsItWas) {
  ASSERT_TRUE(record("param.set", param_set("cutoff", 250.0)));
  // A full copy, taken before the refused call, to compare the shadow, the commands and the total
  // against.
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
  // 70 letters take 140 bytes. Keeping 64 of them means 128 bytes; a cut at 64 bytes would have
  // kept only 32.
  EXPECT_EQ(open_command_group(accents, {}, {}).label, accents.substr(0, 128));
  EXPECT_EQ(open_command_group(std::nullopt, {}, {}).label, "");
}

// The overlay is stored beside the shadow and not merged into it: gain appears in saved_overlay,
// while the shadow equals the committed state.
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

// A command is bulk in one of two ways. Five types are bulk by name, whatever their payload, and
// the match is case-sensitive. Any other type is bulk when its payload has a non-empty "set"
// object and a "prev" that is an object, even an empty one. A null or missing "prev", or a "set"
// that is a list, does not qualify.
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

// Position matters: the same two cables in the other order are not equal, and neither is a list of
// a different length.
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

// The comparison runs both ways over the parameters, so a key missing from the replay and a key it
// has in excess both count as a mismatch.
TEST(CommandGroupTest, AReplayMatchesItsShadowOnlyWhenEveryPartIsEqual) {
  PluginState shadow;
  shadow.params = {{"cutoff", 5.0}, {"gain", 1.0}};
  shadow.preset = "Init";
  shadow.cables = {{"out", "note", 1}};
  shadow.ext = json{{"doc", {{"a", 1}}}};
  EXPECT_TRUE(group_replay_matches(shadow, shadow));

  std::vector<std::pair<const char*, PluginState>> differing;
  // The state is reset from the shadow before each change, so each entry differs in exactly one
  // part and a failure names the part that was not compared.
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

  // NaN is unequal to itself, so a state that holds one does not match even when it is compared
  // with itself.
  PluginState nan = shadow;
  nan.params["cutoff"] = std::nan("");
  EXPECT_FALSE(group_replay_matches(nan, nan));
}

// A group without a label or commands still writes both members, as an empty text and an empty
// list, so "ops" is there for the reducer, which refuses a payload without it.
TEST(CommandGroupTest, TheGroupCommandsPayloadHoldsLabelAndOps) {
  CommandGroup group = open_command_group("three edits", {}, {});
  group.commands = {json{{"type", "param.set"}, {"payload", {{"key", "a"}, {"value", 1}}}}};
  EXPECT_EQ(group_command_payload(group),
            (json{{"label", "three edits"},
                  {"ops", json::array({json{{"type", "param.set"}, {"payload", {{"key", "a"}, {"value", 1}}}}})}}));
  EXPECT_EQ(group_command_payload(open_command_group(std::nullopt, {}, {})),
            (json{{"label", ""}, {"ops", json::array()}}));
}


// ---- groups in an engine with the test product's table ------------------------------

namespace engine_groups {

using host::testing::LogCapture;
using host::testing::TableEngine;

class EngineGroupTest : public ::testing::Test {
 protected:
  // Collects the published events in order, so a test can tell a change that was sent from one
  // that is still queued.
  EngineGroupTest() {
    t_.engine->add_listener([this](const ChangeEvent& event) { events_.push_back(event); }, true, "groups-test");
  }

  // Straight into the journal, as the engine's commands go.
  std::expected<std::uint64_t, HostError> command(std::string type, json payload, bool reversible = true) {
    // The lock is held for the whole call and released on return. A change caused by an overflow
    // is therefore only queued, and a test that calls this must publish it separately.
    auto locked = t_.engine->lock_state();
    return Journal::apply_command(*t_.engine, *locked, std::move(type), std::move(payload), reversible,
                                  Source::Ui);
  }
  static json set(const std::string& key, double value) { return json{{"key", key}, {"value", value}}; }

  PluginState committed() { return t_.engine->lock_state()->store.state(); }
  // Returns a copy, so a test can read it without holding the lock, and changing it would not
  // touch the engine.
  std::optional<CommandGroup> group() { return t_.engine->lock_state()->group; }
  std::size_t rows() { return t_.engine->history_length(); }
  // What a listener would hear, with the group's shadow or the live values included. A key that
  // does not exist throws.
  double heard(const std::string& key) { return t_.engine->current_state().params.at(key); }

  TableEngine t_;
  std::vector<ChangeEvent> events_;
};

// A second begin is not an error: it succeeds with false and leaves the open group and its label
// alone.
TEST_F(EngineGroupTest, BeginTwiceOpensOnce) {
  ASSERT_EQ(t_.engine->begin_group("first"), true);
  ASSERT_EQ(t_.engine->begin_group("second"), false);
  EXPECT_EQ(group()->label, "first");
  EXPECT_TRUE(t_.engine->group_open());
}

TEST_F(EngineGroupTest, EndingAnEmptyGroupJournalsNothing) {
  EXPECT_EQ(error_of(t_.engine->end_group()), (HostError{"no group is open", HostErrorKind::InvalidParams, -32602}));
  const std::size_t before = rows();
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  const auto ended = t_.engine->end_group();
  // Ending an empty group succeeds and closes it. No row is written, yet a change is published,
  // with Undo as its source.
  ASSERT_TRUE(ended);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(ended->seq, t_.engine->revision());
  EXPECT_EQ(ended->revision, t_.engine->event_seq());
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().source, Source::Undo);
  EXPECT_FALSE(t_.engine->group_open());
}

// Shows both halves of a group: until the end, the edits are heard but not committed, and
// afterwards one row of type "group" carries all three, with an undo count of 1.
TEST_F(EngineGroupTest, ThreeEditsBecomeOneRowAndOneUndoTakesThemBack) {
  const PluginState before = committed();
  const std::size_t rows_before = rows();
  ASSERT_TRUE(t_.engine->begin_group("three"));
  ASSERT_TRUE(t_.engine->set_param("lin", 0.25, Source::Ui));
  ASSERT_TRUE(t_.engine->set_param("gain", -12.0, Source::Ui));
  ASSERT_TRUE(t_.engine->set_param("mode", 2.0, Source::Ui));
  // Heard through the shadow, not yet committed.
  EXPECT_EQ(heard("gain"), -12.0);
  EXPECT_EQ(committed(), before);
  EXPECT_EQ(rows(), rows_before);

  const auto ended = t_.engine->end_group();
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(rows(), rows_before + 1);
  const vrel::CommittedEntry row = t_.engine->applied_commands().back();
  EXPECT_EQ(row.entry.type_, "group");
  EXPECT_EQ(row.entry.payload["label"], "three");
  EXPECT_EQ(row.entry.payload["ops"].size(), 3u);
  // The result names the group's own row, so a caller can find the row that its edits became.
  EXPECT_EQ(ended->seq, row.seq);
  EXPECT_EQ(events_.back().source, Source::Ui);
  EXPECT_EQ(committed().params.at("lin"), 0.25);
  EXPECT_EQ(committed().params.at("gain"), -12.0);
  EXPECT_EQ(committed().params.at("mode"), 2.0);
  EXPECT_EQ(t_.engine->journal_state().undo_count, 1u);

  ASSERT_TRUE(t_.engine->undo());
  EXPECT_EQ(committed().params, before.params);
}

TEST_F(EngineGroupTest, OverflowsEmptyTheGroupAndAnswerToTheEnd) {
  struct Case {
    const char* what;
    JournalLimits limits;
    // Commands recorded before the one that overflows.
    int edits_before;
    std::string type;
    json payload;
    std::string message;
  };
  JournalLimits small_bytes;
  // Room for one small edit but not two: a param.set of lin with the payload as passed costs 25 +
  // 9 + 20 = 54 bytes, and two of them exceed 100.
  small_bytes.max_state_bytes = 100;
  JournalLimits defaults;
  const std::string big(1'048'576, 'x');
  const Case cases[] = {
      {"the 65th edit", defaults, 64, "param.set", set("lin", 0.9),
       "a group holds at most 64 commands: nothing was kept"},
      {"bytes, few commands", small_bytes, 1, "param.set", set("lin", 0.9),
       "a group holds at most 100 bytes of commands: nothing was kept"},
      {"bytes by default", defaults, 1, "layer.init", json{{"set", {{"lin", 0.1}}}, {"prev", {{"blob", big}}}},
       "a group holds at most 1048576 bytes of commands: nothing was kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set in each round before the group is opened, because the limits of the previous case would
    // otherwise still hold.
    t_.table().set_limits(c.limits);
    ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
    for (int i = 0; i < c.edits_before; ++i) {
      ASSERT_TRUE(command("param.set", set("lin", 0.001 * i)));
    }
    const std::size_t rows_before = rows();
    const std::size_t events_before = events_.size();
    // The command that overflows is lost as well: it gets the error, and nothing recorded before
    // it remains.
    const auto overflow = command(c.type, c.payload);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error(), (HostError{c.message, HostErrorKind::OverLimit, -32021}));
    // The group has to stay open although it is empty. If it closed here, the editor's next edits
    // would be journaled one by one, outside the group it believes is open.
    ASSERT_TRUE(group());
    EXPECT_TRUE(group()->commands.empty());
    EXPECT_EQ(group()->shadow, committed());
    // The change waits for publish_group_change: the lock was held.
    EXPECT_EQ(events_.size(), events_before);
    // Sends the queued change now that the lock has been released, and sends it once. Listeners
    // thereby return to the committed values after hearing edits that no longer exist.
    t_.engine->publish_group_change();
    ASSERT_EQ(events_.size(), events_before + 1);
    EXPECT_EQ(events_.back().source, Source::Undo);
    EXPECT_EQ(events_.back().state.params, committed().params);

    const std::string commands_text = "a group holds at most 64 commands: nothing was kept";
    // From now on the text names the command count, even in the cases that overflowed by bytes,
    // because only the flag is remembered and not the reason.
    EXPECT_EQ(error_of(command("param.set", set("lin", 0.5))).message, commands_text);
    // Ending reports the overflow once more and closes the group without a row, so the next round
    // can begin afresh.
    EXPECT_EQ(error_of(t_.engine->end_group()), (HostError{commands_text, HostErrorKind::OverLimit, -32021}));
    EXPECT_EQ(rows(), rows_before);
    EXPECT_FALSE(t_.engine->group_open());
  }
}

// Whether an edit changes anything has to be judged against the shadow. Compared with the
// committed value, the second edit would look like no change, and lin would stay at 0.2.
TEST_F(EngineGroupTest, AnEditBackToTheCommittedValueIsHeardInsideTheGroup) {
  const double committed_lin = committed().params.at("lin");
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  ASSERT_TRUE(t_.engine->set_param("lin", 0.2, Source::Ui));
  // Against the shadow this is a change, though it equals the committed value.
  ASSERT_TRUE(t_.engine->set_param("lin", committed_lin, Source::Ui));
  EXPECT_EQ(heard("lin"), committed_lin);
  ASSERT_EQ(group()->commands.size(), 2u);
  // The recorded prev is the shadow's value at that moment, so undoing the commands from the last
  // to the first passes through 0.2.
  EXPECT_EQ(group()->commands[1]["payload"]["prev"], 0.2);
}

TEST_F(EngineGroupTest, TheEditorHearsAnOverflowOfItsEditThroughSetParam) {
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  // These 64 edits use up the command budget exactly, so the next one is the overflow.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(t_.engine->set_param("lin", 0.01 * i, Source::Ui));
  const auto refused = t_.engine->set_param("lin", 0.9, Source::Ui);
  ASSERT_FALSE(refused);
  // Looks for the text inside the message, so set_param may add words of its own around it.
  EXPECT_NE(refused.error().find("a group holds at most 64 commands: nothing was kept"), std::string::npos)
      << refused.error();
  // set_param publishes the queued change itself.
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().source, Source::Undo);
  // An empty queue shows that the change was sent and not merely copied, so it cannot be published
  // a second time.
  EXPECT_TRUE(t_.engine->lock_state()->pending_changes.empty());
}

// A bulk command goes in as number 65, but it does not widen the budget: the next ordinary edit
// still overflows.
TEST_F(EngineGroupTest, AFullGroupStillTakesABulkCommand) {
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(command("param.set", set("lin", 0.01 * i)));
  // Bulk by its type as well as by its set and prev objects, which also give the value to write
  // and the value to go back to.
  ASSERT_TRUE(command("layer.init", json{{"set", {{"freq", 440.0}}}, {"prev", {{"freq", 1000.0}}}}));
  EXPECT_EQ(group()->commands.size(), 65u);
  EXPECT_EQ(group()->shadow.params.at("freq"), 440.0);
  const auto refused = command("param.set", set("lin", 0.9));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "a group holds at most 64 commands: nothing was kept");
}

TEST_F(EngineGroupTest, ARefusedCommandLeavesTheGroupWithWhatItHad) {
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  ASSERT_TRUE(command("param.set", set("lin", 0.2)));
  // Copies the group out of the temporary optional, which is gone after this statement.
  const CommandGroup before = *group();
  struct Case {
    std::string type;
    json payload;
    HostError error;
  };
  const Case cases[] = {
      {"param.set", set("nope", 1.0), {"unknown param nope", HostErrorKind::InvalidParams, -32602}},
      // Writes "freq" before it refuses "nope": the shadow must not keep it.
      {"layer.init", json{{"set", {{"freq", 300.0}, {"nope", 1.0}}}, {"prev", json::object()}},
       {"layer.init: no param nope", HostErrorKind::InvalidParams, -32602}},
  };
  for (const Case& c : cases) {
    const auto refused = command(c.type, c.payload);
    ASSERT_FALSE(refused) << c.type;
    EXPECT_EQ(refused.error(), c.error);
    // Compares the whole group after each refusal, so the second case also proves that the first
    // left nothing behind.
    EXPECT_EQ(*group(), before) << c.type;
  }
}

// Not every command joins an open group. A preset load and a command marked as not reversible each
// get a row at once, and the group keeps only the one edit it had.
TEST_F(EngineGroupTest, LoadsRestoresAndOneWayOpsAreJournaledAtOnce) {
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  ASSERT_TRUE(command("param.set", set("lin", 0.2)));
  const std::size_t rows_before = rows();
  PluginState dark = committed();
  dark.params["freq"] = 200.0;
  dark.preset = "Dark";
  // Carries the full previous state, which is what undoing a load reads back.
  json load = json{{"name", "Dark"}, {"params", dark.to_json_value()["params"]}, {"prev", committed().to_json_value()}};
  const auto loaded = command("preset.load", load);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(rows(), rows_before + 1);
  // The last argument marks the command as one that cannot be undone; inside a group it would make
  // the group's single undo impossible.
  ASSERT_TRUE(command("meter.note", json{{"note", 1}}, false));
  EXPECT_EQ(rows(), rows_before + 2);
  EXPECT_EQ(group()->commands.size(), 1u);
}

TEST_F(EngineGroupTest, AReplayThatMissesTheShadowIsLoggedAndTheCommittedStateWins) {
  // Has to be in place before the group ends, since the warning is logged during the replay.
  LogCapture log;
  ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
  ASSERT_TRUE(command("param.set", set("lin", 0.2)));
  // Journaled past the group: the replay starts from another state than
  // the shadow did.
  json load = json{{"name", "Moved"}, {"params", {{"freq", 250.0}}}, {"prev", committed().to_json_value()}};
  // The shadow was copied before this load and still has the old freq, while the committed state
  // now has 250. Replaying the one edit onto the committed state gives freq 250 and lin 0.2, which
  // the shadow does not match.
  ASSERT_TRUE(command("preset.load", load));
  // A mismatch is only logged: the group still ends with success, and the replayed result is kept.
  ASSERT_TRUE(t_.engine->end_group());
  const auto warned = log.with_message("a group's replay differs from its shadow; the committed state wins");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, common::LogLevel::Warn);
  EXPECT_EQ(warned[0].target, "trelk_plugin_host::groups");
  EXPECT_EQ(warned[0].fields.at("instance"), t_.engine->instance_id());
  EXPECT_EQ(committed().params.at("freq"), 250.0);
  EXPECT_EQ(committed().params.at("lin"), 0.2);
  EXPECT_EQ(committed().preset, "Moved");
}

// Both ways of cancelling must leave the same result: no row, the committed state as it was, and
// the live values from before the group heard again.
TEST_F(EngineGroupTest, CancellingPutsTheOverlayBackAndJournalsNothing) {
  struct Case {
    const char* what;
    bool by_event;
  };
  for (const Case c : {Case{"cancel_group", false}, Case{"the editor's group event", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(t_.engine->begin_param_gesture("gain"));
    // With the gesture open, this value stays in the overlay and is not committed, which gives the
    // cancel something to put back.
    ASSERT_TRUE(t_.engine->set_param("gain", -20.0, Source::Ui));
    const auto overlay = t_.engine->lock_state()->live_values;
    ASSERT_EQ(overlay.at("gain"), -20.0);
    const std::size_t rows_before = rows();
    const PluginState before = committed();

    ASSERT_TRUE(t_.engine->begin_group(std::nullopt));
    ASSERT_TRUE(command("param.set", set("lin", 0.9)));
    // A live value that appears while the group is open. It must be gone after the cancel, which
    // restores the saved overlay and does not merge with the current one.
    t_.engine->lock_state()->live_values["freq"] = 555.0;
    (void)t_.engine->take_pending_host_events();
    // Counted here so that the cancel can be shown to tell the hook exactly once.
    const std::size_t changes_before = t_.hook().param_changes().size();

    if (c.by_event) {
      t_.engine->notify_ext_event("group");
    } else {
      EXPECT_TRUE(t_.engine->cancel_group());
    }
    EXPECT_FALSE(t_.engine->group_open());
    EXPECT_EQ(t_.engine->lock_state()->live_values, overlay);
    // The gesture begun before the group is closed as well, although its value of -20 remains in
    // the overlay.
    EXPECT_TRUE(t_.engine->lock_state()->gestures.empty());
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(committed(), before);
    EXPECT_EQ(events_.back().source, Source::Undo);
    EXPECT_EQ(events_.back().state.params.at("lin"), before.params.at("lin"));
    EXPECT_EQ(events_.back().state.params.at("gain"), -20.0);
    const auto host_events = t_.engine->take_pending_host_events();
    // The queue was drained just before the cancel, so this single event comes from the cancel and
    // nothing else.
    ASSERT_EQ(host_events.size(), 1u);
    EXPECT_EQ(host_events[0].kind, kHostEventParamsChanged);
    const auto changes = t_.hook().param_changes();
    ASSERT_EQ(changes.size(), changes_before + 1);
    EXPECT_EQ(changes.back(), ParamChange::all());
    // With the group gone there is nothing left to cancel, and the call says so with false.
    EXPECT_FALSE(t_.engine->cancel_group());
    // Removes the -20 left in the overlay, so the second case starts without live values, as the
    // first did.
    t_.engine->lock_state()->live_values.clear();
  }
}

// A run and a group both sit on top of the committed state, so begin_group journals the run first.
// The group then starts from a state that already holds the Sound, and its later edits cannot be
// mixed up with the preview.
TEST_F(EngineGroupTest, OpeningKeepsTheOpenBrowseRunFirst) {
  ASSERT_TRUE(t_.engine->load_sound_request(LoadRequest{LoadRequest::PresetName{"Bright"}, true}));
  const std::size_t rows_before = rows();
  ASSERT_EQ(t_.engine->begin_group(std::nullopt), true);
  EXPECT_EQ(rows(), rows_before + 1);
  EXPECT_FALSE(t_.engine->browse_summary());
  EXPECT_EQ(committed().preset, "Bright");
  EXPECT_EQ(events_.back().source, Source::Preset);
}

// Beginning and ending each answer with the name of their own method, while cancelling has no
// error to give and returns false.
TEST(EngineGroupGateTest, WithoutTableAndHookGroupsAreUnknownMethods) {
  struct Case {
    const char* what;
    bool table;
  };
  for (const Case c : {Case{"no table", false}, Case{"a table without a hook", true}}) {
    SCOPED_TRACE(c.what);
    host::testing::TableProduct product;
    std::optional<host::testing::ScopedProductTable> scoped;
    if (c.table) {
      scoped.emplace(product.descriptor);
      // Comes before the engine is created, so the engine finds a table but gets no hook from it.
      scoped->table().set_make_hooks(false);
    }
    const auto engine = HostEngine::create(product.descriptor, PluginFormat::Vst3, {});
    EXPECT_EQ(error_of(engine->begin_group("x")),
              (HostError{"unknown method group-begin", HostErrorKind::UnknownMethod, -32601}));
    EXPECT_EQ(error_of(engine->end_group()),
              (HostError{"unknown method group-end", HostErrorKind::UnknownMethod, -32601}));
    EXPECT_FALSE(engine->group_open());
    EXPECT_FALSE(engine->cancel_group());
  }
}

// ---- the group reducer -------------------------------------------------------------

class GroupReducerTest : public ::testing::Test {
 protected:
  // The reducer is built from parts of t_, so t_ has to stay declared before it: members are
  // initialised in the order of declaration.
  GroupReducerTest() : reducer_(make_group_reducer(t_.product.descriptor, t_.scoped.shared())) {
    state_ = t_.engine->current_state();
  }

  // Builds only the type and payload of a journal entry and calls the reducer directly, without
  // the journal. The state is changed in place, and the caller passes its own copy.
  std::expected<void, std::string> run(const json& payload, bool forward, PluginState& state) {
    vrel::CommittedEntry entry;
    entry.entry.type_ = "group";
    entry.entry.payload = payload;
    return forward ? reducer_->apply(state, entry) : reducer_->invert(state, entry);
  }

  TableEngine t_;
  std::unique_ptr<vrel::Reducer<PluginState>> reducer_;
  PluginState state_;
};

// Forwards, lin goes to 0.2 and then 0.7. Backwards, the second op puts back 0.2 and the first
// puts back 0.5. Inverting in forward order would end at 0.2 instead.
TEST_F(GroupReducerTest, ReplaysForwardsInOrderAndBackwardsFromTheLast) {
  const json ops = json::array({json{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.2}, {"prev", 0.5}}}},
                                json{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.7}, {"prev", 0.2}}}},
                                json{{"type", "preset.name"}, {"payload", {{"name", "After"}, {"prev", "Before"}}}}});
  PluginState state = state_;
  state.preset = "Before";
  ASSERT_TRUE(run(json{{"label", ""}, {"ops", ops}}, true, state));
  EXPECT_EQ(state.params.at("lin"), 0.7);
  EXPECT_EQ(state.preset, "After");
  ASSERT_TRUE(run(json{{"label", ""}, {"ops", ops}}, false, state));
  // Last first: the first op's prev is the one left standing.
  EXPECT_EQ(state.params.at("lin"), 0.5);
  EXPECT_EQ(state.preset, "Before");
}

TEST_F(GroupReducerTest, ARefusalAnywhereLeavesTheStateUntouched) {
  // Succeeds on its own, so placing it ahead of a bad op means that part of the group has already
  // been applied when the refusal comes.
  const json good = json{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.2}, {"prev", 0.5}}}};
  // Writes freq before it reaches the unknown name. Both set and prev contain that name, so it
  // fails half way in either direction.
  const json half = json{{"type", "layer.init"},
                         {"payload", {{"set", {{"freq", 300.0}, {"nope", 1.0}}}, {"prev", {{"freq", 300.0}, {"nope", 1.0}}}}}};
  struct Case {
    const char* what;
    json payload;
    bool forward;
    std::string refusal;
  };
  // In the backwards case the list is turned round, because inverting begins with the last op: the
  // good one is taken back first, and then the half-written one refuses.
  const Case cases[] = {
      {"no ops", json{{"label", "x"}}, true, "group needs ops"},
      {"ops not a list", json{{"ops", json::object()}}, true, "group needs ops"},
      {"not an object", json::array(), true, "group needs ops"},
      {"an op without a type", json{{"ops", json::array({good, json{{"payload", nullptr}}})}}, true,
       "group op needs a type"},
      {"a type that is no text", json{{"ops", json::array({good, json{{"type", 3}}})}}, true, "group op needs a type"},
      {"an op that is no object", json{{"ops", json::array({good, 5})}}, true, "group op needs a type"},
      {"a half-written op forwards", json{{"ops", json::array({good, half})}}, true, "layer.init: no param nope"},
      {"a half-written op backwards", json{{"ops", json::array({half, good})}}, false, "layer.init: no param nope"},
      {"an unknown op", json{{"ops", json::array({good, json{{"type", "no.such"}}})}}, true,
       "unknown command no.such"},
  };
  for (const Case& c : cases) {
    PluginState state = state_;
    const auto refused = run(c.payload, c.forward, state);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error(), c.refusal) << c.what;
    // The state must be as it was before the call, including what the good op and the first half
    // of the bad one had written.
    EXPECT_EQ(state, state_) << c.what;
  }
}

// The refusal is the operation's own text and not the group's, which shows that the op was run
// with an empty payload: only "type" is required by the group itself.
TEST_F(GroupReducerTest, AMissingPayloadReachesTheOpAsNull) {
  PluginState state = state_;
  const auto refused = run(json{{"ops", json::array({json{{"type", "preset.name"}}})}}, true, state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "preset.name needs name");
}

}  // namespace engine_groups

}  // namespace
}  // namespace host
