#pragma once
// The rows of one Pellam layer: mix and zone, three sources with their engine
// settings, sub, noise, analogue core, two filters, amp and pattern player.

#include <cstddef>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// Rows one pass appends; layer B's run follows layer A's row for row.
inline constexpr std::size_t kLayerRowCount = 218;

// Appends the rows of the layer named by the builder's scope (kScopeLayerA or
// kScopeLayerB), which prefixes their keys and groups. Leaves the builder at
// sound-wide scope with no section. A builder at any other scope is a
// programming error and aborts.
void build_layer_rows(RowBuilder& builder);

}  // namespace pellam
