#include "engine/pellam/pellam-model/command_table.h"

#include <array>
#include <optional>
#include <utility>

#include "engine/pellam/pellam-model/ab_slots.h"
#include "engine/pellam/pellam-model/alg_update.h"
#include "engine/pellam/pellam-model/change_record.h"
#include "engine/pellam/pellam-model/dice.h"
#include "engine/pellam/pellam-model/layer_init.h"
#include "engine/pellam/pellam-model/layer_print.h"
#include "engine/pellam/pellam-model/lock_command.h"
#include "engine/pellam/pellam-model/material_assign.h"
#include "engine/pellam/pellam-model/midi_map.h"
#include "engine/pellam/pellam-model/preset_load.h"
#include "engine/pellam/pellam-model/rand_apply.h"
#include "engine/pellam/pellam-model/route_commands.h"
#include "engine/pellam/pellam-model/section_copy.h"
#include "engine/pellam/pellam-model/section_paste.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-model/tip_set.h"
#include "engine/pellam/pellam-model/variation_recall.h"
#include "engine/pellam/pellam-model/variation_store.h"

namespace pellam {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, kSoundCommandCount> kCommandNames = {
    "route.add",   "route.set",  "route.remove", "material.assign", "lock.set",   "tip.set",
    "sound.set",   "ab.select",  "ab.copy",      "map.set",         "map.clear",  "preset.load",
    "alg.update",  "layer.init", "layer.copy",   "layer.print",     "section.paste", "var.store",
    "var.recall",  "var.rebase", "rand.apply",   "xy.dice"};

CommandResult<void> state_redo(WorkingDoc& doc, const json& payload, const ParamTableView&) {
  return state_delta_redo(doc, payload);
}

CommandResult<void> state_undo(WorkingDoc& doc, const json& payload, const ParamTableView&) {
  return state_delta_undo(doc, payload);
}

std::string route_row_describe(const json& payload, const ParamTableView&) { return route_describe(payload).text; }

// The randomiser reads the global table, whatever view the caller holds.
CommandResult<json> rand_apply_row_apply(const WorkingDoc& doc, const json& params, const ParamTableView&) {
  return rand_apply_apply(doc, params);
}

std::string rand_apply_row_describe(const json& payload, const ParamTableView&) { return rand_apply_describe(payload); }

// One row per line, in table order.
const std::array<CommandRow, kSoundCommandCount> kRows = {
    CommandRow{kCommandNames[0], CommandFamily::kChange, &route_add_apply, &redo_change, &undo_change, &route_row_describe},  // route.add
    CommandRow{kCommandNames[1], CommandFamily::kChange, &route_set_apply, &redo_change, &undo_change, &route_row_describe},  // route.set
    CommandRow{kCommandNames[2], CommandFamily::kChange, &route_remove_apply, &redo_change, &undo_change, &route_row_describe},  // route.remove
    CommandRow{kCommandNames[3], CommandFamily::kChange, &material_assign_apply, &redo_change, &undo_change, &material_assign_row_describe},  // material.assign
    CommandRow{kCommandNames[4], CommandFamily::kChange, &lock_set_apply, &redo_change, &undo_change, &lock_set_row_describe},  // lock.set
    CommandRow{kCommandNames[5], CommandFamily::kChange, &tip_set_apply, &redo_change, &undo_change, &tip_set_row_describe},  // tip.set
    CommandRow{kCommandNames[6], CommandFamily::kChange, &sound_set_apply, &redo_change, &undo_change, &sound_set_row_describe},  // sound.set
    CommandRow{kCommandNames[7], CommandFamily::kOwn, &ab_select_apply, &ab_select_redo, &ab_select_undo, &ab_select_describe},  // ab.select
    CommandRow{kCommandNames[8], CommandFamily::kChange, &ab_copy_apply, &redo_change, &undo_change, &ab_copy_describe},  // ab.copy
    CommandRow{kCommandNames[9], CommandFamily::kChange, &map_set, &redo_change, &undo_change, &map_row_describe},  // map.set
    CommandRow{kCommandNames[10], CommandFamily::kChange, &map_clear, &redo_change, &undo_change, &map_row_describe},  // map.clear
    CommandRow{kCommandNames[11], CommandFamily::kOwn, &preset_load_apply, &preset_load_redo, &preset_load_undo, &preset_load_describe},  // preset.load
    CommandRow{kCommandNames[12], CommandFamily::kChange, &alg_update_apply, &redo_change, &undo_change, &alg_update_row_describe},  // alg.update
    CommandRow{kCommandNames[13], CommandFamily::kChange, &layer_init_apply, &redo_change, &undo_change, &layer_init_row_describe},  // layer.init
    CommandRow{kCommandNames[14], CommandFamily::kChange, &layer_copy_apply, &redo_change, &undo_change, &layer_copy_row_describe},  // layer.copy
    CommandRow{kCommandNames[15], CommandFamily::kChange, &layer_print_apply, &redo_change, &undo_change, &layer_print_row_describe},  // layer.print
    CommandRow{kCommandNames[16], CommandFamily::kChange, &section_paste_apply, &redo_change, &undo_change, &section_paste_row_describe},  // section.paste
    CommandRow{kCommandNames[17], CommandFamily::kOwn, &var_store_apply, &var_store_redo, &var_store_undo, &var_store_describe},  // var.store
    CommandRow{kCommandNames[18], CommandFamily::kState, &var_recall_apply, &state_redo, &state_undo, &var_recall_describe},  // var.recall
    CommandRow{kCommandNames[19], CommandFamily::kOwn, &var_rebase_apply, &var_rebase_redo, &var_rebase_undo, &var_rebase_describe},  // var.rebase
    CommandRow{kCommandNames[20], CommandFamily::kState, &rand_apply_row_apply, &state_redo, &state_undo, &rand_apply_row_describe},  // rand.apply
    CommandRow{kCommandNames[21], CommandFamily::kState, &xy_dice_apply, &state_redo, &state_undo, &xy_dice_describe},  // xy.dice
};

}  // namespace

std::span<const CommandRow> sound_command_table() { return kRows; }

const CommandRow* find_sound_command(std::span<const CommandRow> rows, std::string_view name) {
  for (const CommandRow& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

CommandResult<void> redo_change(WorkingDoc& doc, const json& payload, const ParamTableView&) {
  return replay_change(doc, payload, "new");
}

CommandResult<void> undo_change(WorkingDoc& doc, const json& payload, const ParamTableView&) {
  return replay_change(doc, payload, "old");
}

std::expected<SoundCommandRecord, std::string> run_sound_command(WorkingDoc& doc, std::string_view name, json params,
                                                                 const ParamTableView& view) {
  return run_sound_command(sound_command_table(), doc, name, std::move(params), view);
}

std::expected<SoundCommandRecord, std::string> run_sound_command(std::span<const CommandRow> rows, WorkingDoc& doc,
                                                                 std::string_view name, json params,
                                                                 const ParamTableView& view) {
  const CommandRow* row = find_sound_command(rows, name);
  if (row == nullptr) return std::unexpected("no document command " + std::string(name));

  // Apply reads and redo writes the same staged document; it replaces doc
  // only when both went through, so a refused command leaves no trace, not
  // even the base section the Variations kinds are given.
  WorkingDoc staged = doc;
  if (row->name.starts_with("var.")) {
    auto base = staged.sections.find("base");
    if (base == staged.sections.end()) {
      base = staged.sections.emplace("base", SoundState::to_json(SoundState::from_doc(staged))).first;
    }
    // Always the document's base: one the request carried is no base of
    // this Sound.
    if (params.is_object()) params["base"] = base->second;
  }

  CommandResult<json> payload = row->apply(staged, params, view);
  if (!payload) return std::unexpected(payload.error().text());
  if (auto done = row->redo(staged, *payload, view); !done) return std::unexpected(done.error().text());
  // Any kind may add text or rows (a Variation, a Tip, a Material, a
  // pasted section): the Sound it leaves must still save to a file that
  // opens again, so the result is measured here, for every kind alike.
  if (std::optional<CommandError> refused = edit_size_refusal(doc, staged, view)) {
    return std::unexpected(refused->text());
  }
  std::string sentence = row->describe(*payload, view);
  doc = std::move(staged);
  return SoundCommandRecord{std::string(row->name), std::move(*payload), std::move(sentence)};
}

}  // namespace pellam
