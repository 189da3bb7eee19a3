/*
 * Checks the order in which a compiled plan evaluates its modulation sources, routes and targets.
 * The worked examples compile small route lists and compare the whole order, as text, with a
 * hand-written one. The seeded sweep compiles 300 random route sets and checks properties instead:
 * each node appears once, cut routes are reported by slot, and dependencies run forwards. For that
 * last check it rebuilds the dependency edges from the compiled routes and targets, and skips a
 * set whose edges still form a cycle, since no order could satisfy them.
 */
#include "engine/pellam/pellam-mod/eval_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/tests/route_rig.h"

namespace pellam {
namespace {

using route_rig::RigTable;
using route_rig::route;

// A setting row of every modulator, every depth row, a layer row and the
// fine tunings: enough for routes to feed back into their own sources.
RigTable order_table() {
  RigTable table;
  for (int n = 1; n <= 8; ++n) table.add("lfo." + std::to_string(n) + ".rate");
  for (int n = 1; n <= 4; ++n) {
    table.add("rnd." + std::to_string(n) + ".rate");
    table.add("cmb." + std::to_string(n) + ".amt");
    table.add("env." + std::to_string(n) + ".a");
  }
  table.add("a.aenv.a");
  table.add("b.aenv.r");
  for (int n = 1; n <= 8; ++n) table.add("mac.m" + std::to_string(n));
  table.add("xy.x");
  // These rows go by slot, not by place in the route list: mod.3.amount is the depth of whichever
  // route sits in slot 3.
  for (int n = 1; n <= 64; ++n) table.add("mod." + std::to_string(n) + ".amount");
  table.add("a.cut");
  return table;
}

// The casts are needed because braces refuse to narrow an int to the 8-bit index. Each kind counts
// from 0 on its own, so source 0, route 0 and target 0 are three different steps.
EvalStep order_source(int n) { return {EvalKind::Source, static_cast<std::uint8_t>(n)}; }
EvalStep order_route(int n) { return {EvalKind::Route, static_cast<std::uint8_t>(n)}; }
EvalStep order_target(int n) { return {EvalKind::Target, static_cast<std::uint8_t>(n)}; }

// Sources first..last, skipping those in `except`.
void order_append_sources(std::vector<EvalStep>& steps, int first, int last, std::initializer_list<int> except = {}) {
  // Both ends are included, so 18 to 21 gives all four combiners.
  for (int n = first; n <= last; ++n) {
    if (std::find(except.begin(), except.end(), n) == except.end()) steps.push_back(order_source(n));
  }
}

// Turns an order into one line, so that a mismatch prints as readable text: route 0, target 0,
// source 6 becomes "R0 T0 S6 ". The letter lookup relies on EvalKind numbering Source, Route and
// Target as 0, 1 and 2.
std::string order_text(const std::vector<EvalStep>& steps) {
  std::string text;
  for (const EvalStep& step : steps) {
    text += "SRT"[static_cast<int>(step.kind)];
    text += std::to_string(step.index) + " ";
  }
  return text;
}

// One worked example. Steps in `expected` name a route by its place in `routes`, while
// `feedback_slots` names it by slot: a lone route in slot 3 is step R0 but feedback slot 3.
struct OrderCase {
  const char* name;
  // True compiles against the fine tuning rows alone, false against order_table().
  bool fine_rows;
  std::vector<SoundRoute> routes;
  std::vector<EvalStep> expected;
  std::vector<std::uint8_t> feedback_slots;
};

std::vector<OrderCase> order_cases() {
  std::vector<OrderCase> cases;
  {
    // Each combiner waits for every other source and the combiners before it.
    OrderCase c{"no routes, six fine tunings", true, {}, {}, {}};
    order_append_sources(c.expected, 0, 17);
    order_append_sources(c.expected, 22, 54);
    order_append_sources(c.expected, 18, 21);
    // The fine tuning rows become targets with no route pointing at them. Rows of order_table()
    // show up in the other expected orders only when a route moves them.
    for (int t = 0; t < 6; ++t) c.expected.push_back(order_target(t));
    cases.push_back(std::move(c));
  }
  {
    OrderCase c{"a route into its own LFO's rate", false, {route(3, "lfo.1", "lfo.1.rate")}, {}, {3}};
    order_append_sources(c.expected, 0, 17, {6});
    order_append_sources(c.expected, 22, 54);
    // Source 6 is lfo.1. Once cut, the route runs before its input instead of after it, giving R0,
    // T0, S6. The combiners wait for source 6, so here they come after the route and its target.
    c.expected.insert(c.expected.end(), {order_route(0), order_target(0), order_source(6)});
    order_append_sources(c.expected, 18, 21);
    cases.push_back(std::move(c));
  }
  {
    // Only the first route is cut; routes keep the given order, not slots.
    OrderCase c{"two LFOs moving each other",
                false,
                {route(10, "lfo.1", "lfo.2.rate"), route(2, "lfo.2", "lfo.1.rate")},
                {},
                {10}};
    order_append_sources(c.expected, 0, 17, {6, 7});
    order_append_sources(c.expected, 22, 54);
    // With the first route cut, the chain opens at R0: it sets lfo.2's rate (T0), lfo.2 runs (S7),
    // the second route reads it (R1) and sets lfo.1's rate (T1), and lfo.1 runs last (S6). Slot 10
    // is the one cut although slot 2 is lower.
    c.expected.insert(c.expected.end(), {order_route(0), order_target(0), order_source(7), order_route(1),
                                         order_target(1), order_source(6)});
    order_append_sources(c.expected, 18, 21);
    cases.push_back(std::move(c));
  }
  {
    // cmb.2 reaches cmb.1 through the route, so cmb.1 no longer feeds cmb.2.
    OrderCase c{"a later combiner moving an earlier one", false, {route(1, "cmb.2", "cmb.1.amt")}, {}, {}};
    order_append_sources(c.expected, 0, 17);
    order_append_sources(c.expected, 22, 54);
    // cmb.1 is source 18 and cmb.2 is source 19, so 19 has to run ahead of 18 here. Giving up the
    // usual wait between the two already opens the loop, which is why no slot is listed as
    // feedback.
    c.expected.insert(c.expected.end(), {order_source(19), order_route(0), order_target(0), order_source(18),
                                         order_source(20), order_source(21)});
    cases.push_back(std::move(c));
  }
  {
    OrderCase c{"a macro moving another route's depth",
                false,
                {route(1, "mac.m1", "mod.3.amount"), route(3, "lfo.1", "a.cut")},
                {},
                {}};
    order_append_sources(c.expected, 0, 17);
    order_append_sources(c.expected, 22, 54);
    order_append_sources(c.expected, 18, 21);
    // T0 is the depth row of slot 3, and the route in that slot is R1, so T0 has to be done before
    // R1 runs.
    c.expected.insert(c.expected.end(), {order_route(0), order_target(0), order_route(1), order_target(1)});
    cases.push_back(std::move(c));
  }
  {
    // A route into its own depth: cut once, then the cycle through its
    // depth row has no route left to cut and is ordered by number.
    OrderCase c{"a route moving its own depth", false, {route(4, "lfo.1", "mod.4.amount")}, {}, {4}};
    order_append_sources(c.expected, 0, 5);
    order_append_sources(c.expected, 7, 17);
    order_append_sources(c.expected, 22, 54);
    // The cut puts R0 before source 6, but R0 and T0 each wait for the other, so neither becomes
    // ready. Source 6 is stuck behind R0 and the combiners behind source 6. All of them then go by
    // number, sources before the route and the route before its target, so the cut route still
    // ends up after its input.
    c.expected.insert(c.expected.end(), {order_source(6), order_source(18), order_source(19), order_source(20),
                                         order_source(21), order_route(0), order_target(0)});
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(EvalOrder, WorkedExamples) {
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.name);
    RigTable table = c.fine_rows ? RigTable{} : order_table();
    if (c.fine_rows) route_rig::add_fine_rows(table);
    const auto compiled = compile_mod_plan(c.routes, table.view(), CurveSet{});
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(order_text((*compiled)->order), order_text(c.expected));
    EXPECT_EQ((*compiled)->feedback_slots, c.feedback_slots);
    for (const CompiledRoute& r : (*compiled)->routes) {
      const bool listed = std::ranges::find(c.feedback_slots, r.slot) != c.feedback_slots.end();
      // The slot is widened to int because a stream would print an 8-bit value as a character.
      EXPECT_EQ(r.feedback, listed) << int{r.slot};
    }
  }
}

// The edges the ordering must keep, as the test sees them: each route after
// its inputs (before them once cut), each target after its route, a
// modulator after the targets that set it, a route after its depth target.
std::vector<std::pair<int, int>> order_kept_edges(const CompiledRoutes& c) {
  // Edges use one numbering for all nodes: sources, then routes, then targets. With 55 sources and
  // two routes, the routes are nodes 55 and 56 and the targets start at 57.
  const int first_target = static_cast<int>(kModSourceCount + c.routes.size());
  std::vector<std::pair<int, int>> edges;
  for (std::size_t r = 0; r < c.routes.size(); ++r) {
    const CompiledRoute& route = c.routes[r];
    const int node = static_cast<int>(kModSourceCount + r);
    for (const std::uint8_t input : {route.source, route.second_source, route.via}) {
      if (input == kNoSource) continue;
      // A cut turns round every input edge of the route, the second source and via included, not
      // just the one that closed the loop.
      edges.push_back(route.feedback ? std::pair{node, int{input}} : std::pair{int{input}, node});
    }
    edges.emplace_back(node, first_target + route.target);
  }
  for (std::size_t t = 0; t < c.targets.size(); ++t) {
    const MatrixTarget& target = c.targets[t];
    const int node = first_target + static_cast<int>(t);
    if (target.owner == RowOwner::Source) edges.emplace_back(node, target.owner_index);
    // A depth row can belong to a slot that holds no route, and then nothing has to wait for it.
    // slot_routes turns the owning slot into a place in c.routes.
    if (target.owner == RowOwner::Route && c.slot_routes[target.owner_index] != kNoRoute) {
      edges.emplace_back(node, static_cast<int>(kModSourceCount + c.slot_routes[target.owner_index]));
    }
  }
  return edges;
}

// Removes nodes that wait for nothing, one by one; nodes on a cycle, or behind one, never get
// free, so the count falls short. For a lone cut route into its own depth, the route, its target
// and source 6 stay stuck, and 54 of 57 nodes are done. A repeated edge, as when source and via
// are the same, does no harm because it is counted and taken off twice.
bool order_has_cycle(std::size_t nodes, const std::vector<std::pair<int, int>>& edges) {
  std::vector<int> incoming(nodes, 0);
  for (const auto& [from, to] : edges) ++incoming[static_cast<std::size_t>(to)];
  std::vector<int> ready;
  for (std::size_t n = 0; n < nodes; ++n) {
    if (incoming[n] == 0) ready.push_back(static_cast<int>(n));
  }
  std::size_t done = 0;
  while (!ready.empty()) {
    const int node = ready.back();
    ready.pop_back();
    ++done;
    for (const auto& [from, to] : edges) {
      if (from == node && --incoming[static_cast<std::size_t>(to)] == 0) ready.push_back(to);
    }
  }
  return done != nodes;
}

// Scales a uniform draw to an index and drops the fraction: 0.5 with a count of 6 gives 3. The
// result stays below count only as long as the draw is below 1. Each call advances `state`, so
// adding or moving a draw changes all later ones for that seed.
std::size_t order_draw(std::uint64_t& state, std::size_t count) {
  return static_cast<std::size_t>(draw_uniform(state) * static_cast<double>(count));
}

std::vector<SoundRoute> order_random_routes(std::uint64_t seed) {
  // Modulators and macros only, and their own settings as destinations, so
  // that cycles are common.
  std::vector<std::string> sources;
  for (std::size_t s = 0; s <= kSourceXyX; ++s) sources.emplace_back(kModSourceKeys[s]);
  const std::vector<std::string> fixed_destinations = {"env.2.st1l", "env.3.st2t", "a.aenv.st1t", "lfo.2.pt1y",
                                                       "lfo.5.pt3x", "a.cut",      "b.aenv.r",    "xy.x"};
  std::uint64_t state = seed;
  const std::size_t count = 1 + order_draw(state, kMaxRoutes);
  std::vector<std::uint8_t> slots(kMaxRoutes);
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<std::uint8_t>(i + 1);
  // Shuffles the slot numbers, so that no two routes share a slot and list order differs from slot
  // order.
  for (std::size_t i = slots.size() - 1; i > 0; --i) std::swap(slots[i], slots[order_draw(state, i + 1)]);

  std::vector<SoundRoute> routes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string dst;
    const std::size_t family = order_draw(state, 6);
    const std::size_t n = 1 + order_draw(state, 8);
    if (family == 0) dst = "lfo." + std::to_string(n) + ".rate";
    // n runs from 1 to 8, and 1 + n % 4 folds it evenly onto 1 to 4: 3 and 7 give 4, 4 and 8 give
    // 1.
    if (family == 1) dst = "rnd." + std::to_string(1 + n % 4) + ".rate";
    if (family == 2) dst = "cmb." + std::to_string(1 + n % 4) + ".amt";
    if (family == 3) dst = "mac.m" + std::to_string(n);
    if (family == 4) dst = "mod." + std::to_string(1 + order_draw(state, kMaxRoutes)) + ".amount";
    if (family == 5) dst = fixed_destinations[order_draw(state, fixed_destinations.size())];
    SoundRoute made = route(slots[r], sources[order_draw(state, sources.size())], dst);
    // About one route in five gets a via and, separately, one in five a second source, so that
    // routes with up to three inputs are covered.
    if (order_draw(state, 5) == 0) made.via = sources[order_draw(state, sources.size())];
    if (order_draw(state, 5) == 0) {
      made.mode = 1;
      made.srcB = sources[order_draw(state, sources.size())];
    }
    routes.push_back(made);
  }
  return routes;
}

TEST(EvalOrder, SeededRandomRouteSets) {
  const RigTable table = order_table();
  std::size_t sets_with_cuts = 0;
  std::size_t sets_checked = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    const auto compiled = compile_mod_plan(order_random_routes(seed), table.view(), CurveSet{});
    ASSERT_TRUE(compiled.has_value());
    const CompiledRoutes& c = **compiled;
    const std::size_t route_count = c.routes.size();
    const std::size_t nodes = kModSourceCount + route_count + c.targets.size();

    // Every node exactly once.
    ASSERT_EQ(c.order.size(), nodes);
    std::vector<int> position(nodes, -1);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      const EvalStep step = c.order[i];
      std::size_t node = step.index;
      // Moves the per-kind index into the shared numbering of order_kept_edges(), so positions and
      // edges speak of the same nodes. As many steps as nodes, none repeated, means none is
      // missing.
      if (step.kind == EvalKind::Route) node += kModSourceCount;
      if (step.kind == EvalKind::Target) node += kModSourceCount + route_count;
      ASSERT_LT(node, nodes);
      ASSERT_EQ(position[node], -1) << order_text(c.order);
      position[node] = static_cast<int>(i);
    }

    std::vector<std::uint8_t> cut_slots;
    for (const CompiledRoute& r : c.routes) {
      if (r.feedback) cut_slots.push_back(r.slot);
    }
    // Compiled routes need not be in slot order, while feedback_slots is expected in ascending
    // order.
    std::ranges::sort(cut_slots);
    EXPECT_EQ(c.feedback_slots, cut_slots);
    // The search stops at a neighbour pair that is equal or falling, so finding none proves the
    // slots strictly ascending, without duplicates.
    EXPECT_TRUE(std::ranges::adjacent_find(c.feedback_slots, std::greater_equal<>{}) == c.feedback_slots.end());
    EXPECT_LE(c.feedback_slots.size(), kMaxFeedbackCuts);
    if (!cut_slots.empty()) ++sets_with_cuts;

    // Unless a cycle survived (one through depth rows of routes already
    // cut), every kept edge runs forwards.
    const auto edges = order_kept_edges(c);
    if (order_has_cycle(nodes, edges)) continue;
    ++sets_checked;
    for (const auto& [from, to] : edges) {
      EXPECT_LT(position[static_cast<std::size_t>(from)], position[static_cast<std::size_t>(to)])
          << from << " -> " << to;
    }
  }
  // The sweep really makes feedback, and most sets order without a cycle.
  EXPECT_GT(sets_with_cuts, 100u);
  // Keeps the edge check from passing by skipping: at least 201 of the 300 sets must get past the
  // cycle test.
  EXPECT_GT(sets_checked, 200u);
}

}  // namespace
}  // namespace pellam
