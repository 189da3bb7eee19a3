/*
 * Checks the helpers that stand between a socket request and the engine: some read loosely typed
 * JSON params, some turn command errors into route errors, and some bring answers into their final
 * shape. Most cases are plain tables of input and expected result. The engine-backed tests take a
 * registry and live instances from the fixture, and the last test covers the table of handlers
 * that are found by name.
 */
#include "host/vrel_answers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;

// The JSON type decides before the value does: a boolean counts as itself and a number counts when
// it is not zero, so 0.5 and -1 are true. Text is not interpreted, which is why "true" and "1" are
// both false.
TEST(VrelParams, FlagIsTrueOnlyForTrueAndNonZeroNumbers) {
  struct Case {
    json value;
    bool flag;
  };
  const std::vector<Case> cases = {
      {true, true}, {0.5, true},   {-1, true},      {2u, true},   {false, false},
      {0, false},   {0.0, false},  {"true", false}, {"1", false}, {nullptr, false},
      {json::array({1}), false},   {json::object(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flag_param(json{{"f", c.value}}, "f"), c.flag) << c.value.dump();
  }
  // A missing key, or params that are no object at all, read as false instead of throwing.
  EXPECT_FALSE(flag_param(json::object(), "f"));
  EXPECT_FALSE(flag_param(json::array({true}), "f"));
}

// Signed, unsigned and floating numbers all come back as a double, and a boolean becomes 1.0 or
// 0.0. The text "12" is not parsed into a number.
TEST(VrelParams, ValueTakesAnyNumberOrABoolean) {
  struct Case {
    json params;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {json{{"value", 3u}}, 3.0},        {json{{"value", -2}}, -2.0},     {json{{"value", 0.25}}, 0.25},
      {json{{"value", true}}, 1.0},      {json{{"value", false}}, 0.0},   {json{{"value", "12"}}, std::nullopt},
      {json{{"value", nullptr}}, std::nullopt}, {json::object(), std::nullopt}, {json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = value_param(c.params);
    if (c.value) {
      ASSERT_TRUE(value) << c.params.dump();
      EXPECT_EQ(*value, *c.value);
    } else {
      // A missing value, one of the wrong type and params that are no object share this one
      // message, so a caller cannot tell them apart by the error.
      EXPECT_EQ(value, std::unexpected(invalid_params_error("missing numeric param `value`"))) << c.params.dump();
    }
  }
}

TEST(VrelParams, StringIsCopiedOrNamedAsMissing) {
  EXPECT_EQ(string_param(json{{"key", "cutoff"}}, "key"), "cutoff");
  // The four refusals are a value of the wrong type, a null, an absent key, and params that are
  // themselves a string which happens to equal the key.
  for (const json& params : {json{{"key", 5}}, json{{"key", nullptr}}, json::object(), json("key")}) {
    EXPECT_EQ(string_param(params, "key"), std::unexpected(invalid_params_error("missing string param `key`"))) << params.dump();
  }
}

// The way the number was written decides, not its value: the parser stores 64 as an unsigned
// integer but 64.0 and 6.4e1 as floating point, so only the first is whole here. The last element
// is the largest 64-bit unsigned value and must come through without rounding.
TEST(VrelParams, WholeNumbersHaveNoFractionExponentOrSign) {
  const json parsed = json::parse(R"([64, 64.0, 6.4e1, -1, 0, 18446744073709551615])");
  EXPECT_EQ(whole_number(&parsed[0]), 64u);
  EXPECT_EQ(whole_number(&parsed[1]), std::nullopt);
  EXPECT_EQ(whole_number(&parsed[2]), std::nullopt);
  EXPECT_EQ(whole_number(&parsed[3]), std::nullopt);
  EXPECT_EQ(whole_number(&parsed[4]), 0u);
  EXPECT_EQ(whole_number(&parsed[5]), 18446744073709551615u);
  const json text = "5";
  EXPECT_EQ(whole_number(&text), std::nullopt);
  // A null pointer is valid input and gives no number, so a caller may pass on the result of a
  // lookup that found nothing.
  EXPECT_EQ(whole_number(nullptr), std::nullopt);
}

// An error of kind `UnknownMethod` is answered with the method's full name, and its own message is
// lost. The other kinds here become invalid params with the text "kind: message", so {"full",
// "limit", 7} turns into "limit: full".
TEST(VrelAnswers, CommandErrorsBecomeTheSocketsOwnErrors) {
  struct Case {
    CommandError error;
    vrel::RouteError answer;
  };
  const std::vector<Case> cases = {
      {{"whatever", "UnknownMethod", -32601}, {vrel::RouteErrorKind::UnknownMethod, "plugin.samples-tag"}},
      {{"id: expected a sample id", "invalid", -32602}, invalid_params_error("invalid: id: expected a sample id")},
      {not_built_error("samples-tag"), invalid_params_error("NotBuilt: samples-tag is not built yet")},
      // The code is not carried over; only the kind and the message are.
      {{"full", "limit", 7}, invalid_params_error("limit: full")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_error_answer("samples-tag", c.error), c.answer) << c.error.kind;
  }
}

TEST(VrelAnswers, TheTwoErrorBuildersOfTheHostMethods) {
  EXPECT_EQ(not_built_error("branch-list (the engine's state half)"),
            (CommandError{"branch-list (the engine's state half) is not built yet", "NotBuilt", -32601}));
  EXPECT_EQ(json_error_invalid(""), (CommandError{"", "invalid", -32602}));
}

// History{3, 1} sets only the undo and redo counts; the other three members of the answer come
// from the defaults.
TEST(VrelAnswers, HistoryNormalFormAddsOnlyWhatIsMissing) {
  EXPECT_EQ(history_json(History{3, 1}),
            (json{{"undo", 3}, {"redo", 1}, {"compacted", false}, {"oldest_seq", 0},
                  {"pinned_at_risk", json::array()}}));
}

// Two steps are mixed in this table. A null answer first becomes {"ok": true}, whatever the
// method. Then `group-begin` and `audition-begin` get "opened": true, unless the answer already
// has that member: a false stays false. `param-begin` gets no such mark, and an array passes
// through unchanged.
TEST(VrelAnswers, OpenedDecoration) {
  struct Case {
    std::string_view method;
    json answer;
    json decorated;
  };
  const std::vector<Case> cases = {
      {"group-begin", json{{"opened", false}}, json{{"opened", false}}},
      {"group-begin", json::object(), json{{"opened", true}}},
      {"audition-begin", json{{"x", 1}}, json{{"opened", true}, {"x", 1}}},
      {"param-begin", nullptr, json{{"ok", true}}},
      {"group-begin", nullptr, json{{"ok", true}, {"opened", true}}},
      {"param-begin", json::object(), json::object()},
      {"learn-begin", json::array(), json::array()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mark_opened(c.method, c.answer), c.decorated) << c.method << " " << c.answer.dump();
  }
}

// Each value costs its written length plus one separator, the last one included. Two nulls
// therefore need 2 + 5 + 5 = 12, although their text is only 11 bytes long. With a budget of 8,
// the value 1 brings the total to 4, the long text does not fit, and the final 2 is dropped even
// though it would have fitted.
TEST(VrelAnswers, TruncateJsonListKeepsTheFrontThatFitsTheBudget) {
  struct Case {
    json list;
    std::uint64_t budget;
    json kept;
  };
  const std::vector<Case> cases = {
      {json::array({nullptr, nullptr}), 2, json::array()},
      // 2 for the brackets, 4 for null, 1 for its separator.
      {json::array({nullptr, nullptr, nullptr}), 7, json::array({nullptr})},
      {json::array({nullptr, nullptr, nullptr}), 6, json::array()},
      {json::array({nullptr, nullptr}), 12, json::array({nullptr, nullptr})},
      // Escapes count as written: "\"" is four bytes.
      {json::array({"\"", 1}), 7, json::array({"\""})},
      // The first value that does not fit ends the list, small ones after it too.
      {json::array({1, "long text", 2}), 8, json::array({1})},
      {json::array(), 0, json::array()},
  };
  for (const Case& c : cases) {
    // The list is shortened in place, so the function gets a copy and the case keeps its full list
    // for the failure message.
    std::vector<json> list(c.list.begin(), c.list.end());
    truncate_json_list(list, c.budget);
    EXPECT_EQ(json(list), c.kept) << c.list.dump() << " within " << c.budget;
  }
}

TEST(VrelAnswers, SharedAnswersAndUtf8) {
  EXPECT_EQ(note_number_error(), invalid_params_error("note needs a note number 0 to 127"));
  EXPECT_EQ(no_live_set_error(), invalid_params_error("this bundle ships no Live set"));
  EXPECT_EQ(utf8_or_none("Set.als"), "Set.als");
  EXPECT_EQ(utf8_or_none("caf\xc3\xa9"), "caf\xc3\xa9");
  // The byte e9 opens a three-byte UTF-8 sequence that never follows, so the text is refused as a
  // whole rather than repaired.
  EXPECT_EQ(utf8_or_none("caf\xe9"), std::nullopt);
}

class VrelAnswersEngine : public ::testing::Test, protected testing::VrelFixture {};

TEST_F(VrelAnswersEngine, SequenceDecorationOfAnyAnswer) {
  auto engine = add_instance();
  ASSERT_TRUE(engine->set_param("a_f_cutoff", 10.0, Source::Ui));
  ASSERT_TRUE(engine->set_param("a_f_cutoff", 20.0, Source::Ui));
  // The names cross over: the `seq` member carries the engine's revision() and the `revision`
  // member carries its event_seq(). Swapping the two arguments would change what clients read.
  const json seq_revision = seq_revision_json(engine->revision(), engine->event_seq());
  EXPECT_EQ(seq_revision, (json{{"seq", engine->revision()}, {"revision", engine->event_seq()}}));

  // An array answer is dropped for an object of its own.
  EXPECT_EQ(with_seq_revision(json::array({1, 2}), *engine, false), seq_revision);
  json with_history = seq_revision;
  with_history["history"] = history_json(engine->history());
  // A null answer is replaced by an object too, and the flag adds the history in its normal form.
  EXPECT_EQ(with_seq_revision(nullptr, *engine, true), with_history);
  // Members the answer has are kept.
  EXPECT_EQ(with_seq_revision(json{{"seq", 99}, {"x", 1}}, *engine, false),
            (json{{"seq", 99}, {"revision", engine->event_seq()}, {"x", 1}}));
}

TEST_F(VrelAnswersEngine, JournalRowsNeedTheHook) {
  auto engine = add_instance();
  ASSERT_TRUE(engine->set_param("a_f_cutoff", 10.0, Source::Ui));
  // The edit above was accepted, yet this instance has no rows to list. An empty result is an
  // ordinary answer here, not an error.
  EXPECT_TRUE(journal_rows(*engine, 50).empty());
}

// Both lookups read the same param and fail with the same errors. They differ in their result:
// `resolve_instance` gives the registry's engine together with its link, `instance_engine` the
// engine alone.
TEST_F(VrelAnswersEngine, InstanceLookupNamesWhatIsWrong) {
  auto engine = add_instance();
  const auto found = resolve_instance(*registry_, json{{"instance", engine->instance_id()}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->engine, engine);
  EXPECT_NE(found->link, nullptr);
  EXPECT_EQ(instance_engine(*registry_, json{{"instance", engine->instance_id()}}), engine);

  EXPECT_EQ(error_of(resolve_instance(*registry_, json::object())),
            invalid_params_error("missing string param `instance`"));
  EXPECT_EQ(error_of(instance_engine(*registry_, json{{"instance", 7}})),
            invalid_params_error("missing string param `instance`"));
  // An id that is well formed but not registered is a different kind of error from a missing or
  // non-string one, and it has its own code.
  const vrel::RouteError unknown{vrel::RouteErrorKind::PanelNotFound, "no plug-in instance `nope` in this process"};
  EXPECT_EQ(error_of(resolve_instance(*registry_, json{{"instance", "nope"}})), unknown);
  EXPECT_EQ(error_of(instance_engine(*registry_, json{{"instance", "nope"}})), unknown);
  EXPECT_EQ(unknown.code(), -32001);
}

std::expected<json, CommandError> answer_one(const std::shared_ptr<HostEngine>&, const json&) { return json(1); }
std::expected<json, CommandError> answer_two(const std::shared_ptr<HostEngine>&, const json&) { return json(2); }

// The table is reached through free functions and not through an object, so entries made here
// outlive this test's own variables. The first expectation holds only while nothing else in the
// process has registered this name before.
TEST(VrelProductHandlers, TheLastRegistrationOfANameHolds) {
  EXPECT_EQ(find_product_handler("test-handler"), std::nullopt);
  register_product_handler("test-handler", answer_one);
  register_product_handler("test-handler", answer_two);
  const auto handler = find_product_handler("test-handler");
  ASSERT_TRUE(handler);
  // The null engine is fine only because both stand-alone handlers ignore their arguments.
  EXPECT_EQ((*handler)(nullptr, json::object()), json(2));
  // Names are whole and exact.
  EXPECT_EQ(find_product_handler("test-handle"), std::nullopt);
  EXPECT_EQ(find_product_handler("plugin.test-handler"), std::nullopt);
}

}  // namespace
}  // namespace host
