// HostEngine: loading presets by name, connecting and disconnecting cables.

#include "host/host_engine.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "host/journal.h"
#include "host/journal_browse.h"

namespace host {

// A preset is a sound: the plug-in's own settings (host MIDI, clock, trim,
// release, age) are the user's, and stay as they are.
void HostEngine::keep_service_rows(const std::map<std::string, double>& now,
                                   std::map<std::string, double>& preset) const {
  for (const ParamDesc& row : rows_) {
    if (row.group != kServiceGroup) continue;
    if (const auto kept = now.find(row.key); kept != now.end()) preset[row.key] = kept->second;
  }
}

std::expected<std::uint64_t, std::string> HostEngine::load_preset(std::string_view name) {
  if (product_table_) {
    // The product's own presets, loaded as a direct Sound load.
    std::optional<PluginState> state = product_table_->find_preset(name);
    if (!state) return std::unexpected(fmt::format("no preset named {}", name));
    keep_service_rows(current_state().params, state->params);
    auto loaded = browse_load_sound(*this, *product_table_, SoundLoad{std::string(name), std::move(*state), {}}, false);
    if (!loaded) return std::unexpected(host_error_text(loaded.error()));
    return loaded->seq;
  }
  const auto preset =
      std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) { return p.name == name; });
  if (preset == presets_.end()) {
    return std::unexpected(fmt::format("no preset named {}", name));
  }

  std::map<std::string, double> before;
  const auto payload_of = [&](Inner& inner) -> std::expected<nlohmann::json, std::string> {
    const PluginState snapshot = snapshot_state(inner);
    before = snapshot.params;
    std::map<std::string, double> values = preset->params;
    keep_service_rows(snapshot.params, values);
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : values) {
      params[key] = value;
    }
    nlohmann::json payload = nlohmann::json::object();
    payload["name"] = preset->name;
    payload["params"] = std::move(params);
    payload["cables"] = preset->cables ? json_array_from_cables(*preset->cables) : nlohmann::json(nullptr);
    payload["prev"] = snapshot.to_json_value();
    return payload;
  };
  // The preset replaces every value, so nothing held live or in a gesture
  // survives it (and nothing of it is committed).
  const auto after = [](ValueMap& live_values, ValueMap& gestures) {
    live_values.clear();
    gestures.clear();
  };
  auto committed = commit_edit("preset.load", Source::Preset, payload_of, after);
  if (!committed) {
    return std::unexpected(committed.error());
  }
  report_host_edits(before);
  return committed->seq;
}

std::expected<std::uint64_t, std::string> HostEngine::connect_cable(std::string_view from, std::string_view to,
                                                                    std::uint8_t c, Source source) {
  auto committed = commit_edit("cable.connect", source, [&](Inner&) -> std::expected<nlohmann::json, std::string> {
    return nlohmann::json{{"from", from}, {"to", to}, {"c", c}};
  });
  if (!committed) {
    return std::unexpected(committed.error());
  }
  return committed->seq;
}

std::expected<std::uint64_t, std::string> HostEngine::disconnect_cable(std::string_view from, std::string_view to,
                                                                       Source source) {
  const auto payload_of = [&](Inner& inner) -> std::expected<nlohmann::json, std::string> {
    const PluginState snapshot = snapshot_state(inner);
    const auto found = std::find_if(snapshot.cables.begin(), snapshot.cables.end(),
                                    [&](const Cable& cable) { return cable.from == from && cable.to == to; });
    if (found == snapshot.cables.end()) {
      return std::unexpected(fmt::format("{} -> {} is not patched", from, to));
    }
    // The tag and the position let undo put the cable back as it was.
    return nlohmann::json{{"from", from},
                          {"to", to},
                          {"c", found->c},
                          {"index", static_cast<std::uint64_t>(found - snapshot.cables.begin())}};
  };
  auto committed = commit_edit("cable.disconnect", source, payload_of);
  if (!committed) {
    return std::unexpected(committed.error());
  }
  return committed->seq;
}

}  // namespace host
