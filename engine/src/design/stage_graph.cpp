#include "engine/src/design/stage_graph.h"

#include <array>
#include <vector>

#include "engine/src/design/design_lookups.h"

namespace engine {
namespace {

constexpr std::string_view kSignal = "signal";
constexpr std::string_view kControl = "control";

// The first feature of the name that is on; a later one of the same name
// never counts.
const DesignFeature* stage_on(std::span<const DesignFeature> features, std::string_view name) {
  for (const DesignFeature& feature : features) {
    if (feature.on() && feature.name == name) return &feature;
  }
  return nullptr;
}

bool stages_joined(const Ir& ir, const DesignFeature* a, const DesignFeature* b) {
  return a != nullptr && b != nullptr && signal_net_between(ir, *a->component, *b->component).has_value();
}

}  // namespace

void stage_link(StageGraph& graph, std::span<const DesignFeature> features, std::string_view from,
                std::string_view to, std::string_view role) {
  if (stage_on(features, from) == nullptr || stage_on(features, to) == nullptr) return;
  graph.edges.push_back(StageEdge{std::string(from), std::string(to), std::string(role)});
}

std::optional<std::string> signal_net_between(const Ir& ir, std::size_t a, std::size_t b) {
  if (a >= ir.components.size() || b >= ir.components.size()) return std::nullopt;
  const std::optional<std::size_t> net =
      shortest_joining_net(ir.nets, ir.components, ir.components[a].id, ir.components[b].id);
  if (!net) return std::nullopt;
  return ir.nets[*net].name;
}

bool lfo_reaches_filter(std::span<const DesignFeature> features, const Ir& ir) {
  return stages_joined(ir, stage_on(features, "lfo"), stage_on(features, "filter"));
}

StageGraph build_stage_graph(const Ir& ir, std::span<const DesignFeature> features) {
  StageGraph graph;
  const auto on = [&](std::string_view name) { return stage_on(features, name) != nullptr; };
  const auto link = [&](std::string_view from, std::string_view to, std::string_view role) {
    stage_link(graph, features, from, to, role);
  };

  // A stage that is off is bridged: with no filter the oscillator feeds the
  // amplifier.
  std::vector<std::string_view> chain;
  for (const std::string_view name : {"oscillator", "filter", "amplifier", "output"}) {
    if (on(name)) chain.push_back(name);
  }
  for (std::size_t i = 1; i < chain.size(); ++i) link(chain[i - 1], chain[i], kSignal);
  if (on("oscillator2") && chain.size() >= 2) link("oscillator2", chain[1], kSignal);

  if (on("envelope")) {
    for (const std::string_view target : {"filter", "amplifier"}) {
      if (!on(target)) continue;
      if (!on("envelope2")) {
        link("envelope", target, kControl);
        continue;
      }
      // The wiring decides which envelope drives the stage; without a net
      // to go by, the second envelope takes the filter and the first the
      // amplifier.
      const DesignFeature* to = stage_on(features, target);
      std::string_view source = target == "filter" ? "envelope2" : "envelope";
      for (const std::string_view envelope : {"envelope", "envelope2"}) {
        if (stages_joined(ir, stage_on(features, envelope), to)) {
          source = envelope;
          break;
        }
      }
      link(source, target, kControl);
    }
  }

  if (on("lfo") && on("oscillator")) {
    link("lfo", "oscillator", kControl);
    if (lfo_reaches_filter(features, ir)) link("lfo", "filter", kControl);
  }

  static constexpr std::array<std::array<std::string_view, 2>, 6> kFurtherSignals{{
      {"suboscillator", "filter"},
      {"noise", "filter"},
      {"oscillator", "highpass"},
      {"highpass", "filter"},
      {"amplifier", "chorus"},
      {"chorus", "output"},
  }};
  for (const auto& [from, to] : kFurtherSignals) link(from, to, kSignal);
  return graph;
}

std::string_view envelope_of_control(const EngineDesign& design, std::string_view stage) {
  for (const StageEdge& edge : design.stage_graph.edges) {
    if (edge.role == kControl && edge.to == stage && edge.from.starts_with("envelope")) {
      return edge.from == "envelope2" ? "envelope2" : "envelope";
    }
  }
  return "envelope";
}

}  // namespace engine
