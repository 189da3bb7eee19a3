#include "engine/src/sound/sound_host_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"

namespace engine {
namespace sound_host_values_detail {

constexpr int kRouteSlots = 64;
constexpr std::int64_t kLastSource = static_cast<std::int64_t>(pellam::kModSourceCount);
constexpr std::int64_t kLastDestination = static_cast<std::int64_t>(kRouteDestinationCount) - 1;
constexpr std::int64_t kLastCurve = 7;

constexpr std::array<std::string_view, 8> kCurveNames{"linear", "exp", "log", "s", "invs", "steps4", "steps8", "drawn"};

std::string route_key(int slot, std::string_view member) {
  return "route_" + std::to_string(slot) + "_" + std::string(member);
}

// A route host value as a whole number: absent, negative and NaN give 0.
std::int64_t route_number(const HostValues& values, const std::string& key) {
  const auto it = values.find(key);
  if (it == values.end()) return 0;
  const std::int64_t whole = common::saturating_nearest<std::int64_t>(it->second);
  return whole < 0 ? 0 : whole;
}

// Bipolar: the LFOs through the XY axes (numbers 7 to 34), and the
// performance sources that swing both ways about a centre. The envelopes
// and the other performance sources rise from 0.
constexpr std::array<std::string_view, 4> kBipolarPerformance{"perf.key", "perf.pitchbend", "perf.mpepitch",
                                                              "perf.unisonindex"};

bool source_is_bipolar(std::int64_t source) {
  const auto index = static_cast<std::size_t>(source - 1);
  if (index >= pellam::kSourceLfo1 && index <= pellam::kSourceXyY) return true;
  const std::string_view key = pellam::kModSourceKeys[index];
  return std::find(kBipolarPerformance.begin(), kBipolarPerformance.end(), key) != kBipolarPerformance.end();
}

// Destination name (host spelling, "none" at 0) to its position.
const std::unordered_map<std::string, std::int64_t>& destination_positions() {
  static common::OnceCell<std::unordered_map<std::string, std::int64_t>> cell;
  return cell.get_or_init([] {
    std::unordered_map<std::string, std::int64_t> positions;
    const std::vector<std::string>& names = norb44_route_destinations();
    positions.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) positions.emplace(names[i], static_cast<std::int64_t>(i));
    return positions;
  });
}

// The slot of a route row: a JSON integer 1..64 written without a fraction.
std::optional<int> row_slot(const nlohmann::json& row) {
  const auto it = row.find("slot");
  if (it == row.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto slot = it->get<std::uint64_t>();
    if (slot >= 1 && slot <= kRouteSlots) return static_cast<int>(slot);
    return std::nullopt;
  }
  if (it->is_number_integer()) {
    const auto slot = it->get<std::int64_t>();
    if (slot >= 1 && slot <= kRouteSlots) return static_cast<int>(slot);
  }
  return std::nullopt;
}

std::optional<std::int64_t> row_source(const nlohmann::json& row) {
  const auto it = row.find("src");
  if (it == row.end() || !it->is_string()) return std::nullopt;
  const std::optional<std::uint8_t> source = pellam::mod_source_of_key(it->get_ref<const std::string&>());
  if (!source) return std::nullopt;
  return static_cast<std::int64_t>(*source) + 1;
}

// A destination in either spelling to its position ("none" at 0).
std::optional<std::int64_t> destination_position(std::string_view dst) {
  std::string name(dst);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  const auto& positions = destination_positions();
  const auto found = positions.find(name);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> row_destination(const nlohmann::json& row) {
  const auto it = row.find("dst");
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return destination_position(it->get_ref<const std::string&>());
}

std::int64_t row_curve(const nlohmann::json& row) {
  const auto it = row.find("curve");
  if (it == row.end() || !it->is_string()) return 0;
  const std::optional<std::uint8_t> curve = pellam::route_curve_from_name(it->get_ref<const std::string&>());
  return curve ? static_cast<std::int64_t>(*curve) : 0;
}

}  // namespace sound_host_values_detail

pellam::WorkingDoc sound_doc_from_host(const HostValues& values, const nlohmann::json& stored) {
  pellam::WorkingDoc doc;
  const nlohmann::json upgraded = upgrade_sound_doc(stored);
  if (upgraded.is_object()) {
    for (const auto& [member, value] : upgraded.items()) doc.sections.insert_or_assign(member, value);
  }
  doc.sections.insert_or_assign("routes", route_rows_from_controls(values));
  for (auto& [key, value] : bind_route_controls(values)) {
    // The count of sounding voices is a report of the moment: a Sound
    // saved with it would reopen it only as a note.
    if (key == "voices_active") continue;
    doc.params.insert_or_assign(std::move(key), value);
  }
  // The Sound keys no host parameter carries are kept by the document
  // itself; a stored value of a key the host holds never overrides it.
  if (const auto stored_params = doc.sections.find("params"); stored_params != doc.sections.end()) {
    if (stored_params->second.is_object()) {
      for (const auto& [key, value] : stored_params->second.items()) {
        if (!value.is_number() || !is_document_only_sound_key(key)) continue;
        const double number = value.get<double>();
        if (std::isfinite(number)) doc.params.insert_or_assign(key, number);
      }
    }
    doc.sections.erase(stored_params);
  }
  return doc;
}

std::map<std::string, nlohmann::json> held_sections(const pellam::WorkingDoc& doc) {
  std::map<std::string, nlohmann::json> sections = doc.sections;
  nlohmann::json params = nlohmann::json::object();
  for (const std::string& key : document_only_sound_keys()) {
    const auto found = doc.params.find(key);
    if (found != doc.params.end() && std::isfinite(found->second)) params[key] = found->second;
  }
  if (params.empty()) {
    sections.erase("params");
  } else {
    sections.insert_or_assign("params", std::move(params));
  }
  return sections;
}

bool host_route_destination(std::string_view dst) {
  const std::optional<std::int64_t> position = sound_host_values_detail::destination_position(dst);
  return position && *position != 0;
}

nlohmann::json route_rows_from_controls(const HostValues& values) {
  namespace d = sound_host_values_detail;
  const std::vector<std::string>& destinations = norb44_route_destinations();
  nlohmann::json rows = nlohmann::json::array();
  for (int slot = 1; slot <= d::kRouteSlots; ++slot) {
    const std::int64_t src = d::route_number(values, d::route_key(slot, "src"));
    const std::int64_t dst = d::route_number(values, d::route_key(slot, "dst"));
    const std::int64_t curve = std::min(d::route_number(values, d::route_key(slot, "curve")), d::kLastCurve);
    if (src < 1 || src > d::kLastSource || dst < 1 || dst > d::kLastDestination) continue;
    rows.push_back({
        {"slot", slot},
        {"src", std::string(pellam::kModSourceKeys[static_cast<std::size_t>(src - 1)])},
        {"dst", control_name_for_key(destinations[static_cast<std::size_t>(dst)])},
        {"pol", d::source_is_bipolar(src) ? "bi" : "uni"},
        {"curve", std::string(d::kCurveNames[static_cast<std::size_t>(curve)])},
        {"smooth", nlohmann::json::array({0.0, 0.0})},
        {"mode", "add"},
    });
  }
  return rows;
}

HostValues route_controls_from_rows(const nlohmann::json& routes) {
  namespace d = sound_host_values_detail;
  HostValues out;
  std::array<bool, d::kRouteSlots + 1> marked{};
  if (routes.is_array()) {
    for (const nlohmann::json& row : routes) {
      if (!row.is_object()) continue;
      const std::optional<int> slot = d::row_slot(row);
      if (!slot) continue;
      const std::optional<std::int64_t> src = d::row_source(row);
      const std::optional<std::int64_t> dst = d::row_destination(row);
      if (!src || !dst) continue;
      out.insert_or_assign(d::route_key(*slot, "src"), static_cast<double>(*src));
      out.insert_or_assign(d::route_key(*slot, "dst"), static_cast<double>(*dst));
      out.insert_or_assign(d::route_key(*slot, "curve"), static_cast<double>(d::row_curve(row)));
      marked[static_cast<std::size_t>(*slot)] = true;
    }
  }
  for (int slot = 1; slot <= d::kRouteSlots; ++slot) {
    if (marked[static_cast<std::size_t>(slot)]) continue;
    for (const std::string_view member : {"src", "dst", "curve"}) out.insert_or_assign(d::route_key(slot, member), 0.0);
  }
  return out;
}

nlohmann::json variation_base(const pellam::WorkingDoc& doc) {
  if (const auto it = doc.sections.find("base"); it != doc.sections.end()) return it->second;
  // The state reads its rows from the state table; without it the Sound's
  // own rows would silently drop out of the base.
  ensure_state_param_table();
  return pellam::SoundState::to_json(pellam::SoundState::from_doc(doc));
}

nlohmann::json steps_slot_value(const std::map<std::string, nlohmann::json>& sections, std::string_view owner,
                                std::size_t index) {
  const auto steps = sections.find("steps");
  if (steps == sections.end() || !steps->second.is_object()) return nullptr;
  const auto lane = steps->second.find(owner);
  if (lane == steps->second.end() || !lane->is_object()) return nullptr;
  const auto slots = lane->find("slots");
  if (slots == lane->end() || !slots->is_array() || slots->size() <= index) return nullptr;
  return (*slots)[index];
}

ControlPairs apply_xy_morph(const nlohmann::json& held, const std::unordered_map<std::string, double>& current,
                            double x, double y) {
  ensure_state_param_table();
  const HostValues ordered(current.begin(), current.end());
  const pellam::WorkingDoc doc = sound_doc_from_host(ordered, held);
  const pellam::SoundState now = pellam::SoundState::from_doc(doc);
  const pellam::SoundState base = pellam::SoundState::from_json(variation_base(doc));
  std::vector<nlohmann::json> variations;
  if (const auto it = doc.sections.find("variations"); it != doc.sections.end() && it->second.is_array()) {
    variations.assign(it->second.begin(), it->second.end());
  }
  const pellam::MorphCorners corners = pellam::read_corners(doc.sections);
  const pellam::MorphResult morphed = pellam::morph_states(now, base, variations, corners, x, y);

  ControlPairs out = collect_engine_controls(morphed.state.params, now.params);
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& [slot, row] : morphed.state.routes) rows.push_back(row);
  for (const auto& [key, value] : route_controls_from_rows(rows)) {
    const auto it = ordered.find(key);
    const double was = it == ordered.end() ? 0.0 : it->second;
    // NaN never equals, so a NaN host value is always set again.
    if (!(was == value)) out.emplace_back(key, value);
  }
  return out;
}

}  // namespace engine
