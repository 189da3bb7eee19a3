/*
 * Exercises the path from a JSON route row to a RouteRecord and back. Row tests pass a small JSON
 * object to read_route_row, where an empty result means the row was refused, then send the record
 * through route_row_to_json and compare the text. The later tests call the helpers for single
 * members and numbers directly, against tables of expected results.
 */
#include "engine/pellam/pellam-model/route_record.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace pellam::route_record_tests {
namespace {

using nlohmann::json;

json base_row() { return json{{"slot", 3}, {"src", "lfo.1"}, {"dst", "a.f2.cut"}}; }

// A null value is stored as a member holding null, not removed, so with("smooth", nullptr) tests a
// present null. Rows that lack a member are spelled out in the case table.
json with(const char* member, json value) {
  json row = base_row();
  row[member] = std::move(value);
  return row;
}

}  // namespace

// An empty srcB is left out of the written row, while an empty via is written as null. Keys are
// expected in alphabetical order, which is how nlohmann's default object keeps them.
TEST(ReadRouteRow, AMinimalRowTakesEveryDefault) {
  const std::optional<RouteRecord> route = read_route_row(base_row());
  ASSERT_TRUE(route);
  EXPECT_EQ(route->slot, 3);
  EXPECT_EQ(route->src, "lfo.1");
  EXPECT_EQ(route->dst, "a.f2.cut");
  EXPECT_EQ(route->pol, 0);
  EXPECT_EQ(route->curve, kRouteCurveLinear);
  EXPECT_EQ(route->smooth[0], 0.0f);
  EXPECT_EQ(route->smooth[1], 0.0f);
  EXPECT_FALSE(route->via);
  EXPECT_FALSE(route->srcB);
  EXPECT_EQ(route->viaAmt, 1.0f);
  EXPECT_FALSE(route->mute);
  EXPECT_EQ(route->mode, 0);

  // Writing it back adds every member the reader defaulted.
  EXPECT_EQ(common::to_json_text(route_row_to_json(*route)),
            R"({"curve":"linear","dst":"a.f2.cut","mode":"add","mute":false,"pol":"uni","slot":3,)"
            R"("smooth":[0,0],"src":"lfo.1","via":null,"viaAmt":1})");
}

TEST(ReadRouteRow, EachMemberByItsRule) {
  struct Case {
    const char* what;
    json row;
    bool readable;
  };
  // Slot, src and dst must be present with the right type. For pol, curve and mode a value that is
  // not text falls back to the default, but text that is no known word refuses the row, and
  // "Linear" fails on its capital. Smooth, unless null, needs two numbers; their size is not
  // judged here, so [5, 1] reads and is left for sanitize_route_row to clamp.
  const Case cases[] = {
      {"slot as whole float", with("slot", 3.0), true},
      {"slot zero", with("slot", 0), false},
      {"slot 65", with("slot", 65), false},
      {"slot fraction", with("slot", 3.5), false},
      {"slot as text", with("slot", "3"), false},
      {"no slot", json{{"src", "lfo.1"}, {"dst", "a.f2.cut"}}, false},
      {"src not text", with("src", 1), false},
      {"no dst", json{{"slot", 3}, {"src", "lfo.1"}}, false},
      {"pol not text reads as uni", with("pol", 1), true},
      {"pol unknown word", with("pol", "bipolar"), false},
      {"curve not text reads as linear", with("curve", 7), true},
      {"curve unknown word", with("curve", "Linear"), false},
      {"mode not text reads as add", with("mode", true), true},
      {"mode unknown word", with("mode", "mix"), false},
      {"smooth null", with("smooth", nullptr), true},
      {"smooth one element", with("smooth", json::array({0.5})), false},
      {"smooth three elements", with("smooth", json::array({0.1, 0.2, 0.3})), false},
      {"smooth out of range still reads", with("smooth", json::array({5, 1})), true},
      {"smooth element text", with("smooth", json::array({"0.1", 0.2})), false},
      {"smooth not an array", with("smooth", 0.1), false},
      {"via null", with("via", nullptr), true},
      {"via not text", with("via", 3), false},
      {"srcB not text", with("srcB", false), false},
      {"viaAmt null", with("viaAmt", nullptr), true},
      {"viaAmt text", with("viaAmt", "1"), false},
      {"mute null", with("mute", nullptr), true},
      {"mute number", with("mute", 1), false},
      {"unknown members are no concern of the reader", with("amount", "x"), true},
      {"not an object", json::array({base_row()}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_route_row(c.row).has_value(), c.readable) << c.what;
}

TEST(ReadRouteRow, WordsAndNumbersReadAsTheirValues) {
  const json row = {{"slot", 64}, {"src", "mac.m1"}, {"srcB", "lfo.2"}, {"dst", "lfo.1.pt2y"},
                    {"pol", "bi"},  {"curve", "invs"}, {"smooth", {5, 1}},  {"via", "perf.modwheel"},
                    {"viaAmt", 0.1}, {"mute", true},   {"mode", "morph"}};
  const std::optional<RouteRecord> route = read_route_row(row);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->pol, 1);
  EXPECT_EQ(route->curve, kRouteCurveInvS);
  EXPECT_EQ(route->smooth[0], 5.0f);
  EXPECT_EQ(route->viaAmt, 0.1f);
  EXPECT_EQ(route->via, "perf.modwheel");
  EXPECT_EQ(route->srcB, "lfo.2");
  EXPECT_TRUE(route->mute);
  EXPECT_NE(route->mode, 0);
  EXPECT_EQ(read_route_row(with("curve", "s"))->curve, kRouteCurveS);

  // A written row reads back as the same route, member for member.
  const json written = route_row_to_json(*route);
  // The row holds 0.1 as a double, the record as a float. Widening that float would print about
  // 0.100000001, so the texts match only if the writer picks the shorter decimal.
  EXPECT_EQ(common::to_json_text(written), common::to_json_text(row));
  const std::optional<RouteRecord> again = read_route_row(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(common::to_json_text(route_row_to_json(*again)), common::to_json_text(written));
}

TEST(ReadRouteRow, FiguresPastFloatRangeSaturateSoTheRowReadsBackTheSame) {
  // The largest float is about 3.4e38, so 1e300 is stored as that maximum. JSON has no infinity,
  // so a stored one could not be written and read back the same.
  const std::optional<RouteRecord> route = read_route_row(with("smooth", json::array({1e300, -1e300})));
  ASSERT_TRUE(route);
  EXPECT_EQ(route->smooth[0], std::numeric_limits<float>::max());
  EXPECT_EQ(route->smooth[1], -std::numeric_limits<float>::max());
  const std::optional<RouteRecord> again = read_route_row(route_row_to_json(*route));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->smooth, route->smooth);
}

TEST(RouteMemberReaders, OptionalTextFiniteFiguresAndSmoothingInRange) {
  struct TextCase {
    json object;
    bool wrong_type;
    std::optional<std::string> text;
  };
  const TextCase texts[] = {
      {json::object(), false, std::nullopt},
      {{{"via", nullptr}}, false, std::nullopt},
      {{{"via", "lfo.1"}}, false, "lfo.1"},
      {{{"via", ""}}, false, ""},
      {{{"via", 3}}, true, std::nullopt},
      {{{"via", false}}, true, std::nullopt},
      {{{"via", json::array({"lfo.1"})}}, true, std::nullopt},
      {json::array({"via"}), false, std::nullopt},
  };
  for (const TextCase& c : texts) {
    // The outer layer is empty when the member has the wrong type, the inner one when it is absent
    // or null. An empty string still counts as text, and an array that holds "via" has no such
    // member, so it reads as absent.
    const auto text = json_optional_text(c.object, "via");
    EXPECT_EQ(!text.has_value(), c.wrong_type) << c.object.dump();
    if (text) {
      EXPECT_EQ(*text, c.text) << c.object.dump();
    }
  }

  struct FigureCase {
    json value;
    bool finite;
    float figure;
  };
  // 1e300 counts as finite because the double is; its float is capped. 18446744073709551615 needs
  // more digits than a float has and rounds to 2 to the 64th. Whenever finite is false the value
  // is 0.
  const FigureCase figures[] = {
      {0.1, true, 0.1f},
      {-3, true, -3.0f},
      {std::uint64_t{18446744073709551615ULL}, true, 1.8446744e19f},
      {1e300, true, std::numeric_limits<float>::max()},
      {std::numeric_limits<double>::infinity(), false, 0.0f},
      {std::numeric_limits<double>::quiet_NaN(), false, 0.0f},
      {"0.1", false, 0.0f},
      {nullptr, false, 0.0f},
      {true, false, 0.0f},
  };
  for (const FigureCase& c : figures) {
    const FiniteF32 read = json_finite_f32(c.value);
    EXPECT_EQ(read.finite, c.finite) << c.value.dump();
    EXPECT_EQ(read.value, c.figure) << c.value.dump();
  }

  struct SmoothCase {
    json elements;
    bool in_range;
  };
  // Both ends, 0 and 2, are in range. The count is not checked here, so an empty list passes;
  // read_route_row refuses a list of one or three. NaN needs care, since it is neither below 0 nor
  // above 2 in a comparison.
  const SmoothCase smooths[] = {
      {json::array({0, 2}), true},
      {json::array({0.5, 1.999}), true},
      {json::array(), true},
      {json::array({0, 2.0001}), false},
      {json::array({-1, 1}), false},
      {json::array({-0.001, 1}), false},
      {json::array({std::numeric_limits<double>::quiet_NaN(), 1}), false},
      {json::array({"1", 1}), false},
      {json::array({nullptr}), false},
  };
  for (const SmoothCase& c : smooths) {
    const std::vector<json> elements = c.elements.get<std::vector<json>>();
    EXPECT_EQ(smooth_pair_in_range(elements), c.in_range) << c.elements.dump();
  }
}

TEST(JsonNumberFromF32, WholeBelowTenMillionAsIntegerElseShortestDecimal) {
  struct Case {
    float x;
    const char* text;
    bool integer;
  };
  // The switch to decimals lies between 9999999 and 1e7, although both are whole. Negative zero
  // loses its sign, and infinity and NaN become the integer 0.
  const Case cases[] = {
      {3.0f, "3", true},
      {-2.0f, "-2", true},
      {9999999.0f, "9999999", true},
      {1e7f, "10000000.0", false},
      {0.1f, "0.1", false},
      {-0.0f, "0", true},
      {std::numeric_limits<float>::infinity(), "0", true},
      {std::numeric_limits<float>::quiet_NaN(), "0", true},
  };
  for (const Case& c : cases) {
    const json number = json_number_from_f32(c.x);
    EXPECT_EQ(common::to_json_text(number), c.text) << c.x;
    EXPECT_EQ(number.is_number_integer(), c.integer) << c.x;
  }
}

}  // namespace pellam::route_record_tests
