/*
 * Pins how steps, trims and vintages are read from JSON, both as text and as an already parsed
 * value. A reader gives back either the record or an error, whose message error_of extracts so
 * that it can be compared word for word. Messages from text end with a line and column, while
 * those from a value have no position. A record may be written as an object with named members or
 * as an array in field order, and the tests cover both.
 */
#include "engine/src/commands/instrument_records.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/commands/tests/read_refusals.h"

namespace engine {
namespace {

using test::error_of;
using test::Refusal;

// ---- steps ------------------------------------------------------------------

TEST(StoredStepRead, LeftOutMembersTakeTheirDefaults) {
  // Only the note is required; the flags default to false and the value to 1.0. An array may stop
  // early, so [62,true] sets note and accent and leaves the rest, and an unknown member such as
  // "glide" is skipped.
  const struct {
    std::string_view text;
    StoredStep expected;
  } cases[] = {
      {R"({"note":60})", {60.0, false, false, 1.0}},
      {"[60]", {60.0, false, false, 1.0}},
      {R"({"glide":[1,2],"note":61.5})", {61.5, false, false, 1.0}},
      {R"({"value":0,"slide":true,"note":-12,"accent":true})", {-12.0, true, true, 0.0}},
      {"[62,true]", {62.0, true, false, 1.0}},
      {"[62,false,true,0.25]", {62.0, false, true, 0.25}},
  };
  for (const auto& c : cases) {
    auto read = stored_step_from_text(c.text);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << error_of(read);
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(StoredStepRead, Refusals) {
  // Columns count from 1 and mark where the reader noticed the problem. A missing field is noticed
  // at the closing brace, column 15 in the first row, and a duplicate at the end of the second
  // key, column 17. An explicit null is refused, although leaving the member out is allowed.
  const Refusal cases[] = {
      {R"({"accent":true})", "missing field `note` at line 1 column 15"},
      {R"({"note":60,"accent":null})",
       "invalid type: null, expected a boolean at line 1 column 24"},
      {R"({"note":60,"slide":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {R"({"note":"60"})", "invalid type: string \"60\", expected f64 at line 1 column 12"},
      {R"({"note":60,"note":61})", "duplicate field `note` at line 1 column 17"},
      {"[]", "invalid length 0, expected struct StoredStep with 4 elements at line 1 column 2"},
      {"[60,false,false,1,9]",
       "invalid length 5, expected fewer elements in array at line 1 column 20"},
      {"60", "invalid type: integer `60`, expected struct StoredStep at line 1 column 2"},
  };
  for (const Refusal& refusal : cases) {
    EXPECT_EQ(error_of(stored_step_from_text(refusal.text)), refusal.message) << refusal.text;
  }
}

TEST(StoredStepsRead, KeepsOrderAndMixesForms) {
  auto read = stored_steps_from_text(R"([{"note":64,"accent":true},[60],{"note":67,"value":0}])");
  ASSERT_TRUE(read.has_value()) << error_of(read);
  EXPECT_EQ(*read,
            (std::vector<StoredStep>{
                {64.0, true, false, 1.0}, {60.0, false, false, 1.0}, {67.0, false, false, 0.0}}));

  auto empty = stored_steps_from_json(nlohmann::json::array());
  ASSERT_TRUE(empty.has_value()) << error_of(empty);
  EXPECT_TRUE(empty->empty());

  EXPECT_EQ(error_of(stored_steps_from_text(R"({"note":60})")),
            "invalid type: map, expected a sequence at line 1 column 11");
  // One bad step refuses the whole list. Column 17 is the closing brace of the second step, where
  // its missing note is noticed.
  EXPECT_EQ(error_of(stored_steps_from_text(R"([[60],{"value":1}])")),
            "missing field `note` at line 1 column 17");
  EXPECT_EQ(error_of(stored_steps_from_json(nullptr)), "invalid type: null, expected a sequence");
}

// The engine hands the reducers payloads it built or parsed: no positions.
TEST(StoredStepsRead, FromAValue) {
  // nlohmann::json reads a brace list of string-led pairs as an object, and other lists as arrays,
  // so this is an array of two step objects.
  const nlohmann::json steps = {{{"note", 60}, {"accent", true}}, {{"note", 62.5}, {"value", 0.5}}};
  auto read = stored_steps_from_json(steps);
  ASSERT_TRUE(read.has_value()) << error_of(read);
  EXPECT_EQ(*read, (std::vector<StoredStep>{{60.0, true, false, 1.0}, {62.5, false, false, 0.5}}));

  // The outermost braces wrap the single step in an array; without them the value would be an
  // object and fail earlier, as not a sequence.
  EXPECT_EQ(error_of(stored_steps_from_json({{{"note", 60}, {"accent", nullptr}}})),
            "invalid type: null, expected a boolean");
}

// ---- vintage and trims ------------------------------------------------------

Vintage vintage_of(std::string_view text) {
  auto read = vintage_from_text(text);
  EXPECT_TRUE(read.has_value()) << text << ": " << error_of(read);
  // A failed read has been recorded above, and an empty Vintage lets the caller's checks run on
  // without dereferencing an error.
  return read ? std::move(*read) : Vintage{};
}

TEST(VintageRead, YearsAloneReadsWithEveryDefault) {
  // The third text carries a "changes" member that the record does not have, and it is skipped
  // without an error.
  for (const std::string_view text : {R"({"years":2})", "[2]", R"({"changes":3,"years":2})"}) {
    const Vintage vintage = vintage_of(text);
    EXPECT_EQ(vintage.years, 2.0) << text;
    EXPECT_EQ(vintage.hours, 0.0) << text;
    EXPECT_EQ(vintage.climate, "") << text;
    EXPECT_EQ(vintage.seed, 0u) << text;
    EXPECT_TRUE(vintage.trims.empty()) << text;
  }
}

TEST(VintageRead, TrimsAreKeyedByControlInByteOrder) {
  const Vintage vintage = vintage_of(
      R"({"years":40.5,"hours":1200,"climate":"humid","seed":18446744073709551615,)"
      R"("trims":{"cutoff":{"offset":-0.05,"scale":1.1},"Volume":[0.9,0],"cutoff2":[1,0.5]}})");
  EXPECT_EQ(vintage.years, 40.5);
  EXPECT_EQ(vintage.hours, 1200.0);
  EXPECT_EQ(vintage.climate, "humid");
  EXPECT_EQ(vintage.seed, 18446744073709551615u);
  ASSERT_EQ(vintage.trims.size(), 3u);
  // The walk relies on sorted keys: "Volume" comes first because capitals precede small letters in
  // byte order, and "cutoff" precedes "cutoff2" as its prefix. In the array form of a trim, scale
  // comes before offset.
  auto it = vintage.trims.begin();
  EXPECT_EQ(it->first, "Volume");
  EXPECT_EQ(it->second, (Trim{0.9, 0.0}));
  ++it;
  EXPECT_EQ(it->first, "cutoff");
  EXPECT_EQ(it->second, (Trim{1.1, -0.05}));
  ++it;
  EXPECT_EQ(it->first, "cutoff2");
  EXPECT_EQ(it->second, (Trim{1.0, 0.5}));

  // A control named twice keeps its later trim.
  const Vintage twice = vintage_of(R"({"years":1,"trims":{"a":[2,0],"a":[3,0]}})");
  // Control names are map keys, so a repeat overwrites. The record's own members are stricter:
  // "years" given twice is refused in the test below.
  EXPECT_EQ(twice.trims, (std::map<std::string, Trim>{{"a", {3.0, 0.0}}}));

  // The array form fills years, hours, climate, seed and trims, in that order.
  EXPECT_EQ(vintage_of(R"([10,5,"dry",7,{"q":[1,0]}])"),
            (Vintage{10.0, 5.0, "dry", 7, {{"q", {1.0, 0.0}}}}));
}

TEST(VintageRead, Refusals) {
  // The seed must be written as an integer: 3.0 is refused as a floating point although it is
  // whole. A -3 has the right type but is out of range, so it reads "invalid value" instead of
  // "invalid type". Trailing text is reported at its first character, column 13 in the last row.
  const Refusal cases[] = {
      {R"({"hours":1})", "missing field `years` at line 1 column 11"},
      {R"({"years":1,"seed":3.5})",
       "invalid type: floating point `3.5`, expected u64 at line 1 column 21"},
      {R"({"years":1,"seed":3.0})",
       "invalid type: floating point `3.0`, expected u64 at line 1 column 21"},
      {R"({"years":1,"seed":-3})", "invalid value: integer `-3`, expected u64 at line 1 column 20"},
      {R"({"years":1,"climate":null})",
       "invalid type: null, expected a string at line 1 column 25"},
      {R"({"years":"2"})", "invalid type: string \"2\", expected f64 at line 1 column 12"},
      {R"({"years":1,"trims":[]})", "invalid type: sequence, expected a map at line 1 column 21"},
      {R"({"years":1,"trims":{"a":{"scale":1}}})", "missing field `offset` at line 1 column 35"},
      {R"({"years":1,"trims":{"a":[1]}})",
       "invalid length 1, expected struct Trim with 2 elements at line 1 column 27"},
      {R"({"years":1,"trims":{"a":5}})",
       "invalid type: integer `5`, expected struct Trim at line 1 column 25"},
      {R"({"years":1,"years":2})", "duplicate field `years` at line 1 column 18"},
      {"[]", "invalid length 0, expected struct Vintage with 5 elements at line 1 column 2"},
      {"[1,0,\"\",0,{},0]",
       "invalid length 6, expected fewer elements in array at line 1 column 15"},
      {"null", "invalid type: null, expected struct Vintage at line 1 column 4"},
      {R"({"years":1} {})", "trailing characters at line 1 column 13"},
  };
  for (const Refusal& refusal : cases) {
    EXPECT_EQ(error_of(vintage_from_text(refusal.text)), refusal.message) << refusal.text;
  }
}

TEST(TrimRead, BothMembersAreRequired) {
  // The members may come in either order, but unlike a step's flags neither has a default.
  auto read = trim_from_text(R"({"offset":0.25,"scale":2})");
  ASSERT_TRUE(read.has_value()) << error_of(read);
  EXPECT_EQ(*read, (Trim{2.0, 0.25}));

  EXPECT_EQ(error_of(trim_from_text(R"({"scale":1})")),
            "missing field `offset` at line 1 column 11");
  EXPECT_EQ(error_of(trim_from_text(R"({"offset":1})")),
            "missing field `scale` at line 1 column 12");
  EXPECT_EQ(error_of(trim_from_text("[1]")),
            "invalid length 1, expected struct Trim with 2 elements at line 1 column 3");
  EXPECT_EQ(error_of(trim_from_json({{"scale", 1}})), "missing field `offset`");
}

// The "previous" vintage of an undo, as the engine built it.
TEST(VintageRead, FromAValue) {
  // The integer 2 is accepted for years and read as 2.0, and the extra "changes" member is skipped
  // as it is in text.
  const nlohmann::json previous = {
      {"years", 2}, {"hours", 1.5}, {"climate", "dry"},
      {"seed", 9},  {"changes", 4}, {"trims", {{"cutoff", {{"scale", 1.1}, {"offset", -0.05}}}}}};
  auto read = vintage_from_json(previous);
  ASSERT_TRUE(read.has_value()) << error_of(read);
  EXPECT_EQ(*read, (Vintage{2.0, 1.5, "dry", 9, {{"cutoff", {1.1, -0.05}}}}));

  // A parsed value still remembers whether a number was an integer or a floating point, so 3.0 is
  // refused here just as it is from text.
  EXPECT_EQ(error_of(vintage_from_json({{"years", 1}, {"seed", 3.0}})),
            "invalid type: floating point `3.0`, expected u64");
  EXPECT_EQ(error_of(vintage_from_json({{"years", 1}, {"seed", -3}})),
            "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(error_of(vintage_from_json({{"hours", 1}})), "missing field `years`");
  EXPECT_EQ(error_of(vintage_from_json(nullptr)), "invalid type: null, expected struct Vintage");
}

}  // namespace
}  // namespace engine
