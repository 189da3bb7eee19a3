/*
 * Turns the text ends of cords into indices the renderer can use. An end goes through
 * modular_expand_alias, then modular_resolve_endpoint finds its module and port, and modular_wire
 * matches the port against the module's outputs, inputs or parameter slots. A fitting cord leaves
 * a flat output index in the destination's list and an edge between the two modules; a cord that
 * does not fit leaves a message and the rest are still wired. The edges then go to modular_order,
 * whose result must be in the patch before modular_plan reads it.
 */
#include "engine/src/models/modular/patch/patch_cords.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace engine {
namespace {

// Both fields lack the document key: with key "ab", the end "ab:note" becomes "ab:kb.note".
struct PatchShortEnd {
  std::string_view end;
  std::string_view target;
};

// The ends every patch understands without an alias.
constexpr std::array<PatchShortEnd, 7> kPatchShortEnds{{
    {"note", "kb.note"},
    {"gate", "env1.gate"},
    {"voct", "osc1.cv"},
    {"ext", "vcf.in2"},
    {"out", "out.ol"},
    {"osc", "osc1.saw"},
    {"env", "env1.out"},
}};

constexpr std::string_view kPatchArrow = " \u2192 ";

// The part of `end` after "<key>:", or none.
std::optional<std::string_view> patch_after_key(std::string_view key, std::string_view end) {
  // The length test comes first because it keeps the index of the ":" inside `end`. A bare "ab:"
  // passes for key "ab" and yields an empty rest, not none.
  if (end.size() <= key.size() || !end.starts_with(key) || end[key.size()] != ':') {
    return std::nullopt;
  }
  return end.substr(key.size() + 1);
}

std::optional<std::uint32_t> patch_port_index(std::span<const std::string_view> ports, std::string_view port) {
  const auto found = std::ranges::find(ports, port);
  if (found == ports.end()) return std::nullopt;
  return static_cast<std::uint32_t>(found - ports.begin());
}

std::string patch_message(std::string_view from, std::string_view to, std::string_view rest) {
  std::string message;
  // The 2 is for ": "; the arrow is counted in bytes, which are more than its characters.
  message.reserve(from.size() + to.size() + rest.size() + kPatchArrow.size() + 2);
  message.append(from).append(kPatchArrow).append(to).append(": ").append(rest);
  return message;
}

}  // namespace

std::optional<std::string> modular_expand_alias(const DesignModules& document, std::string_view end) {
  const std::optional<std::string_view> rest = patch_after_key(document.key_id, end);
  if (!rest) return std::nullopt;
  const std::string_view name = *rest;
  // The document's aliases are searched first, so one named like a built-in short end replaces it.
  // The alias text is returned as stored, with no second expansion.
  if (const auto alias = document.aliases.find(std::string(name)); alias != document.aliases.end()) {
    return alias->second;
  }
  for (const PatchShortEnd& entry : kPatchShortEnds) {
    if (entry.end == name) {
      std::string expanded = document.key_id;
      expanded.append(":").append(entry.target);
      return expanded;
    }
  }
  return std::nullopt;
}

std::optional<PatchEndpoint> modular_resolve_endpoint(const PatchPrototype& patch,
                                                      const DesignModules& document,
                                                      std::string_view end) {
  const std::optional<std::string> expanded = modular_expand_alias(document, end);
  // `text` and everything cut from it may point into `expanded`, which therefore has to live until
  // the port is copied into the result.
  const std::string_view text = expanded ? std::string_view(*expanded) : end;
  if (!patch.jacks.empty()) {
    // Jacks are keyed by the whole text, key included, and take precedence over the
    // "<module>.<port>" reading.
    if (const auto jack = patch.jacks.find(std::string(text)); jack != patch.jacks.end()) {
      return PatchEndpoint{jack->second.first, jack->second.second};
    }
  }
  const std::optional<std::string_view> rest = patch_after_key(patch.key, text);
  if (!rest) return std::nullopt;
  // The split is at the first dot, so "osc1.freq.cv" gives module "osc1" and port "freq.cv", the
  // form a parameter cord needs.
  const std::size_t dot = rest->find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view id = rest->substr(0, dot);
  if (id == "osc") id = "osc1";
  if (id == "env") id = "env1";
  const auto module = patch.ids.find(std::string(id));
  if (module == patch.ids.end()) return std::nullopt;
  return PatchEndpoint{module->second, std::string(rest->substr(dot + 1))};
}

void modular_wire(PatchPrototype& patch, const DesignModules& document, std::span<const PatchCord> cords) {
  // Emptying the lists but keeping one per port and slot lets a patch be wired again without old
  // cords adding up.
  for (PatchModule& module : patch.modules) {
    for (auto& sources : module.inputs) sources.clear();
    for (auto& sources : module.param_sources) sources.clear();
  }
  patch.messages.clear();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const auto& [from, to] : cords) {
    const std::optional<PatchEndpoint> source = modular_resolve_endpoint(patch, document, from);
    const std::optional<PatchEndpoint> destination = modular_resolve_endpoint(patch, document, to);
    if (!source || !destination) {
      patch.messages.push_back(patch_message(from, to, "a jack the design does not have"));
      continue;
    }
    const PatchModule& s = patch.modules[source->module];
    PatchModule& d = patch.modules[destination->module];
    const std::optional<std::uint32_t> output = patch_port_index(module_outputs(s.kind), source->port);
    if (!output) {
      patch.messages.push_back(patch_message(from, to, source->port + " is not an output of " + s.id));
      continue;
    }
    // Outputs of all modules share one numbering: with output_base 4, an oscillator's "saw", at
    // index 2, is flat output 6.
    const std::uint32_t flat = s.output_base + *output;
    const std::string_view port = destination->port;
    // Real input names are tried before the ".cv" suffix. A port called just "cv" can match here
    // but never counts as a parameter.
    if (const auto input = patch_port_index(module_inputs(d.kind), port)) {
      d.inputs[*input].push_back(flat);
      edges.emplace_back(source->module, destination->module);
    } else if (port.size() >= 3 && port.ends_with(".cv")) {
      const std::string_view param = port.substr(0, port.size() - 3);
      const auto slot = std::ranges::find(d.slot_names, param);
      if (slot == d.slot_names.end()) {
        patch.messages.push_back(patch_message(from, to, d.id + " has no parameter " + std::string(param)));
        continue;
      }
      // param_sources runs parallel to slot_names, so the position of the name is the index of its
      // list.
      d.param_sources[static_cast<std::size_t>(slot - d.slot_names.begin())].push_back(flat);
      edges.emplace_back(source->module, destination->module);
    } else {
      patch.messages.push_back(patch_message(from, to, destination->port + " is not an input of " + d.id));
    }
  }
  if (patch.roles) {
    // Normalled connections affect the order alone; no source is added to an input for them.
    for (const auto& edge : ms20_normal_edges(*patch.roles)) edges.push_back(edge);
  }
  patch.order = modular_order(patch.modules.size(), edges);
  modular_plan(patch);
}

std::vector<std::uint32_t> modular_order(std::size_t module_count,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  std::vector<std::size_t> incoming(module_count, 0);
  // Each module's outgoing edges, in the order they were recorded.
  std::vector<std::vector<std::uint32_t>> outgoing(module_count);
  for (const auto& [from, to] : edges) {
    // An edge out of range is left out of both tables, so the counts in `incoming` keep matching
    // the lists in `outgoing`.
    if (from >= module_count || to >= module_count) continue;
    ++incoming[to];
    outgoing[from].push_back(to);
  }
  std::vector<std::uint32_t> queue;
  queue.reserve(module_count + edges.size());
  for (std::uint32_t m = 0; m < module_count; ++m) {
    if (incoming[m] == 0) queue.push_back(m);
  }
  std::vector<bool> placed(module_count, false);
  std::vector<std::uint32_t> order;
  order.reserve(module_count);
  // The queue grows during the walk, hence the index. For three modules with edges 0 to 2 and 2 to
  // 1, it starts as 0, then gains 2, then 1.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t m = queue[head];
    if (placed[m]) continue;
    placed[m] = true;
    order.push_back(m);
    for (const std::uint32_t to : outgoing[m]) {
      --incoming[to];
      if (incoming[to] == 0 && !placed[to]) queue.push_back(to);
    }
  }
  // Modules on a cycle never reach a count of zero. With edges 0 to 1, 1 to 0 and 1 to 2 the queue
  // stays empty and this loop yields 0, 1, 2.
  for (std::uint32_t m = 0; m < module_count; ++m) {
    if (!placed[m]) order.push_back(m);
  }
  return order;
}

}  // namespace engine
