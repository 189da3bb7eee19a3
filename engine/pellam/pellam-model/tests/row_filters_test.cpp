/*
 * Runs the in-place row filters over small JSON row lists and compares what is left with what
 * should be. Each case holds a filter as a callable, the rows as JSON text and the rows that stay;
 * one loop parses the rows, lets the filter change them and compares the dumps. Filters that need
 * a number or a slot list are bound to it first, so they fit the same signature as the rest.
 */
#include "engine/pellam/pellam-model/row_filters.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pellam::row_filters_tests {

using nlohmann::json;

JsonRows rows_of(const char* text) { return json::parse(text).get<JsonRows>(); }

std::string text_of(const JsonRows& rows) { return json(rows).dump(); }

struct Case {
  const char* what;
  std::function<void(JsonRows&)> filter;
  const char* rows;
  const char* kept;
};

TEST(RowFilters, DropRowsInPlaceKeepingTheOrderOfTheRest) {
  const std::vector<std::uint8_t> slots_3_40 = {3, 40};
  std::vector<std::uint8_t> many_slots;  // past the length where a scan would stop paying
  // Twenty slots from 64 down to 45, so the list is not in ascending order; slot 44 in its case
  // lies just below the range and stays.
  for (std::uint8_t slot = 64; slot >= 45; --slot) many_slots.push_back(slot);
  const auto cc = [](std::uint8_t n) { return [n](JsonRows& rows) { drop_maps_with_cc(rows, n); }; };
  const auto variation = [](std::uint8_t n) { return [n](JsonRows& rows) { drop_rows_of_variation(rows, n); }; };
  const auto slots = [](const std::vector<std::uint8_t>& list) {
    // The list is captured by value, so a case still owns its slots after a temporary such as the
    // one in slots({}) is gone.
    return [list](JsonRows& rows) { drop_routes_in_slots(rows, list); };
  };
  // A cc is compared by value, a Variation number after reduction: for cc 127 the row with -129
  // stays although -129 is 127 modulo 256, while for Variation 3 the row with 259 goes, since 259
  // - 256 = 3.
  const Case cases[] = {
      {"an empty map list", cc(5), "[]", "[]"},
      {"cc 5 and 5.0 go, 5.5 and the text stay", cc(5),
       R"([{"cc":5,"key":"x"},{"cc":5.5},{"cc":"5"},{"cc":5.0},{"key":"y"},7,{"cc":6}])",
       R"([{"cc":5.5},{"cc":"5"},{"key":"y"},7,{"cc":6}])"},
      {"cc 0", cc(0), R"([{"cc":0},{"cc":-0.0},{"cc":null},{"cc":false}])", R"([{"cc":null},{"cc":false}])"},
      {"cc 127", cc(127), R"([{"cc":127},{"cc":255},{"cc":-129}])", R"([{"cc":255},{"cc":-129}])"},

      {"Variation 3", variation(3), R"([{"n":3},{"n":3.0},{"n":2},{"n":3.5},{"n":259},{"name":"x"}])",
       R"([{"n":2},{"n":3.5},{"name":"x"}])"},
      {"a missing, text or fractional number counts as 0", variation(0),
       R"([{"n":1},{"name":"x"},{"n":"1"},{"n":1.5},{"n":256},"row",{"n":-256}])", R"([{"n":1}])"},
      {"numbers are taken modulo 256", variation(255), R"([{"n":-1},{"n":255},{"n":511},{"n":254}])",
       R"([{"n":254}])"},

      {"numbered Variations", keep_numbered_variations,
       R"([{"n":0},{"n":1},{"n":9},{"n":2.5},{"name":"x"},{"n":3.0},{"n":8},{"n":"4"},null])",
       R"([{"n":1},{"n":3.0},{"n":8}])"},
      {"all numbered", keep_numbered_variations, R"([{"n":2},{"n":1}])", R"([{"n":2},{"n":1}])"},

      {"slots 3 and 40", slots(slots_3_40),
       R"([{"slot":3},{"slot":65},{"src":"lfo.1"},{"slot":40.0},{"slot":4},{"slot":"3"},{"slot":0}])",
       R"([{"slot":65},{"src":"lfo.1"},{"slot":4},{"slot":"3"},{"slot":0}])"},
      {"no slots", slots({}), R"([{"slot":3},{"slot":40}])", R"([{"slot":3},{"slot":40}])"},
      {"a long slot list", slots(many_slots), R"([{"slot":44},{"slot":45},{"slot":64},{"slot":3},{"slot":50.0}])",
       R"([{"slot":44},{"slot":3}])"},

      {"Tips", drop_invalid_tips,
       R"([{"key":"a.f1.cut","lo":0.1,"hi":0.5,"note":"opens"},{"key":"a.f1.cut","lo":0.1,"hi":0.5},)"
       R"("tip",{"key":"a.f1.cut","lo":0,"hi":1,"note":"n","extra":1},{"key":"x","lo":0,"hi":1,"note":""}])",
       R"([{"key":"a.f1.cut","lo":0.1,"hi":0.5,"note":"opens"},{"key":"x","lo":0,"hi":1,"note":""}])"},
      {"no Tips", drop_invalid_tips, "[]", "[]"},
  };
  for (const Case& c : cases) {
    JsonRows rows = rows_of(c.rows);
    c.filter(rows);
    // The expected text is parsed and dumped too, so spacing and member order cannot differ, while
    // 3.0 and 3 still dump differently.
    EXPECT_EQ(text_of(rows), json::parse(c.kept).dump()) << c.what;
  }
}

}  // namespace pellam::row_filters_tests
