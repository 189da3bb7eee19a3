/*
 * Pins down how a SoundState takes in parameters, routes and assignments from a working document,
 * from a JSON body or from an overlay laid on another state. Hand-built rows test quantising
 * alone, while the state tests use keys of the real table, so a changed range or default there can
 * fail them. The tests build their own states and share only constants and small helpers. Many
 * checks compare JSON text, which also shows whether a number is written as 1 or as 1.0.
 */
#include "engine/pellam/pellam-model/sound_state.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/json_read.h"
#include "common/json_write.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::sound_state_tests {
namespace {

using nlohmann::json;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Invalid text records a failure and gives a JSON null, so the empty result is not dereferenced
// and the test runs on.
json parse(std::string_view text) {
  auto node = common::parse_json(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? common::node_to_json(*node) : json();
}

// The key is the same for all rows made here and is not looked up, so these rows suit only
// functions that take the row itself.
ParamRow row_of(RowKind kind, double min, double max, double def, ParamLaw law = ParamLaw::Linear) {
  ParamRow row;
  row.key = "test.row";
  row.kind = kind;
  row.min = min;
  row.max = max;
  row.default_value = def;
  row.law = law;
  return row;
}

// An unknown key records a failure and falls back to row 0, so the returned reference is valid as
// long as the table has a row.
const ParamRow& global_row(std::string_view key) {
  const std::optional<std::uint16_t> index = param_index(key);
  EXPECT_TRUE(index.has_value()) << key;
  return param_table()[index.value_or(0)];
}

// The first row of the state of a kind, for checks that need a real row.
const ParamRow& first_state_row(RowKind kind) {
  for (const ParamRow& row : param_table()) {
    if (row.kind == kind && is_state_row(row)) return row;
  }
  // ADD_FAILURE does not leave the function, so some row must still be returned. The first one
  // will do, since the test has failed by then.
  ADD_FAILURE() << "no state row of that kind";
  return param_table().front();
}

}  // namespace

// Cases go straight to quantise_param with no state around it. Switches split at one half, choices
// round and then clamp, ranges clamp, and NaN takes the default of the row.
TEST(QuantiseParam, BringsEveryNumberIntoItsRow) {
  const ParamRow on_switch = row_of(RowKind::Toggle, 0, 1, 1);
  const ParamRow off_switch = row_of(RowKind::Toggle, 0, 1, 0);
  const ParamRow choice = row_of(RowKind::Choice, 0, 3, 2);
  // This row and the next differ only in their law. At -1 the LogOff row gives 0, its off
  // position, while the Log row clamps to its minimum of 20.
  const ParamRow log_off = row_of(RowKind::Continuous, 20, 20000, 440, ParamLaw::LogOff);
  const ParamRow log = row_of(RowKind::Continuous, 20, 20000, 440, ParamLaw::Log);
  const ParamRow linear = row_of(RowKind::Continuous, -1, 1, 0.25);
  struct Case {
    const char* what;
    const ParamRow* row;
    double x;
    double want;
  };
  // Rounding comes before clamping for a choice: 3.6 rounds to 4 and is cut to 3, and -0.5 rounds
  // to -1 and is raised to 0. The value 1.4999999999999998 is the double just below 1.5 and must
  // still go down to 1. Under LogOff anything at or below zero is off, but 5.0 lies above zero and
  // under the minimum, so it is raised to 20.
  const Case cases[] = {
      {"switch just below half", &on_switch, 0.4999, 0.0},
      {"switch at half", &on_switch, 0.5, 1.0},
      {"switch NaN: default 1", &on_switch, kNan, 1.0},
      {"switch NaN: default 0", &off_switch, kNan, 0.0},
      {"switch far above", &on_switch, 7.0, 1.0},
      {"choice half rounds away", &choice, 2.5, 3.0},
      {"choice above max", &choice, 3.6, 3.0},
      {"choice just below zero", &choice, -0.4, 0.0},
      {"choice minus half rounds to -1, then clamps", &choice, -0.5, 0.0},
      {"choice just below a half", &choice, 1.4999999999999998, 1.0},
      {"choice NaN takes the default", &choice, kNan, 2.0},
      {"choice infinity", &choice, kInf, 3.0},
      {"zero-off law below zero", &log_off, -1.0, 0.0},
      {"zero-off law at zero", &log_off, 0.0, 0.0},
      {"zero-off law at minus zero", &log_off, -0.0, 0.0},
      {"zero-off law at minus infinity", &log_off, -kInf, 0.0},
      {"zero-off law above zero, below min", &log_off, 5.0, 20.0},
      {"zero-off law above max", &log_off, 1e9, 20000.0},
      {"log law below zero clamps to min", &log, -1.0, 20.0},
      {"range NaN takes the default", &linear, kNan, 0.25},
      {"range within", &linear, -0.75, -0.75},
      {"range below", &linear, -kInf, -1.0},
      {"range above", &linear, kInf, 1.0},
  };
  for (const Case& c : cases) {
    const double got = quantise_param(*c.row, c.x);
    EXPECT_EQ(got, c.want) << c.what;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs a check of its own. Rounding -0.4,
    // for example, gives -0.0 unless the sign is removed.
    EXPECT_FALSE(std::signbit(got) && c.want == 0.0) << c.what << ": a quantised zero carries no sign";
  }
}

// Positions run from 0 to 1, and rounding happens on the plain value, not on the position. Both
// directions go through the same quantising.
TEST(QuantiseParam, ControlPositionsQuantiseThePlainSide) {
  const ParamRow choice = row_of(RowKind::Choice, 0, 3, 0);
  const ParamRow linear = row_of(RowKind::Continuous, 0, 10, 5);
  // Halfway along a linear choice of four is 1.5 plain: a choice index of 2.
  EXPECT_EQ(param_from_unit(choice, 0.5), 2.0);
  EXPECT_EQ(param_from_unit(linear, 0.5), 5.0);
  // A plain value beyond the row is clamped before it becomes a position.
  EXPECT_EQ(param_to_unit(linear, 15.0), 1.0);
  // NaN becomes the default first, here 5 on a range of 0 to 10, which is position 0.5.
  EXPECT_EQ(param_to_unit(linear, kNan), 0.5);
  // The plain value 2.6 rounds to choice 3, so the position is that of 3 and not of 2.6.
  EXPECT_EQ(param_to_unit(choice, 2.6), plain_to_unit(ParamLaw::Linear, 3.0, 0.0, 3.0));
}

TEST(SoundState, HoldsEveryRowButTheTwoOutsideTheState) {
  const SoundState state = SoundState::from_defaults();
  // The two rows left out are the ones checked by name below. A further row outside the state
  // changes this number.
  EXPECT_EQ(state.params.size(), param_table().size() - 2);
  EXPECT_EQ(state.params.count("out.quality"), 0u);
  EXPECT_EQ(state.params.count("out.bounce"), 0u);
  for (const ParamRow& row : param_table()) {
    if (!is_state_row(row)) continue;
    // The table's default as it stands, not quantised.
    ASSERT_EQ(state.params.at(row.key), row.default_value) << row.key;
  }
  EXPECT_TRUE(state.routes.empty());
  EXPECT_TRUE(state.assign.empty());
  // An empty document, an empty object, an array and a bare string all count as holding nothing.
  // They give the defaults and raise no error.
  for (const SoundState& other : {SoundState::from_doc(WorkingDoc{}), SoundState::from_json(json::object()),
                                  SoundState::from_json(json::array()), SoundState::from_json(json("params"))}) {
    EXPECT_EQ(SoundState::to_json(other).dump(), SoundState::to_json(state).dump());
  }
}

// One document mixes usable, non-finite, oversized and unknown entries, because a bad entry must
// not spoil its neighbours.
TEST(SoundState, FromDocQuantisesAndDropsWhatIsNoStateRow) {
  const ParamRow& range = global_row("out.vol");
  const ParamRow& toggle = first_state_row(RowKind::Toggle);
  WorkingDoc doc;
  doc.params["out.vol"] = kNan;
  // Infinity in a document takes the default, 0.5 here, although quantise_param itself would clamp
  // it to the end of the range. Only a finite value such as 1e9 is clamped to the maximum.
  doc.params["xy.x"] = kInf;
  doc.params["xy.y"] = 0.125;
  doc.params["mod.5.amount"] = 1e9;
  // The stored value lies on the other side of one half from the default, so a state that ignored
  // the document would fail. A default of 1 stores 0.2 and expects 0, and a default of 0 stores
  // 0.8 and expects 1.
  doc.params[toggle.key] = toggle.default_value >= 0.5 ? 0.2 : 0.8;
  doc.params["out.quality"] = 0.0;
  doc.params["no.such.key"] = 1.0;
  const SoundState state = SoundState::from_doc(doc);
  EXPECT_EQ(state.params.at("out.vol"), quantise_param(range, range.default_value));
  EXPECT_EQ(state.params.at("xy.x"), 0.5);
  EXPECT_EQ(state.params.at("xy.y"), 0.125);
  EXPECT_EQ(state.params.at("mod.5.amount"), global_row("mod.5.amount").max);
  EXPECT_EQ(state.params.at(toggle.key), toggle.default_value >= 0.5 ? 0.0 : 1.0);
  EXPECT_EQ(state.params.count("out.quality"), 0u);
  EXPECT_EQ(state.params.count("no.such.key"), 0u);
}

TEST(SoundState, StateBodiesPassOverWhatTheyCannotTake) {
  // Both values differ from the table defaults of 0.5 and 0.0, so the cases can tell a value kept
  // from the base from one that fell back to the default.
  const SoundState base = SoundState::from_json(parse(R"({"params":{"xy.x":0.75,"out.vol":-6.0}})"));
  ASSERT_EQ(base.params.at("xy.x"), 0.75);
  struct Case {
    const char* what;
    const char* params;
    std::string_view key;
    double from_json;   // the value from_json gives
    double apply_json;  // the value apply_json on base gives
  };
  // A value that cannot be taken counts as absent. from_json then shows the default, 0.0 for
  // out.vol, while apply_json leaves the -6.0 of the base. Text is not converted to a number, and
  // true does not count as 1.
  const Case cases[] = {
      {"the XY pad is read from a body, never from an overlay", R"({"xy.x":0.25})", "xy.x", 0.25, 0.75},
      {"an integer is a number", R"({"out.vol":-3})", "out.vol", -3.0, -3.0},
      {"a value is quantised", R"({"out.vol":100.0})", "out.vol", 6.0, 6.0},
      {"a number as text", R"({"out.vol":"0.5"})", "out.vol", 0.0, -6.0},
      {"a boolean", R"({"out.vol":true})", "out.vol", 0.0, -6.0},
      {"null", R"({"out.vol":null})", "out.vol", 0.0, -6.0},
      {"a row outside the state", R"({"out.quality":0})", "out.quality", 1.0, 1.0},
  };
  for (const Case& c : cases) {
    const json body = json{{"params", parse(c.params)}};
    // value_of is used instead of params.at because out.quality is in no state. Its 1.0 comes from
    // the table, which shows that the 0 in the body was passed over.
    EXPECT_EQ(SoundState::value_of(SoundState::from_json(body), c.key), c.from_json) << c.what;
    EXPECT_EQ(SoundState::value_of(SoundState::apply_json(base, body), c.key), c.apply_json) << c.what;
  }
  // A key that no row has never enters a state.
  const json unknown = parse(R"({"params":{"no.such.key":1.0}})");
  EXPECT_EQ(SoundState::from_json(unknown).params.count("no.such.key"), 0u);
  EXPECT_EQ(SoundState::apply_json(base, unknown).params.count("no.such.key"), 0u);
  // "params" that is no object, and members of other names, change nothing.
  const SoundState same = SoundState::apply_json(base, parse(R"({"params":[1],"routes":{},"assign":[],"n":3})"));
  EXPECT_EQ(SoundState::to_json(same).dump(), SoundState::to_json(base).dump());
}

TEST(ReadRoutes, TakesRowsWithAWholeSlotAndTheLaterOfTwo) {
  // Usable slots are whole numbers from 1 to 64, and 3.0 counts as whole. A row with a slot and
  // nothing else, such as slot 4, is no route. That leaves slots 3, 2 and 64, with the second row
  // winning slot 2.
  const json rows = parse(R"([
      {"slot":0,"src":"a"}, {"slot":65,"src":"a"}, {"slot":3.5,"src":"a"}, {"slot":"3","src":"a"},
      {"src":"no slot"}, {"slot":4}, 7, "row", null,
      {"slot":3.0,"src":"three"},
      {"slot":2,"src":"first"}, {"slot":2,"src":"second"},
      {"slot":64,"src":"last","extra":[1]}])");
  const std::map<std::uint8_t, json> routes = read_routes(&rows);
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes.at(3).dump(), R"({"slot":3.0,"src":"three"})") << "kept exactly as stored";
  EXPECT_EQ(routes.at(2).at("src"), "second");
  // The unknown member is kept. It stands first because nlohmann sorts the members of an object by
  // name.
  EXPECT_EQ(routes.at(64).dump(), R"({"extra":[1],"slot":64,"src":"last"})");
  // A single row that is not inside an array is no routes section, even though it would be valid
  // as an element.
  const json not_rows = parse(R"({"slot":1,"src":"a"})");
  EXPECT_TRUE(read_routes(&not_rows).empty());
  // A null pointer stands for a section that is not there and reads as no routes.
  EXPECT_TRUE(read_routes(nullptr).empty());
}

// Numbers, null and objects are dropped one by one, and the text members beside them stay. A
// section that is no object, or a null pointer, gives an empty map.
TEST(ReadAssign, TakesTextMembersOnly) {
  const json section = parse(R"({"a.s1":"m1","a.s2":7,"b.noi":null,"conv1":"m2","x":{"id":"m3"}})");
  const std::map<std::string, std::string> want = {{"a.s1", "m1"}, {"conv1", "m2"}};
  EXPECT_EQ(read_assign(&section), want);
  const json list = parse(R"(["a.s1"])");
  EXPECT_TRUE(read_assign(&list).empty());
  EXPECT_TRUE(read_assign(nullptr).empty());
}

TEST(SoundState, OverlaysReplaceRemoveAndSet) {
  WorkingDoc doc;
  doc.sections["routes"] = parse(R"([{"slot":4,"src":"env.1","dst":"a.f1.cut"},{"slot":5,"src":"lfo.2"}])");
  doc.sections["assign"] = parse(R"({"a.s1":"m1","a.s2":"m2","a.s3":"m3"})");
  const SoundState base = SoundState::from_doc(doc);
  struct Case {
    const char* what;
    const char* overlay;
    // A null pointer here or in the next field means that the part must come out as it was in the
    // base.
    const char* routes;
    const char* assign;
  };
  // An overlay reads a bare slot differently from a stored section: read_routes drops such a row,
  // while here it removes the route of that slot. Elements apply in turn, so of two rows for slot
  // 7 the second stays, still written as 7.0. For assignments only text sets a value, and 7
  // removes one just as null does.
  const Case cases[] = {
      {"a bare slot removes the route", R"({"routes":[{"slot":4}]})", R"([{"slot":5,"src":"lfo.2"}])", nullptr},
      {"a row replaces the route of its slot whole", R"({"routes":[{"slot":4,"src":"lfo.1"}]})",
       R"([{"slot":4,"src":"lfo.1"},{"slot":5,"src":"lfo.2"}])", nullptr},
      {"a bare slot of an empty slot is nothing", R"({"routes":[{"slot":9}]})", nullptr, nullptr},
      {"rows without a whole slot are passed over", R"({"routes":[{"slot":"4"},{"slot":4.5,"src":"x"},3]})", nullptr,
       nullptr},
      {"a new slot; elements in array order", R"({"routes":[{"slot":7,"src":"a"},{"slot":7.0,"src":"b"}]})",
       R"([{"slot":4,"src":"env.1","dst":"a.f1.cut"},{"slot":5,"src":"lfo.2"},{"slot":7.0,"src":"b"}])", nullptr},
      {"null removes an assignment", R"({"assign":{"a.s1":null}})", nullptr, R"({"a.s2":"m2","a.s3":"m3"})"},
      {"a number removes an assignment", R"({"assign":{"a.s1":7}})", nullptr, R"({"a.s2":"m2","a.s3":"m3"})"},
      {"a text sets one", R"({"assign":{"a.s2":"m9","b.noi":"m4"}})", nullptr,
       R"({"a.s1":"m1","a.s2":"m9","a.s3":"m3","b.noi":"m4"})"},
  };
  const json before = SoundState::to_json(base);
  for (const Case& c : cases) {
    const json got = SoundState::to_json(SoundState::apply_json(base, parse(c.overlay)));
    // Parsing the expected text and dumping it again sorts its members, so the table can list them
    // in any order. Number kinds still count: 7 and 7.0 differ here.
    EXPECT_EQ(got.at("routes").dump(), c.routes ? parse(c.routes).dump() : before.at("routes").dump()) << c.what;
    EXPECT_EQ(got.at("assign").dump(), c.assign ? parse(c.assign).dump() : before.at("assign").dump()) << c.what;
    EXPECT_EQ(got.at("params").dump(), before.at("params").dump()) << c.what;
  }
}

TEST(SoundState, JsonFormWritesFloatsInByteOrder) {
  SoundState state = SoundState::from_defaults();
  const std::string text = common::to_json_text(SoundState::to_json(state));
  // rfind with position 0 tests for a prefix. The tail checked below is 14 characters long, the
  // length of the expected ending.
  EXPECT_EQ(text.rfind(R"({"assign":{},"params":{)", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.substr(text.size() - 14), R"(},"routes":[]})");

  const ParamRow& toggle = first_state_row(RowKind::Toggle);
  const ParamRow& choice = first_state_row(RowKind::Choice);
  // Writing into params directly skips quantising, which is how NaN and infinity get into a state
  // here.
  state.params[toggle.key] = 1.0;
  state.params[choice.key] = 0.0;
  state.params["out.vol"] = kNan;
  state.params["xy.x"] = -kInf;
  const json written = SoundState::to_json(state);
  EXPECT_EQ(common::to_json_text(written.at("params").at(toggle.key)), "1.0");
  EXPECT_EQ(common::to_json_text(written.at("params").at(choice.key)), "0.0");
  // JSON has no text for NaN or infinity, so both are written as null, and from_json reads a null
  // as a missing value.
  EXPECT_TRUE(written.at("params").at("out.vol").is_null());
  EXPECT_TRUE(written.at("params").at("xy.x").is_null());

  // Read back, a non-finite value takes the row's default again.
  const SoundState back = SoundState::from_json(written);
  EXPECT_EQ(back.params.at(toggle.key), 1.0);
  EXPECT_EQ(back.params.at("out.vol"), global_row("out.vol").default_value);
}

// The lookup tries the state, then the default of the table, then gives 0.0 for a key that no row
// has. The state starts empty so that all three steps are reached.
TEST(SoundState, ValueOfFallsBackToTheTableThenZero) {
  SoundState state;
  state.params["out.vol"] = -12.0;
  EXPECT_EQ(SoundState::value_of(state, "out.vol"), -12.0);
  EXPECT_EQ(SoundState::value_of(state, "xy.x"), 0.5);
  EXPECT_EQ(SoundState::value_of(state, "out.quality"), global_row("out.quality").default_value);
  EXPECT_EQ(SoundState::value_of(state, "no.such.key"), 0.0);
}

TEST(SoundState, KeepXyPositionCopiesWhatTheLiveStateHolds) {
  SoundState target;
  // The live state below lacks xy.y, so the target keeps its own 0.2. Its out.vol also stays at
  // -1.0, because only the pad rows are copied.
  target.params = {{"xy.x", 0.1}, {"xy.y", 0.2}, {"xy.mode", 0.0}, {"out.vol", -1.0}};
  SoundState live;
  live.params = {{"xy.x", 0.9}, {"xy.mode", 1.0}, {"out.vol", -20.0}};
  keep_xy_position(target, live);
  const std::map<std::string, double> want = {{"out.vol", -1.0}, {"xy.mode", 1.0}, {"xy.x", 0.9}, {"xy.y", 0.2}};
  EXPECT_EQ(target.params, want);
}

// The result lists corner indices by how much each share exceeds its whole part, largest first.
TEST(CornerRemainderOrder, LargerRemaindersFirstThenLowerIndex) {
  const double third = 100.0 / 3.0;
  struct Case {
    const char* what;
    std::array<double, 4> shares;
    std::array<std::uint32_t, 4> whole;
    std::array<std::uint8_t, 4> want;
  };
  // Shares 10.2, 30.7, 40.5 and 18.6 leave 0.2, 0.7, 0.5 and 0.6, hence the order 1, 3, 2, 0. The
  // tie case uses halves and quarters, which doubles hold exactly, so its remainders are truly
  // equal. A NaN compares false with everything and could upset a sort, so it has a fixed place,
  // behind even a remainder of 0.
  const Case cases[] = {
      {"quarters: no remainder, index order", {25, 25, 25, 25}, {25, 25, 25, 25}, {0, 1, 2, 3}},
      {"thirds: the three equal remainders keep index order", {third, third, third, 0}, {33, 33, 33, 0}, {0, 1, 2, 3}},
      {"distinct remainders", {10.2, 30.7, 40.5, 18.6}, {10, 30, 40, 18}, {1, 3, 2, 0}},
      {"ties broken by the lower index", {0.5, 20.25, 30.5, 49.25}, {0, 20, 30, 49}, {0, 2, 1, 3}},
      {"a NaN share comes last", {kNan, 60.5, 39.25, 0}, {0, 60, 39, 0}, {1, 2, 3, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(corner_remainder_order(c.shares, c.whole), c.want) << c.what;
}

}  // namespace pellam::sound_state_tests
