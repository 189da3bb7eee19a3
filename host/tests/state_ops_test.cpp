/*
 * Exercises the operations that change a PluginState in place: a payload either takes effect or is
 * refused with an error text, and a refusal leaves the state as it was. The first fixture calls
 * preset load, its revert and doc.apply directly, with no product table registered. The second
 * goes through apply_state_op, which picks an operation by its type name, built-in or from the
 * product's table, and runs it forwards or backwards. Cases that change the state work on a copy
 * or put the old state back, so they do not depend on their order.
 */
#include "host/state_ops.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/test_product_table.h"
#include "host/tests/test_rows.h"

namespace host {
namespace {

using nlohmann::json;

using host::testing::make_row;

// A small product with a ranged, a choice and a toggle parameter, one output jack and three
// inputs, and a state to run the operations on.
class StateOpsTest : public ::testing::Test {
 protected:
  StateOpsTest() {
    rows_ = {make_row(0, "cutoff", 20.0, 20000.0, 1000.0), make_row(1, "mode", 0.0, 2.0, 0.0, ParamKind::Choice),
             make_row(2, "on", 0.0, 1.0, 1.0, ParamKind::Toggle), make_row(3, "gain", -60.0, 6.0, 0.0)};
    descriptor_.outputs = {"norb44:out"};
    descriptor_.inputs = {"norb44:note", "norb44:voct", "norb44:gate"};
    // The span refers to rows_ in this fixture, so the descriptor's row list is valid only while
    // the fixture lives and rows_ is not resized.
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

// A load starts from the defaults, not from the current values: gain goes from -6 to 0 and on from
// 0 to 1 because the payload does not name them. Named values are fitted to their row: 30000
// becomes 20000, and the choice 1.4 rounds to 1. The unknown "nope" is skipped without a refusal,
// and the spaces around the name are kept.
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
  // The marker is a string because null is itself a case: a member that is null and a member that
  // is missing must both keep what the state has.
  const json absent = "absent";
  const std::vector<Cable> before = state_.cables;
  const json ext_before = state_.ext;
  // In the case with four cables only the first survives. The second leads to an unknown jack, the
  // third runs from an input to the output, and the fourth repeats the first pair, so the first
  // one's tag 9 stays and the later 1 is lost.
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
  // A readable value that differs from the state's 500. In the cables and ext cases it comes
  // before the fault, so writing it too early would show as a cutoff of 100.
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

// The recorded state gets the same treatment as a preset: gain 99 is held at 6, the unnamed mode
// and on take their defaults, and the cable from the unknown jack is dropped. Unlike a load, a
// missing ext empties the one in place.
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

// A record must at least be an object with a `preset`. Without one there is nothing to go back to,
// so the revert refuses and does not fall back to defaults.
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

// Unlike a preset load, this leaves unnamed parameters alone: mode stays at 2. Named ones are
// fitted to their row, so 1e6 becomes 20000 and the toggle's 0.7 becomes 1. A null document
// removes the stored one.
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
  // Removing a document that is already gone succeeds too.
  ASSERT_TRUE(doc_apply_reduce(descriptor_, state_, nullptr, nullptr));
}

// A set without parameters to write is no fault, and the document is still replaced. Null, an
// array and a plain string are treated like an empty object here.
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
  // JSON objects are walked in name order, so in the first two cases cutoff comes before the
  // faulty key. The last case shows that null is not a number and does not mean "back to the
  // default".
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

namespace host {
namespace {

using nlohmann::json;

// The operations with the product's table: its curves and operations.
class StateOpsTableTest : public ::testing::Test {
 protected:
  // Starts from the rows' defaults and two cables with different tags, so a moved, lost or
  // repeated cable shows in a comparison.
  StateOpsTableTest() {
    for (const ParamDesc& row : product_.rows) state_.params[row.key] = row.default_value;
    state_.preset = "Start";
    state_.cables = {{"j:out", "j:in", 3}, {"j:aux", "j:gate", 0}};
  }
  std::expected<void, std::string> run(std::string_view type, const json& payload,
                                       OpDirection direction = OpDirection::Forward) {
    return apply_state_op(product_.descriptor, table_, state_, type, payload, direction);
  }

  testing::TableProduct product_;
  // Built from product_'s descriptor, so product_ has to stay declared above it.
  testing::TestProductTable table_{product_.descriptor};
  PluginState state_;
};

// Forwards an operation takes `value` or `name`, backwards `prev`, so one recorded payload serves
// both ways. The first two cases show it: the same payload sets lin to 0.25 or puts back 0.75.
// Each field is needed only in its own direction, which is why the clamping cases get by without
// `prev`.
TEST_F(StateOpsTableTest, ParamSetAndPresetNameReadTheirFieldByDirectionAndClampByCurve) {
  struct Case {
    std::string type;
    json payload;
    OpDirection direction;
    std::string key;  // the parameter to look at; empty for the preset name
    double value;
    std::string preset;
  };
  const auto F = OpDirection::Forward;
  const auto B = OpDirection::Backward;
  const std::vector<Case> cases = {
      {"param.set", {{"key", "lin"}, {"value", 0.25}, {"prev", 0.75}}, F, "lin", 0.25, ""},
      {"param.set", {{"key", "lin"}, {"value", 0.25}, {"prev", 0.75}}, B, "lin", 0.75, ""},
      // The decibel floor holds below the row's -60; off is 0 below the
      // log row's 0.001; a linear row clamps.
      {"param.set", {{"key", "gain"}, {"value", -200.0}}, F, "gain", -144.0, ""},
      {"param.set", {{"key", "gain"}, {"value", -100.0}}, F, "gain", -60.0, ""},
      {"param.set", {{"key", "send"}, {"value", -1.0}}, F, "send", 0.0, ""},
      {"param.set", {{"key", "lin"}, {"value", 5.0}}, F, "lin", 1.0, ""},
      {"param.set", {{"key", "on"}, {"value", 0.7}}, F, "on", 1.0, ""},
      {"preset.name", {{"name", "New"}, {"prev", "Old"}}, F, "", 0.0, "New"},
      {"preset.name", {{"name", "New"}, {"prev", "Old"}}, B, "", 0.0, "Old"},
  };
  for (const Case& c : cases) {
    // Put back at the end of the round, so each case starts from the defaults and the name
    // "Start".
    PluginState before = state_;
    ASSERT_TRUE(run(c.type, c.payload, c.direction)) << c.payload.dump();
    if (c.key.empty()) {
      EXPECT_EQ(state_.preset, c.preset);
    } else {
      EXPECT_EQ(state_.params.at(c.key), c.value) << c.payload.dump();
    }
    state_ = std::move(before);
  }
}

TEST_F(StateOpsTableTest, RefusalsNameWhatIsMissingAndChangeNothing) {
  struct Case {
    std::string type;
    json payload;
    OpDirection direction;
    std::string error;
  };
  const auto F = OpDirection::Forward;
  const auto B = OpDirection::Backward;
  // Its param.set is complete and comes first, so backwards it would run last and is never
  // reached.
  const json failing_group = {
      {"ops", {{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.1}, {"prev", 0.9}}}},
               {{"type", "preset.name"}, {"payload", {{"name", "G"}}}},
               {{"type", "cable.disconnect"}, {"payload", {{"from", "j:out"}, {"to", "j:in"}}}}}}};
  // The missing field depends on the direction: the same kind of payload, with value but no prev,
  // would pass forwards and is refused backwards. In the last group lin is already 0.1 when
  // meter.note refuses, so the group must undo its own finished operations, not just stop.
  const std::vector<Case> cases = {
      {"param.set", {{"value", 1}}, F, "param.set needs key"},
      {"param.set", {{"key", "nope"}, {"value", 1}}, F, "unknown param nope"},
      {"param.set", {{"key", "lin"}, {"value", "x"}}, F, "param.set needs a numeric value"},
      {"param.set", {{"key", "lin"}, {"value", 1}}, B, "param.set needs a numeric prev"},
      {"preset.name", {{"prev", "P"}}, F, "preset.name needs name"},
      {"preset.name", {{"name", "N"}}, B, "preset.name needs prev"},
      {"cable.connect", {{"to", "j:in"}}, F, "cable needs from"},
      {"cable.disconnect", {{"from", "j:out"}, {"to", 3}}, F, "cable needs to"},
      {"group", {{"ops", "all"}}, F, "group needs ops"},
      {"group", {{"ops", {{{"payload", json::object()}}}}}, F, "group op needs a type"},
      {"no.such", json::object(), F, "unknown command no.such"},
      // Backwards the group runs its last op first; its second one has no
      // prev, so the cable put back before it must go too.
      {"group", failing_group, B, "preset.name needs prev"},
      // The product's operation writes "freq" before it meets "nope".
      {"layer.init", {{"set", {{"freq", 30.0}, {"nope", 1.0}}}}, F, "layer.init: no param nope"},
      {"group",
       {{"ops", {{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.1}}}}, {{"type", "meter.note"}}}}},
       F, "meter.note needs note"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case. Comparing the whole state also catches a change to a part the
    // refused operation has nothing to do with.
    const PluginState before = state_;
    EXPECT_EQ(run(c.type, c.payload, c.direction), std::unexpected(c.error)) << c.type << " " << c.payload.dump();
    EXPECT_EQ(state_, before) << c.type << " " << c.payload.dump();
  }
}

// Forwards the name goes Start, A, C. Backwards the last op goes first and its prev gives A, then
// the first op gives Start. Had the ops been undone in forward order, the name would end as A.
TEST_F(StateOpsTableTest, AGroupRunsItsOpsInOrderForwardsAndInReverseBackwards) {
  // Each op renames the preset from what it was; the order shows in the end.
  const json ops = {
      {{"type", "preset.name"}, {"payload", {{"name", "A"}, {"prev", "Start"}}}},
      {{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.9}, {"prev", 0.5}}}},
      {{"type", "preset.name"}, {"payload", {{"name", "C"}, {"prev", "A"}}}},
  };
  ASSERT_TRUE(run("group", {{"ops", ops}}));
  EXPECT_EQ(state_.preset, "C");
  EXPECT_EQ(state_.params.at("lin"), 0.9);
  ASSERT_TRUE(run("group", {{"ops", ops}}, OpDirection::Backward));
  EXPECT_EQ(state_.preset, "Start");
  EXPECT_EQ(state_.params.at("lin"), 0.5);
  // Groups nest.
  ASSERT_TRUE(run("group", {{"ops", {{{"type", "group"}, {"payload", {{"ops", ops}}}}}}}));
  EXPECT_EQ(state_.preset, "C");
}

// Connecting backwards removes and disconnecting backwards inserts, so each undoes the other. An
// insert goes before the cable at `index`; an index that is negative, fractional or past the end
// means the end of the list. A tag of 300 is held at 255, and a missing one is 0.
TEST_F(StateOpsTableTest, CablesInsertOnceWhereIndexSaysAndRemoveEveryCableOfThePair) {
  struct Case {
    std::string type;
    json payload;
    OpDirection direction;
    std::vector<Cable> cables;
  };
  const auto F = OpDirection::Forward;
  const auto B = OpDirection::Backward;
  const Cable a{"j:out", "j:in", 3};
  const Cable b{"j:aux", "j:gate", 0};
  // The first case connects a pair that is already there: the list stays as it is, tag 3 included,
  // and 9 is ignored. Disconnecting a pair that has no cable succeeds as well and changes nothing.
  const std::vector<Case> cases = {
      {"cable.connect", {{"from", "j:out"}, {"to", "j:in"}, {"c", 9}}, F, {a, b}},
      {"cable.connect", {{"from", "j:out"}, {"to", "j:gate"}, {"c", 7}, {"index", 0}}, F, {{"j:out", "j:gate", 7}, a, b}},
      {"cable.connect", {{"from", "j:out"}, {"to", "j:gate"}, {"index", -1}}, F, {a, b, {"j:out", "j:gate", 0}}},
      {"cable.connect", {{"from", "j:out"}, {"to", "j:gate"}, {"index", 2.5}}, F, {a, b, {"j:out", "j:gate", 0}}},
      {"cable.connect", {{"from", "j:out"}, {"to", "j:gate"}, {"index", 99}, {"c", 300}}, F,
       {a, b, {"j:out", "j:gate", 255}}},
      // Names are not checked here.
      {"cable.connect", {{"from", "x"}, {"to", "y"}, {"index", 1}}, F, {a, {"x", "y", 0}, b}},
      {"cable.connect", {{"from", "j:out"}, {"to", "j:in"}}, B, {b}},
      {"cable.disconnect", {{"from", "j:aux"}, {"to", "j:gate"}}, F, {a}},
      {"cable.disconnect", {{"from", "j:aux"}, {"to", "j:in"}}, F, {a, b}},
      {"cable.disconnect", {{"from", "j:aux"}, {"to", "j:in"}, {"index", 1}, {"c", 2}}, B, {a, {"j:aux", "j:in", 2}, b}},
  };
  for (const Case& c : cases) {
    const PluginState before = state_;
    ASSERT_TRUE(run(c.type, c.payload, c.direction)) << c.payload.dump();
    EXPECT_EQ(state_.cables, c.cables) << c.type << " " << c.payload.dump();
    // The indexes in the cases count from the two starting cables, so the list must be back to
    // those before the next one runs.
    state_ = before;
  }
  // Every cable of the pair goes, whatever its tag.
  state_.cables = {a, b, {"j:out", "j:in", 8}};
  ASSERT_TRUE(run("cable.disconnect", {{"from", "j:out"}, {"to", "j:in"}}));
  EXPECT_EQ(state_.cables, (std::vector<Cable>{b}));
}

// A product operation gets the direction passed on and reads its own payload: forwards `set` puts
// freq at 30, backwards `prev` puts it at 1000.
TEST_F(StateOpsTableTest, TheProductsOperationsRunByNameButNeverInPlaceOfABuiltIn) {
  ASSERT_TRUE(run("layer.init", {{"set", {{"freq", 30.0}}}, {"prev", {{"freq", 1000.0}}}}));
  EXPECT_EQ(state_.params.at("freq"), 30.0);
  ASSERT_TRUE(run("layer.init", {{"set", {{"freq", 30.0}}}, {"prev", {{"freq", 1000.0}}}}, OpDirection::Backward));
  EXPECT_EQ(state_.params.at("freq"), 1000.0);
  // The table lists a "param.set" that refuses; the built-in one runs.
  ASSERT_TRUE(run("param.set", {{"key", "lin"}, {"value", 0.3}}));
  EXPECT_EQ(state_.params.at("lin"), 0.3);
}

TEST_F(StateOpsTableTest, RebuildParamsClampsByCurveWithATableAndPlainlyWithout) {
  const std::map<std::string, double> source = {{"gain", -200.0}, {"send", -0.5}, {"stray", 1.0}};
  std::map<std::string, double> expected;
  for (const ParamDesc& row : product_.rows) expected[row.key] = row.default_value;
  expected["gain"] = -144.0;
  expected["send"] = 0.0;
  EXPECT_EQ(rebuild_params(product_.descriptor, &table_, source), expected);
  expected["gain"] = -60.0;
  expected["send"] = 0.001;
  EXPECT_EQ(rebuild_params(product_.descriptor, nullptr, source), expected);

  // preset.load asks for the registered table each time it runs.
  const json payload = {{"name", "P"}, {"params", {{"gain", -200.0}}}};
  // This load has to run before the table is registered below. The same payload then gives -60
  // here and -144 afterwards, which shows that the table is looked up at the call.
  PluginState plain = state_;
  ASSERT_TRUE(preset_load_reduce(product_.descriptor, plain, payload));
  EXPECT_EQ(plain.params.at("gain"), -60.0);
  testing::ScopedProductTable registered(product_.descriptor);
  ASSERT_TRUE(preset_load_reduce(product_.descriptor, state_, payload));
  EXPECT_EQ(state_.params.at("gain"), -144.0);
}

}  // namespace
}  // namespace host
