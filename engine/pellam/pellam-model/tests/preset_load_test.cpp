/*
 * Checks the preset.load command from its parameters to the document it leaves behind.
 * preset_load_apply takes one of three sources, merges the opened Sound with the live document and
 * returns a record that holds both the new document and the previous one. Redo and undo then write
 * a document from that record, and describe builds its sentence from it. Most tests apply to
 * live_doc(), replay the record and compare the result; the rest cover the order of refusals, the
 * size limits and damaged records.
 */
#include "engine/pellam/pellam-model/preset_load.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace preset_load_cases {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;
using row_cases::repeated_text;

const ParamTableView& view() { return param_table_view(); }

// The command row must exist, since the result of the lookup is dereferenced unchecked.
const CommandRow& row() { return *find_sound_command(sound_command_table(), "preset.load"); }

// A live Sound that locks its filter cutoff and carries the instrument's
// own sections beside it.
const char* const kLive =
    R"({"name":"Glass","params":{"a.f1.cut":1234.5,"lfo.1.rate":3.5,"mod.2.amount":0.25},)"
    R"("sections":{"seed":4242,"locks":{"keys":["a.f1.cut"]},"macros":{"mac.m1":"Shine"},)"
    R"("routes":[{"dst":"a.s1.lvl","slot":2,"src":"lfo.1"}],)"
    R"("maps":[{"cc":1,"chan":255,"key":"a.f1.cut","mode":"pickup"}]}})";

// The text is parsed anew at each call, so a test may edit its document and still compare it with
// a fresh one.
WorkingDoc live_doc() { return doc_from_text(kLive); }

// A Sound document of kind "preset" named Pad.
json pad_preset() {
  // The preset sets a.f1.cut, which the live Sound locks, and lfo.1.rate, which it does not, so
  // one load shows both outcomes. Its macros and seed differ from the live ones for the same
  // reason.
  return json_from_text(R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset",)"
                        R"("name":"Pad","seed":77,"params":{"a.f1.cut":500.0,"lfo.1.rate":0.5},)"
                        R"("macros":{"mac.m2":"Blow"}})");
}

std::string pad_text() { return common::to_json_text(pad_preset()); }

// The preset text padded with blanks before its closing brace to exactly
// `bytes` bytes.
std::string preset_text_of(std::size_t bytes) {
  std::string text = pad_text();
  // JSON ignores blanks between its tokens, so the text grows while its value stays the same. The
  // target must not be smaller than the unpadded text, or the unsigned subtraction wraps round to
  // a huge count.
  text.insert(text.size() - 1, std::string(bytes - text.size(), ' '));
  return text;
}

// A preset whose compact text is exactly `bytes` bytes: the slack goes into
// a member no reader takes.
json preset_value_of(std::size_t bytes, json document = pad_preset()) {
  // The member goes in empty first, so that its key, quotes and comma are already part of the
  // measured size. After that each letter adds exactly one byte: from 300 bytes to 1000 takes 700
  // letters. The document is taken by value, so the caller's own is not padded.
  document["x.pad"] = "";
  document["x.pad"] = std::string(bytes - common::json_text_size(document), 'x');
  return document;
}

// The Pad preset as the program writes it: every row in it, so that it is
// written back no longer than it is.
json written_pad_preset() {
  // Opening the preset and writing it out again adds the rows that Pad does not name. A document
  // padded from this form does not gain them a second time when it is loaded, unlike one padded
  // from the two-row Pad.
  const Opened opened = open_sound_document(pad_preset(), 0, view(), kCurrentSoundSchema, {});
  EXPECT_TRUE(opened.has_value());
  return write_sound_document(opened->sound, view(), false);
}

// The key must be one of the global table's, because the index found is dereferenced without a
// check.
double default_of(std::string_view key) { return param_row_default(view(), *param_row_find(view(), key)); }

// The document a record's redo writes.
WorkingDoc redone(const WorkingDoc& doc, const json& record) {
  // The redo works on a copy, so one record can be replayed over several starting documents.
  WorkingDoc after = doc;
  EXPECT_TRUE(preset_load_redo(after, record, view()).has_value());
  return after;
}

// What each source loads, told apart by the new document's name.
struct SourceCase {
  const char* what;
  json params;
  const char* name;
};

TEST(PresetLoad, TakesTheFirstSourceThatApplies) {
  // The order is json, then doc, then builtin, and what stands in a lower source does no harm once
  // a higher one applies: neither an empty doc nor the unknown name "nothing" causes a refusal
  // here. json and builtin apply only when they are text, so a 5 hands over to the next source.
  const SourceCase cases[] = {
      {"json text", {{"json", pad_text()}}, "Pad"},
      {"a document value", {{"doc", pad_preset()}}, "Pad"},
      {"the built-in Init", {{"builtin", "Init"}}, "Init"},
      {"json before doc", {{"json", pad_text()}, {"doc", json::object()}}, "Pad"},
      {"doc before builtin", {{"doc", pad_preset()}, {"builtin", "nothing"}}, "Pad"},
      {"json that is no text is passed over", {{"json", 5}, {"builtin", "Init"}}, "Init"},
      {"builtin that is no text is passed over", {{"builtin", 5}, {"doc", pad_preset()}}, "Pad"},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult<json> record = roundtrip::check_row(row(), live_doc(), c.params, view());
    ASSERT_TRUE(record.has_value()) << record.error().text();
    const WorkingDoc after = redone(live_doc(), *record);
    EXPECT_EQ(after.name, c.name);
    EXPECT_EQ(row().describe(*record, view()), std::string("Loaded ") + c.name);
  }
}

TEST(PresetLoad, InitSetsEveryParameterToItsDefaultUnderTheLiveLocks) {
  const CommandResult<json> record = roundtrip::check_row(row(), live_doc(), {{"builtin", "Init"}}, view());
  ASSERT_TRUE(record.has_value()) << record.error().text();
  const WorkingDoc after = redone(live_doc(), *record);
  EXPECT_EQ(after.name, "Init");
  // The locked cutoff stays; the rest takes Init's defaults.
  EXPECT_EQ(after.params.at("a.f1.cut"), 1234.5);
  EXPECT_EQ(after.params.at("lfo.1.rate"), default_of("lfo.1.rate"));
  // The live document does not store this key, so its presence shows that Init brings in rows
  // which the live Sound lacked.
  EXPECT_EQ(after.params.at("a.f2.cut"), default_of("a.f2.cut"));
  // The live value was 0.25, and the amount is reset just as its route is dropped.
  EXPECT_EQ(after.params.at("mod.2.amount"), default_of("mod.2.amount"));
  // Init has no routes, macros or seed of the live Sound's; the lock set and
  // the MIDI maps belong to the instrument and stay.
  EXPECT_FALSE(after.sections.contains("routes"));
  EXPECT_FALSE(after.sections.contains("macros"));
  EXPECT_TRUE(after.sections.contains("locks"));
  EXPECT_TRUE(after.sections.contains("maps"));
  // The null text is what makes describe build the sentence from the name and the count.
  EXPECT_TRUE(json_identical(record->at("what"),
                             json_from_text(R"({"count":1,"name":"Init","notes":[],"text":null})")));
}

TEST(PresetLoad, AnOpenedPresetKeepsTheLockedValues) {
  const CommandResult<json> record = roundtrip::check_row(row(), live_doc(), {{"json", pad_text()}}, view());
  ASSERT_TRUE(record.has_value()) << record.error().text();
  const WorkingDoc after = redone(live_doc(), *record);
  // Pad asks for 500 here and the lock keeps 1234.5; the rate is not locked, so Pad's 0.5 replaces
  // the live 3.5.
  EXPECT_EQ(after.params.at("a.f1.cut"), 1234.5);
  EXPECT_EQ(after.params.at("lfo.1.rate"), 0.5);
  // The macros are replaced as a whole, not merged: the live name for mac.m1 is gone.
  EXPECT_TRUE(json_identical(after.sections.at("macros"), json_from_text(R"({"mac.m2":"Blow"})")));
  EXPECT_TRUE(json_identical(after.sections.at("seed"), json(77)));
}

// The record's own members, each checked as JSON.
TEST(PresetLoad, RecordsTheNewDocumentThePreviousOneAndWhatWasDone) {
  const WorkingDoc live = live_doc();
  const CommandResult<json> record =
      preset_load_apply(live, {{"json", pad_text()}, {"name", "Warm"}, {"count", 3.0}, {"text", "Found it"}}, view());
  ASSERT_TRUE(record.has_value()) << record.error().text();
  ASSERT_TRUE(record->is_object());
  for (const char* key : {"count", "ext", "name", "params", "prev", "what"}) EXPECT_TRUE(record->contains(key)) << key;
  // With the six names found above, a size of 6 rules out any other member, so a new member of the
  // record has to be added to that list.
  EXPECT_EQ(record->size(), 6u);
  EXPECT_TRUE(json_identical(record->at("name"), json("Warm")));
  // A count written 3.0 is kept as the whole number 3.
  EXPECT_TRUE(json_identical(record->at("count"), json(3u)));
  // No prev was given, so the live document is recorded as the one that undo returns to.
  EXPECT_TRUE(json_identical(record->at("prev"), working_doc_to_json(live)));
  EXPECT_TRUE(json_identical(record->at("what"),
                             json_from_text(R"({"count":3,"name":"Warm","notes":[],"text":"Found it"})")));
  const WorkingDoc after = redone(live, *record);
  const json form = working_doc_to_json(after);
  // The record holds the finished document with the lock already applied, not the preset as it was
  // opened, so a redo does not have to merge again.
  EXPECT_TRUE(json_identical(record->at("params"), form.at("params")));
  EXPECT_TRUE(json_identical(record->at("ext"), form.at("ext")));
  EXPECT_EQ(after.name, "Warm");
  // A text of the caller's own wins over the built sentence, which a count of 3 would have made
  // "Browsed 3 Sounds".
  EXPECT_EQ(preset_load_describe(*record, view()), "Found it");
}

TEST(PresetLoad, UndoReturnsToTheGivenPrevious) {
  WorkingDoc first = doc_from_text(R"({"name":"First","params":{"a.f1.cut":99.0,"x.gone":2.5},)"
                                   R"("sections":{"seed":5,"meta":{"tips":[]}}})");
  const json prev = working_doc_to_json(first);
  // The given prev differs from the live document that the command is applied to, and it is the
  // one recorded. This lets a run of several loads be undone in one step, back to where the run
  // began.
  const json params = {{"builtin", "Init"}, {"prev", prev}, {"count", 3}};
  const CommandResult<json> record = preset_load_apply(live_doc(), params, view());
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_TRUE(json_identical(record->at("prev"), prev));
  WorkingDoc doc = live_doc();
  ASSERT_TRUE(row().redo(doc, *record, view()).has_value());
  ASSERT_TRUE(row().undo(doc, *record, view()).has_value());
  // The whole text has to match, including the x.gone parameter and the empty tips list, so undo
  // must write the previous document back as it was given.
  EXPECT_EQ(working_doc_text(doc), working_doc_text(first));
  // Redo after undo gives the merged document again, whatever it is given.
  ASSERT_TRUE(row().redo(doc, *record, view()).has_value());
  EXPECT_EQ(working_doc_text(doc), working_doc_text(redone(live_doc(), *record)));
  EXPECT_EQ(row().describe(*record, view()), "Browsed 3 Sounds \u00b7 Init");
}

TEST(PresetLoad, NamesAndCountsWithinTheirBounds) {
  const std::string name64 = repeated_text("\u00e9", 64);
  // A null name, count or text means the same as leaving it out. A count of 1 gives "Loaded", and
  // from 2 on the sentence says how many Sounds were browsed. The upper bound itself, 1000000, is
  // still accepted.
  const struct {
    const char* what;
    json params;
    const char* sentence;
  } cases[] = {
      {"no name: the opened Sound's", {{"doc", pad_preset()}}, "Loaded Pad"},
      {"a null name: the opened Sound's", {{"doc", pad_preset()}, {"name", nullptr}}, "Loaded Pad"},
      {"one character", {{"doc", pad_preset()}, {"name", "Q"}}, "Loaded Q"},
      {"a null count is 1", {{"doc", pad_preset()}, {"count", nullptr}}, "Loaded Pad"},
      {"count 1.0", {{"doc", pad_preset()}, {"count", 1.0}}, "Loaded Pad"},
      {"count at its bound", {{"doc", pad_preset()}, {"count", 1000000}}, "Browsed 1000000 Sounds \u00b7 Pad"},
      {"a null text builds the sentence", {{"doc", pad_preset()}, {"text", nullptr}, {"count", 2}},
       "Browsed 2 Sounds \u00b7 Pad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult<json> record = roundtrip::check_row(row(), live_doc(), c.params, view());
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(row().describe(*record, view()), c.sentence);
  }
  // 64 characters of two bytes each pass.
  const CommandResult<json> long_name = preset_load_apply(live_doc(), {{"doc", pad_preset()}, {"name", name64}}, view());
  ASSERT_TRUE(long_name.has_value()) << long_name.error().text();
  EXPECT_EQ(redone(live_doc(), *long_name).name, name64);
}

// An empty error marks the case whose message ends in the JSON parser's own wording, where just
// the beginning can be compared.
struct RefusalCase {
  const char* what;
  json params;
  std::string error;
};

TEST(PresetLoad, RefusesInCheckOrderAndChangesNothing) {
  const std::string unreadable = "unreadable (-32024): Not opened: ";
  const std::string bad_name = "invalid params (-32602): name is text of up to 64 characters";
  const std::string bad_count = "invalid params (-32602): count is a whole number from 1";
  const std::string bad_state = "invalid params (-32602): the row's payload is malformed (state)";
  const std::string bad_text = "invalid params (-32602): text is a sentence of up to 128 characters";
  // This is the Pad preset with nothing but its kind changed, so the refusal can come from the
  // kind alone.
  json state_document = pad_preset();
  state_document["kind"] = "state";
  const json init = {{"builtin", "Init"}};
  // Each case starts from a copy of parameters that would load, so the one added member is what
  // gets refused and no case affects another.
  const auto with = [&init](const char* key, json value) {
    json params = init;
    params[key] = std::move(value);
    return params;
  };
  // A previous document over the open limit: 1,048,576 bytes of compact text
  // and one more.
  json huge_prev = working_doc_to_json(live_doc());
  // The padding sits inside ext, where it leaves the document well formed, so its size is the only
  // ground for refusing it.
  huge_prev["ext"]["x.pad"] = "";
  huge_prev["ext"]["x.pad"] = std::string(1048577 - common::json_text_size(huge_prev), 'x');

  // The checks run in the order source, opening, name, count, prev, text, and the cases with two
  // bad members show which is answered first: an empty name with a count of "3" is refused for the
  // name. A doc counts as a source as soon as it is present, even when null, whereas json and
  // builtin must be text. The count has two messages, one for a value that is no number and one
  // for a number out of range or with a fraction.
  const RefusalCase cases[] = {
      {"params no object", json::array({1}), "invalid params (-32602): the parameters are an object"},
      {"no source", json::object(), "invalid params (-32602): json, doc or builtin is required"},
      {"no usable source", {{"json", 5}, {"builtin", nullptr}}, "invalid params (-32602): json, doc or builtin is required"},
      {"builtin in lower case", {{"builtin", "init"}}, "not-found (-32023): no built-in Sound called init"},
      {"doc null is a source", {{"doc", nullptr}, {"builtin", "Init"}}, unreadable + "this is not a Velmor file"},
      {"a saved instance", {{"doc", state_document}}, unreadable + "this file is a saved instance, not a Sound"},
      {"json text that is no JSON", {{"json", "{"}}, ""},
      {"the opener before the name", {{"doc", nullptr}, {"name", ""}}, unreadable + "this is not a Velmor file"},
      {"an empty name", with("name", ""), bad_name},
      {"65 characters", with("name", repeated_text("\u00e9", 65)), bad_name},
      {"a name that is no text", with("name", 5), bad_name},
      {"the name before the count", {{"builtin", "Init"}, {"name", ""}, {"count", "3"}}, bad_name},
      {"count 1.5", with("count", 1.5), bad_count},
      {"count 0", with("count", 0), bad_count},
      {"count 1000001", with("count", 1000001), bad_count},
      {"count -1", with("count", -1), bad_count},
      {"count as text", with("count", "3"), "invalid params (-32602): count is a number"},
      {"count true", with("count", true), "invalid params (-32602): count is a number"},
      {"prev no document", with("prev", json::object({{"preset", 1}, {"params", json::object()}, {"ext", json::object()}})),
       bad_state},
      {"prev with params no object", with("prev", json::object({{"preset", "A"}, {"params", 1}, {"ext", json::object()}})),
       bad_state},
      {"prev without ext", with("prev", json::object({{"preset", "A"}, {"params", json::object()}})), bad_state},
      {"prev a list", with("prev", json::array()), bad_state},
      {"prev over the open limit", with("prev", huge_prev), bad_state},
      {"the count before prev", {{"builtin", "Init"}, {"count", 0}, {"prev", 5}}, bad_count},
      {"prev before text", {{"builtin", "Init"}, {"prev", 5}, {"text", "   "}}, bad_state},
      {"a blank text", with("text", "   "), bad_text},
      {"an empty text", with("text", ""), bad_text},
      {"129 characters of text", with("text", repeated_text("\u00e9", 129)), bad_text},
      {"text no text", with("text", 7), bad_text},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error.empty()) {
      // The reader's own words follow; the kind and the opening are fixed.
      WorkingDoc doc = live_doc();
      const auto done = run_sound_command(doc, "preset.load", c.params, view());
      ASSERT_FALSE(done.has_value());
      EXPECT_TRUE(done.error().starts_with(unreadable + "this is not valid JSON (")) << done.error();
      EXPECT_EQ(working_doc_text(doc), working_doc_text(live_doc()));
      // The check after this block needs the complete message, which this case does not have.
      continue;
    }
    row_cases::expect_refusal("preset.load", live_doc(), c.params, c.error, view());
  }
}

TEST(PresetLoad, HoldsSoundsToTheirSizeLimits) {
  // Just over the limit the message gives bytes, since in KB both 262145 and 262144 would read
  // 256.0. Further over it gives KB: 307712 / 1024 is 300.5.
  const std::string too_big =
      "unreadable (-32024): Not opened: this Sound is 262145 bytes and a Sound file is at most 262144 bytes";
  // A json text is measured as it was sent, blanks included, while a doc is measured by its
  // compact text. Both helpers therefore arrive at the same 262145 bytes.
  row_cases::expect_refusal("preset.load", live_doc(), {{"json", preset_text_of(262145)}}, too_big, view());
  row_cases::expect_refusal("preset.load", live_doc(), {{"doc", preset_value_of(262145)}}, too_big, view());
  row_cases::expect_refusal("preset.load", live_doc(), {{"json", preset_text_of(307712)}},
                            "unreadable (-32024): Not opened: this Sound is 300.5 KB and a Sound file is at most 256.0 KB",
                            view());
  // One byte past 1048576 the answer speaks of the file and its own limit, so this bound is judged
  // before the smaller one for a Sound.
  row_cases::expect_refusal("preset.load", live_doc(), {{"json", preset_text_of(1048577)}},
                            "unreadable (-32024): Not opened: this file is 1048577 bytes and the limit is 1048576 bytes", view());
  // At the limit both forms open.
  for (const json& params :
       {json{{"json", preset_text_of(262144)}}, json{{"doc", preset_value_of(262144, written_pad_preset())}}}) {
    // The doc is padded from the written form, so it stays at the limit when it is written back
    // with all its rows.
    const CommandResult<json> record = preset_load_apply(live_doc(), params, view());
    EXPECT_TRUE(record.has_value()) << record.error().text();
  }
  // A document of two rows at the limit is written back with all of them,
  // beyond it; its own size is the one held to the limit, so it opens.
  const CommandResult<json> grows = preset_load_apply(live_doc(), {{"doc", preset_value_of(262144)}}, view());
  EXPECT_TRUE(grows.has_value()) << grows.error().text();
}

TEST(PresetLoad, ReportsWhatTheOpenerLeftOut) {
  // A scale that fails its check and a route the conversion refuses: the
  // Sound loads without them, and the record says so in the opener's order.
  json preset = pad_preset();
  preset["scale"] = json::array({13});
  preset["routes"] = json_from_text(R"([{"dst":"a.f1.cut","slot":99,"src":"lfo.1"}])");
  const CommandResult<json> record = roundtrip::check_row(row(), live_doc(), {{"doc", preset}}, view());
  ASSERT_TRUE(record.has_value()) << record.error().text();
  // A route is noted by its slot and the scale by its member name.
  EXPECT_TRUE(json_identical(record->at("what").at("notes"), json_from_text(R"(["route 99","scale"])")));
  const WorkingDoc after = redone(live_doc(), *record);
  // The failed part is missing altogether; no default takes its place in the sections.
  EXPECT_FALSE(after.sections.contains("scale"));
  // The sentence stays what it was.
  EXPECT_EQ(row().describe(*record, view()), "Loaded Pad");
}

TEST(PresetLoad, DescribesFromTheRecordAlone) {
  // The count matters only when it is stored as an integer above 1, so 3.0, -3 and "3" all read as
  // a single load. Apply does accept 3.0, but it stores 3, so its own records keep their count. A
  // name that is missing or not text shows as a question mark, and a name outside "what" is not
  // used.
  const struct {
    const char* record;
    const char* sentence;
  } cases[] = {
      {R"({"what":{"name":"Pad","count":3,"text":null}})", "Browsed 3 Sounds \u00b7 Pad"},
      {R"({"what":{"name":"Pad","count":1}})", "Loaded Pad"},
      {R"({"what":{"name":"Pad","count":3,"text":"Mine"}})", "Mine"},
      {R"({"what":{"name":"Pad","count":3.0}})", "Loaded Pad"},
      {R"({"what":{"name":"Pad","count":-3}})", "Loaded Pad"},
      {R"({"what":{"name":"Pad","count":"3"}})", "Loaded Pad"},
      {R"({"what":{"name":"Pad","count":0}})", "Loaded Pad"},
      {R"({"what":{"count":2}})", "Browsed 2 Sounds \u00b7 ?"},
      {R"({"what":{"name":7,"text":8}})", "Loaded ?"},
      {R"({"name":"Pad","count":3})", "Loaded ?"},
      {R"({"what":null})", "Loaded ?"},
      {"[]", "Loaded ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(preset_load_describe(json_from_text(c.record), view()), c.sentence);
  }
}

TEST(PresetLoad, AMalformedRecordReplaysNothing) {
  // Redo needs a text name and objects for params and ext. Undo needs prev, and its message tells
  // the two faults apart: (prev) when the member is missing, (state) when it is there but is no
  // document. The record calls its own name "name", while the document inside prev calls it
  // "preset".
  const struct {
    const char* record;
    bool redo;
    const char* error;
  } cases[] = {
      {R"({"name":"A","params":{}})", true, "the row's payload is malformed (state)"},
      {R"({"params":{},"ext":{}})", true, "the row's payload is malformed (state)"},
      {R"({"name":"A","params":[],"ext":{}})", true, "the row's payload is malformed (state)"},
      {R"({"name":"A","params":{},"ext":5})", true, "the row's payload is malformed (state)"},
      {"[]", true, "the row's payload is malformed (state)"},
      {R"({"name":"A","params":{},"ext":{}})", false, "the row's payload is malformed (prev)"},
      {R"({"prev":null})", false, "the row's payload is malformed (state)"},
      {R"({"prev":{"preset":"A","params":{},"ext":null}})", false, "the row's payload is malformed (state)"},
      {"5", false, "the row's payload is malformed (prev)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    WorkingDoc doc = live_doc();
    const json record = json_from_text(c.record);
    // Redo and undo take the same arguments, so the flag picks which of them to call.
    const CommandResult<void> done = (c.redo ? row().redo : row().undo)(doc, record, view());
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), invalid_params(c.error));
    // The record must be judged before anything is written, or a bad ext would leave the name and
    // params already replaced.
    EXPECT_EQ(working_doc_text(doc), working_doc_text(live_doc()));
  }
}

TEST(PresetLoad, TheJsonFormCarriesTheWholeDocument) {
  WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"a":1.5,"b":-0.0},"sections":{"seed":3,"x":[1,{"y":null}]}})");
  // JSON has no form for NaN or infinity, so both are written as null. Since null reads back as 0,
  // such values do not survive the trip.
  doc.params["nan"] = std::numeric_limits<double>::quiet_NaN();
  doc.params["inf"] = -std::numeric_limits<double>::infinity();
  const json form = working_doc_to_json(doc);
  EXPECT_EQ(common::to_json_text(form),
            R"({"ext":{"seed":3,"x":[1,{"y":null}]},"params":{"a":1.5,"b":-0.0,"inf":null,"nan":null},"preset":"Pad"})");

  // Reading replaces everything; a member that is no number reads as 0.
  WorkingDoc target = doc_from_text(R"({"name":"Old","params":{"gone":1.0},"sections":{"gone":1}})");
  // The old name, the parameter and the section called "gone" all disappear, ext becomes the
  // sections, and the unknown member "other" is ignored. The integer 2 is read as the double 2.0.
  ASSERT_TRUE(working_doc_from_json(target, json_from_text(
                                                R"({"preset":"New","params":{"a":2,"b":"x","c":null,"d":1e300},)"
                                                R"("ext":{"s":{"t":1}},"other":5})"))
                  .has_value());
  EXPECT_EQ(working_doc_text(target),
            working_doc_text(doc_from_text(R"({"name":"New","params":{"a":2.0,"b":0.0,"c":0.0,"d":1e300},)"
                                           R"("sections":{"s":{"t":1}}})")));
}

// A generated Sound document under the header of a preset.
json generated_preset(roundtrip::CommandGenerator& sounds, bool set_aside_rows) {
  json document = sounds.sound_document(set_aside_rows);
  // update overwrites these four members if the generator has set them and leaves the rest of the
  // document alone.
  document.update(json{{"format", "velmor.state"}, {"product", "velmor-pellam"}, {"schema", 1}, {"kind", "preset"}});
  return document;
}

TEST(PresetLoad, GeneratedDocumentsComeBackByteForByte) {
  roundtrip::DocGenerator docs;
  roundtrip::CommandGenerator sounds;
  for (int i = 0; i < 40; ++i) {
    // A new live document is drawn in each round and shared by its three sources, so the trace
    // needs the round number to find a failing one.
    const WorkingDoc live = docs.next();
    SCOPED_TRACE(i);
    // The two remainders vary the flag independently: rounds 0 to 3 already give it to both
    // generated documents, to neither, to the doc alone and to the json alone.
    const json sources[] = {{{"builtin", "Init"}},
                            {{"doc", generated_preset(sounds, i % 2 == 0)}},
                            {{"json", common::to_json_text(generated_preset(sounds, i % 3 == 0))}, {"count", 2}}};
    for (const json& params : sources) {
      const CommandResult<json> record = roundtrip::check_row(row(), live, params, view());
      // A refusal is recorded without ending the test, so the other sources and later rounds still
      // run.
      EXPECT_TRUE(record.has_value()) << record.error().text();
    }
  }
}

}  // namespace preset_load_cases
}  // namespace pellam
