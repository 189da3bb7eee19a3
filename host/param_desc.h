#pragma once
// One row of the plug-in's parameter table, the rule that makes any value
// valid for a row, and the linear mapping between a row's plain values and
// the host's normalised 0..1.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

enum class ParamKind : std::uint8_t { Continuous = 0, Toggle = 1, Choice = 2 };

// The group of the plug-in's own rows (host MIDI, clock, trim, release,
// age): settings of the instance, not of the sound.
inline constexpr std::string_view kServiceGroup = "service";

// Field order is also the order of the row's JSON form.
struct ParamDesc {
  // Equals the row's index in its table; a row is valid for index n only
  // when its id is n.
  std::uint32_t id = 0;
  std::string key;
  std::string name;
  std::string group;
  std::string unit;
  // Both finite, min <= max.
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  ParamKind kind = ParamKind::Continuous;
  std::uint32_t steps = 0;
  bool bypass = false;
  // Carried for Audio Unit hosts only.
  std::uint32_t au_unit = 0;
  // A choice or toggle row's name of each position from min to max, as the
  // product names them for its panel; empty when it names none. The host's
  // texts stay what they are: generic editors and automation lanes show
  // those.
  std::vector<std::string> labels;
  std::function<std::string(double)> to_text;
  std::function<std::optional<double>(std::string_view)> from_text;
};

// The first row whose key is `key`, byte for byte; null when none. A linear
// scan: callers that need a row often keep it.
const ParamDesc* find_param_row(std::span<const ParamDesc> rows, std::string_view key);

// A value valid for the row: non-finite values take the default first; a
// toggle is 1 from 0.5 up, else 0, whatever its range; a choice rounds half
// away from zero, then clamps; a continuous row clamps.
double param_clamp(const ParamDesc& row, double value);

// The row's own text of a plain value: its to_text, else the bare number.
std::string param_value_text(const ParamDesc& row, double plain);

// (param_clamp(plain) - min) / (max - min), or 0 when min == max. An index
// that names no valid row gives 0.
double param_to_normalized(std::span<const ParamDesc> rows, std::uint32_t index, double plain);
// param_clamp(min + (max - min) * t) with t the normalised value clamped to
// [0, 1] (0 when not finite). An index that names no valid row gives 0.
double param_from_normalized(std::span<const ParamDesc> rows, std::uint32_t index,
                             double normalized);

// One entry per row: the given value, else the row default, through
// param_clamp. Keys that no row has are dropped.
std::map<std::string, double> normalize_params(std::span<const ParamDesc> rows,
                                               const std::map<std::string, double>& params);

// One (key, value) per row in table order: the given value, else the row
// default, not clamped.
std::vector<std::pair<std::string, double>> param_pairs(
    std::span<const ParamDesc> rows, const std::map<std::string, double>& params);

}  // namespace host
