#pragma once
// The domains the instrument document's command types fall into, and the
// command-load circuit with which the electric stress model of the design
// binding treats journaled commands as load on one conductor per domain.
// The reducer front does not consult either.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vrel-electric/overload.h"

namespace engine {

struct CommandDomain {
  std::string name;
  std::uint8_t kind = 0;

  friend bool operator==(const CommandDomain&, const CommandDomain&) = default;
};

// Gathers domains and assignments before the store exists.
struct DomainRegistry {
  // Each name once, in the order first added.
  std::vector<std::string> order;
  std::map<std::string, CommandDomain, std::less<>> domains;
  // Command type to domain name. Ordered so that nothing built from it
  // depends on a hash seed.
  std::map<std::string, std::string, std::less<>> types;

  // The last kind given wins; the first position stays.
  void add_domain(std::string_view name, std::uint8_t kind);
  // Replaces an earlier assignment of the type.
  void assign(std::string_view type, std::string_view domain);
};

// The store's form: domains in the registry's order, and each type's domain.
// It is the document's command wiring map: a base type gives the domain its
// commands drive and that domain's wire kind.
struct DomainTable {
  std::vector<CommandDomain> domains;
  std::map<std::string, std::string, std::less<>> types;

  // The domain of a type, a "#undo" or "#redo" suffix of the type ignored.
  const CommandDomain* domain_of(std::string_view type) const;

  friend bool operator==(const DomainTable&, const DomainTable&) = default;
};

using CommandWiringMap = DomainTable;

DomainTable domain_table_from_registry(const DomainRegistry& registry);

// panel, patch, play, vintage (kind 0) and meters (kind 2), with the seven
// command types assigned.
DomainRegistry command_domain_registry();
DomainTable command_domain_table();

// ---- command load -----------------------------------------------------------

// The electric stress model's circuit before any ageing: each type's draw,
// and each domain's heat and surge limits with its damage figures. The
// domains are the wiring map's, in its order.
electric::CircuitModel command_type_registry();

}  // namespace engine
