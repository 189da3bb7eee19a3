#include "engine/src/parts/vintage_circuit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/src/commands/command_domains.h"

namespace electric {
namespace {

engine::Vintage circuit_vintage(double years, std::string climate, double hours) {
  engine::Vintage vintage;
  vintage.years = years;
  vintage.climate = std::move(climate);
  vintage.hours = hours;
  return vintage;
}

TEST(VintageCircuit, WithoutAVintageTheRegistryStands) {
  EXPECT_EQ(vintage_circuit(std::nullopt), engine::command_type_registry());
}

TEST(VintageCircuit, AgeDeratesLimitsAndRaisesOverheatDamage) {
  struct Row {
    const char* domain;
    DomainLimits limits;
    DomainDamage damage;
  };
  struct Case {
    engine::Vintage vintage;
    std::vector<Row> rows;
    std::uint64_t panel_preheat;
  };
  const Case cases[] = {
      // Age 3.6: the limits halve and each overheat costs 120 x 4.6.
      {circuit_vintage(100.0, "tropical", 7.9),
       {{"panel", {32, 4}, {2000, 552}}, {"vintage", {6, 3}, {2000, 552}}, {"play", {256, 16}, {2000, 552}}},
       7},
      // Age 0.4: c = 0.8, products truncated.
      {circuit_vintage(20.0, "", 0.0), {{"play", {409, 25}, {2000, 168}}}, 0},
      // No age: the limits stand; the hours still warm the panel.
      {circuit_vintage(-5.0, "dry", 12.0), {{"patch", {32, 4}, {2000, 120}}}, 12},
      // Hours beyond the range and below 0.
      {circuit_vintage(0.0, "", 1e30), {}, std::numeric_limits<std::uint64_t>::max()},
      {circuit_vintage(0.0, "", -3.0), {}, 0},
      {circuit_vintage(0.0, "", std::numeric_limits<double>::quiet_NaN()), {}, 0},
  };
  for (const Case& c : cases) {
    const CircuitModel model = vintage_circuit(c.vintage);
    for (const Row& row : c.rows) {
      EXPECT_EQ(domain_limits(model, row.domain), row.limits) << c.vintage.years << " " << row.domain;
      EXPECT_EQ(domain_damage(model, row.domain), row.damage) << c.vintage.years << " " << row.domain;
    }
    EXPECT_EQ(model.preheat.at("panel"), c.panel_preheat) << c.vintage.years;
    EXPECT_EQ(model.preheat.size(), 1u);
    EXPECT_EQ(model.domains, engine::command_type_registry().domains);
  }
}

TEST(VintageCircuit, AgeingStopsHalvingAtFiftyYearsButDamageKeepsGrowing) {
  const CircuitModel model = vintage_circuit(circuit_vintage(1e300, "tropical", 0.0));
  EXPECT_EQ(domain_limits(model, "vintage"), (DomainLimits{6, 3}));
  // 120 x (age + 1) is far beyond the range: the largest damage, not a wrap.
  EXPECT_EQ(domain_damage(model, "vintage"),
            (DomainDamage{2000, std::numeric_limits<std::uint64_t>::max()}));
}

}  // namespace
}  // namespace electric
