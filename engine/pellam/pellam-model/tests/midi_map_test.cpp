#include "engine/pellam/pellam-model/midi_map.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace midi_map_cases {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

const char* const kNoMaps = R"({"name":"Pad","params":{"b.lay.on":0.0},"sections":{"seed":7}})";
const char* const kLayered = R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":{}})";
const char* const kThreeMaps =
    R"({"name":"Pad","sections":{"maps":[{"cc":10,"chan":2,"key":"mac.m1","mode":"jump"},)"
    R"({"cc":11,"chan":255,"key":"mac.m2","mode":"pickup"},{"cc":12,"chan":255,"key":"mac.m1","mode":"scale"}]}})";
// What a hand-edited file may hold: repeats, fractions, unknown keys and
// modes, wrong types and members of no use.
const char* const kUntidyMaps =
    R"({"name":"Pad","sections":{"maps":[{"cc":30,"chan":null,"mode":null,"key":"mac.m3","x":1},)"
    R"({"cc":5,"key":"mac.m1"},{"cc":5.0,"key":"mac.m2"},{"cc":6.5,"key":"mac.m1"},{"cc":7,"key":"nope"},)"
    R"({"cc":8,"chan":16,"key":"mac.m1"},{"cc":9,"mode":"Jump","key":"mac.m1"},3,{"cc":-1,"key":"mac.m1"},)"
    R"({"cc":"13","key":"mac.m1"},{"cc":14,"chan":-1,"key":"mac.m1"},{"cc":15,"chan":2.0,"key":"mac.m1"},)"
    R"({"cc":16,"key":7},{"cc":17,"key":"mac.m4","mode":"jump"}]}})";

struct MapCase {
  const char* what;
  const char* name;
  const char* doc;
  const char* params;
  const char* maps;  // "maps" after redo; null: absent
  const char* sentence;
};

const MapCase kMapCases[] = {
    {"a first mapping on one channel", "map.set", kNoMaps, R"({"cc":74,"chan":0,"key":"a.f1.cut"})",
     R"([{"cc":74,"chan":0,"key":"a.f1.cut","mode":"pickup"}])", "Learned CC 74 on channel 1 \u2192 Filter 1 cutoff"},
    {"a whole float is a CC, no channel is any", "map.set", kNoMaps, R"({"cc":64.0,"key":"mac.m1","mode":"jump"})",
     R"([{"cc":64,"chan":255,"key":"mac.m1","mode":"jump"}])", "Learned CC 64 \u2192 Macros macro 1"},
    {"255 is any channel, a null mode pickup", "map.set", kNoMaps,
     R"({"cc":0,"chan":255,"key":"mac.m1","mode":null})", R"([{"cc":0,"chan":255,"key":"mac.m1","mode":"pickup"}])",
     "Learned CC 0 \u2192 Macros macro 1"},
    {"channel 15 is the sixteenth", "map.set", kNoMaps, R"({"cc":127,"chan":15.0,"key":"mac.m1","mode":"scale"})",
     R"([{"cc":127,"chan":15,"key":"mac.m1","mode":"scale"}])", "Learned CC 127 on channel 16 \u2192 Macros macro 1"},
    {"null members read as absent", "map.set", kNoMaps, R"({"cc":3,"chan":null,"key":"mac.m1"})",
     R"([{"cc":3,"chan":255,"key":"mac.m1","mode":"pickup"}])", "Learned CC 3 \u2192 Macros macro 1"},
    {"a layer A key is named with its layer while layer B plays", "map.set", kLayered,
     R"({"cc":1,"key":"a.f1.cut"})", R"([{"cc":1,"chan":255,"key":"a.f1.cut","mode":"pickup"}])",
     "Learned CC 1 \u2192 Layer A Filter 1 cutoff"},
    {"a layer B key always is", "map.set", kNoMaps, R"({"cc":1,"key":"b.f1.cut"})",
     R"([{"cc":1,"chan":255,"key":"b.f1.cut","mode":"pickup"}])", "Learned CC 1 \u2192 Layer B Filter 1 cutoff"},
    {"learning a CC again replaces its mapping on any channel", "map.set", kThreeMaps,
     R"({"cc":10,"chan":4,"key":"mac.m2"})",
     R"([{"cc":10,"chan":4,"key":"mac.m2","mode":"pickup"},{"cc":11,"chan":255,"key":"mac.m2","mode":"pickup"},)"
     R"({"cc":12,"chan":255,"key":"mac.m1","mode":"scale"}])",
     "Learned CC 10 on channel 5 \u2192 Macros macro 2"},
    {"a second CC for one control is added in CC order", "map.set", kThreeMaps, R"({"cc":3,"key":"mac.m1"})",
     R"([{"cc":3,"chan":255,"key":"mac.m1","mode":"pickup"},{"cc":10,"chan":2,"key":"mac.m1","mode":"jump"},)"
     R"({"cc":11,"chan":255,"key":"mac.m2","mode":"pickup"},{"cc":12,"chan":255,"key":"mac.m1","mode":"scale"}])",
     "Learned CC 3 \u2192 Macros macro 1"},
    {"the stored form keeps the first valid mapping of each CC, sorted", "map.set", kUntidyMaps,
     R"({"cc":17,"key":"mac.m5"})",
     R"([{"cc":5,"chan":255,"key":"mac.m1","mode":"pickup"},{"cc":15,"chan":2,"key":"mac.m1","mode":"pickup"},)"
     R"({"cc":17,"chan":255,"key":"mac.m5","mode":"pickup"},{"cc":30,"chan":255,"key":"mac.m3","mode":"pickup"}])",
     "Learned CC 17 \u2192 Macros macro 5"},
    {"a whole float CC is replaced like its integer", "map.set",
     R"({"name":"Pad","sections":{"maps":[{"cc":9.0,"key":"mac.m1"},{"cc":9.5,"key":"mac.m2"}]}})",
     R"({"cc":9,"key":"mac.m3"})", R"([{"cc":9,"chan":255,"key":"mac.m3","mode":"pickup"}])",
     "Learned CC 9 \u2192 Macros macro 3"},
    {"maps that are no list start again", "map.set", R"({"name":"Pad","sections":{"maps":{"cc":1}}})",
     R"({"cc":2,"key":"mac.m1"})", R"([{"cc":2,"chan":255,"key":"mac.m1","mode":"pickup"}])",
     "Learned CC 2 \u2192 Macros macro 1"},
    {"a key clears every mapping of the control and names the first", "map.clear", kThreeMaps,
     R"({"key":"mac.m1"})", R"([{"cc":11,"chan":255,"key":"mac.m2","mode":"pickup"}])",
     "Forgot CC 10 on channel 3 \u2192 Macros macro 1"},
    {"a CC and a key clear both, here all", "map.clear", kThreeMaps, R"({"cc":11,"key":"mac.m1"})", nullptr,
     "Forgot CC 10 on channel 3 \u2192 Macros macro 1"},
    {"a CC clears its mapping on any channel", "map.clear", kThreeMaps, R"({"cc":12.0})",
     R"([{"cc":10,"chan":2,"key":"mac.m1","mode":"jump"},{"cc":11,"chan":255,"key":"mac.m2","mode":"pickup"}])",
     "Forgot CC 12 \u2192 Macros macro 1"},
    {"a key that is no text counts as absent", "map.clear", kThreeMaps, R"({"cc":11,"key":5})",
     R"([{"cc":10,"chan":2,"key":"mac.m1","mode":"jump"},{"cc":12,"chan":255,"key":"mac.m1","mode":"scale"}])",
     "Forgot CC 11 \u2192 Macros macro 2"},
    {"clearing the last mapping removes the map", "map.clear",
     R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":{"maps":[{"cc":74,"chan":255,"key":"a.f1.cut","mode":"pickup"}]}})",
     R"({"cc":74})", nullptr, "Forgot CC 74 \u2192 Layer A Filter 1 cutoff"},
    {"the first match is named as it was held", "map.clear", kUntidyMaps, R"({"key":"nope"})",
     R"([{"cc":5,"chan":255,"key":"mac.m1","mode":"pickup"},{"cc":15,"chan":2,"key":"mac.m1","mode":"pickup"},)"
     R"({"cc":17,"chan":255,"key":"mac.m4","mode":"jump"},{"cc":30,"chan":255,"key":"mac.m3","mode":"pickup"}])",
     "Forgot CC 7 \u2192 nope"},
};

class MidiMapEdit : public testing::TestWithParam<MapCase> {};

TEST_P(MidiMapEdit, EditsTheMapAndReplaysBothWays) {
  const MapCase& c = GetParam();
  const std::optional<json> want = c.maps == nullptr ? std::nullopt : std::optional(json_from_text(c.maps));
  row_cases::expect_edit(c.name, doc_from_text(c.doc), json_from_text(c.params), "maps", want, c.sentence,
                         param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Maps, MidiMapEdit, testing::ValuesIn(kMapCases));

TEST(MidiMapCommand, RecordsTheMapAsOneValueWithWhatHappened) {
  const ParamTableView& view = param_table_view();
  const CommandResult<json> learned = map_set(doc_from_text(kLayered), json_from_text(R"({"cc":7,"key":"vox.mpe"})"), view);
  ASSERT_TRUE(learned.has_value()) << learned.error().text();
  EXPECT_TRUE(json_identical(
      *learned,
      json_from_text(R"({"ext":[{"new":[{"cc":7,"chan":255,"key":"vox.mpe","mode":"pickup"}],"old":null,"p":["maps"]}],)"
                     R"("what":{"cc":7,"chan":255,"cleared":false,"key":"vox.mpe","layered":true,"mode":"pickup"}})")))
      << learned->dump();

  const CommandResult<json> forgot =
      map_clear(doc_from_text(R"({"name":"Pad","sections":{"maps":[{"cc":20.0},{"cc":21,"key":"mac.m1"}]}})"),
                json_from_text(R"({"cc":20})"), view);
  ASSERT_TRUE(forgot.has_value()) << forgot.error().text();
  // The first removed entry is named as it stood, its missing members null.
  EXPECT_TRUE(json_identical(forgot->at("what"),
                             json_from_text(R"({"cc":20.0,"chan":null,"cleared":true,"key":null,"layered":false})")))
      << forgot->dump();
  EXPECT_EQ(describe_map_row(*forgot), "Forgot CC 0 \u2192 ?");
}

TEST(MidiMapCommand, AFullMapKeepsOneMappingPerCC) {
  json maps = json::array();
  for (int cc = 127; cc >= 0; --cc) maps.push_back(json{{"cc", cc}, {"key", "mac.m1"}});
  WorkingDoc doc;
  doc.sections["maps"] = maps;
  const CommandResult<json> payload = map_set(doc, json_from_text(R"({"cc":64,"key":"mac.m2"})"), param_table_view());
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  const json& stored = payload->at("ext").at(0).at("new");
  ASSERT_EQ(stored.size(), kMaxMidiMaps);
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].at("cc"), i);
  EXPECT_EQ(stored[64].at("key"), "mac.m2");
}

TEST(MidiMapCommand, RowsKeptOutOfLearningAreRefused) {
  // 0x80 marks the state-only rows, 0x100 rows kept out of learning.
  std::vector<ParamRow> rows(3);
  rows[0].key = "t.level";
  rows[1].key = "t.state";
  rows[1].flags = 0x80;
  rows[2].key = "t.held";
  rows[2].flags = 0x100;
  const RowTableView view(rows);
  for (const char* key : {"t.state", "t.held"}) {
    const CommandResult<json> refused = map_set(WorkingDoc{}, json{{"cc", 1}, {"key", key}}, view);
    ASSERT_FALSE(refused.has_value()) << key;
    EXPECT_EQ(refused.error().text(), fmt::format("invalid params (-32602): {} cannot be learned", key));
  }
  EXPECT_TRUE(map_set(WorkingDoc{}, json{{"cc", 1}, {"key", "t.level"}}, view).has_value());
}

const row_cases::Refusal kMapSetRefusals[] = {
    {kNoMaps, "[]", "invalid params (-32602): the parameters are an object"},
    {kNoMaps, R"({"chan":16,"key":5})", "invalid params (-32602): cc is required (0 to 127)"},
    {kNoMaps, R"({"cc":null,"key":"mac.m1"})", "invalid params (-32602): cc is required (0 to 127)"},
    {kNoMaps, R"({"cc":"64","key":"mac.m1"})", "invalid params (-32602): cc is a number"},
    {kNoMaps, R"({"cc":true,"key":"mac.m1"})", "invalid params (-32602): cc is a number"},
    {kNoMaps, R"({"cc":64.5,"key":"mac.m1"})", "invalid params (-32602): cc is a whole number from 0 to 127"},
    {kNoMaps, R"({"cc":-1,"key":"mac.m1"})", "invalid params (-32602): cc is a whole number from 0 to 127"},
    {kNoMaps, R"({"cc":128,"chan":16})", "invalid params (-32602): cc is a whole number from 0 to 127"},
    {kNoMaps, R"({"cc":1e300,"key":"mac.m1"})", "invalid params (-32602): cc is a whole number from 0 to 127"},
    {kNoMaps, R"({"cc":1,"chan":16,"key":5})", "invalid params (-32602): chan is 0 to 15, or 255 for any channel"},
    {kNoMaps, R"({"cc":1,"chan":254,"key":"mac.m1"})",
     "invalid params (-32602): chan is 0 to 15, or 255 for any channel"},
    {kNoMaps, R"({"cc":1,"chan":256,"key":"mac.m1"})", "invalid params (-32602): chan is a whole number from 0 to 255"},
    {kNoMaps, R"({"cc":1,"chan":-1,"key":"mac.m1"})", "invalid params (-32602): chan is a whole number from 0 to 255"},
    {kNoMaps, R"({"cc":1,"chan":2.5,"key":"mac.m1"})", "invalid params (-32602): chan is a whole number from 0 to 255"},
    {kNoMaps, R"({"cc":1,"chan":"1","key":"mac.m1"})", "invalid params (-32602): chan is a number"},
    {kNoMaps, R"({"cc":1,"mode":"x"})", "invalid params (-32602): key is required (text)"},
    {kNoMaps, R"({"cc":1,"key":3})", "invalid params (-32602): key is required (text)"},
    {kNoMaps, R"({"cc":1,"key":"a.f9.cut","mode":"x"})", "not-found (-32023): a.f9.cut is not a control"},
    {kNoMaps, R"({"cc":1,"key":"mod.65.amount"})", "not-found (-32023): mod.65.amount is not a control"},
    {kNoMaps, R"({"cc":1,"key":"out.quality","mode":"x"})", "invalid params (-32602): out.quality cannot be learned"},
    {kNoMaps, R"({"cc":1,"key":"out.bounce"})", "invalid params (-32602): out.bounce cannot be learned"},
    {kNoMaps, R"({"cc":1,"key":"mac.m1","mode":"Jump"})", "invalid params (-32602): mode is pickup, jump or scale"},
    {kNoMaps, R"({"cc":1,"key":"mac.m1","mode":""})", "invalid params (-32602): mode is pickup, jump or scale"},
    {kNoMaps, R"({"cc":1,"key":"mac.m1","mode":1})", "invalid params (-32602): mode is pickup, jump or scale"},
};

const row_cases::Refusal kMapClearRefusals[] = {
    {kThreeMaps, "5", "invalid params (-32602): the parameters are an object"},
    {kThreeMaps, "{}", "invalid params (-32602): cc or key is required"},
    {kThreeMaps, R"({"cc":null,"key":5})", "invalid params (-32602): cc or key is required"},
    {kThreeMaps, R"({"cc":"10","key":"mac.m1"})", "invalid params (-32602): cc is a number"},
    {kThreeMaps, R"({"cc":128,"key":"mac.m1"})", "invalid params (-32602): cc is a whole number from 0 to 127"},
    {kNoMaps, R"({"cc":10})", "not-found (-32023): no such mapping"},
    {kThreeMaps, R"({"cc":13,"key":"mac.m3"})", "not-found (-32023): no such mapping"},
    {R"({"name":"Pad","sections":{"maps":[{"cc":5.5,"key":"mac.m1"},{"cc":"5","key":"mac.m1"}]}})", R"({"cc":5})",
     "not-found (-32023): no such mapping"},
};

struct NamedRefusal {
  const char* name;
  row_cases::Refusal refusal;
};

std::vector<NamedRefusal> map_refusals() {
  std::vector<NamedRefusal> all;
  for (const row_cases::Refusal& r : kMapSetRefusals) all.push_back({"map.set", r});
  for (const row_cases::Refusal& r : kMapClearRefusals) all.push_back({"map.clear", r});
  return all;
}

class MidiMapRefusal : public testing::TestWithParam<NamedRefusal> {};

TEST_P(MidiMapRefusal, NamesTheFaultAndLeavesTheDocumentAlone) {
  const NamedRefusal& c = GetParam();
  row_cases::expect_refusal(c.name, doc_from_text(c.refusal.doc), json_from_text(c.refusal.params), c.refusal.error,
                            param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Table, MidiMapRefusal, testing::ValuesIn(map_refusals()));

struct MapSentence {
  const char* payload;
  const char* sentence;
};

// The sentence comes from the payload alone, whatever shape it has.
const MapSentence kMapSentences[] = {
    {"{}", "Learned CC 0 \u2192 ?"},
    {R"({"what":5})", "Learned CC 0 \u2192 ?"},
    {R"({"what":{"cleared":true,"cc":74,"chan":null,"key":"a.f1.cut"}})", "Forgot CC 74 \u2192 Filter 1 cutoff"},
    {R"({"what":{"cleared":"true","cc":74,"chan":0,"key":"a.f1.cut"}})",
     "Learned CC 74 on channel 1 \u2192 Filter 1 cutoff"},
    {R"({"what":{"cc":74.0,"chan":15,"key":"a.f1.cut","layered":true}})",
     "Learned CC 0 on channel 16 \u2192 Layer A Filter 1 cutoff"},
    {R"({"what":{"cc":74,"chan":16,"key":"a.f1.cut","layered":"yes"}})", "Learned CC 74 \u2192 Filter 1 cutoff"},
    {R"({"what":{"cc":74,"chan":255,"key":7}})", "Learned CC 74 \u2192 ?"},
    {R"({"what":{"cc":74,"chan":-1,"key":"mac.m1"}})", "Learned CC 74 \u2192 Macros macro 1"},
};

TEST(MidiMapCommand, DescribesFromThePayloadAlone) {
  for (const MapSentence& c : kMapSentences) {
    EXPECT_EQ(describe_map_row(json_from_text(c.payload)), c.sentence) << c.payload;
  }
}

}  // namespace midi_map_cases
}  // namespace pellam
