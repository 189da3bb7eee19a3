#include "engine/pellam/pellam-mod/eval_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace pellam {
namespace {

// Nodes: the sources by number, then the routes, then the targets.
constexpr std::uint16_t kOrderFirstRoute = kModSourceCount;

// Successor lists in one block, a row of `nodes` entries per node. The order
// of each list is the order the edges were added in: it decides which cycle
// the walk meets first, and so which route is cut.
class OrderGraph {
 public:
  explicit OrderGraph(std::size_t nodes) : nodes_(nodes), successors_(nodes * nodes), lengths_(nodes, 0) {}

  std::size_t size() const { return nodes_; }

  std::span<const std::uint16_t> successors(std::size_t node) const {
    return {successors_.data() + node * nodes_, lengths_[node]};
  }

  bool has_edge(std::size_t from, std::uint16_t to) const {
    const auto list = successors(from);
    return std::find(list.begin(), list.end(), to) != list.end();
  }

  void add_edge(std::size_t from, std::uint16_t to) {
    if (has_edge(from, to)) return;
    successors_[from * nodes_ + lengths_[from]] = to;
    ++lengths_[from];
  }

  void remove_edge(std::size_t from, std::uint16_t to) {
    const auto first = successors_.begin() + static_cast<std::ptrdiff_t>(from * nodes_);
    const auto last = first + static_cast<std::ptrdiff_t>(lengths_[from]);
    const auto found = std::find(first, last, to);
    if (found == last) return;
    std::copy(found + 1, last, found);
    --lengths_[from];
  }

 private:
  std::size_t nodes_;
  std::vector<std::uint16_t> successors_;
  std::vector<std::uint16_t> lengths_;
};

// The sources a route reads: its source, second source and via, those it has.
std::array<std::uint8_t, 3> order_route_inputs(const CompiledRoute& route) {
  return {route.source, route.second_source, route.via};
}

bool order_is_source(std::uint8_t input) { return input < kModSourceCount; }

void order_add_edges(OrderGraph& graph, const CompiledRoutes& compiled) {
  const std::size_t route_count = compiled.routes.size();
  const std::size_t first_target = kOrderFirstRoute + route_count;
  for (std::size_t r = 0; r < route_count; ++r) {
    const CompiledRoute& route = compiled.routes[r];
    const auto node = static_cast<std::uint16_t>(kOrderFirstRoute + r);
    for (const std::uint8_t input : order_route_inputs(route)) {
      if (order_is_source(input)) graph.add_edge(input, node);
    }
    graph.add_edge(node, static_cast<std::uint16_t>(first_target + route.target));
  }
  for (std::size_t t = 0; t < compiled.targets.size(); ++t) {
    const MatrixTarget& target = compiled.targets[t];
    const std::size_t node = first_target + t;
    if (target.owner == RowOwner::Source && order_is_source(target.owner_index)) {
      graph.add_edge(node, target.owner_index);
    } else if (target.owner == RowOwner::Route && target.owner_index < kMaxRoutes) {
      const std::uint8_t route = compiled.slot_routes[target.owner_index];
      if (route != kNoRoute) graph.add_edge(node, static_cast<std::uint16_t>(kOrderFirstRoute + route));
    }
  }
}

// Every node the walk from `start` reaches, the start included.
std::vector<bool> order_reachable(const OrderGraph& graph, std::uint16_t start) {
  std::vector<bool> seen(graph.size(), false);
  std::vector<std::uint16_t> pending{start};
  seen[start] = true;
  while (!pending.empty()) {
    const std::uint16_t node = pending.back();
    pending.pop_back();
    for (const std::uint16_t next : graph.successors(node)) {
      if (!seen[next]) {
        seen[next] = true;
        pending.push_back(next);
      }
    }
  }
  return seen;
}

// A combiner may read any source through its input settings, which change
// without a recompile; each one it cannot already reach runs before it.
// Adding edges into the combiner never changes what the combiner reaches,
// so one walk per combiner serves all its inputs.
void order_add_combiner_inputs(OrderGraph& graph) {
  for (std::size_t c = 0; c < kCombinerCount; ++c) {
    const auto combiner = static_cast<std::uint16_t>(kSourceCombiner1 + c);
    const std::vector<bool> reached = order_reachable(graph, combiner);
    for (std::uint16_t s = 0; s < kModSourceCount; ++s) {
      if (s >= combiner && s < kSourceCombiner1 + kCombinerCount) continue;
      if (!graph.has_edge(s, combiner) && !reached[s]) graph.add_edge(s, combiner);
    }
  }
}

// The first cycle a depth-first walk from nodes 0, 1, 2, ... closes, in path
// order; empty when the graph has none.
std::vector<std::uint16_t> order_first_cycle(const OrderGraph& graph) {
  enum : std::uint8_t { kUnseen = 0, kOnPath = 1, kDone = 2 };
  const std::size_t n = graph.size();
  std::vector<std::uint8_t> marks(n, kUnseen);
  std::vector<std::uint16_t> cursor(n, 0);
  std::vector<std::uint16_t> depth(n, 0);
  std::vector<std::uint16_t> path;
  path.reserve(n);
  for (std::size_t root = 0; root < n; ++root) {
    if (marks[root] != kUnseen) continue;
    marks[root] = kOnPath;
    depth[root] = 0;
    path.push_back(static_cast<std::uint16_t>(root));
    while (!path.empty()) {
      const std::uint16_t node = path.back();
      const auto next = graph.successors(node);
      if (cursor[node] == next.size()) {
        marks[node] = kDone;
        path.pop_back();
        continue;
      }
      const std::uint16_t succ = next[cursor[node]++];
      if (marks[succ] == kOnPath) return {path.begin() + depth[succ], path.end()};
      if (marks[succ] == kUnseen) {
        marks[succ] = kOnPath;
        depth[succ] = static_cast<std::uint16_t>(path.size());
        path.push_back(succ);
      }
    }
  }
  return {};
}

// The cycle's route to cut: the first uncut one that a source feeds within
// the cycle, else the first uncut one; -1 when every route in it is cut.
int order_pick_cut(std::span<const std::uint16_t> cycle, std::size_t route_count, const std::vector<bool>& cut) {
  int fallback = -1;
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    const std::uint16_t node = cycle[i];
    if (node < kOrderFirstRoute || node >= kOrderFirstRoute + route_count) continue;
    const int route = node - kOrderFirstRoute;
    if (cut[static_cast<std::size_t>(route)]) continue;
    const std::uint16_t before = cycle[i == 0 ? cycle.size() - 1 : i - 1];
    if (before < kOrderFirstRoute) return route;
    if (fallback < 0) fallback = route;
  }
  return fallback;
}

// A cut route no longer waits for its inputs; they wait for it instead.
void order_cut_route(OrderGraph& graph, const CompiledRoute& route, std::size_t index) {
  const auto node = static_cast<std::uint16_t>(kOrderFirstRoute + index);
  for (const std::uint8_t input : order_route_inputs(route)) {
    if (!order_is_source(input)) continue;
    graph.remove_edge(input, node);
    graph.add_edge(node, input);
  }
}

std::vector<bool> order_cut_cycles(OrderGraph& graph, const CompiledRoutes& compiled) {
  const std::size_t route_count = compiled.routes.size();
  std::vector<bool> cut(route_count, false);
  std::size_t cuts = 0;
  for (;;) {
    const std::vector<std::uint16_t> cycle = order_first_cycle(graph);
    if (cycle.empty()) break;
    const int route = order_pick_cut(cycle, route_count, cut);
    if (route < 0) break;
    if (++cuts > kMaxFeedbackCuts) break;
    const auto index = static_cast<std::size_t>(route);
    cut[index] = true;
    order_cut_route(graph, compiled.routes[index], index);
  }
  return cut;
}

// Lowest-numbered ready node first; what a surviving cycle holds back
// follows in number order.
std::vector<std::uint16_t> order_nodes(const OrderGraph& graph) {
  const std::size_t n = graph.size();
  std::vector<std::uint16_t> incoming(n, 0);
  for (std::size_t node = 0; node < n; ++node) {
    for (const std::uint16_t next : graph.successors(node)) ++incoming[next];
  }
  std::vector<std::uint64_t> ready((n + 63) / 64, 0);
  const auto set_ready = [&ready](std::size_t node) { ready[node / 64] |= std::uint64_t{1} << (node % 64); };
  for (std::size_t node = 0; node < n; ++node) {
    if (incoming[node] == 0) set_ready(node);
  }
  std::vector<bool> taken(n, false);
  std::vector<std::uint16_t> order;
  order.reserve(n);
  for (;;) {
    const auto word = std::find_if(ready.begin(), ready.end(), [](std::uint64_t w) { return w != 0; });
    if (word == ready.end()) break;
    const auto node = static_cast<std::uint16_t>(static_cast<std::size_t>(word - ready.begin()) * 64 +
                                                 static_cast<std::size_t>(std::countr_zero(*word)));
    *word &= *word - 1;
    taken[node] = true;
    order.push_back(node);
    for (const std::uint16_t next : graph.successors(node)) {
      if (--incoming[next] == 0) set_ready(next);
    }
  }
  for (std::size_t node = 0; node < n; ++node) {
    if (!taken[node]) order.push_back(static_cast<std::uint16_t>(node));
  }
  return order;
}

}  // namespace

void order_compiled_routes(CompiledRoutes& compiled) {
  const std::size_t route_count = compiled.routes.size();
  OrderGraph graph(kModSourceCount + route_count + compiled.targets.size());
  order_add_edges(graph, compiled);
  order_add_combiner_inputs(graph);
  const std::vector<bool> cut = order_cut_cycles(graph, compiled);

  compiled.order.clear();
  for (const std::uint16_t node : order_nodes(graph)) {
    if (node < kOrderFirstRoute) {
      compiled.order.push_back({EvalKind::Source, static_cast<std::uint8_t>(node)});
    } else if (node < kOrderFirstRoute + route_count) {
      compiled.order.push_back({EvalKind::Route, static_cast<std::uint8_t>(node - kOrderFirstRoute)});
    } else {
      compiled.order.push_back({EvalKind::Target, static_cast<std::uint8_t>(node - kOrderFirstRoute - route_count)});
    }
  }

  compiled.feedback_slots.clear();
  for (std::size_t r = 0; r < route_count; ++r) {
    compiled.routes[r].feedback = cut[r];
    if (cut[r]) compiled.feedback_slots.push_back(compiled.routes[r].slot);
  }
  std::sort(compiled.feedback_slots.begin(), compiled.feedback_slots.end());
}

}  // namespace pellam
