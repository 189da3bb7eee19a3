/*
 * Tests the helpers that decide which keys belong to a section, move keys between sections, read
 * layers and slots from params and remove routes. They share one rule: a name lies under a section
 * when it equals the section or continues it with a full stop. The key helpers work on plain text
 * or on the parameter table. The removal helpers change a WorkingDoc in place, so those tests
 * compare the whole document text or the touched entries afterwards.
 */
#include "engine/pellam/pellam-model/section_keys.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/tests/error_of.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

using common::test_support::error_of;

namespace pellam::section_keys_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

TEST(SectionExists, SomeKeyOfTheTableLiesUnderTheName) {
  struct Case {
    const char* name;
    bool exists;
  };
  const Case cases[] = {
      {"a.s1", true},       // only as the start of longer keys
      {"a.s", false},       // no key goes on from "a.s" with a full stop
      {"a.s1.semi", true},  // a key is a section of its own
      {"a", true},          {"b.f2", true},   {"lfo.1", true}, {"zone", true}, {"mod", true},
      {"a.s12", false},     {"A.s1", false},  // byte for byte, case counts
      {"a.s1.", false},     {"", false},      {"nope", false},
  };
  for (const Case& c : cases) EXPECT_EQ(section_exists(param_table_view(), c.name), c.exists) << c.name;
}

// The vectors are compared in order, so a change of the table's order shows up here. A name that
// is no section gives an empty list, not an error.
TEST(KeysOfSection, TheSectionsKeysInTableOrder) {
  EXPECT_EQ(keys_of_section(param_table_view(), "lfo.1"),
            (std::vector<std::string>{"lfo.1.rate", "lfo.1.sync", "lfo.1.div", "lfo.1.shape", "lfo.1.mode",
                                      "lfo.1.poly", "lfo.1.trig", "lfo.1.phase", "lfo.1.fade", "lfo.1.smooth"}));
  EXPECT_EQ(keys_of_section(param_table_view(), "xy"), (std::vector<std::string>{"xy.x", "xy.y", "xy.mode"}));
  EXPECT_EQ(keys_of_section(param_table_view(), "a.lay.on"), (std::vector<std::string>{"a.lay.on"}));
  EXPECT_TRUE(keys_of_section(param_table_view(), "a.s").empty());
  // "mod.1" is not the start of "mod.10.amount".
  EXPECT_EQ(keys_of_section(param_table_view(), "mod.1"), (std::vector<std::string>{"mod.1.amount"}));
}

// The source prefix is swapped and the rest kept: "a.s1.semi" loses "a.s1", keeps ".semi" and
// becomes "b.s2.semi". The function sees three strings and no table, so it cannot promise that the
// mapped key exists.
TEST(MapSectionKey, MovesAKeyOfTheSourceOntoTheTarget) {
  struct Case {
    const char* key;
    const char* from;
    const char* to;
    std::optional<std::string> mapped;
  };
  const Case cases[] = {
      {"a.s1.semi", "a.s1", "b.s2", "b.s2.semi"},
      {"a.s1", "a.s1", "b.s1", "b.s1"},
      {"a.s12", "a.s1", "b.s1", std::nullopt},
      {"a.s1x.semi", "a.s1", "b.s1", std::nullopt},
      {"b.s1.semi", "a.s1", "b.s1", std::nullopt},
      {"A.s1.semi", "a.s1", "b.s1", std::nullopt},
      {"a.s", "a.s1", "b.s1", std::nullopt},
      {"a.f1.env.amt", "a", "b", "b.f1.env.amt"},
      {"lfo.1.rate", "lfo.1", "lfo.2", "lfo.2.rate"},
      {"eq1.band3.gain", "eq1", "eq2", "eq2.band3.gain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_section_key(c.key, c.from, c.to), c.mapped) << c.key << " " << c.from << " " << c.to;
  }
}

// The part before the first full stop must be exactly "a" or "b": "ab.x" has "ab" there and ".a"
// has nothing. The table is not consulted.
TEST(SectionLayerLetter, ThePartBeforTheFirstStopWhenItIsALayer) {
  struct Case {
    const char* section;
    std::optional<char> letter;
  };
  const Case cases[] = {
      {"a", 'a'},          {"a.s1", 'a'},        {"a.s1.semi", 'a'}, {"b.f1", 'b'},   {"b", 'b'},
      {"ab.x", std::nullopt}, {"A.s1", std::nullopt}, {"lfo.1", std::nullopt}, {"", std::nullopt},
      {"zone", std::nullopt}, {".a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(section_layer_letter(c.section), c.letter) << c.section;
}

// The whole key must match, so longer keys such as "a.aenv.att" stay. An absent letter on either
// side leaves the key unchanged, so the optional that section_layer_letter returns can be passed
// straight in.
TEST(MoveLayerSource, OnlyTheFourLayerSourcesOfTheSourceLayerMove) {
  struct Case {
    const char* key;
    std::optional<char> from;
    std::optional<char> to;
    const char* moved;
  };
  const Case cases[] = {
      {"a.aenv", 'a', 'b', "b.aenv"},
      {"a.pat", 'a', 'b', "b.pat"},
      {"b.aenv", 'b', 'a', "a.aenv"},
      {"b.pat", 'b', 'a', "a.pat"},
      {"b.pat", 'a', 'b', "b.pat"},  // not of the source layer
      {"a.pat", 'a', 'a', "a.pat"},  // the same layer
      {"a.pat", 'a', std::nullopt, "a.pat"},
      {"a.pat", std::nullopt, 'b', "a.pat"},
      {"lfo.1", 'a', 'b', "lfo.1"},
      {"env.2", 'a', 'b', "env.2"},
      {"a.aenv.att", 'a', 'b', "a.aenv.att"},  // a control, not the source
      {"a.s1.lvl", 'a', 'b', "a.s1.lvl"},
      {"", 'a', 'b', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(move_layer_source(c.key, c.from, c.to), c.moved) << c.key;
}

// The order and repeats of the list are kept, as [64, 1, 64] shows, and other members of a slot
// object are ignored.
TEST(RemovedRouteSlots, WholeSlotsOrObjectsHoldingOne) {
  const auto accepted = removed_route_slots(json_from_text(R"([5, {"slot": 7}])"));
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(*accepted, (std::vector<std::uint8_t>{5, 7}));
  const auto ends = removed_route_slots(json_from_text(R"([64, 1, {"slot": 64, "src": "lfo.1"}])"));
  ASSERT_TRUE(ends.has_value());
  EXPECT_EQ(*ends, (std::vector<std::uint8_t>{64, 1, 64}));
  const auto none = removed_route_slots(json::array());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // One bad entry refuses the whole list, as in "[5, 65]". The slot must be a JSON integer from 1
  // to 64: 2.0 is refused here, although the slot filter of the row filters takes 40.0 as slot 40.
  const char* const refused[] = {
      "[0]",   "[65]",          "[-1]",         "[2.0]",         R"(["3"])",      "[true]",
      "[null]", R"([{"slot":0}])", R"([{"slot":"5"}])", "[{}]",      "[[5]]",         "[5, 65]",
      "[18446744073709551615]", "5", "null", R"({"slot":5})",
  };
  for (const char* text : refused) {
    const auto result = removed_route_slots(json_from_text(text));
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().text(), "invalid params (-32602): removed_routes lists route slots") << text;
  }
}

// The type is checked before the text, so 3 or null is "required" while "" is "A or B". The word
// "layer" must be followed by exactly one space and the letter; a second space or no space is
// refused.
TEST(ReadLayerParam, ALetterInAnyCaseAfterAnOptionalWordLayer) {
  struct Case {
    const char* params;
    std::optional<char> letter;
    const char* error;
  };
  const Case cases[] = {
      {R"({"layer":"A"})", 'a', nullptr},
      {R"({"layer":"a"})", 'a', nullptr},
      {R"({"layer":"b"})", 'b', nullptr},
      {R"({"layer":"Layer a"})", 'a', nullptr},
      {R"({"layer":"LAYER B"})", 'b', nullptr},
      {R"({"layer":"layer b"})", 'b', nullptr},
      {R"({"layer":"layer"})", std::nullopt, "layer is A or B"},
      {R"({"layer":"layer "})", std::nullopt, "layer is A or B"},
      {R"({"layer":"layer  a"})", std::nullopt, "layer is A or B"},
      {R"({"layer":"layera"})", std::nullopt, "layer is A or B"},
      {R"({"layer":" a"})", std::nullopt, "layer is A or B"},
      {R"({"layer":"c"})", std::nullopt, "layer is A or B"},
      {R"({"layer":"ab"})", std::nullopt, "layer is A or B"},
      {R"({"layer":""})", std::nullopt, "layer is A or B"},
      {R"({"layer":"\u00e1"})", std::nullopt, "layer is A or B"},
      {R"({"layer":3})", std::nullopt, "layer is required (text)"},
      {R"({"layer":null})", std::nullopt, "layer is required (text)"},
      {R"({"layer":["a"]})", std::nullopt, "layer is required (text)"},
      {R"({})", std::nullopt, "layer is required (text)"},
      {R"("a")", std::nullopt, "layer is required (text)"},
      {R"(["a"])", std::nullopt, "layer is required (text)"},
  };
  for (const Case& c : cases) {
    const CommandResult<char> letter = read_layer_param(json_from_text(c.params), "layer");
    if (c.letter) {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a letter.
      ASSERT_TRUE(letter.has_value()) << c.params << " " << letter.error().message;
      EXPECT_EQ(*letter, *c.letter) << c.params;
    } else {
      ASSERT_FALSE(letter.has_value()) << c.params;
      EXPECT_EQ(letter.error(), invalid_params(c.error)) << c.params;
    }
  }
  // The name in the message is the one asked for.
  EXPECT_EQ(error_of(read_layer_param(json::object(), "from")).message, "from is required (text)");
  EXPECT_EQ(error_of(read_layer_param(json{{"to", "x"}}, "to")).message, "to is A or B");
}

// Routes into layer B in slots 2 and 5 (5 drawn, with members set aside),
// one into layer A in slot 3, and rows that name B without a usable slot.
const char* const kRoutes = R"({"name":"R","params":{"mod.2.amount":0.5,"mod.3.amount":0.25,"mod.5.amount":-0.75},
  "sections":{"routes":[
    {"slot":3,"src":"lfo.1","dst":"a.f1.cut"},
    {"slot":2,"src":"a.aenv","dst":"b.s1.semi"},
    {"slot":5,"src":"lfo.2","dst":"b","curve":"drawn"},
    {"slot":0,"src":"lfo.3","dst":"b.f1.cut"},
    {"src":"lfo.3","dst":"b.f2.cut"},
    {"slot":9,"src":"lfo.4","dst":"bq.x"},
    {"slot":10,"src":"lfo.4","dst":7}],
  "curves":{"mod.5":{"points":[[0,0],[1,1]]}},
  "unknown":{"route_fields":{"5":{"tag":1}}}}})";

// The four rows removed are those in slots 2, 5 and 0 and the one without a slot: a row goes by
// its target even when its slot is unusable. "bq.x" and the number 7 are not under "b" and stay.
// The depths of slots 2 and 5 are set to 0.0, not erased, and the curves and set-aside members
// vanish with their last entry.
TEST(RemoveRoutesUnder, RoutesIntoTheSectionGoWithTheirDepthCurveAndSetAsideMembers) {
  WorkingDoc doc = doc_from_text(kRoutes);
  EXPECT_EQ(remove_routes_under(doc, param_table_view(), "b"), 4u);
  const WorkingDoc want = doc_from_text(R"({"name":"R","params":{"mod.2.amount":0.0,"mod.3.amount":0.25,
    "mod.5.amount":0.0},"sections":{"routes":[
    {"slot":3,"src":"lfo.1","dst":"a.f1.cut"},
    {"slot":9,"src":"lfo.4","dst":"bq.x"},
    {"slot":10,"src":"lfo.4","dst":7}]}})");
  EXPECT_EQ(working_doc_text(doc), working_doc_text(want));
}

TEST(RemoveRoutesUnder, NothingUnderTheSectionLeavesTheDocumentAlone) {
  // "b.s1.sem" is only the beginning of a target's text, not a section above it, and "lfo.1"
  // appears as a source, which does not count.
  for (const char* section : {"a.s1", "c", "b.s1.sem", "lfo.1"}) {
    WorkingDoc doc = doc_from_text(kRoutes);
    EXPECT_EQ(remove_routes_under(doc, param_table_view(), section), 0u) << section;
    EXPECT_EQ(working_doc_text(doc), working_doc_text(doc_from_text(kRoutes))) << section;
  }
  // Routes that are no array count as no routes, and the empty curves object stays because nothing
  // was removed.
  WorkingDoc no_routes = doc_from_text(R"({"sections":{"routes":"none","curves":{}}})");
  EXPECT_EQ(remove_routes_under(no_routes, param_table_view(), "b"), 0u);
  EXPECT_EQ(working_doc_text(no_routes), working_doc_text(doc_from_text(R"({"sections":{"routes":"none","curves":{}}})")));
}

// Compare the test above, where nothing is removed and the empty curves stay. The routes section
// goes with its last row, the empty steps are left alone, and the depth of slot 4 is written out
// as 0.0 although the document had no entry for it.
TEST(RemoveRoutesWhere, AnEmptyCurvesObjectGoesWithTheLastRouteRemoved) {
  WorkingDoc doc = doc_from_text(R"({"sections":{"routes":[{"slot":4,"src":"lfo.1","dst":"b.f1.cut"}],
    "curves":{},"steps":{}}})");
  EXPECT_EQ(remove_routes_where(doc, param_table_view(), [](const json&) { return true; }), 1u);
  EXPECT_EQ(working_doc_text(doc),
            working_doc_text(doc_from_text(R"({"params":{"mod.4.amount":0.0},"sections":{"steps":{}}})")));
}

TEST(RemoveRoutesWhere, TheDepthReturnsToItsRowsDefaultOrZero) {
  // A table of the caller's own: its default for slot 1's depth, and no row
  // for slot 2's.
  ParamRow depth;
  depth.key = "mod.1.amount";
  depth.min = -1.0;
  depth.default_value = 0.125;
  const std::vector<ParamRow> rows = {depth};
  const RowTableView view(rows);
  WorkingDoc doc = doc_from_text(R"({"params":{"mod.1.amount":0.5,"mod.2.amount":0.5},"sections":{"routes":[
    {"slot":1,"src":"lfo.1","dst":"x"},{"slot":2,"src":"lfo.1","dst":"x"},{"slot":3,"src":"lfo.1","dst":"y"}]}})");
  // Targets are matched by their text, so "x" works although the caller's table has no such key.
  EXPECT_EQ(remove_routes_under(doc, view, "x"), 2u);
  EXPECT_EQ(doc.params.at("mod.1.amount"), 0.125);
  EXPECT_EQ(doc.params.at("mod.2.amount"), 0.0);
  // Slot 3 points at "y" and is not removed, so no depth entry is written for it.
  EXPECT_FALSE(doc.params.contains("mod.3.amount"));
}

}  // namespace
}  // namespace pellam::section_keys_tests
