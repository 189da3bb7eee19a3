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
// Characters kept for refilling: one for each that can be handed back, and
// one more that was published but never taken.
constexpr std::size_t kSpareCharacters = kReturnedCharacters + 1;

constexpr std::string_view kPanelDomain = "panel";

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
  names_ = inputs_.control_names;
  std::ranges::sort(names_);
  const auto repeated = std::ranges::unique(names_);
  names_.erase(repeated.begin(), repeated.end());
  controls_.resize(names_.size());
  moved_.reserve(controls_.size());
  spares_.reserve(kSpareCharacters);
  panel_report_.domains.push_back(electric::DomainReport{std::string(kPanelDomain), 0});

  (void)reader_.read(journal_);
  (void)update();
  current_ = std::make_unique<Published>();
  fill(*current_);
}

CharacterBoard::~CharacterBoard() { const Owned untaken(newest_.exchange(nullptr)); }

void CharacterBoard::keep(Owned spare) {
  if (spares_.size() < spares_.capacity()) spares_.push_back(std::move(spare));
}

void CharacterBoard::free_returned() {
  while (auto back = returned_.try_recv()) keep(std::move(*back));
}

bool CharacterBoard::recompute() {
  const std::lock_guard lock(worker_mutex_);
  free_returned();
  if (!reader_.read(journal_)) return false;
  const bool changed = update();
  if (changed) publish();
  return changed;
}

bool CharacterBoard::update() {
  const std::uint64_t version = version_ + 1;
  bool changed = false;
  bool every_control = false;
  bool factor_due = false;
  if (!aged_ || journal_.vintage != vintage_) {
    changed = age_sound();
    every_control = true;
    factor_due = true;
  }
  // Only a type that drives the panel conductor moves its health.
  if (panel_types_moved()) factor_due = true;
  if (factor_due) {
    const double factor = board_panel_factor();
    if (factor != gain_) {
      gain_ = factor;
      every_control = true;
    }
  }
  note_uses();
  applied_ = journal_.tallies.applied;
  if (every_control) {
    for (ControlWear& control : controls_) changed = wear(control, version) || changed;
  } else {
    for (const std::size_t at : moved_) changed = wear(controls_[at], version) || changed;
  }
  if (changed) version_ = version;
  if (listed_keys_ != trim_keys_) list_trimmed();
  return changed;
}

bool CharacterBoard::age_sound() {
  vintage_ = journal_.vintage;
  CircuitCharacter aged = age_circuit(vintage_, inputs_.parts, {});
  const bool changed = !aged_ || aged != sound_;
  sound_ = std::move(aged);
  aged_ = true;
  hours_ = vintage_ ? vintage_->hours : 0.0;
  circuit_ = electric::vintage_circuit(vintage_);
  has_panel_ = std::ranges::find(circuit_.domains, kPanelDomain) != circuit_.domains.end();
  if (has_panel_) panel_fresh_ = electric::domain_state(circuit_, kPanelDomain);
  // Draws and limits are the vintage's: every type is wired again.
  types_.clear();
  return changed;
}

// The tallies only grow: a key once counted stays, so a map of the size it
// had at the last read holds the same keys in the same places, and its
// counts are compared place by place. Only a new key (or tallies that went
// back, which would be a store's fault) sends the walk by name.
bool CharacterBoard::panel_types_moved() {
  const BaseTypeCounts& now = journal_.tallies.base_types;
  if (now.size() == types_.size() && journal_.tallies.applied >= applied_ && !types_.empty()) {
    bool moved = false;
    auto slot = types_.begin();
    for (const auto& [type, count] : now) {
      if (slot->panel && slot->count != count) moved = true;
      slot->count = count;
      ++slot;
    }
    return moved;
  }
  // Wired as the check wires them.
  types_.clear();
  types_.reserve(now.size());
  for (const auto& [type, count] : now) {
    const CommandDomain* wired = inputs_.wiring.domain_of(type);
    const std::string_view domain =
        wired != nullptr ? std::string_view(wired->name) : electric::kUnwiredDomain;
    types_.push_back(TypeSlot{count, has_panel_ && domain == kPanelDomain,
                              electric::command_draw(circuit_, type)});
  }
  return true;
}

double CharacterBoard::board_panel_factor() {
  if (!has_panel_) return 1.0;
  // The check replays the types in the map's order; the panel conductor
  // sees only its own, in that order.
  electric::DomainState state = panel_fresh_;
  for (const TypeSlot& slot : types_) {
    if (slot.panel) charge_run(state, slot.draw, slot.count);
  }
  // Whole lives, as the check reports them.
  panel_report_.domains.front().life_left = electric::lives(state.health);
  return panel_factor(panel_report_);
}

void CharacterBoard::use(std::size_t control, std::uint64_t uses) {
  if (controls_[control].uses == uses) return;
  controls_[control].uses = uses;
  moved_.push_back(control);
}

void CharacterBoard::note_uses() {
  moved_.clear();
  const PanelCounts& now = journal_.tallies.panel;
  if (now.size() == keys_.size() && journal_.tallies.applied >= applied_) {
    auto slot = keys_.begin();
    for (const auto& [key, count] : now) {
      if (slot->count != count) {
        slot->count = count;
        if (slot->control != kNoControl) use(slot->control, count);
      }
      ++slot;
    }
    return;
  }
  // Both in key order: one pass places every key and every control.
  keys_.clear();
  keys_.reserve(now.size());
  std::size_t control = 0;
  auto is = now.begin();
  while (control < controls_.size() || is != now.end()) {
    const int order = control == controls_.size() ? 1
                      : is == now.end()           ? -1
                                                  : names_[control].compare(is->first);
    if (order < 0) {
      use(control++, 0);
    } else if (order > 0) {
      keys_.push_back(KeySlot{is->second, kNoControl});
      ++is;
    } else {
      keys_.push_back(KeySlot{is->second, control});
      use(control++, is->second);
      ++is;
    }
  }
}

bool CharacterBoard::wear(ControlWear& control, std::uint64_t version) {
  const ControlTrim trim = panel_trim(control.uses, hours_, gain_);
  // A neutral trim is left out of the character, as age_circuit leaves it.
  const bool trimmed = !(trim == ControlTrim{});
  if (trimmed != control.trimmed) {
    control.trimmed = trimmed;
    ++trim_keys_;
  } else if (!trimmed || control.trim == trim) {
    return false;
  }
  control.trim = trim;
  control.changed = version;
  return true;
}

// Names in order, each placed at the end: made in one pass, without a walk
// from the root per name.
void CharacterBoard::list_trimmed() {
  trims_.clear();
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].trimmed) trims_.emplace_hint(trims_.end(), names_[i], controls_[i].trim);
  }
  listed_keys_ = trim_keys_;
}

void CharacterBoard::fill(Published& into) const {
  // The vintage's fields by whole assignment, so that a field added to the
  // character is not left behind; the trims stay aside meanwhile, nodes
  // and all.
  Trims kept;
  kept.swap(into.character.control_trims);
  into.character = sound_;
  into.character.control_trims.swap(kept);
  if (into.trim_keys == trim_keys_) {
    // The same keys: only the trims changed since it was filled.
    for (std::size_t i = 0; i < controls_.size(); ++i) {
      const ControlWear& control = controls_[i];
      if (control.changed > into.version && control.trimmed) *into.trims[i] = control.trim;
    }
  } else {
    // The copy takes the keys (reusing the nodes it has); the trims follow
    // from the controls, in the map's order, which is theirs.
    into.character.control_trims = trims_;
    into.trim_keys = trim_keys_;
    into.trims.resize(controls_.size());
    auto node = into.character.control_trims.begin();
    for (std::size_t i = 0; i < controls_.size(); ++i) {
      if (!controls_[i].trimmed) {
        into.trims[i] = nullptr;
        continue;
      }
      node->second = controls_[i].trim;
      into.trims[i] = &(node++)->second;
    }
  }
  into.version = version_;
}

void CharacterBoard::publish() {
  Owned next;
  if (spares_.empty()) {
    next = std::make_unique<Published>();
  } else {
    next = std::move(spares_.back());
    spares_.pop_back();
  }
  fill(*next);
  // A character the audio thread never took is the worker's again.
  Owned untaken(newest_.exchange(next.release(), std::memory_order_acq_rel));
  if (untaken) keep(std::move(untaken));
}

const CircuitCharacter& CharacterBoard::take() {
  if (returning_ && !returned_.try_send(std::move(returning_))) return current_->character;
  Published* newest = newest_.exchange(nullptr, std::memory_order_acq_rel);
  if (newest == nullptr) return current_->character;
  returning_ = std::exchange(current_, Owned(newest));
  // Left in `returning_` when the channel is full, to go back next time.
  (void)returned_.try_send(std::move(returning_));
  return current_->character;
}

std::shared_ptr<CharacterBoard> make_character_board(const EngineDesign& design,
                                                     const DocumentStore& store) {
  return std::make_shared<CharacterBoard>(character_inputs(design, store.domains()),
                                          store.tally_reader());
}

}  // namespace engine
