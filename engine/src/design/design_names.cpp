/*
 * Sorts a design's names once and answers questions about them by binary search. Before using the
 * index, a lookup compares the list lengths recorded in it with the design's present ones; without
 * a fitting index it walks the design's own lists. Controls are recorded by place, not by pointer,
 * so a copy of the design can use the same index. A rename in place leaves the lengths equal, so
 * design_control also checks the name it lands on.
 */
#include "engine/src/design/design_names.h"

#include <algorithm>
#include <functional>

#include "engine/src/design/engine_design.h"

namespace engine {
namespace {

using NamedPlace = std::pair<std::string_view, std::size_t>;

// The design's index when it still describes the design's lists.
const DesignNames* fitting_names(const EngineDesign& design) {
  // The component count is not tested here but in design_has_component, so a changed component
  // list does not switch off the control lookups, nor the other way round.
  const DesignNames* names = design.names.get();
  if (names == nullptr || names->control_count != design.controls.size() ||
      names->view_count != design.views.size() || names->unused_count != design.unused_controls.size()) {
    return nullptr;
  }
  return names;
}

bool sorted_holds(const std::vector<std::string_view>& sorted, std::string_view name) {
  return std::ranges::binary_search(sorted, name);
}

}  // namespace

std::shared_ptr<const DesignNames> index_design_names(const EngineDesign& design) {
  auto names = std::make_shared<DesignNames>();
  names->controls.reserve(design.controls.size());
  for (std::size_t i = 0; i < design.controls.size(); ++i) names->controls.emplace_back(design.controls[i].name, i);
  // Stable, so that of two controls of one name the first stays in front.
  std::ranges::stable_sort(names->controls, {}, &NamedPlace::first);
  // unique drops neighbours only, so it depends on the sort: (a,0), (b,1), (a,2) becomes (a,0),
  // (a,2), (b,1), and then (a,2) goes.
  const auto repeats = std::ranges::unique(names->controls, {}, &NamedPlace::first);
  names->controls.erase(repeats.begin(), repeats.end());
  for (const SwitchedOffControl& view : design.views) names->switched_off.push_back(view.control);
  std::ranges::sort(names->switched_off);
  names->unused = design.unused_controls;
  std::ranges::sort(names->unused);
  for (const DesignComponent& component : design.components) names->components.push_back(component.id);
  std::ranges::sort(names->components);
  names->component_count = design.components.size();
  // Taken from the design's list, since names->controls may be shorter once repeats are gone.
  names->control_count = design.controls.size();
  names->view_count = design.views.size();
  names->unused_count = design.unused_controls.size();
  return names;
}

const Control* design_control(const EngineDesign& design, std::string_view name) {
  const DesignNames* names = fitting_names(design);
  if (names == nullptr) return find_control(design.controls, name);
  const auto found = std::ranges::lower_bound(names->controls, name, {}, &NamedPlace::first);
  // lower_bound gives the first name not below the one asked for, so an absent name lands on a
  // neighbour or on the end; both tests are needed.
  if (found == names->controls.end() || found->first != name) return nullptr;
  const Control& control = design.controls[found->second];
  // A control renamed in place since the index was made.
  return control.name == name ? &control : find_control(design.controls, name);
}

bool design_switches_off(const EngineDesign& design, std::string_view name) {
  if (const DesignNames* names = fitting_names(design)) return sorted_holds(names->switched_off, name);
  return std::ranges::any_of(design.views, [&](const SwitchedOffControl& view) { return view.control == name; });
}

bool design_leaves_unused(const EngineDesign& design, std::string_view name) {
  if (const DesignNames* names = fitting_names(design)) return sorted_holds(names->unused, name);
  return std::ranges::find(design.unused_controls, name) != design.unused_controls.end();
}

bool design_has_component(const EngineDesign& design, std::string_view id) {
  const DesignNames* names = design.names.get();
  if (names != nullptr && names->component_count == design.components.size()) {
    // The transparent std::less<> compares the stored strings with the view directly, without
    // building a temporary string.
    const auto found = std::ranges::lower_bound(names->components, id, std::less<>{});
    return found != names->components.end() && *found == id;
  }
  return std::ranges::any_of(design.components, [&](const DesignComponent& component) { return component.id == id; });
}

}  // namespace engine
