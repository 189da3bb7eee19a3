/*
 * Reads steps, trims and vintages out of JSON. The rules for a record sit in one function that
 * takes a Node; the text and value variants only get to such a node and pass it on, so both
 * sources are judged alike. The readers for steps and trims are also reused as element readers for
 * the step list and the vintage's trims. A failed read returns the error alone, never the partly
 * filled record.
 */
#include "engine/src/commands/instrument_records.h"

#include <type_traits>
#include <utility>

namespace engine {

namespace {

using common::Node;
using common::Presence;
using common::ReadError;
using common::into;

}  // namespace

std::expected<StoredStep, ReadError> read_stored_step(const Node& node) {
  StoredStep step;
  // The rows follow the struct's declaration order, which is that of the array form:
  // [60,true,false,0.5] fills note, accent, slide and value. Optional rows fall back on the
  // struct's initialisers, so {"note":60} gets value 1.0 and is not a rest.
  auto read = common::read_record(node, "struct StoredStep",
                                  {{"note", into(step.note)},
                                   {"accent", into(step.accent), Presence::Optional},
                                   {"slide", into(step.slide), Presence::Optional},
                                   {"value", into(step.value), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return step;
}

std::expected<StoredStep, ReadError> stored_step_from_text(std::string_view text) {
  return common::read_json_text(text, read_stored_step);
}

std::expected<StoredStep, ReadError> stored_step_from_json(const nlohmann::json& value) {
  return read_stored_step(common::node_from_json(value));
}

std::expected<std::vector<StoredStep>, ReadError> read_stored_steps(const Node& node) {
  // Object and array steps can be mixed in one list, as in [{"note":60},[62,true]].
  return common::read_seq(node, read_stored_step);
}

std::expected<std::vector<StoredStep>, ReadError> stored_steps_from_text(std::string_view text) {
  return common::read_json_text(text, read_stored_steps);
}

std::expected<std::vector<StoredStep>, ReadError> stored_steps_from_json(
    const nlohmann::json& value) {
  return read_stored_steps(common::node_from_json(value));
}

std::expected<Trim, ReadError> read_trim(const Node& node) {
  Trim trim;
  // Neither row is marked optional, so {"scale":1.1} is refused instead of getting an offset of 0.
  auto read = common::read_record(node, "struct Trim",
                                  {{"scale", into(trim.scale)}, {"offset", into(trim.offset)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return trim;
}

std::expected<Trim, ReadError> trim_from_text(std::string_view text) {
  return common::read_json_text(text, read_trim);
}

std::expected<Trim, ReadError> trim_from_json(const nlohmann::json& value) {
  return read_trim(common::node_from_json(value));
}

std::expected<Vintage, ReadError> read_vintage(const Node& node) {
  Vintage vintage;
  // Only years is required: {"years":12} leaves hours and seed at 0, climate empty and no trims.
  auto read = common::read_record(
      node, "struct Vintage",
      {{"years", into(vintage.years)},
       {"hours", into(vintage.hours), Presence::Optional},
       {"climate", into(vintage.climate), Presence::Optional},
       {"seed", into(vintage.seed), Presence::Optional},
       {"trims", into(vintage.trims, common::map_of(read_trim)), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return vintage;
}

std::expected<Vintage, ReadError> vintage_from_text(std::string_view text) {
  return common::read_json_text(text, read_vintage);
}

std::expected<Vintage, ReadError> vintage_from_json(const nlohmann::json& value) {
  return read_vintage(common::node_from_json(value));
}

}  // namespace engine
