#include "engine/src/command_domains.h"

#include <gtest/gtest.h>

#include "engine/src/command_types.h"

namespace engine {
namespace {

TEST(CommandDomains, EveryTypeHasItsDomainAndMetersNone) {
  const DomainTable table = command_domain_table();
  ASSERT_EQ(table.domains.size(), 5u);
  EXPECT_EQ(table.domains.back(), (CommandDomain{"meters", 2}));
  for (const CommandTypeInfo& info : kCommandTypes) {
    const CommandDomain* domain = table.domain_of(info.name);
    ASSERT_NE(domain, nullptr) << info.name;
    EXPECT_EQ(domain->name, info.domain);
    EXPECT_EQ(domain->kind, 0);
  }
  EXPECT_EQ(table.domain_of("sequence.set")->name, "panel");
  EXPECT_EQ(table.domain_of("panel.set#undo")->name, "panel");
  EXPECT_EQ(table.domain_of("param.set"), nullptr);
  EXPECT_EQ(table.domain_of("#undo"), nullptr);
}

TEST(CommandDomains, ARepeatedDomainKeepsItsPlaceAndTakesTheLastKind) {
  DomainRegistry registry;
  registry.add_domain("meters", 0);
  registry.add_domain("panel", 0);
  registry.add_domain("meters", 2);
  const DomainTable table = domain_table_from_registry(registry);
  ASSERT_EQ(table.domains.size(), 2u);
  EXPECT_EQ(table.domains[0], (CommandDomain{"meters", 2}));
}

TEST(CommandLoad, TheCircuitsFigures) {
  const CommandLoadCircuit circuit = build_command_load_circuit();
  ASSERT_EQ(circuit.loads.size(), 7u);
  EXPECT_EQ(circuit.load_of("sequence.set"), 8u);
  EXPECT_EQ(circuit.load_of("vintage.set"), 6u);
  EXPECT_EQ(circuit.load_of("param.set"), std::nullopt);
  const Conductor expected[] = {{"panel", 64, 8, 2000, 120},
                                {"patch", 32, 4, 2000, 120},
                                {"play", 512, 32, 2000, 120},
                                {"vintage", 12, 6, 2000, 120},
                                {"meters", 64, 8, 2000, 120}};
  ASSERT_EQ(circuit.conductors.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(circuit.conductors[i], expected[i]) << i;
  }
  // No command draws more than its conductor's surge rating before ageing.
  for (const CommandTypeInfo& info : kCommandTypes) {
    EXPECT_LE(*circuit.load_of(info.name), circuit.conductor(info.domain)->surge) << info.name;
  }
}

TEST(CommandLoad, AConductorWithoutWearFiguresUsesTheDefaults) {
  CommandLoadCircuit circuit;
  circuit.add_conductor("a", 1, 2).add_conductor("b", 3, 4).add_conductor("a", 5, 6);
  ASSERT_EQ(circuit.conductors.size(), 2u);
  EXPECT_EQ(circuit.conductors[0], (Conductor{"a", 5, 6, 20000, 100}));
}

}  // namespace
}  // namespace engine
