/*
 * Derives parameter rows for the Norb44 controls that the shared parameter table does not already
 * cover. Each control passes a filter that drops the voice count, the routing selectors, the
 * controls in fixed runs of the Norb44 table and those found in the shared table under their
 * dotted key. What is left is converted to a row. The key set and the finished rows are each built
 * once, on first use, and then shared.
 */
#include "engine/src/design/norb44_sound_rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <unordered_set>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/design/engine_tables.h"

namespace engine {
namespace {

struct Run {
  std::string_view first;
  std::string_view last;
};

// Each run names its first and last control, both included, in the order of the Norb44 table.
// Moving rows in that table can change which controls fall inside.
constexpr std::array<Run, 4> kUnboundRuns{{{"out_quality", "b_f1_fm"},
                                           {"env_1_a", "b_aenv_curve"},
                                           {"fxa_on", "b_pat_slot"},
                                           {"a_smp1_mode", "b_smp3_smorph"}}};

// Editor views: they stay with the project, not with the Sound.
constexpr std::array<std::string_view, 12> kViewControls{
    "a_page", "b_page",   "ui_view",  "fx_edit",   "fx_band",     "mod_page",
    "snd_part", "snd_lane", "snd_route", "mod_lfo_sel", "mod_rnd_sel", "mod_cmb_sel"};

const std::unordered_set<std::string>& unbound_sound_keys() {
  static const std::unordered_set<std::string> kKeys = [] {
    std::unordered_set<std::string> keys;
    const auto rows = norb44_rows();
    for (const Run& run : kUnboundRuns) {
      // The end is looked for from the start onwards. An unknown first name adds nothing; an
      // unknown last name takes in the rest of the table.
      const auto first = std::find_if(rows.begin(), rows.end(), [&](const Norb44Row& r) { return r.name == run.first; });
      const auto last = std::find_if(first, rows.end(), [&](const Norb44Row& r) { return r.name == run.last; });
      for (auto it = first; it != rows.end(); ++it) {
        keys.insert(it->name);
        if (it == last) break;
      }
    }
    return keys;
  }();
  return kKeys;
}

// Needs both prefix and ending: "route_1_src" matches, "route_1_amount" does not.
bool is_route_control(std::string_view name) {
  return name.starts_with("route_") &&
         (name.ends_with("_src") || name.ends_with("_dst") || name.ends_with("_curve"));
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

pellam::ParamRow sound_row(const Norb44Row& control) {
  const bool positions = control.unit == "positions";
  pellam::ParamRow row = pellam::make_param_row(
      control.name, lower(control.label), positions ? pellam::RowKind::Choice : pellam::RowKind::Continuous,
      positions ? pellam::ValueDisplay::Choice : pellam::ValueDisplay::Number);
  row.group = "Norb44";
  row.help = control.help;
  row.min = control.min;
  row.max = control.max;
  row.default_value = control.default_value;
  if (positions) {
    // The count includes position zero, so a max of 3 gives 4 positions.
    row.positions = static_cast<std::uint16_t>(std::min(control.max, 65535.0)) + 1;
  }
  row.flags = std::find(kViewControls.begin(), kViewControls.end(), control.name) != kViewControls.end()
                  ? pellam::param_flags::kProject
                  : 0;
  // A logarithmic law cannot start at zero, so times and frequencies with a min of 0 stay linear.
  row.law = (control.unit == "s" || control.unit == "Hz") && control.min > 0.0 ? pellam::ParamLaw::Log
                                                                               : pellam::ParamLaw::Linear;
  row.blend = positions ? 0 : 2;
  row.digits = 2;
  return row;
}

}  // namespace

bool is_unbound_sound_key(std::string_view name) { return unbound_sound_keys().contains(std::string(name)); }

// Covered means in one of the runs or present in the shared table.
bool is_covered_sound_control(std::string_view name) {
  return is_unbound_sound_key(name) || pellam::param_table_view().find(dotted_key(name)).has_value();
}

const std::vector<pellam::ParamRow>& norb44_sound_rows() {
  static const std::vector<pellam::ParamRow> kRows = [] {
    std::vector<pellam::ParamRow> rows;
    for (const Norb44Row& control : norb44_rows()) {
      // Keeps the Norb44 table's order for the rows that remain.
      if (control.name == "voices_active" || is_route_control(control.name) ||
          is_covered_sound_control(control.name)) {
        continue;
      }
      rows.push_back(sound_row(control));
    }
    return rows;
  }();
  return kRows;
}

}  // namespace engine
