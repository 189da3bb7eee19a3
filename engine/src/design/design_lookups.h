#pragma once
// Indexes and lists the design binding and the model catalogue draw from the
// circuit netlist and the manual model, once per binding. Where two entries
// could answer, the later one in document order wins; lists keep document
// order, never hash order.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/controls/control.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {

// Component id -> index in the netlist; a repeated id keeps the later one.
std::unordered_map<std::string, std::size_t> component_index(std::span<const IrComponent> components);

// The port-net table: per component, per port, the net's index or kNoNet.
inline constexpr std::size_t kNoNet = std::numeric_limits<std::size_t>::max();
using PortNets = std::vector<std::vector<std::size_t>>;
PortNets empty_port_nets(std::span<const IrComponent> components);

// Every block under its id, then under its name; a later insertion under the
// same text wins. The pointers point into `blocks`.
std::unordered_map<std::string, const ModelBlock*> block_index(std::span<const ModelBlock> blocks);

// Names of the nets on the component's ports, in port order; ports without
// a net add nothing.
std::vector<std::string> port_net_names(const IrComponent& component, std::size_t component_at,
                                        const PortNets& port_nets, std::span<const IrNet> nets);

// The pages of the first block whose id equals each name, in name order;
// repeats stay.
PageList named_block_pages(std::span<const std::string> names, std::span<const ModelBlock> blocks);

std::vector<std::string> stage_kind_names(std::span<const StageKind> kinds);

// The text, ASCII upper-cased, contains "CLOCK".
bool name_has_clock(std::string_view text);
// Appends "the design's own net for it is {name}" for each clock net name.
void clock_net_notes(std::span<const std::string> net_names, std::vector<std::string>& notes);

// The index of the net with the fewest members (the first on a tie) that
// has a member on component `x` and one on `y` and none on a power
// component. A member naming no component does not count against a net.
std::optional<std::size_t> shortest_joining_net(std::span<const IrNet> nets,
                                                std::span<const IrComponent> components,
                                                std::string_view x, std::string_view y);

// "5 V on page 2", "12 on pages 2, 9": one text per manual parameter object
// ("value", "unit", "pages").
std::vector<std::string> parameter_texts(std::span<const nlohmann::json> parameters);

struct ControlSummary {
  std::string name;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;

  bool operator==(const ControlSummary&) const = default;
};
std::vector<ControlSummary> control_summaries(std::span<const Control> controls);

// Each module's type text, ASCII lower-cased.
template <class Module>
std::vector<std::string> module_type_words(std::span<const Module> modules) {
  std::vector<std::string> words;
  words.reserve(modules.size());
  for (const Module& module : modules) words.push_back(ascii_lower(module.type));
  return words;
}

// A control's wear from use and age.
struct PanelWearEntry {
  std::string name;
  std::optional<std::string> text;
  std::string location;  // "panel"
  double uses = 0.0;
  double age = 0.0;       // 2 * max(age, 0)
  double scale = 1.0;     // 1 - 0.05 f
  double offset = 0.0;    // -0.02 f
  double panel_factor = 0.0;

  bool operator==(const PanelWearEntry&) const = default;
};
// f = min((uses + 2 * max(age, 0)) / 200, 1) per control; `texts` pairs a
// control name with its text (the first pair of a name counts).
std::vector<PanelWearEntry> panel_wear_entries(
    std::span<const Control> controls, std::span<const std::pair<std::string, std::string>> texts,
    const std::unordered_map<std::string, double>& use_counts, double age, double panel_factor);

}  // namespace engine
