/*
 * Reads a command request and its participant out of a common::Node tree. The text and JSON value
 * entry points only produce that tree and hand it to the same readers, so the rules for shape and
 * errors sit in one place. A participant is read as an object or as an array, with the kind
 * settled before the id in both. The first error met ends the reading and is returned in the
 * expected.
 */
#include "engine/src/commands/command_request.h"

#include <algorithm>
#include <array>
#include <utility>

namespace engine {

namespace {

using common::Member;
using common::Node;
using common::ReadError;

// The order is that of vrel::ParticipantKind.
constexpr std::array<std::string_view, 2> kParticipantKinds = {"User", "Ai"};
constexpr std::string_view kParticipantRecord = "adjacently tagged enum Participant";

// The index is a position in kParticipantKinds. Everything but 0 becomes Ai, so a third name in
// that array would need its own case here.
vrel::ParticipantKind participant_kind_at(std::size_t index) {
  return index == 0 ? vrel::ParticipantKind::User : vrel::ParticipantKind::Ai;
}

// The kind is a unit variant, which JSON also writes as an object of its one
// name mapped to null.
std::expected<vrel::ParticipantKind, ReadError> read_participant_kind(const Node& node) {
  if (const Node::Object* members = node.object()) {
    if (members->size() != 1) {
      return std::unexpected(common::invalid_value(node, "map with a single key"));
    }
    const Member& only = members->front();
    const auto found = std::find(kParticipantKinds.begin(), kParticipantKinds.end(), only.key);
    if (found == kParticipantKinds.end()) {
      // The error is about the key, not its value, so a bare node is made that carries only the
      // key's position.
      Node key;
      key.last = only.key_last;
      return std::unexpected(common::unknown_variant(key, only.key, kParticipantKinds));
    }
    if (!only.value.is_null()) return std::unexpected(common::invalid_type(only.value, "unit"));
    return participant_kind_at(static_cast<std::size_t>(found - kParticipantKinds.begin()));
  }
  // Anything but an object goes through the plain reading, where the node itself must name one of
  // the kinds.
  auto index = common::read_variant(node, kParticipantKinds);
  if (!index) return std::unexpected(std::move(index.error()));
  return participant_kind_at(*index);
}

// Members may come in either order, and keys other than "kind" and "id" are passed over. With
// {"id":"hand","kind":"User"} the id is held, the kind is read, and only then is the id read as a
// string. A bad id placed before a bad kind is therefore reported second, that is, not at all.
std::expected<vrel::Participant, ReadError> read_participant_object(const Node& node,
                                                                    const Node::Object& members) {
  std::optional<vrel::ParticipantKind> kind;
  std::optional<std::string> id;
  // Kept apart from id, which is still empty while an id is held; without it a second "id" before
  // the kind would go unnoticed.
  bool id_seen = false;
  // An id that comes before the kind waits for it: what it is depends on
  // the kind.
  const Node* held_id = nullptr;

  for (const Member& member : members) {
    if (member.key == "kind") {
      if (kind) return std::unexpected(common::duplicate_field(member, "kind"));
      auto read = read_participant_kind(member.value);
      if (!read) return std::unexpected(std::move(read.error()));
      kind = *read;
      if (held_id != nullptr) {
        auto text = common::read_string(*held_id);
        if (!text) return std::unexpected(std::move(text.error()));
        id = std::move(*text);
      }
    } else if (member.key == "id") {
      if (id_seen) return std::unexpected(common::duplicate_field(member, "id"));
      id_seen = true;
      if (!kind) {
        // Only the address is kept; the member belongs to the node, which outlives this loop.
        held_id = &member.value;
        continue;
      }
      auto text = common::read_string(member.value);
      if (!text) return std::unexpected(std::move(text.error()));
      id = std::move(*text);
    }
  }
  // An id held without a kind ever coming ends here, so the missing kind is reported even when the
  // id is not a string.
  if (!kind) return std::unexpected(common::missing_field(node, "kind"));
  if (!id) return std::unexpected(common::missing_field(node, "id"));
  return vrel::Participant{*kind, std::move(*id)};
}

// Elements are read before the length is fully judged, so the order of the tests decides the
// error. ["User"] fails for its length of 1, but a single unknown kind fails as an unknown kind,
// and a third element is reported only once the first two have read well.
std::expected<vrel::Participant, ReadError> read_participant_array(const Node& node,
                                                                   const Node::Array& elements) {
  if (elements.empty()) {
    return std::unexpected(common::invalid_length(node, 0, kParticipantRecord));
  }
  auto kind = read_participant_kind(elements[0]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (elements.size() < 2) {
    return std::unexpected(common::invalid_length(node, elements.size(), kParticipantRecord));
  }
  auto id = common::read_string(elements[1]);
  if (!id) return std::unexpected(std::move(id.error()));
  if (elements.size() > 2) {
    return std::unexpected(
        common::invalid_length(node, elements.size(), "fewer elements in array"));
  }
  return vrel::Participant{*kind, std::move(*id)};
}

}  // namespace

std::expected<vrel::Participant, ReadError> read_participant(const Node& node) {
  if (const Node::Object* members = node.object()) return read_participant_object(node, *members);
  if (const Node::Array* elements = node.array()) return read_participant_array(node, *elements);
  return std::unexpected(common::invalid_type(node, kParticipantRecord));
}

std::expected<vrel::Participant, ReadError> participant_from_text(std::string_view text) {
  return common::read_json_text(text, read_participant);
}

std::expected<vrel::Participant, ReadError> participant_from_json(const nlohmann::json& value) {
  return read_participant(common::node_from_json(value));
}

std::expected<CommandRequest, ReadError> read_command_request(const Node& node) {
  using common::Presence;
  using common::into;
  CommandRequest request;
  // The fields are bound to the members of request and filled in place; on failure the half-filled
  // request is dropped. The rows must keep the order of CommandRequest's members, since the array
  // form goes by position. Only the type is required.
  auto read = common::read_record(
      node, "struct CommandRequest",
      {{"type", into(request.type), Presence::Required, "type_"},
       {"payload", into(request.payload), Presence::Optional},
       {"participant", into(request.participant, common::optional_of(read_participant)),
        Presence::Optional},
       {"id", into(request.id), Presence::Optional},
       {"ts", into(request.ts), Presence::Optional},
       {"reversible", into(request.reversible), Presence::Optional},
       {"caused_by", into(request.caused_by), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return request;
}

std::expected<CommandRequest, ReadError> command_request_from_text(std::string_view text) {
  return common::read_json_text(text, read_command_request);
}

std::expected<CommandRequest, ReadError> command_request_from_json(const nlohmann::json& value) {
  return read_command_request(common::node_from_json(value));
}

}  // namespace engine
