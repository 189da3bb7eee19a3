#include "engine/src/parts/vintage_circuit.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/src/commands/command_domains.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/parts/ageing.h"

namespace electric {
namespace {

constexpr std::array<std::string_view, 5> kAgeingDomains = {"panel", "patch", "play", "vintage",
                                                            "meters"};

// Limits never fall below 1: even a ruined conductor carries one command.
std::uint64_t derated_limit(std::uint64_t limit, double factor) {
  return engine::saturating_u64(std::max(static_cast<double>(limit) * factor, 1.0));
}

}  // namespace

CircuitModel vintage_circuit(const std::optional<engine::Vintage>& vintage) {
  CircuitModel model = engine::command_type_registry();
  if (!vintage) return model;
  const double age = engine::age(*vintage);
  // Ageing stops halving the limits at fifty temperate years; the floor
  // keeps a limit that is far gone from reaching zero.
  const double factor = std::max(1.0 - 0.5 * std::min(age, 1.0), 0.05);
  for (const std::string_view domain : kAgeingDomains) {
    const std::optional<DomainLimits> limits = domain_limits(model, domain);
    if (!limits) continue;
    electric_add_part(model, domain, derated_limit(limits->heat_limit, factor),
                      derated_limit(limits->surge_limit, factor));
    const DomainDamage damage = domain_damage(model, domain);
    electric_rating_new(
        model, domain, damage.excess_damage,
        engine::saturating_u64(static_cast<double>(damage.overheat_damage) * (age + 1.0)));
  }
  set_preheat(model, "panel", engine::saturating_u64(std::max(vintage->hours, 0.0)));
  return model;
}

}  // namespace electric
