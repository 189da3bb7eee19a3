#pragma once
// Cord ends and wiring: short names and aliases expanded, ends resolved to
// a module and port, the cords turned into flat sources per input and
// parameter, and the render order that follows from them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/documents/design_modules.h"
#include "engine/src/models/modular/patch/patch.h"

namespace engine {

// A resolved cord end: a module of the patch and one of its port names
// (an input or output, or "<param>.cv").
struct PatchEndpoint {
  std::uint32_t module = 0;
  std::string port;

  bool operator==(const PatchEndpoint&) const = default;
};

// The text an end stands for: the document's alias of it, else the
// built-in short end under the key; none when `end` is neither (or does
// not begin with the key and ":").
std::optional<std::string> modular_expand_alias(const DesignModules& document, std::string_view end);

// The module and port an end names, through its alias, a jack, or
// "<key>:<module>.<port>"; none when nothing matches.
std::optional<PatchEndpoint> modular_resolve_endpoint(const PatchPrototype& patch,
                                                      const DesignModules& document,
                                                      std::string_view end);

// Wires `patch` from `cords` afresh: sources per input port and per
// parameter slot, the messages of the cords that do not fit, and the
// render order (the two-panel patch's normalled flow included), and the
// plan a sample runs.
void modular_wire(PatchPrototype& patch, const DesignModules& document, std::span<const PatchCord> cords);

// Lays `patch.plan` out from the modules' cords, parameter slots and the
// render order (modular_wire ends with it).
void modular_plan(PatchPrototype& patch);

// Modules in the order the edges ask for: sources before the modules they
// feed; those on a cycle, and everything downstream of one, last in index
// order. An edge given twice counts twice.
std::vector<std::uint32_t> modular_order(std::size_t module_count,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);

}  // namespace engine
