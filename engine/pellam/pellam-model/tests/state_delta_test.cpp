/*
 * Checks the two forms in which a change of state is stored. A delta, made by diff_states, holds
 * old and new values and can be replayed on a document in either direction, while an overlay, made
 * by state_overlay, holds only what turns one state into another. Fixed cases cover the helpers,
 * the exact text of both forms and the refusal of malformed items. A seeded random test then
 * redoes and undoes deltas and compares the documents byte for byte. The last test runs in a child
 * process, because it sets the state table for the whole process.
 */
#include "engine/pellam/pellam-model/state_delta.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_read.h"
#include "common/json_write.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::state_delta_tests {
namespace {

using nlohmann::json;

// Invalid text counts as a failure and gives a JSON null, so the caller goes on with a value that
// holds nothing.
json parse(std::string_view text) {
  auto node = common::parse_json(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? common::node_to_json(*node) : json();
}

// Text is compared because it tells 1 from 1.0, which the == of nlohmann does not.
std::string text_of(const json& value) { return common::to_json_text(value); }

// A document written as {"params": {...}, "sections": {...}}.
WorkingDoc doc_of(std::string_view text) {
  const json value = parse(text);
  WorkingDoc doc;
  // Both parts may be left out, so "{}" gives an empty document. Whole numbers turn into doubles
  // here, and keys are not checked against the table, which lets cases store unknown ones.
  if (const auto params = value.find("params"); params != value.end()) {
    for (const auto& [key, number] : params->items()) doc.params[key] = number.get<double>();
  }
  if (const auto sections = value.find("sections"); sections != value.end()) {
    for (const auto& [name, section] : sections->items()) doc.sections[name] = section;
  }
  return doc;
}

// The text a document of that form has, for comparisons byte for byte.
std::string doc_text(std::string_view text) { return working_doc_text(doc_of(text)); }

// The default is matched exactly, so a test that asks for 0.0 knows that storing 1 is a change.
const ParamRow& first_state_row(RowKind kind, double default_value) {
  for (const ParamRow& row : param_table()) {
    if (row.kind == kind && is_state_row(row) && row.default_value == default_value) return row;
  }
  ADD_FAILURE() << "no state row of that kind and default";
  return param_table().front();
}

// Same values, routes the same by json_equal, same assignments.
void expect_same_state(const SoundState& got, const SoundState& want, const std::string& what) {
  EXPECT_EQ(got.params, want.params) << what;
  EXPECT_EQ(got.assign, want.assign) << what;
  // Equal sizes together with each wanted slot being found below mean that no extra slot is
  // present. A failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(got.routes.size(), want.routes.size()) << what;
  for (const auto& [slot, row] : want.routes) {
    const auto found = got.routes.find(slot);
    // The slot is an 8-bit number that a stream would print as a character, hence the conversion
    // to int.
    ASSERT_NE(found, got.routes.end()) << what << ": slot " << int{slot};
    EXPECT_TRUE(json_equal(found->second, row)) << what << ": slot " << int{slot};
  }
}

}  // namespace

TEST(JsonEqual, NumbersByValueObjectsWhateverTheirOrder) {
  struct Case {
    const char* what;
    json a, b;
    bool equal;
  };
  // Numbers are equal by value whatever their stored type, but true is not 1 and null is not
  // false. A member holding null still counts as a member, so {"a":1} and {"a":1,"b":null} differ.
  const Case cases[] = {
      {"1 and 1.0", json(1), json(1.0), true},
      {"signed and unsigned", json(std::int64_t{5}), json(std::uint64_t{5}), true},
      {"-0.0 and 0", json(-0.0), json(0), true},
      {"1 and 1.5", json(1), json(1.5), false},
      {"nested numbers", parse(R"({"a":[1,{"b":2}]})"), parse(R"({"a":[1.0,{"b":2.0}]})"), true},
      {"arrays in order", parse("[1,2]"), parse("[2,1]"), false},
      {"arrays of other lengths", parse("[1,2]"), parse("[1,2,3]"), false},
      {"a member more", parse(R"({"a":1})"), parse(R"({"a":1,"b":null})"), false},
      {"a member named apart", parse(R"({"a":1})"), parse(R"({"b":1})"), false},
      {"texts", json("x"), json("x"), true},
      {"texts apart", json("x"), json("X"), false},
      {"true and 1", json(true), json(1), false},
      {"null and false", json(nullptr), json(false), false},
      {"null and null", json(nullptr), json(nullptr), true},
      {"text and number", json("1"), json(1), false},
      {"empty array and empty object", json::array(), json::object(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_equal(c.a, c.b), c.equal) << c.what;
    // The turned round check catches a comparison that walks only the members of its first
    // argument and misses extra ones in the second.
    EXPECT_EQ(json_equal(c.b, c.a), c.equal) << c.what << " (turned round)";
  }
  // Member order does not count: an object built in another order.
  json built = json::object();
  built["z"] = 1;
  built["a"] = 2;
  EXPECT_TRUE(json_equal(built, parse(R"({"a":2.0,"z":1.0})")));
}

TEST(OwnerUnion, BothMapsInByteOrderEachOnce) {
  const std::map<std::string, std::string> first = {{"a.s1", "x"}, {"conv1", "y"}, {"B", "z"}};
  const std::map<std::string, std::string> second = {{"a.s1", "q"}, {"a.noi", "r"}, {"conv2", "s"}};
  // In byte order a capital letter comes before the small ones, so "B" leads. "a.s1" is in both
  // maps with different texts and is listed once.
  const std::vector<std::string> want = {"B", "a.noi", "a.s1", "conv1", "conv2"};
  EXPECT_EQ(owner_union(first, second), want);
  EXPECT_EQ(owner_union({}, {}), std::vector<std::string>{});
}

// Repairs go only as deep as needed: a wrong section is replaced whole, while wrong slots inside a
// good owner leave the other members of that owner alone. Elements inside slots are not judged, so
// a 7 stays.
TEST(StepsSlotsOf, MakesWhatIsMissingOrOfTheWrongType) {
  struct Case {
    const char* what;
    const char* sections;
    const char* want;  // the "steps" section after
  };
  const Case cases[] = {
      {"no section", R"({})", R"({"a.pat":{"slots":[]}})"},
      {"a section that is no object", R"({"steps":[1]})", R"({"a.pat":{"slots":[]}})"},
      {"an owner that is no object", R"({"steps":{"a.pat":3,"b.pat":{"slots":[{}]}}})",
       R"({"a.pat":{"slots":[]},"b.pat":{"slots":[{}]}})"},
      {"slots that are no array, other members kept", R"({"steps":{"a.pat":{"slots":{},"x":1}}})",
       R"({"a.pat":{"slots":[],"x":1}})"},
      {"slots kept", R"({"steps":{"a.pat":{"slots":[{"gate":[1]},7]}}})", R"({"a.pat":{"slots":[{"gate":[1]},7]}})"},
  };
  for (const Case& c : cases) {
    WorkingDoc doc = doc_of(std::string(R"({"sections":)") + c.sections + "}");
    // Adding through the returned reference shows that it leads into the document. With a copy,
    // the section would lack the new element.
    steps_slots_of(doc, "a.pat").push_back(json::object());
    json want = parse(c.want);
    want["a.pat"]["slots"].push_back(json::object());
    EXPECT_EQ(text_of(doc.sections.at("steps")), text_of(want)) << c.what;
  }
}

TEST(DiffStates, ADocumentAgainstItsOwnStateIsNoChange) {
  // "no.such" and the assignment 5 are in the document but not in its state. They must not show up
  // as removed, or a replay would delete them.
  WorkingDoc doc = doc_of(R"({"params":{"out.vol":-6.0,"xy.x":0.25,"no.such":3.0},
      "sections":{"routes":[{"slot":2,"src":"lfo.1","dst":"a.f1.cut"}],"assign":{"a.s1":"m1","a.s2":5}}})");
  EXPECT_EQ(text_of(diff_states(doc, SoundState::from_doc(doc))), "{}");

  // A stored NaN or infinity is written out even though both sides compare
  // at the row's default, so that a replay clears it.
  const double out_vol_default = param_table()[*param_index("out.vol")].default_value;
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    doc.params["out.vol"] = bad;
    const json delta = diff_states(doc, SoundState::from_doc(doc));
    // The old side is null because JSON cannot hold NaN or infinity. Undoing such an entry
    // therefore removes the parameter and does not bring the bad value back.
    const json want = json{{"params", json::array({json{{"key", "out.vol"}, {"new", out_vol_default}, {"old", nullptr}}})}};
    EXPECT_EQ(text_of(delta), text_of(want));
  }
}

// Values are compared quantised, but the old side records the stored number, so an undo can give
// back exactly what the document held.
TEST(DiffStates, WritesWhatDiffersWithTheStoredOldValue) {
  const ParamRow& toggle = first_state_row(RowKind::Toggle, 0.0);
  struct Case {
    const char* what;
    const char* doc;    // {"params", "sections"}
    const char* state;  // a state body
    const char* want;   // the delta
  };
  // These strings need names because the cases keep only pointers from c_str(), which would dangle
  // if the strings were temporaries.
  const std::string switch_on = R"({"params":{")" + toggle.key + R"(":0.7}})";
  const std::string switch_delta = R"({"params":[{"key":")" + toggle.key + R"(","new":1.0,"old":0.2}]})";
  const std::string switch_doc = R"({"params":{")" + toggle.key + R"(":0.2}})";
  // For the switch, 0.2 counts as 0 and 0.7 as 1, so the delta says new 1.0, old 0.2. A stored 100
  // on out.vol counts as 6, so a target of 6 is no change. In the slots case 9 is equal and left
  // out, 1 is only added, and 3 stands in both lists with its two versions. The absent flags keep
  // a missing section apart from an empty one.
  const Case cases[] = {
      {"the stored value, not quantised, is the old side", R"({"params":{"out.vol":100.0}})",
       R"({"params":{"out.vol":-3.0}})", R"({"params":[{"key":"out.vol","new":-3.0,"old":100.0}]})"},
      {"a value the document does not hold is old null", R"({})", R"({"params":{"out.vol":-3}})",
       R"({"params":[{"key":"out.vol","new":-3.0,"old":null}]})"},
      {"compared quantised: 100 stored is 6, no change", R"({"params":{"out.vol":100.0}})",
       R"({"params":{"out.vol":6.0}})", "{}"},
      {"a switch", switch_doc.c_str(), switch_on.c_str(), switch_delta.c_str()},
      {"no routes section, a route in the state", R"({})", R"({"routes":[{"slot":5,"src":"lfo.1"}]})",
       R"({"routes":{"absent":true,"added":[{"slot":5,"src":"lfo.1"}],"removed":[]}})"},
      {"an empty routes section is no absence", R"({"sections":{"routes":[]}})",
       R"({"routes":[{"slot":5,"src":"lfo.1"}]})",
       R"({"routes":{"absent":false,"added":[{"slot":5,"src":"lfo.1"}],"removed":[]}})"},
      {"1 against 1.0 and member order are no change",
       R"({"sections":{"routes":[{"slot":5,"src":"lfo.1","pol":1,"via":[1,2]}]}})",
       R"({"routes":[{"via":[1.0,2.0],"pol":1.0,"src":"lfo.1","slot":5.0}]})", "{}"},
      {"a changed route stands in both, slots ascending",
       R"({"sections":{"routes":[{"slot":9,"src":"a"},{"slot":3,"src":"b"}]}})",
       R"({"routes":[{"slot":3,"src":"c"},{"slot":9,"src":"a"},{"slot":1,"src":"d"}]})",
       R"({"routes":{"absent":false,"added":[{"slot":1,"src":"d"},{"slot":3,"src":"c"}],"removed":[{"slot":3,"src":"b"}]}})"},
      {"a route taken away", R"({"sections":{"routes":[{"slot":3,"src":"b"}]}})", R"({"routes":[]})",
       R"({"routes":{"absent":false,"added":[],"removed":[{"slot":3,"src":"b"}]}})"},
      {"assignments set, changed and taken away, owners in byte order",
       R"({"sections":{"assign":{"b.noi":"m1","a.s1":"m2","conv1":"m3"}}})",
       R"({"assign":{"a.s1":"m2","conv1":"m9","a.s2":"m4"}})",
       R"({"assign":[{"new":"m4","old":null,"owner":"a.s2"},{"new":null,"old":"m1","owner":"b.noi"},)"
       R"({"new":"m9","old":"m3","owner":"conv1"}],"assign_absent":false})"},
      {"no assign section", R"({})", R"({"assign":{"a.s1":"m2"}})",
       R"({"assign":[{"new":"m2","old":null,"owner":"a.s1"}],"assign_absent":true})"},
      {"a non-text assignment reads as none", R"({"sections":{"assign":{"a.s1":7}}})", R"({"assign":{"a.s1":"m2"}})",
       R"({"assign":[{"new":"m2","old":null,"owner":"a.s1"}],"assign_absent":false})"},
  };
  for (const Case& c : cases) {
    const WorkingDoc doc = doc_of(c.doc);
    // The state is the document's own, with the body laid over it; the XY
    // pad is never in these bodies.
    SoundState state = SoundState::from_doc(doc);
    const json body = parse(c.state);
    if (body.contains("params")) state = SoundState::apply_json(state, json{{"params", body.at("params")}});
    // Routes and assignments replace those of the state instead of being laid over them. An
    // overlay touches only what it names, so an empty array could not take a route away.
    if (body.contains("routes")) state.routes = read_routes(&body.at("routes"));
    if (body.contains("assign")) state.assign = read_assign(&body.at("assign"));
    // The expected text is parsed and written again, so both sides have the same member order and
    // only the contents count.
    EXPECT_EQ(text_of(diff_states(doc, state)), text_of(parse(c.want))) << c.what;
  }
}

// What happens to an emptied section depends on the part and the side. Redo removes an emptied
// routes section but keeps an emptied assign section as {}. Undo removes either one only when the
// delta says that it was absent before.
TEST(ReplayStateDelta, EachSideWritesWhatTheDeltaSays) {
  struct Case {
    const char* what;
    const char* doc;
    const char* delta;
    // "new" redoes the change and "old" undoes it, so the word names the member that is read from
    // the entries.
    const char* side;
    const char* want;
  };
  const char* route5 = R"({"routes":{"absent":true,"added":[{"slot":5,"src":"lfo.1"}],"removed":[]}})";
  // A slot in both lists is a changed route. Redo clears the slots in removed and puts in added,
  // and undo swaps the two lists. Adding does not clear a slot by itself: one case adds to slot 4
  // without removing it, and both rows stay.
  const char* changed = R"({"routes":{"absent":false,"added":[{"slot":3,"src":"new"}],"removed":[{"slot":3,"src":"old"}]}})";
  // Slot numbers in steps entries count from 1. Slot 5 is index 4, so a list of two is first
  // filled up to five with empty objects. Entries run forwards on redo and backwards on undo, so a
  // lane changed from 1 to 2 to 3 ends at 3 or back at 1. slots_before only shortens: 2 cuts five
  // slots to two, while 4 leaves a single slot alone. Replay writes numbers unclamped, so 100 goes
  // in as 100.0.
  const Case cases[] = {
      {"redo writes a routes section that was absent", R"({})", route5, "new",
       R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})"},
      {"undo removes it again", R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})", route5, "old", R"({})"},
      {"undo keeps an empty section that was there",
       R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})",
       R"({"routes":{"absent":false,"added":[{"slot":5,"src":"lfo.1"}],"removed":[]}})", "old",
       R"({"sections":{"routes":[]}})"},
      {"absent only counts when it is true", R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})",
       R"({"routes":{"absent":1,"added":[{"slot":5,"src":"lfo.1"}],"removed":[]}})", "old",
       R"({"sections":{"routes":[]}})"},
      {"redo of an emptying change leaves no section", R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})",
       R"({"routes":{"absent":false,"added":[],"removed":[{"slot":5,"src":"lfo.1"}]}})", "new", R"({})"},
      {"and its undo brings the row back", R"({})",
       R"({"routes":{"absent":false,"added":[],"removed":[{"slot":5,"src":"lfo.1"}]}})", "old",
       R"({"sections":{"routes":[{"slot":5,"src":"lfo.1"}]}})"},
      {"a changed route: redo leaves one row of the slot",
       R"({"sections":{"routes":[{"slot":1,"src":"one"},{"slot":3,"src":"old"}]}})", changed, "new",
       R"({"sections":{"routes":[{"slot":1,"src":"one"},{"slot":3,"src":"new"}]}})"},
      {"a changed route: undo leaves one row of the slot",
       R"({"sections":{"routes":[{"slot":1,"src":"one"},{"slot":3,"src":"new"}]}})", changed, "old",
       R"({"sections":{"routes":[{"slot":1,"src":"one"},{"slot":3,"src":"old"}]}})"},
      {"routes as an empty object still sorts the rows by slot, slotless rows first",
       R"({"sections":{"routes":[{"slot":9},{"src":"x"},{"slot":2.0,"src":"y"},{"slot":"1"}]}})",
       R"({"routes":{}})", "new",
       R"({"sections":{"routes":[{"src":"x"},{"slot":"1"},{"slot":2.0,"src":"y"},{"slot":9}]}})"},
      {"rows without a slot are never dropped; put-in rows follow kept rows",
       R"({"sections":{"routes":[{"src":"keep"},{"slot":4,"src":"a"}]}})",
       R"({"routes":{"removed":[{"src":"keep"},{"slot":7}],"added":[{"slot":4,"src":"b"},{"src":"new"}]}})", "new",
       R"({"sections":{"routes":[{"src":"keep"},{"src":"new"},{"slot":4,"src":"a"},{"slot":4,"src":"b"}]}})"},
      {"a routes section that is no array is replaced", R"({"sections":{"routes":{"slot":1}}})",
       R"({"routes":{"added":[{"slot":2,"src":"x"}]}})", "new", R"({"sections":{"routes":[{"slot":2,"src":"x"}]}})"},
      {"undo of old null removes the parameter", R"({"params":{"out.vol":-3.0,"xy.x":0.5}})",
       R"({"params":[{"key":"out.vol","old":null,"new":-3.0}]})", "old", R"({"params":{"xy.x":0.5}})"},
      {"a missing side removes it too", R"({"params":{"out.vol":-3.0}})", R"({"params":[{"key":"out.vol"}]})",
       "new", R"({})"},
      {"any key takes a number as it stands, an integer as a float", R"({})",
       R"({"params":[{"key":"out.vol","new":100},{"key":"not.a.row","new":0.5}]})", "new",
       R"({"params":{"not.a.row":0.5,"out.vol":100.0}})"},
      {"assign: texts set, anything else removes", R"({"sections":{"assign":{"a.s1":"m1","a.s2":"m2"}}})",
       R"({"assign":[{"owner":"a.s1","new":null},{"owner":"a.s2","new":3},{"owner":"b.noi","new":"m7"}]})", "new",
       R"({"sections":{"assign":{"b.noi":"m7"}}})"},
      {"assign: undo to nothing with the section absent before removes it",
       R"({"sections":{"assign":{"a.s1":"m1"}}})",
       R"({"assign":[{"owner":"a.s1","new":"m1","old":null}],"assign_absent":true})", "old", R"({})"},
      {"assign: redo to nothing keeps an empty section", R"({"sections":{"assign":{"a.s1":"m1"}}})",
       R"({"assign":[{"owner":"a.s1","new":null,"old":"m1"}],"assign_absent":true})", "new",
       R"({"sections":{"assign":{}}})"},
      {"steps: slot 5 of two appends three slots and writes the fifth",
       R"({"sections":{"steps":{"a.pat":{"slots":[{"gate":[1]},{}]}}}})",
       R"({"steps":[{"owner":"a.pat","slot":5,"lane":"vel","new":[0.5],"old":null}]})", "new",
       R"({"sections":{"steps":{"a.pat":{"slots":[{"gate":[1]},{},{},{},{"vel":[0.5]}]}}}})"},
      {"steps: an element that is no object becomes one", R"({"sections":{"steps":{"a.pat":{"slots":[7]}}}})",
       R"({"steps":[{"owner":"a.pat","slot":1.0,"lane":"vel","new":[1]}]})", "new",
       R"({"sections":{"steps":{"a.pat":{"slots":[{"vel":[1]}]}}}})"},
      {"steps: redo of one lane twice leaves the second new", R"({})",
       R"({"steps":[{"owner":"a.pat","slot":1,"lane":"vel","old":[1],"new":[2]},)"
       R"({"owner":"a.pat","slot":1,"lane":"vel","old":[2],"new":[3]}]})",
       "new", R"({"sections":{"steps":{"a.pat":{"slots":[{"vel":[3]}]}}}})"},
      {"steps: undo runs backwards and leaves the first old",
       R"({"sections":{"steps":{"a.pat":{"slots":[{"vel":[3]}]}}}})",
       R"({"steps":[{"owner":"a.pat","slot":1,"lane":"vel","old":[1],"new":[2]},)"
       R"({"owner":"a.pat","slot":1,"lane":"vel","old":[2],"new":[3]}]})",
       "old", R"({"sections":{"steps":{"a.pat":{"slots":[{"vel":[1]}]}}}})"},
      {"steps: undo cuts an owner's slots to slots_before",
       R"({"sections":{"steps":{"a.pat":{"slots":[{},{},{},{},{"vel":[1]}]}}}})",
       R"({"steps":[{"owner":"a.pat","slot":5,"lane":"vel","old":null,"new":[1]}],)"
       R"("steps_meta":[{"owner":"a.pat","slots_before":2}]})",
       "old", R"({"sections":{"steps":{"a.pat":{"slots":[{},{}]}}}})"},
      {"steps: undo never lengthens, a negative count cuts to none",
       R"({"sections":{"steps":{"a.pat":{"slots":[{}]},"b.pat":{"slots":[{},{}]}}}})",
       R"({"steps":[],"steps_meta":[{"owner":"a.pat","slots_before":4},{"owner":"b.pat","slots_before":-1},)"
       R"({"owner":7,"slots_before":0}]})",
       "old", R"({"sections":{"steps":{"a.pat":{"slots":[{}]},"b.pat":{"slots":[]}}}})"},
      {"steps: undo with slots_before null removes the owner and an emptied absent section",
       R"({"sections":{"steps":{"a.pat":{"slots":[{"vel":[1]}]}}}})",
       R"({"steps":[{"owner":"a.pat","slot":1,"lane":"vel","old":null,"new":[1]}],)"
       R"("steps_meta":[{"owner":"a.pat","slots_before":null}],"steps_absent":true})",
       "old", R"({})"},
      {"steps: steps_meta is read on undo only",
       R"({"sections":{"steps":{"a.pat":{"slots":[{},{}]}}}})",
       R"({"steps":[],"steps_meta":[{"owner":"a.pat","slots_before":0}],"steps_absent":true})", "new",
       R"({"sections":{"steps":{"a.pat":{"slots":[{},{}]}}}})"},
      {"members of other types and names are ignored", R"({"params":{"out.vol":1.0}})",
       R"({"params":{"out.vol":{"new":2}},"assign":{"a.s1":"x"},"steps":{},"n":3,"seed":5})", "new",
       R"({"params":{"out.vol":1.0}})"},
  };
  for (const Case& c : cases) {
    WorkingDoc doc = doc_of(c.doc);
    // The documents and deltas are written by hand, so replay is tested apart from diff_states,
    // also with shapes that diff_states is not shown to write.
    const CommandResult<void> done = replay_state_delta(doc, parse(c.delta), c.side);
    ASSERT_TRUE(done.has_value()) << c.what << ": " << done.error().text();
    // The expected form takes the same way through a WorkingDoc, so a whole number in a case
    // becomes a float on both sides.
    EXPECT_EQ(working_doc_text(doc), doc_text(c.want)) << c.what;
  }
}

// Replay must be all or nothing. An error found in the last steps entry also has to leave params,
// routes and assign untouched.
TEST(ReplayStateDelta, AMalformedItemLeavesTheDocumentAsItWas) {
  // Every part before the bad item is well formed and would change the
  // document: none of it may stay.
  const std::string good_params = R"({"key":"out.vol","new":-1.0,"old":-2.0})";
  const std::string good_routes = R"("routes":{"added":[{"slot":1,"src":"x"}],"removed":[{"slot":1,"src":"y"}]})";
  const std::string good_assign = R"({"owner":"a.s1","new":"m1","old":"m2"})";
  const std::string good_steps = R"({"owner":"a.pat","slot":1,"lane":"vel","new":[1],"old":[2]})";
  struct Case {
    std::string delta;
    const char* message;
  };
  // A steps slot must be a whole number from 1 to 8, so 0, 9, 2.5 and the text "2" are refused.
  // The entry that is not a number holds text on one side and true on the other, so it fails in
  // both directions. A null would be no error there, because it removes the parameter.
  const std::vector<Case> cases = {
      {R"({"params":[)" + good_params + R"(,{"new":1.0}]})", "a params entry lacks its key"},
      {R"({"params":[)" + good_params + R"(,{"key":3,"new":1.0,"old":1.0}]})", "a params entry lacks its key"},
      {R"({"params":[)" + good_params + R"(,7]})", "a params entry lacks its key"},
      {R"({"params":[)" + good_params + R"(,{"key":"xy.x","new":"0.5","old":true}]})",
       "a params entry is not a number"},
      {R"({"params":[)" + good_params + "]," + good_routes + R"(,"assign":[)" + good_assign +
           R"(,{"owner":null,"new":"m"}]})",
       "an assign entry lacks its owner"},
      {R"({"params":[)" + good_params + "]," + good_routes + R"(,"assign":[)" + good_assign + R"(],"steps":[)" +
           good_steps + R"(,{"slot":1,"lane":"vel","new":[1],"old":[1]}]})",
       "a steps entry lacks its owner"},
      {R"({"steps":[)" + good_steps + R"(,{"owner":"a.pat","slot":0,"lane":"vel","new":[1],"old":[1]}]})",
       "a steps entry lacks its slot"},
      {R"({"steps":[)" + good_steps + R"(,{"owner":"a.pat","slot":9,"lane":"vel","new":[1],"old":[1]}]})",
       "a steps entry lacks its slot"},
      {R"({"steps":[)" + good_steps + R"(,{"owner":"a.pat","slot":2.5,"lane":"vel","new":[1],"old":[1]}]})",
       "a steps entry lacks its slot"},
      {R"({"steps":[)" + good_steps + R"(,{"owner":"a.pat","slot":"2","lane":"vel","new":[1],"old":[1]}]})",
       "a steps entry lacks its slot"},
      {R"({"steps":[)" + good_steps + R"(,{"owner":"a.pat","slot":2,"lane":["vel"],"new":[1],"old":[1]}]})",
       "a steps entry lacks its lane"},
  };
  // The start document holds the old values of the good items, so a redo that stopped halfway
  // would show, for example as -1.0 for out.vol or "x" as the source of slot 1.
  const std::string start = R"({"params":{"out.vol":-2.0},"sections":{"assign":{"a.s1":"m2"},)"
                            R"("routes":[{"slot":1,"src":"y"}],"steps":{"a.pat":{"slots":[{"vel":[2]}]}}}})";
  for (const Case& c : cases) {
    for (const char* side : {"new", "old"}) {
      // A fresh document for each run keeps one case from hiding or causing a trace in the next.
      WorkingDoc doc = doc_of(start);
      const std::string before = working_doc_text(doc);
      const CommandResult<void> done = replay_state_delta(doc, parse(c.delta), side);
      ASSERT_FALSE(done.has_value()) << c.delta << " (" << side << ")";
      EXPECT_EQ(done.error().text(), std::string("invalid params (-32602): ") + c.message) << c.delta;
      EXPECT_EQ(working_doc_text(doc), before) << c.delta << " (" << side << ") left a trace";
    }
  }
  // The side must be one of the two.
  WorkingDoc doc = doc_of(start);
  const std::string before = working_doc_text(doc);
  // The side is matched with its exact case. The delta itself is valid, so the refusal can only
  // come from the word "NEW".
  EXPECT_FALSE(replay_state_delta(doc, parse(R"({"params":[)" + good_params + "]}"), "NEW").has_value());
  EXPECT_EQ(working_doc_text(doc), before);
}

TEST(StateOverlay, WritesWhatTurnsTheReferenceIntoTheTarget) {
  const ParamRow& toggle = first_state_row(RowKind::Toggle, 0.0);
  SoundState reference = SoundState::from_defaults();
  reference.routes[4] = parse(R"({"slot":4,"src":"lfo.1","pol":1})");
  reference.routes[6] = parse(R"({"slot":6,"src":"env.1"})");
  reference.routes[8] = parse(R"({"slot":8,"src":"vel"})");
  reference.assign = {{"a.s1", "m1"}, {"a.s2", "m2"}};

  // Starting from a copy means that only the edits below can appear in the overlay.
  SoundState target = reference;
  target.params[toggle.key] = 1.0;
  target.params["out.vol"] = 0.5;
  // The two XY edits must be missing from the overlay, since apply_json passes over the pad rows.
  target.params["xy.x"] = 0.0;
  target.params["xy.mode"] = 1.0;
  target.routes[4] = parse(R"({"slot":4,"pol":1.0,"src":"lfo.1"})");  // the same row
  target.routes.erase(6);
  target.routes[8] = parse(R"({"slot":8,"src":"key"})");
  target.routes[2] = parse(R"({"slot":2,"src":"mac.m1"})");
  target.assign.erase("a.s1");
  target.assign["conv1"] = "m3";

  const json overlay = state_overlay(reference, target);
  // Slot 4 is left out as equal, 6 is gone and becomes a bare slot, and 8 and 2 are written whole,
  // in ascending order. The expected text puts the switch before out.vol, which holds only while
  // the key of the first such switch sorts before "out.vol".
  const std::string want = R"({"assign":{"a.s1":null,"conv1":"m3"},"params":{")" + toggle.key +
                           R"(":1,"out.vol":0.5},"routes":[{"slot":2,"src":"mac.m1"},{"slot":6},{"slot":8,"src":"key"}]})";
  EXPECT_EQ(text_of(overlay), want);

  // Laid over the reference it gives the target, the XY pad aside.
  SoundState laid = SoundState::apply_json(reference, overlay);
  // The pad is copied from the target first. The overlay cannot carry it, so the comparison would
  // otherwise fail on xy.x and xy.mode.
  keep_xy_position(laid, target);
  expect_same_state(laid, target, "overlay laid over the reference");

  SoundState only_xy = reference;
  only_xy.params["xy.x"] = 0.9;
  only_xy.params["xy.y"] = 0.1;
  EXPECT_EQ(text_of(state_overlay(reference, only_xy)), "{}");
  EXPECT_EQ(text_of(state_overlay(reference, reference)), "{}");
}

TEST(StateOverlay, ChoiceValuesAreWrittenAsWholeNumbers) {
  const ParamRow& choice = first_state_row(RowKind::Choice, 0.0);
  SoundState reference = SoundState::from_defaults();
  SoundState target = reference;
  // Set directly, so neither value is quantised before state_overlay sees it. Both differ from the
  // reference and so reach the overlay.
  target.params[choice.key] = std::numeric_limits<double>::quiet_NaN();
  target.params["out.vol"] = std::numeric_limits<double>::infinity();
  const json overlay = state_overlay(reference, target);
  // NaN on a choice is 0, an infinite range value is null.
  EXPECT_EQ(text_of(overlay.at("params").at(choice.key)), "0");
  EXPECT_TRUE(overlay.at("params").at("out.vol").is_null());
}

// From one fixed seed: documents in the form a state difference takes back
// exactly, each against a neighbour's state and a stranger's, with pattern
// lanes written beside. "new" then "old" gives the document back byte for
// byte, and the "new" document's state is the target state.
TEST(StateDeltaProperty, NewThenOldGivesTheDocumentBack) {
  // With a fixed seed a run gives the same documents again, so a failure can be repeated. An added
  // or removed random draw shifts all the draws after it.
  roundtrip::DocGenerator generator(0x57a7'e0de);
  // Held by reference, so the draws made here advance the engine of the generator and not a copy
  // of it.
  std::mt19937_64& engine = generator.engine();
  // Gives 0 to n - 1, so n must be at least 1.
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); };
  const char* owners[] = {"a.pat", "b.pat"};
  const char* lanes[] = {"gate", "vel", "pitch"};

  // What a state cannot tell from absence goes: assignments that are no
  // text, and a "steps" section in any other form than patterns of slots.
  auto state_form = [&](WorkingDoc doc) {
    doc = roundtrip::normal_form(std::move(doc));
    if (auto assign = doc.sections.find("assign"); assign != doc.sections.end()) {
      // The kept assignments are picked by read_assign, the reader under test elsewhere, so what
      // remains is what a state can hold. The section itself stays even when nothing is left in
      // it.
      json kept = json::object();
      for (const auto& [owner, id] : read_assign(&assign->second)) kept[owner] = id;
      assign->second = std::move(kept);
    }
    // The generated section is dropped in any case. About two documents in three then get a new
    // one, and the others have none, which exercises steps_absent.
    doc.sections.erase("steps");
    if (below(3) > 0) {
      json steps = json::object();
      for (const char* owner : owners) {
        // Each owner is skipped about half the time, so the section may hold both, one or none of
        // them.
        if (below(2) == 0) continue;
        json slots = json::array();
        for (int i = below(4); i > 0; --i) {
          json slot = json::object();
          if (below(2) == 0) slot[lanes[below(3)]] = json::array({below(2), 0.5});
          slots.push_back(std::move(slot));
        }
        steps[owner] = json{{"slots", std::move(slots)}};
      }
      doc.sections["steps"] = std::move(steps);
    }
    return doc;
  };

  // Lanes the randomiser could have written, with the old values the
  // document holds.
  auto steps_change = [&](const WorkingDoc& doc, json& delta) {
    // A null pointer means that the document has no steps section. The old values, slots_before
    // and steps_absent are all worked out from this.
    const json* section = doc.sections.contains("steps") ? &doc.sections.at("steps") : nullptr;
    std::set<std::tuple<std::string, int, std::string>> taken;
    std::set<std::string> touched;
    json entries = json::array();
    for (int i = below(4); i > 0; --i) {
      const std::string owner = owners[below(2)];
      const int slot = 1 + below(8);
      const std::string lane = lanes[below(3)];
      // A lane is changed at most once in a delta. The old value is read from the unchanged
      // document, so for a second entry it would not be what the first one left behind.
      if (!taken.emplace(owner, slot, lane).second) continue;
      touched.insert(owner);
      json old_value = nullptr;
      if (section != nullptr && section->contains(owner)) {
        const json& slots = section->at(owner).at("slots");
        // Slots count from 1, hence the index slot - 1. A slot past the end has no old value and
        // stays null, and a redo has to lengthen the list to reach it.
        if (slot <= static_cast<int>(slots.size()) && slots[slot - 1].contains(lane)) old_value = slots[slot - 1][lane];
      }
      json new_value = below(4) == 0 ? json(nullptr) : json::array({below(3), 1.0});
      entries.push_back(json{{"lane", lane}, {"new", new_value}, {"old", old_value}, {"owner", owner}, {"slot", slot}});
    }
    // Without entries the delta gets no steps members at all, so an empty delta stays empty and is
    // not counted as a change.
    if (entries.empty()) return;
    json meta = json::array();
    for (const std::string& owner : touched) {
      const bool held = section != nullptr && section->contains(owner);
      // One entry per owner records the length before the change, so undo can cut off what redo
      // appended. Null marks an owner that was not there and has to go entirely.
      meta.push_back(json{{"owner", owner},
                          {"slots_before", held ? json(section->at(owner).at("slots").size()) : json(nullptr)}});
    }
    delta["steps"] = std::move(entries);
    delta["steps_meta"] = std::move(meta);
    delta["steps_absent"] = section == nullptr;
  };

  int changed = 0;
  for (int round = 0; round < 300; ++round) {
    const WorkingDoc doc = state_form(generator.next());
    const std::string before = working_doc_text(doc);
    const SoundState own = SoundState::from_doc(doc);
    // Checked first, because a document that differed from its own state could not come back byte
    // for byte below.
    ASSERT_EQ(text_of(diff_states(doc, own)), "{}") << before;

    // The varied document gives a near target with few differences, and the next one gives an
    // unrelated target.
    const SoundState targets[] = {SoundState::from_doc(generator.vary(doc)), SoundState::from_doc(generator.next())};
    for (const SoundState& target : targets) {
      json delta = diff_states(doc, target);
      const bool with_steps = below(2) == 0;
      if (with_steps) steps_change(doc, delta);
      if (!delta.empty()) ++changed;
      // Carries the document and the delta into the failure messages, enough to repeat a failing
      // round by hand.
      const std::string what = before + "\n" + text_of(delta);

      WorkingDoc replayed = doc;
      // Undo works on the document that redo left, so the order matters and the same copy goes
      // through both. ASSERT ends the test if redo fails, since the checks after it would mean
      // nothing.
      ASSERT_TRUE(state_delta_redo(replayed, delta).has_value()) << what;
      // A state holds no pattern lanes, so this covers params, routes and assignments. Lanes are
      // covered by the byte comparison after the undo.
      expect_same_state(SoundState::from_doc(replayed), target, what);
      EXPECT_EQ(text_of(diff_states(replayed, target)), "{}") << what;
      ASSERT_TRUE(state_delta_undo(replayed, delta).has_value()) << what;
      ASSERT_EQ(working_doc_text(replayed), before) << what;
    }
  }
  // The seed must give real changes, not only empty differences.
  EXPECT_GT(changed, 300);
}

// ---- the plug-in's own rows ----
// The state table is set once per process, so these checks run in a process
// of their own and report by its exit code.
namespace {

// The key is passed twice to make_param_row, and the minimum is fixed at 0. The kind picks the
// display, so a choice row is shown as one.
ParamRow own_row(const char* key, RowKind kind, double max, double default_value, std::uint16_t flags) {
  ParamRow row = make_param_row(key, key, kind, kind == RowKind::Choice ? ValueDisplay::Choice : ValueDisplay::Number);
  row.min = 0.0;
  row.max = max;
  row.default_value = default_value;
  row.flags = flags;
  return row;
}

void differences_cover_the_own_rows() {
  const std::vector<ParamRow> rows = {own_row("own_level", RowKind::Continuous, 1.0, 0.5, 0),
                                      own_row("own_mode", RowKind::Choice, 3.0, 0.0, 0),
                                      own_row("own_view", RowKind::Continuous, 1.0, 0.0, param_flags::kProject)};
  // This must come before the first SoundState is built here, so that the states below hold the
  // own rows.
  init_state_param_table(rows);

  // A base taken with the level at 0.2, then the level moved to 0.9 and the
  // mode to 2: the Variation stored from there keeps both.
  WorkingDoc doc;
  doc.params["own_level"] = 0.2;
  doc.params["own_view"] = 0.3;
  const SoundState base = SoundState::from_doc(doc);
  // The base was built beforehand and keeps 0.2, so these edits of the document show only in the
  // live state.
  doc.params["own_level"] = 0.9;
  doc.params["own_mode"] = 2.0;
  doc.params["own_view"] = 0.7;
  const SoundState live = SoundState::from_doc(doc);
  const json overlay = state_overlay(base, live);
  // own_mode was not in the document when the base was taken, so it counts as 0 there and its 2 is
  // a change, written whole. own_view moved from 0.3 to 0.7 but carries the project flag and is
  // left out.
  EXPECT_EQ(text_of(overlay), R"({"params":{"own_level":0.9,"own_mode":2}})");
  expect_same_state(SoundState::apply_json(base, overlay), live, "the overlay over the base");

  // Recalling the base writes the own rows back, old and new; a project row
  // is never part of the difference.
  const json delta = diff_states(doc, base);
  // The direction is reversed here, from the live document back to the base: own_level goes from
  // 0.9 to 0.2. A delta writes a choice as a float, 0.0 and 2.0, where the overlay wrote 2.
  EXPECT_EQ(text_of(delta),
            R"({"params":[{"key":"own_level","new":0.2,"old":0.9},{"key":"own_mode","new":0.0,"old":2.0}]})");
  WorkingDoc replayed = doc;
  ASSERT_TRUE(state_delta_redo(replayed, delta).has_value());
  EXPECT_EQ(replayed.params.at("own_level"), 0.2);
  EXPECT_EQ(replayed.params.at("own_mode"), 0.0);
  // Redo leaves the project row at the value of the document, since the delta does not name it.
  EXPECT_EQ(replayed.params.at("own_view"), 0.7);
  ASSERT_TRUE(state_delta_undo(replayed, delta).has_value());
  // The maps are compared directly, so own_mode must be back at exactly 2.0 and no extra key may
  // remain.
  EXPECT_EQ(replayed.params, doc.params);
  EXPECT_EQ(text_of(diff_states(doc, live)), "{}");
}

}  // namespace

TEST(StateDeltaOwnRowsDeathTest, DifferencesAndOverlaysCoverThePlugInsOwnRows) {
  // In this style the child starts the test program anew and runs only this test, so no other test
  // has set the state table before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed checks in the child do not count in the parent by themselves. HasFailure turns them
  // into exit code 1, which fails the expected code 0.
  EXPECT_EXIT(
      {
        differences_cover_the_own_rows();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace pellam::state_delta_tests
