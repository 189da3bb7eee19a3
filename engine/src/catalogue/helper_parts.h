#pragma once
// The test that tells a service block of the netlist (a clock, a timer, a
// converter) from a signal stage, and the order stage candidates are tried
// in by the stage kinds their stereotypes name.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/documents/ir.h"

namespace engine {

// A helper part (a clock, a timer, a converter) rather than a stage of the
// signal path: a stereotype, or a word of the display text, is a helper
// word. `index` must name a component of the list.
bool is_helper_part(std::span<const IrComponent> components, std::size_t index);

// Components whose earliest stage kind is `kind` come first, then those that
// carry it later, then those without it; netlist order within each group.
bool stage_candidate_less(std::span<const IrComponent> components, StageKind kind, std::size_t a,
                          std::size_t b);

// The candidates that are not service blocks, in the order given.
std::vector<std::size_t> signal_candidates(std::span<const IrComponent> components,
                                           std::span<const std::size_t> candidates);

// The display texts of the service blocks among the candidates, the chosen
// one left out.
std::vector<std::string> service_candidate_labels(std::span<const IrComponent> components,
                                                  std::span<const std::size_t> candidates,
                                                  std::size_t chosen);

}  // namespace engine
