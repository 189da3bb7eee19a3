#include "engine/src/controls/control_rows.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

namespace {

std::string source_text(RowsVariant variant, std::string_view label) {
  const std::string l(label);
  switch (variant) {
    case RowsVariant::Norb44:
      return "no " + l + " found in a manual: the Norb44 has none";
    case RowsVariant::Plain:
      break;
  }
  return "no " + l + " found in the manual model";
}

std::vector<std::string> split_at_any(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t cut = text.find_first_of(separators);
    const std::string_view piece = trim_white_space(text.substr(0, cut));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return pieces;
}

// An unsigned 32-bit decimal: digits and one optional leading '+'.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "{head}{n}{tail}" into a fixed buffer: the route readers run per block.
class RouteName {
 public:
  RouteName(std::string_view head, std::size_t n, std::string_view tail) {
    char* at = std::copy(head.begin(), head.end(), buffer_.data());
    at = std::to_chars(at, buffer_.data() + buffer_.size(), n).ptr;
    at = std::copy(tail.begin(), tail.end(), at);
    size_ = static_cast<std::size_t>(at - buffer_.data());
  }
  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  std::array<char, 32> buffer_{};
  std::size_t size_ = 0;
};

double route_value(std::span<const Control> controls, const ControlValues& overrides,
                   std::string_view head, std::size_t n, std::string_view tail) {
  return control_value(controls, RouteName(head, n, tail).view(), overrides);
}

// Rounded, negative taken as 0; no upper bound.
std::size_t route_index(double x) {
  const double r = common::round_half_away(x);
  if (!(r > 0.0)) return 0;
  return r >= 1e18 ? static_cast<std::size_t>(1e18) : static_cast<std::size_t>(r);
}

}  // namespace

std::vector<Control> controls_from_rows(std::span<const ControlRow> rows, std::string_view provenance,
                                        RowsVariant variant, std::uint32_t features) {
  const bool three_filter_types =
      variant == RowsVariant::Norb44 && !build_feature_on(features, "filter_types");
  std::vector<Control> controls;
  controls.reserve(rows.size());
  for (const ControlRow& row : rows) {
    Control c;
    c.name = intern_control_name(row.name);
    c.label = std::string(row.label);
    c.unit = std::string(row.unit);
    c.min = row.min;
    c.max = row.max;
    c.default_value = row.default_value;
    c.source = source_text(variant, row.label);
    std::string_view help = row.help;
    if (three_filter_types && (row.name == "a_f_type" || row.name == "b_f_type")) {
      c.max = kThreeFilterTypesMax;
      help = kThreeFilterTypesHelp;
    }
    c.note = std::string(provenance) + "; " + std::string(help);
    controls.push_back(std::move(c));
  }
  return controls;
}

std::vector<std::string> numbered_options(std::span<const std::string_view> names) {
  std::vector<std::string> options;
  options.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    options.push_back(std::to_string(i) + ", " + std::string(names[i]));
  }
  return options;
}

std::vector<std::string> split_stated_list(std::string_view text) { return split_at_any(text, "/,"); }

std::vector<std::string> split_commas(std::string_view text) { return split_at_any(text, ","); }

std::optional<std::string> foot_range_name(std::string_view footage) {
  while (footage.ends_with('\'')) footage.remove_suffix(1);
  const auto feet = parse_unsigned(trim_white_space(footage));
  if (!feet) return std::nullopt;
  return std::to_string(*feet) + "-foot range data";
}

std::vector<std::optional<StatedValue>> foot_range_values(std::span<const std::string_view> footages,
                                                         std::span<const StatedFigure> figures) {
  std::vector<std::optional<StatedValue>> out;
  out.reserve(footages.size());
  for (const std::string_view footage : footages) {
    const auto name = foot_range_name(footage);
    if (!name) {
      out.emplace_back();
      continue;
    }
    const std::string_view names[] = {*name};
    out.push_back(stated_value(figures, names));
  }
  return out;
}

std::vector<std::optional<StatedValue>> transpose_cv_values(std::span<const std::string_view> texts,
                                                           std::span<const StatedFigure> figures) {
  std::vector<std::optional<StatedValue>> out;
  out.reserve(texts.size());
  for (const std::string_view text : texts) {
    const std::string name = "lowest F key CV data with " + std::string(text) + " transpose";
    const std::string_view names[] = {name};
    out.push_back(stated_value(figures, names));
  }
  return out;
}

ControlValues named_control_values(std::span<const std::string_view> names,
                                   std::span<const Control> controls, const ControlValues& overrides) {
  ControlValues out;
  for (const std::string_view name : names) {
    out.insert_or_assign(std::string(name), control_value(controls, name, overrides));
  }
  return out;
}

std::array<std::size_t, kRouteCount> route_curves(std::span<const Control> controls,
                                                  const ControlValues& overrides) {
  std::array<std::size_t, kRouteCount> curves{};
  for (std::size_t i = 0; i < kRouteCount; ++i) {
    curves[i] = read_position(route_value(controls, overrides, "route_", i + 1, "_curve"), 0, 7);
  }
  return curves;
}

std::array<RouteSpec, kRouteCount> route_specs(std::span<const Control> controls,
                                               const ControlValues& overrides) {
  std::array<RouteSpec, kRouteCount> specs{};
  for (std::size_t i = 0; i < kRouteCount; ++i) {
    specs[i].source = route_index(route_value(controls, overrides, "route_", i + 1, "_src"));
    specs[i].destination = route_index(route_value(controls, overrides, "route_", i + 1, "_dst"));
    specs[i].amount = route_value(controls, overrides, "mod_", i + 1, "_amount");
  }
  return specs;
}

std::array<StationPartSettings, kStationPartCount> station_part_settings(
    std::span<const Control> controls, const ControlValues& overrides, const StationPartNames& names) {
  std::array<StationPartSettings, kStationPartCount> parts{};
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    const auto& row = names[p];
    const auto v = [&](std::size_t r) { return control_value(controls, row[r], overrides); };
    StationPartSettings& s = parts[p];
    s.wave1 = read_position(v(0), 0, 31);
    s.wave2 = read_position(v(1), 0, 31);
    s.osc_mode = read_flag(v(2));
    s.mix2 = clamp_to(v(3), 0.0, 1.0);
    s.detune2 = v(4);
    s.level = clamp_to(v(5), 0.0, 1.0);
    s.pan = clamp_to(v(6), -1.0, 1.0);
    s.low = round_half_away(v(7));
    s.high = round_half_away(v(8));
    s.fx = read_position(v(9), 0, 2);
    s.tone = clamp_to(v(10), -1.0, 1.0);
    s.bright = clamp_to(v(11), 0.0, 1.0);
    s.res = clamp_to(v(12), 0.0, 1.0);
    s.env_amount = clamp_to(v(13), 0.0, 1.0);
    s.attack = v(14);
    s.decay = v(15);
    s.sustain = clamp_to(v(16), 0.0, 1.0);
    s.release = v(17);
    s.mute = read_flag(v(18));
    s.solo = read_flag(v(19));
  }
  return parts;
}

nlohmann::json zero_pairs(std::size_t n) {
  nlohmann::json pairs = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) pairs.push_back(nlohmann::json::array({0, 0}));
  return pairs;
}

nlohmann::json lane_values_json(std::string_view lane, std::span<const float> values) {
  const bool pitch = lane == "pitch";
  nlohmann::json out = nlohmann::json::array();
  for (const float value : values) {
    const double v = value;
    nlohmann::json number = std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
    if (pitch) {
      out.push_back(nlohmann::json::array({std::move(number), 0}));
    } else {
      out.push_back(std::move(number));
    }
  }
  return out;
}

bool list_has_name(std::initializer_list<std::span<const ControlRow>> lists, std::string_view name) {
  for (const auto& rows : lists) {
    for (const ControlRow& row : rows) {
      if (row.name == name) return true;
    }
  }
  return false;
}

}  // namespace engine
