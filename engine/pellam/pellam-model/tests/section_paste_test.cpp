/*
 * Runs the section.paste command on small documents written as JSON text and compares the refusal
 * or the resulting document, payload and sentence with literals. Bad requests go through
 * expect_refusal with the exact error text. Accepted ones go through redone, whose result carries
 * an ok flag that each test asserts before it reads the rest. The payload's "what" object links
 * the two halves of the command, because describe builds the sentence shown to the user from it.
 */
#include "engine/pellam/pellam-model/section_paste.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-model/tests/section_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::section_paste_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;
using section_cases::doc_with_routes;
using section_cases::redone;
using section_cases::route_in_slot;

// Many rows break more than one rule, and the expected text shows which check comes first. With to
// "nope" and with_routes "yes" the unknown section is reported, so names are looked up before the
// type of with_routes. With from and to both "a.f1" and with_routes "yes" the type is reported, so
// it is checked before the two sections are compared.
TEST(SectionPaste, RefusalsInTheOrderTheyAreChecked) {
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"a.f1.cut":1200.0,"b.lay.on":1.0}})");
  const row_cases::Refusal cases[] = {
      {nullptr, R"(["a.f1","b.f1"])", "invalid params (-32602): the parameters are an object"},
      {nullptr, R"(null)", "invalid params (-32602): the parameters are an object"},
      {nullptr, R"({})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"from":3,"to":"b.f1"})", "invalid params (-32602): from is required (text)"},
      {nullptr, R"({"from":"a.f1"})", "invalid params (-32602): to is required (text)"},
      {nullptr, R"({"from":"a.f1","to":null})", "invalid params (-32602): to is required (text)"},
      {nullptr, R"({"from":"a.s","to":"nope"})", "invalid params (-32602): no such section: a.s"},
      {nullptr, R"({"from":"A.f1","to":"b.f1"})", "invalid params (-32602): no such section: A.f1"},
      {nullptr, R"({"from":"a.f1","to":"nope","with_routes":"yes"})", "invalid params (-32602): no such section: nope"},
      {nullptr, R"({"from":"a.f1","to":"b.f1","with_routes":"yes"})",
       "invalid params (-32602): with_routes is true or false"},
      {nullptr, R"({"from":"a.f1","to":"b.f1","with_routes":1})",
       "invalid params (-32602): with_routes is true or false"},
      {nullptr, R"({"from":"a.f1","to":"a.f1","with_routes":"yes"})",
       "invalid params (-32602): with_routes is true or false"},
      {nullptr, R"({"from":"a.f1","to":"a.f1"})", "invalid params (-32602): Paste: from and to are the same section"},
      {nullptr, R"({"from":"a","to":"a.f1"})", "invalid params (-32602): Paste: a and a.f1 overlap"},
      {nullptr, R"({"from":"a.f1","to":"a"})", "invalid params (-32602): Paste: a.f1 and a overlap"},
      {nullptr, R"({"from":"a.s1","to":"a.f1"})",
       "invalid params (-32602): Paste: a.s1 and a.f1 are not sections of the same kind (a.f1.engine does not exist)"},
      {nullptr, R"({"from":"zone","to":"a.zone"})",
       "invalid params (-32602): Paste: zone and a.zone are not sections of the same kind (a.zone.mode does not exist)"},
  };
  // The loop reads just params and error from a row, so the leading nullptr in each has no effect
  // here.
  for (const row_cases::Refusal& c : cases) {
    row_cases::expect_refusal("section.paste", doc, json_from_text(c.params), c.error, param_table_view());
  }
}

TEST(SectionPaste, TooFewFreeSlotsNamesPaste) {
  // The expected refusal counts two routes to copy from a.f1 and no free slot, so the paste is
  // turned down as a whole and not cut down to the routes that fit.
  const WorkingDoc full = doc_with_routes(64, 2, "a.f1.cut");
  row_cases::expect_refusal("section.paste", full, json{{"from", "a.f1"}, {"to", "b.f1"}, {"with_routes", true}},
                            "limit (-32021): Paste needs 2 route slots and 0 are free", param_table_view());
  // Without routes the slots do not matter.
  const section_cases::Redone pasted = redone("section.paste", full, json{{"from", "a.f1"}, {"to", "b.f1"}});
  ASSERT_TRUE(pasted.ok);
  // The same full document accepts the paste once with_routes is left out, and its route list must
  // come through unchanged.
  EXPECT_EQ(pasted.doc.sections.at("routes"), full.sections.at("routes"));
}

// The label comes from the source section, not the target: pasting b.s2 over a.s1 says "Source 2".
// An absent or null with_routes is written to the payload as false. In these rows "layered" is
// true exactly where the document switches b.lay.on on, whichever layer is pasted into.
TEST(SectionPaste, WhatNamesTheSectionWithoutItsLayer) {
  struct Case {
    const char* params;
    const char* doc_params;
    const char* what;
    const char* sentence;
  };
  // The pair "a" and "b" is accepted here although section_by_name finds no "a", so this command
  // knows whole layers as sections too.
  const Case cases[] = {
      {R"({"from":"a.f1","to":"b.f1"})", R"({})",
       R"({"from":"a.f1","to":"b.f1","with_routes":false,"routes":0,"section":"Filter 1","layered":false})",
       "Pasted Filter 1"},
      {R"({"from":"a.f1","to":"b.f2","with_routes":null})", R"({"b.lay.on":1.0})",
       R"({"from":"a.f1","to":"b.f2","with_routes":false,"routes":0,"section":"Filter 1","layered":true})",
       "Pasted Filter 1"},
      {R"({"from":"b.s2","to":"a.s1","with_routes":true})", R"({"b.lay.on":1.0})",
       R"({"from":"b.s2","to":"a.s1","with_routes":true,"routes":0,"section":"Source 2","layered":true})",
       "Pasted Source 2 with routes"},
      // A label that is the layer alone, or has no layer, stays whole.
      {R"({"from":"a","to":"b"})", R"({})",
       R"({"from":"a","to":"b","with_routes":false,"routes":0,"section":"Layer A","layered":false})",
       "Pasted Layer A"},
      {R"({"from":"lfo.1","to":"lfo.2","with_routes":false})", R"({})",
       R"({"from":"lfo.1","to":"lfo.2","with_routes":false,"routes":0,"section":"LFO 1","layered":false})",
       "Pasted LFO 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const WorkingDoc doc = doc_from_text(std::string(R"({"name":"Pad","params":)") + c.doc_params + "}");
    const section_cases::Redone pasted = redone("section.paste", doc, json_from_text(c.params));
    ASSERT_TRUE(pasted.ok);
    EXPECT_EQ(pasted.payload.at("what"), json_from_text(c.what));
    EXPECT_EQ(pasted.sentence, c.sentence);
  }
}

TEST(SectionPaste, ValuesEntriesAndRoutesOfTheSectionArePasted) {
  // Slots 1 and 2 hold both a route and a depth, slot 3 a depth without a route, and slot 4 a
  // route without a stored depth. The two pastes below depend on that mix to show which slots
  // count as free.
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"a.f1.cut":1200.0,"b.f1.res":0.9,
    "mod.1.amount":0.5,"mod.2.amount":0.75,"mod.3.amount":0.2},"sections":{
    "routes":[
      {"slot":1,"src":"a.aenv","dst":"a.f1.cut"},
      {"slot":2,"src":"lfo.1","dst":"b.f1.res"},
      {"slot":4,"src":"lfo.1","dst":"a.f2.cut"}],
    "curves":{"a.f1.cut":[1],"b.f1":[2]}}})");
  const section_cases::Redone pasted =
      redone("section.paste", doc, json{{"from", "a.f1"}, {"to", "b.f1"}, {"with_routes", true}});
  ASSERT_TRUE(pasted.ok);
  EXPECT_EQ(pasted.payload.at("what").at("routes"), 1);
  // A paste replaces the whole target. The stored cutoff is copied, while the target's own 0.9
  // resonance is overwritten although the source stores no value for it.
  EXPECT_EQ(pasted.doc.params.at("b.f1.cut"), 1200.0);
  EXPECT_EQ(pasted.doc.params.at("b.f1.res"), 0.0);  // a.f1's default
  // The target's old "b.f1" entry is dropped, and the source's key is copied with its prefix
  // rewritten from a.f1 to b.f1.
  EXPECT_EQ(pasted.doc.sections.at("curves"), json_from_text(R"({"a.f1.cut":[1],"b.f1.cut":[1]})"));
  // Slot 2's route into b.f1 went and freed slot 2 at rest; slot 3 still
  // holds a depth, so the copy takes slot 2.
  ASSERT_NE(route_in_slot(pasted.doc, 2), nullptr);
  EXPECT_EQ(route_in_slot(pasted.doc, 2).value("dst", ""), "b.f1.cut");
  // The paste crosses from layer A to layer B, so the copied route's source moves too: a.aenv
  // becomes b.aenv.
  EXPECT_EQ(route_in_slot(pasted.doc, 2).value("src", ""), "b.aenv");
  // The depth travels with the route: slot 1's 0.5 replaces the 0.75 that slot 2 held for the
  // removed route.
  EXPECT_EQ(pasted.doc.params.at("mod.2.amount"), 0.5);
  // This route ends in a.f2, outside the pasted target, so it keeps its slot.
  EXPECT_EQ(route_in_slot(pasted.doc, 4).value("dst", ""), "a.f2.cut");
  EXPECT_EQ(pasted.doc.params.at("mod.3.amount"), 0.2);

  // Within one layer a layer source keeps its layer.
  const section_cases::Redone within =
      redone("section.paste", doc, json{{"from", "a.f1"}, {"to", "a.f2"}, {"with_routes", true}});
  ASSERT_TRUE(within.ok);
  // Slot 3 holds a depth, so slot 4, freed by its route into a.f2, comes
  // first.
  EXPECT_EQ(route_in_slot(within.doc, 3), nullptr);
  ASSERT_NE(route_in_slot(within.doc, 4), nullptr);
  EXPECT_EQ(route_in_slot(within.doc, 4).value("src", ""), "a.aenv");
  EXPECT_EQ(route_in_slot(within.doc, 4).value("dst", ""), "a.f2.cut");
  // Slot 4 had no depth in the document, so this 0.5 can only have come from slot 1 along with the
  // route.
  EXPECT_EQ(within.doc.params.at("mod.4.amount"), 0.5);
  EXPECT_EQ(within.payload.at("what").at("routes"), 1);
}

// Describe is called directly with hand-made payloads, so it must cope with missing or mistyped
// members. A section that is not text falls back to the word "section", and just the JSON value
// true adds "with routes"; "yes" and 1 do not.
TEST(SectionPaste, DescribeReadsOnlyWhatItCan) {
  const CommandRow* row = find_sound_command(sound_command_table(), "section.paste");
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* payload;
    const char* sentence;
  };
  const Case cases[] = {
      {R"({})", "Pasted section"},
      {R"({"what":{"section":"Filter 1","with_routes":true}})", "Pasted Filter 1 with routes"},
      {R"({"what":{"section":"Filter 1","with_routes":"yes"}})", "Pasted Filter 1"},
      {R"({"what":{"section":"Filter 1","with_routes":1}})", "Pasted Filter 1"},
      {R"({"what":{"section":7,"with_routes":true}})", "Pasted section with routes"},
      {R"({"what":"Filter 1"})", "Pasted section"},
  };
  for (const Case& c : cases) EXPECT_EQ(row->describe(json_from_text(c.payload), param_table_view()), c.sentence);
}

}  // namespace
}  // namespace pellam::section_paste_tests
