#include "engine/src/character/character_board.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "common/saturating.h"
#include "engine/src/character/component_roles.h"
#include "engine/src/parts/vintage_circuit.h"

namespace engine {
namespace {

constexpr std::uint64_t kBoardU64Max = std::numeric_limits<std::uint64_t>::max();

// Characters the audio thread may hand back between two recomputes; it
// takes no newer one while the channel is full, so this bounds nothing
// but how soon a character is freed.
constexpr std::size_t kReturnedCharacters = 8;

// `count` draws in a row, as that many calls of electric::charge_domain
// leave the domain. Heat only grows, so the run splits into the draws that
// keep it within the limit and those that overheat; each draw of one part
// loses the same, and health stops at 0, so each part's loss is its count
// times one draw's.
void charge_run(electric::DomainState& state, std::uint64_t draw, std::uint64_t count) {
  const std::uint64_t over_loss =
      draw > state.surge_limit ? common::saturating_mul_u64(draw - state.surge_limit, state.excess_damage) : 0;
  std::uint64_t cool = count;
  if (state.heat > state.heat_limit) {
    cool = 0;
  } else if (draw > 0 && state.heat_limit != kBoardU64Max) {
    // A limit of the type's maximum is never passed: the heat saturates at it.
    cool = std::min(count, (state.heat_limit - state.heat) / draw);
  }
  const std::uint64_t hot = count - cool;
  state.health = common::saturating_sub_u64(state.health, common::saturating_mul_u64(over_loss, cool));
  state.health = common::saturating_sub_u64(
      state.health, common::saturating_mul_u64(common::saturating_add_u64(over_loss, state.overheat_damage), hot));
  state.heat = common::saturating_add_u64(state.heat, common::saturating_mul_u64(draw, count));
}

}  // namespace

CharacterInputs character_inputs(const EngineDesign& design, const CommandWiringMap& wiring) {
  CharacterInputs inputs{role_parts(design), {}, design.control_nets, wiring};
  for (PartEntry& part : inputs.parts) part.components = {};
  inputs.control_names.reserve(design.controls.size());
  for (const Control& control : design.controls) inputs.control_names.emplace_back(control.name);
  return inputs;
}

std::vector<electric::DomainReport> tallied_domain_reports(const electric::CircuitModel& model,
                                                           const CommandWiringMap& wiring,
                                                           const BaseTypeCounts& counts) {
  std::vector<electric::DomainState> states = electric::domain_states(model);
  // The map's order is the byte-wise order the wiring sorts commands by.
  for (const auto& [type, count] : counts) {
    const CommandDomain* wired = wiring.domain_of(type);
    const std::string_view domain =
        wired != nullptr ? std::string_view(wired->name) : electric::kUnwiredDomain;
    const auto at = std::ranges::find(model.domains, domain);
    if (at == model.domains.end()) continue;
    charge_run(states[static_cast<std::size_t>(at - model.domains.begin())],
               electric::command_draw(model, type), count);
  }
  return electric::domain_reports(model, states);
}

namespace {

// Of all the domains' health only the panel conductor's reaches the sound.
double tallied_panel_factor(const CharacterInputs& inputs, const CommandTallies& tallies,
                            const std::optional<Vintage>& vintage) {
  electric::OverloadReport report;
  report.domains = tallied_domain_reports(electric::vintage_circuit(vintage), inputs.wiring,
                                          tallies.base_types);
  return panel_factor(report);
}

CircuitCharacter character_of(const CharacterInputs& inputs, const CommandTallies& tallies,
                              const std::optional<Vintage>& vintage, double panel) {
  const double hours = vintage ? vintage->hours : 0.0;
  const std::vector<PanelControlRecord> records =
      panel_control_records(inputs.control_names, tallies.panel, inputs.nets, hours, panel);
  return age_circuit(vintage, inputs.parts, records);
}

}  // namespace

CircuitCharacter tallied_character(const CharacterInputs& inputs, const CommandTallies& tallies,
                                   const std::optional<Vintage>& vintage) {
  return character_of(inputs, tallies, vintage, tallied_panel_factor(inputs, tallies, vintage));
}

CharacterBoard::CharacterBoard(CharacterInputs inputs, TallyReader reader)
    : inputs_(std::move(inputs)), reader_(std::move(reader)), returned_(kReturnedCharacters) {
  (void)reader_.read(journal_);
  panel_factor_ = tallied_panel_factor(inputs_, journal_.tallies, journal_.vintage);
  computed_from_ = journal_;
  current_ = std::make_unique<const CircuitCharacter>(
      character_of(inputs_, journal_.tallies, journal_.vintage, panel_factor_));
}

CharacterBoard::~CharacterBoard() { delete newest_.exchange(nullptr); }

void CharacterBoard::free_returned() {
  while (returned_.try_recv()) {
  }
}

bool CharacterBoard::recompute() {
  const std::lock_guard lock(worker_mutex_);
  free_returned();
  if (!reader_.read(journal_)) return false;
  // Notes and most other commands load domains that do not reach the
  // sound: while one plays, the worker would otherwise rebuild a record per
  // control every few milliseconds to publish the same character.
  const double panel = tallied_panel_factor(inputs_, journal_.tallies, journal_.vintage);
  if (panel == panel_factor_ && journal_.vintage == computed_from_.vintage &&
      journal_.tallies.panel == computed_from_.tallies.panel) {
    return false;
  }
  panel_factor_ = panel;
  computed_from_ = journal_;
  auto fresh = std::make_unique<const CircuitCharacter>(
      character_of(inputs_, journal_.tallies, journal_.vintage, panel));
  // A character the audio thread never took is the worker's again.
  const Owned untaken(newest_.exchange(fresh.release(), std::memory_order_acq_rel));
  return true;
}

const CircuitCharacter& CharacterBoard::take() {
  if (returning_ && !returned_.try_send(std::move(returning_))) return *current_;
  const CircuitCharacter* newest = newest_.exchange(nullptr, std::memory_order_acq_rel);
  if (newest == nullptr) return *current_;
  returning_ = std::exchange(current_, Owned(newest));
  // Left in `returning_` when the channel is full, to go back next time.
  (void)returned_.try_send(std::move(returning_));
  return *current_;
}

std::shared_ptr<CharacterBoard> make_character_board(const EngineDesign& design,
                                                     const DocumentStore& store) {
  return std::make_shared<CharacterBoard>(character_inputs(design, store.domains()),
                                          store.tally_reader());
}

}  // namespace engine
