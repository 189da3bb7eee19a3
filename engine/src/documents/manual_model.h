#pragma once
// The manual model: what the instrument's manual states about the design
// (its blocks, parts, nets, behaviours and stated values), read from its
// JSON document once per engine build and kept unchanged with the design.
//
// The reader is forgiving. Every record is an object or an array of its
// fields in declared order; every key may be left out; keys a record does
// not have are skipped; most text fields take any JSON value and keep it as
// text; page lists and the lists "aliases", "endpoints" and "parameters"
// read as empty when they cannot be read. What it refuses: a record that is
// not an object or an array (null included), a list of records or of JSON
// values that is null or not a list, an optional text that is not a string
// or null, a flag that is not true or false, a key given twice, an array
// form longer than its record, and malformed JSON anywhere.
//
// Stated values stay text (a number becomes its JSON text); a caller that
// needs a figure reads it out of the text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace engine {

// Manual page numbers, in document order.
using PageList = std::vector<std::uint32_t>;

struct Instrument {
  std::optional<std::string> name;
  std::optional<std::string> manual;  // the title of the manual followed
  std::optional<nlohmann::json> source;

  bool operator==(const Instrument&) const = default;
};

struct ModelBlock {
  std::string id;
  std::string name;  // as the manual prints it
  std::vector<std::string> aliases;
  PageList pages;
  std::string role;
  std::string status;
  std::optional<std::string> notes;

  bool operator==(const ModelBlock&) const = default;
};

struct ModelComponent {
  std::string refdes;
  std::optional<std::string> value;  // as printed: a number is refused
  std::optional<std::string> value_unit;
  std::string block;
  bool placed = false;
  PageList pages;
  std::string status;
  std::optional<std::string> portrait;

  bool operator==(const ModelComponent&) const = default;
};

struct ModelEndpoint {
  std::optional<std::string> block;
  std::optional<std::string> block_port;
  std::optional<std::string> component;
  std::optional<std::string> port;

  bool operator==(const ModelEndpoint&) const = default;
};

struct ModelNet {
  std::string name;
  std::string kind;
  std::vector<ModelEndpoint> endpoints;
  PageList pages;
  std::string status;

  bool operator==(const ModelNet&) const = default;
};

struct ModelParameter {
  std::string name;
  std::string value;
  std::optional<std::string> unit;
  PageList pages;

  bool operator==(const ModelParameter&) const = default;
};

struct ModelBehaviour {
  std::string id;
  std::string block;
  std::string kind;
  PageList pages;
  std::vector<ModelParameter> parameters;
  std::optional<std::string> description;
  std::string status;

  bool operator==(const ModelBehaviour&) const = default;
};

struct ModelValue {
  std::string name;
  std::string value;
  std::optional<std::string> unit;
  // A block name. Documents write it "applies_to" or "appliesTo".
  std::optional<std::string> applies_to;
  PageList pages;
  std::string status;

  bool operator==(const ModelValue&) const = default;
};

struct ManualModel {
  Instrument instrument;
  std::vector<ModelBlock> blocks;
  std::vector<ModelComponent> components;
  std::vector<ModelNet> nets;
  std::vector<ModelBehaviour> behaviours;
  std::vector<nlohmann::json> power;
  std::vector<ModelValue> values;
  std::vector<nlohmann::json> disputes;
  std::vector<nlohmann::json> unknowns;
  std::optional<std::string> notes;

  bool operator==(const ManualModel&) const = default;
};

// The whole document: one ManualModel record and only JSON white space
// after it. The error text carries the line and column where reading
// stopped; callers prefix their own words.
std::expected<ManualModel, common::ReadError> read_manual_model(std::string_view text);

// One record each, in the object or the array form.
std::expected<ManualModel, common::ReadError> read_manual_model_record(const common::Node& node);
std::expected<Instrument, common::ReadError> read_instrument(const common::Node& node);
std::expected<ModelBlock, common::ReadError> read_model_block(const common::Node& node);
std::expected<ModelComponent, common::ReadError> read_model_component(const common::Node& node);
std::expected<ModelNet, common::ReadError> read_model_net(const common::Node& node);
std::expected<ModelEndpoint, common::ReadError> read_model_endpoint(const common::Node& node);
std::expected<ModelBehaviour, common::ReadError> read_model_behaviour(const common::Node& node);
std::expected<ModelParameter, common::ReadError> read_model_parameter(const common::Node& node);
std::expected<ModelValue, common::ReadError> read_model_value(const common::Node& node);

// Any value as text: a string as it is, null as "", true and false as
// words, an integer in 64 bits as its digits, any other number in the
// writer's shortest round-trip form ("0.5", "3.0", "1e21"), and a list or
// object as compact JSON with every object's keys in byte order (a repeated
// key keeps its later value).
std::string read_any_as_text(const common::Node& node);

// A page list or a lenient list: the elements through `read_element`, or
// an empty list when the value is null, is not a list, or holds an element
// that does not read. Nothing read so far survives a failing element.
//
// A reader that streams the text could resume inside the failed value; this
// one has the whole tree, so it passes over the failed value as a whole and
// the record goes on at its next key. A side effect: malformed JSON inside
// such a list is not dropped here but refused by the parser, like malformed
// JSON anywhere else in the document.
template <class Reader>
std::vector<common::ReadValue<Reader>> read_list_or_empty(const common::Node& node,
                                                         const Reader& read_element) {
  auto list = common::read_seq(node, read_element);
  if (!list) return {};
  return std::move(*list);
}

}  // namespace engine
