#pragma once
// The domains the instrument document's command types fall into, and the
// command-load figures with which the electric stress model of the design
// binding treats journaled commands as load on one conductor per domain.
// The reducer front does not consult either.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
struct DomainTable {
  std::vector<CommandDomain> domains;
  std::map<std::string, std::string, std::less<>> types;

  // The domain of a type, a "#undo" or "#redo" suffix of the type ignored.
  const CommandDomain* domain_of(std::string_view type) const;

  friend bool operator==(const DomainTable&, const DomainTable&) = default;
};

DomainTable domain_table_from_registry(const DomainRegistry& registry);

// panel, patch, play, vintage (kind 0) and meters (kind 2), with the seven
// command types assigned.
DomainRegistry command_domain_registry();
DomainTable command_domain_table();

// ---- command load -----------------------------------------------------------

struct CommandLoad {
  std::string type;
  std::uint32_t load = 0;

  friend bool operator==(const CommandLoad&, const CommandLoad&) = default;
};

struct Conductor {
  std::string domain;
  std::uint32_t rating = 0;  // the heat it may take
  std::uint32_t surge = 0;   // the load one command may draw
  std::uint32_t wear_per_over = 20000;
  std::uint32_t wear_per_overheat = 100;

  friend bool operator==(const Conductor&, const Conductor&) = default;
};

struct CommandLoadCircuit {
  std::vector<CommandLoad> loads;       // in the order first set
  std::vector<Conductor> conductors;    // in the order first added

  // Each replaces earlier figures of the name; a conductor keeps its place.
  CommandLoadCircuit& set_load(std::string_view type, std::uint32_t load);
  CommandLoadCircuit& add_conductor(std::string_view domain, std::uint32_t rating,
                                    std::uint32_t surge);
  CommandLoadCircuit& set_wear(std::string_view domain, std::uint32_t per_over,
                               std::uint32_t per_overheat);

  std::optional<std::uint32_t> load_of(std::string_view type) const;
  const Conductor* conductor(std::string_view domain) const;
};

CommandLoadCircuit build_command_load_circuit();

}  // namespace engine
