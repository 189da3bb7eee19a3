#include "host/journal_browse.h"

#include <utility>

#include <fmt/format.h>

namespace host {
namespace {

constexpr std::int32_t kBrowseUnknownMethodCode = -32601;

nlohmann::json object_or_empty(const nlohmann::json& value) {
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

HostError browse_unknown_method_error() {
  return HostError{fmt::format("unknown method {}", kBrowseLoadMethod), HostErrorKind::UnknownMethod,
                   kBrowseUnknownMethodCode};
}

HostError engine_closing_error() {
  return HostError{"the engine is closing", HostErrorKind::InvalidParams, kInvalidParamsCode};
}

HostError browse_group_open_error() {
  return HostError{"a group is open: close it before loading a Sound", HostErrorKind::InvalidParams,
                   kInvalidParamsCode};
}

BrowseSummary browse_summary_of(const BrowseRun& run) { return BrowseSummary{run.count, run.name}; }

void browse_preview(std::optional<BrowseRun>& run, const PluginState& heard, PluginState loaded,
                    std::string name, std::vector<std::string> notes) {
  if (!run) {
    run = BrowseRun{heard, std::move(loaded), std::move(name), std::move(notes), 1};
    return;
  }
  run->current = std::move(loaded);
  run->name = std::move(name);
  run->notes = std::move(notes);
  run->count += 1;
}

BrowseRun direct_load_record(const std::optional<BrowseRun>& taken, const PluginState& heard, PluginState loaded,
                             std::string name, std::vector<std::string> notes) {
  return BrowseRun{taken ? taken->prev : heard, std::move(loaded), std::move(name), std::move(notes),
                   taken ? taken->count + 1 : 1};
}

nlohmann::json browse_run_params(const BrowseRun& run) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, value] : run.current.params) {
    params[key] = value;
  }
  nlohmann::json out = nlohmann::json::object();
  out["name"] = run.name;
  out["params"] = std::move(params);
  out["ext"] = object_or_empty(run.current.ext);
  out["cables"] = json_array_from_cables(run.current.cables);
  out["prev"] = run.prev.to_json_value();
  out["count"] = run.count;
  return out;
}

std::map<std::string, double, std::less<>> browse_revert_overlay(const PluginState& prev,
                                                                 const PluginState& committed) {
  std::map<std::string, double, std::less<>> overlay;
  for (const auto& [key, value] : prev.params) {
    const auto it = committed.params.find(key);
    if (it == committed.params.end() || !(it->second == value)) overlay.emplace(key, value);
  }
  return overlay;
}

}  // namespace host
