/*
 * Tests the copying of one section onto another, through the layer.copy command and through
 * copy_section_body directly. A copy covers parameter values, the entries that other document
 * sections key by section name and, when asked for, the routes into the source with their depths
 * and curves. The command's cases mostly go through section_cases::redone, which checks the round
 * trip and then gives the payload, the sentence and the document after redo. Refusals go through
 * row_cases::expect_refusal, which also checks that the document is untouched.
 */
#include "engine/pellam/pellam-model/section_copy.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/section_keys.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-model/tests/section_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::section_copy_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;
using section_cases::doc_with_routes;
using section_cases::redone;
using section_cases::route_in_slot;

// The `from` layer is checked fully before `to` is looked at, so {"from":"layer ","to":3}
// complains about `from`. The two are compared after they are reduced to letters, which makes "a"
// and "Layer A" the same layer. The cases share one document and leave their own doc pointer null.
TEST(LayerCopy, RefusalsInTheOrderTheyAreChecked) {
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"a.f1.cut":1200.0}})");
  const row_cases::Refusal cases[] = {
      {nullptr, R"({})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"to":"B"})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"from":3,"to":"B"})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"from":null,"to":"B"})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"(["A","B"])", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"from":"layer","to":"B"})", "invalid params (-32602): from is A or B"},
      {nullptr, R"({"from":"layer ","to":3})", "invalid params (-32602): from is A or B"},
      {nullptr, R"({"from":"C","to":"B"})", "invalid params (-32602): from is A or B"},
      {nullptr, R"({"from":"A"})", "invalid params (-32602): to is required (text)"},
      {nullptr, R"({"from":"A","to":true})", "invalid params (-32602): to is required (text)"},
      {nullptr, R"({"from":"A","to":"Layer C"})", "invalid params (-32602): to is A or B"},
      {nullptr, R"({"from":"a","to":"Layer A"})", "invalid params (-32602): from and to are the same layer"},
      {nullptr, R"({"from":"LAYER B","to":"b"})", "invalid params (-32602): from and to are the same layer"},
  };
  for (const row_cases::Refusal& c : cases) {
    row_cases::expect_refusal("layer.copy", doc, json_from_text(c.params), c.error, param_table_view());
  }
}

// The need is the number of routes into the source layer, and the free slots are counted out of
// 64: with 61 used and 5 routes into A, 5 are needed and 3 are free. The word after the second
// number follows that number, so 1 takes "is" and 0 takes "are".
TEST(LayerCopy, TooFewFreeSlotsIsALimitThatCountsIsAndAre) {
  struct Case {
    std::uint8_t used;
    std::uint8_t into_a;
    const char* error;
  };
  const Case cases[] = {
      {64, 1, "limit (-32021): Copy layer needs 1 route slots and 0 are free"},
      {63, 2, "limit (-32021): Copy layer needs 2 route slots and 1 is free"},
      {61, 5, "limit (-32021): Copy layer needs 5 route slots and 3 are free"},
  };
  for (const Case& c : cases) {
    const WorkingDoc doc = doc_with_routes(c.used, c.into_a, "a.f1.cut");
    row_cases::expect_refusal("layer.copy", doc, json{{"from", "A"}, {"to", "B"}}, c.error, param_table_view());
  }
  // Routes into B make room for A's: they go first.
  WorkingDoc full = doc_with_routes(64, 1, "a.f1.cut");
  json rows = full.sections.at("routes");
  // Rows count from 0 and slots from 1, so index 63 is slot 64. The section is edited as a copy
  // and stored back on the next line.
  rows[63]["dst"] = "b.f1.cut";
  full.sections["routes"] = rows;
  const section_cases::Redone copied = redone("layer.copy", full, json{{"from", "A"}, {"to", "B"}});
  ASSERT_TRUE(copied.ok);
  // All 64 slots were taken, so the copy of slot 1's route can only land in slot 64, freed by
  // removing the route into B.
  EXPECT_EQ(route_in_slot(copied.doc, 64).value("dst", ""), "b.f1.cut");
  EXPECT_EQ(copied.payload.at("what"), json_from_text(R"({"from":"A","to":"B","routes":1})"));
}

// Values the source leaves at their defaults are written out for the target as well, so the target
// gets an entry for each key of the section.
TEST(LayerCopy, EveryKeyOfTheTargetTakesTheSourcesValueStoredExplicitly) {
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"a.f1.cut":1200.0,"a.s1.semi":7.0,
    "b.f1.cut":300.0,"b.s2.lvl":0.1,"b.lay.on":1.0,"lfo.1.rate":3.0}})");
  const section_cases::Redone copied = redone("layer.copy", doc, json{{"from", "Layer a"}, {"to", "B"}});
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.sentence, "Copied Layer A \u2192 B");
  EXPECT_EQ(copied.payload.at("what"), json_from_text(R"({"from":"A","to":"B","routes":0})"));
  const ParamTableView& view = param_table_view();
  const std::vector<std::string> keys = keys_of_section(view, "a");
  // The size sum at the end of the test needs both layers to have equally many keys.
  EXPECT_EQ(keys.size(), keys_of_section(view, "b").size());
  for (const std::string& key : keys) {
    // Dropping the first character and putting "b" in front turns "a.f1.cut" into "b.f1.cut".
    const std::string target = "b" + key.substr(1);
    ASSERT_TRUE(copied.doc.params.contains(target)) << target;
    // The expected value comes from the document before the copy, so a copy that changed A on the
    // way would not hide itself.
    EXPECT_EQ(copied.doc.params.at(target), doc_param_value(doc, view, key)) << target;
  }
  // B's switch follows A's default (on), A itself and the global keys stay.
  EXPECT_EQ(copied.doc.params.at("b.lay.on"), 1.0);
  EXPECT_EQ(copied.doc.params.at("b.f1.cut"), 1200.0);
  // Reading a default from A does not store it in A; the explicit entry appears in B alone.
  EXPECT_FALSE(copied.doc.params.contains("a.f2.cut"));
  EXPECT_EQ(copied.doc.params.at("lfo.1.rate"), 3.0);
  // Three of the six starting parameters belong to B. They are replaced by one entry for each key
  // of A, which leaves 3 + keys.size().
  EXPECT_EQ(copied.doc.params.size(), doc.params.size() - 3 + keys.size());
}

// The target's entries are replaced, not merged: "b" and "b.f1.cut" go although A has nothing to
// put in their place. "bq.x" stays, because a key belongs to B when it is "b" itself or goes on
// with a full stop.
TEST(LayerCopy, TheTargetEndsWithExactlyTheSourcesEntries) {
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","sections":{
    "curves":{"a.pat.vel":[1,2],"b":{"x":1},"b.f1.cut":[3],"bq.x":[4],"mod.1":{"points":[]}},
    "steps":{"b.pat":[0,1]},
    "assign":{"a.s1":"m1","b.s2":"m2"}}})");
  const section_cases::Redone copied = redone("layer.copy", doc, json{{"from", "A"}, {"to", "B"}});
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.doc.sections.at("curves"),
            json_from_text(R"({"a.pat.vel":[1,2],"b.pat.vel":[1,2],"bq.x":[4],"mod.1":{"points":[]}})"));
  // A had no steps: B's went and the member with them.
  EXPECT_FALSE(copied.doc.sections.contains("steps"));
  EXPECT_EQ(copied.doc.sections.at("assign"), json_from_text(R"({"a.s1":"m1","b.s1":"m1"})"));

  // Back from B onto A.
  const section_cases::Redone back = redone("layer.copy", doc, json{{"from", "B"}, {"to", "A"}});
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.sentence, "Copied Layer B \u2192 A");
  // The copy starts again from the untouched document, not from the result above. An entry keyed
  // by the bare layer letter is carried over too, so "b" gives "a".
  EXPECT_EQ(back.doc.sections.at("curves"),
            json_from_text(R"({"a":{"x":1},"a.f1.cut":[3],"b":{"x":1},"b.f1.cut":[3],"bq.x":[4],"mod.1":{"points":[]}})"));
  EXPECT_EQ(back.doc.sections.at("steps"), json_from_text(R"({"a.pat":[0,1],"b.pat":[0,1]})"));
  EXPECT_EQ(back.doc.sections.at("assign"), json_from_text(R"({"a.s2":"m2","b.s2":"m2"})"));
}

// Removing the route in slot 1 frees that slot and puts its depth back to rest, so the three
// copies go to slots 1, 6 and 7. Slot 5 is passed over while free slots at rest remain, and its
// depth of 0.3 is left alone.
TEST(LayerCopy, RoutesIntoTheTargetGiveWayAndTheSourcesTakeFreeSlotsAtRestFirst) {
  // Slot 1 points into B (drawn, its members set aside); slots 2..4 into A;
  // slot 5 is free but its depth was left at 0.3.
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"mod.1.amount":0.5,"mod.2.amount":0.25,
    "mod.3.amount":-0.5,"mod.4.amount":0.125,"mod.5.amount":0.3},"sections":{
    "routes":[
      {"slot":1,"src":"lfo.1","dst":"b.f1.cut","curve":"drawn"},
      {"slot":2,"src":"a.aenv","srcB":"a.pat","via":"a.aenv","dst":"a.f1.cut","curve":"drawn","pol":"bi"},
      {"slot":3,"src":"lfo.2","dst":"a.s1.semi","smooth":[0.5,1]},
      {"slot":4,"src":"b.aenv","via":"lfo.3","dst":"a.lay.vol","mute":true,"mode":"morph"}],
    "curves":{"mod.1":{"p":1},"mod.2":{"p":2}},
    "unknown":{"route_fields":{"1":{"tag":"x"}}}}})");
  const section_cases::Redone copied = redone("layer.copy", doc, json{{"from", "A"}, {"to", "B"}});
  ASSERT_TRUE(copied.ok);
  EXPECT_EQ(copied.payload.at("what").at("routes"), 3);
  // Sources that belong to layer A move along, so "a.aenv" and "a.pat" become "b.aenv" and "b.pat"
  // in slot 1; "b.aenv" in slot 4 is not of the source layer and stays in the copy. Copies have
  // their defaults written out, such as "viaAmt":1, while the original rows keep the members they
  // had.
  const json want = json_from_text(R"([
    {"slot":1,"src":"b.aenv","srcB":"b.pat","dst":"b.f1.cut","pol":"bi","curve":"drawn","smooth":[0,0],
     "via":"b.aenv","viaAmt":1,"mute":false,"mode":"add"},
    {"slot":2,"src":"a.aenv","srcB":"a.pat","via":"a.aenv","dst":"a.f1.cut","curve":"drawn","pol":"bi"},
    {"slot":3,"src":"lfo.2","dst":"a.s1.semi","smooth":[0.5,1]},
    {"slot":4,"src":"b.aenv","via":"lfo.3","dst":"a.lay.vol","mute":true,"mode":"morph"},
    {"slot":6,"src":"lfo.2","dst":"b.s1.semi","pol":"uni","curve":"linear","smooth":[0.5,1],"via":null,
     "viaAmt":1,"mute":false,"mode":"add"},
    {"slot":7,"src":"b.aenv","dst":"b.lay.vol","pol":"uni","curve":"linear","smooth":[0,0],"via":"lfo.3",
     "viaAmt":1,"mute":true,"mode":"morph"}])");
  EXPECT_TRUE(json_identical(copied.doc.sections.at("routes"), want)) << copied.doc.sections.at("routes").dump();
  // Each depth follows its route: slot 2's 0.25 goes to slot 1, slot 3's -0.5 to slot 6 and slot
  // 4's 0.125 to slot 7.
  EXPECT_EQ(copied.doc.params.at("mod.1.amount"), 0.25);
  EXPECT_EQ(copied.doc.params.at("mod.6.amount"), -0.5);
  EXPECT_EQ(copied.doc.params.at("mod.7.amount"), 0.125);
  EXPECT_EQ(copied.doc.params.at("mod.5.amount"), 0.3);
  // The route removed from slot 1 took its curve and set-aside members; the
  // drawn copy brought slot 2's curve.
  EXPECT_EQ(copied.doc.sections.at("curves"), json_from_text(R"({"mod.1":{"p":2},"mod.2":{"p":2}})"));
  // The set-aside members of slot 1 were the one entry of this section, so nothing is left to keep
  // it for.
  EXPECT_FALSE(copied.doc.sections.contains("unknown"));
}

// The sentence is built from the payload's "what", and each layer falls back to "?" on its own, so
// one bad name does not hide the other.
TEST(LayerCopy, APayloadWithoutWhatNamesNeitherLayer) {
  struct Case {
    const char* payload;
    const char* sentence;
  };
  const Case cases[] = {
      {R"({})", "Copied Layer ? \u2192 ?"},
      {R"({"what":null})", "Copied Layer ? \u2192 ?"},
      {R"({"what":{"from":"B"}})", "Copied Layer B \u2192 ?"},
      {R"({"what":{"from":1,"to":"A"}})", "Copied Layer ? \u2192 A"},
      {R"([])", "Copied Layer ? \u2192 ?"},
  };
  const CommandRow* row = find_sound_command(sound_command_table(), "layer.copy");
  ASSERT_NE(row, nullptr);
  for (const Case& c : cases) EXPECT_EQ(row->describe(json_from_text(c.payload), param_table_view()), c.sentence);
}

TEST(LayerCopy, RandomDocumentsRoundTrip) {
  roundtrip::DocGenerator generator;
  int copied = 0;
  for (int i = 0; i < 30; ++i) {
    const WorkingDoc doc = generator.next();
    const CommandRow* row = find_sound_command(sound_command_table(), "layer.copy");
    ASSERT_NE(row, nullptr);
    // Even rounds copy A to B with capital letters, odd rounds B to A with small ones.
    const json params = i % 2 == 0 ? json{{"from", "A"}, {"to", "B"}} : json{{"from", "b"}, {"to", "a"}};
    const CommandResult<json> payload = roundtrip::check_row(*row, doc, params, param_table_view());
    if (!payload) {
      // Too few free slots is the one refusal a random document may run into; another kind of
      // error is a failure.
      EXPECT_EQ(payload.error().kind, kLimit.name) << payload.error().text();
    } else {
      ++copied;
    }
  }
  // More than 20 of the 30 copies must go through, or the test could pass on refusals alone.
  EXPECT_GT(copied, 20);
}

// A table of the caller's own with two sections of one kind, "mod" and "mox".
TEST(CopySectionBody, AnEntryKeyedModAloneIsNeverCopied) {
  ParamRow mod;
  mod.key = "mod.1.amount";
  ParamRow mox;
  mox.key = "mox.1.amount";
  const std::vector<ParamRow> rows = {mod, mox};
  const RowTableView view(rows);
  WorkingDoc doc = doc_from_text(R"({"params":{"mod.1.amount":0.5},
    "sections":{"curves":{"mod":[1],"mod.1":[2],"mox":[3],"mox.1":[4]}}})");
  const CommandResult<std::size_t> copied = copy_section_body(doc, "mod", "mox", false, view, "Paste");
  ASSERT_TRUE(copied.has_value()) << copied.error().text();
  // The result does not count parameters or entries: it is 0 although a value and a curve were
  // copied. Routes were not asked for.
  EXPECT_EQ(*copied, 0u);
  EXPECT_EQ(doc.params.at("mox.1.amount"), 0.5);
  // The bare "mox" is cleared from the target, but the bare "mod" is not copied into its place,
  // unlike the bare layer letter in the layer copy above.
  EXPECT_EQ(doc.sections.at("curves"), json_from_text(R"({"mod":[1],"mod.1":[2],"mox.1":[2]})"));
}

// The last argument is the caller's label and opens the message. Overlap is refused in both
// directions, whether the source or the target is the outer section, since clearing the target
// would touch the source. "a.s" is no section because no key goes on from it with a full stop.
TEST(CopySectionBody, RefusalsNameTheLabelFirst) {
  struct Case {
    const char* from;
    const char* to;
    const char* error;
  };
  const Case cases[] = {
      {"a.f1", "a.f1", "invalid params (-32602): Copy: from and to are the same section"},
      {"a", "a.f1", "invalid params (-32602): Copy: a and a.f1 overlap"},
      {"a.f1.cut", "a.f1", "invalid params (-32602): Copy: a.f1.cut and a.f1 overlap"},
      {"a.s1", "a.f1",
       "invalid params (-32602): Copy: a.s1 and a.f1 are not sections of the same kind (a.f1.engine does not exist)"},
      {"a.s", "b.s", "invalid params (-32602): Copy: a.s is not a section"},
      {"nope", "a", "invalid params (-32602): Copy: nope is not a section"},
  };
  for (const Case& c : cases) {
    // An empty document is enough, because these refusals rest on the section names and the
    // parameter table.
    WorkingDoc doc;
    const CommandResult<std::size_t> copied = copy_section_body(doc, c.from, c.to, true, param_table_view(), "Copy");
    ASSERT_FALSE(copied.has_value()) << c.from;
    EXPECT_EQ(copied.error().text(), c.error);
  }
}

// With the flag off, the route into the target does not give way and the route into the source is
// not copied, so slots 1 and 2 and the depth stay as they were.
TEST(CopySectionBody, WithoutRoutesTheRoutesStayAsTheyAre) {
  const WorkingDoc before = doc_from_text(R"({"params":{"mod.1.amount":0.5},"sections":{"routes":[
    {"slot":1,"src":"lfo.1","dst":"a.f1.cut"},{"slot":2,"src":"lfo.1","dst":"a.f2.cut"}]}})");
  WorkingDoc doc = before;
  const CommandResult<std::size_t> copied = copy_section_body(doc, "a.f1", "a.f2", false, param_table_view(), "Paste");
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, 0u);
  EXPECT_EQ(doc.sections.at("routes"), before.sections.at("routes"));
  EXPECT_EQ(doc.params.at("mod.1.amount"), 0.5);
}

}  // namespace
}  // namespace pellam::section_copy_tests
