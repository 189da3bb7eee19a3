#pragma once
// The persisted state of one plug-in instance and its cables, with the JSON
// form that hosts keep on disk as the instance's saved state.
//
// Text form: compact, members "params", "preset", "cables" and (only when it
// has entries) "ext", in that order; each cable as "from", "to", "c". The
// readers take that and more: members in any order, unknown members skipped,
// and the array forms [params, preset, cables?, ext?] and [from, to, c?].

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace host {

struct ProductDescriptor;

struct Cable {
  std::string from;  // an output jack of the definition
  std::string to;    // an input jack
  // A tag that travels with the cable; routing never looks at it.
  std::uint8_t c = 0;

  bool operator==(const Cable&) const = default;

  // {"c", "from", "to"} as a value (its keys sorted like every value's).
  nlohmann::json to_json_value() const;
  // Appends {"from":..,"to":..,"c":..}.
  void write_json(std::string& out) const;
  // Exactly the bytes write_json appends.
  std::size_t json_size() const;

  static std::expected<Cable, common::ReadError> from_node(const common::Node& node);
  static std::expected<Cable, common::ReadError> from_json_text(std::string_view text);
  static std::expected<Cable, common::ReadError> from_json_value(const nlohmann::json& value);
};

struct PluginState {
  // Values by parameter key, in byte order of the keys.
  std::map<std::string, double> params;
  std::string preset;
  std::vector<Cable> cables;
  // The editor session under "session", the Sound document under "doc".
  // Written only when it is an object with entries.
  nlohmann::json ext = nlohmann::json::object();

  bool operator==(const PluginState&) const = default;

  // The state the engine of a new instance starts from: every row at its
  // default, the first built-in preset's name ("Init" without presets), the
  // default cables, no ext. Values are not clamped.
  static PluginState initial(const ProductDescriptor& definition);

  nlohmann::json to_json_value() const;
  // Appends the compact text: the saved-state format.
  void write_json(std::string& out) const;
  std::string to_json_string() const;
  // Exactly the bytes write_json appends, counted without building the text.
  std::size_t json_size() const;

  static std::expected<PluginState, common::ReadError> from_node(const common::Node& node);
  // Nothing but white space may follow the value; 128 levels of nesting are
  // refused.
  static std::expected<PluginState, common::ReadError> from_json_text(std::string_view text);
  static std::expected<PluginState, common::ReadError> from_json_value(
      const nlohmann::json& value);
};

// The cables that run from an output of the definition to one of its inputs
// (names compared byte for byte), in order, each (from, to) pair once: the
// first one with its own c.
std::vector<Cable> sanitize_cables(const ProductDescriptor& definition,
                                   std::span<const Cable> cables);

}  // namespace host
