/*
 * Works out a design's circuit character from its parts and the commands applied to it, by one of
 * two routes. The journal overloads walk the entries: panel sets are counted by key, each entry
 * becomes an event for the overload check, and the check's report gives the panel factor that,
 * with the counts and the vintage's hours, sets each control's trim. The trims and the stages'
 * parts then go to age_circuit. The store overload works from running tallies instead. The journal
 * functions share templates over the two entry types, and no state is kept between calls.
 */
#include "engine/src/character/component_roles.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "common/json_write.h"
#include "engine/src/character/character_board.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/parts/vintage_circuit.h"
#include "vrel-core/journal_record.h"

namespace engine {
namespace {

// This pair lets one template body read plain and committed entries alike. Both return a reference
// into the argument, so nothing is copied and the result lives only as long as the entry passed
// in.
const vrel::JournalEntry& roles_entry_of(const vrel::JournalEntry& entry) { return entry; }
const vrel::JournalEntry& roles_entry_of(const vrel::CommittedEntry& entry) { return entry.entry; }

template <class Entry>
PanelCounts roles_panel_counts(std::span<const Entry> journal) {
  PanelCounts counts;
  for (const Entry& item : journal) {
    // An entry that yields no key is passed over, so the counts may sum to less than the journal's
    // length.
    if (const auto key = panel_set_key(roles_entry_of(item))) tally_key(counts, *key);
  }
  return counts;
}

template <class Entry>
CommandWiring roles_command_wiring(const CommandWiringMap& wiring, std::span<const Entry> journal) {
  CommandWiring result;
  result.events.reserve(journal.size());
  for (const Entry& item : journal) {
    const vrel::JournalEntry& entry = roles_entry_of(item);
    result.events.push_back(wire_command(wiring, entry, entry.id.to_string()));
  }
  // The check's outcome depends on replay order, so journal order is given up here for the events'
  // own. Equal events all stay, since each one is a load of its own.
  std::ranges::sort(result.events);
  return result;
}

// The block of the stage a feature's component plays: its own matched block,
// else the first by id of the manual blocks the row's words name.
std::optional<std::string> roles_stage_block(const EngineDesign& design,
                                             const DesignComponent& component,
                                             const StageFeatureRow& row) {
  // A block matched to the component itself wins outright; the manual is searched only without
  // one.
  if (component.block) return component.block;
  const auto words = stage_feature_words(row);
  const std::string* first = nullptr;
  for (const ModelBlock& block : design.manual.blocks) {
    if (!block_matches_keys(words, block)) continue;
    // Taking the smallest id makes the choice independent of the order the manual lists its blocks
    // in. Ids compare as text, so "b10" comes before "b2".
    if (first == nullptr || block.id < *first) first = &block.id;
  }
  if (first == nullptr) return std::nullopt;
  return *first;
}

void roles_append(std::vector<PartEntry>& parts, std::vector<PartEntry> more) {
  parts.insert(parts.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

std::string roles_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change, whatever the locale; other bytes, those of multi-byte UTF-8 characters
    // included, pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether one of the module types names the stage.
bool roles_module_plays(std::span<const std::string> types, std::string_view stage) {
  // Marks match anywhere in a type and are lower case, so the types must be lowered first. The
  // hyphen in "-eg" counts: "dual-eg" plays the envelope, a bare "eg" does not.
  const auto any_contains = [&](std::initializer_list<std::string_view> marks) {
    return std::ranges::any_of(types, [&](const std::string& type) {
      return std::ranges::any_of(marks, [&](std::string_view mark) { return type.contains(mark); });
    });
  };
  if (stage == "filter") return any_contains({"filter"});
  if (stage == "envelope") return any_contains({"envelope", "-eg"});
  if (stage == "amplifier") return any_contains({"vca"});
  if (stage == "oscillator") return any_contains({"osc", "vco"});
  // Stages other than these four are never implied by a module.
  return false;
}

}  // namespace

// Parts come out in the order of the stage feature rows, those from features before those from
// modules.
std::vector<PartEntry> role_parts(const EngineDesign& design) {
  std::vector<PartEntry> parts;
  const auto rows = stage_feature_rows();
  for (const StageFeatureRow& row : rows) {
    const auto feature = std::ranges::find(design.features, row.name, &DesignFeature::name);
    if (feature == design.features.end() || !feature->component) continue;
    // The component is held as an index, so one past the end of the list is skipped here before it
    // is used.
    if (*feature->component >= design.components.size()) continue;
    const DesignComponent& component = design.components[*feature->component];
    if (const auto block = roles_stage_block(design, component, row)) {
      auto valued = valued_parts_of_block(design.manual.components, row.name, *block);
      // A block without valued components still gets nominal parts, under the block's id.
      roles_append(parts, valued.empty() ? nominal_parts(row.name, *block) : std::move(valued));
    } else {
      // With no block to name, the component's own name takes the block's place.
      roles_append(parts, nominal_parts(row.name, component.name));
    }
  }

  if (!design.modules) return parts;
  std::vector<std::string> types;
  types.reserve(design.modules->modules.size());
  for (const DesignModule& module : design.modules->modules) {
    types.push_back(roles_ascii_lower(module.type));
  }
  for (const StageFeatureRow& row : rows) {
    // A stage that already has parts is left alone, so a filter found both as a feature and as a
    // module is not counted twice. The search also sees parts added earlier in this loop.
    if (std::ranges::find(parts, row.name, &PartEntry::stage) != parts.end()) continue;
    if (!roles_module_plays(types, row.name)) continue;
    roles_append(parts, nominal_parts(row.name, std::string(row.name) + " module"));
  }
  return parts;
}

PanelCounts panel_counts(std::span<const vrel::JournalEntry> journal) {
  return roles_panel_counts(journal);
}

PanelCounts panel_counts(std::span<const vrel::CommittedEntry> journal) {
  return roles_panel_counts(journal);
}

electric::WiredEvent wire_command(const CommandWiringMap& wiring, const vrel::JournalEntry& entry,
                                  std::string_view id) {
  electric::WiredEvent event;
  // An undo or redo is reduced to its base command before the lookup below, so it loads the same
  // domain as the command it reverses or repeats. The flag and kind (0 undo, 1 redo) keep it
  // distinct.
  if (auto split = vrel::split_journal_suffix(entry.type_)) {
    event.command = std::move(split->second);
    event.undo_or_redo = 1;
    event.journal_kind = split->first == vrel::JournalOp::Undo ? 0 : 1;
  } else {
    event.command = entry.type_;
  }
  if (const CommandDomain* domain = wiring.domain_of(event.command)) {
    event.domain = domain->name;
    event.wire_kind = domain->kind;
  } else {
    event.domain = electric::kUnwiredDomain;
  }
  event.id = std::string(id);
  event.phase = entry.ts;
  event.size = common::json_text_size(entry.payload);
  return event;
}

CommandWiring command_wiring(const CommandWiringMap& wiring,
                             std::span<const vrel::JournalEntry> journal) {
  return roles_command_wiring(wiring, journal);
}

CommandWiring command_wiring(const CommandWiringMap& wiring,
                             std::span<const vrel::CommittedEntry> journal) {
  return roles_command_wiring(wiring, journal);
}

double panel_factor(const electric::OverloadReport& report) {
  const electric::DomainReport* panel = electric::find_domain_report(report.domains, "panel");
  if (panel == nullptr) return 1.0;
  // Dividing as double keeps the fraction: 850 left gives 0.85, while 200 gives 0.2 and is raised
  // to 0.34.
  return std::max(static_cast<double>(panel->life_left) / 1000.0, 0.34);
}

namespace {

template <class Names, class NameOf>
std::vector<PanelControlRecord> roles_panel_records(const Names& names, NameOf name_of,
                                                    const PanelCounts& counts,
                                                    std::span<const ControlNet> nets, double hours,
                                                    double panel_factor) {
  std::vector<PanelControlRecord> records;
  records.reserve(names.size());
  for (const auto& item : names) {
    const std::string_view name = name_of(item);
    PanelControlRecord record;
    record.name = std::string(name);
    // A linear search for each control; if two nets name the same control the first is taken, and
    // a control without a net keeps the record's default.
    const auto net = std::ranges::find(nets, name, &ControlNet::control);
    if (net != nets.end()) record.net = net->net;
    const auto count = counts.find(name);
    record.uses = count == counts.end() ? 0 : count->second;
    // A control never set still gets a trim, from hours and panel factor alone. With 40 uses and
    // 30 hours, wear is (40 + 60) / 200 = 0.5, so the scale is 0.975 and the offset -0.01.
    const ControlTrim trim = panel_trim(record.uses, hours, panel_factor);
    record.scale = trim.scale;
    record.offset = trim.offset;
    record.gain = trim.gain;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

std::vector<PanelControlRecord> panel_control_records(std::span<const Control> controls,
                                                      const PanelCounts& counts,
                                                      std::span<const ControlNet> nets,
                                                      double hours, double panel_factor) {
  return roles_panel_records(
      controls, [](const Control& control) { return control.name; }, counts, nets, hours,
      panel_factor);
}

std::vector<PanelControlRecord> panel_control_records(std::span<const std::string> names,
                                                      const PanelCounts& counts,
                                                      std::span<const ControlNet> nets,
                                                      double hours, double panel_factor) {
  // The lambda must return a view: returning the string itself would make a copy, and the view
  // taken of it in roles_panel_records would outlive that temporary.
  return roles_panel_records(
      names, [](const std::string& name) { return std::string_view(name); }, counts, nets, hours,
      panel_factor);
}

namespace {

// The vintage enters three times: in the circuit the events are checked against, in the hours that
// wear the controls, and in the ageing of the parts. The report has to exist before the records,
// since their gain is read from it.
template <class Entry>
CircuitCharacter roles_character(const EngineDesign& design, const CommandWiringMap& wiring,
                                 std::span<const Entry> journal) {
  const std::vector<PartEntry> parts = role_parts(design);
  const PanelCounts counts = roles_panel_counts(journal);
  const CommandWiring events = roles_command_wiring(wiring, journal);
  const std::optional<Vintage>& vintage = design.document.vintage;
  const electric::OverloadReport report =
      electric::overload_check(electric::vintage_circuit(vintage), events.events);
  const double hours = vintage ? vintage->hours : 0.0;
  const std::vector<PanelControlRecord> records = panel_control_records(
      design.controls, counts, design.control_nets, hours, panel_factor(report));
  return age_circuit(vintage, parts, records);
}

}  // namespace

CircuitCharacter component_roles(const EngineDesign& design, const CommandWiringMap& wiring,
                                 std::span<const vrel::JournalEntry> journal) {
  return roles_character(design, wiring, journal);
}

CircuitCharacter component_roles(const EngineDesign& design, const CommandWiringMap& wiring,
                                 std::span<const vrel::CommittedEntry> journal) {
  return roles_character(design, wiring, journal);
}

CircuitCharacter component_roles(const EngineDesign& design, const DocumentStore& store) {
  // From the store's running tallies, not its history: a history folded
  // into one snapshot no longer holds the commands that wore the parts.
  TalliedJournal journal;
  (void)store.tally_reader().read(journal);
  // This must agree with roles_character over the same commands, so a change to either calculation
  // has to be made in both. The vintage used is the one in the design passed in, not one read with
  // the tallies.
  return tallied_character(character_inputs(design, store.domains()), journal.tallies,
                           design.document.vintage);
}

}  // namespace engine
