#pragma once
// The commands a design's document has recorded, treated as electrical load
// on the instrument: each command type draws a current on the conductor of
// its domain, and a conductor driven over its surge limit, or heated past
// its heat limit by a run of commands, loses health it never gets back.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace electric {

struct DomainLimits {
  std::uint64_t heat_limit = 0;
  std::uint64_t surge_limit = 0;

  friend bool operator==(const DomainLimits&, const DomainLimits&) = default;
};

struct DomainDamage {
  std::uint64_t excess_damage = 20000;  // per unit of draw over the surge limit
  std::uint64_t overheat_damage = 100;  // per event past the heat limit

  friend bool operator==(const DomainDamage&, const DomainDamage&) = default;
};

struct CircuitModel {
  // Each name once, in the order first added.
  std::vector<std::string> domains;
  // A type not here draws 1.
  std::map<std::string, std::uint64_t, std::less<>> draws;
  std::map<std::string, DomainLimits, std::less<>> limits;
  std::map<std::string, DomainDamage, std::less<>> damage;
  std::map<std::string, std::uint64_t, std::less<>> preheat;

  friend bool operator==(const CircuitModel&, const CircuitModel&) = default;
};

void electric_circuit_new(CircuitModel& model, std::string_view command_type, std::uint64_t draw);
// A domain added again keeps its place and takes the new limits.
void electric_add_part(CircuitModel& model, std::string_view domain, std::uint64_t heat_limit,
                       std::uint64_t surge_limit);
void electric_rating_new(CircuitModel& model, std::string_view domain, std::uint64_t excess_damage,
                         std::uint64_t overheat_damage);
void set_preheat(CircuitModel& model, std::string_view domain, std::uint64_t heat);
std::optional<DomainLimits> domain_limits(const CircuitModel& model, std::string_view domain);
DomainDamage domain_damage(const CircuitModel& model, std::string_view domain);
std::uint64_t command_draw(const CircuitModel& model, std::string_view command_type);

// A journal entry wired to the domain its command drives. Fields are in the
// order the wiring sorts them by.
inline constexpr std::string_view kUnwiredDomain = "unwired";

struct WiredEvent {
  std::string command;  // the base type, without "#undo" or "#redo"
  std::string domain;   // kUnwiredDomain when the document wires no domain for it
  std::string id;
  std::uint64_t phase = 0;  // the entry's stamp
  std::uint64_t size = 0;   // bytes of the payload as JSON; 0 when unmeasured
  std::uint8_t undo_or_redo = 0;
  std::uint8_t wire_kind = 0;
  std::uint8_t journal_kind = 2;  // 0 undo, 1 redo, 2 plain

  friend auto operator<=>(const WiredEvent&, const WiredEvent&) = default;
};

// Health counts in thousandths of life, so that small damage still shows.
inline constexpr std::uint64_t kDomainLife = 1000;
inline constexpr std::uint64_t kHealthPerLife = 1000;

struct DomainState {
  std::uint64_t heat_limit = 0;
  std::uint64_t surge_limit = 0;
  std::uint64_t excess_damage = 0;
  std::uint64_t overheat_damage = 0;
  std::uint64_t health = kDomainLife * kHealthPerLife;
  std::uint64_t heat = 0;
};

// Fresh for a run: full health and the domain's pre-heat.
DomainState domain_state(const CircuitModel& model, std::string_view domain);
// One fresh state per domain, in the model's order.
std::vector<DomainState> domain_states(const CircuitModel& model);

// What one draw did to a domain. Heat only grows within a run, so every
// event after the limit is passed overheats again.
struct ChargeResult {
  bool over_voltage = false;
  bool overheat = false;
};
ChargeResult charge_domain(DomainState& state, std::uint64_t draw);

struct Finding {
  std::string domain;
  std::string id;
  std::string command;
  std::uint64_t phase = 0;
  std::uint64_t draw = 0;
  std::uint64_t size = 0;
  std::uint64_t load = 0;
  std::uint16_t health_before = 0;  // in lives, health / 1000
  std::uint16_t health_after = 0;
  bool over_voltage = false;
  bool overheat = false;

  friend bool operator==(const Finding&, const Finding&) = default;
};

Finding apply_event(const CircuitModel& model, DomainState& state, const WiredEvent& event);

struct DomainReport {
  std::string name;
  std::uint16_t life_left = 0;

  friend bool operator==(const DomainReport&, const DomainReport&) = default;
};

struct OverloadReport {
  std::vector<DomainReport> domains;  // in the model's order
  std::vector<Finding> findings;      // in event order; none for unknown domains

  friend bool operator==(const OverloadReport&, const OverloadReport&) = default;
};

OverloadReport overload_check(const CircuitModel& model, std::span<const WiredEvent> events);
// A domain's health in whole lives, as its report gives it.
std::uint16_t lives(std::uint64_t health);
// What is left of each domain after a run, from its state (one per domain,
// in the model's order).
std::vector<DomainReport> domain_reports(const CircuitModel& model,
                                         std::span<const DomainState> states);

const DomainReport* find_domain_report(std::span<const DomainReport> reports, std::string_view name);

std::vector<Finding> electric_part_by_name(const OverloadReport& report, std::string_view domain);

}  // namespace electric
