/*
 * Checks how a command name is sorted into a category and how a sentence is built from the name
 * and payload alone, with no document at hand. The tables feed describe_row both well-formed
 * payloads and ones with missing or wrongly typed members, which must still give a sentence
 * through fallbacks. The last test covers names for which describe_row gives nothing, among them
 * some that do have a category.
 */
#include "engine/pellam/pellam-model/row_sentences.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pellam::row_sentences_tests {

using nlohmann::json;

// Names match whole and byte for byte: a capital letter, a trailing space or the bare group name
// "var" already gives kUnknown.
TEST(CommandKindOf, EveryKindHasItsCategoryAndOthersAreUnknown) {
  struct Case {
    std::string_view name;
    RowCategory want;
  };
  const Case cases[] = {
      {"material.assign", RowCategory::kEdit}, {"lock.set", RowCategory::kEdit},
      {"tip.set", RowCategory::kEdit},         {"sound.set", RowCategory::kEdit},
      {"ab.select", RowCategory::kEdit},       {"ab.copy", RowCategory::kEdit},
      {"map.set", RowCategory::kEdit},         {"map.clear", RowCategory::kEdit},
      {"layer.init", RowCategory::kEdit},      {"layer.copy", RowCategory::kEdit},
      {"layer.print", RowCategory::kEdit},     {"section.paste", RowCategory::kEdit},
      {"group", RowCategory::kEdit},           {"state.replace", RowCategory::kEdit},
      {"param.set", RowCategory::kEdit},       {"route.add", RowCategory::kRoute},
      {"route.set", RowCategory::kRoute},      {"route.remove", RowCategory::kRoute},
      {"preset.load", RowCategory::kLoad},     {"alg.update", RowCategory::kLoad},
      {"rand.apply", RowCategory::kRandom},    {"xy.dice", RowCategory::kRandom},
      {"var.store", RowCategory::kVariation},  {"var.recall", RowCategory::kVariation},
      {"var.rebase", RowCategory::kVariation}, {"Route.add", RowCategory::kUnknown},
      {"route.add ", RowCategory::kUnknown},   {"", RowCategory::kUnknown},
      {"var", RowCategory::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(command_kind_of(c.name), c.want) << c.name;
  // The numbers themselves are pinned here, so renumbering the enumerators fails even when the
  // mappings above still hold.
  EXPECT_EQ(static_cast<int>(RowCategory::kUnknown), 255);
  EXPECT_EQ(static_cast<int>(RowCategory::kVariation), 4);
}

// An unusable member falls back instead of failing: n of 2.5 reads as 0 and a name of 7 is left
// out, while 4.0 counts as the whole number 4. The op is matched with its case, so "Blend" is an
// ordinary store.
TEST(DescribeRow, VariationSentencesFromThePayloadAlone) {
  struct Case {
    const char* name;
    json payload;
    const char* want;
  };
  // Corners are stored from 0 and shown from 1, so corner 3 reads "Corner 4"; a missing or
  // fractional corner counts as 0. The largest signed 64-bit value is shown as it is, since adding
  // 1 would overflow. For var.recall a percent array wins over n, even when it is empty, and a
  // percent that is no array leaves the choice to n, where 0 or an unusable n means the base.
  const Case cases[] = {
      {"var.store", json{{"n", 3}, {"name", "Dark"}}, "Stored Variation 3 Dark"},
      {"var.store", json{{"n", 3}}, "Stored Variation 3"},
      {"var.store", json{{"n", 3}, {"name", "Dark  "}}, "Stored Variation 3 Dark"},
      {"var.store", json{{"n", 2.5}, {"name", 7}, {"op", "store"}}, "Stored Variation 0"},
      {"var.store", json{{"n", 4.0}, {"name", "Wide"}, {"op", "blend"}}, "Stored Morph blend as Variation 4 Wide"},
      {"var.store", json{{"n", 4}, {"name", "Wide"}, {"op", "Blend"}}, "Stored Variation 4 Wide"},
      {"var.store", json{{"n", 6}, {"name", "Soft"}, {"op", "rename"}}, "Renamed Variation 6 Soft"},
      {"var.store", json{{"n", 5}, {"op", "corner"}, {"corner", 0}}, "Corner 1 now Variation 5"},
      {"var.store", json{{"n", 5}, {"op", "corner"}, {"corner", 3}}, "Corner 4 now Variation 5"},
      {"var.store", json{{"n", 5}, {"op", "corner"}, {"corner", 1.5}}, "Corner 1 now Variation 5"},
      {"var.store", json{{"n", 5}, {"op", "corner"}}, "Corner 1 now Variation 5"},
      {"var.store", json{{"n", 5}, {"op", "corner"}, {"corner", 9223372036854775807LL}},
       "Corner 9223372036854775807 now Variation 5"},
      {"var.store", json::array(), "Stored Variation 0"},
      {"var.recall", json{{"percent", {40, 30, 20, 10}}}, "Recalled Morph \u00B7 40, 30, 20, 10%"},
      {"var.recall", json{{"percent", {25, 25, 25, 25}}, {"n", 2}}, "Recalled Morph \u00B7 25, 25, 25, 25%"},
      {"var.recall", json{{"percent", {50, 50.5}}}, "Recalled Morph \u00B7 50%"},
      {"var.recall", json{{"percent", {-3, "7", 50.0}}}, "Recalled Morph \u00B7 -3%"},
      {"var.recall", json{{"percent", json::array()}}, "Recalled Morph \u00B7 %"},
      {"var.recall", json{{"percent", 40}, {"n", 7}}, "Recalled Variation 7"},
      {"var.recall", json{{"n", 0}}, "Recalled the base"},
      {"var.recall", json{{"n", "3"}}, "Recalled the base"},
      {"var.recall", json::object(), "Recalled the base"},
      {"var.rebase", json{{"mode", "follow"}}, "Rebased Variations \u00B7 Follow"},
      {"var.rebase", json{{"mode", "Follow"}}, "Rebased Variations \u00B7 Keep as heard"},
      {"var.rebase", json{{"mode", "keep"}}, "Rebased Variations \u00B7 Keep as heard"},
      {"var.rebase", nullptr, "Rebased Variations \u00B7 Keep as heard"},
  };
  for (const Case& c : cases) {
    const std::optional<RowSentence> sentence = describe_row(c.name, c.payload);
    // ASSERT leaves the whole test at the first payload without a sentence, which keeps the
    // dereferences below valid; the payload is printed because many cases share one name.
    ASSERT_TRUE(sentence.has_value()) << c.name << " " << c.payload.dump();
    EXPECT_EQ(sentence->text, c.want) << c.name << " " << c.payload.dump();
    EXPECT_EQ(sentence->category, RowCategory::kVariation) << c.name;
  }
}

TEST(DescribeRow, DiceCountsItsRolledRoutes) {
  struct Case {
    json payload;
    const char* want;
  };
  // The count is used when it is a whole number of at least 0, with 2.0 read as 2; otherwise it
  // reads as 0. The singular belongs to 1 alone, so 0 takes "routes".
  const Case cases[] = {
      {json{{"count", 1}}, "Dice \u00B7 1 route"},
      {json{{"count", 4}}, "Dice \u00B7 4 routes"},
      {json{{"count", 0}}, "Dice \u00B7 0 routes"},
      {json{{"count", 2.0}}, "Dice \u00B7 2 routes"},
      {json{{"count", 1.0}}, "Dice \u00B7 1 route"},
      {json{{"count", 2.5}}, "Dice \u00B7 0 routes"},
      {json{{"count", -1}}, "Dice \u00B7 0 routes"},
      {json{{"count", "3"}}, "Dice \u00B7 0 routes"},
      {json{{"count", nullptr}}, "Dice \u00B7 0 routes"},
      {json{{"replaced", 3}}, "Dice \u00B7 0 routes"},
      {json::array({3}), "Dice \u00B7 0 routes"},
  };
  for (const Case& c : cases) {
    const std::optional<RowSentence> sentence = describe_row("xy.dice", c.payload);
    ASSERT_TRUE(sentence.has_value()) << c.payload.dump();
    EXPECT_EQ(sentence->text, c.want) << c.payload.dump();
    EXPECT_EQ(sentence->category, RowCategory::kRandom);
  }
  // A name that differs in case gets no sentence, even with a payload that would do for "xy.dice".
  EXPECT_FALSE(describe_row("XY.dice", json{{"count", 1}}).has_value());
}

// No sentence does not mean an unknown command: "route.add" and "sound.set" have categories in the
// first test and still give none here. "Var.store" fails on its capital letter, since the
// payload's n of 1 would be enough for "var.store".
TEST(DescribeRow, KindsThatDescribeThemselvesElsewhereGiveNone) {
  for (const std::string_view name : {"route.add", "sound.set", "Var.store", "unknown"}) {
    EXPECT_FALSE(describe_row(name, json{{"n", 1}}).has_value()) << name;
  }
}

}  // namespace pellam::row_sentences_tests
