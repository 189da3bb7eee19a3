#pragma once
// The compact state of a Sound that the Variations, the XY morph, the dice
// and the randomiser compute with: one value per state row of the parameter
// table, the route rows by slot and the material assignments by owner. Also
// the quantiser that brings a number into what its row allows.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// A value: copies are deep and keep no link to the document they came from.
struct SoundState {
  // One value per state row, keys in byte order.
  std::map<std::string, double> params;
  // The route rows exactly as the document stores them, by slot 1..64.
  std::map<std::uint8_t, nlohmann::json> routes;
  // Material target to material id.
  std::map<std::string, std::string> assign;

  // Every state row at the table's default (not quantised).
  static SoundState from_defaults();
  // The document's values where finite, else defaults, each quantised; the
  // routes and assignments its sections hold.
  static SoundState from_doc(const WorkingDoc& doc);
  // A stored state body {"assign", "params", "routes"}; anything unreadable
  // in it is passed over, a value that is no object gives the defaults.
  static SoundState from_json(const nlohmann::json& value);
  // The base with an overlay laid over it; an overlay never moves the XY pad.
  static SoundState apply_json(const SoundState& base, const nlohmann::json& overlay);
  // {"assign", "params" (floats, null when not finite), "routes" by slot}.
  static nlohmann::json to_json(const SoundState& state);
  // The state's value, else the table row's default, else 0.
  static double value_of(const SoundState& state, std::string_view key);
  // Per XY corner: its state differs from current in some structural row
  // that is not state-only (a NaN counts as different). Built with the
  // morph, in morph.cpp.
  static std::array<bool, 4> held_corners(const SoundState& current, const SoundState& base,
                                          std::span<const nlohmann::json> variations,
                                          const std::array<std::uint8_t, 4>& corners);
};

// The rows a state is made of: the state table once the engine has set it
// (the Pellam rows and then the plug-in's own), else the global table. Every
// walk over a state's rows goes through this, so that no part of the Sound
// (a Variation, a recall, the morph) drops the plug-in's own rows.
std::span<const ParamRow> state_table_rows();

// Whether a row of the global table is one of the state's rows: all but the
// rows kept outside the Sound (the render settings).
bool is_state_row(const ParamRow& row);

// NaN takes the row's default; a switch thresholds at 0.5; a choice rounds
// halves away from zero into 0..max; a range row clamps, except that a row
// whose law has 0 as off gives 0 for anything not above 0.
double quantise_param(const ParamRow& row, double x);
// The control position of a plain value, quantised first; and the plain
// value of a control position, quantised after.
double param_to_unit(const ParamRow& row, double x);
double param_from_unit(const ParamRow& row, double u);

// The route rows of a "routes" section by slot (nullptr: none). Rows without
// a whole slot 1..64 and bare {"slot": n} marks are passed over; a later row
// of one slot replaces an earlier one.
std::map<std::uint8_t, nlohmann::json> read_routes(const nlohmann::json* value);
// The text members of an "assign" section, owner to material id.
std::map<std::string, std::string> read_assign(const nlohmann::json* value);

// "xy.x", "xy.y" and "xy.mode": the pad's position and mode, which belong
// to the live performance and which no overlay moves.
bool is_xy_pad_key(std::string_view key);

// Copies the live XY pad position and mode into the target, key by key
// where the live state holds them.
void keep_xy_position(SoundState& target, const SoundState& live);

// The corners in the order leftover percent points go to them: larger
// remainder share - whole first, the lower index first among equals.
std::array<std::uint8_t, 4> corner_remainder_order(const std::array<double, 4>& shares,
                                                   const std::array<std::uint32_t, 4>& whole);

}  // namespace pellam
