#pragma once
// The design's control names, indexed once when the design is instantiated:
// every engine built from a copy of the design shares the one index, so
// binding its models looks names up by a binary search instead of walking
// the control list (some thousand names) once per row it binds.
//
// Every name the index holds is interned (the controls' and the switched-off
// views' names live until the process ends), so the index outlives any
// copy of the design it came from. A design put together by hand, or one
// whose lists changed since it was indexed, has no index that fits: the
// lookups then walk its lists as before, with the same answers.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

struct EngineDesign;

struct DesignNames {
  // The first control of each name and its place in the list, by name.
  std::vector<std::pair<std::string_view, std::size_t>> controls;
  // The names the build switches off, and those nothing acts on, sorted.
  std::vector<std::string_view> switched_off;
  std::vector<std::string_view> unused;
  // The netlist components' ids, sorted: owned, as they are the design's
  // own strings.
  std::vector<std::string> components;
  // The lengths of the lists indexed: a list that changed since leaves the
  // index unused.
  std::size_t control_count = 0;
  std::size_t view_count = 0;
  std::size_t unused_count = 0;
  std::size_t component_count = 0;
};

std::shared_ptr<const DesignNames> index_design_names(const EngineDesign& design);

// The first control named exactly `name`, or null (as find_control).
const Control* design_control(const EngineDesign& design, std::string_view name);
// A view of the build switches the control `name` off.
bool design_switches_off(const EngineDesign& design, std::string_view name);
// `name` is among the names nothing in the engine acts on.
bool design_leaves_unused(const EngineDesign& design, std::string_view name);
// A component of exactly `id` is in the design; without allocating, so that
// a render may ask (has_model_component).
bool design_has_component(const EngineDesign& design, std::string_view id);

}  // namespace engine
