/*
 * Drives the var.store command from JSON text. var_store_apply turns a const document and params
 * into a payload, and var_store_redo and var_store_undo play that payload forwards and backwards
 * on a copy. The same requests also go through run_sound_command, which supplies the base itself
 * and adds a sentence for the user. Results are compared as compact JSON text, so the spelling of
 * a number and the set of members both count. Later tests hand the replay functions malformed or
 * stray payloads and look at what is left in the document.
 */
#include "engine/pellam/pellam-model/variation_store.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::variation_store_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The lookup result is dereferenced at once, so the table has to hold a row under exactly this
// name.
const CommandRow& store_row() { return *find_sound_command(sound_command_table(), "var.store"); }

// A missing section and an empty one are different outcomes: the first gives "absent", the second
// "[]". Undoing a first store must reach the first, while the stray replay further down ends in
// the second.
std::string section_text(const WorkingDoc& doc, const std::string& name) {
  const auto found = doc.sections.find(name);
  return found == doc.sections.end() ? "absent" : common::to_json_text(found->second);
}

// Two stored Variations over a base at the defaults ("base" {} reads as
// every row at its default), and a live Sound that differs from the base in
// one resonance.
const WorkingDoc& stored_doc() {
  // Built once and shared, so a test that changes the document works on a copy. Numbers 1 and 3
  // are filled and 2 is empty, which serves both the overwrite cases and the "nothing to rename"
  // refusal. The extra "tag" tells the operations apart: rename keeps it, store drops it.
  static const WorkingDoc doc = doc_from_text(
      R"({"params":{"a.f1.res":0.5},"sections":{"base":{},"variations":[)"
      R"({"n":1,"name":"Lead","params":{"a.f1.res":0.25}},)"
      R"({"n":3,"name":"Soft","params":{"a.f1.res":0.75},"tag":"x"}]}})");
  return doc;
}

// Ten long routes and nothing else in the live Sound: 8560 bytes as
// Variation 1 (see the size check's own cases).
WorkingDoc oversized_doc() {
  WorkingDoc doc = stored_doc();
  doc.params.clear();
  json routes = json::array();
  for (int slot = 1; slot <= 10; ++slot) {
    // Each row is 51 bytes plus its note: 851 here, and 852 for slot 10. With nine commas and two
    // brackets the array comes to 8522 bytes, and the number, the name and the "routes" key add
    // 38.
    routes.push_back(json{{"dst", "a.f1.cut"}, {"note", std::string(800, 'x')}, {"slot", slot}, {"src", "lfo.1"}});
  }
  doc.sections["routes"] = routes;
  // With the old rows in place the store would take over the name "Lead" instead of "Variation 1",
  // seven bytes fewer, and the refusal would no longer read 8560.
  doc.sections.erase("variations");
  return doc;
}

// The params as the dispatcher hands them on: with the document's base.
json with_base(const WorkingDoc& doc, json params) {
  // at() throws when the document has no base, so this helper is for documents that carry one.
  // Params that are not an object pass through unchanged, because a named member cannot be set on
  // an array or a text.
  if (params.is_object()) params["base"] = doc.sections.at("base");
  return params;
}

// Neither the document nor the params carry a base here, and 0.5 still counts as a difference and
// is kept in the row.
TEST(VarStore, FirstStoreIntoADocumentWithoutVariationsIsUndoneToNoSection) {
  const WorkingDoc doc = doc_from_text(R"({"params":{"a.f1.res":0.5}})");
  const auto payload = roundtrip::check_row(store_row(), doc, json_from_text(R"({"n":2})"), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  // "size" is the byte length of the compact "new" row, 54 here, and "controls" counts its single
  // param. "old" is null because number 2 was empty.
  EXPECT_EQ(common::to_json_text(*payload),
            R"({"controls":1,"n":2,"name":"Variation 2","op":"store","size":54,)"
            R"("variation":{"new":{"n":2,"name":"Variation 2","params":{"a.f1.res":0.5}},"old":null},)"
            R"("variations_absent":true})");
  WorkingDoc redone = doc;
  ASSERT_TRUE(var_store_redo(redone, *payload, param_table_view()));
  EXPECT_EQ(section_text(redone, "variations"), R"([{"n":2,"name":"Variation 2","params":{"a.f1.res":0.5}}])");
  // Taking row 2 out leaves an empty list, and variations_absent in the payload is what makes undo
  // drop the section instead of leaving "[]".
  ASSERT_TRUE(var_store_undo(redone, *payload, param_table_view()));
  EXPECT_EQ(section_text(redone, "variations"), "absent");
}

// Members that an operation does not use are ignored, even when malformed: rename passes over
// "morph":5, and corner passes over its own "corners" and "name". An "op" that is not text counts
// as store, while a given morph turns the store into a "blend" payload.
TEST(VarStore, StoresBlendsRenamesAndPlacesCornersWithExactPayloads) {
  // params, payload, "variations" and "corners" after redo, sentence.
  const char* kStored = R"([{"n":1,"name":"Lead","params":{"a.f1.res":0.25}},)"
                        R"({"n":3,"name":"Soft","params":{"a.f1.res":0.75},"tag":"x"}])";
  const char* kLead = R"({"n":1,"name":"Lead","params":{"a.f1.res":0.25}})";
  const char* kSoft = R"({"n":3,"name":"Soft","params":{"a.f1.res":0.75},"tag":"x"})";
  // Payload corners count from 0 and sentences from 1, so corner 3 gives [1,2,3,0] and "Corner 4".
  // A document without corners starts from [1,2,3,4], which is where the untouched three come
  // from. The sentence puts the name after the number, so a default name reads "Variation 4
  // Variation 4" and an empty one adds nothing.
  const std::string cases_text[][5] = {
      // A filled number keeps its name; the row holds the live difference.
      {R"({"n":1})",
       std::string(R"({"controls":1,"n":1,"name":"Lead","op":"store","size":47,"variation":{"new":)"
                   R"({"n":1,"name":"Lead","params":{"a.f1.res":0.5}},"old":)") +
           kLead + R"(},"variations_absent":false})",
       std::string(R"([{"n":1,"name":"Lead","params":{"a.f1.res":0.5}},)") + kSoft + "]", "absent",
       "Stored Variation 1 Lead"},
      {R"({"n":1,"name":"Bright"})",
       std::string(R"({"controls":1,"n":1,"name":"Bright","op":"store","size":49,"variation":{"new":)"
                   R"({"n":1,"name":"Bright","params":{"a.f1.res":0.5}},"old":)") +
           kLead + R"(},"variations_absent":false})",
       std::string(R"([{"n":1,"name":"Bright","params":{"a.f1.res":0.5}},)") + kSoft + "]", "absent",
       "Stored Variation 1 Bright"},
      // An empty name is no name; a stored row carries no foreign member.
      {R"({"n":3,"name":"","op":5})",
       std::string(R"({"controls":1,"n":3,"name":"Soft","op":"store","size":47,"variation":{"new":)"
                   R"({"n":3,"name":"Soft","params":{"a.f1.res":0.5}},"old":)") +
           kSoft + R"(},"variations_absent":false})",
       std::string("[") + kLead + R"(,{"n":3,"name":"Soft","params":{"a.f1.res":0.5}}])", "absent",
       "Stored Variation 3 Soft"},
      // Corner 2 (x 1, y 0) is Variation 3: the blend is its state, not
      // the live Sound's.
      {R"({"n":4,"morph":{"x":1,"y":0},"corners":[0,3,0,0],"op":"store"})",
       R"({"controls":1,"morph":{"corners":[0,3,0,0],"percent":[0,100,0,0],"x":1.0,"y":0.0},)"
       R"("n":4,"name":"Variation 4","op":"blend","size":55,"variation":{"new":)"
       R"({"n":4,"name":"Variation 4","params":{"a.f1.res":0.75}},"old":null},"variations_absent":false})",
       std::string("[") + kLead + "," + kSoft + R"(,{"n":4,"name":"Variation 4","params":{"a.f1.res":0.75}}])",
       "absent", "Stored Morph blend as Variation 4 Variation 4"},
      // Rename keeps every other member, "tag" too.
      {R"({"op":"rename","n":3,"name":"Quiet","morph":5})",
       std::string(R"({"n":3,"name":"Quiet","op":"rename","variation":{"new":)"
                   R"({"n":3,"name":"Quiet","params":{"a.f1.res":0.75},"tag":"x"},"old":)") +
           kSoft + R"(},"variations_absent":false})",
       std::string("[") + kLead + R"(,{"n":3,"name":"Quiet","params":{"a.f1.res":0.75},"tag":"x"}])", "absent",
       "Renamed Variation 3 Quiet"},
      {R"({"op":"rename","n":1,"name":""})",
       std::string(R"({"n":1,"name":"","op":"rename","variation":{"new":)"
                   R"({"n":1,"name":"","params":{"a.f1.res":0.25}},"old":)") +
           kLead + R"(},"variations_absent":false})",
       std::string(R"([{"n":1,"name":"","params":{"a.f1.res":0.25}},)") + kSoft + "]", "absent",
       "Renamed Variation 1"},
      // The base needs no row; a document without corners had none.
      {R"({"op":"corner","corner":3,"n":0,"name":"ignored"})",
       R"({"corner":3,"corners":{"new":[1,2,3,0],"old":null},"n":0,"name":"","op":"corner"})", kStored,
       "[1,2,3,0]", "Corner 4 now Variation 0"},
      {R"({"op":"corner","corner":0.0,"n":3,"corners":[8,8,8,8]})",
       R"({"corner":0,"corners":{"new":[3,2,3,4],"old":null},"n":3,"name":"Soft","op":"corner"})", kStored,
       "[3,2,3,4]", "Corner 1 now Variation 3"},
  };
  for (const auto& c : cases_text) {
    SCOPED_TRACE(c[0]);
    const json params = with_base(stored_doc(), json_from_text(c[0]));
    const auto payload = roundtrip::check_row(store_row(), stored_doc(), params, param_table_view());
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(common::to_json_text(*payload), c[1]);

    // The dispatcher's road gives the same payload, document and sentence.
    WorkingDoc doc = stored_doc();
    // The params go in without a base here. stored_doc already keeps one at the defaults; a base
    // made from the live Sound would equal it, and 0.5 would drop out of the stored row.
    const auto record = run_sound_command(doc, "var.store", json_from_text(c[0]), param_table_view());
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(common::to_json_text(record->payload), c[1]);
    EXPECT_EQ(section_text(doc, "variations"), c[2]);
    EXPECT_EQ(section_text(doc, "corners"), c[3]);
    EXPECT_EQ(record->sentence, c[4]);

    // Undo works from the recorded payload alone. To match the starting text it must bring back
    // the "tag" that a store over Variation 3 dropped, and remove a corners section that was not
    // there before.
    WorkingDoc undone = doc;
    ASSERT_TRUE(var_store_undo(undone, record->payload, param_table_view()));
    EXPECT_EQ(working_doc_text(undone), working_doc_text(stored_doc()));
  }
}

TEST(VarStore, CornerUndoPutsBackTheSectionAsItStood) {
  WorkingDoc doc = stored_doc();
  // The command below writes over the very corner that holds "x". The new list therefore gets 1 in
  // that place, while the old side has to keep the text so that undo can put it back unrepaired.
  doc.sections["corners"] = json_from_text(R"([1,2,"x",4])");
  const auto payload =
      roundtrip::check_row(store_row(), doc, json_from_text(R"({"op":"corner","corner":2,"n":1})"), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  // A malformed corner reads as the base; the old side is the section as
  // it stood.
  EXPECT_EQ(common::to_json_text((*payload)["corners"]), R"({"new":[1,2,1,4],"old":[1,2,"x",4]})");
}

// The order of the steps matters: the base is fixed by the first command, and the live Sound is
// changed after it.
TEST(VarStore, TheDispatcherStoresAgainstTheBaseItKeeps) {
  WorkingDoc doc = doc_from_text(R"({"params":{"a.f1.res":0.5}})");
  // The first Variations command makes the base from the live Sound.
  auto first = run_sound_command(doc, "var.store", json_from_text(R"({"n":1})"), param_table_view());
  ASSERT_TRUE(first) << first.error();
  // The base was just taken from this same Sound, so nothing differs and the row holds no "params"
  // at all.
  EXPECT_EQ(section_text(doc, "variations"), R"([{"n":1,"name":"Variation 1"}])");
  EXPECT_EQ(first->sentence, "Stored Variation 1 Variation 1");
  // The base still holds 0.5, so 0.75 is a difference in the second row. If each store made the
  // base anew, this row would come out as bare as the first.
  doc.params["a.f1.res"] = 0.75;
  auto second = run_sound_command(doc, "var.store", json_from_text(R"({"n":2,"name":"Up"})"), param_table_view());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(section_text(doc, "variations"),
            R"([{"n":1,"name":"Variation 1"},{"n":2,"name":"Up","params":{"a.f1.res":0.75}}])");
}

// Each refusal is checked on both roads with the same expected text, once from var_store_apply and
// once from the dispatcher.
TEST(VarStore, RefusalsNameTheirFaultAndLeaveTheDocumentAlone) {
  struct Case {
    const char* params;
    const char* error;
    // Set by the size case alone; the other cases leave it out of their braces and get false.
    bool oversized = false;
  };
  // Several cases fix the order of the checks. With n 0 and a null morph the number is named
  // first, and with y 2 and three corners the morph is named before the corners. "blend" is a
  // payload's op but not one that a request may use. Rename needs a text name, though an empty one
  // passes, and corner allows n 0 where store and rename start at 1.
  const Case cases[] = {
      {R"({"op":"blend","n":2})", "invalid params (-32602): op is store, rename or corner (not blend)"},
      {R"({"op":"Store","n":2})", "invalid params (-32602): op is store, rename or corner (not Store)"},
      {R"({})", "invalid params (-32602): n is required (a Variation number from 1 to 8)"},
      {R"({"n":"3"})", "invalid params (-32602): n is required (a Variation number from 1 to 8)"},
      {R"({"n":3.5})", "invalid params (-32602): n is required (a Variation number from 1 to 8)"},
      {R"({"n":9})", "invalid params (-32602): n is a Variation number from 1 to 8"},
      {R"({"n":0,"morph":null})", "invalid params (-32602): n is a Variation number from 1 to 8"},
      {R"({"n":2,"name":"abcdefghijklm"})",
       "invalid params (-32602): a Variation name is at most 12 characters (13 given)"},
      {R"({"n":2,"morph":{"x":0.5}})", "invalid params (-32602): morph.y is a number from 0 to 1"},
      {R"({"n":2,"morph":null})", "invalid params (-32602): morph.x is a number from 0 to 1"},
      {R"({"n":2,"morph":{"x":0.5,"y":0.5},"corners":[1,2,3]})",
       "invalid params (-32602): corners are four Variation numbers from 0 to 8"},
      {R"({"n":2,"morph":{"x":0.5,"y":2},"corners":[1,2,3]})",
       "invalid params (-32602): morph.y is a number from 0 to 1"},
      {R"({"op":"rename","n":1})", "invalid params (-32602): name is required to rename"},
      {R"({"op":"rename","n":1,"name":5})", "invalid params (-32602): name is required to rename"},
      {R"({"op":"rename","n":0,"name":"x"})", "invalid params (-32602): n is a Variation number from 1 to 8"},
      {R"({"op":"rename","n":1,"name":"abcdefghijklm"})",
       "invalid params (-32602): a Variation name is at most 12 characters (13 given)"},
      {R"({"op":"rename","n":2,"name":"x"})", "not-found (-32023): Variation 2 is empty: nothing to rename"},
      {R"({"op":"corner","corner":4,"n":1})", "invalid params (-32602): corner is 0 to 3, bottom left to top right"},
      {R"({"op":"corner","corner":1.5,"n":1})", "invalid params (-32602): corner is 0 to 3, bottom left to top right"},
      {R"({"op":"corner","n":1})", "invalid params (-32602): corner is 0 to 3, bottom left to top right"},
      {R"({"op":"corner","corner":1,"n":9})", "invalid params (-32602): n is a Variation number from 0 to 8"},
      {R"({"op":"corner","corner":1,"n":5})",
       "not-found (-32023): Variation 5 is empty: store it before putting it on a corner"},
      {R"({"n":1})",
       "limit (-32021): Variation 1 would take 8560 bytes; a Variation holds at most 8192 (about 9 controls). "
       "Save this as a new Sound instead.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const WorkingDoc doc = c.oversized ? oversized_doc() : stored_doc();
    const auto applied = var_store_apply(doc, with_base(doc, json_from_text(c.params)), param_table_view());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), c.error);

    // The dispatcher takes a document it may change, so it gets a copy and doc stays as the
    // measure. Equal text afterwards means that a refusal left no half-made change behind.
    WorkingDoc run = doc;
    const auto record = run_sound_command(run, "var.store", json_from_text(c.params), param_table_view());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.error);
    EXPECT_EQ(working_doc_text(run), working_doc_text(doc));
  }
}

// Replay reads payloads without going through apply, so it has to check their shape itself, and
// before it changes anything.
TEST(VarStoreReplay, MalformedPayloadsAreRefusedWithoutATrace) {
  struct Case {
    const char* payload;
    const char* message;
  };
  // A corner row is asked for its corners and not for n. The others are asked for a whole n first
  // and for "variation" second, so {"op":"rename","n":2} gets as far as the second message. An
  // array has no members and fails on n.
  const Case cases[] = {
      {R"({"op":"corner","corner":1})", "a corner row keeps its corners"},
      {R"({"variation":{"new":null,"old":null}})", "a Variation row keeps its n"},
      {R"({"n":2.5,"variation":{}})", "a Variation row keeps its n"},
      {R"({"n":"2","variation":{}})", "a Variation row keeps its n"},
      {R"({"op":"rename","n":2})", "a Variation row keeps the Variation"},
      {R"([2])", "a Variation row keeps its n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Both directions must refuse with the same message, each on a fresh document, so a trace left
    // by redo cannot hide in the undo pass.
    for (const bool redo : {true, false}) {
      WorkingDoc doc = stored_doc();
      const json payload = json_from_text(c.payload);
      const auto done = redo ? var_store_redo(doc, payload, param_table_view())
                             : var_store_undo(doc, payload, param_table_view());
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), invalid_params(c.message));
      EXPECT_EQ(working_doc_text(doc), working_doc_text(stored_doc()));
    }
  }
}

// Writing the rows back filters the list. Of the five entries in kRows only number 2 is a row of 1
// to 8, so the others go at the first store and its undo does not bring them back.
TEST(VarStoreReplay, KeepsOnlyNumbersOneToEightButACornerLeavesTheRowsAlone) {
  const char* kRows = R"([{"n":0},{"n":2,"name":"Two"},{"n":9},{"n":"3"},7])";
  WorkingDoc doc = doc_from_text(std::string(R"({"sections":{"variations":)") + kRows + "}}");
  // This payload has no variations_absent, and replay accepts that.
  const json store = json_from_text(R"({"n":1,"op":"store","variation":{"new":{"n":1,"name":"One"},"old":null}})");
  WorkingDoc redone = doc;
  ASSERT_TRUE(var_store_redo(redone, store, param_table_view()));
  EXPECT_EQ(section_text(redone, "variations"), R"([{"n":1,"name":"One"},{"n":2,"name":"Two"}])");
  ASSERT_TRUE(var_store_undo(redone, store, param_table_view()));
  EXPECT_EQ(section_text(redone, "variations"), R"([{"n":2,"name":"Two"}])");

  // A side that is no row of 1..8 leaves nothing behind either.
  const json stray = json_from_text(R"({"n":2,"variation":{"new":{"n":12},"old":5}})");
  WorkingDoc strayed = doc;
  ASSERT_TRUE(var_store_redo(strayed, stray, param_table_view()));
  EXPECT_EQ(section_text(strayed, "variations"), "[]");

  // The payload has neither n nor "corner": the two lists are enough. The rows come out letter for
  // letter as kRows, strays included, because a corner replay does not rewrite them. A null old
  // side makes undo erase the section.
  const json corner = json_from_text(R"({"op":"corner","corners":{"new":[2,2,2,2],"old":null}})");
  WorkingDoc cornered = doc;
  ASSERT_TRUE(var_store_redo(cornered, corner, param_table_view()));
  EXPECT_EQ(section_text(cornered, "variations"), kRows);
  EXPECT_EQ(section_text(cornered, "corners"), "[2,2,2,2]");
  ASSERT_TRUE(var_store_undo(cornered, corner, param_table_view()));
  EXPECT_EQ(section_text(cornered, "corners"), "absent");
}

// A document can hold the same number twice. The first row lends its name and becomes the old
// side, and redo takes out both before adding one.
TEST(VarStore, TwoRowsOfOneNumberReplaceTheFirstAndLeaveOne) {
  const WorkingDoc doc =
      doc_from_text(R"({"sections":{"variations":[{"n":2,"name":"A"},{"n":2,"name":"B"}]}})");
  const auto payload = var_store_apply(doc, json_from_text(R"({"n":2})"), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(common::to_json_text((*payload)["variation"]["old"]), R"({"n":2,"name":"A"})");
  WorkingDoc redone = doc;
  ASSERT_TRUE(var_store_redo(redone, *payload, param_table_view()));
  // The single row equals the old "A" because the document has no params to keep.
  EXPECT_EQ(section_text(redone, "variations"), R"([{"n":2,"name":"A"}])");
  // The payload remembers one old row, so undo gives back "A" and not "B".
  ASSERT_TRUE(var_store_undo(redone, *payload, param_table_view()));
  EXPECT_EQ(section_text(redone, "variations"), R"([{"n":2,"name":"A"}])");
}

}  // namespace
}  // namespace pellam::variation_store_tests
