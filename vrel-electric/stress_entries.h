#pragma once
// The electrical wear report of a design: per conductor of the circuit
// model, what the recorded commands did to it, written out as the events
// that stressed it.

#include <cstdint>
#include <string>
#include <vector>

#include "vrel-electric/overload.h"

namespace electric {

struct PartStressEntry {
  std::string name;
  // In event order; within one event over-voltage, then overheat, then the
  // failure at the event that took the last of the domain's health.
  std::vector<std::string> messages;
  std::size_t finding_count = 0;
  DomainLimits limits;
  DomainDamage damage;
  std::uint16_t life_percent = 0;  // life left / 10, the remainder dropped

  friend bool operator==(const PartStressEntry&, const PartStressEntry&) = default;
};

// One entry per domain of the model, in its order. The report must come from
// `overload_check` of this same model: the heat and health each message
// quotes are replayed from the findings' draws.
std::vector<PartStressEntry> part_stress_entries(const CircuitModel& model,
                                                 const OverloadReport& report);

}  // namespace electric
