/*
 * Checks how a list of sound routes is turned into a compiled plan: which lists are refused and
 * with which error, and which targets, index maps, source masks and shapes an accepted list
 * yields. The plan tests build a parameter table, either a small RigTable or the process-wide one,
 * and pass its view with the routes and a CurveSet to compile_mod_plan. On success they read the
 * plan through two dereferences, the result and then the pointer it holds. Targets are numbered by
 * first use, so the order of routes in a list decides the expected indices. The last tests call
 * drawn_points and compile_env_shape directly and pin their cleaning, clamping and limits number
 * by number.
 */
#include "engine/pellam/pellam-mod/route_compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-mod/tests/route_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using route_rig::RigTable;
using route_rig::muted;
using route_rig::route;

// Stand in for broken values in a stored sound. A comparison with NaN is false, so a plain min/max
// clamp cannot be relied on to remove it; the cleaning tests feed both values to check for an
// explicit rule.
constexpr float kCompileNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kCompileInf = std::numeric_limits<float>::infinity();

// A layer's cutoff (sample-accurate), an LFO rate, a setup row, one depth
// row and the six fine tunings.
RigTable compile_small_table() {
  // Row numbers follow the order of these calls. mod.5.amount is the one depth row here, so a
  // route in another slot has no row to read its depth from; the 0.25 default differs from the
  // fallback depth of 1, which lets a test tell the two apart.
  RigTable table;
  table.add("a.cut", param_flags::kLevelPitch, 20.0, 20000.0, ParamLaw::Log);
  table.add("lfo.1.rate", 0, 0.01, 100.0, ParamLaw::Log);
  table.add("a.voices", param_flags::kVoiceSetup, 1.0, 8.0);
  table.add("mod.5.amount", 0, -1.0, 1.0).default_value = 0.25;
  route_rig::add_fine_rows(table);
  return table;
}

// Routes take slots 1 to count, so a list of 65 also contains the bad slot 65. Sources wrap round
// by the modulo: with 55 sources, the route at index 55 reads the same source as the one at index
// 0.
std::vector<SoundRoute> compile_numbered_routes(std::size_t count, bool mute) {
  std::vector<SoundRoute> routes;
  for (std::size_t n = 0; n < count; ++n) {
    SoundRoute r = route(static_cast<std::uint8_t>(n + 1), kModSourceKeys[n % kModSourceCount], "a.cut");
    r.mute = mute;
    routes.push_back(r);
  }
  return routes;
}

// Takes the route by value, so a shared route such as `good` can be varied in several cases
// without changing it. Passing nullopt clears a second source or via, which is not the same as
// passing an empty string.
SoundRoute compile_with(SoundRoute r, std::uint8_t mode, std::optional<std::string> second,
                        std::optional<std::string> via) {
  r.mode = mode;
  r.srcB = std::move(second);
  r.via = std::move(via);
  return r;
}

// These two build the whole expected error, including the field that kind does not use: slot 0 for
// text errors and empty text for slot errors. Errors are compared as a whole, so a stray value
// left in the unused field fails the test.
CompileError compile_error(CompileErrorKind kind, std::string text) { return {kind, std::move(text), 0}; }
CompileError compile_bad_slot(std::uint8_t slot) { return {CompileErrorKind::BadSlot, {}, slot}; }

struct CompileRefusalCase {
  const char* name;
  std::vector<SoundRoute> routes;
  CompileError expected;
};

// Pins the order of the checks, since only one error is reported. The route count comes first,
// then the slots of the whole list, then route by route the source, second source, via and
// destination. Moving a check would change which error a list with several faults gives.
TEST(RouteCompiler, RefusesTheFirstFaultInCheckingOrder) {
  const RigTable table = compile_small_table();
  const SoundRoute good = route(1, "lfo.1", "a.cut");
  // Several cases hold two faults so that the order shows. In "slot 5 twice after a bad source"
  // the unknown lfo.9 comes earlier in the list, yet the repeated slot is reported, so slots are
  // checked for all routes before any source is looked up. Muting excuses nothing: muted routes
  // count towards the 64 and have their slot and destination checked. An unknown second source is
  // refused even in add mode, which drops a known one.
  const std::vector<CompileRefusalCase> cases = {
      {"65 routes, all muted", compile_numbered_routes(65, true), {CompileErrorKind::TooManyRoutes, {}, 0}},
      {"slot 0", {good, route(0, "lfo.1", "a.cut")}, compile_bad_slot(0)},
      {"slot 65", {route(65, "lfo.1", "a.cut")}, compile_bad_slot(65)},
      {"muted route in slot 0", {muted(route(0, "lfo.1", "a.cut"))}, compile_bad_slot(0)},
      {"slot 5 twice after a bad source",
       {route(1, "lfo.9", "a.cut"), route(5, "lfo.1", "a.cut"), route(5, "lfo.2", "a.cut")},
       compile_bad_slot(5)},
      {"unknown source", {route(1, "lfo.9", "a.cut")}, compile_error(CompileErrorKind::UnknownSource, "lfo.9")},
      {"source keys are exact text", {route(1, "LFO.1", "a.cut")},
       compile_error(CompileErrorKind::UnknownSource, "LFO.1")},
      {"unknown second source in add mode", {compile_with(good, 0, "lfo.9", std::nullopt)},
       compile_error(CompileErrorKind::UnknownSource, "lfo.9")},
      {"morph without a second source", {compile_with(good, 1, std::nullopt, std::nullopt)},
       compile_error(CompileErrorKind::UnknownSource, "")},
      {"morph with an empty second source", {compile_with(good, 2, "", std::nullopt)},
       compile_error(CompileErrorKind::UnknownSource, "")},
      {"unknown via", {compile_with(good, 0, std::nullopt, "xy.z")},
       compile_error(CompileErrorKind::UnknownSource, "xy.z")},
      {"second source before via",
       {compile_with(route(1, "lfo.1", "nowhere"), 1, "second?", "via?")},
       compile_error(CompileErrorKind::UnknownSource, "second?")},
      {"via before destination", {compile_with(route(1, "lfo.1", "nowhere"), 0, "lfo.2", "via?")},
       compile_error(CompileErrorKind::UnknownSource, "via?")},
      {"source before destination", {route(1, "nothing", "nowhere")},
       compile_error(CompileErrorKind::UnknownSource, "nothing")},
      {"earlier route first", {route(1, "lfo.1", "nowhere"), route(2, "nothing", "a.cut")},
       compile_error(CompileErrorKind::UnknownDestination, "nowhere")},
      {"muted route still checked", {good, muted(route(2, "lfo.1", "nowhere"))},
       compile_error(CompileErrorKind::UnknownDestination, "nowhere")},
      {"setup row", {route(1, "lfo.1", "a.voices")}, compile_error(CompileErrorKind::NotModulatable, "a.voices")},
      {"muted route to a setup row", {muted(route(3, "lfo.1", "a.voices"))},
       compile_error(CompileErrorKind::NotModulatable, "a.voices")},
  };
  for (const CompileRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is compiled with an empty CurveSet, so the refusal can only come from the routes
    // and the table.
    const auto result = compile_mod_plan(c.routes, table.view(), CurveSet{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected) << "text '" << result.error().text << "' slot "
                                          << int{result.error().slot};
  }
}

// Tests the largest permitted list from both sides. Muted routes are counted in given_count but
// get no compiled route, no slot entry, no source bit and no target.
TEST(RouteCompiler, AcceptsSixtyFourRoutesAndCountsMutedOnes) {
  const RigTable table = compile_small_table();
  for (const bool mute : {false, true}) {
    SCOPED_TRACE(mute ? "all muted" : "none muted");
    const auto compiled = compile_mod_plan(compile_numbered_routes(64, mute), table.view(), CurveSet{});
    ASSERT_TRUE(compiled.has_value());
    const CompiledRoutes& c = **compiled;
    EXPECT_EQ(c.given_count, 64u);
    EXPECT_EQ(c.route_count, mute ? 0u : 64u);
    EXPECT_EQ(c.routes.size(), c.route_count);
    for (std::size_t slot = 1; slot <= 64; ++slot) {
      // slot_routes is indexed by slot minus one and holds an index into the compiled routes. With
      // nothing muted the routes sit in slot order, so slot 1 gives 0 and slot 64 gives 63.
      EXPECT_EQ(c.slot_routes[slot - 1], mute ? kNoRoute : slot - 1);
    }
    // Every route reads a different source up to 55; all share a.cut.
    EXPECT_EQ(c.used_sources, mute ? 0u : (std::uint64_t{1} << kModSourceCount) - 1);
    // The six fine tunings get targets even when no route is live; the unmuted list adds one more
    // for a.cut, shared by all 64 routes.
    EXPECT_EQ(c.targets.size(), mute ? 6u : 7u);
  }
}

// Follows one mixed list through the plan. Slots are out of order, one route is muted in the
// middle, two destinations repeat or overlap the fine tunings, and values lie outside their
// ranges, so that list index, slot, compiled index and target index all differ and cannot be mixed
// up unnoticed.
TEST(RouteCompiler, FillsRoutesTargetsAndMaps) {
  RigTable table = compile_small_table();
  const std::uint16_t cut = table.slot_of("a.cut");
  const std::uint16_t rate = table.slot_of("lfo.1.rate");
  // The via amount and both smoothing times are out of range on purpose: 1.5 must come out as 1,
  // and the pair -1 and 3 as 0 and 2.
  SoundRoute slow = compile_with(route(5, "lfo.2", "a.cut"), 0, std::nullopt, "mac.m1");
  slow.viaAmt = 1.5f;
  slow.smooth = {-1.0f, 3.0f};
  slow.pol = 1;
  slow.curve = 2;
  const std::vector<SoundRoute> routes = {
      slow,
      compile_with(route(64, "perf.unisonindex", "lfo.1.rate"), 1, "perf.key", std::nullopt),
      compile_with(route(2, "perf.key", "a.cut"), 0, "rnd.2", std::nullopt),
      muted(route(9, "rnd.1", "a.cut")),
      route(3, "perf.velocity", "a.s2.fine"),
      route(7, "perf.modwheel", "a.cut"),
  };
  const auto compiled = compile_mod_plan(routes, table.view(), CurveSet{});
  ASSERT_TRUE(compiled.has_value());
  const CompiledRoutes& c = **compiled;

  EXPECT_EQ(c.given_count, 6u);
  EXPECT_EQ(c.route_count, 5u);
  ASSERT_EQ(c.routes.size(), 5u);
  // Expected map from slot to compiled route. The muted route in slot 9 is left out and closes up
  // the numbering: the velocity route is fifth in the list but compiled as index 3, so slot 3
  // (entry 2) holds 3. Entry 8, for the muted slot, stays kNoRoute.
  std::array<std::uint8_t, kMaxRoutes> slots{};
  slots.fill(kNoRoute);
  slots[4] = 0;
  slots[63] = 1;
  slots[1] = 2;
  slots[2] = 3;
  slots[6] = 4;
  EXPECT_EQ(c.slot_routes, slots);

  // Targets in order of first use, then the fine tunings a route did not
  // already make.
  ASSERT_EQ(c.targets.size(), 8u);
  // The cutoff is used first and becomes target 0, the LFO rate 1 and a.s2.fine 2. A target made
  // by a route is not marked fixed, even when it is a fine tuning.
  EXPECT_EQ(c.targets[0].row, cut);
  EXPECT_EQ(c.targets[1].row, rate);
  EXPECT_EQ(c.targets[2].row, table.slot_of("a.s2.fine"));
  EXPECT_FALSE(c.targets[2].fixed);
  for (std::size_t t = 3; t < 8; ++t) EXPECT_TRUE(c.targets[t].fixed) << t;
  // Entries run from a.s1 to b.s3. The route already gave a.s2 target 2, so the other five take 3
  // to 7 in order; a second target for a.s2 would split its modulation from its fine tuning entry.
  EXPECT_EQ(c.fine_targets, (std::array<std::uint16_t, 6>{3, 2, 4, 5, 6, 7}));
  const std::array<std::uint16_t, 5> route_targets = {0, 1, 0, 2, 0};
  for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(c.routes[r].target, route_targets[r]) << r;

  ASSERT_EQ(c.row_targets.size(), table.rows.size());
  // row_targets is the inverse of each target's row field: it has one entry per table row, and a
  // row without a target must hold kNoIndex. The expected value is found by searching the targets,
  // so the two directions are checked against each other.
  for (std::uint16_t row = 0; row < c.row_targets.size(); ++row) {
    const auto named = std::find_if(c.targets.begin(), c.targets.end(),
                                    [row](const MatrixTarget& t) { return t.row == row; });
    const std::uint16_t expected =
        named == c.targets.end() ? kNoIndex : static_cast<std::uint16_t>(named - c.targets.begin());
    EXPECT_EQ(c.row_targets[row], expected) << table.rows[row].key;
  }
  // The cutoff's law and range reach its target; it takes sample-accurate
  // modulation, the LFO rate does not.
  EXPECT_EQ(c.targets[0].law, 1);
  // For the Log law the span is in octaves: log2(20000 / 20) = log2(1000), about 9.966.
  EXPECT_FLOAT_EQ(c.targets[0].min, 20.0f);
  EXPECT_NEAR(c.targets[0].span, 9.965784284662087, 1e-12);
  EXPECT_TRUE(c.targets[0].sample_accurate);
  EXPECT_FALSE(c.targets[1].sample_accurate);
  EXPECT_EQ(c.targets[1].owner, RowOwner::Source);
  EXPECT_EQ(c.targets[1].owner_index, kSourceLfo1);

  // The compiled form of `slow`. Its source is a number instead of a key, its via amount and
  // smoothing times are clamped, and curve_index is unset because curve 2 is not the drawn curve.
  const CompiledRoute& first = c.routes[0];
  EXPECT_EQ(first.slot, 5);
  EXPECT_EQ(first.source, 7);
  EXPECT_EQ(first.via, kSourceMacro1);
  EXPECT_EQ(first.via_amount, 1.0f);
  EXPECT_EQ(first.smooth_rise, 0.0f);
  EXPECT_EQ(first.smooth_fall, 2.0f);
  EXPECT_EQ(first.polarity, 1);
  EXPECT_EQ(first.curve, 2);
  EXPECT_EQ(first.curve_index, kNoIndex);
  EXPECT_TRUE(first.motion);
  EXPECT_FALSE(first.unison);
  // Slot 5 has a depth row in this table, so the route refers to that row and carries the row's
  // default, 0.25, as its literal.
  EXPECT_EQ(first.amount.slot, table.slot_of("mod.5.amount"));
  EXPECT_EQ(first.amount.literal, 0.25f);

  // Morph mode keeps its second source. Without a via, the compiled via is kNoSource with amount
  // 0.
  const CompiledRoute& morph = c.routes[1];
  EXPECT_EQ(morph.second_source, kSourceKey);
  EXPECT_EQ(morph.via, kNoSource);
  EXPECT_EQ(morph.via_amount, 0.0f);
  EXPECT_TRUE(morph.unison);
  EXPECT_FALSE(morph.motion);
  // The table has no depth row for slot 64, so the route has no row to follow and its depth is the
  // literal 1.
  EXPECT_EQ(morph.amount.slot, kNoSlot);
  EXPECT_EQ(morph.amount.literal, 1.0f);

  // The route named rnd.2 as second source in add mode. That key is known, so it passes the check,
  // but it is then dropped from the compiled route.
  const CompiledRoute& add = c.routes[2];
  EXPECT_EQ(add.second_source, kNoSource);
  EXPECT_FALSE(add.motion);
  EXPECT_FALSE(add.unison);

  // Builds a mask with one bit per source number. The shift starts from a 64-bit one because
  // numbers such as 53 would overflow an int.
  const auto bits = [](std::initializer_list<int> sources) {
    std::uint64_t mask = 0;
    for (const int s : sources) mask |= std::uint64_t{1} << s;
    return mask;
  };
  // rnd.2 was dropped in add mode and rnd.1 is muted: neither counts.
  EXPECT_EQ(c.used_sources, bits({7, 24, 53, 36, 34, 37}));
  // lfo.1.rate is not sample-accurate, so the unison source is not here.
  EXPECT_EQ(c.sample_sources, bits({7, 24, 36, 34, 37}));
}

// What a destination naming a drawn point should become. For an envelope, a is the envelope (0 and
// 1 for the layers' aenv, 2 to 5 for env.1 to env.4), b the stage and c 0 for time or 1 for level.
// For an LFO, a is the LFO, b the point and c 0 for x or 1 for y. Numbers count from 0 here but
// from 1 in the text, so env.2.st3l gives 3, 2, 1.
struct CompileDrawnCase {
  const char* dst;
  TargetKind kind;
  std::uint8_t a, b, c;
  float min, max;
  std::uint8_t law;
  std::uint8_t owner_index;
};

// Drawn points have no table row, so their range, law and owner have to come from the
// destination's text. The cases reach both ends: stages 1 and 32, points 1 and 64, LFOs 1 and 8.
TEST(RouteCompiler, DrawnPointDestinations) {
  const RigTable table = compile_small_table();
  const double time_span = 14.287712379549449;  // log2(20 / 0.001)
  const std::vector<CompileDrawnCase> cases = {
      {"env.2.st3l", TargetKind::EnvStage, 3, 2, 1, 0.0f, 1.0f, 0, 3},
      {"env.4.st32t", TargetKind::EnvStage, 5, 31, 0, 0.001f, 20.0f, 3, 5},
      {"a.aenv.st1t", TargetKind::EnvStage, 0, 0, 0, 0.001f, 20.0f, 3, 0},
      {"b.aenv.st10l", TargetKind::EnvStage, 1, 9, 1, 0.0f, 1.0f, 0, 1},
      {"lfo.1.pt1x", TargetKind::LfoPoint, 0, 0, 0, 0.0f, 1.0f, 0, 6},
      {"lfo.8.pt64y", TargetKind::LfoPoint, 7, 63, 1, -1.0f, 1.0f, 0, 13},
  };
  for (const CompileDrawnCase& d : cases) {
    SCOPED_TRACE(d.dst);
    // Two routes to the same point must find one target, not make two; otherwise their sum would
    // be split and the list checked below would hold two entries.
    const std::vector<SoundRoute> routes = {route(1, "perf.key", d.dst), route(2, "perf.modwheel", d.dst)};
    const auto compiled = compile_mod_plan(routes, table.view(), CurveSet{});
    ASSERT_TRUE(compiled.has_value());
    const CompiledRoutes& c = **compiled;
    // Both routes share the point's target.
    EXPECT_EQ(c.routes[0].target, 0);
    EXPECT_EQ(c.routes[1].target, 0);
    const MatrixTarget& t = c.targets[0];
    EXPECT_EQ(t.kind, d.kind);
    EXPECT_EQ(t.a, d.a);
    EXPECT_EQ(t.b, d.b);
    EXPECT_EQ(t.c, d.c);
    EXPECT_EQ(t.min, d.min);
    EXPECT_EQ(t.max, d.max);
    EXPECT_EQ(t.law, d.law);
    // Stage times use law 3, whose span is log2(20 / 0.001); the linear levels and coordinates
    // have span 0.
    EXPECT_DOUBLE_EQ(t.span, d.law == 3 ? time_span : 0.0);
    EXPECT_EQ(t.owner, RowOwner::Source);
    // The owner is the source that the point shapes. LFO sources start at number 6, so lfo.8 gives
    // 6 + 7 = 13.
    EXPECT_EQ(t.owner_index, d.owner_index);
    EXPECT_EQ(t.row, kNoIndex);
    EXPECT_FALSE(t.discrete);
    EXPECT_FALSE(t.sample_accurate);
    // These lists let a reader go from an envelope or LFO to the targets that alter its points, so
    // the index used is the target's own a.
    const auto& lists = d.kind == TargetKind::EnvStage ? c.env_stage_targets[d.a] : c.lfo_point_targets[d.a];
    EXPECT_EQ(lists, std::vector<std::uint16_t>{0});
  }

  // Time and level of one stage, and x and y of one point, are four targets.
  const std::vector<SoundRoute> routes = {route(1, "perf.key", "env.2.st3l"), route(2, "perf.key", "env.2.st3t"),
                                          route(3, "perf.key", "lfo.2.pt4x"), route(4, "perf.key", "lfo.2.pt4y"),
                                          route(5, "perf.key", "env.2.st3l")};
  const auto compiled = compile_mod_plan(routes, table.view(), CurveSet{});
  ASSERT_TRUE(compiled.has_value());
  // Stage level and time become targets 0 and 1, point x and y become 2 and 3. The fifth route
  // repeats the first destination and goes back to target 0 without adding to the list.
  EXPECT_EQ((*compiled)->env_stage_targets[3], (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ((*compiled)->lfo_point_targets[1], (std::vector<std::uint16_t>{2, 3}));
  EXPECT_EQ((*compiled)->routes[4].target, 0);
}

// A destination has to match its written form exactly; nothing is trimmed, case-folded or partly
// read.
TEST(RouteCompiler, RefusesMalformedDestinations) {
  const RigTable table = compile_small_table();
  // The numbers just past the limits are refused (env.5, stage 33, lfo.9, point 65), as is 0. So
  // are a plus sign, a leading zero, non-ASCII bytes in place of a digit, and text left over after
  // a valid name, such as a.cut.x. The last entry has twenty nines, too large for 64 bits, and
  // must not wrap round to a valid point number.
  const std::vector<std::string> destinations = {
      "env.2.st03l",  "env.5.st1l",   "env.0.st1l",    "lfo.1.pt65x", "lfo.1.pt1z",    "lfo.1.pt0x",
      "lfo.9.pt1x",   "lfo.0.pt1x",   "a.aenv.st33l",  "a.aenv.st0t", "c.aenv.st1l",   "a.env.st1l",
      "env.+2.st3l",  "env.02.st3l",  "lfo.1.pt+1x",   "env.2.st3",   "env.2.stl",     "env.2.sx3l",
      "env.2.pt3l",   "lfo.1.st1x",   "env.2",         "env.2.st3l.x", "env..st3l",    "",
      "env.2.st3L",   "lfo.1.pt1Y",   "env.2.st\xd9\xa3l", "lfo.\xef\xbc\x91.pt1x",   "a.cut.x",
      "lfo.1.pt99999999999999999999x",
  };
  for (const std::string& dst : destinations) {
    SCOPED_TRACE(dst);
    const auto result = compile_mod_plan(std::vector<SoundRoute>{route(1, "perf.key", dst)}, table.view(), CurveSet{});
    ASSERT_FALSE(result.has_value());
    // The error carries the whole destination as given, not the part that failed to parse.
    EXPECT_EQ(result.error(), compile_error(CompileErrorKind::UnknownDestination, dst));
  }
}

// Drawn data is looked up by key: "mod." plus the route's slot, "lfo.", "cmb." and "env." plus a
// number. It covers data that is missing, empty, unusable, or present but not asked for.
TEST(RouteCompiler, DrawnCurvesAndShapes) {
  const RigTable table = compile_small_table();
  CurveSet curves;
  curves.points["mod.4"] = {{0.5f, 0.5f, 0.0f}, {0.0f, 2.0f, 0.0f}};
  curves.points["mod.6"] = {};
  curves.points["mod.8"] = {{0.0f, 1.0f, 0.0f}};
  curves.points["lfo.3"] = {{1.5f, -3.0f, 0.0f}, {0.25f, 0.5f, 0.0f}};
  curves.points["lfo.4"] = {{kCompileNaN, 0.0f, 0.0f}};
  curves.points["cmb.1"] = {{0.5f, 0.5f, 0.0f}};
  curves.points["cmb.2"] = {{1.0f, -1.0f, 0.0f}, {0.0f, 0.25f, 0.0f}};
  DocEnvelope env;
  env.stages = {{0.5f, 1.0f, 0.0f}, {0.25f, 0.5f, 0.0f}};
  env.sustain = 1;
  // env.2 is shape 3, after the two layer envelopes and env.1. There is no envelope for env.9, so
  // that entry must be ignored and not cause a refusal or touch another shape.
  curves.envelopes["env.2"] = env;
  curves.envelopes["env.9"] = env;

  SoundRoute drawn = route(4, "perf.key", "a.cut");
  drawn.curve = kRouteCurveDrawn;
  SoundRoute no_points = route(5, "perf.key", "a.cut");
  no_points.curve = kRouteCurveDrawn;
  SoundRoute empty_points = route(6, "perf.key", "a.cut");
  empty_points.curve = kRouteCurveDrawn;
  SoundRoute other_curve = route(8, "perf.key", "a.cut");
  // Slot 8 has drawn points, but its route asks for curve 3, so the points must not be compiled
  // into the plan.
  other_curve.curve = 3;
  const std::vector<SoundRoute> routes = {no_points, drawn, empty_points, other_curve};
  const auto compiled = compile_mod_plan(routes, table.view(), curves);
  ASSERT_TRUE(compiled.has_value());
  const CompiledRoutes& c = **compiled;

  // A route without usable points stays marked as drawn with curve_index unset, so code that reads
  // the curve has to check the index before using it.
  EXPECT_EQ(c.routes[0].curve, kRouteCurveDrawn);
  EXPECT_EQ(c.routes[0].curve_index, kNoIndex);
  // curve_index counts the curves that were stored, not the routes: the second route owns the
  // first curve. Its points (0.5, 0.5) and (0, 2) were sorted by x and the level 2 clamped to 1.
  EXPECT_EQ(c.routes[1].curve_index, 0);
  EXPECT_EQ(c.routes[2].curve_index, kNoIndex);
  EXPECT_EQ(c.routes[3].curve_index, kNoIndex);
  ASSERT_EQ(c.route_curves.size(), 1u);
  ASSERT_EQ(c.route_curves[0].size(), 2u);
  EXPECT_EQ(c.route_curves[0][0].t, 0.0f);
  EXPECT_EQ(c.route_curves[0][0].l, 1.0f);
  EXPECT_EQ(c.route_curves[0][1].t, 0.5f);

  const EnvShape fallback = default_env_shape();
  for (std::size_t e = 0; e < kEnvelopeCount; ++e) {
    const EnvShape& shape = c.env_shapes[e];
    if (e == 3) {
      EXPECT_EQ(shape.count, 2);
      EXPECT_EQ(shape.sustain, 1);
      EXPECT_EQ(shape.times[0], 0.5f);
    } else {
      EXPECT_EQ(shape.count, fallback.count) << e;
      EXPECT_EQ(shape.times, fallback.times) << e;
      EXPECT_EQ(shape.levels, fallback.levels) << e;
      EXPECT_EQ(shape.sustain, fallback.sustain) << e;
    }
  }
  // Only lfo.3 yields a shape. The single point of lfo.4 has a NaN position and is dropped, which
  // leaves nothing to draw, so that entry is empty like those of the LFOs without data.
  for (std::size_t l = 0; l < kLfoCount; ++l) EXPECT_EQ(c.lfo_shapes[l].has_value(), l == 2) << l;
  const LfoShape& lfo = *c.lfo_shapes[2];
  ASSERT_EQ(lfo.count, 2);
  EXPECT_EQ(lfo.points[0].t, 0.25f);
  // LFO points are cleaned as bipolar: x 1.5 stops at kCycleXMax and level -3 at -1.
  EXPECT_EQ(lfo.points[1].t, kCycleXMax);
  EXPECT_EQ(lfo.points[1].l, -1.0f);

  // The single point of cmb.1 gives no combiner curve, while the two of cmb.2 do. Combiner levels
  // are unipolar, so -1 becomes 0, and the points are sorted, so 0.25 comes first.
  EXPECT_FALSE(c.combiner_curves[0].has_value());
  ASSERT_TRUE(c.combiner_curves[1].has_value());
  ASSERT_EQ(c.combiner_curves[1]->size(), 2u);
  EXPECT_EQ((*c.combiner_curves[1])[0].l, 0.25f);
  EXPECT_EQ((*c.combiner_curves[1])[1].l, 0.0f);
  EXPECT_FALSE(c.combiner_curves[2].has_value());
}

// The hash lets two plans be compared route by route. Equal input must give the equal hash in each
// compile, so it may not depend on addresses or leftover memory. The target index is among the
// hashed bytes, so a route whose target is renumbered hashes differently.
TEST(RouteCompiler, RouteHashIsFnvOfTheRouteBytes) {
  const RigTable table = compile_small_table();
  const std::vector<SoundRoute> routes = {route(1, "lfo.1", "a.cut"), route(2, "lfo.2", "lfo.1.rate")};
  const auto first = compile_mod_plan(routes, table.view(), CurveSet{});
  ASSERT_TRUE(first.has_value());
  // Slot 1, source 6, no second source or via, target 0, curve, polarity and
  // mode 0, folded by hand.
  EXPECT_EQ((*first)->routes[0].hash, 0xdeb36c84u);

  const auto again = compile_mod_plan(routes, table.view(), CurveSet{});
  ASSERT_TRUE(again.has_value());
  for (std::size_t r = 0; r < routes.size(); ++r) EXPECT_EQ((*first)->routes[r].hash, (*again)->routes[r].hash);

  // The depth, via amount and smoothing are read live and leave the hash be;
  // a curve, polarity or mode change does not.
  std::vector<SoundRoute> retimed = routes;
  retimed[0].smooth = {1.0f, 1.0f};
  retimed[0].viaAmt = 0.5f;
  EXPECT_EQ((*compile_mod_plan(retimed, table.view(), CurveSet{}))->routes[0].hash, 0xdeb36c84u);
  for (int field = 0; field < 3; ++field) {
    std::vector<SoundRoute> changed = routes;
    if (field == 0) changed[0].curve = 1;
    if (field == 1) changed[0].pol = 1;
    // Mode 1 is refused without a second source, so this case has to add one; the hash therefore
    // changes by both.
    if (field == 2) changed[0] = compile_with(changed[0], 1, "lfo.3", std::nullopt);
    const auto result = compile_mod_plan(changed, table.view(), CurveSet{});
    ASSERT_TRUE(result.has_value());
    EXPECT_NE((*result)->routes[0].hash, 0xdeb36c84u) << field;
    // Changing the first route must leave the second one's hash alone, as the targets keep their
    // numbers.
    EXPECT_EQ((*result)->routes[1].hash, (*first)->routes[1].hash) << field;
  }
}

// The fine targets depend on which rows the table has, not on a fixed set of six.
TEST(RouteCompiler, FineTargetsFollowTheTable) {
  // With no fine rows there are no fixed targets and every entry is unset.
  RigTable bare;
  bare.add("a.cut");
  const auto without = compile_mod_plan({}, bare.view(), CurveSet{});
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE((*without)->targets.empty());
  EXPECT_EQ((*without)->fine_targets, (std::array<std::uint16_t, 6>{kNoIndex, kNoIndex, kNoIndex, kNoIndex, kNoIndex,
                                                                     kNoIndex}));
  EXPECT_EQ((*without)->row_targets, std::vector<std::uint16_t>{kNoIndex});

  // Only some rows: each present row gets its own fixed target, in a.s1 to
  // b.s3 order.
  RigTable some;
  // The rows are added in the reverse order on purpose. b.s2 is row 0 and a.s1 row 1, but targets
  // follow the a.s1 to b.s3 order, so target 0 points at row 1 and target 1 at row 0.
  some.add("b.s2.fine", param_flags::kLevelPitch, -100.0, 100.0);
  some.add("a.s1.fine", param_flags::kLevelPitch, -100.0, 100.0);
  const auto partial = compile_mod_plan({}, some.view(), CurveSet{});
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ((*partial)->fine_targets, (std::array<std::uint16_t, 6>{0, kNoIndex, kNoIndex, kNoIndex, 1, kNoIndex}));
  EXPECT_EQ((*partial)->targets[0].row, 1);
  EXPECT_EQ((*partial)->targets[1].row, 0);
  EXPECT_EQ((*partial)->row_targets, (std::vector<std::uint16_t>{1, 0}));
}

// The plan of a sound without routes is a valid plan and not an error. Its six fine targets sit at
// indices 0 to 5, since no route has claimed a number before them.
TEST(RouteCompiler, EmptyRouteSetOverTheProcessTable) {
  const ParamTableView& table = param_table_view();
  const auto compiled = compile_mod_plan({}, table, CurveSet{});
  ASSERT_TRUE(compiled.has_value());
  const CompiledRoutes& c = **compiled;
  EXPECT_TRUE(c.routes.empty());
  EXPECT_EQ(c.route_count, 0u);
  EXPECT_EQ(c.given_count, 0u);
  EXPECT_EQ(c.used_sources, 0u);
  EXPECT_EQ(c.sample_sources, 0u);
  EXPECT_TRUE(c.feedback_slots.empty());
  EXPECT_TRUE(c.route_curves.empty());
  for (const std::uint8_t entry : c.slot_routes) EXPECT_EQ(entry, kNoRoute);
  ASSERT_EQ(c.targets.size(), kFineTargetCount);
  const std::array<const char*, 6> keys = {"a.s1.fine", "a.s2.fine", "a.s3.fine",
                                           "b.s1.fine", "b.s2.fine", "b.s3.fine"};
  for (std::size_t f = 0; f < kFineTargetCount; ++f) {
    EXPECT_EQ(c.fine_targets[f], f);
    EXPECT_TRUE(c.targets[f].fixed);
    EXPECT_EQ(c.targets[f].row, *table.find(keys[f]));
    EXPECT_EQ(c.targets[f].owner, RowOwner::Layer);
  }
  ASSERT_EQ(c.row_targets.size(), table.len());
  const auto named = std::count_if(c.row_targets.begin(), c.row_targets.end(),
                                   [](std::uint16_t t) { return t != kNoIndex; });
  EXPECT_EQ(named, 6);
  const EnvShape fallback = default_env_shape();
  for (const EnvShape& shape : c.env_shapes) {
    EXPECT_EQ(shape.times, fallback.times);
    EXPECT_EQ(shape.segment_times, fallback.segment_times);
    EXPECT_EQ(shape.peak, 0);
    EXPECT_EQ(shape.sustain, 1);
    EXPECT_EQ(shape.loop_start, kNoStage);
  }
  for (const auto& shape : c.lfo_shapes) EXPECT_FALSE(shape.has_value());
  for (const auto& curve : c.combiner_curves) EXPECT_FALSE(curve.has_value());
  // The order has one entry for each source and each target, including sources that no route
  // reads.
  EXPECT_EQ(c.order.size(), kModSourceCount + kFineTargetCount);
}

// The same rules on the real table, where each of the four routes has a depth row of its own and a
// route can aim at another route's depth.
TEST(RouteCompiler, RoutesOverTheProcessTable) {
  const ParamTableView& table = param_table_view();
  const std::vector<SoundRoute> routes = {
      route(1, "lfo.1", "a.s1.fine"), route(2, "perf.velocity", "lfo.1.rate"), route(3, "mac.m2", "mod.1.amount"),
      route(4, "env.1", "env.1.st2l"),
  };
  const auto compiled = compile_mod_plan(routes, table, CurveSet{});
  ASSERT_TRUE(compiled.has_value());
  const CompiledRoutes& c = **compiled;
  EXPECT_EQ(c.route_count, 4u);
  // The route made a.s1.fine's target first, so it is no fixed one.
  EXPECT_EQ(c.fine_targets[0], 0);
  EXPECT_FALSE(c.targets[0].fixed);
  // Four targets come from the routes. a.s1.fine is one of them, so only five fixed ones are added
  // after it, nine in all.
  EXPECT_EQ(c.targets.size(), 4u + 5u);
  // mod.1.amount belongs to a route rather than to a source or layer, and its owner index counts
  // from 0.
  EXPECT_EQ(c.targets[2].owner, RowOwner::Route);
  EXPECT_EQ(c.targets[2].owner_index, 0);
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(c.routes[r].amount.slot, *table.find("mod." + std::to_string(r + 1) + ".amount")) << r;
  }
  // Any setup row of the real table refuses modulation.
  for (std::uint16_t row = 0; row < table.len(); ++row) {
    if ((table.flags(row) & param_flags::kVoiceSetup) == 0) continue;
    const std::string key(table.key(row));
    const auto refused = compile_mod_plan(std::vector<SoundRoute>{route(1, "perf.key", key)}, table, CurveSet{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), compile_error(CompileErrorKind::NotModulatable, key));
    // One setup row is enough: the loop takes the first it meets in the table and stops.
    break;
  }
}

struct CompilePointsCase {
  const char* name;
  std::vector<CurvePoint> given;
  bool bipolar;
  std::vector<CurvePoint> expected;
};

// Positions are multiples of 1/128, which a float holds exactly, so the points can be compared
// with plain equality. Descending order gives the same points back to front.
std::vector<CurvePoint> compile_ramp(std::size_t count, bool descending) {
  std::vector<CurvePoint> points;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t k = descending ? count - 1 - i : i;
    points.push_back({static_cast<float>(k) / 128.0f, 0.5f, 0.0f});
  }
  return points;
}

// The steps are to drop points whose position or level is not finite, clamp, sort by x, keep the
// first of equal x, and cut to 64. The order counts: clamping can create equal positions, and
// cutting before sorting would keep the wrong points.
TEST(DrawnPoints, CleansClampsSortsAndLimits) {
  // In the worked example the NaN point goes, x -1 becomes 0, and of the two points at 0.5 the one
  // given first stays, with its level 2 clamped to 1. An infinite position or level drops the
  // point, but a bad bend merely becomes 0. For the descending 70 points the result is 0/128 to
  // 63/128; cutting first would have left 6/128 to 69/128.
  const std::vector<CompilePointsCase> cases = {
      {"worked example", {{0.5f, 2.0f, 0.0f}, {0.5f, 0.3f, 0.0f}, {kCompileNaN, 0.1f, 0.0f}, {-1.0f, 0.2f, 0.0f}},
       false, {{0.0f, 0.2f, 0.0f}, {0.5f, 1.0f, 0.0f}}},
      {"bipolar clamps",
       {{1.5f, -3.0f, 2.0f}, {0.2f, 0.5f, kCompileNaN}, {kCompileInf, 0.0f, 0.0f}, {0.1f, -kCompileInf, 0.0f}},
       true, {{0.2f, 0.5f, 0.0f}, {kCycleXMax, -1.0f, 1.0f}}},
      {"unipolar level floor and bends",
       {{0.25f, -0.5f, -3.0f}, {0.75f, 0.5f, kCompileInf}}, false, {{0.25f, 0.0f, -1.0f}, {0.75f, 0.5f, 0.0f}}},
      {"ends clamp onto one x, first kept",
       {{-0.5f, 0.1f, 0.0f}, {0.0f, 0.2f, 0.0f}, {2.0f, 0.3f, 0.0f}, {1.0f, 0.4f, 0.0f}}, false,
       {{0.0f, 0.1f, 0.0f}, {1.0f, 0.3f, 0.0f}}},
      {"nothing", {}, true, {}},
      {"first 64 of 70", compile_ramp(70, false), false, compile_ramp(64, false)},
      {"first 64 after sorting", compile_ramp(70, true), false, compile_ramp(64, false)},
  };
  for (const CompilePointsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CurvePoint> got = drawn_points(c.given, c.bipolar);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].t, c.expected[i].t) << i;
      EXPECT_EQ(got[i].l, c.expected[i].l) << i;
      EXPECT_EQ(got[i].c, c.expected[i].c) << i;
    }
  }
}

// Three segment times sum up the stages: through the peak, after it through the sustain, and after
// the sustain. Without a sustain the second runs to the last stage and the third is 0.
struct CompileEnvCase {
  const char* name;
  DocEnvelope envelope;
  std::uint8_t count, peak, sustain, loop_start, loop_end;
  std::array<float, 3> segments;
};

DocEnvelope compile_envelope(std::size_t stages, std::uint64_t peak, std::optional<std::uint64_t> sustain,
                             std::optional<std::pair<std::uint64_t, std::uint64_t>> loop = std::nullopt) {
  DocEnvelope e;
  // Stage times are multiples of a quarter second, so their sums are exact in float and the
  // segments can be compared without a tolerance.
  for (std::size_t i = 0; i < stages; ++i) e.stages.push_back({0.25f * static_cast<float>(i + 1), 0.5f, 0.0f});
  e.peak = peak;
  e.sustain = sustain;
  e.loop_range = loop;
  return e;
}

// Markers are stage numbers from a stored sound and may point past the end or contradict each
// other. Each must come out as a stage that exists or as kNoStage, since it is used to find a
// stage.
TEST(CompileEnvShape, ClampsStagesAndMarkers) {
  // Stage i lasts (i + 1) / 4 s, so five stages sum to 3.75 s.
  const std::vector<CompileEnvCase> cases = {
      {"sustain below the peak", compile_envelope(5, 3, 1), 5, 3, 3, kNoStage, kNoStage, {2.5f, 0.0f, 1.25f}},
      {"peak past the end", compile_envelope(5, 9, 1), 5, 4, 4, kNoStage, kNoStage, {3.75f, 0.0f, 0.0f}},
      {"no sustain", compile_envelope(5, 1, std::nullopt), 5, 1, kNoStage, kNoStage, kNoStage, {0.75f, 3.0f, 0.0f}},
      {"sustain between", compile_envelope(5, 0, 2), 5, 0, 2, kNoStage, kNoStage, {0.25f, 1.25f, 2.25f}},
      {"loop", compile_envelope(5, 0, 2, std::pair<std::uint64_t, std::uint64_t>{1, 3}), 5, 0, 2, 1, 3,
       {0.25f, 1.25f, 2.25f}},
      {"loop past the end", compile_envelope(5, 0, 2, std::pair<std::uint64_t, std::uint64_t>{9, 12}), 5, 0, 2, 4, 4,
       {0.25f, 1.25f, 2.25f}},
      {"loop end past the end", compile_envelope(5, 0, 2, std::pair<std::uint64_t, std::uint64_t>{2, 99}), 5, 0, 2, 2,
       4, {0.25f, 1.25f, 2.25f}},
      {"loop backwards", compile_envelope(5, 0, 2, std::pair<std::uint64_t, std::uint64_t>{3, 1}), 5, 0, 2, kNoStage,
       kNoStage, {0.25f, 1.25f, 2.25f}},
      {"40 stages keep 32", compile_envelope(40, 0, std::nullopt), 32, 0, kNoStage, kNoStage, kNoStage,
       {0.25f, 131.75f, 0.0f}},
  };
  for (const CompileEnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EnvShape shape = compile_env_shape(c.envelope);
    EXPECT_EQ(shape.count, c.count);
    EXPECT_EQ(shape.peak, c.peak);
    EXPECT_EQ(shape.sustain, c.sustain);
    EXPECT_EQ(shape.loop_start, c.loop_start);
    EXPECT_EQ(shape.loop_end, c.loop_end);
    EXPECT_EQ(shape.segment_times, c.segments);
    // Unused entries must be 0, so that shapes can be compared as whole arrays and a sum over them
    // is unaffected.
    for (std::size_t i = c.count; i < kMaxEnvStages; ++i) EXPECT_EQ(shape.times[i], 0.0f) << i;
  }
}

// Finite values are clamped to the nearest limit, but NaN and either infinity become 0 rather than
// the limit on their side: level 2 gives 1, an infinite level gives 0. Unlike a drawn point, a
// stage with a bad value is kept, because dropping it would shift the stage numbers that markers
// and destinations use.
TEST(CompileEnvShape, CleansStageValues) {
  DocEnvelope e;
  e.stages = {{kCompileNaN, 2.0f, 5.0f},       {-1.0f, -1.0f, -5.0f}, {0.0f, kCompileNaN, kCompileInf},
              {kCompileInf, 0.5f, -kCompileInf}, {0.5f, kCompileInf, 0.25f}};
  const EnvShape shape = compile_env_shape(e);
  EXPECT_EQ((std::array<float, 5>{shape.times[0], shape.times[1], shape.times[2], shape.times[3], shape.times[4]}),
            (std::array<float, 5>{0.0f, 0.0f, 0.0f, 0.0f, 0.5f}));
  EXPECT_EQ((std::array<float, 5>{shape.levels[0], shape.levels[1], shape.levels[2], shape.levels[3],
                                  shape.levels[4]}),
            (std::array<float, 5>{1.0f, 0.0f, 0.0f, 0.5f, 0.0f}));
  EXPECT_EQ((std::array<float, 5>{shape.curves[0], shape.curves[1], shape.curves[2], shape.curves[3],
                                  shape.curves[4]}),
            (std::array<float, 5>{1.0f, -1.0f, 0.0f, 0.0f, 0.25f}));
  // No sustain: everything after the peak is the second segment.
  EXPECT_EQ(shape.segment_times, (std::array<float, 3>{0.0f, 0.5f, 0.0f}));

  // An envelope without stages gives the default shape, so a compiled shape has at least one
  // stage.
  const EnvShape none = compile_env_shape(DocEnvelope{});
  const EnvShape fallback = default_env_shape();
  EXPECT_EQ(none.count, fallback.count);
  EXPECT_EQ(none.times, fallback.times);
  EXPECT_EQ(none.levels, fallback.levels);
  EXPECT_EQ(none.segment_times, fallback.segment_times);
  EXPECT_EQ(none.sustain, 1);
}

}  // namespace
}  // namespace pellam
