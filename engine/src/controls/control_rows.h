#pragma once
// Shared recipes of the control tables and of the voices that read them:
// static rows into controls, name lists into position texts, stated lists
// cut into pieces, and groups of controls read into values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/control.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// Which wording a table's controls carry about where their range came from.
enum class RowsVariant : std::uint8_t {
  Plain,   // "no {label} found in the manual model"
  Norb44,  // an original design without a manual
};

// One control per row, in row order. `features` is the build-feature word;
// only the Norb44 variant reads it (without "filter_types" the two filter
// type rows offer three positions).
std::vector<Control> controls_from_rows(std::span<const ControlRow> rows, std::string_view provenance,
                                        RowsVariant variant, std::uint32_t features = 0);

// "0, SAW", "1, PULSE", ...
std::vector<std::string> numbered_options(std::span<const std::string_view> names);

// Pieces between "/" and ",", trimmed, empty pieces dropped.
std::vector<std::string> split_stated_list(std::string_view text);
// Pieces between ",", trimmed, empty pieces dropped.
std::vector<std::string> split_commas(std::string_view text);

// "8-foot range data" for "08'" (trailing apostrophes dropped, then an
// unsigned decimal with an optional '+'); none when the text is no number.
std::optional<std::string> foot_range_name(std::string_view footage);
// Each stop's stated volts: its "…-foot range data", or "lowest F key CV data
// with {text} transpose", read with `stated_value` from the design's figures.
std::vector<std::optional<StatedValue>> foot_range_values(std::span<const std::string_view> footages,
                                                         std::span<const StatedFigure> figures);
std::vector<std::optional<StatedValue>> transpose_cv_values(std::span<const std::string_view> texts,
                                                           std::span<const StatedFigure> figures);

// Each name mapped to control_value under the overrides; a repeated name
// keeps its later value.
ControlValues named_control_values(std::span<const std::string_view> names,
                                   std::span<const Control> controls, const ControlValues& overrides);

inline constexpr std::size_t kRouteCount = 64;

struct RouteSpec {
  std::size_t source = 0;
  std::size_t destination = 0;
  double amount = 0.0;

  bool operator==(const RouteSpec&) const = default;
};

// The curve index 0..7 of routes 1 to 64 ("route_{n}_curve"). No allocation.
std::array<std::size_t, kRouteCount> route_curves(std::span<const Control> controls,
                                                  const ControlValues& overrides);
// Source "route_{n}_src", destination "route_{n}_dst", amount "mod_{n}_amount".
// No allocation.
std::array<RouteSpec, kRouteCount> route_specs(std::span<const Control> controls,
                                               const ControlValues& overrides);

inline constexpr std::size_t kStationPartCount = 8;
inline constexpr std::size_t kStationPartRowCount = 20;
// Each part's control names, part 1 first, each part's in the order of the
// Station table's part rows: `station_part_names` of the Station table
// (engine/src/tables/station.h) makes them, and the settings below read
// them by that order.
using StationPartNames = std::array<std::array<std::string, kStationPartRowCount>, kStationPartCount>;

struct StationPartSettings {
  std::size_t wave1 = 0;  // 0..31
  std::size_t wave2 = 0;
  bool osc_mode = false;
  double mix2 = 0.0;
  double detune2 = 0.0;
  double level = 0.0;
  double pan = 0.0;
  double low = 0.0;   // whole number
  double high = 0.0;  // whole number
  std::size_t fx = 0;  // 0..2
  double tone = 0.0;
  double bright = 0.0;
  double res = 0.0;
  double env_amount = 0.0;
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;
  bool mute = false;
  bool solo = false;
};

std::array<StationPartSettings, kStationPartCount> station_part_settings(
    std::span<const Control> controls, const ControlValues& overrides, const StationPartNames& names);

// n arrays [0, 0].
nlohmann::json zero_pairs(std::size_t n);
// "pitch" lanes hold [v, 0] pairs, other lanes plain numbers; a value that
// is not finite is null.
nlohmann::json lane_values_json(std::string_view lane, std::span<const float> values);

// Some row of the lists is named exactly `name`; lists are walked in order.
bool list_has_name(std::initializer_list<std::span<const ControlRow>> lists, std::string_view name);

}  // namespace engine
