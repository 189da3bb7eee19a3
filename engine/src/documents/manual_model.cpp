/*
 * Builds a ManualModel from JSON text by descending from the root record into blocks, components,
 * nets, behaviours and values. Each record reader binds keys to the fields of a local value and
 * returns either that value or the first error moved up. How forgiving a field is depends on the
 * reader given to it: any_text, page_list and lenient_list_of absorb bad input, while a plain into
 * or seq_of reports it. A failure inside a lenient list therefore stops there, whereas one inside
 * the root's record lists fails the whole model.
 */
#include "engine/src/documents/manual_model.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/json_write.h"
#include "engine/src/documents/optional_fields.h"

namespace engine {
namespace {

using common::into;
using common::Node;
using common::NodeKind;
using common::ReadError;

// No key of any record is required, and an array form may stop after any
// field.
using document_fields::kOptional;

// The field kinds that never fail, shaped as readers for common::into.

std::expected<std::string, ReadError> any_text(const Node& node) { return read_any_as_text(node); }

// The list is all or nothing: [3, "x", 5] gives an empty list, not [3, 5]. The result type can
// carry an error because common::into takes readers of that shape, but this one never returns one.
std::expected<PageList, ReadError> page_list(const Node& node) {
  return read_list_or_empty(node, &common::read_u32);
}

// Makes a reader for a list whose failure must not fail the record around it. The element reader
// is captured by value, since the returned lambda outlives this call's parameter.
template <class Reader>
auto lenient_list_of(Reader read_element) {
  // The return type is spelled out because read_list_or_empty yields a bare vector, which has to
  // be wrapped as a successful result.
  return [read_element](const Node& node)
             -> std::expected<std::vector<common::ReadValue<Reader>>, ReadError> {
    return read_list_or_empty(node, read_element);
  };
}

}  // namespace

// Each case asks the variant for the type that belongs to its kind; std::get throws on a mismatch,
// so a case and its type must be changed together.
std::string read_any_as_text(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Null: return {};
    case NodeKind::Bool: return std::get<bool>(node.value) ? "true" : "false";
    case NodeKind::Int: return std::to_string(std::get<std::int64_t>(node.value));
    // Unsigned values have their own case because a number such as 18446744073709551615 does not
    // fit in a signed 64-bit integer.
    case NodeKind::UInt: return std::to_string(std::get<std::uint64_t>(node.value));
    // std::to_string would print a fixed six decimals and turn 1e-9 into "0.000000". The text
    // comes from the parsed double, not the source spelling, so 3.30 becomes "3.3".
    case NodeKind::Float: return common::json_number_text(std::get<double>(node.value));
    case NodeKind::String: return std::get<std::string>(node.value);
    case NodeKind::Array:
    case NodeKind::Object: return common::to_json_text(common::node_to_json(node));
  }
  // Every listed kind has returned by now; this covers a kind value outside the list.
  return {};
}

std::expected<Instrument, ReadError> read_instrument(const Node& node) {
  Instrument instrument;
  // These fields have no any_text, so a number as "name" is an error, while a missing or null name
  // leaves it unset.
  auto read = common::read_record(node, "struct Instrument",
                                  {{"name", into(instrument.name), kOptional},
                                   {"manual", into(instrument.manual), kOptional},
                                   {"source", into(instrument.source), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return instrument;
}

std::expected<ModelBlock, ReadError> read_model_block(const Node& node) {
  ModelBlock block;
  // Two kinds of text meet here: "id": 12 is kept as "12", but "notes": 12 fails the block, and
  // with it the model. One alias that is not a string empties the whole alias list, and the block
  // still reads.
  auto read = common::read_record(
      node, "struct ModelBlock",
      {{"id", into(block.id, any_text), kOptional},
       {"name", into(block.name, any_text), kOptional},
       {"aliases", into(block.aliases, lenient_list_of(&common::read_string)), kOptional},
       {"pages", into(block.pages, page_list), kOptional},
       {"role", into(block.role, any_text), kOptional},
       {"status", into(block.status, any_text), kOptional},
       {"notes", into(block.notes), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return block;
}

std::expected<ModelComponent, ReadError> read_model_component(const Node& node) {
  ModelComponent component;
  // "value" is strict here, unlike in ModelParameter and ModelValue: "10" is kept and a bare 10 is
  // refused. "placed" stays false when absent, but a null there is an error.
  auto read = common::read_record(node, "struct ModelComponent",
                                  {{"refdes", into(component.refdes, any_text), kOptional},
                                   {"value", into(component.value), kOptional},
                                   {"value_unit", into(component.value_unit), kOptional},
                                   {"block", into(component.block, any_text), kOptional},
                                   {"placed", into(component.placed), kOptional},
                                   {"pages", into(component.pages, page_list), kOptional},
                                   {"status", into(component.status, any_text), kOptional},
                                   {"portrait", into(component.portrait), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return component;
}

std::expected<ModelEndpoint, ReadError> read_model_endpoint(const Node& node) {
  ModelEndpoint endpoint;
  // All four fields are strict optional texts, so an endpoint with "port": 1 fails. What that
  // costs is decided by the list that holds it.
  auto read = common::read_record(node, "struct ModelEndpoint",
                                  {{"block", into(endpoint.block), kOptional},
                                   {"block_port", into(endpoint.block_port), kOptional},
                                   {"component", into(endpoint.component), kOptional},
                                   {"port", into(endpoint.port), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return endpoint;
}

std::expected<ModelNet, ReadError> read_model_net(const Node& node) {
  ModelNet net;
  // If one endpoint fails, the net loses all its endpoints but keeps its other fields: [{"port":
  // "1"}, {"port": 1}] leaves the list empty. An empty list therefore does not prove that the
  // document had none.
  auto read = common::read_record(
      node, "struct ModelNet",
      {{"name", into(net.name, any_text), kOptional},
       {"kind", into(net.kind, any_text), kOptional},
       {"endpoints", into(net.endpoints, lenient_list_of(&read_model_endpoint)), kOptional},
       {"pages", into(net.pages, page_list), kOptional},
       {"status", into(net.status, any_text), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return net;
}

std::expected<ModelParameter, ReadError> read_model_parameter(const Node& node) {
  ModelParameter parameter;
  // "value": 4.7 is kept as "4.7" and null as an empty text. "unit": 5 fails the parameter, which
  // empties the "parameters" list of its behaviour.
  auto read = common::read_record(node, "struct ModelParameter",
                                  {{"name", into(parameter.name, any_text), kOptional},
                                   {"value", into(parameter.value, any_text), kOptional},
                                   {"unit", into(parameter.unit), kOptional},
                                   {"pages", into(parameter.pages, page_list), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return parameter;
}

std::expected<ModelBehaviour, ReadError> read_model_behaviour(const Node& node) {
  ModelBehaviour behaviour;
  // "parameters" and "description" fail differently: a bad parameter costs that list, while a
  // number as "description" refuses the behaviour and so the model.
  auto read = common::read_record(
      node, "struct ModelBehaviour",
      {{"id", into(behaviour.id, any_text), kOptional},
       {"block", into(behaviour.block, any_text), kOptional},
       {"kind", into(behaviour.kind, any_text), kOptional},
       {"pages", into(behaviour.pages, page_list), kOptional},
       {"parameters", into(behaviour.parameters, lenient_list_of(&read_model_parameter)),
        kOptional},
       {"description", into(behaviour.description), kOptional},
       {"status", into(behaviour.status, any_text), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return behaviour;
}

std::expected<ModelValue, ReadError> read_model_value(const Node& node) {
  ModelValue value;
  // Documents spell the key both ways; they are one field, so a value
  // holding both is refused as a repeat of "applies_to".
  auto read = common::read_record(node, "struct ModelValue",
                                  {{"name", into(value.name, any_text), kOptional},
                                   {"value", into(value.value, any_text), kOptional},
                                   {"unit", into(value.unit), kOptional},
                                   {"applies_to", into(value.applies_to), kOptional, "appliesTo"},
                                   {"pages", into(value.pages, page_list), kOptional},
                                   {"status", into(value.status, any_text), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

std::expected<ManualModel, ReadError> read_manual_model_record(const Node& node) {
  using common::seq_of;
  ManualModel model;
  // The record lists use seq_of, not the lenient form, so one unreadable block refuses the
  // document instead of silently dropping the rest. "power", "disputes" and "unknowns" keep their
  // elements as raw JSON. Since no key is required, {} reads as an empty model.
  auto read = common::read_record(
      node, "struct ManualModel",
      {{"instrument", into(model.instrument, &read_instrument), kOptional},
       {"blocks", into(model.blocks, seq_of(&read_model_block)), kOptional},
       {"components", into(model.components, seq_of(&read_model_component)), kOptional},
       {"nets", into(model.nets, seq_of(&read_model_net)), kOptional},
       {"behaviours", into(model.behaviours, seq_of(&read_model_behaviour)), kOptional},
       {"power", into(model.power), kOptional},
       {"values", into(model.values, seq_of(&read_model_value)), kOptional},
       {"disputes", into(model.disputes), kOptional},
       {"unknowns", into(model.unknowns), kOptional},
       {"notes", into(model.notes), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return model;
}

std::expected<ManualModel, ReadError> read_manual_model(std::string_view text) {
  // The parser refuses anything but white space after the root value.
  return common::read_json_text(text, read_manual_model_record);
}

}  // namespace engine
