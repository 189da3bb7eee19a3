/*
 * Checks the domain table and the circuit model, both derived from the command types, against
 * figures written out here. The first two tests cover lookup by command name and repeated
 * registration; the last compares the model's limits and draws with its own rows, then with the
 * table and kCommandTypes. Adding a command type or domain means updating the literal counts and
 * rows.
 */
#include "engine/src/commands/command_domains.h"

#include <gtest/gtest.h>

#include "engine/src/commands/command_types.h"

namespace engine {
namespace {

TEST(CommandDomains, EveryTypeHasItsDomainAndMetersNone) {
  const DomainTable table = command_domain_table();
  ASSERT_EQ(table.domains.size(), 5u);
  EXPECT_EQ(table.domains.back(), (CommandDomain{"meters", 2}));
  for (const CommandTypeInfo& info : kCommandTypes) {
    const CommandDomain* domain = table.domain_of(info.name);
    // An ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(domain, nullptr) << info.name;
    EXPECT_EQ(domain->name, info.domain);
    EXPECT_EQ(domain->kind, 0);
  }
  EXPECT_EQ(table.domain_of("sequence.set")->name, "panel");
  // The "#undo" suffix does not change the domain. Alone, as in the last check, it names no
  // command and finds nothing.
  EXPECT_EQ(table.domain_of("panel.set#undo")->name, "panel");
  EXPECT_EQ(table.domain_of("param.set"), nullptr);
  EXPECT_EQ(table.domain_of("#undo"), nullptr);
}

TEST(CommandDomains, ARepeatedDomainKeepsItsPlaceAndTakesTheLastKind) {
  DomainRegistry registry;
  registry.add_domain("meters", 0);
  registry.add_domain("panel", 0);
  // Overwrites the kind 0 given first but adds no entry: the table has two domains, with meters
  // still ahead of panel.
  registry.add_domain("meters", 2);
  const DomainTable table = domain_table_from_registry(registry);
  ASSERT_EQ(table.domains.size(), 2u);
  EXPECT_EQ(table.domains[0], (CommandDomain{"meters", 2}));
}

TEST(CommandLoad, TheRegistrysCircuitFigures) {
  const electric::CircuitModel model = command_type_registry();
  ASSERT_EQ(model.draws.size(), 7u);
  EXPECT_EQ(electric::command_draw(model, "sequence.set"), 8u);
  EXPECT_EQ(electric::command_draw(model, "vintage.set"), 6u);
  EXPECT_EQ(model.draws.count("param.set"), 0u);
  struct Row {
    const char* domain;
    electric::DomainLimits limits;
  };
  const Row expected[] = {
      {"panel", {64, 8}}, {"patch", {32, 4}}, {"play", {512, 32}}, {"vintage", {12, 6}}, {"meters", {64, 8}}};
  // Checked before the loop, which would otherwise index past the end of a shorter model.domains.
  ASSERT_EQ(model.domains.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(model.domains[i], expected[i].domain) << i;
    EXPECT_EQ(electric::domain_limits(model, expected[i].domain), expected[i].limits) << i;
    // The damage figures are the same for all five domains, so they are not a column of Row.
    EXPECT_EQ(electric::domain_damage(model, expected[i].domain), (electric::DomainDamage{2000, 120})) << i;
  }
  EXPECT_TRUE(model.preheat.empty());
  // The stress model's domains are the wiring map's, in its order.
  const DomainTable table = command_domain_table();
  ASSERT_EQ(table.domains.size(), model.domains.size());
  for (std::size_t i = 0; i < model.domains.size(); ++i) EXPECT_EQ(table.domains[i].name, model.domains[i]);
  // No command draws more than its domain's surge limit before ageing.
  for (const CommandTypeInfo& info : kCommandTypes) {
    EXPECT_LE(electric::command_draw(model, info.name), electric::domain_limits(model, info.domain)->surge_limit)
        << info.name;
  }
}

}  // namespace
}  // namespace engine
