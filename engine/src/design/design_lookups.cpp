/*
 * Builds small lookup tables, name lists and display texts from the netlist, the manual's blocks
 * and the controls. Results come from the arguments alone; clock_net_notes differs only in
 * appending to the caller's vector. The port-net table links several steps: empty_port_nets gives
 * it one row per component, a later step writes net indexes into the slots, and port_net_names
 * turns them back into names. That reader needs the component's position in the same list the
 * table was sized from.
 */
#include "engine/src/design/design_lookups.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/src/controls/manual_figures.h"

namespace engine {

namespace {

// Power may stand anywhere among the component's kinds, not just in front. An unknown id answers
// false.
bool is_power_component(std::span<const IrComponent> components, std::string_view id) {
  const auto found =
      std::ranges::find_if(components, [&](const IrComponent& c) { return c.id == id; });
  if (found == components.end()) return false;
  const std::vector<StageKind> kinds = stage_kinds(found->stereotypes);
  return std::ranges::find(kinds, StageKind::Power) != kinds.end();
}

// Integers go through double too, so integer and floating values share one text form. Callers test
// is_number first, because get<double> throws on a string.
std::string json_number_text(const nlohmann::json& number) {
  return figure_text::number_text(number.get<double>());
}

}  // namespace

std::unordered_map<std::string, std::size_t> component_index(std::span<const IrComponent> components) {
  std::unordered_map<std::string, std::size_t> index;
  // Assigning rather than inserting lets the later entry win: ids "a", "b", "a" leave "a" at 2,
  // where a plain insert would keep 0.
  for (std::size_t i = 0; i < components.size(); ++i) index.insert_or_assign(components[i].id, i);
  return index;
}

PortNets empty_port_nets(std::span<const IrComponent> components) {
  PortNets table;
  table.reserve(components.size());
  // A component with three ports gets three kNoNet slots. One without ports still gets an empty
  // row, which keeps row numbers equal to component indexes.
  for (const IrComponent& component : components) table.emplace_back(component.ports.size(), kNoNet);
  return table;
}

std::unordered_map<std::string, const ModelBlock*> block_index(std::span<const ModelBlock> blocks) {
  std::unordered_map<std::string, const ModelBlock*> index;
  for (const ModelBlock& block : blocks) {
    // Ids and names share one key space. With a block of id "a" and name "b" followed by one of id
    // "b" and name "c", the text "b" finds the second.
    index.insert_or_assign(block.id, &block);
    index.insert_or_assign(block.name, &block);
  }
  return index;
}

std::vector<std::string> port_net_names(const IrComponent& component, std::size_t component_at,
                                        const PortNets& port_nets, std::span<const IrNet> nets) {
  std::vector<std::string> names;
  if (component_at >= port_nets.size()) return names;
  const std::vector<std::size_t>& slots = port_nets[component_at];
  // Both lengths bound the loop, so a row shorter than the port list gives fewer names instead of
  // a read past its end. Two ports on one net give its name twice.
  for (std::size_t port = 0; port < component.ports.size() && port < slots.size(); ++port) {
    const std::size_t net = slots[port];
    if (net != kNoNet && net < nets.size()) names.push_back(nets[net].name);
  }
  return names;
}

PageList named_block_pages(std::span<const std::string> names, std::span<const ModelBlock> blocks) {
  PageList pages;
  for (const std::string& name : names) {
    // Compares ids alone, unlike block_index, so a block's name finds nothing here; a text without
    // a block adds no pages.
    const auto block = std::ranges::find_if(blocks, [&](const ModelBlock& b) { return b.id == name; });
    if (block != blocks.end()) pages.insert(pages.end(), block->pages.begin(), block->pages.end());
  }
  return pages;
}

std::vector<std::string> stage_kind_names(std::span<const StageKind> kinds) {
  std::vector<std::string> names;
  names.reserve(kinds.size());
  for (const StageKind kind : kinds) names.emplace_back(stage_kind_name(kind));
  return names;
}

bool name_has_clock(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    // Letter arithmetic keeps the result independent of the C locale and leaves bytes outside a to
    // z as they are, where toupper has undefined behaviour on negative chars.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find("CLOCK") != std::string::npos;
}

void clock_net_notes(std::span<const std::string> net_names, std::vector<std::string>& notes) {
  for (const std::string& name : net_names) {
    if (name_has_clock(name)) notes.push_back("the design's own net for it is " + name);
  }
}

std::optional<std::size_t> shortest_joining_net(std::span<const IrNet> nets,
                                                std::span<const IrComponent> components,
                                                std::string_view x, std::string_view y) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    const std::vector<IrNetMember>& members = nets[i].members;
    const auto on = [&](std::string_view id) {
      return std::ranges::any_of(members, [&](const IrNetMember& m) { return m.component == id; });
    };
    // The membership test runs before the power test, which searches the component list once per
    // member. If x and y are the same id, one member satisfies both.
    if (!on(x) || !on(y)) continue;
    // A net through the supply joins every part it feeds; it is no signal link.
    const bool powered = std::ranges::any_of(
        members, [&](const IrNetMember& m) { return is_power_component(components, m.component); });
    if (powered) continue;
    // The strict comparison keeps the earlier of equal nets: sizes 4, 2, 2 select index 1.
    if (!best || members.size() < nets[*best].members.size()) best = i;
  }
  return best;
}

// Gives one text per input whatever its shape, so results line up with the parameters by index. A
// field of the wrong type is treated as if it were absent.
std::vector<std::string> parameter_texts(std::span<const nlohmann::json> parameters) {
  std::vector<std::string> texts;
  texts.reserve(parameters.size());
  for (const nlohmann::json& parameter : parameters) {
    std::string value;
    std::string unit;
    std::optional<std::vector<std::string>> pages;
    if (parameter.is_object()) {
      if (const auto v = parameter.find("value"); v != parameter.end()) {
        if (v->is_string()) {
          value = v->get<std::string>();
        } else if (v->is_number()) {
          value = json_number_text(*v);
        }
      }
      if (const auto u = parameter.find("unit"); u != parameter.end() && u->is_string()) {
        unit = u->get<std::string>();
      }
      // One entry that is not a number discards the whole list, while an empty array passes the
      // test and gives an empty list.
      if (const auto p = parameter.find("pages"); p != parameter.end() && p->is_array() &&
                                                  std::ranges::all_of(*p, [](const nlohmann::json& n) {
                                                    return n.is_number();
                                                  })) {
        pages.emplace();
        for (const nlohmann::json& n : *p) pages->push_back(json_number_text(n));
      }
    }
    // The trim removes the joining space when one side is empty: value "12" without a unit is "12
    // " before it and "12" after.
    const std::string first(trim_white_space(value + " " + unit));
    std::string page_list;
    for (std::size_t i = 0; pages && i < pages->size(); ++i) {
      if (i > 0) page_list += ", ";
      page_list += (*pages)[i];
    }
    const std::string_view word = (pages && pages->size() == 1) ? "page" : "pages";
    texts.push_back(first + " on " + std::string(word) + " " + page_list);
  }
  return texts;
}

std::vector<ControlSummary> control_summaries(std::span<const Control> controls) {
  std::vector<ControlSummary> summaries;
  summaries.reserve(controls.size());
  for (const Control& c : controls) {
    summaries.push_back(ControlSummary{std::string(c.name), c.min, c.max, c.default_value});
  }
  return summaries;
}

std::vector<PanelWearEntry> panel_wear_entries(
    std::span<const Control> controls, std::span<const std::pair<std::string, std::string>> texts,
    const std::unordered_map<std::string, double>& use_counts, double age, double panel_factor) {
  // fmax returns its other operand when one is NaN, so a NaN age counts as 0 just as a negative
  // one does.
  const double a = std::fmax(age, 0.0);
  std::vector<PanelWearEntry> entries;
  entries.reserve(controls.size());
  for (const Control& control : controls) {
    const std::string name(control.name);
    const auto count = use_counts.find(name);
    const double u = count == use_counts.end() ? 0.0 : count->second;
    // 100 uses at age 10 give (100 + 20) / 200 = 0.6, hence scale 0.97 and offset -0.012. From a
    // sum of 200 on, f stays at 1 and wear stops at scale 0.95 and offset -0.02.
    const double f = std::fmin((u + 2.0 * a) / 200.0, 1.0);
    PanelWearEntry e;
    e.name = name;
    const auto text = std::ranges::find_if(texts, [&](const auto& pair) { return pair.first == name; });
    // A control without a pair keeps an empty optional, which differs from a pair whose text is
    // empty.
    if (text != texts.end()) e.text = text->second;
    e.location = "panel";
    e.uses = u;
    e.age = 2.0 * a;
    e.scale = 1.0 - 0.05 * f;
    e.offset = -0.02 * f;
    e.panel_factor = panel_factor;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace engine
