/*
 * Checks the removal of a drawn point or envelope stage, both through the route.remove command and
 * through edit_route_curves called directly. A document is written as JSON text, the parameters
 * become a payload, and redo applies that payload to a copy whose parts are compared with expected
 * text. One removal reaches several linked places: the stored list, the routes aimed at its items,
 * the amounts and side data of the routes that go, and an envelope's peak, sustain and loop
 * numbers. A refusal has to leave all of them as they were.
 */
#include "engine/pellam/pellam-model/point_removal.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/route_commands.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::point_removal_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The lookup is dereferenced unchecked, so route.remove must be present in the sound command table
// for these tests to run.
const CommandRow& remove_row() { return *find_sound_command(sound_command_table(), "route.remove"); }

// The slot is narrowed to 8 bits, so it must lie between 0 and 255. The row is written by
// route_row_to_json, which keeps its form in step with what the model writes.
std::string row_text(int slot, const char* src, const char* dst) {
  RouteRecord route;
  route.slot = static_cast<std::uint8_t>(slot);
  route.src = src;
  route.dst = dst;
  return common::to_json_text(route_row_to_json(route));
}

// The slot and destination of each row of "routes", in order; an unreadable
// row shows as its text.
std::vector<std::string> route_targets(const WorkingDoc& doc) {
  std::vector<std::string> out;
  const auto routes = doc.sections.find("routes");
  // A missing section and an empty one both give an empty list.
  if (routes == doc.sections.end()) return out;
  for (const json& row : routes->second) {
    const std::optional<RouteRecord> route = read_route_row(row);
    // An unreadable row is listed instead of skipped, so a test sees whether the edit carried it
    // along unchanged.
    out.push_back(route ? std::to_string(route->slot) + " " + route->dst : common::to_json_text(row));
  }
  return out;
}

std::string curve_text(const WorkingDoc& doc, const char* owner) {
  const auto curves = doc.sections.find("curves");
  // The owner is looked for first because operator[] on a const JSON object requires the key to
  // exist. The word "absent" cannot be confused with a stored value, since JSON text would put
  // quotes around a string.
  if (curves == doc.sections.end() || !curves->second.contains(owner)) return "absent";
  return common::to_json_text(curves->second[owner]);
}

// Five points on LFO 1 and routes to its points and to another LFO's, the
// route of slot 2 with a drawn curve and set-aside members of its own.
WorkingDoc five_point_doc() {
  // Removing point 3 of LFO 1 meets a different case in each row: slots 1 and 2 aim at that point,
  // slot 3 at a later one, slot 4 at an earlier one and slot 5 at the same number on another LFO.
  // Slot 6 has a number as its source, so it does not read as a route.
  const std::string routes = "[" + row_text(1, "mac.m1", "lfo.1.pt3x") + "," + row_text(2, "mac.m2", "lfo.1.pt3y") +
                             "," + row_text(3, "mac.m3", "lfo.1.pt5y") + "," + row_text(4, "mac.m4", "lfo.1.pt2x") +
                             "," + row_text(5, "mac.m5", "lfo.2.pt3y") + R"(,{"slot":6,"src":7,"dst":"lfo.1.pt4y"}])";
  return doc_from_text(
      R"({"name":"Shape","params":{"mod.1.amount":0.5,"mod.2.amount":-0.5,"mod.3.amount":0.25},"sections":{)"
      R"("curves":{"lfo.1":{"pts":[[0,0,0],[0.25,1,0],[0.5,0.5,0],[0.75,1,0],[1,0,0]]},)"
      R"("lfo.2":{"pts":[[0,0,0],[0.5,1,0],[1,0,0]]},"mod.2":{"pts":[[0,0,0],[1,1,0]]}},)"
      R"("unknown":{"route_fields":{"2":{"x":1}}},"routes":)" +
      routes + "}}");
}

TEST(PointRemoval, TakesThePointItsRoutesAndRenumbersTheRest) {
  const WorkingDoc doc = five_point_doc();
  const auto payload = roundtrip::check_row(remove_row(), doc, json{{"point", "lfo.1.pt3"}}, param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  // The payload's "what" carries the figures for the sentence. Point numbers count from 1, so k 3
  // is the third point, [0.5,0.5,0].
  EXPECT_EQ(common::to_json_text((*payload)["what"]),
            R"({"k":3,"layered":false,"owner":"lfo.1","routes":2,"verb":"Removed","what":"point"})");
  EXPECT_EQ(route_describe(*payload).text, "Removed LFO 1 point 3 and 2 routes");

  WorkingDoc after = doc;
  // The flag true means the owner's points and false its stages; 3 is the number of the point,
  // counted from 1.
  ASSERT_TRUE(edit_route_curves(after, "lfo.1", true, 3, param_table_view()));
  EXPECT_EQ(curve_text(after, "lfo.1"), R"({"pts":[[0,0,0],[0.25,1,0],[0.75,1,0],[1,0,0]]})");
  EXPECT_EQ(curve_text(after, "lfo.2"), curve_text(doc, "lfo.2"));
  // Slot 3 moves from point 5 to point 4, since the later points close up by one, and slot 4 keeps
  // point 2. The row of slot 6 is not renumbered although it names point 4, because it could not
  // be read as a route.
  EXPECT_EQ(route_targets(after),
            (std::vector<std::string>{"3 lfo.1.pt4y", "4 lfo.1.pt2x", "5 lfo.2.pt3y",
                                      R"({"dst":"lfo.1.pt4y","slot":6,"src":7})"}));
  // The routes that went leave their amounts at the default, stored; their
  // drawn curves and set-aside members go with them.
  EXPECT_EQ(after.params.at("mod.1.amount"), 0.0);
  EXPECT_EQ(after.params.at("mod.2.amount"), 0.0);
  EXPECT_EQ(after.params.at("mod.3.amount"), 0.25);
  EXPECT_EQ(curve_text(after, "mod.2"), "absent");
  // The entry for slot 2 was the only thing in this section, and the section goes with it; no
  // empty object stays behind.
  EXPECT_EQ(after.sections.count("unknown"), 0u);

  // The command's own redo gives the same document.
  WorkingDoc redone = doc;
  ASSERT_TRUE(remove_row().redo(redone, *payload, param_table_view()));
  EXPECT_EQ(working_doc_text(redone), working_doc_text(after));
}

TEST(PointRemoval, FollowsTheEnvelopesPeakSustainAndLoop) {
  const char* kThree = R"("st":[{"t":1,"l":1},{"t":2,"l":0.5},{"t":3,"l":0}])";
  const auto entry = [&](const char* rest) { return std::string("{") + kThree + "," + rest + "}"; };
  const std::string kept = R"("st":[{"t":1,"l":1},{"t":3,"l":0}])";
  // Stage 2 is removed each time, and a number of 2 or more drops by one: pk 2, sus 3 and loop
  // [2,3] become 1, 2 and [1,2]. With loop [1,2] both ends would be 1, so it goes. The loop is
  // judged by the whole numbers in it, not by its length: [1,"a",3] holds two and is rewritten as
  // [1,2] without the text, while [1,2,3] holds three and stays. A loop start of -1 also stays,
  // unlike a pk of -4.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {entry(R"("pk":2,"sus":3,"loop":[2,3])"), "{" + kept + R"(,"pk":1,"sus":2,"loop":[1,2]})"},
      // A loop that closes up to one stage is removed.
      {entry(R"("pk":1,"sus":2,"loop":[1,2])"), "{" + kept + R"(,"pk":1,"sus":1})"},
      // Numbers below the removed stage stay as they are, a float included.
      {entry(R"("pk":1.0,"sus":3.0,"loop":[1,3])"), "{" + kept + R"(,"pk":1.0,"sus":2,"loop":[1,2]})"},
      // A negative number counts as past the stage and ends at 0.
      {entry(R"("pk":-4,"sus":"x","loop":[-1,3])"), "{" + kept + R"(,"pk":0,"sus":"x","loop":[-1,2]})"},
      // Only a loop of exactly two whole numbers follows.
      {entry(R"("pk":1,"loop":[1,"a",3])"), "{" + kept + R"(,"pk":1,"loop":[1,2]})"},
      {entry(R"("pk":1,"loop":[1,2,3])"), "{" + kept + R"(,"pk":1,"loop":[1,2,3]})"},
      {entry(R"("pk":1,"loop":"x")"), "{" + kept + R"(,"pk":1,"loop":"x"})"},
  };
  for (const auto& [before, expected] : cases) {
    SCOPED_TRACE(before);
    // The three routes aim past the removed stage, at it and before it, so one is renumbered, one
    // goes and one stays.
    const WorkingDoc doc = doc_from_text(R"({"name":"Env","params":{},"sections":{"curves":{"env.2":)" + before +
                                         R"(},"routes":[)" + row_text(1, "lfo.1", "env.2.st3l") + "," +
                                         row_text(2, "lfo.1", "env.2.st2t") + "," + row_text(3, "lfo.1", "env.2.st1t") +
                                         "]}}");
    const auto payload = roundtrip::check_row(remove_row(), doc, json{{"stage", "env.2.st2"}}, param_table_view());
    ASSERT_TRUE(payload) << payload.error().text();
    WorkingDoc after = doc;
    ASSERT_TRUE(remove_row().redo(after, *payload, param_table_view()));
    // The expected text is parsed and written again so that both sides have the same member order
    // and spacing.
    EXPECT_EQ(curve_text(after, "env.2"), common::to_json_text(json_from_text(expected)));
    EXPECT_EQ(route_targets(after), (std::vector<std::string>{"1 env.2.st2l", "3 env.2.st1t"}));
    // The owner env.2 is called Mod 2 in sentences, and a single route is named in the singular.
    EXPECT_EQ(route_describe(*payload).text, "Removed Mod 2 stage 2 and 1 route");
  }
}

TEST(PointRemoval, RefusesAndLeavesTheDocumentAsItWas) {
  // Both routes aim at owners used in the cases, so an edit that touched the routes before finding
  // its reason to refuse would show in the comparison.
  const auto doc_of = [](const std::string& curves) {
    return doc_from_text(R"({"name":"R","params":{"mod.1.amount":0.5},"sections":{"curves":)" + curves +
                         R"(,"routes":[)" + row_text(1, "lfo.2", "env.1.st3t") + "," +
                         row_text(2, "lfo.3", "lfo.1.pt2y") + "]}}");
  };
  // The number is judged before the minimum: in a list of two points, point 3 is not found, while
  // point 2 exists but may not go. An LFO keeps at least two points and an envelope at least one
  // stage. The parameter must also name a whole item of its own kind, so a point's single axis
  // such as lfo.1.pt3x is refused.
  const struct {
    const char* curves;
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"lfo.1":{"pts":[[0,0,0],[1,1,0]]}})", R"({"point":"lfo.1.pt2"})",
       "limit (-32021): LFO 1 keeps at least 2 points"},
      {R"({"lfo.1":{"pts":[[0,0,0],[1,1,0]]}})", R"({"point":"lfo.1.pt3"})",
       "not-found (-32023): LFO 1 has no point 3"},
      {R"({"lfo.2":{"pts":[[0,0,0],[1,1,0]]}})", R"({"point":"lfo.1.pt1"})",
       "not-found (-32023): LFO 1 has no point 1"},
      {R"({"env.1":{"st":[{"t":1,"l":1}],"pk":1}})", R"({"stage":"env.1.st1"})",
       "limit (-32021): Mod 1 keeps at least 1 stage"},
      {R"({"env.1":{"st":[{"t":1,"l":1}],"pk":1}})", R"({"stage":"env.1.st2"})",
       "not-found (-32023): Mod 1 has no stage 2"},
      // Four stages are assumed, so the count passes; there is no list.
      {R"({})", R"({"stage":"env.1.st2"})", "not-found (-32023): Mod 1 has no stored list to remove from"},
      {R"({})", R"({"stage":"env.1.st5"})", "not-found (-32023): Mod 1 has no stage 5"},
      // An entry without its list: renumbering the peak, sustain, loop and
      // routes alone would point them past stages that never moved.
      {R"({"env.1":{"pk":2,"sus":3,"loop":[2,4]}})", R"({"stage":"env.1.st2"})",
       "not-found (-32023): Mod 1 has no stored list to remove from"},
      {R"({"env.1":{"st":{"t":1},"pk":2}})", R"({"stage":"env.1.st2"})",
       "not-found (-32023): Mod 1 has no stored list to remove from"},
      {R"({"env.1":[1,2,3]})", R"({"stage":"env.1.st2"})",
       "not-found (-32023): Mod 1 has no stored list to remove from"},
      {R"({"lfo.1":{"a":[1,2,3]}})", R"({"point":"lfo.1.pt1"})", "not-found (-32023): LFO 1 has no point 1"},
      {R"({"lfo.1":{"pts":[[0,0,0],[1,1,0],[1,1,0]]}})", R"({"point":"lfo.1.pt3x"})",
       "invalid params (-32602): lfo.1.pt3x is not a drawn point"},
      {R"({"lfo.1":{"pts":[[0,0,0],[1,1,0],[1,1,0]]}})", R"({"stage":"lfo.1.pt2"})",
       "invalid params (-32602): lfo.1.pt2 is not a drawn stage"},
      {R"({})", R"({"point":"env.1.st2"})", "invalid params (-32602): env.1.st2 is not a drawn point"},
      {R"({})", R"({"point":"lfo.9.pt2"})", "invalid params (-32602): lfo.9.pt2 is not a drawn point"},
      // A point or stage that is no text leaves the slot road.
      {R"({})", R"({"point":3,"stage":null})", "invalid params (-32602): slot is required (a number)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.curves) + " " + c.params);
    const WorkingDoc doc = doc_of(c.curves);
    WorkingDoc target = doc;
    const auto result = run_sound_command(target, "route.remove", json_from_text(c.params), param_table_view());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // The whole document is compared, which also catches a change in a section that the message
    // does not mention.
    EXPECT_EQ(working_doc_text(target), working_doc_text(doc));
  }
}

TEST(PointRemoval, TheEditItselfChangesNothingWhenItFails) {
  // edit_route_curves works on the copy it is given; a refusal must leave
  // even that copy whole, so that no caller can keep half an edit.
  const WorkingDoc doc = doc_from_text(R"({"name":"R","params":{},"sections":{"curves":{"env.1":{"pk":2}},"routes":[)" +
                                       row_text(1, "lfo.2", "env.1.st3t") + "]}}");
  // Each number fails for its own reason: 0 is below the first stage, 2 lies within the assumed
  // four but has no stored list, and 5 is past them. The route to stage 3 is what a half-done
  // removal of stage 2 would renumber.
  for (const std::uint32_t n : {0u, 2u, 5u}) {
    WorkingDoc copy = doc;
    EXPECT_FALSE(edit_route_curves(copy, "env.1", false, n, param_table_view()));
    EXPECT_EQ(working_doc_text(copy), working_doc_text(doc));
  }
}

TEST(PointRemoval, AThreePointShapeKeepsTwo) {
  const WorkingDoc doc = doc_from_text(
      R"({"name":"R","params":{},"sections":{"curves":{"lfo.1":{"pts":[[0,0,0],[0.5,1,0],[1,0,0]]}}}})");
  // Three points are one above the minimum of two, so this is the smallest list that can still
  // lose a point.
  const auto payload = roundtrip::check_row(remove_row(), doc, json{{"point", "lfo.1.pt3"}}, param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(route_describe(*payload).text, "Removed LFO 1 point 3");
  WorkingDoc after = doc;
  ASSERT_TRUE(remove_row().redo(after, *payload, param_table_view()));
  // The new last point stays at 0.5; the shape is not stretched to end at 1 again.
  EXPECT_EQ(curve_text(after, "lfo.1"), R"({"pts":[[0,0,0],[0.5,1,0]]})");
}

TEST(DrawnListSize, CountsStoredListsAndAssumesFourStages) {
  const WorkingDoc doc = doc_from_text(
      R"({"name":"R","params":{},"sections":{"curves":{"lfo.1":{"pts":[[0,0,0],[1,1,0]]},"env.1":{"st":[{"t":1,"l":1}]},"env.2":{"pk":1}}}})");
  // An LFO without an entry has 0 points, but an envelope without a stored list counts as 4
  // stages. That is why the refusals above differ: lfo.1.pt1 fails on the count, while env.1.st2
  // passes the count and fails for want of a list.
  const struct {
    const char* owner;
    bool is_point;
    std::size_t size;
  } cases[] = {{"lfo.1", true, 2}, {"lfo.2", true, 0}, {"env.1", false, 1}, {"env.2", false, 4}, {"env.3", false, 4}};
  for (const auto& c : cases) EXPECT_EQ(drawn_list_size(doc, c.owner, c.is_point), c.size) << c.owner;
}

}  // namespace
}  // namespace pellam::point_removal_tests
