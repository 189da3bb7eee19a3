#include "host/state_ops.h"

#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/json_read.h"
#include "host/json_fields.h"
#include "host/param_desc.h"

namespace host {
namespace {

std::span<const ParamDesc> rows_of(const ProductDescriptor& descriptor) {
  return descriptor.params ? descriptor.params() : std::span<const ParamDesc>();
}


}  // namespace

std::expected<void, std::string> preset_load_reduce(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload) {
  const nlohmann::json& name = json_member(payload, "name");
  if (!name.is_string()) return std::unexpected(std::string("preset.load needs name"));

  auto params = common::read_map(common::node_from_json(json_member(payload, "params")), &common::read_f64);
  if (!params) return std::unexpected("preset.load params: " + params.error().message);

  std::optional<std::vector<Cable>> cables;
  if (const nlohmann::json& given = json_member(payload, "cables"); !given.is_null()) {
    auto read = common::read_seq(common::node_from_json(given), &Cable::from_node);
    if (!read) return std::unexpected("preset.load cables: " + read.error().message);
    cables = std::move(*read);
  }

  const nlohmann::json& ext = json_member(payload, "ext");
  if (!ext.is_null() && !ext.is_object()) {
    return std::unexpected("preset.load ext: " + common::invalid_type(common::node_from_json(ext), "a map").message);
  }

  // Everything is read: from here on nothing can refuse.
  state.params = normalize_params(rows_of(descriptor), *params);
  if (cables) state.cables = sanitize_cables(descriptor, *cables);
  if (ext.is_object()) state.ext = ext;
  state.preset = name.get<std::string>();
  return {};
}

std::expected<void, std::string> preset_load_revert(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload) {
  auto prev = PluginState::from_json_value(json_member(payload, "prev"));
  if (!prev) return std::unexpected("preset.load prev: " + prev.error().message);
  state.params = normalize_params(rows_of(descriptor), prev->params);
  state.cables = sanitize_cables(descriptor, prev->cables);
  state.preset = std::move(prev->preset);
  state.ext = std::move(prev->ext);
  return {};
}

std::expected<void, std::string> doc_apply_reduce(const ProductDescriptor& descriptor, PluginState& state,
                                                  const nlohmann::json& set, const nlohmann::json& doc) {
  // Checked whole before the first write: a bad key late in the set must
  // not leave the keys before it applied.
  std::map<std::string, double> values;
  if (set.is_object()) {
    const std::span<const ParamDesc> rows = rows_of(descriptor);
    for (auto it = set.begin(); it != set.end(); ++it) {
      const std::string& key = it.key();
      const nlohmann::json& value = it.value();
      const ParamDesc* row = find_param_row(rows, key);
      if (row == nullptr) return std::unexpected(fmt::format("unknown param {}", key));
      if (!value.is_number()) return std::unexpected(fmt::format("doc.apply: {} needs a number", key));
      values.insert_or_assign(key, param_clamp(*row, value.get<double>()));
    }
  }

  for (auto& [key, value] : values) state.params.insert_or_assign(key, value);
  if (!state.ext.is_object()) state.ext = nlohmann::json::object();
  if (doc.is_null()) {
    state.ext.erase("doc");
  } else {
    state.ext["doc"] = doc;
  }
  return {};
}

}  // namespace host
