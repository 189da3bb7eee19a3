#include "engine/pellam/pellam-model/route_record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {

namespace {

// By curve index; "s" and "invs" are two shapes, not one.
constexpr std::array<std::string_view, 8> kRouteCurveNames = {"linear", "exp", "log", "s", "invs", "steps4", "steps8",
                                                              "drawn"};

// A member that is absent or null reads as its default; `value` is then
// null.
struct RouteMember {
  const nlohmann::json* value = nullptr;
};

RouteMember route_member(const nlohmann::json& row, const char* name) {
  const auto found = row.find(name);
  if (found == row.end() || found->is_null()) return {};
  return {&*found};
}

// A finite double narrowed to float; one beyond float's range becomes the
// infinity of its sign instead of relying on the narrowing itself.
float route_narrow_to_float(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (x > kMax) return std::numeric_limits<float>::infinity();
  if (x < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

std::optional<float> route_finite_float(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double x = value.get<double>();
  if (!std::isfinite(x)) return std::nullopt;
  return route_narrow_to_float(x);
}

// "via" and "srcB": absent or null is none, a text is taken, anything else
// spoils the row.
bool read_route_text(const nlohmann::json& row, const char* name, std::optional<std::string>& out) {
  const RouteMember member = route_member(row, name);
  if (!member.value) return true;
  if (!member.value->is_string()) return false;
  out = member.value->get<std::string>();
  return true;
}

}  // namespace

std::optional<RouteRecord> read_route_row(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  RouteRecord route;

  const std::optional<std::uint8_t> slot = route_row_slot(row);
  if (!slot) return std::nullopt;
  route.slot = *slot;

  const auto src = row.find("src");
  if (src == row.end() || !src->is_string()) return std::nullopt;
  route.src = src->get<std::string>();
  const auto dst = row.find("dst");
  if (dst == row.end() || !dst->is_string()) return std::nullopt;
  route.dst = dst->get<std::string>();

  // "pol", "curve" and "mode": a text must be one of the words; a member that
  // is no text at all reads as the default.
  if (const auto pol = row.find("pol"); pol != row.end() && pol->is_string()) {
    const std::string& word = pol->get_ref<const std::string&>();
    if (word == "bi") {
      route.pol = 1;
    } else if (word != "uni") {
      return std::nullopt;
    }
  }
  if (const auto curve = row.find("curve"); curve != row.end() && curve->is_string()) {
    const std::string& word = curve->get_ref<const std::string&>();
    std::size_t index = 0;
    while (index < kRouteCurveNames.size() && kRouteCurveNames[index] != word) ++index;
    if (index == kRouteCurveNames.size()) return std::nullopt;
    route.curve = static_cast<std::uint8_t>(index);
  }

  if (const RouteMember smooth = route_member(row, "smooth"); smooth.value) {
    if (!smooth.value->is_array() || smooth.value->size() != 2) return std::nullopt;
    const auto rise = route_finite_float((*smooth.value)[0]);
    const auto fall = route_finite_float((*smooth.value)[1]);
    if (!rise || !fall) return std::nullopt;
    route.smooth = {*rise, *fall};
  }

  if (!read_route_text(row, "via", route.via)) return std::nullopt;
  if (!read_route_text(row, "srcB", route.srcB)) return std::nullopt;

  if (const RouteMember amount = route_member(row, "viaAmt"); amount.value) {
    const auto weight = route_finite_float(*amount.value);
    if (!weight) return std::nullopt;
    route.viaAmt = *weight;
  }
  if (const RouteMember mute = route_member(row, "mute"); mute.value) {
    if (!mute.value->is_boolean()) return std::nullopt;
    route.mute = mute.value->get<bool>();
  }
  if (const auto mode = row.find("mode"); mode != row.end() && mode->is_string()) {
    const std::string& word = mode->get_ref<const std::string&>();
    if (word == "morph") {
      route.mode = 1;
    } else if (word != "add") {
      return std::nullopt;
    }
  }
  return route;
}

nlohmann::json route_row_to_json(const RouteRecord& route) {
  nlohmann::json row = nlohmann::json::object();
  row["slot"] = static_cast<std::int64_t>(route.slot);
  row["src"] = route.src;
  if (route.srcB) row["srcB"] = *route.srcB;
  row["dst"] = route.dst;
  row["pol"] = route.pol != 0 ? "bi" : "uni";
  // A record built in code with an index past the table is written as the
  // plain shape, the one a reader gives a row without a curve.
  row["curve"] = route.curve < kRouteCurveNames.size() ? kRouteCurveNames[route.curve] : kRouteCurveNames[0];
  row["smooth"] = nlohmann::json::array({json_number_from_f32(route.smooth[0]), json_number_from_f32(route.smooth[1])});
  row["via"] = route.via ? nlohmann::json(*route.via) : nlohmann::json(nullptr);
  row["viaAmt"] = json_number_from_f32(route.viaAmt);
  row["mute"] = route.mute;
  row["mode"] = route.mode != 0 ? "morph" : "add";
  return row;
}

nlohmann::json json_number_from_f32(float x) {
  if (!std::isfinite(x)) return static_cast<std::int64_t>(0);
  if (std::trunc(x) == x && std::fabs(x) < 1e7f) return static_cast<std::int64_t>(x);
  // The shortest text that reads back to the same float, read as a double,
  // so that the document carries 0.1 and not the float's exact widening.
  std::array<char, 32> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), x);
  double value = 0.0;
  std::from_chars(text.data(), written.ptr, value);
  return value;
}

}  // namespace pellam
