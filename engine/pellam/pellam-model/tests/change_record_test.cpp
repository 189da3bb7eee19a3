#include "engine/pellam/pellam-model/change_record.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

std::string malformed_text(std::string_view detail) {
  return "the row's payload is malformed (" + std::string(detail) + ")";
}

TEST(ChangeRecordRoundTrip, RedoGivesTheNewDocumentAndUndoTheOld) {
  roundtrip::DocGenerator generator;
  int with_name = 0, with_params = 0, with_routes = 0, with_ext = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const WorkingDoc a = generator.next();
    const WorkingDoc b = generator.vary(a);
    const json record = doc_delta(a, b, false);
    with_name += record.contains("name");
    with_params += record.contains("params");
    with_routes += record.contains("routes");
    with_ext += record.contains("ext");

    WorkingDoc redone = a;
    ASSERT_TRUE(replay_change(redone, record, "new"));
    EXPECT_EQ(working_doc_text(redone), working_doc_text(roundtrip::normal_form(b)));

    WorkingDoc undone = b;
    ASSERT_TRUE(replay_change(undone, record, "old"));
    EXPECT_EQ(working_doc_text(undone), working_doc_text(a));

    // The record went through text, as the journal keeps it.
    const json read_back = json_from_text(common::to_json_text(record));
    WorkingDoc from_text = a;
    ASSERT_TRUE(replay_change(from_text, read_back, "new"));
    EXPECT_EQ(working_doc_text(from_text), working_doc_text(redone));

    EXPECT_EQ(common::to_json_text(doc_delta(a, a, false)), "{}");
    if (b.sections.contains("other") || !a.sections.contains("other")) {
      EXPECT_EQ(common::to_json_text(doc_delta(a, b, true)), common::to_json_text(record));
    }
  }
  // A property over documents that never differ in some member proves
  // nothing about that member.
  EXPECT_GT(with_name, 20);
  EXPECT_GT(with_params, 100);
  EXPECT_GT(with_routes, 50);
  EXPECT_GT(with_ext, 100);
}

struct ReplayEdge {
  const char* what;
  const char* before;                 // redo runs on it
  const char* after;                  // undo runs on it; doc_delta(before, after) when no record is given
  const char* record = nullptr;       // a record of the case's own
  const char* want_record = nullptr;  // doc_delta's record, pinned
  const char* want_redo = nullptr;    // else after
  const char* want_undo = nullptr;    // else before
  const char* redo_error = nullptr;   // the detail; the document stays as it was
  const char* undo_error = nullptr;
  bool keep_other = false;
  const char* infinite_after = nullptr;  // a parameter of after that is not finite
};

const ReplayEdge kReplayEdges[] = {
    {.what = "equal documents: empty record, routes not rewritten",
     .before = R"({"params":{"x":1.0},"sections":{"routes":[{"slot":5},{"slot":2}]}})",
     .after = R"({"params":{"x":1.0},"sections":{"routes":[{"slot":5},{"slot":2}]}})",
     .want_record = "{}"},
    {.what = "empty route arrays still sort the routes",
     .before = R"({"sections":{"routes":[{"slot":5},{"src":"x"},{"slot":2}]}})",
     .after = R"({"sections":{"routes":[{"slot":5},{"src":"x"},{"slot":2}]}})",
     .record = R"({"routes":{"removed":[],"added":[]}})",
     .want_redo = R"({"sections":{"routes":[{"src":"x"},{"slot":2},{"slot":5}]}})",
     .want_undo = R"({"sections":{"routes":[{"src":"x"},{"slot":2},{"slot":5}]}})"},
    {.what = "empty route arrays remove routes that are no array",
     .before = R"({"sections":{"routes":"x"}})",
     .after = R"({"sections":{"routes":{"slot":1}}})",
     .record = R"({"routes":{"removed":[],"added":[]}})",
     .want_redo = "{}",
     .want_undo = "{}"},
    {.what = "empty route arrays remove an empty routes array",
     .before = R"({"sections":{"routes":[]}})",
     .after = R"({"sections":{"routes":[]}})",
     .record = R"({"routes":{"removed":[],"added":[]}})",
     .want_redo = "{}",
     .want_undo = "{}"},
    {.what = "a routes member of any value rewrites the routes",
     .before = R"({"sections":{"routes":[{"slot":9},{"slot":4}]}})",
     .after = R"({"sections":{"routes":[{"slot":9},{"slot":4}]}})",
     .record = R"({"routes":5})",
     .want_redo = R"({"sections":{"routes":[{"slot":4},{"slot":9}]}})",
     .want_undo = R"({"sections":{"routes":[{"slot":4},{"slot":9}]}})"},
    {.what = "a row moved from one slot to another",
     .before = R"({"sections":{"routes":[{"slot":1,"src":"vel"},{"slot":2,"src":"lfo.1"}]}})",
     .after = R"({"sections":{"routes":[{"slot":1,"src":"vel"},{"slot":5,"src":"lfo.1"}]}})",
     .want_record = R"({"routes":{"added":[{"slot":5,"src":"lfo.1"}],"removed":[{"slot":2,"src":"lfo.1"}]}})"},
    {.what = "a row whose only change is 1 against 1.0",
     .before = R"({"sections":{"routes":[{"pol":1,"slot":3}]}})",
     .after = R"({"sections":{"routes":[{"pol":1.0,"slot":3}]}})",
     .want_record = R"({"routes":{"added":[{"pol":1.0,"slot":3}],"removed":[{"pol":1,"slot":3}]}})"},
    {.what = "a slot written 3.0 is slot 3",
     .before = R"({"sections":{"routes":[{"slot":3,"src":"x"}]}})",
     .after = R"({"sections":{"routes":[{"slot":3.0,"src":"x"}]}})",
     .want_record = R"({"routes":{"added":[{"slot":3.0,"src":"x"}],"removed":[{"slot":3,"src":"x"}]}})"},
    {.what = "of rows sharing a slot only the first is the counterpart",
     .before = R"({"sections":{"routes":[{"slot":3,"src":"x"},{"slot":3,"src":"y"}]}})",
     .after = R"({"sections":{"routes":[{"slot":3,"src":"y"}]}})",
     .want_record = R"({"routes":{"added":[{"slot":3,"src":"y"}],"removed":[{"slot":3,"src":"x"}]}})",
     .want_undo = R"({"sections":{"routes":[{"slot":3,"src":"x"}]}})"},
    {.what = "a slotless row in removed stays on redo; undo appends a copy",
     .before = R"({"sections":{"routes":[{"src":"x"},{"slot":1}]}})",
     .after = R"({"sections":{"routes":[{"src":"x"},{"slot":1}]}})",
     .record = R"({"routes":{"removed":[{"src":"x"}],"added":[]}})",
     .want_redo = R"({"sections":{"routes":[{"src":"x"},{"slot":1}]}})",
     .want_undo = R"({"sections":{"routes":[{"src":"x"},{"src":"x"},{"slot":1}]}})"},
    {.what = "a removed parameter",
     .before = R"({"params":{"a":2.5,"b":1.0}})",
     .after = R"({"params":{"b":1.0}})",
     .want_record = R"({"params":[{"key":"a","new":null,"old":2.5}]})"},
    {.what = "a parameter made not finite is removed on redo",
     .before = R"({"params":{"a":2.5}})",
     .after = R"({"params":{"a":2.5}})",
     .want_record = R"({"params":[{"key":"a","new":null,"old":2.5}]})",
     .want_redo = "{}",
     .infinite_after = "a"},
    {.what = "0.0 against -0.0 differs, a value set to what it was does not",
     .before = R"({"params":{"a":0.0,"b":3.0,"c":1.0}})",
     .after = R"({"params":{"a":-0.0,"b":3.0,"d":7.0}})",
     .want_record =
         R"({"params":[{"key":"a","new":-0.0,"old":0.0},{"key":"c","new":null,"old":1.0},{"key":"d","new":7.0,"old":null}]})"},
    {.what = "a parameter side that is no number removes the key; a whole number sets it",
     .before = R"({"params":{"a":1.0,"b":1.0}})",
     .after = R"({"params":{"b":7.0}})",
     .record = R"({"params":[{"key":"a","new":"7","old":2.0},{"key":"b","new":7,"old":1}]})",
     .want_undo = R"({"params":{"a":2.0,"b":1.0}})"},
    {.what = "a changed name",
     .before = R"({"name":"Glass"})",
     .after = R"({"name":"Glass 2"})",
     .want_record = R"({"name":{"new":"Glass 2","old":"Glass"}})"},
    {.what = "taking other away with keep_other_only_if_present is not recorded",
     .before = R"({"sections":{"other":{"name":"B"}}})",
     .after = "{}",
     .want_record = "{}",
     .want_redo = R"({"sections":{"other":{"name":"B"}}})",
     .want_undo = "{}",
     .keep_other = true},
    {.what = "taking other away without it is an item",
     .before = R"({"sections":{"other":{"name":"B"}}})",
     .after = "{}",
     .want_record = R"({"ext":[{"new":null,"old":{"name":"B"},"p":["other"]}]})"},
    {.what = "changing other is recorded either way",
     .before = R"({"sections":{"other":{"name":"B"}}})",
     .after = R"({"sections":{"other":{"name":"C"}}})",
     .want_record = R"({"ext":[{"new":{"name":"C"},"old":{"name":"B"},"p":["other"]}]})",
     .keep_other = true},
    {.what = "meta from an object to a text is one item",
     .before = R"({"sections":{"meta":{"tips":[]}}})",
     .after = R"({"sections":{"meta":"x"}})",
     .want_record = R"({"ext":[{"new":"x","old":{"tips":[]},"p":["meta"]}]})"},
    {.what = "two meta objects give one item per changed member",
     .before = R"({"sections":{"meta":{"a":1,"b":2,"c":3}}})",
     .after = R"({"sections":{"meta":{"a":1,"b":2.0,"d":4}}})",
     .want_record =
         R"({"ext":[{"new":2.0,"old":2,"p":["meta","b"]},{"new":null,"old":3,"p":["meta","c"]},{"new":4,"old":null,"p":["meta","d"]}]})"},
    {.what = "a section outside the member-wise six is one item",
     .before = R"({"sections":{"locks":{"keys":["x"],"routes":true}}})",
     .after = R"({"sections":{"locks":{"keys":["x"],"routes":false}}})",
     .want_record =
         R"({"ext":[{"new":{"keys":["x"],"routes":false},"old":{"keys":["x"],"routes":true},"p":["locks"]}]})"},
    {.what = "sections in byte order, routes left to its own member",
     .before = R"({"sections":{"Z":1,"alg":{"v":1},"routes":"x"}})",
     .after = R"({"sections":{"_":true,"alg":{"v":2}}})",
     .want_record =
         R"({"ext":[{"new":null,"old":1,"p":["Z"]},{"new":true,"old":null,"p":["_"]},{"new":2,"old":1,"p":["alg","v"]}]})",
     .want_redo = R"({"sections":{"_":true,"alg":{"v":2},"routes":"x"}})",
     .want_undo = R"({"sections":{"Z":1,"alg":{"v":1}}})"},
    {.what = "a section null in one document and absent in the other",
     .before = R"({"sections":{"x":null}})",
     .after = "{}",
     .want_record = R"({"ext":[{"new":null,"old":null,"p":["x"]}]})",
     .want_undo = "{}"},
    {.what = "undo of one path named twice ends with the first item's old side",
     .before = "{}",
     .after = "{}",
     .record = R"({"ext":[{"new":2,"old":1,"p":["k"]},{"new":4,"old":3,"p":["k"]}]})",
     .want_redo = R"({"sections":{"k":4}})",
     .want_undo = R"({"sections":{"k":1}})"},
    {.what = "removing a member leaves the emptied section",
     .before = R"({"sections":{"meta":{"a":1}}})",
     .after = R"({"sections":{"meta":{}}})",
     .record = R"({"ext":[{"new":null,"old":1,"p":["meta","a"]}]})"},
    {.what = "setting a member of a section that is no object replaces it",
     .before = R"({"sections":{"meta":"x"}})",
     .after = R"({"sections":{"meta":{"a":1}}})",
     .record = R"({"ext":[{"new":1,"old":null,"p":["meta","a"]}]})",
     .want_undo = R"({"sections":{"meta":{}}})"},
    {.what = "removing a member of a section that is no object changes nothing",
     .before = R"({"sections":{"meta":"x"}})",
     .after = R"({"sections":{"meta":"x"}})",
     .record = R"({"ext":[{"new":null,"old":null,"p":["meta","a"]}]})",
     .want_undo = R"({"sections":{"meta":"x"}})"},
    {.what = "a path element that is no text is the empty name",
     .before = "{}",
     .after = R"({"sections":{"meta":{"":true}}})",
     .record = R"({"ext":[{"new":true,"p":["meta",5]}]})",
     .want_undo = R"({"sections":{"meta":{}}})"},
    {.what = "members that are no arrays are passed over",
     .before = R"({"params":{"a":1.0}})",
     .after = R"({"params":{"a":1.0}})",
     .record = R"({"ext":{"p":["a"]},"params":{"key":"a"}})"},
    {.what = "a path of three names",
     .before = "{}",
     .after = "{}",
     .record = R"({"ext":[{"new":1,"old":2,"p":["a","b","c"]}]})",
     .redo_error = "ext path",
     .undo_error = "ext path"},
    {.what = "an empty path",
     .before = "{}",
     .after = "{}",
     .record = R"({"ext":[{"new":1,"old":2,"p":[]}]})",
     .redo_error = "ext path",
     .undo_error = "ext path"},
    {.what = "a path that is no array",
     .before = "{}",
     .after = "{}",
     .record = R"({"ext":[{"new":1,"old":2,"p":"meta"}]})",
     .redo_error = "ext path",
     .undo_error = "ext path"},
    {.what = "a parameter item without a text key",
     .before = R"({"params":{"a":1.0}})",
     .after = R"({"params":{"a":1.0}})",
     .record = R"({"params":[{"key":"a","new":2.0,"old":1.0},{"key":5,"new":1,"old":1}]})",
     .redo_error = "param key",
     .undo_error = "param key"},
    {.what = "a name whose side is no text",
     .before = R"({"name":"B"})",
     .after = R"({"name":"B"})",
     .record = R"({"name":{"new":5,"old":"A"}})",
     .want_undo = R"({"name":"A"})",
     .redo_error = "name"},
    {.what = "a name that is no object",
     .before = R"({"name":"B"})",
     .after = R"({"name":"B"})",
     .record = R"({"name":"A"})",
     .redo_error = "name",
     .undo_error = "name"},
};

// The record with a malformed item that its replay meets last: the end of
// "ext" for redo, its start for undo; none when "ext" is passed over.
std::optional<json> with_malformed_last(json record, bool redo) {
  const json bad = {{"p", json::array()}, {"old", 1}, {"new", 1}};
  if (!record.contains("ext")) record["ext"] = json::array();
  json& ext = record["ext"];
  if (!ext.is_array()) return std::nullopt;
  if (redo) {
    ext.push_back(bad);
  } else {
    ext.insert(ext.begin(), bad);
  }
  return record;
}

void expect_replay(WorkingDoc doc, const json& record, std::string_view side, const char* error,
                   const std::string& want) {
  const std::string before = working_doc_text(doc);
  const CommandResult<void> done = replay_change(doc, record, side);
  if (error != nullptr) {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), invalid_params(malformed_text(error)));
    EXPECT_EQ(working_doc_text(doc), before);
    return;
  }
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(working_doc_text(doc), want);
}

TEST(ChangeRecordEdges, ReplayEitherWayAsWritten) {
  for (const ReplayEdge& edge : kReplayEdges) {
    SCOPED_TRACE(edge.what);
    const WorkingDoc before = doc_from_text(edge.before);
    WorkingDoc after = doc_from_text(edge.after);
    if (edge.infinite_after != nullptr) after.params[edge.infinite_after] = std::numeric_limits<double>::infinity();
    const json record = edge.record != nullptr ? json_from_text(edge.record) : doc_delta(before, after, edge.keep_other);
    if (edge.want_record != nullptr) {
      EXPECT_EQ(common::to_json_text(record), edge.want_record);
    }

    const std::string want_redo = working_doc_text(
        edge.want_redo != nullptr ? doc_from_text(edge.want_redo) : roundtrip::normal_form(after));
    const std::string want_undo = working_doc_text(edge.want_undo != nullptr ? doc_from_text(edge.want_undo) : before);
    expect_replay(before, record, "new", edge.redo_error, want_redo);
    expect_replay(after, record, "old", edge.undo_error, want_undo);

    // Whatever came before it, an item the replay cannot read leaves the
    // document as it was: nothing of the record is half done.
    if (const auto broken = with_malformed_last(record, true)) {
      expect_replay(before, *broken, "new", edge.redo_error != nullptr ? edge.redo_error : "ext path", "");
    }
    if (const auto broken = with_malformed_last(record, false)) {
      expect_replay(after, *broken, "old", edge.undo_error != nullptr ? edge.undo_error : "ext path", "");
    }
  }
}

TEST(ChangeRecordEdges, AMalformedItemAfterEveryKindOfChangeWritesNothing) {
  const WorkingDoc doc = doc_from_text(
      R"({"name":"A","params":{"a":1.0},"sections":{"meta":{"x":1},"routes":[{"slot":2},{"slot":1}]}})");
  const json record = json_from_text(
      R"({"name":{"new":"B","old":"A"},"params":[{"key":"a","new":2.0,"old":1.0},{"key":"b","new":1.0,"old":null}],)"
      R"("routes":{"added":[{"slot":7}],"removed":[{"slot":2}]},)"
      R"("ext":[{"new":2,"old":1,"p":["meta","x"]},{"new":{},"old":null,"p":["curves"]},{"new":1,"old":1,"p":["a","b","c"]}]})");
  WorkingDoc target = doc;
  const CommandResult<void> done = replay_change(target, record, "new");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "invalid params (-32602): the row's payload is malformed (ext path)");
  EXPECT_EQ(working_doc_text(target), working_doc_text(doc));
}

}  // namespace
}  // namespace pellam
