/*
 * Applies named editing commands with JSON payloads to a PluginState, forward or in reverse.
 * apply_state_op works on a copy and moves it back only on success, so a failing command leaves
 * the caller's state alone. apply_op_in_place picks the handler by type, group_op sends its
 * members back through it, and names that are not built in are looked up in the product table. The
 * preset-load functions and doc_apply_reduce write straight to the state they are given, so they
 * read and check their input before the first write.
 */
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
#include "host/param_normalized.h"

namespace host {
namespace {

// A descriptor may have no params function; the empty span then makes every key an unknown one.
std::span<const ParamDesc> rows_of(const ProductDescriptor& descriptor) {
  return descriptor.params ? descriptor.params() : std::span<const ParamDesc>();
}

// The parameters a preset gives, in the product's form: asked anew each
// time, since a product registers its table once it is loaded.
std::map<std::string, double> preset_params(const ProductDescriptor& descriptor,
                                            const std::map<std::string, double>& source) {
  // Holding the shared pointer keeps the table alive through the rebuild. It may be null, which
  // rebuild_params handles.
  const std::shared_ptr<ProductTable> table = lookup_product_table(descriptor.id);
  return rebuild_params(descriptor, table.get(), source);
}

std::expected<void, std::string> param_set_op(const ProductDescriptor& descriptor, const ProductTable& table,
                                              PluginState& state, const nlohmann::json& payload,
                                              OpDirection direction) {
  const nlohmann::json& key = json_member(payload, "key");
  if (!key.is_string()) return std::unexpected(std::string("param.set needs key"));
  const ParamDesc* row = find_param_row(rows_of(descriptor), key.get<std::string>());
  if (row == nullptr) return std::unexpected(fmt::format("unknown param {}", key.get<std::string>()));
  // One payload serves both directions: with {"key": "gain", "value": 0.8, "prev": 0.5} forward
  // sets 0.8 and reverse sets 0.5, each before clamping. Only the field in use is checked.
  const std::string_view field = direction == OpDirection::Forward ? "value" : "prev";
  const nlohmann::json& value = json_member(payload, field);
  if (!value.is_number()) return std::unexpected(fmt::format("param.set needs a numeric {}", field));
  state.params.insert_or_assign(row->key, clamp_for_curve(table, *row, value.get<double>()));
  return {};
}

// Changes only the preset's name; parameters, cables and ext stay. Here "prev" is a string, while
// in preset.load it is a whole state.
std::expected<void, std::string> preset_name_op(PluginState& state, const nlohmann::json& payload,
                                                OpDirection direction) {
  const std::string_view field = direction == OpDirection::Forward ? "name" : "prev";
  const nlohmann::json& name = json_member(payload, field);
  if (!name.is_string()) return std::unexpected(fmt::format("preset.name needs {}", field));
  state.preset = name.get<std::string>();
  return {};
}

std::expected<void, std::string> cable_op(PluginState& state, const nlohmann::json& payload, bool insert) {
  const nlohmann::json& from = json_member(payload, "from");
  if (!from.is_string()) return std::unexpected(std::string("cable needs from"));
  const nlohmann::json& to = json_member(payload, "to");
  if (!to.is_string()) return std::unexpected(std::string("cable needs to"));
  Cable cable{from.get<std::string>(), to.get<std::string>(), 0};
  // A cable is identified by its two ends; `c` is not compared.
  const auto same = [&cable](const Cable& other) { return other.from == cable.from && other.to == cable.to; };
  if (!insert) {
    // Removing a cable that is not there succeeds and changes nothing.
    std::erase_if(state.cables, same);
    return {};
  }
  // Connecting the same ends twice is no error either, and the existing cable keeps its `c` and
  // its place.
  if (std::any_of(state.cables.begin(), state.cables.end(), same)) return {};
  constexpr std::uint64_t kMostC = 255;
  // The limit is applied before the narrowing cast: 300 becomes 255, where the cast alone would
  // give 44. Without a usable number `c` stays 0.
  if (const auto c = non_negative_integer(json_member(payload, "c"))) {
    cable.c = static_cast<std::uint8_t>(std::min(*c, kMostC));
  }
  // Appends unless an index is given, and an index past the end is brought back to the end: 9
  // among 3 cables becomes 3. Reversing a disconnect whose payload has an index puts the cable
  // back at that position.
  std::size_t position = state.cables.size();
  if (const auto index = non_negative_integer(json_member(payload, "index"))) {
    position = static_cast<std::size_t>(std::min<std::uint64_t>(*index, state.cables.size()));
  }
  state.cables.insert(state.cables.begin() + static_cast<std::ptrdiff_t>(position), std::move(cable));
  return {};
}

// Declared ahead because group_op and this dispatcher call each other, which also lets a group
// hold groups.
std::expected<void, std::string> apply_op_in_place(const ProductDescriptor& descriptor, const ProductTable& table,
                                                   PluginState& state, std::string_view type,
                                                   const nlohmann::json& payload, OpDirection direction);

std::expected<void, std::string> group_op(const ProductDescriptor& descriptor, const ProductTable& table,
                                          PluginState& state, const nlohmann::json& payload,
                                          OpDirection direction) {
  const nlohmann::json& ops = json_member(payload, "ops");
  if (!ops.is_array()) return std::unexpected(std::string("group needs ops"));
  const auto run = [&](const nlohmann::json& element) -> std::expected<void, std::string> {
    const nlohmann::json& type = json_member(element, "type");
    if (!type.is_string()) return std::unexpected(std::string("group op needs a type"));
    return apply_op_in_place(descriptor, table, state, type.get<std::string>(), json_member(element, "payload"),
                             direction);
  };
  if (direction == OpDirection::Forward) {
    for (const nlohmann::json& element : ops) {
      // Stops at the first failure with the earlier members already applied. That is harmless
      // because `state` is the working copy of apply_state_op, which is then dropped.
      if (auto done = run(element); !done) return done;
    }
  } else {
    // Reversing must start with the last member. If one key went from 0 to 0.3 and then to 0.7,
    // the reverse order writes 0.3 and then 0; in forward order it would end at 0.3.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (auto done = run(*it); !done) return done;
    }
  }
  return {};
}

// The one copy is taken by apply_state_op; everything below works on it.
std::expected<void, std::string> apply_op_in_place(const ProductDescriptor& descriptor, const ProductTable& table,
                                                   PluginState& state, std::string_view type,
                                                   const nlohmann::json& payload, OpDirection direction) {
  const bool forward = direction == OpDirection::Forward;
  if (type == "param.set") return param_set_op(descriptor, table, state, payload, direction);
  if (type == "preset.name") return preset_name_op(state, payload, direction);
  if (type == "preset.load") {
    return forward ? preset_load_reduce(descriptor, state, payload) : preset_load_revert(descriptor, state, payload);
  }
  // One function serves both cable commands: connect inserts when going forward and removes in
  // reverse, and disconnect does the opposite.
  if (type == "cable.connect") return cable_op(state, payload, forward);
  if (type == "cable.disconnect") return cable_op(state, payload, !forward);
  if (type == "group") return group_op(descriptor, table, state, payload, direction);
  // Reached only by names not handled above, so a product operation with a built-in name never
  // runs.
  for (const ProductOp& op : table.operations()) {
    if (op.name != type) continue;
    const ProductOp::Body& body = forward ? op.apply : op.invert;
    // An operation may lack one direction. Without an invert body it works forward, but its
    // reversal gives the same message as an unknown name.
    if (!body) return std::unexpected(fmt::format("unknown command {}", type));
    return body(state, payload);
  }
  return std::unexpected(fmt::format("unknown command {}", type));
}


}  // namespace

std::expected<void, std::string> preset_load_reduce(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload) {
  const nlohmann::json& name = json_member(payload, "name");
  if (!name.is_string()) return std::unexpected(std::string("preset.load needs name"));

  auto params = common::read_map(common::node_from_json(json_member(payload, "params")), &common::read_f64);
  if (!params) return std::unexpected("preset.load params: " + params.error().message);

  // Keeps a missing list apart from an empty one: no "cables" or null leaves the present cables,
  // while [] removes them all.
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
  state.params = preset_params(descriptor, *params);
  if (cables) state.cables = sanitize_cables(descriptor, *cables);
  // An object replaces the whole ext without merging; a missing or null one keeps what the state
  // has.
  if (ext.is_object()) state.ext = ext;
  state.preset = name.get<std::string>();
  return {};
}

std::expected<void, std::string> preset_load_revert(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload) {
  // The whole earlier state is parsed before anything is written, so a bad "prev" changes nothing.
  auto prev = PluginState::from_json_value(json_member(payload, "prev"));
  if (!prev) return std::unexpected("preset.load prev: " + prev.error().message);
  state.params = preset_params(descriptor, prev->params);
  // Unlike the forward direction, cables and ext are always replaced here, since "prev" is a full
  // state. Parameters and cables pass through the same adjustment as on loading.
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
  // A set that is not an object changes no parameter and is not an error; the doc is still
  // applied.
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
  // An ext of another type is replaced by an empty object, even when the doc is null.
  if (!state.ext.is_object()) state.ext = nlohmann::json::object();
  // A null doc removes the member instead of storing null. Other members of ext are left as they
  // are.
  if (doc.is_null()) {
    state.ext.erase("doc");
  } else {
    state.ext["doc"] = doc;
  }
  return {};
}

std::map<std::string, double> rebuild_params(const ProductDescriptor& descriptor, const ProductTable* table,
                                             const std::map<std::string, double>& source) {
  if (table == nullptr) return normalize_params(rows_of(descriptor), source);
  std::map<std::string, double> params;
  // Driven by the rows, not the source, so the result has a value for every row and no other key.
  // With rows a (default 1) and b (default 2), the source {a: 5, x: 9} gives a from 5 and b from
  // 2, both clamped, and drops x.
  for (const ParamDesc& row : rows_of(descriptor)) {
    const auto it = source.find(row.key);
    params.insert_or_assign(row.key, clamp_for_curve(*table, row, it != source.end() ? it->second : row.default_value));
  }
  return params;
}

std::expected<void, std::string> apply_state_op(const ProductDescriptor& descriptor, const ProductTable& table,
                                                PluginState& state, std::string_view type,
                                                const nlohmann::json& payload, OpDirection direction) {
  // The copy makes the command all or nothing: if the third member of a group fails, the first two
  // are discarded with it.
  PluginState next = state;
  if (auto done = apply_op_in_place(descriptor, table, next, type, payload, direction); !done) return done;
  state = std::move(next);
  return {};
}

}  // namespace host
