#include "engine/src/sound/sound_keys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/design/norb44_sound_rows.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/sound/sound_host_values.h"

namespace engine {
namespace sound_keys_detail {

// The Sound document's engine numbers (Off, Analogue, Wavetable, Sample,
// Harmonic, Modal) as the host's choice positions (Off, Analogue,
// Wavetable, Harmonic, Modal, Sample).
constexpr std::array<double, 6> kHostOfPellamEngine{0.0, 1.0, 2.0, 5.0, 3.0, 4.0};

// Rounded half away from zero into 0..5; NaN and anything below 0 give 0.
std::size_t engine_index(double value) {
  const double whole = common::round_half_away(value);
  if (!(whole > 0.0)) return 0;
  return whole >= 5.0 ? 5 : static_cast<std::size_t>(whole);
}

bool is_engine_key(std::string_view key) { return key.size() > 6 && key.ends_with("_engine"); }

bool is_sound_key(std::string_view host_key) {
  const auto& keys = sound_key_set();
  return !keys.empty() && keys.contains(std::string(host_key));
}

// The Sound's choice rows whose host row holds fewer choices (the Sound
// keeps room for engines, shapes and units to come), with how many it
// holds.
const std::map<std::string, std::uint16_t, std::less<>>& narrower_host_choices() {
  static common::OnceCell<std::map<std::string, std::uint16_t, std::less<>>> cell;
  return cell.get_or_init([] {
    std::map<std::string, std::uint16_t, std::less<>> held;
    for (const pellam::ParamRow& row : pellam::param_table()) {
      if (row.kind != pellam::RowKind::Choice) continue;
      const std::optional<std::string> host = host_key_for_sound_key(row.key);
      if (!host) continue;
      const auto found = std::find_if(norb44_rows().begin(), norb44_rows().end(),
                                      [&](const Norb44Row& r) { return r.name == *host; });
      if (found == norb44_rows().end() || found->unit != "positions" || found->min != 0.0 ||
          !(found->max >= 0.0)) {
        continue;
      }
      const double count = std::floor(found->max) + 1.0;
      if (count < std::floor(row.max) + 1.0) held.emplace(row.key, static_cast<std::uint16_t>(count));
    }
    return held;
  });
}

std::optional<std::uint16_t> host_choice_count(std::string_view sound_key) {
  const auto& held = narrower_host_choices();
  const auto found = held.find(sound_key);
  if (found == held.end()) return std::nullopt;
  return found->second;
}

}  // namespace sound_keys_detail

bool is_route_control(std::string_view key) {
  return key.size() >= 6 && key.starts_with("route_") &&
         (key.ends_with("_src") || key.ends_with("_dst") || key.ends_with("_curve"));
}

// The Sound's own rows for the host parameters are made with the design's
// rows; they are exactly the keys is_extra_state_key accepts, in host table
// order (the tests hold the two together).
// The host holds a route in three values per slot, and only to the
// destinations its list names: the commands must know before any runs.
// Likewise a Sound's choice the host cannot hold is heard as the host's
// last: an opened Sound is told so.
void ensure_state_param_table() {
  pellam::init_state_param_table(norb44_sound_rows());
  pellam::set_route_destination_filter(&host_route_destination);
  pellam::set_host_choice_count(&sound_keys_detail::host_choice_count);
}

bool is_extra_state_key(std::string_view host_key) {
  if (sound_keys_detail::is_sound_key(host_key)) return false;
  if (host_key == "voices_active") return false;
  return !is_route_control(host_key);
}

std::string control_name_for_key(std::string_view host_key) {
  if (sound_keys_detail::is_sound_key(host_key)) return dotted_key(host_key);
  return std::string(host_key);
}

std::optional<std::string> host_key_for_sound_key(std::string_view sound_key) {
  std::string wanted(sound_key);
  for (char& c : wanted) {
    if (c == '.') c = '_';
  }
  for (const Norb44Row& row : norb44_rows()) {
    if (row.name.size() == wanted.size() && row.name == wanted) return row.name;
  }
  return std::nullopt;
}

const std::vector<std::string>& document_only_sound_keys() {
  static common::OnceCell<std::vector<std::string>> cell;
  return cell.get_or_init([] {
    std::vector<std::string> keys;
    for (const pellam::ParamRow& row : pellam::param_table()) {
      if (!host_key_for_sound_key(row.key)) keys.push_back(row.key);
    }
    return keys;
  });
}

bool is_document_only_sound_key(std::string_view sound_key) {
  const std::vector<std::string>& keys = document_only_sound_keys();
  return std::find(keys.begin(), keys.end(), sound_key) != keys.end();
}

double pellam_engine_of_host(double host_choice) {
  return static_cast<double>(engine_choice_to_code(host_choice));
}

double host_engine_of_pellam(double pellam_engine) {
  return sound_keys_detail::kHostOfPellamEngine[sound_keys_detail::engine_index(pellam_engine)];
}

std::optional<std::pair<std::string, double>> engine_control_pair(std::string_view sound_key, double value) {
  std::optional<std::string> host = host_key_for_sound_key(sound_key);
  if (!host) return std::nullopt;
  if (sound_keys_detail::is_engine_key(*host)) value = host_engine_of_pellam(value);
  return std::pair<std::string, double>{std::move(*host), value};
}

ControlPairs bind_route_controls(const HostValues& values) {
  ControlPairs out;
  out.reserve(values.size());
  for (const auto& [name, value] : values) {
    if (is_route_control(name)) continue;
    const double bound = sound_keys_detail::is_engine_key(name) ? pellam_engine_of_host(value) : value;
    out.emplace_back(control_name_for_key(name), bound);
  }
  return out;
}

ControlPairs collect_engine_controls(const std::map<std::string, double>& values,
                                     const std::map<std::string, double>& reference) {
  ControlPairs out;
  for (const auto& [key, value] : values) {
    // A NaN on either side never compares equal, so it always counts.
    if (const auto it = reference.find(key); it != reference.end() && it->second == value) continue;
    if (std::optional<std::pair<std::string, double>> pair = engine_control_pair(key, value)) {
      out.push_back(std::move(*pair));
    }
  }
  return out;
}

}  // namespace engine
