#pragma once
// How a design's stages are joined: which feeds which with signal and which
// controls which. Built once per binding from the features and the netlist
// and only read afterwards; the voices ask it which envelope drives a stage
// and whether the LFO reaches the filter.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/design/engine_design.h"
#include "engine/src/documents/ir.h"

namespace engine {

StageGraph build_stage_graph(const Ir& ir, std::span<const DesignFeature> features);

// Appends the edge only when a feature named `from` and one named `to` are
// both on.
void stage_link(StageGraph& graph, std::span<const DesignFeature> features, std::string_view from,
                std::string_view to, std::string_view role);

// The smallest net joining the two components (netlist indices) that no
// power component sits on; none for an index outside the netlist.
std::optional<std::string> signal_net_between(const Ir& ir, std::size_t a, std::size_t b);

bool lfo_reaches_filter(std::span<const DesignFeature> features, const Ir& ir);

// "envelope2" when the second envelope's control edge reaches the stage
// first, "envelope" otherwise, also when no envelope reaches it.
std::string_view envelope_of_control(const EngineDesign& design, std::string_view stage);

}  // namespace engine
