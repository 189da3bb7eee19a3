#include "engine/pellam/pellam-model/command_params.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::command_params_tests {
namespace {

using nlohmann::json;

using row_cases::repeated_text;

}  // namespace

TEST(ParamReaders, NumberTextAndSwitchWithTheirMessages) {
  struct Case {
    const char* what;
    json params;
    std::optional<double> number;  // none: refused
  };
  const Case number_cases[] = {
      {"integer", {{"x", 3}}, 3.0},
      {"negative", {{"x", -3}}, -3.0},
      {"fraction", {{"x", 2.5}}, 2.5},
      {"text", {{"x", "3"}}, std::nullopt},
      {"true", {{"x", true}}, std::nullopt},
      {"null", {{"x", nullptr}}, std::nullopt},
      {"absent", {{"y", 1}}, std::nullopt},
      {"params no object", json::array({3}), std::nullopt},
  };
  for (const Case& c : number_cases) {
    const CommandResult<double> got = json_param_number(c.params, "x");
    ASSERT_EQ(got.has_value(), c.number.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(*got, *c.number) << c.what;
    } else {
      EXPECT_EQ(got.error().text(), "invalid params (-32602): x is required (a number)") << c.what;
    }
  }

  EXPECT_EQ(*json_param_string({{"name", "Pad"}}, "name"), "Pad");
  for (const json& params : {json{{"name", 3}}, json{{"name", nullptr}}, json::object(), json("name")}) {
    const CommandResult<std::string> got = json_param_string(params, "name");
    ASSERT_FALSE(got) << params.dump();
    EXPECT_EQ(got.error().text(), "invalid params (-32602): name is required (text)") << params.dump();
  }

  struct BoolCase {
    json params;
    bool ok;
    std::optional<bool> want;
  };
  const BoolCase bool_cases[] = {
      {{{"on", true}}, true, true},   {{{"on", false}}, true, false},   {{{"on", nullptr}}, true, std::nullopt},
      {json::object(), true, std::nullopt}, {{{"on", 0}}, false, std::nullopt}, {{{"on", "true"}}, false, std::nullopt},
  };
  for (const BoolCase& c : bool_cases) {
    const CommandResult<std::optional<bool>> got = json_param_bool(c.params, "on");
    ASSERT_EQ(got.has_value(), c.ok) << c.params.dump();
    if (got) {
      EXPECT_EQ(*got, c.want) << c.params.dump();
    } else {
      EXPECT_EQ(got.error().text(), "invalid params (-32602): on is true or false") << c.params.dump();
    }
  }
}

TEST(LockTextCheck, UpToOneHundredTwentyEightCharactersHoldingMoreThanBlanks) {
  const std::string three_bytes = "\xE2\x82\xAC";  // one character, three bytes
  struct Case {
    const char* what;
    json params;
    bool ok;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"absent", json::object(), true, std::nullopt},
      {"null", {{"text", nullptr}}, true, std::nullopt},
      {"128 three-byte characters", {{"text", repeated_text(three_bytes, 128)}}, true, repeated_text(three_bytes, 128)},
      {"129 characters", {{"text", repeated_text("a", 129)}}, false, std::nullopt},
      {"129 three-byte characters", {{"text", repeated_text(three_bytes, 129)}}, false, std::nullopt},
      {"three blanks", {{"text", "   "}}, false, std::nullopt},
      {"empty", {{"text", ""}}, false, std::nullopt},
      {"only Unicode white space", {{"text", "\xE3\x80\x80\t"}}, false, std::nullopt},
      {"blank, letter, blank, untrimmed", {{"text", " a "}}, true, std::string(" a ")},
      {"number", {{"text", 3}}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const CommandResult<std::optional<std::string>> got = lock_text_check(c.params);
    ASSERT_EQ(got.has_value(), c.ok) << c.what;
    if (got) {
      EXPECT_EQ(*got, c.want) << c.what;
    } else {
      EXPECT_EQ(got.error().text(), "invalid params (-32602): text is a sentence of up to 128 characters") << c.what;
    }
  }
}

TEST(DocParamValue, HeldValueElseDefaultElseZero) {
  const ParamTableView& global = param_table_view();
  const auto row = param_row_find(global, "b.lay.on");
  ASSERT_TRUE(row);
  WorkingDoc doc;
  EXPECT_EQ(doc_param_value(doc, global, "no.such.key"), 0.0);
  EXPECT_EQ(doc_param_value(doc, global, "b.lay.on"), param_row_default(global, *row));
  doc.params["b.lay.on"] = 0.25;
  doc.params["no.such.key"] = 7.0;
  EXPECT_EQ(doc_param_value(doc, global, "b.lay.on"), 0.25);
  EXPECT_EQ(doc_param_value(doc, global, "no.such.key"), 7.0);

  // Another table's own default, where the key is not the global row's.
  ParamRow own;
  own.key = "x.level";
  own.default_value = 0.75;
  const std::vector<ParamRow> rows = {own};
  const RowTableView view(rows);
  EXPECT_EQ(doc_param_value(WorkingDoc{}, view, "x.level"), 0.75);
  EXPECT_EQ(doc_param_value(WorkingDoc{}, view, "b.lay.on"), 0.0);
}

TEST(LayerBEnabled, FromOneHalfUp) {
  struct Case {
    double on;
    bool enabled;
  };
  const Case cases[] = {{0.49, false}, {0.5, true}, {1.0, true}, {0.0, false}};
  for (const Case& c : cases) {
    WorkingDoc doc;
    doc.params["b.lay.on"] = c.on;
    EXPECT_EQ(layer_b_enabled(doc, param_table_view()), c.enabled) << c.on;
  }
}

TEST(SectionMember, ReadAndWriteOneMemberOfASection) {
  WorkingDoc doc;
  doc.sections["meta"] = {{"description", "warm"}, {"usage", "pads"}};
  doc.sections["seed"] = 12;
  EXPECT_EQ(section_member(doc, "meta", "usage"), json("pads"));
  EXPECT_FALSE(section_member(doc, "meta", "tips"));
  EXPECT_FALSE(section_member(doc, "seed", "usage"));
  EXPECT_FALSE(section_member(doc, "curves", "usage"));

  struct Case {
    const char* what;
    std::optional<json> section;  // none: absent
    std::optional<json> value;    // none: remove
    std::optional<json> after;    // none: absent
  };
  const Case cases[] = {
      {"set into an object", json{{"a", 1}}, json(2), json{{"a", 1}, {"m", 2}}},
      {"replace", json{{"m", 1}}, json("x"), json{{"m", "x"}}},
      {"set makes the section", std::nullopt, json(2), json{{"m", 2}}},
      {"set replaces a text section", json("text"), json(2), json{{"m", 2}}},
      {"remove one of two", json{{"a", 1}, {"m", 2}}, std::nullopt, json{{"a", 1}}},
      {"remove the last removes the section", json{{"m", 2}}, std::nullopt, std::nullopt},
      {"remove from a text leaves it", json("text"), std::nullopt, json("text")},
      {"remove an absent member", json{{"a", 1}}, std::nullopt, json{{"a", 1}}},
      {"remove from an absent section", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    WorkingDoc edited;
    if (c.section) edited.sections["s"] = *c.section;
    set_section_member(edited, "s", "m", c.value);
    const auto found = edited.sections.find("s");
    ASSERT_EQ(found != edited.sections.end(), c.after.has_value()) << c.what;
    if (c.after) {
      EXPECT_EQ(common::to_json_text(found->second), common::to_json_text(*c.after)) << c.what;
    }
  }
}

TEST(DocRouteRows, ReadableRowsInArrayOrder) {
  WorkingDoc doc;
  EXPECT_TRUE(doc_route_rows(doc).empty());
  doc.sections["routes"] = json::array({
      {{"slot", 9}, {"src", "lfo.1"}, {"dst", "a.f1.cut"}},
      {{"slot", 0}, {"src", "lfo.1"}, {"dst", "a.f1.cut"}},
      "row",
      {{"slot", 2}, {"src", "env.1"}, {"dst", "b.f1.cut"}},
  });
  const std::vector<RouteRecord> rows = doc_route_rows(doc);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].slot, 9);
  EXPECT_EQ(rows[1].slot, 2);
  doc.sections["routes"] = json{{"slot", 9}, {"src", "lfo.1"}, {"dst", "a.f1.cut"}};
  EXPECT_TRUE(doc_route_rows(doc).empty());
}

TEST(LockCoversKey, KeysPrefixesAndTheTwoFlags) {
  struct Case {
    const char* what;
    json entry;
    const char* key;
    bool covered;
  };
  const Case cases[] = {
      {"exact key", {{"keys", {"a.f1.cut"}}}, "a.f1.cut", true},
      {"key is not a prefix", {{"keys", {"a.f1"}}}, "a.f1.cut", false},
      {"prefix itself", {{"prefixes", {"a.s1"}}}, "a.s1", true},
      {"under the prefix", {{"prefixes", {"a.s1"}}}, "a.s1.lvl", true},
      {"same letters, no dot", {{"prefixes", {"a.s1"}}}, "a.s10", false},
      {"prefix tun", {{"prefixes", {"tun"}}}, "tun.a4", true},
      {"non-text elements passed over", {{"prefixes", {1, "b"}}}, "b.f1.cut", true},
      {"list not an array", {{"keys", "a.f1.cut"}}, "a.f1.cut", false},
      {"tuning: tun.a4", {{"tuning", true}}, "tun.a4", true},
      {"tuning: tun", {{"tuning", true}}, "tun", true},
      {"tuning: tune", {{"tuning", true}}, "tune", false},
      {"tuning not true", {{"tuning", 1}}, "tun", false},
      {"mpe: vox.mpe", {{"mpe", true}}, "vox.mpe", true},
      {"mpe: vox.mpebend", {{"mpe", true}}, "vox.mpebend", true},
      {"mpe: vox.mpe.x", {{"mpe", true}}, "vox.mpe.x", false},
      {"mpe off", {{"mpe", false}}, "vox.mpe", false},
      {"routes are not read here", {{"routes", true}}, "mod.1.amount", false},
      {"entry no object", json::array({"a.f1.cut"}), "a.f1.cut", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lock_covers_key(&c.entry, c.key), c.covered) << c.what;
  EXPECT_FALSE(lock_covers_key(nullptr, "a.f1.cut"));
}

TEST(LayerParamKeys, SourceKeysGiveEverySourceFamily) {
  struct Case {
    char layer;
    std::vector<std::string_view> keys;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {'a', {"s1.lvl"}, {"a.s1.lvl", "a.an1.lvl", "a.wt1.lvl", "a.smp1.lvl", "a.hm1.lvl", "a.md1.lvl"}},
      {'b', {"sub.on"}, {"b.sub.on", "b.anub.on", "b.wtub.on", "b.smpub.on", "b.hmub.on", "b.mdub.on"}},
      {'b', {"f1.cut"}, {"b.f1.cut"}},
      {'a', {"f1.cut", "s2.pan", "amp.lvl"},
       {"a.f1.cut", "a.s2.pan", "a.an2.pan", "a.wt2.pan", "a.smp2.pan", "a.hm2.pan", "a.md2.pan", "a.amp.lvl"}},
      {'a', {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(layer_param_keys(c.layer, c.keys), c.want) << c.layer;
}

}  // namespace pellam::command_params_tests
