#pragma once
// The bodies of the preset.load and doc.apply commands, forwards and
// backwards, run by the engine's reducers on its PluginState.
//
// Each reads and checks the whole payload before it writes anything, so a
// refusal leaves the state exactly as it was even for a caller that does not
// work on a copy. Error texts are handed on unchanged as the reducer's
// refusal.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/plugin_state.h"
#include "host/product.h"
#include "host/product_table.h"

namespace host {

// One entry per parameter row, in table order: the source's value, else the
// row's default, made valid by clamp_for_curve with a table and by
// param_clamp without one. Keys that name no row are dropped.
std::map<std::string, double> rebuild_params(const ProductDescriptor& descriptor, const ProductTable* table,
                                             const std::map<std::string, double>& source);

// Payload {"name", "params", "cables"?, "ext"?}. The params become the
// preset's values for the parameters it names and the defaults for all
// others; an absent or null "cables" or "ext" keeps what the state has.
// Refusals: "preset.load needs name", "preset.load params: {}",
// "preset.load cables: {}", "preset.load ext: {}" (the reader's text).
std::expected<void, std::string> preset_load_reduce(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload);

// Puts back the whole state recorded in the payload's "prev": parameters,
// cables, preset name and ext. Refusal: "preset.load prev: {}".
std::expected<void, std::string> preset_load_revert(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& payload);

// `set`: parameter key -> number, each clamped to its row; null, an empty
// object or any other kind sets nothing. `doc`: the Sound document to keep
// under ext "doc"; null removes it. Refusals: "unknown param {}",
// "doc.apply: {} needs a number" (the key), checked in key order.
std::expected<void, std::string> doc_apply_reduce(const ProductDescriptor& descriptor, PluginState& state,
                                                  const nlohmann::json& set, const nlohmann::json& doc);

enum class OpDirection : std::uint8_t { Forward = 0, Backward = 1 };

// Applies one named operation to the state, forwards (its apply) or
// backwards (its undo): "param.set", "preset.name", "preset.load",
// "cable.connect", "cable.disconnect", "group" (its "ops" in order, or in
// reverse order backwards) or one of the product's operations. It works on
// a copy that replaces the state only on success, so a refusal, even one
// deep inside a group, leaves the state as it was.
std::expected<void, std::string> apply_state_op(const ProductDescriptor& descriptor, const ProductTable& table,
                                                PluginState& state, std::string_view type,
                                                const nlohmann::json& payload, OpDirection direction);

}  // namespace host
