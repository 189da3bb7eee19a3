/*
 * Simulates load on named domains. A model collects limits, damage rates, command draws and
 * starting heat; overload_check builds one mutable state per domain from it, charges the events to
 * those states in order, and returns the findings with the lives each domain has left. The model
 * is only read during a check, so repeated checks start afresh. States and reports are matched to
 * model.domains by index, so these must keep the same order.
 */
#include "vrel-electric/overload.h"

#include "common/saturating.h"

#include <algorithm>
#include <limits>

namespace electric {

// Rounds down, so a domain with less than one life of health shows 0 before its health reaches 0.
// The cap stops large values from wrapping in 16 bits: 65,536 lives become 65,535.
std::uint16_t lives(std::uint64_t health) {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(health / kHealthPerLife, 0xFFFF));
}

namespace {

// health × size ÷ 1,000,000 without the product: health never exceeds
// 1,000,000, so the quotient part cannot overflow and the remainder part
// stays below 10^12.
std::uint64_t event_load(std::uint64_t health, std::uint64_t size) {
  constexpr std::uint64_t kFull = kDomainLife * kHealthPerLife;
  // Example: health 500,000 and size 2,000,001 give 500,000 × 2 plus 500,000 × 1 ÷ 1,000,000, so
  // 1,000,000 with the fraction dropped.
  const std::uint64_t h = std::min(health, kFull);
  return h * (size / kFull) + h * (size % kFull) / kFull;
}

}  // namespace

void electric_circuit_new(CircuitModel& model, std::string_view command_type, std::uint64_t draw) {
  model.draws.insert_or_assign(std::string(command_type), draw);
}

void electric_add_part(CircuitModel& model, std::string_view domain, std::uint64_t heat_limit,
                       std::uint64_t surge_limit) {
  // Adding a domain again replaces its limits but keeps its place. Only this function puts a name
  // on the list; damage or preheat set for an unlisted domain has no effect on a check.
  if (std::find(model.domains.begin(), model.domains.end(), domain) == model.domains.end()) {
    model.domains.emplace_back(domain);
  }
  model.limits.insert_or_assign(std::string(domain), DomainLimits{heat_limit, surge_limit});
}

void electric_rating_new(CircuitModel& model, std::string_view domain, std::uint64_t excess_damage,
                         std::uint64_t overheat_damage) {
  model.damage.insert_or_assign(std::string(domain), DomainDamage{excess_damage, overheat_damage});
}

void set_preheat(CircuitModel& model, std::string_view domain, std::uint64_t heat) {
  model.preheat.insert_or_assign(std::string(domain), heat);
}

std::optional<DomainLimits> domain_limits(const CircuitModel& model, std::string_view domain) {
  const auto found = model.limits.find(domain);
  if (found == model.limits.end()) return std::nullopt;
  return found->second;
}

DomainDamage domain_damage(const CircuitModel& model, std::string_view domain) {
  const auto found = model.damage.find(domain);
  return found == model.damage.end() ? DomainDamage{} : found->second;
}

// An unlisted command still draws 1 and so heats its domain, while a listed draw of 0 stays 0.
std::uint64_t command_draw(const CircuitModel& model, std::string_view command_type) {
  const auto found = model.draws.find(command_type);
  return found == model.draws.end() ? 1 : found->second;
}

DomainState domain_state(const CircuitModel& model, std::string_view domain) {
  const DomainLimits limits = domain_limits(model, domain).value_or(DomainLimits{});
  const DomainDamage damage = domain_damage(model, domain);
  const auto preheat = model.preheat.find(domain);
  // Health is not set here and keeps the default that DomainState gives it.
  DomainState state;
  state.heat_limit = limits.heat_limit;
  state.surge_limit = limits.surge_limit;
  state.excess_damage = damage.excess_damage;
  state.overheat_damage = damage.overheat_damage;
  state.heat = preheat == model.preheat.end() ? 0 : preheat->second;
  return state;
}

ChargeResult charge_domain(DomainState& state, std::uint64_t draw) {
  ChargeResult result;
  // With a surge limit of 10, a draw of 12 and excess damage of 100, the loss is 2 × 100 = 200. A
  // draw equal to the limit does no damage, and the test also keeps the subtraction from wrapping.
  result.over_voltage = draw > state.surge_limit;
  if (result.over_voltage) {
    const std::uint64_t loss = common::saturating_mul_u64(draw - state.surge_limit, state.excess_damage);
    state.health = common::saturating_sub_u64(state.health, loss);
  }
  state.heat = common::saturating_add_u64(state.heat, draw);
  // Heat only rises, so once past the limit each later charge costs overheat damage again, even
  // with a draw of 0. One charge can do both kinds of damage.
  result.overheat = state.heat > state.heat_limit;
  if (result.overheat) state.health = common::saturating_sub_u64(state.health, state.overheat_damage);
  return result;
}

Finding apply_event(const CircuitModel& model, DomainState& state, const WiredEvent& event) {
  Finding finding;
  finding.domain = event.domain;
  finding.id = event.id;
  finding.command = event.command;
  finding.phase = event.phase;
  finding.size = event.size;
  finding.draw = command_draw(model, event.command);
  // Load and health_before must be read before the charge, which lowers the health in place.
  finding.load = event_load(state.health, event.size);
  finding.health_before = lives(state.health);
  const ChargeResult result = charge_domain(state, finding.draw);
  finding.health_after = lives(state.health);
  finding.over_voltage = result.over_voltage;
  finding.overheat = result.overheat;
  return finding;
}

std::vector<DomainState> domain_states(const CircuitModel& model) {
  std::vector<DomainState> states;
  states.reserve(model.domains.size());
  for (const std::string& domain : model.domains) states.push_back(domain_state(model, domain));
  return states;
}

std::vector<DomainReport> domain_reports(const CircuitModel& model,
                                         std::span<const DomainState> states) {
  std::vector<DomainReport> reports;
  reports.reserve(model.domains.size());
  for (std::size_t i = 0; i < model.domains.size(); ++i) {
    // The caller must pass at least one state per domain, in the model's order; the sizes are not
    // compared.
    reports.push_back(DomainReport{model.domains[i], lives(states[i].health)});
  }
  return reports;
}

OverloadReport overload_check(const CircuitModel& model, std::span<const WiredEvent> events) {
  std::vector<DomainState> states = domain_states(model);

  OverloadReport report;
  for (const WiredEvent& event : events) {
    const auto at = std::find(model.domains.begin(), model.domains.end(), event.domain);
    // An event for an unlisted domain leaves no finding and charges nothing.
    if (at == model.domains.end()) continue;
    const auto index = static_cast<std::size_t>(at - model.domains.begin());
    report.findings.push_back(apply_event(model, states[index], event));
  }
  report.domains = domain_reports(model, states);
  return report;
}

// The pointer leads into the caller's reports and is valid only as long as they are; null means no
// such name.
const DomainReport* find_domain_report(std::span<const DomainReport> reports, std::string_view name) {
  const auto found = std::find_if(reports.begin(), reports.end(),
                                  [&](const DomainReport& r) { return r.name == name; });
  return found == reports.end() ? nullptr : &*found;
}

std::vector<Finding> electric_part_by_name(const OverloadReport& report, std::string_view domain) {
  std::vector<Finding> findings;
  for (const Finding& finding : report.findings) {
    if (finding.domain == domain) findings.push_back(finding);
  }
  return findings;
}

}  // namespace electric
