#pragma once
// Which circuit parts make up each of a design's stages, how the commands
// recorded in its document have loaded and worn them, and the circuit
// character the aged parts give the voices. Everything here is a pure
// function of its inputs, rebuilt on every call: it walks the whole journal,
// so it belongs off the audio thread.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/commands/command_domains.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/parts/circuit_parts.h"
#include "vrel-core/journal_entry.h"
#include "vrel-electric/overload.h"

namespace engine {

class DocumentStore;

// Panel key -> how many "panel.set" entries set it.
using PanelCounts = std::map<std::string, std::uint64_t, std::less<>>;

// The journal's events, each wired to the domain its command drives, in the
// order the stress check replays them.
struct CommandWiring {
  std::vector<electric::WiredEvent> events;

  friend bool operator==(const CommandWiring&, const CommandWiring&) = default;
};

// The parts of every stage the design's features name, then nominal parts
// for the core stages its design modules imply and the features left bare.
std::vector<PartEntry> role_parts(const EngineDesign& design);

// Entries of type exactly "panel.set" whose payload has a text "key". An
// undo leaves the count as it was: the knob was still turned.
PanelCounts panel_counts(std::span<const vrel::JournalEntry> journal);
PanelCounts panel_counts(std::span<const vrel::CommittedEntry> journal);

// A type the map does not wire drives "unwired" with kind 0.
electric::WiredEvent wire_command(const CommandWiringMap& wiring, const vrel::JournalEntry& entry,
                                  std::string_view id);

// One event per entry, repeated ids included, sorted.
CommandWiring command_wiring(const CommandWiringMap& wiring,
                             std::span<const vrel::JournalEntry> journal);
CommandWiring command_wiring(const CommandWiringMap& wiring,
                             std::span<const vrel::CommittedEntry> journal);

// The panel conductor's health as a gain: 1 without a "panel" domain,
// else its life left in thousandths, never below 0.34.
double panel_factor(const electric::OverloadReport& report);

// One control's trim: wear w = min((uses + 2 x hours) / 200, 1) gives scale
// 1 - 0.05w and offset -0.02w, the panel factor its gain; negative or NaN
// hours count as none. In line: the board works out every control's trim
// again each time the panel factor moves.
inline ControlTrim panel_trim(std::uint64_t uses, double hours, double panel_factor) {
  // NaN hours would turn every figure to NaN; they wear nothing, as a NaN
  // age does.
  const double worn_hours = hours > 0.0 ? hours : 0.0;
  const double w = std::min((static_cast<double>(uses) + 2.0 * worn_hours) / 200.0, 1.0);
  return ControlTrim{1.0 - 0.05 * w, -0.02 * w, panel_factor};
}

// One record per control, in list order, its figures those of panel_trim.
std::vector<PanelControlRecord> panel_control_records(std::span<const Control> controls,
                                                      const PanelCounts& counts,
                                                      std::span<const ControlNet> nets,
                                                      double hours, double panel_factor);
// The same from the controls' names alone, for a caller that keeps its own
// copy of them.
std::vector<PanelControlRecord> panel_control_records(std::span<const std::string> names,
                                                      const PanelCounts& counts,
                                                      std::span<const ControlNet> nets,
                                                      double hours, double panel_factor);

// The design's circuit character from its parts, its document's vintage and
// the document's journal as the wiring map wires it.
CircuitCharacter component_roles(const EngineDesign& design, const CommandWiringMap& wiring,
                                 std::span<const vrel::JournalEntry> journal);
CircuitCharacter component_roles(const EngineDesign& design, const CommandWiringMap& wiring,
                                 std::span<const vrel::CommittedEntry> journal);
// The store's wiring map and every command it ever applied (its running
// tallies, which a history fold does not reset); drains the store's journal
// first, so never on the audio thread.
CircuitCharacter component_roles(const EngineDesign& design, const DocumentStore& store);

}  // namespace engine
