// HostEngine: loading presets by name, connecting and disconnecting cables.

#include "host/host_engine.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

namespace host {

std::expected<std::uint64_t, std::string> HostEngine::load_preset(std::string_view name) {
  // A product table would turn this into a browse run; none is registered.
  const auto preset =
      std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) { return p.name == name; });
  if (preset == presets_.end()) {
    return std::unexpected(fmt::format("no preset named {}", name));
  }

  std::map<std::string, double> before;
  std::uint64_t seq = 0;
  ChangeEvent event;
  {
    auto inner = lock_inner();
    const PluginState snapshot = snapshot_state(*inner);
    before = snapshot.params;
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : preset->params) {
      params[key] = value;
    }
    nlohmann::json payload = nlohmann::json::object();
    payload["name"] = preset->name;
    payload["params"] = std::move(params);
    payload["cables"] = preset->cables ? json_array_from_cables(*preset->cables) : nlohmann::json(nullptr);
    payload["prev"] = snapshot.to_json_value();
    auto applied = apply_command(*inner, "preset.load", true, std::move(payload), Source::Preset);
    if (!applied) {
      return std::unexpected(applied.error());
    }
    seq = *applied;
    // The preset replaces every value, so nothing held live or in a gesture
    // survives it (and nothing of it is committed).
    inner->live_values.clear();
    inner->gestures.clear();
    event = push_state_to_audio(*inner, Source::Preset, std::nullopt);
  }
  notify_change(event);
  report_host_edits(before);
  return seq;
}

std::expected<std::uint64_t, std::string> HostEngine::connect_cable(std::string_view from, std::string_view to,
                                                                    std::uint8_t c, Source source) {
  std::uint64_t seq = 0;
  ChangeEvent event;
  {
    auto inner = lock_inner();
    nlohmann::json payload{{"from", from}, {"to", to}, {"c", c}};
    auto applied = apply_command(*inner, "cable.connect", true, std::move(payload), source);
    if (!applied) {
      return std::unexpected(applied.error());
    }
    seq = *applied;
    event = push_state_to_audio(*inner, source, std::nullopt);
  }
  notify_change(event);
  return seq;
}

std::expected<std::uint64_t, std::string> HostEngine::disconnect_cable(std::string_view from, std::string_view to,
                                                                       Source source) {
  std::uint64_t seq = 0;
  ChangeEvent event;
  {
    auto inner = lock_inner();
    const PluginState snapshot = snapshot_state(*inner);
    const auto found = std::find_if(snapshot.cables.begin(), snapshot.cables.end(),
                                    [&](const Cable& cable) { return cable.from == from && cable.to == to; });
    if (found == snapshot.cables.end()) {
      return std::unexpected(fmt::format("{} -> {} is not patched", from, to));
    }
    // The tag and the position let undo put the cable back as it was.
    nlohmann::json payload{{"from", from},
                           {"to", to},
                           {"c", found->c},
                           {"index", static_cast<std::uint64_t>(found - snapshot.cables.begin())}};
    auto applied = apply_command(*inner, "cable.disconnect", true, std::move(payload), source);
    if (!applied) {
      return std::unexpected(applied.error());
    }
    seq = *applied;
    event = push_state_to_audio(*inner, source, std::nullopt);
  }
  notify_change(event);
  return seq;
}

}  // namespace host
