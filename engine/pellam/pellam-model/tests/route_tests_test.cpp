/*
 * Checks the lookups and filters that work on route records and on slot/row pairs: which members
 * are known, which stored entries are stale, which routes touch a point, which rows the locks
 * leave open and which slots are free. Records come from record(), and destinations() cuts results
 * down to their "dst" so they can be compared as text. Raw rows stay json, because missing and
 * mistyped members are part of what is tested. The open-route tests check that next_open_route,
 * called repeatedly on one shrinking span, visits the same slots as route_dst_rows.
 */
#include "engine/pellam/pellam-model/route_tests.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/control_keys.h"

namespace pellam::route_tests_tests {
namespace {

using nlohmann::json;

// Sets just the three members these tests compare; the rest of the record keeps its defaults.
RouteRecord record(std::uint8_t slot, std::string src, std::string dst) {
  RouteRecord out;
  out.slot = slot;
  out.src = std::move(src);
  out.dst = std::move(dst);
  return out;
}

std::vector<std::string> destinations(const std::vector<RouteRecord>& records) {
  std::vector<std::string> out;
  for (const RouteRecord& r : records) out.push_back(r.dst);
  return out;
}

// The slot inside the row is always 1, whatever number it is paired with. Since the tests expect
// the paired numbers back, results must come from the pair and not from the row.
json row_to(const char* dst) { return json{{"slot", 1}, {"src", "lfo.1"}, {"dst", dst}}; }

}  // namespace

// Names match exactly: a change of case, a trailing space or an empty name makes a member unknown.
// The two lists are separate, so "slot" is known for a route and unknown for a material.
TEST(RouteMembers, KnownMembersAreExactlyTheElevenAndTheFive) {
  struct Case {
    const char* name;
    bool unknown;
  };
  const Case route_cases[] = {
      {"slot", false}, {"src", false},  {"srcB", false},    {"dst", false},  {"pol", false},
      {"curve", false}, {"smooth", false}, {"via", false}, {"viaAmt", false}, {"mute", false},
      {"mode", false}, {"amount", true}, {"viaamt", true}, {"srcb", true},   {"Slot", true},
      {"", true},      {"slot ", true},
  };
  for (const Case& c : route_cases) EXPECT_EQ(is_unknown_route_member(c.name), c.unknown) << c.name;

  const Case material_cases[] = {
      {"id", false}, {"kind", false}, {"hash", false}, {"name", false},
      {"path", false}, {"tags", true}, {"ID", true},  {"slot", true},
  };
  for (const Case& c : material_cases) EXPECT_EQ(is_unknown_material_member(c.name), c.unknown) << c.name;

  const json entry = {{"id", "x"}, {"hash", "sha256:"}, {"tags", json::array()}};
  int unknown = 0;
  for (const auto& [name, value] : entry.items()) {
    unknown += is_unknown_material_member(name) ? 1 : 0;
  }
  EXPECT_EQ(unknown, 1);
}

// The key is read as a number, so "+7" and "007" name slot 7, but a leading space, trailing
// letters or a minus sign make the entry stale. 255 is accepted and 256 is not, so the limit is
// what a byte holds. Both ends must then equal the record's exactly, case included; extra members
// such as "fields" are ignored.
TEST(StaleRouteField, KeyMustNameTheSlotAndTheEntryTheRoutesEnds) {
  // Two records carry slot 7: only the first is compared.
  const std::vector<RouteRecord> records = {record(7, "lfo.1", "a.f1.cut"), record(7, "env.2", "b.f1.cut"),
                                            record(255, "env.1", "a.amp.lvl")};
  const json matching = {{"src", "lfo.1"}, {"dst", "a.f1.cut"}, {"fields", {{"x", 1}}}};
  struct Case {
    const char* key;
    json entry;
    bool stale;
  };
  const Case cases[] = {
      {"7", matching, false},
      {"+7", matching, false},
      {"007", matching, false},
      {"-7", matching, true},
      {"7a", matching, true},
      {"+", matching, true},
      {"", matching, true},
      {"300", matching, true},
      {" 7", matching, true},
      {"8", matching, true},
      {"7", {{"src", "lfo.1"}, {"dst", "A.F1.CUT"}}, true},
      {"7", {{"src", "env.2"}, {"dst", "b.f1.cut"}}, true},
      {"7", {{"dst", "a.f1.cut"}}, true},
      {"7", {{"src", "lfo.1"}, {"dst", 7}}, true},
      {"7", "lfo.1", true},
      {"255", {{"src", "env.1"}, {"dst", "a.amp.lvl"}}, false},
      {"256", {{"src", "env.1"}, {"dst", "a.amp.lvl"}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_stale_route_field(records, c.key, c.entry), c.stale) << '"' << c.key << "\" " << c.entry.dump();
  }
}

// For lfo.2.pt5x, the routes to pt5x and pt5y of lfo.2 match. Point 6, point 50 and the same point
// of lfo.3 do not, so a plain text prefix would be too loose. Results keep record order: asking
// for pt5y still lists pt5x first.
TEST(RoutesAtPoint, EveryCoordinateOfTheTargetPointOrStage) {
  const std::vector<RouteRecord> records = {
      record(1, "lfo.1", "lfo.2.pt5x"), record(2, "lfo.1", "lfo.2.pt6x"),  record(3, "lfo.1", "lfo.2.pt5y"),
      record(4, "lfo.1", "a.f1.cut"),   record(5, "lfo.1", "lfo.3.pt5x"),  record(6, "lfo.1", "env.1.st5t"),
      record(7, "lfo.1", "env.1.st5l"), record(8, "lfo.1", "lfo.2.pt50x"),
  };
  struct Case {
    const char* target;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"lfo.2.pt5x", {"lfo.2.pt5x", "lfo.2.pt5y"}},
      {"lfo.2.pt5y", {"lfo.2.pt5x", "lfo.2.pt5y"}},
      {"env.1.st5l", {"env.1.st5t", "env.1.st5l"}},
      {"a.aenv.st5l", {}},
  };
  for (const Case& c : cases) {
    const std::optional<PointKey> target = parse_point_key(c.target);
    // The target must parse before it is dereferenced. The last case parses too, but no record
    // points at that stage, so its list is empty.
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(destinations(routes_at_point(records, *target)), c.want) << c.target;
  }
}

TEST(RouteWithSlot, TheFirstRecordOfTheSlot) {
  const std::vector<RouteRecord> records = {record(3, "lfo.1", "first"), record(9, "lfo.1", "nine"),
                                            record(3, "lfo.1", "second")};
  ASSERT_TRUE(route_with_slot(records, 3));
  EXPECT_EQ(route_with_slot(records, 3)->dst, "first");
  EXPECT_EQ(route_with_slot(records, 9)->dst, "nine");
  EXPECT_FALSE(route_with_slot(records, 4));
  EXPECT_FALSE(route_with_slot({}, 3));
}

// A row whose "dst" is missing or not text has nothing a lock could match, so it stays open even
// when all routes are locked: rows 2, 4 and 7. A prefix ends at a whole part of the name, so
// "a.f1" covers a.f1.cut but not a.f10.cut.
TEST(OpenRoutes, LocksPassOverRowsWithATextDestinationOnly) {
  const std::vector<SlotRow> rows = {
      {1, row_to("a.f1.cut")},
      {2, json{{"slot", 2}, {"src", "lfo.1"}}},           // no "dst"
      {3, row_to("a.f1.res")},
      {4, json{{"slot", 4}, {"src", "lfo.1"}, {"dst", 5}}},  // "dst" no text
      {5, row_to("a.f10.cut")},
      {6, row_to("tun.a4")},
      {7, json("not a row")},
  };
  LockSet by_prefix;
  by_prefix.prefixes = {"a.f1"};
  LockSet by_key;
  by_key.keys = {"a.f1.res"};
  LockSet routes;
  routes.routes = true;
  LockSet tuning;
  tuning.tuning = true;
  struct Case {
    const char* what;
    LockSet locks;
    std::vector<std::uint8_t> open;
  };
  const Case cases[] = {
      {"no locks", {}, {1, 2, 3, 4, 5, 6, 7}},
      {"prefix a.f1, not a.f10", by_prefix, {2, 4, 5, 6, 7}},
      {"one key", by_key, {1, 2, 4, 5, 6, 7}},
      {"routes locked", routes, {2, 4, 7}},
      {"tuning", tuning, {1, 2, 3, 4, 5, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_dst_rows(rows, c.locks), c.open) << c.what;
    // next_open_route walks the same way, one pair at a time.
    std::span<const SlotRow> rest(rows);
    // Each call moves the start of rest past the pair it returns, which is what lets the loop end.
    // When nothing open is left, the call still uses up the locked rows, so rest finishes empty.
    std::vector<std::uint8_t> walked;
    while (const auto open = next_open_route(rest, c.locks)) walked.push_back(open->first);
    EXPECT_EQ(walked, c.open) << c.what;
    EXPECT_TRUE(rest.empty()) << c.what;
  }
}

TEST(OpenRoutes, NextOpenRouteLeavesTheRestAfterThePairItGives) {
  const std::vector<SlotRow> rows = {{1, row_to("a.f1.cut")}, {2, row_to("b.f1.cut")}, {3, row_to("a.f1.res")}};
  LockSet locks;
  locks.prefixes = {"a"};
  std::span<const SlotRow> rest(rows);
  // Passes over locked row 1, gives row 2 and leaves row 3 in rest. The second call finds row 3
  // locked, returns nothing and empties the span.
  const auto open = next_open_route(rest, locks);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->first, 2);
  EXPECT_EQ(open->second["dst"], "b.f1.cut");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest.front().first, 3);
  EXPECT_FALSE(next_open_route(rest, locks));
  EXPECT_TRUE(rest.empty());
}

TEST(XyRouteRows, RoutesFromExactlyTheTwoAxesInSlotOrder) {
  // Slot 9 is inserted before slot 2, but std::map iterates by key, so slot 2 is expected first.
  std::map<std::uint8_t, json> routes;
  routes[9] = {{"slot", 9}, {"src", "xy.y"}, {"dst", "a.f1.cut"}};
  routes[2] = {{"slot", 2}, {"src", "xy.x"}, {"dst", "a.f1.res"}};
  routes[3] = {{"slot", 3}, {"src", "XY.x"}, {"dst", "a.f1.res"}};
  routes[4] = {{"slot", 4}, {"src", "xy.x "}, {"dst", "a.f1.res"}};
  routes[5] = {{"slot", 5}, {"src", "lfo.1"}, {"dst", "a.f1.res"}};
  routes[6] = {{"slot", 6}, {"dst", "a.f1.res"}};
  const std::vector<SlotRow> rows = xy_route_rows(routes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, 2);
  // The row must come back whole and unchanged, not just with the right slot.
  EXPECT_EQ(rows[0].second.dump(), routes[2].dump());
  EXPECT_EQ(rows[1].first, 9);
}

TEST(FreeSlotsInRange, SlotsTheMapDoesNotHold) {
  std::map<std::uint8_t, json> full;
  for (unsigned slot = 1; slot <= 64; ++slot) full[static_cast<std::uint8_t>(slot)] = json::object();
  std::map<std::uint8_t, json> some = {{2, json::object()}, {4, json::object()}};
  std::vector<std::uint8_t> all;
  for (unsigned slot = 1; slot <= 64; ++slot) all.push_back(static_cast<std::uint8_t>(slot));
  struct Case {
    const char* what;
    // Cases point at the maps instead of copying them, so the maps have to be declared before the
    // table and outlive it.
    const std::map<std::uint8_t, json>* routes;
    std::uint8_t first, last;
    std::vector<std::uint8_t> want;
  };
  const std::map<std::uint8_t, json> empty;
  // Both ends are included: with 2 and 4 taken, 1 to 5 gives 1, 3, 5. A range whose first is past
  // its last is empty, not an error. The range 254 to 255 would never finish if the function
  // counted in a byte up to and including last, because 255 wraps to 0.
  const Case cases[] = {
      {"empty map, all 64", &empty, 1, 64, all},
      {"full map, none", &full, 1, 64, {}},
      {"some taken", &some, 1, 5, {1, 3, 5}},
      {"one slot", &some, 3, 3, {3}},
      {"first past last", &empty, 5, 4, {}},
      {"up to the last byte", &empty, 254, 255, {254, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(free_slots_in_range(*c.routes, c.first, c.last), c.want) << c.what;
}

}  // namespace pellam::route_tests_tests
