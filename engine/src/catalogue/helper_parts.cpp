#include "engine/src/catalogue/helper_parts.h"

#include <algorithm>
#include <string>

#include "engine/src/documents/name_helpers.h"

namespace engine {

// ---- stage kinds ----------------------------------------------------------

namespace {

// Position of `kind` among the component's kinds; none sorts after all.
std::size_t stage_position(const IrComponent& component, StageKind kind) {
  const std::vector<StageKind> kinds = stage_kinds(component.stereotypes);
  const auto at = std::ranges::find(kinds, kind);
  return at == kinds.end() ? static_cast<std::size_t>(-1)
                           : static_cast<std::size_t>(at - kinds.begin());
}

}  // namespace

// ---- helper parts ---------------------------------------------------------

bool is_helper_part(std::span<const IrComponent> components, std::size_t index) {
  const IrComponent& component = components[index];
  for (const std::string& stereotype : component.stereotypes) {
    if (classify_helper_block(slugify(stereotype))) return true;
  }
  for (const std::string& word : split_words(component_display_text(component))) {
    if (classify_helper_block(slugify(word))) return true;
  }
  return false;
}

bool stage_candidate_less(std::span<const IrComponent> components, StageKind kind, std::size_t a,
                          std::size_t b) {
  const std::size_t pa = stage_position(components[a], kind);
  const std::size_t pb = stage_position(components[b], kind);
  if (pa == pb) return a < b;
  return pa < pb;
}

std::vector<std::size_t> signal_candidates(std::span<const IrComponent> components,
                                           std::span<const std::size_t> candidates) {
  std::vector<std::size_t> out;
  for (const std::size_t index : candidates) {
    if (!is_helper_part(components, index)) out.push_back(index);
  }
  return out;
}

std::vector<std::string> service_candidate_labels(std::span<const IrComponent> components,
                                                  std::span<const std::size_t> candidates,
                                                  std::size_t chosen) {
  std::vector<std::string> labels;
  for (const std::size_t index : candidates) {
    if (index == chosen || !is_helper_part(components, index)) continue;
    labels.emplace_back(component_display_text(components[index]));
  }
  return labels;
}

}  // namespace engine
