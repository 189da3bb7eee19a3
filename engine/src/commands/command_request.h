#pragma once
// A command to the instrument document as it reaches the engine, and its
// sender. Both come either as JSON text (the command entry) or as a JSON
// value the engine built itself; the two sources share one reader, so a
// request means the same whichever way it came. Errors read from text end
// with " at line L column C"; those read from a value have no place.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "vrel-core/journal_entry.h"

namespace engine {

// Keys in this order are also the element order of the array form.
struct CommandRequest {
  // The key "type_", as a journal entry spells it, fills this too.
  std::string type;
  // Null when absent; objects come out with their keys sorted.
  nlohmann::json payload;
  // None leaves the sender to the reducer.
  std::optional<vrel::Participant> participant;
  std::optional<std::string> id;
  std::optional<std::uint64_t> ts;
  // None takes the command type's default.
  std::optional<bool> reversible;
  std::optional<std::string> caused_by;

  friend bool operator==(const CommandRequest&, const CommandRequest&) = default;
};

// Only white space may surround the request in the text.
std::expected<CommandRequest, common::ReadError> command_request_from_text(std::string_view text);
std::expected<CommandRequest, common::ReadError> command_request_from_json(
    const nlohmann::json& value);
std::expected<CommandRequest, common::ReadError> read_command_request(const common::Node& node);

// {"kind":"User","id":"hand"} with the members in either order (the kind
// also as {"User":null}), or ["User","hand"].
std::expected<vrel::Participant, common::ReadError> participant_from_text(std::string_view text);
std::expected<vrel::Participant, common::ReadError> participant_from_json(
    const nlohmann::json& value);
std::expected<vrel::Participant, common::ReadError> read_participant(const common::Node& node);

}  // namespace engine
