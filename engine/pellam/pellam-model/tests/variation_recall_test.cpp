/*
 * Runs var.recall, which lays a stored Variation, the base or a morph of four corners over the
 * live Sound, and var.rebase, which makes the live Sound the new base. Many cases go two ways:
 * through the command's table row with roundtrip::check_row, and through run_sound_command on a
 * copy of a shared document. Payloads are compared as JSON text, and payloads of a rebase are also
 * fed to its redo and undo functions. Tests of refused input compare the whole document before and
 * after, so a change made halfway would show.
 */
#include "engine/pellam/pellam-model/variation_recall.h"

#include <string>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::variation_recall_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The name must be in the command table, since the result of the lookup is dereferenced directly.
const CommandRow& row_named(std::string_view name) { return *find_sound_command(sound_command_table(), name); }

// The word absent cannot be mistaken for a section's content: a section holding that text would be
// written with quotes.
std::string section_text(const WorkingDoc& doc, const std::string& name) {
  const auto found = doc.sections.find(name);
  return found == doc.sections.end() ? "absent" : common::to_json_text(found->second);
}

// A base with its own cutoff (and a pad position no recall may take), two
// stored Variations, and a live Sound with the pad away from the centre.
const WorkingDoc& recall_doc() {
  // Built once and shared by the tests as const; a test that changes the document works on its own
  // copy. xy.x has three different values, 0.3 live, 0.9 in the base and 0.1 in Variation 3, so a
  // test can tell where a pad position came from.
  static const WorkingDoc doc = doc_from_text(
      R"({"params":{"a.f1.res":0.5,"xy.x":0.3,"xy.mode":1},"sections":{)"
      R"("base":{"params":{"a.f1.cut":1000.0,"xy.x":0.9}},"variations":[)"
      R"({"n":1,"name":"Lead","params":{"a.f1.res":0.25}},)"
      R"({"n":3,"name":"Soft","params":{"a.f1.res":0.75,"xy.x":0.1},"tag":"x",)"
      R"("routes":[{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}]}]}})");
  return doc;
}

// Calls that go straight to the row's functions pass the base inside the params, while those
// through run_sound_command leave it out. The document must have a base, as at() throws otherwise.
// Params that are not an object come back unchanged.
json with_base(const WorkingDoc& doc, json params) {
  if (params.is_object()) params["base"] = doc.sections.at("base");
  return params;
}

// The state a document plays, as text: what two recalls compare.
std::string played(const WorkingDoc& doc) { return common::to_json_text(SoundState::to_json(SoundState::from_doc(doc))); }

WorkingDoc recalled(const WorkingDoc& doc, std::string_view params) {
  WorkingDoc copy = doc;
  const auto record = run_sound_command(copy, "var.recall", json_from_text(params), param_table_view());
  // EXPECT and not ASSERT: the fatal form returns without a value and cannot be used in a function
  // that returns a document.
  EXPECT_TRUE(record) << record.error();
  return copy;
}

// A recall starts from the base, so Variation 1 brings the base's cutoff of 1000 along with its
// own resonance of 0.25. The payload lists only keys that change, and an old value of null means
// that the live document had none. Recalling 0 takes the resonance back to 0.0, because the base
// does not set it. A list of corners has no effect without a morph.
TEST(VarRecall, RecallsAVariationOrTheBaseAndKeepsThePad) {
  struct Case {
    const char* params;
    const char* payload;
    const char* routes;  // after redo
    const char* sentence;
  };
  const Case cases[] = {
      {R"({"n":1})",
       R"({"n":1,"name":"Lead","params":[{"key":"a.f1.cut","new":1000.0,"old":null},)"
       R"({"key":"a.f1.res","new":0.25,"old":0.5}]})",
       "absent", "Recalled Variation 1"},
      // The row's own pad position plays no part.
      {R"({"n":3.0,"corners":[1]})",
       R"({"n":3,"name":"Soft","params":[{"key":"a.f1.cut","new":1000.0,"old":null},)"
       R"({"key":"a.f1.res","new":0.75,"old":0.5}],)"
       R"("routes":{"absent":true,"added":[{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}],"removed":[]}})",
       R"([{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}])", "Recalled Variation 3"},
      {R"({"n":0})",
       R"({"n":0,"name":"base","params":[{"key":"a.f1.cut","new":1000.0,"old":null},)"
       R"({"key":"a.f1.res","new":0.0,"old":0.5}]})",
       "absent", "Recalled the base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto payload = roundtrip::check_row(row_named("var.recall"), recall_doc(),
                                              with_base(recall_doc(), json_from_text(c.params)), param_table_view());
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(common::to_json_text(*payload), c.payload);

    // The same recall by the second way, on a fresh copy; it must give the identical payload
    // although the base is not passed in.
    WorkingDoc doc = recall_doc();
    const auto record = run_sound_command(doc, "var.recall", json_from_text(c.params), param_table_view());
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(common::to_json_text(record->payload), c.payload);
    EXPECT_EQ(record->sentence, c.sentence);
    EXPECT_EQ(section_text(doc, "routes"), c.routes);
    // The live 0.3 stays; neither the base's 0.9 nor the 0.1 of Variation 3 gets in.
    EXPECT_EQ(doc.params.at("xy.x"), 0.3);
    EXPECT_EQ(doc.params.at("xy.mode"), 1.0);
    // The Variations, corners and base stay as they were.
    for (const char* section : {"base", "variations", "corners"}) {
      EXPECT_EQ(section_text(doc, section), section_text(recall_doc(), section)) << section;
    }
  }
}

// With a morph the n is not even checked: the text "x" would be refused in a plain recall. When no
// corners are given they are 1, 2, 3 and 4, and the middle point weighs each of them 0.25.
TEST(VarRecall, AMorphPointBlendsTheCornersAndIgnoresN) {
  const json params = json_from_text(R"({"n":"x","morph":{"x":0.5,"y":0.5}})");
  const auto payload =
      roundtrip::check_row(row_named("var.recall"), recall_doc(), with_base(recall_doc(), params), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_FALSE(payload->contains("n"));
  EXPECT_EQ(common::to_json_text((*payload)["percent"]), "[25,25,25,25]");
  const json& morph = (*payload)["morph"];
  EXPECT_EQ(common::to_json_text(morph["corners"]), "[1,2,3,4]");
  EXPECT_EQ(common::to_json_text(morph["weights"]), "[0.25,0.25,0.25,0.25]");
  EXPECT_EQ(common::to_json_text(morph["x"]), "0.5");
  EXPECT_EQ(common::to_json_text(morph["y"]), "0.5");
  ASSERT_TRUE(morph["held"].is_array());
  EXPECT_EQ(morph["held"].size(), 4u);
  EXPECT_TRUE(morph["held_keys"].is_array());

  WorkingDoc doc = recall_doc();
  const auto record = run_sound_command(doc, "var.recall", params, param_table_view());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->sentence, "Recalled Morph \u00b7 25, 25, 25, 25%");
  // Lead 0.25, the base 0, Soft 0.75 and the empty fourth corner (the base):
  // a quarter of each on a linear row.
  EXPECT_EQ(doc.params.at("a.f1.res"), 0.25);
  // No corner has a cutoff of its own, so all four bring 1000 from the base and the blend is 1000
  // as well.
  EXPECT_EQ(doc.params.at("a.f1.cut"), 1000.0);
  EXPECT_EQ(doc.params.at("xy.x"), 0.3);
}

// The range of n is checked before the lookup, so 9 is an invalid parameter while 8 is a valid
// number with nothing stored. A morph that is given must be valid even beside a good n, and
// corners, ignored in a plain recall, must be four once there is a morph.
TEST(VarRecall, RefusalsLeaveTheDocumentAlone) {
  struct Case {
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {R"({"n":2})", "not-found (-32023): Variation 2 is empty: nothing is stored there"},
      {R"({"n":8})", "not-found (-32023): Variation 8 is empty: nothing is stored there"},
      {R"({})", "invalid params (-32602): n is required (a Variation number from 1 to 8)"},
      {R"({"n":"1"})", "invalid params (-32602): n is required (a Variation number from 1 to 8)"},
      {R"({"n":9})", "invalid params (-32602): n is a Variation number from 0 to 8"},
      {R"({"n":1,"morph":{"x":2}})", "invalid params (-32602): morph.x is a number from 0 to 1"},
      {R"({"n":1,"morph":{"x":0.5,"y":0.5},"corners":[1]})",
       "invalid params (-32602): corners are four Variation numbers from 0 to 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // No base is passed here: these refusals do not depend on one, and both ways give the same
    // text.
    const auto applied = var_recall_apply(recall_doc(), json_from_text(c.params), param_table_view());
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), c.error);
    WorkingDoc doc = recall_doc();
    const auto record = run_sound_command(doc, "var.recall", json_from_text(c.params), param_table_view());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.error);
    EXPECT_EQ(working_doc_text(doc), working_doc_text(recall_doc()));
  }
}

// Keep is the mode when none is given. The live Sound has no cutoff, so a base made from it lacks
// the old 1000, and each row must now carry a.f1.cut itself to sound as before. The tag and the
// pad position of Variation 3 are not taken over.
TEST(VarRebase, KeepRewritesEachRowAgainstTheNewBase) {
  const auto payload = roundtrip::check_row(row_named("var.rebase"), recall_doc(),
                                            with_base(recall_doc(), json::object()), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(common::to_json_text((*payload)["after"]),
            R"([{"n":1,"name":"Lead","params":{"a.f1.cut":1000.0,"a.f1.res":0.25}},)"
            R"({"n":3,"name":"Soft","params":{"a.f1.cut":1000.0,"a.f1.res":0.75},)"
            R"("routes":[{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}]}])");
  // The old rows are stored whole, with the tag and pad position that the rewrite drops, so an
  // undo can bring them back.
  EXPECT_EQ(common::to_json_text((*payload)["before"]), section_text(recall_doc(), "variations"));
  EXPECT_EQ((*payload)["mode"], "keep");
  EXPECT_EQ((*payload)["variations_absent"], false);
  EXPECT_EQ(common::to_json_text((*payload)["base"]["old"]), section_text(recall_doc(), "base"));
  EXPECT_EQ(common::to_json_text((*payload)["base"]["new"]), played(recall_doc()));
}

// The new base equals the old one, so no row needs an extra key, yet the rewrite still removes the
// tag and xy.x. A mode that is not a text counts as keep; a text that is not a known mode is
// refused, as a later test shows.
TEST(VarRebase, KeepOverAnUnchangedBaseDropsForeignMembers) {
  json params = with_base(recall_doc(), json_from_text(R"({"mode":3})"));
  params["new_base"] = recall_doc().sections.at("base");
  const auto payload = roundtrip::check_row(row_named("var.rebase"), recall_doc(), params, param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ((*payload)["mode"], "keep");
  EXPECT_EQ(common::to_json_text((*payload)["after"]),
            R"([{"n":1,"name":"Lead","params":{"a.f1.res":0.25}},)"
            R"({"n":3,"name":"Soft","params":{"a.f1.res":0.75},)"
            R"("routes":[{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}]}])");
}

TEST(VarRebase, FollowLeavesTheRowsAndReplaysOnlyNumbersOneToEight) {
  WorkingDoc doc = recall_doc();
  // A row numbered 9 is no Variation. It is missing from before as well as after, so the redo
  // below writes the section without it.
  doc.sections["variations"].push_back(json_from_text(R"({"n":9,"name":"Stray"})"));
  const auto payload = var_rebase_apply(doc, with_base(doc, json_from_text(R"({"mode":"follow"})")), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_EQ(common::to_json_text((*payload)["after"]), common::to_json_text((*payload)["before"]));
  EXPECT_EQ(common::to_json_text((*payload)["before"]), section_text(recall_doc(), "variations"));
  EXPECT_EQ(var_rebase_describe(*payload, param_table_view()), "Rebased Variations \u00b7 Follow");
  ASSERT_TRUE(var_rebase_redo(doc, *payload, param_table_view()));
  EXPECT_EQ(section_text(doc, "variations"), section_text(recall_doc(), "variations"));
  EXPECT_EQ(section_text(doc, "base"), played(recall_doc()));
}

// A rebase that rewrote the rows but left the document's base behind made
// the next recall lay them over the old base: "keep" then played other
// Sounds than before and "follow" changed nothing. The base moves with the
// rows, in the same step.
TEST(VarRebase, KeepSoundsAsBeforeAndFollowMovesTheBase) {
  // The order of these steps matters. The first store happens without a base, and its Sound, with
  // resonance 0.2, becomes the base as well as Variation 2. The second stores what differs from
  // that base. The last change to 0.9 makes the live Sound unlike both, so the rebase really moves
  // the base.
  WorkingDoc doc = doc_from_text(R"({"params":{"a.f1.res":0.2}})");
  ASSERT_TRUE(run_sound_command(doc, "var.store", json_from_text(R"({"n":2})"), param_table_view()));
  doc.params["a.f1.res"] = 0.6;
  doc.params["a.f1.cut"] = 2000.0;
  ASSERT_TRUE(run_sound_command(doc, "var.store", json_from_text(R"({"n":1})"), param_table_view()));
  doc.params["a.f1.res"] = 0.9;
  const WorkingDoc before = doc;
  const std::string heard_1 = played(recalled(before, R"({"n":1})"));
  const std::string heard_2 = played(recalled(before, R"({"n":2})"));
  // If both Variations played alike, the comparisons below could not tell a mixed-up row from a
  // right one.
  ASSERT_NE(heard_1, heard_2);

  WorkingDoc kept = before;
  const auto keep = run_sound_command(kept, "var.rebase", json_from_text(R"({"mode":"keep"})"), param_table_view());
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(keep->sentence, "Rebased Variations \u00b7 Keep as heard");
  EXPECT_EQ(section_text(kept, "base"), played(before));
  EXPECT_EQ(played(recalled(kept, R"({"n":1})")), heard_1);
  EXPECT_EQ(played(recalled(kept, R"({"n":2})")), heard_2);
  // One undo takes back the rows and the base together.
  ASSERT_TRUE(var_rebase_undo(kept, keep->payload, param_table_view()));
  EXPECT_EQ(working_doc_text(kept), working_doc_text(before));

  WorkingDoc followed = before;
  const auto follow =
      run_sound_command(followed, "var.rebase", json_from_text(R"({"mode":"follow"})"), param_table_view());
  ASSERT_TRUE(follow) << follow.error();
  EXPECT_EQ(section_text(followed, "base"), played(before));
  EXPECT_EQ(section_text(followed, "variations"), section_text(before, "variations"));
  // Variation 2 is the base itself, so it now plays the new base.
  EXPECT_EQ(played(recalled(followed, R"({"n":2})")), played(before));
  // The rows did not change under follow, so this undo has only the base to put back.
  ASSERT_TRUE(var_rebase_undo(followed, follow->payload, param_table_view()));
  EXPECT_EQ(working_doc_text(followed), working_doc_text(before));
}

// A null old base records that there was none, which keeps it apart from an empty one. The params
// are written without with_base, whose at() would throw now that the section is gone.
TEST(VarRebase, WithoutAStoredBaseUndoRemovesTheBaseAgain) {
  WorkingDoc doc = recall_doc();
  doc.sections.erase("base");
  const auto payload =
      roundtrip::check_row(row_named("var.rebase"), doc, json_from_text(R"({"mode":"follow"})"), param_table_view());
  ASSERT_TRUE(payload) << payload.error().text();
  EXPECT_TRUE((*payload)["base"]["old"].is_null());
}

// The mode must match exactly: neither a capital letter nor a trailing space is forgiven. A
// section that holds only strays is treated like a missing one.
TEST(VarRebase, RefusalsLeaveTheDocumentAlone) {
  WorkingDoc empty = recall_doc();
  empty.sections.erase("variations");
  WorkingDoc strays = recall_doc();
  strays.sections["variations"] = json_from_text(R"([{"n":9},{"n":0},"x"])");
  // Ten long routes in the old base and a Variation that is the base: kept
  // over a live Sound without routes it would hold all ten, 549 + 1 +
  // 10 * 800 bytes.
  WorkingDoc oversized = doc_from_text(R"({"sections":{"variations":[{"n":1,"name":"x"}]}})");
  json routes = json::array();
  // A route takes 51 bytes besides its note, so ten with nine commas make 519, and the row around
  // them adds 30: that is the 549. The one byte more is the second digit of slot 10. The sum of
  // 8550 is over the limit of 8192.
  for (int slot = 1; slot <= 10; ++slot) {
    routes.push_back(json{{"dst", "a.f1.cut"}, {"note", std::string(800, 'x')}, {"slot", slot}, {"src", "lfo.1"}});
  }
  oversized.sections["base"] = json{{"routes", routes}};
  struct Case {
    const WorkingDoc* doc;
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {&recall_doc(), R"({"mode":"Keep"})", "invalid params (-32602): mode is keep or follow (not Keep)"},
      {&recall_doc(), R"({"mode":"follow "})", "invalid params (-32602): mode is keep or follow (not follow )"},
      {&empty, R"({"mode":"keep"})", "not-found (-32023): no Variation is stored: there is nothing to rebase"},
      {&empty, R"({"mode":"follow"})", "not-found (-32023): no Variation is stored: there is nothing to rebase"},
      {&strays, R"({})", "not-found (-32023): no Variation is stored: there is nothing to rebase"},
      {&oversized, R"({})",
       "limit (-32021): Keep as heard would make Variation 1 x take 8550 bytes (limit 8192); choose Follow, or trim "
       "the Variation first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    WorkingDoc doc = *c.doc;
    const auto record = run_sound_command(doc, "var.rebase", json_from_text(c.params), param_table_view());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.error);
    EXPECT_EQ(working_doc_text(doc), working_doc_text(*c.doc));
  }
  // Follow does not rewrite the rows, so the small Variation stays small and the document refused
  // above is accepted.
  WorkingDoc followed = oversized;
  EXPECT_TRUE(run_sound_command(followed, "var.rebase", json_from_text(R"({"mode":"follow"})"), param_table_view()));
}

// A redo reads after and an undo reads before, so a payload good for one way can be refused for
// the other. The rows and the base are both checked before anything is written: in the last two
// cases the list is fine, the base is not, and the document still stays as it was.
TEST(VarRebaseReplay, MalformedPayloadsAreRefusedWithoutATrace) {
  struct Case {
    const char* payload;
    // Chooses the direction: true calls the redo, false the undo.
    bool redo;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", true, "a rebase row keeps every Variation"},
      {R"({"after":{"n":1}})", true, "a rebase row keeps every Variation"},
      {R"({"after":[]})", false, "a rebase row keeps every Variation"},
      {R"({"after":[],"base":5})", true, "a rebase row keeps its base"},
      {R"({"before":[],"base":{"new":{}}})", false, "a rebase row keeps its base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    WorkingDoc doc = recall_doc();
    const json payload = json_from_text(c.payload);
    const auto done =
        c.redo ? var_rebase_redo(doc, payload, param_table_view()) : var_rebase_undo(doc, payload, param_table_view());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), invalid_params(c.message));
    EXPECT_EQ(working_doc_text(doc), working_doc_text(recall_doc()));
  }

  // Undo of a rebase of a document without the section takes it away.
  WorkingDoc doc = recall_doc();
  // A payload without a base member is accepted and leaves the document's base alone. The flag
  // variations_absent makes the undo remove the section instead of leaving an empty list there.
  const json payload = json_from_text(R"({"after":[{"n":1}],"before":[],"variations_absent":true})");
  ASSERT_TRUE(var_rebase_undo(doc, payload, param_table_view()));
  EXPECT_EQ(section_text(doc, "variations"), "absent");
  EXPECT_EQ(section_text(doc, "base"), section_text(recall_doc(), "base"));
  // The redo has to work when the section is gone, and creates it again from after.
  ASSERT_TRUE(var_rebase_redo(doc, payload, param_table_view()));
  EXPECT_EQ(section_text(doc, "variations"), R"([{"n":1}])");
}

}  // namespace
}  // namespace pellam::variation_recall_tests
