/*
 * Turns an overload report into readable wear entries, one per domain of the model. For each
 * domain it picks out the findings and replays their draws through `charge_domain` on a fresh
 * state, because a finding holds neither the heat total nor the exact health. The life figure
 * comes from the report, not from the replay.
 */
#include "vrel-electric/stress_entries.h"

#include <fmt/format.h>

namespace electric {
namespace {

constexpr std::string_view kOverVoltageMessage =
    "over-voltage: `{}` was driven with {} at phase {}, over its surge rating of {}";
constexpr std::string_view kOverheatMessage = "overheat: `{}` had taken {} at phase {}, over its rating of {}";
constexpr std::string_view kFailedMessage = "failed: the conductor on `{}` was destroyed at phase {}";

}  // namespace

std::vector<PartStressEntry> part_stress_entries(const CircuitModel& model,
                                                 const OverloadReport& report) {
  std::vector<PartStressEntry> entries;
  entries.reserve(model.domains.size());
  for (const std::string& domain : model.domains) {
    PartStressEntry entry;
    entry.name = domain;
    entry.limits = domain_limits(model, domain).value_or(DomainLimits{});
    entry.damage = domain_damage(model, domain);

    const std::vector<Finding> findings = electric_part_by_name(report, domain);
    entry.finding_count = findings.size();
    // Set up once per domain, outside the loop: heat and health carry over from one finding to the
    // next.
    DomainState state = domain_state(model, domain);
    for (const Finding& finding : findings) {
      const bool was_alive = state.health > 0;
      const ChargeResult result = charge_domain(state, finding.draw);
      if (result.over_voltage) {
        entry.messages.push_back(fmt::format(kOverVoltageMessage, domain, finding.draw, finding.phase,
                                             state.surge_limit));
      }
      if (result.overheat) {
        entry.messages.push_back(
            fmt::format(kOverheatMessage, domain, state.heat, finding.phase, state.heat_limit));
      }
      // Health stays at 0 once lost, so comparing it before and after the charge gives this
      // message at most once, even when later draws still add theirs.
      if (was_alive && state.health == 0) {
        entry.messages.push_back(fmt::format(kFailedMessage, domain, finding.phase));
      }
    }
    const DomainReport* domain_report = find_domain_report(report.domains, domain);
    // A `life_left` of 1000 gives 100.
    entry.life_percent =
        static_cast<std::uint16_t>(domain_report == nullptr ? 0 : domain_report->life_left / 10);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace electric
