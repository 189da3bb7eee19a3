/*
 * Turns two constant tables, the local domain rows and kCommandTypes, into a lookup table and an
 * electric circuit. For the lookup, a DomainRegistry gathers domains and type assignments and is
 * then flattened into a DomainTable. The circuit takes the types' loads first, then each domain's
 * rating, surge and wear figures. Both are fed the domain rows in the same order.
 */
#include "engine/src/commands/command_domains.h"

#include <algorithm>
#include <array>

#include "engine/src/commands/command_types.h"
#include "vrel-core/journal_record.h"

namespace engine {
namespace {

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

constexpr std::uint32_t kWearPerOver = 2000;
constexpr std::uint32_t kWearPerOverheat = 120;

}  // namespace

void DomainRegistry::add_domain(std::string_view name, std::uint8_t kind) {
  const auto found = domains.find(name);
  if (found == domains.end()) {
    order.emplace_back(name);
    domains.emplace(std::string(name), CommandDomain{std::string(name), kind});
  } else {
    found->second.kind = kind;
  }
}

// The domain name is not checked against the registered ones. A type assigned to an unknown name
// is kept, and domain_of then answers null for it.
void DomainRegistry::assign(std::string_view type, std::string_view domain) {
  types.insert_or_assign(std::string(type), std::string(domain));
}

const CommandDomain* DomainTable::domain_of(std::string_view type) const {
  // The base type must outlive the lookup: the split's own copy of it ends
  // with the if.
  std::string base;
  // "panel.set#undo" is looked up as "panel.set", which leads to the domain "panel".
  if (auto split = vrel::split_journal_suffix(type)) {
    base = std::move(split->second);
    type = base;
  }
  const auto found = types.find(type);
  if (found == types.end()) return nullptr;
  const auto domain = std::find_if(domains.begin(), domains.end(),
                                   [&](const CommandDomain& d) { return d.name == found->second; });
  // The pointer leads into this table's own vector, so it holds only while the table lives and its
  // domains are not changed.
  return domain == domains.end() ? nullptr : &*domain;
}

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

electric::CircuitModel command_type_registry() {
  electric::CircuitModel model;
  // The heaviest types just reach their domain's surge figure: sequence.set draws 8 where panel
  // has 8, and vintage.set draws 6 where vintage has 6.
  for (const CommandTypeInfo& row : kCommandTypes) electric::electric_circuit_new(model, row.name, row.load);
  for (const DomainRow& row : kDomains) {
    electric::electric_add_part(model, row.name, row.rating, row.surge);
    electric::electric_rating_new(model, row.name, kWearPerOver, kWearPerOverheat);
  }
  return model;
}

}  // namespace engine
