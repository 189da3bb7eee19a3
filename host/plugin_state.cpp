/*
 * Converts plug-in state and cables to JSON and back, builds a new instance's starting state, and
 * filters cables against a definition's jacks. Text and its byte count both come from write_cable
 * and write_state, which drive a JsonWriter; to_json_value builds a value tree separately, so a
 * new field has to be added to both. All reading ends in from_node, which text and JSON values
 * reach by being turned into a node first. from_node does not look at jack names; that is left to
 * sanitize_cables.
 */
#include "host/plugin_state.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/json_write.h"
#include "host/json_fields.h"
#include "host/product.h"

namespace host {
namespace {

using common::JsonWriter;
using common::Node;
using common::Presence;
using common::ReadError;

constexpr std::size_t kStringStartCapacity = 128;

// Decides for both write_state and to_json_value, so the two forms agree on when ext is left out.
// An ext of null, [] or {} is left out alike, and a later read gives {} for it.
bool has_ext(const PluginState& state) { return state.ext.is_object() && !state.ext.empty(); }

// The text and its size both come from these, so they cannot disagree.
void write_cable(JsonWriter& writer, const Cable& cable) {
  writer.begin_object()
      .key("from")
      .string(cable.from)
      .key("to")
      .string(cable.to)
      .key("c")
      .unsigned_integer(cable.c)
      .end_object();
}

void write_state(JsonWriter& writer, const PluginState& state) {
  writer.begin_object().key("params").begin_object();
  for (const auto& [key, value] : state.params) writer.key(key).number(value);
  writer.end_object();
  writer.key("preset").string(state.preset);
  writer.key("cables").begin_array();
  for (const Cable& cable : state.cables) write_cable(writer, cable);
  writer.end_array();
  if (has_ext(state)) writer.key("ext").value(state.ext);
  writer.end_object();
}

// "ext" must be an object; its members are kept whatever they hold.
std::expected<nlohmann::json, ReadError> read_object(const Node& node) {
  // Refused here rather than stored, because has_ext would drop an ext that is not an object at
  // the next write.
  if (node.object() == nullptr) return std::unexpected(common::invalid_type(node, "a map"));
  return common::node_to_json(node);
}

}  // namespace

// ---- Cable ------------------------------------------------------------------

nlohmann::json Cable::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["from"] = from;
  value["to"] = to;
  value["c"] = c;
  return value;
}

void Cable::write_json(std::string& out) const {
  JsonWriter writer(out);
  write_cable(writer, *this);
}

std::size_t Cable::json_size() const {
  JsonWriter counter;
  write_cable(counter, *this);
  return counter.size();
}

std::expected<Cable, ReadError> Cable::from_node(const Node& node) {
  Cable cable;
  // The list order is also the order of the array form, so swapping two rows would change what
  // [from, to, c] means. Without a third element c stays 0.
  auto read = common::read_record(node, "struct Cable",
                                  {{"from", common::into(cable.from)},
                                   {"to", common::into(cable.to)},
                                   {"c", common::into(cable.c), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return cable;
}

std::expected<Cable, ReadError> Cable::from_json_text(std::string_view text) {
  return common::read_json_text(text, &Cable::from_node);
}

std::expected<Cable, ReadError> Cable::from_json_value(const nlohmann::json& value) {
  return from_node(common::node_from_json(value));
}

// ---- PluginState ------------------------------------------------------------

PluginState PluginState::initial(const ProductDescriptor& definition) {
  PluginState state;
  // An empty std::function throws when called, so each of the definition's callbacks is tested
  // first.
  if (definition.params) {
    for (const ParamDesc& row : definition.params()) {
      state.params.insert_or_assign(row.key, row.default_value);
    }
  }
  std::vector<Preset> presets;
  if (definition.presets) presets = definition.presets();
  // Only the name is taken: the first preset's own params and cables are not applied here.
  state.preset = presets.empty() ? std::string("Init") : presets.front().name;
  if (definition.default_cables) state.cables = definition.default_cables();
  return state;
}

nlohmann::json PluginState::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  // Set to {} before the loop, so a state without params still carries the member that from_node
  // requires.
  nlohmann::json& params_value = value["params"] = nlohmann::json::object();
  for (const auto& [key, number] : params) params_value[key] = number_value(number);
  value["preset"] = preset;
  nlohmann::json& cables_value = value["cables"] = nlohmann::json::array();
  for (const Cable& cable : cables) cables_value.push_back(cable.to_json_value());
  if (has_ext(*this)) value["ext"] = ext;
  return value;
}

void PluginState::write_json(std::string& out) const {
  JsonWriter writer(out);
  write_state(writer, *this);
}

std::string PluginState::to_json_string() const {
  std::string text;
  text.reserve(kStringStartCapacity);
  write_json(text);
  return text;
}

std::size_t PluginState::json_size() const {
  JsonWriter counter;
  write_state(counter, *this);
  return counter.size();
}

std::expected<PluginState, ReadError> PluginState::from_node(const Node& node) {
  PluginState state;
  // params and preset must be present; without cables or ext the state keeps its empty list and
  // {}. Each cable goes through Cable::from_node, which needs both jack names.
  auto read = common::read_record(
      node, "struct PluginState",
      {{"params", common::into(state.params)},
       {"preset", common::into(state.preset)},
       {"cables", common::into(state.cables, common::seq_of(&Cable::from_node)),
        Presence::Optional},
       {"ext", common::into(state.ext, &read_object), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return state;
}

std::expected<PluginState, ReadError> PluginState::from_json_text(std::string_view text) {
  return common::read_json_text(text, &PluginState::from_node);
}

std::expected<PluginState, ReadError> PluginState::from_json_value(const nlohmann::json& value) {
  return from_node(common::node_from_json(value));
}

// ---- cables against the definition -------------------------------------------

std::vector<Cable> sanitize_cables(const ProductDescriptor& definition,
                                   std::span<const Cable> cables) {
  const auto names = [](const std::vector<std::string>& jacks, const std::string& name) {
    return std::find(jacks.begin(), jacks.end(), name) != jacks.end();
  };
  std::vector<Cable> kept;
  std::set<std::pair<std::string, std::string>> seen;
  for (const Cable& cable : cables) {
    // With outputs {o} and inputs {i}, the cables (o, i, 1), (x, i, 2), (o, i, 3) leave only (o,
    // i, 1): x is no output, and the third repeats the pair, c being no part of the comparison.
    if (!names(definition.outputs, cable.from) || !names(definition.inputs, cable.to)) continue;
    if (!seen.emplace(cable.from, cable.to).second) continue;
    kept.push_back(cable);
  }
  return kept;
}

}  // namespace host
