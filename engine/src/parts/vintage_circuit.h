#pragma once
// The command-load circuit of an instrument that has aged: old conductors
// take less before they overheat or break down, every overheat costs them
// more, and the hours already played have warmed the panel.

#include <optional>

#include "engine/src/commands/instrument_records.h"
#include "vrel-electric/overload.h"

namespace electric {

// Without a vintage, the document's command registry as it stands.
CircuitModel vintage_circuit(const std::optional<engine::Vintage>& vintage);

}  // namespace electric
