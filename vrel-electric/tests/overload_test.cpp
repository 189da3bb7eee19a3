#include "vrel-electric/overload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/src/commands/command_domains.h"

namespace electric {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// With this payload size an event's load is the domain's health before it,
// to the unit.
constexpr std::uint64_t kHealthProbe = 1'000'000;

WiredEvent wired(std::string command, std::string domain, std::uint64_t phase,
                 std::uint64_t size = kHealthProbe) {
  WiredEvent event;
  event.command = std::move(command);
  event.domain = std::move(domain);
  event.id = "e" + std::to_string(phase);
  event.phase = phase;
  event.size = size;
  return event;
}

TEST(CircuitModel, ADomainAddedAgainKeepsItsPlaceAndUnsetFiguresHaveDefaults) {
  CircuitModel model;
  electric_add_part(model, "a", 1, 2);
  electric_add_part(model, "b", 3, 4);
  electric_add_part(model, "a", 5, 6);
  EXPECT_EQ(model.domains, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(domain_limits(model, "a"), (DomainLimits{5, 6}));
  EXPECT_EQ(domain_limits(model, "c"), std::nullopt);
  EXPECT_EQ(domain_damage(model, "a"), (DomainDamage{20000, 100}));
  electric_rating_new(model, "a", 7, 8);
  EXPECT_EQ(domain_damage(model, "a"), (DomainDamage{7, 8}));
  EXPECT_EQ(command_draw(model, "anything"), 1u);
}

TEST(OverloadCheck, SixtyFivePanelSetsOverheatThePanel) {
  const CircuitModel model = engine::command_type_registry();
  std::vector<WiredEvent> events;
  for (std::uint64_t i = 1; i <= 67; ++i) events.push_back(wired("panel.set", "panel", i));
  const OverloadReport report = overload_check(model, events);
  ASSERT_EQ(report.findings.size(), 67u);
  const Finding& last_cool = report.findings[63];
  EXPECT_FALSE(last_cool.overheat);
  EXPECT_EQ(last_cool.health_after, 1000);
  const Finding& first_hot = report.findings[64];
  EXPECT_TRUE(first_hot.overheat);
  EXPECT_FALSE(first_hot.over_voltage);
  EXPECT_EQ(first_hot.health_before, 1000);
  EXPECT_EQ(first_hot.health_after, 999);
  // Nothing cools the panel: every later event costs the damage again.
  EXPECT_EQ(report.findings[65].load, 999'880u);
  EXPECT_EQ(report.findings[66].load, 999'760u);
  EXPECT_EQ(report.findings[66].id, "e67");
  EXPECT_EQ(report.findings[66].phase, 67u);
  EXPECT_EQ(report.findings[66].draw, 1u);
  ASSERT_EQ(report.domains.size(), 5u);
  EXPECT_EQ(report.domains[0], (DomainReport{"panel", 999}));
  EXPECT_EQ(report.domains[1], (DomainReport{"patch", 1000}));
}

TEST(OverloadCheck, DrawsAgainstSurgeLimitsAndUnknownNames) {
  const CircuitModel model = engine::command_type_registry();
  struct Case {
    const char* command;
    const char* domain;
    bool over_voltage;
    std::uint64_t health_after;  // read as the next event's load
  };
  const Case cases[] = {
      // A draw equal to the surge limit is no over-voltage.
      {"sequence.set", "panel", false, 1'000'000},
      // Four over the patch's limit of 4, at 2000 each.
      {"sequence.set", "patch", true, 992'000},
      // An unknown type draws 1.
      {"param.set", "play", false, 1'000'000},
  };
  for (const Case& c : cases) {
    const std::vector<WiredEvent> events{wired(c.command, c.domain, 1), wired("note.on", c.domain, 2)};
    const OverloadReport report = overload_check(model, events);
    ASSERT_EQ(report.findings.size(), 2u) << c.command << " on " << c.domain;
    EXPECT_EQ(report.findings[0].over_voltage, c.over_voltage) << c.command << " on " << c.domain;
    EXPECT_EQ(report.findings[1].load, c.health_after) << c.command << " on " << c.domain;
  }
  // An unwired event gives no finding; a payload of no size no load.
  const std::vector<WiredEvent> events{wired("panel.set", "unwired", 1), wired("panel.set", "panel", 2, 0)};
  const OverloadReport report = overload_check(model, events);
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].phase, 2u);
  EXPECT_EQ(report.findings[0].load, 0u);
}

TEST(OverloadCheck, ExtremeFiguresSaturateInsteadOfWrapping) {
  CircuitModel model;
  electric_add_part(model, "rail", kU64Max - 1, 1);
  electric_rating_new(model, "rail", 3, 0);
  set_preheat(model, "rail", kU64Max);
  electric_circuit_new(model, "spike", kU64Max);
  const std::vector<WiredEvent> events{wired("tick", "rail", 1, kU64Max), wired("spike", "rail", 2, kU64Max),
                                       wired("tick", "rail", 3, kU64Max)};
  const OverloadReport report = overload_check(model, events);
  ASSERT_EQ(report.findings.size(), 3u);
  // Heat at the top of the range stays there rather than wrapping to cool.
  EXPECT_TRUE(report.findings[0].overheat);
  // A huge payload on a healthy domain loads it with the whole size.
  EXPECT_EQ(report.findings[0].load, kU64Max);
  // (2^64 - 2) x 3 is beyond the range: the conductor is destroyed.
  EXPECT_TRUE(report.findings[1].over_voltage);
  EXPECT_EQ(report.findings[1].health_after, 0);
  EXPECT_EQ(report.findings[2].load, 0u);
  EXPECT_EQ(report.findings[2].health_before, 0);
  EXPECT_EQ(report.domains[0], (DomainReport{"rail", 0}));
}

TEST(OverloadCheck, FindingsAndReportsByDomain) {
  const CircuitModel model = engine::command_type_registry();
  const std::vector<WiredEvent> events{wired("note.on", "play", 1), wired("patch.connect", "patch", 2),
                                       wired("note.off", "play", 3)};
  const OverloadReport report = overload_check(model, events);
  const std::vector<Finding> play = electric_part_by_name(report, "play");
  ASSERT_EQ(play.size(), 2u);
  EXPECT_EQ(play[0].phase, 1u);
  EXPECT_EQ(play[1].phase, 3u);
  EXPECT_TRUE(electric_part_by_name(report, "meters").empty());

  ASSERT_NE(find_domain_report(report.domains, "meters"), nullptr);
  EXPECT_EQ(find_domain_report(report.domains, "meters")->life_left, 1000);
  const std::vector<DomainReport> without_panel{{"patch", 1000}};
  EXPECT_EQ(find_domain_report(without_panel, "panel"), nullptr);
}

}  // namespace
}  // namespace electric
