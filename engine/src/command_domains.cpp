/*
 * Assigns command types to domains and describes the load each domain's conductor can bear. One
 * constant table feeds both halves: a DomainRegistry, which is open to additions and is then
 * copied into a DomainTable for lookups, and a CommandLoadCircuit with its loads, ratings and
 * wear. Both take their command types from kCommandTypes, so a type added there reaches the lookup
 * and the circuit together.
 */
#include "engine/src/command_domains.h"

#include <algorithm>
#include <array>

#include "engine/src/command_types.h"
#include "vrel-core/journal_record.h"

namespace engine {
namespace {

// Name and kind go to the registry; rating and surge go to the conductor of the same name.
struct DomainRow {
  std::string_view name;
  std::uint8_t kind;
  std::uint32_t rating;
  std::uint32_t surge;
};

// In the order the stress model lists its conductors: meters carries no
// command type but is still wired.
constexpr std::array<DomainRow, 5> kDomains = {{
    {"panel", 0, 64, 8},
    {"patch", 0, 32, 4},
    {"play", 0, 512, 32},
    {"vintage", 0, 12, 6},
    {"meters", 2, 64, 8},
}};

// Every conductor built from the table gets these same two wear figures.
constexpr std::uint32_t kWearPerOver = 2000;
constexpr std::uint32_t kWearPerOverheat = 120;

// A conductor joins the list the first time it is named.
Conductor& conductor_slot(std::vector<Conductor>& conductors, std::string_view domain) {
  const auto found = std::find_if(conductors.begin(), conductors.end(),
                                  [&](const Conductor& c) { return c.domain == domain; });
  if (found != conductors.end()) return *found;
  // Fields other than the name keep their defaults until a setter fills them. The returned
  // reference points into the vector, so it must not be held across another call that may grow the
  // list.
  return conductors.emplace_back(Conductor{std::string(domain)});
}

}  // namespace

// Adding a known name changes its kind but keeps its first position, so order never holds a name
// twice through this method.
void DomainRegistry::add_domain(std::string_view name, std::uint8_t kind) {
  const auto found = domains.find(name);
  if (found == domains.end()) {
    order.emplace_back(name);
    domains.emplace(std::string(name), CommandDomain{std::string(name), kind});
  } else {
    found->second.kind = kind;
  }
}

// The last assignment of a type wins. The domain's name is not checked here; if it is never added,
// domain_of returns null for the type.
void DomainRegistry::assign(std::string_view type, std::string_view domain) {
  types.insert_or_assign(std::string(type), std::string(domain));
}

// Undo and redo records resolve like their base command: "panel.set#undo" is looked up as
// "panel.set" and yields panel. The result points into this table's domains and is null for an
// unknown type or a domain the table lacks.
const CommandDomain* DomainTable::domain_of(std::string_view type) const {
  // The base type must outlive the lookup: the split's own copy of it ends
  // with the if.
  std::string base;
  if (auto split = vrel::split_journal_suffix(type)) {
    base = std::move(split->second);
    type = base;
  }
  const auto found = types.find(type);
  if (found == types.end()) return nullptr;
  const auto domain = std::find_if(domains.begin(), domains.end(),
                                   [&](const CommandDomain& d) { return d.name == found->second; });
  return domain == domains.end() ? nullptr : &*domain;
}

// The table is a copy, so later changes to the registry do not reach it. Domains follow the order
// in which they were first added, not the map's.
DomainTable domain_table_from_registry(const DomainRegistry& registry) {
  DomainTable table;
  for (const std::string& name : registry.order) {
    const auto found = registry.domains.find(name);
    if (found != registry.domains.end()) table.domains.push_back(found->second);
  }
  table.types = registry.types;
  return table;
}

DomainRegistry command_domain_registry() {
  DomainRegistry registry;
  for (const DomainRow& row : kDomains) registry.add_domain(row.name, row.kind);
  for (const CommandTypeInfo& row : kCommandTypes) registry.assign(row.name, row.domain);
  return registry;
}

DomainTable command_domain_table() { return domain_table_from_registry(command_domain_registry()); }

// Replaces the load of a known type, so each type set this way appears once. Returning the circuit
// allows calls to be chained.
CommandLoadCircuit& CommandLoadCircuit::set_load(std::string_view type, std::uint32_t load) {
  const auto found = std::find_if(loads.begin(), loads.end(),
                                  [&](const CommandLoad& l) { return l.type == type; });
  if (found == loads.end()) {
    loads.push_back(CommandLoad{std::string(type), load});
  } else {
    found->load = load;
  }
  return *this;
}

// This and set_wear fill different fields of the same slot, so they can be called in either order
// and neither resets what the other wrote.
CommandLoadCircuit& CommandLoadCircuit::add_conductor(std::string_view domain, std::uint32_t rating,
                                                      std::uint32_t surge) {
  Conductor& conductor = conductor_slot(conductors, domain);
  conductor.rating = rating;
  conductor.surge = surge;
  return *this;
}

CommandLoadCircuit& CommandLoadCircuit::set_wear(std::string_view domain, std::uint32_t per_over,
                                                 std::uint32_t per_overheat) {
  Conductor& conductor = conductor_slot(conductors, domain);
  conductor.wear_per_over = per_over;
  conductor.wear_per_overheat = per_overheat;
  return *this;
}

// The type must match exactly, with no suffix removed as in domain_of. An empty result means the
// type is unknown, which differs from a load of 0.
std::optional<std::uint32_t> CommandLoadCircuit::load_of(std::string_view type) const {
  for (const CommandLoad& l : loads) {
    if (l.type == type) return l.load;
  }
  return std::nullopt;
}

// The pointer is good only until the conductor list grows.
const Conductor* CommandLoadCircuit::conductor(std::string_view domain) const {
  for (const Conductor& c : conductors) {
    if (c.domain == domain) return &c;
  }
  return nullptr;
}

// Conductors end up in table order. The first is panel, with rating 64, surge 8 and wear of 2000
// and 120.
CommandLoadCircuit build_command_load_circuit() {
  CommandLoadCircuit circuit;
  for (const CommandTypeInfo& row : kCommandTypes) circuit.set_load(row.name, row.load);
  for (const DomainRow& row : kDomains) {
    circuit.add_conductor(row.name, row.rating, row.surge);
    circuit.set_wear(row.name, kWearPerOver, kWearPerOverheat);
  }
  return circuit;
}

}  // namespace engine
