/*
 * Checks the rules a route must meet once it has been read, and the edits that put routes into a
 * WorkingDoc or take them out. The rule tests pass a parameter table view, either the global one
 * or a small one built from local rows, to show that the table decides. The edit tests fill the
 * document by hand, call a function and compare what is left. The destination filter outlives a
 * single call, so the test that sets it also resets it. A random round trip through writer and
 * reader comes last.
 */
#include "engine/pellam/pellam-model/route_row.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::route_row_tests {
namespace {

using nlohmann::json;

ParamRow range_row(std::string key, double min, double max, std::uint16_t flags = 0) {
  ParamRow row;
  row.key = std::move(key);
  row.min = min;
  row.max = max;
  row.flags = flags;
  return row;
}

// Uses EXPECT_TRUE because gtest's fatal ASSERT macros need a function that returns void. A row
// that does not read fails the test and yields a default record, so the caller never handles an
// empty optional.
RouteRecord route_of(const json& row) {
  const std::optional<RouteRecord> route = read_route_row(row);
  EXPECT_TRUE(route) << row.dump();
  return route.value_or(RouteRecord{});
}

// A section holding the string "absent" would print with its quotes, so the bare word can only
// mean that there is no routes section.
std::string routes_text(const WorkingDoc& doc) {
  const auto found = doc.sections.find("routes");
  return found == doc.sections.end() ? "absent" : common::to_json_text(found->second);
}

}  // namespace

TEST(CheckRouteDestination, ParametersThatMayMoveAndDrawnPointsOnly) {
  struct Case {
    const char* dst;
    const char* kind;  // nullptr: a destination
    const char* message;
  };
  // A name passes either as a table key that may be modulated or as a drawn point or stage. The
  // cases take pt64 and st32 but refuse pt65 and st33, and a point on env.1 is refused because
  // envelopes have stages instead. Matching is case-sensitive.
  const Case cases[] = {
      {"a.f2.cut", nullptr, ""},
      {"mod.3.amount", nullptr, ""},
      {"lfo.1.pt2y", nullptr, ""},
      {"lfo.8.pt64x", nullptr, ""},
      {"env.1.st3l", nullptr, ""},
      {"a.aenv.st32t", nullptr, ""},
      {"vox.count", "not-a-destination", "vox.count cannot be modulated (a structural or set-up control)"},
      {"zone.mode", "not-a-destination", "zone.mode cannot be modulated (a structural or set-up control)"},
      {"lfo.1.pt65y", "unknown-destination", "lfo.1.pt65y is not a control or a drawn point"},
      {"env.1.st33l", "unknown-destination", "env.1.st33l is not a control or a drawn point"},
      {"env.1.pt2y", "unknown-destination", "env.1.pt2y is not a control or a drawn point"},
      {"A.F2.CUT", "unknown-destination", "A.F2.CUT is not a control or a drawn point"},
      {"", "unknown-destination", " is not a control or a drawn point"},
  };
  for (const Case& c : cases) {
    const std::optional<CommandError> error = check_route_destination(c.dst, param_table_view());
    if (!c.kind) {
      // The text after << is evaluated only when the check fails, which here means error is set,
      // so error->text() does not touch an empty optional.
      EXPECT_FALSE(error) << c.dst << ": " << error->text();
      continue;
    }
    ASSERT_TRUE(error) << c.dst;
    EXPECT_EQ(error->kind, c.kind) << c.dst;
    EXPECT_EQ(error->message, c.message) << c.dst;
    // -32602 is the JSON-RPC code for invalid params; both kinds of refusal carry it.
    EXPECT_EQ(error->code, -32602) << c.dst;
  }
}

TEST(CheckRouteDestination, AnotherTableDecidesByItsOwnFlags) {
  // The global table refuses vox.count, but here its row carries no flags and it passes: the flags
  // count, not the key. a.f2.cut becomes unknown because this table has no row for it.
  const std::vector<ParamRow> rows = {range_row("x.free", 0, 1), range_row("vox.count", 1, 32),
                                      range_row("x.setup", 0, 1, param_flags::kVoiceSetup)};
  const RowTableView view(rows);
  EXPECT_FALSE(check_route_destination("x.free", view));
  EXPECT_FALSE(check_route_destination("vox.count", view));
  ASSERT_TRUE(check_route_destination("x.setup", view));
  EXPECT_EQ(check_route_destination("x.setup", view)->kind, "not-a-destination");
  EXPECT_EQ(check_route_destination("a.f2.cut", view)->kind, "unknown-destination");
}

// A host that holds routes to some destinations alone decides for drawn
// points and stages as for controls: one it holds takes a route, one it
// does not is refused as the host's, when a route is made and when a
// file's row is read alike.
TEST(CheckRouteDestination, TheHostsFilterDecidesForDrawnPointsAsForControls) {
  // Keeps the filter set for the life of host. A failing ASSERT leaves the test early, and the
  // destructor still resets the filter then; otherwise later tests would find mod.3.amount
  // refused.
  struct HostFilter {
    HostFilter() {
      set_route_destination_filter(
          [](std::string_view dst) { return dst == "a.f2.cut" || dst == "lfo.1.pt2y" || dst == "env.1.st3l"; });
    }
    ~HostFilter() { set_route_destination_filter(nullptr); }
  } const host;
  struct Case {
    const char* dst;
    bool held;
  };
  // The rows marked false would pass without the filter, so their refusal can only come from it.
  // The kind is the same as for a structural control; the message tells them apart.
  const Case cases[] = {{"a.f2.cut", true},      {"lfo.1.pt2y", true},  {"env.1.st3l", true},
                        {"mod.3.amount", false}, {"lfo.1.pt3y", false}, {"a.aenv.st32t", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dst);
    const std::optional<CommandError> error = check_route_destination(c.dst, param_table_view());
    if (c.held) {
      EXPECT_FALSE(error) << error->text();
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->kind, "not-a-destination");
      EXPECT_EQ(error->message, std::string(c.dst) + " cannot be modulated (the host's routes do not reach it)");
    }
    SoundNotes notes;
    const RouteRecord read = route_of({{"slot", 3}, {"src", "lfo.1"}, {"dst", c.dst}});
    EXPECT_EQ(sanitize_route_row(read, param_table_view(), notes).has_value(), c.held);
  }
}

TEST(DefaultRoutePolarity, FirstRuleThatApplies) {
  // The range rule weighs min plus max, without its sign, against 5 % of the span. x.sym gives 0
  // and is bipolar; x.unit gives 1 against a span of 1 and is not. x.edge gives 0.1111112 against
  // 2.1111112, about 5.3 %, just past the limit.
  const std::vector<ParamRow> rows = {range_row("x.sym", -24, 24), range_row("x.unit", 0, 1),
                                      range_row("x.skew", -1, 2), range_row("x.near", -1, 1.1),
                                      range_row("x.edge", -1, 1.1111112), range_row("x.neg", -1, 0)};
  const RowTableView view(rows);
  struct Case {
    const char* src;
    const char* dst;
    bool bipolar;
  };
  // Source rules come first: xy.y to an lfo point's x is bipolar, while lfo.1 to such an x is not.
  // The "mac." case shows that the prefix alone is enough. After that the destination decides, and
  // a key without a row comes out unipolar.
  const Case cases[] = {
      {"mac.m1", "x.unit", true},
      {"mac.m8", "env.1.st3l", true},
      {"mac.", "x.unit", true},
      {"perf.pitchbend", "x.unit", true},
      {"perf.mpepitch", "x.unit", true},
      {"xy.x", "x.unit", true},
      {"xy.y", "lfo.1.pt2x", true},
      {"perf.velocity", "x.sym", true},
      {"perf.velocity", "x.unit", false},
      // Asymmetry 1 against a span of 3: far above 5 %.
      {"perf.velocity", "x.skew", false},
      // Asymmetry 0.1 against a span of 2.1: below 5 % of it.
      {"perf.velocity", "x.near", true},
      {"perf.velocity", "x.neg", false},
      {"lfo.1", "lfo.1.pt2y", true},
      {"lfo.1", "lfo.1.pt2x", false},
      {"lfo.1", "env.1.st3l", false},
      {"lfo.1", "no.such.key", false},
      {"perf.modwheel", "x.edge", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_route_polarity(c.src, c.dst, view), c.bipolar) << c.src << " -> " << c.dst;
  }
  // The global table's own rows: the route amounts run -1 to 1.
  EXPECT_TRUE(default_route_polarity("lfo.2", "mod.7.amount", param_table_view()));
  EXPECT_FALSE(default_route_polarity("lfo.2", "a.f2.cut", param_table_view()));
}

TEST(SanitizeRouteRow, DropsAdjustsOrKeepsRowsReadFromAFile) {
  const json base = {{"slot", 3}, {"src", "lfo.1"}, {"dst", "a.f2.cut"}};
  // Lays an object of members over a copy of base, so one case can change two together, such as
  // mode and srcB.
  const auto with = [&base](json members) {
    json row = base;
    for (const auto& [name, value] : members.items()) row[name] = value;
    return row;
  };
  struct Case {
    const char* what;
    json row;
    bool kept;
    bool noted;
  };
  // A row with a bad source, via or destination, or a morph lacking its second source, is dropped
  // without a note. A figure out of range is clamped and noted. -0.0 compares equal to 0, so it is
  // already in range and earns no note.
  const Case cases[] = {
      {"a plain row", base, true, false},
      {"source not in the table", with({{"src", "lfo.9"}}), false, false},
      {"source in other case", with({{"src", "LFO.1"}}), false, false},
      {"structural destination", with({{"dst", "vox.count"}}), false, false},
      {"unknown destination", with({{"dst", "a.f9.cut"}}), false, false},
      {"drawn point destination", with({{"dst", "lfo.2.pt5y"}}), true, false},
      {"morph without a second source", with({{"mode", "morph"}}), false, false},
      {"morph with a second source that is none", with({{"mode", "morph"}, {"srcB", "lfo.0"}}), false, false},
      {"morph with its second source", with({{"mode", "morph"}, {"srcB", "rnd.2"}}), true, false},
      {"via that is no source", with({{"via", "mac.m9"}}), false, false},
      {"via that is a source", with({{"via", "mac.m8"}, {"viaAmt", 0.5}}), true, false},
      {"smoothing too long", with({{"smooth", {5, 1}}}), true, true},
      {"smoothing below zero", with({{"smooth", {0, -0.5}}}), true, true},
      {"smoothing at its ends", with({{"smooth", {0, 2}}}), true, false},
      {"via weight above one", with({{"viaAmt", 1.5}}), true, true},
      {"via weight below zero", with({{"viaAmt", -0.25}}), true, true},
      {"negative zero is no change", with({{"smooth", {-0.0, 0}}, {"viaAmt", -0.0}}), true, false},
  };
  for (const Case& c : cases) {
    SoundNotes notes;
    const std::optional<RouteRecord> route = sanitize_route_row(route_of(c.row), param_table_view(), notes);
    EXPECT_EQ(route.has_value(), c.kept) << c.what;
    const SoundNotes want = c.noted ? SoundNotes{{SoundNoteKind::Adjusted, "route 3"}} : SoundNotes{};
    EXPECT_EQ(notes, want) << c.what;
  }
}

TEST(SanitizeRouteRow, ClampsIntoRangeAndAddRoutesLoseTheSecondSource) {
  SoundNotes notes;
  const json row = {{"slot", 12},       {"src", "lfo.1"}, {"srcB", "lfo.2"}, {"dst", "a.f2.cut"},
                    {"smooth", {5, 1}}, {"viaAmt", 7},    {"mode", "add"}};
  // Smoothing 5 becomes 2, the 1 beside it stays, and weight 7 becomes 1. lfo.2 is a valid source,
  // so srcB is cleared because of the add mode and not because of its name.
  const std::optional<RouteRecord> route = sanitize_route_row(route_of(row), param_table_view(), notes);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->smooth, (std::array<float, 2>{2.0f, 1.0f}));
  EXPECT_EQ(route->viaAmt, 1.0f);
  EXPECT_FALSE(route->srcB);
  // One note for the row however many of its figures moved.
  EXPECT_EQ(notes, (SoundNotes{{SoundNoteKind::Adjusted, "route 12"}}));

  // Records made in code: slots the reader never gives, and NaN figures.
  RouteRecord made = *route;
  made.slot = 0;
  EXPECT_FALSE(sanitize_route_row(made, param_table_view(), notes));
  made.slot = 65;
  EXPECT_FALSE(sanitize_route_row(made, param_table_view(), notes));
  made.slot = 64;
  // A plain std::clamp would hand NaN back, since every comparison with it is false. The weight
  // must end at 0 and be noted as adjusted.
  made.viaAmt = std::numeric_limits<float>::quiet_NaN();
  // Clears the note for route 12 so that the comparison below sees this call's note alone.
  notes.clear();
  const std::optional<RouteRecord> cleaned = sanitize_route_row(made, param_table_view(), notes);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->viaAmt, 0.0f);
  EXPECT_EQ(notes, (SoundNotes{{SoundNoteKind::Adjusted, "route 64"}}));
}

TEST(ReadRouteAmount, AbsentNullANumberInTheRowOrAnError) {
  const std::vector<ParamRow> rows = {range_row("x.free", 0, 1)};
  const RowTableView no_amount_rows(rows);
  struct Case {
    const char* what;
    json params;
    const ParamTableView* view;
    std::optional<double> amount;
    bool error;
  };
  // Slot 9's amount is clamped to its row's range, -1 to 1, so 3 becomes 1 and -7.5 becomes -1.
  // Without a row there is no range and 3 stays 3. Infinity is an error, not a value to clamp.
  const Case cases[] = {
      {"absent", json::object(), &param_table_view(), std::nullopt, false},
      {"null", {{"amount", nullptr}}, &param_table_view(), std::nullopt, false},
      {"params no object", json::array({0.5}), &param_table_view(), std::nullopt, false},
      {"in range", {{"amount", 0.25}}, &param_table_view(), 0.25, false},
      {"integer", {{"amount", -1}}, &param_table_view(), -1.0, false},
      {"above the row", {{"amount", 3}}, &param_table_view(), 1.0, false},
      {"below the row", {{"amount", -7.5}}, &param_table_view(), -1.0, false},
      {"no row: unchanged", {{"amount", 3}}, &no_amount_rows, 3.0, false},
      {"text", {{"amount", "0.5"}}, &param_table_view(), std::nullopt, true},
      {"boolean", {{"amount", true}}, &param_table_view(), std::nullopt, true},
      {"array", {{"amount", json::array({0.5})}}, &param_table_view(), std::nullopt, true},
      {"not finite", {{"amount", std::numeric_limits<double>::infinity()}}, &param_table_view(), std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    // The result holds either an error or an optional, and the optional is empty when no amount
    // was given. That keeps "not given" apart from an amount of 0.
    const CommandResult<std::optional<double>> amount = read_route_amount(c.params, 9, *c.view);
    if (c.error) {
      ASSERT_FALSE(amount) << c.what;
      EXPECT_EQ(amount.error().text(), "invalid params (-32602): amount is a number") << c.what;
      continue;
    }
    ASSERT_TRUE(amount) << c.what;
    EXPECT_EQ(*amount, c.amount) << c.what;
  }
}

TEST(RouteAmount, StoredValueElseTheRowsDefaultElseZero) {
  const std::vector<ParamRow> rows = {range_row("x.free", 0, 1)};
  const RowTableView no_amount_rows(rows);
  WorkingDoc doc;
  doc.params["mod.4.amount"] = 0.75;
  EXPECT_EQ(route_amount_now(doc, 4, param_table_view()), 0.75);
  // The expected default is looked up in the table, so the test holds whatever number the row
  // carries.
  EXPECT_EQ(route_amount_now(doc, 5, param_table_view()), param_table()[*param_index("mod.5.amount")].default_value);
  EXPECT_EQ(route_amount_now(doc, 5, no_amount_rows), 0.0);

  set_route_amount(doc, 5, -0.5, param_table_view());
  EXPECT_EQ(doc.params.at("mod.5.amount"), -0.5);
  // With none the key is written at its default, never removed.
  set_route_amount(doc, 4, std::nullopt, param_table_view());
  ASSERT_TRUE(doc.params.contains("mod.4.amount"));
  EXPECT_EQ(doc.params.at("mod.4.amount"), param_table()[*param_index("mod.4.amount")].default_value);
  // Storing 0.5 first shows that the 0 replaces a value already there.
  doc.params["mod.6.amount"] = 0.5;
  set_route_amount(doc, 6, std::nullopt, no_amount_rows);
  EXPECT_EQ(doc.params.at("mod.6.amount"), 0.0);
}

TEST(SetRoutesFromRows, ReplacesTheSlotKeepsUnreadableRowsAndSortsBySlot) {
  WorkingDoc doc;
  // Both 5 and 5.0 read as slot 5, so both rows give way to the new one. "five" does not read as a
  // slot; its row is kept and comes out ahead of the numbered ones.
  doc.sections["routes"] = json::array({
      {{"slot", 5}, {"src", "lfo.1"}, {"dst", "a.f2.cut"}},
      {{"slot", "five"}, {"src", "lfo.2"}, {"dst", "a.f2.cut"}},
      {{"slot", 2}, {"src", "lfo.3"}, {"dst", "a.f2.cut"}},
      {{"slot", 5.0}, {"src", "lfo.4"}, {"dst", "a.f2.cut"}},
  });
  RouteRecord route;
  route.slot = 5;
  route.src = "env.2";
  route.dst = "a.f1.cut";
  set_routes_from_rows(doc, route);
  // The row for slot 2 still has just its three members: rows that are not replaced are carried
  // over without the defaults written for the new one.
  EXPECT_EQ(routes_text(doc),
            R"([{"dst":"a.f2.cut","slot":"five","src":"lfo.2"},{"dst":"a.f2.cut","slot":2,"src":"lfo.3"},)"
            R"({"curve":"linear","dst":"a.f1.cut","mode":"add","mute":false,"pol":"uni","slot":5,)"
            R"("smooth":[0,0],"src":"env.2","via":null,"viaAmt":1}])");

  // Without rows, or with a "routes" that is no list, the route stands alone.
  for (const json& routes : {json(nullptr), json("x"), json::object()}) {
    WorkingDoc other;
    if (!routes.is_null()) other.sections["routes"] = routes;
    set_routes_from_rows(other, route);
    ASSERT_TRUE(other.sections.at("routes").is_array());
    EXPECT_EQ(other.sections.at("routes").size(), 1u) << routes.dump();
  }
}

TEST(RemoveRouteRow, TakesTheRowItsCurveAndItsSetAsideMembers) {
  WorkingDoc doc;
  doc.sections["routes"] = json::array({
      {{"slot", 5}, {"src", "lfo.1"}, {"dst", "a.f2.cut"}},
      {{"slot", "five"}, {"src", "lfo.2"}, {"dst", "a.f2.cut"}},
      {{"slot", 7}, {"src", "lfo.3"}, {"dst", "a.f2.cut"}},
  });
  // Slot 5 has entries in three places: its row in routes, "mod.5" in curves, and "5" in unknown's
  // route_fields. Slot 7 has the same three and must keep them, as must the params object beside
  // route_fields.
  doc.sections["curves"] = {{"mod.5", {{"pts", json::array()}}}, {"mod.7", {{"pts", json::array()}}}};
  doc.sections["unknown"] = {{"route_fields", {{"5", {{"src", "lfo.1"}}}, {"7", {{"src", "lfo.3"}}}}},
                             {"params", {{"x", 1}}}};
  remove_route_row(doc, 5);
  EXPECT_EQ(routes_text(doc),
            R"([{"dst":"a.f2.cut","slot":"five","src":"lfo.2"},{"dst":"a.f2.cut","slot":7,"src":"lfo.3"}])");
  EXPECT_EQ(common::to_json_text(doc.sections.at("curves")), R"({"mod.7":{"pts":[]}})");
  EXPECT_EQ(common::to_json_text(doc.sections.at("unknown")),
            R"({"params":{"x":1},"route_fields":{"7":{"src":"lfo.3"}}})");

  // The last slot's removal empties every container it leaves behind.
  doc.sections["routes"] = json::array({{{"slot", 7}, {"src", "lfo.3"}, {"dst", "a.f2.cut"}}});
  // With params gone, slot 7's entry is all that keeps route_fields and the unknown section alive.
  // The routes list was reset for the same reason: the row for "five" would have stayed in it.
  doc.sections["unknown"].erase("params");
  remove_route_row(doc, 7);
  EXPECT_FALSE(doc.sections.contains("routes"));
  EXPECT_FALSE(doc.sections.contains("curves"));
  EXPECT_FALSE(doc.sections.contains("unknown"));
}

TEST(ClearRouteExtras, LeavesWhatIsNotTheSlotsAlone) {
  struct Case {
    const char* what;
    json unknown;
    const char* after;  // nullptr: the section is gone
  };
  // The entry is matched by the exact text "5", so "05" stays. Removing the last entry takes
  // route_fields with it, and then the section too, unless something else such as members is still
  // in it.
  const Case cases[] = {
      {"no object", json::array({1}), "[1]"},
      {"route fields no object", {{"route_fields", json::array({5})}}, R"({"route_fields":[5]})"},
      {"another slot only", {{"route_fields", {{"6", 1}}}}, R"({"route_fields":{"6":1}})"},
      {"slot written otherwise", {{"route_fields", {{"05", 1}}}}, R"({"route_fields":{"05":1}})"},
      {"the slot's only", {{"route_fields", {{"5", 1}}}}, nullptr},
      {"the slot's beside others", {{"route_fields", {{"5", 1}}}, {"members", {{"x", 1}}}},
       R"({"members":{"x":1}})"},
  };
  for (const Case& c : cases) {
    WorkingDoc doc;
    doc.sections["unknown"] = c.unknown;
    doc.sections["curves"] = json::array();
    clear_route_extras(doc, 5);
    // A "curves" that is no object is not the slot's to touch.
    EXPECT_TRUE(doc.sections.contains("curves")) << c.what;
    if (!c.after) {
      EXPECT_FALSE(doc.sections.contains("unknown")) << c.what;
    } else {
      ASSERT_TRUE(doc.sections.contains("unknown")) << c.what;
      EXPECT_EQ(common::to_json_text(doc.sections.at("unknown")), c.after) << c.what;
    }
  }
}

TEST(RouteRows, AWrittenRowReadsBackAsTheSameRoute) {
  // The fixed seed repeats the same routes on each run with a given standard library.
  // Distributions are implementation-defined, so another library may draw different ones.
  std::mt19937 random(20261219);
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap to the largest size_t.
  const auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto source = [&] { return std::string(kModSourceKeys[pick(kModSourceKeys.size())]); };
  // Figures of every kind the writer tells apart: whole, fractional, tiny,
  // past the integer limit, negative zero, extremes of float.
  const auto figure = [&]() -> float {
    // Infinity and NaN must stay out, because json_number_from_f32 turns them into 0 and the
    // routes would no longer compare equal. 1.5e7 is whole but past the integer limit, so it takes
    // the decimal form.
    switch (pick(7)) {
      case 0:
        return static_cast<float>(pick(5));
      case 1:
        return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
      case 2:
        return std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(random), -30);
      case 3:
        return 1.5e7f;
      case 4:
        return -0.0f;
      case 5:
        return std::numeric_limits<float>::max();
      default:
        return std::numeric_limits<float>::denorm_min();
    }
  };
  // Even an empty dst must survive the trip: read_route_row takes the text as it is, and
  // check_route_destination judges it separately.
  const char* destinations[] = {"a.f2.cut", "lfo.1.pt2y", "env.4.st1t", "x", ""};
  for (int i = 0; i < 2000; ++i) {
    RouteRecord route;
    route.slot = static_cast<std::uint8_t>(1 + pick(64));
    route.src = source();
    if (pick(2)) route.srcB = source();
    route.dst = destinations[pick(std::size(destinations))];
    // About one via in four names no source. The reader accepts it all the same; dropping such a
    // row is left to sanitize_route_row.
    if (pick(2)) route.via = pick(4) ? source() : std::string("not a source");
    route.viaAmt = figure();
    route.smooth = {figure(), figure()};
    route.pol = static_cast<std::uint8_t>(pick(2));
    // Each code from 0 to 7 needs a word that both writer and reader know, or the round trip fails
    // here.
    route.curve = static_cast<std::uint8_t>(pick(8));
    route.mode = static_cast<std::uint8_t>(pick(2));
    route.mute = pick(2) != 0;
    const json written = route_row_to_json(route);
    const std::optional<RouteRecord> back = read_route_row(written);
    ASSERT_TRUE(back) << written.dump();
    // Negative zero is written as the integer 0 and reads back as +0, which
    // is the same figure.
    ASSERT_EQ(*back, route) << written.dump();
    ASSERT_EQ(common::to_json_text(route_row_to_json(*back)), common::to_json_text(written));
  }
}

}  // namespace pellam::route_row_tests
