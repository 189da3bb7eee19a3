/*
 * Checks how route rows are read, ordered and counted by slot, and how number lists, scale flags
 * and material entries become plain or json lists. The route() helper takes its slot as any json
 * value, so good and malformed rows pass through the same calls. Several tests walk a table of
 * cases and print the case name on failure. The document tests fill a WorkingDoc through
 * set_doc_routes, or write its sections and params directly, and then compare what doc_routes or
 * free_route_slots reports.
 */
#include "engine/pellam/pellam-model/route_slots.h"

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::route_slots_tests {
namespace {

using nlohmann::json;

// The slot is json rather than a number so that a test can pass 3, 3.0, "3" or -3 and leave the
// judgement to the code under test.
json route(json slot, std::string dst = "a.f1.cut") {
  return json{{"slot", std::move(slot)}, {"src", "lfo.1"}, {"dst", std::move(dst)}};
}

ParamRow amount_row(std::uint8_t slot, double def) {
  ParamRow row;
  row.key = route_amount_key(slot);
  row.min = -1;
  row.max = 1;
  row.default_value = def;
  return row;
}

// The counter is wider than the byte it fills: a std::uint8_t counter would wrap to 0 after 255,
// and the loop would never end for last = 255.
std::vector<std::uint8_t> ascending(std::uint8_t first, std::uint8_t last) {
  std::vector<std::uint8_t> out;
  for (unsigned slot = first; slot <= last; ++slot) out.push_back(static_cast<std::uint8_t>(slot));
  return out;
}

}  // namespace

// The number's value decides, not its json type: 3.0 gives 3, while 3.5 and "3" give nothing. Both
// ends are pinned, with 0 and 65 just outside the range. A row without a slot, or one that is no
// object, gives an empty result instead of throwing.
TEST(RouteRowSlot, OnlyAWholeNumberFromOneToSixtyFour) {
  struct Case {
    const char* what;
    json row;
    std::optional<std::uint8_t> want;
  };
  const Case cases[] = {
      {"integer", route(3), 3},
      {"whole float", route(3.0), 3},
      {"unsigned", route(std::uint64_t{64}), 64},
      {"fraction", route(3.5), std::nullopt},
      {"zero", route(0), std::nullopt},
      {"past the last slot", route(65), std::nullopt},
      {"negative", route(-3), std::nullopt},
      {"text", route("3"), std::nullopt},
      {"missing", json{{"src", "lfo.1"}}, std::nullopt},
      {"not an object", json::array({3}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(route_row_slot(c.row), c.want) << c.what;
  EXPECT_EQ(route_amount_key(5), "mod.5.amount");
}

TEST(SetDocRoutes, SortsStablyBySlotWithSlotlessRowsFirst) {
  WorkingDoc doc;
  // Slots 5, none, 2, 5: the two slot-5 rows are told apart by destination.
  set_doc_routes(doc, {route(5, "first"), route("five", "slotless"), route(2, "two"), route(5, "second")});
  ASSERT_TRUE(doc.sections.contains("routes"));
  const json& stored = doc.sections.at("routes");
  ASSERT_EQ(stored.size(), 4u);
  const char* want[] = {"slotless", "two", "first", "second"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stored[i]["dst"], want[i]) << i;

  // An empty list removes the "routes" section altogether, rather than leaving an empty array
  // behind.
  set_doc_routes(doc, {});
  EXPECT_FALSE(doc.sections.contains("routes"));
}

TEST(SetDocRoutes, KeepsTheOrderOfRowsThatShareASlotInALongList) {
  // Enough rows that a sort which is not stable would reorder equal slots.
  std::vector<json> rows;
  // Even i gives slot 3 - i % 3, so 0, 2, 4 give slots 3, 1, 2; odd i gives a text slot that
  // counts as none. That makes 30 slotless rows and ten rows for each of slots 1 to 3. The
  // destination holds i, so the original position can be read back after the sort.
  for (int i = 0; i < 60; ++i) rows.push_back(route(i % 2 == 0 ? json(3 - i % 3) : json("none"), std::to_string(i)));
  WorkingDoc doc;
  set_doc_routes(doc, rows);
  const json& stored = doc.sections.at("routes");
  ASSERT_EQ(stored.size(), rows.size());
  // Both start below any real value, since slotless rows count as slot 0 and the first index may
  // be 0.
  int last_slot = -1;
  int last_index = -1;
  for (const json& row : stored) {
    const int slot = route_row_slot(row).value_or(0);
    const int index = std::stoi(row["dst"].get<std::string>());
    ASSERT_GE(slot, last_slot);
    // Indexes need to rise only inside one slot; a new slot may start again from a low index.
    if (slot == last_slot) {
      EXPECT_GT(index, last_index) << "slot " << slot;
    }
    last_slot = slot;
    last_index = index;
  }
}

TEST(DocRoutes, MarksSlotsOfRoutesAndOfRefusedRows) {
  struct Case {
    const char* what;
    std::map<std::string, json> sections;
    std::vector<std::uint8_t> taken;
  };
  // Slot 70 is out of range, "4" is text and 7 is no object, so that list marks just 1 and 3.
  // Sections of the wrong shape mark nothing and must not throw.
  const Case cases[] = {
      {"no routes", {}, {}},
      {"rows with and without slots", {{"routes", json::array({route(1), route(3.0), route(70), route("4"), 7})}}, {1, 3}},
      {"refused row under unknown", {{"unknown", {{"routes", json::array({route(9)})}}}}, {9}},
      {"both", {{"routes", json::array({route(2)})}, {"unknown", {{"routes", json::array({route(9)})}}}}, {2, 9}},
      {"routes not an array", {{"routes", route(2)}}, {}},
      {"unknown not an object", {{"unknown", json::array({route(9)})}}, {}},
      {"unknown routes not an array", {{"unknown", {{"routes", route(9)}}}}, {}},
  };
  for (const Case& c : cases) {
    WorkingDoc doc;
    // Sections are set directly because set_doc_routes takes a list of rows and could not produce
    // the misshapen cases.
    doc.sections = c.sections;
    const std::array<bool, 65> flags = doc_routes(doc);
    std::vector<std::uint8_t> taken;
    // There are 65 flags so that the index is the slot number itself. Index 0 is scanned too, so a
    // flag wrongly set there would fail the comparison.
    for (std::size_t slot = 0; slot < flags.size(); ++slot) {
      if (flags[slot]) taken.push_back(static_cast<std::uint8_t>(slot));
    }
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

TEST(FreeRouteSlots, SlotsAtRestComeBeforeSlotsWhoseAmountWasLeftChanged) {
  const ParamTableView& global = param_table_view();
  // This has to stop the test, because the lookups below dereference the same result.
  ASSERT_TRUE(param_row_find(global, "mod.3.amount")) << "the table has a row per route amount";
  const double rest3 = param_row_default(global, *param_row_find(global, "mod.3.amount"));
  const double rest4 = param_row_default(global, *param_row_find(global, "mod.4.amount"));

  WorkingDoc doc;
  set_doc_routes(doc, {route(1), route(2)});
  // Slots 1 and 2 are taken. Slot 3 is moved off its default and goes to the end, while slot 4 has
  // a stored amount equal to its default and still counts as at rest: 4 to 64, then 3.
  doc.params["mod.3.amount"] = rest3 + 0.25;
  doc.params["mod.4.amount"] = rest4;
  std::vector<std::uint8_t> want = ascending(4, 64);
  want.push_back(3);
  EXPECT_EQ(free_route_slots(doc, global), want);
}

// The -0.0 case is what separates a bitwise comparison from ==, under which -0.0 and 0.0 are
// equal.
TEST(FreeRouteSlots, ComparesAmountsBitForBitAgainstTheirDefault) {
  // Row 5 rests at 0.0, row 6 at 0.5; slot 7 has no row and rests at 0.
  const std::vector<ParamRow> rows = {amount_row(5, 0.0), amount_row(6, 0.5)};
  const RowTableView view(rows);
  struct Case {
    const char* what;
    const char* key;
    double held;
    bool changed;
  };
  const Case cases[] = {
      {"exactly the default", "mod.5.amount", 0.0, false},
      {"negative zero against zero", "mod.5.amount", -0.0, true},
      {"moved", "mod.5.amount", 0.3, true},
      {"the view's own default", "mod.6.amount", 0.5, false},
      {"zero where the default is not", "mod.6.amount", 0.0, true},
      {"no row: zero is rest", "mod.7.amount", 0.0, false},
      {"no row: anything else is changed", "mod.7.amount", 1.0, true},
  };
  for (const Case& c : cases) {
    WorkingDoc doc;
    doc.params[c.key] = c.held;
    const std::vector<std::uint8_t> slots = free_route_slots(doc, view);
    ASSERT_EQ(slots.size(), 64u) << c.what;
    // Takes the digit right after "mod.", which works because each key here has a one-digit slot.
    const std::uint8_t slot = static_cast<std::uint8_t>(c.key[4] - '0');
    // No slot is taken, so all 64 come back. An unchanged slot keeps its ascending place and 64 is
    // last; a changed slot moves behind 64.
    EXPECT_EQ(slots.back() == slot, c.changed) << c.what;
  }
}

TEST(FreeRouteSlots, AllWhenEmptyNoneWhenFull) {
  WorkingDoc doc;
  EXPECT_EQ(free_route_slots(doc, param_table_view()), ascending(1, 64));
  std::vector<json> rows;
  for (int slot = 1; slot <= 64; ++slot) rows.push_back(route(slot));
  set_doc_routes(doc, std::move(rows));
  EXPECT_TRUE(free_route_slots(doc, param_table_view()).empty());
}

TEST(RouteSlotList, SlotsOfRowsThatHaveOneInRowOrder) {
  // Slot 0 and the bare text are skipped, and 2.0 counts as 2. A second list is appended after the
  // first, without sorting or removing the repeated 7.
  const std::vector<json> first = {route(7), route(0), route(2.0), json("x")};
  const std::vector<json> second = {route(64), route(7)};
  EXPECT_EQ(route_slot_list(first), (std::vector<std::uint8_t>{7, 2}));
  EXPECT_EQ(route_slot_list(first, second), (std::vector<std::uint8_t>{7, 2, 64, 7}));
}

TEST(JsonNumberLists, WholeNumbersByTheOneRule) {
  // The unsigned value is one past the largest std::int64_t. 9e15 has no fraction and would fit
  // that type, yet it is refused as well.
  const std::vector<json> values = {1, 2.0, 2.5, "3", -4, std::uint64_t{9223372036854775808ULL}, 9e15, nullptr};
  EXPECT_EQ(json_integer_list(values), (std::vector<std::int64_t>{1, 2, -4}));
  // Same rule as above, but each refused value leaves an empty entry, so positions still line up
  // with the input.
  const std::vector<std::optional<std::int64_t>> want = {1, 2, std::nullopt, std::nullopt, -4,
                                                         std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(json_whole_number_list(values), want);
}

TEST(ScaleNoteList, PitchClassesThatAreOnAscending) {
  struct Case {
    const char* what;
    std::array<bool, 12> flags;
    json want;
  };
  std::array<bool, 12> major_triad{};
  major_triad[0] = major_triad[4] = major_triad[7] = true;
  std::array<bool, 12> all{};
  all.fill(true);
  const Case cases[] = {
      {"C E G", major_triad, json::array({0, 4, 7})},
      {"none", {}, json::array()},
      {"all", all, json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
  };
  for (const Case& c : cases) {
    const json notes = scale_note_list(c.flags);
    // With no flag set the result must be an empty array; a json value that was never filled would
    // be null.
    EXPECT_TRUE(notes.is_array()) << c.what;
    // Text is compared because json's == treats 4 and 4.0 as equal, while their dumps differ.
    EXPECT_EQ(notes.dump(), c.want.dump()) << c.what;
    for (const json& note : notes) EXPECT_TRUE(note.is_number_integer()) << c.what;
  }
}

TEST(StaleMaterialFields, EntriesFollowAMaterialOnlyWhileItsHashStays) {
  const std::vector<SoundMaterial> materials = {
      {.id = "kick", .hash = "sha256:aa", .name = "Kick", .kind = "recording", .path = ""},
      {.id = "pad", .hash = "sha256:bb", .name = "Pad", .kind = "table", .path = ""},
      // Only the first record of an id counts.
      {.id = "pad", .hash = "sha256:cc", .name = "Pad", .kind = "table", .path = ""},
  };
  const json section = {
      {"gone", {{"hash", "sha256:aa"}}},       // no such material
      {"kick", {{"hash", "sha256:aa"}}},       // matches
      {"kick2", {{"tags", 1}}},                // no such material either
      {"pad", {{"hash", "sha256:cc"}}},        // the second record's hash
  };
  // "pad" is stale although its hash equals that of the second "pad" record. Names come out in key
  // order, the order in which a json object holds them.
  EXPECT_EQ(stale_material_fields(section, materials), (std::vector<std::string>{"gone", "kick2", "pad"}));

  struct Case {
    const char* what;
    json entry;
    bool stale;
  };
  const Case cases[] = {
      {"hash matches", {{"hash", "sha256:aa"}, {"fields", {{"x", 1}}}}, false},
      {"hash missing", {{"fields", {{"x", 1}}}}, true},
      {"hash differs in case", {{"hash", "SHA256:aa"}}, true},
      {"hash not a text", {{"hash", 1}}, true},
      {"entry not an object", "sha256:aa", true},
  };
  for (const Case& c : cases) {
    const json one = {{"kick", c.entry}};
    // The section has the single entry "kick", so the list holds one name when it is stale and
    // none otherwise.
    EXPECT_EQ(stale_material_fields(one, materials).size() == 1, c.stale) << c.what;
  }
  EXPECT_TRUE(stale_material_fields(json::array(), materials).empty());
}

}  // namespace pellam::route_slots_tests
