#include "engine/pellam/pellam-model/route_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {

namespace {

// By curve index; "s" and "invs" are two shapes, not one.
constexpr std::array<std::string_view, 8> kRouteCurveNames = {"linear", "exp", "log", "s", "invs", "steps4", "steps8",
                                                              "drawn"};
// By the record's value: pol 1 is bipolar, mode 1 is morph.
constexpr std::array<std::string_view, 2> kRoutePolarityWords = {"uni", "bi"};
constexpr std::array<std::string_view, 2> kRouteModeWords = {"add", "morph"};

// "pol", "curve" and "mode": a text must be one of the words and gives its
// index; a member that is no text at all reads as the first word. -1 for a
// text that is none of them, which spoils the row.
template <std::size_t N>
int route_word(const nlohmann::json& row, const char* name, const std::array<std::string_view, N>& words) {
  const nlohmann::json* member = json_member(row, name);
  if (!member || !member->is_string()) return 0;
  const std::string& word = member->get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<int>(i);
  }
  return -1;
}

// The member, or null when it is absent or null: both read as its default.
const nlohmann::json* route_member(const nlohmann::json& row, const char* name) {
  const nlohmann::json* found = json_member(row, name);
  return found && !found->is_null() ? found : nullptr;
}

// A finite double narrowed to float, saturating at the largest float: a
// narrowing past float's range is undefined, and an infinity would be
// written back as 0, so the row would not read back as the same route.
float route_narrow_to_float(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(x, -kMax, kMax));
}

}  // namespace

std::optional<RouteRecord> read_route_row(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  RouteRecord route;

  const std::optional<std::uint8_t> slot = route_row_slot(row);
  if (!slot) return std::nullopt;
  route.slot = *slot;

  const nlohmann::json* src = json_member(row, "src");
  if (!src || !src->is_string()) return std::nullopt;
  route.src = src->get<std::string>();
  const nlohmann::json* dst = json_member(row, "dst");
  if (!dst || !dst->is_string()) return std::nullopt;
  route.dst = dst->get<std::string>();

  const int pol = route_word(row, "pol", kRoutePolarityWords);
  const int curve = route_word(row, "curve", kRouteCurveNames);
  const int mode = route_word(row, "mode", kRouteModeWords);
  if (pol < 0 || curve < 0 || mode < 0) return std::nullopt;
  route.pol = static_cast<std::uint8_t>(pol);
  route.curve = static_cast<std::uint8_t>(curve);
  route.mode = static_cast<std::uint8_t>(mode);

  if (const nlohmann::json* smooth = route_member(row, "smooth")) {
    if (!smooth->is_array() || smooth->size() != 2) return std::nullopt;
    const FiniteF32 rise = json_finite_f32((*smooth)[0]);
    const FiniteF32 fall = json_finite_f32((*smooth)[1]);
    if (!rise.finite || !fall.finite) return std::nullopt;
    route.smooth = {rise.value, fall.value};
  }

  auto via = json_optional_text(row, "via");
  if (!via) return std::nullopt;
  route.via = std::move(*via);
  auto src_b = json_optional_text(row, "srcB");
  if (!src_b) return std::nullopt;
  route.srcB = std::move(*src_b);

  if (const nlohmann::json* amount = route_member(row, "viaAmt")) {
    const FiniteF32 weight = json_finite_f32(*amount);
    if (!weight.finite) return std::nullopt;
    route.viaAmt = weight.value;
  }
  if (const nlohmann::json* mute = route_member(row, "mute")) {
    if (!mute->is_boolean()) return std::nullopt;
    route.mute = mute->get<bool>();
  }
  return route;
}

nlohmann::json route_row_to_json(const RouteRecord& route) {
  nlohmann::json row = nlohmann::json::object();
  row["slot"] = static_cast<std::int64_t>(route.slot);
  row["src"] = route.src;
  if (route.srcB) row["srcB"] = *route.srcB;
  row["dst"] = route.dst;
  row["pol"] = kRoutePolarityWords[route.pol != 0 ? 1 : 0];
  // A record built in code with an index past the table is written as the
  // plain shape, the one a reader gives a row without a curve.
  row["curve"] = route.curve < kRouteCurveNames.size() ? kRouteCurveNames[route.curve] : kRouteCurveNames[0];
  row["smooth"] = nlohmann::json::array({json_number_from_f32(route.smooth[0]), json_number_from_f32(route.smooth[1])});
  row["via"] = route.via ? nlohmann::json(*route.via) : nlohmann::json(nullptr);
  row["viaAmt"] = json_number_from_f32(route.viaAmt);
  row["mute"] = route.mute;
  row["mode"] = kRouteModeWords[route.mode != 0 ? 1 : 0];
  return row;
}

std::optional<std::uint8_t> route_curve_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRouteCurveNames.size(); ++i) {
    if (kRouteCurveNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, JsonWrongType> json_optional_text(const nlohmann::json& object,
                                                                            std::string_view key) {
  const nlohmann::json* member = json_member(object, key);
  if (!member || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return std::unexpected(JsonWrongType{});
  return std::optional<std::string>(member->get<std::string>());
}

FiniteF32 json_finite_f32(const nlohmann::json& value) {
  if (!value.is_number()) return {};
  const double x = value.get<double>();
  if (!std::isfinite(x)) return {};
  return {true, route_narrow_to_float(x)};
}

bool smooth_pair_in_range(std::span<const nlohmann::json> elements) {
  return std::all_of(elements.begin(), elements.end(), [](const nlohmann::json& element) {
    if (!element.is_number()) return false;
    const double x = element.get<double>();
    return x >= 0.0 && x <= static_cast<double>(kRouteSmoothMax);
  });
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
