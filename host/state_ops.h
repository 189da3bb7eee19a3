#pragma once
// The bodies of the preset.load and doc.apply commands, forwards and
// backwards, run by the engine's reducers on its PluginState.
//
// Each reads and checks the whole payload before it writes anything, so a
// refusal leaves the state exactly as it was even for a caller that does not
// work on a copy. Error texts are handed on unchanged as the reducer's
// refusal.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "host/plugin_state.h"
#include "host/product.h"

namespace host {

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

}  // namespace host
