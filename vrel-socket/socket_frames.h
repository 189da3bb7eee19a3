#pragma once
// The two kinds of Text frame the socket sends: a reply per command and the
// events of the hub. Their members are written in a fixed order; JSON
// values inside them keep the sorted key order of nlohmann::json.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vrel-socket/route_error.h"

namespace vrel {

// Why a frame could not be written: a string in its value that is no UTF-8,
// which no Text frame may carry.
struct WriteError {
  std::string message;
};

struct SocketReply {
  std::string id;
  std::expected<nlohmann::json, ReplyError> outcome;

  // Appends {"id":..,"result":..} or {"id":..,"error":{"code":..,"message":..}}.
  // On a failure the buffer holds nothing usable.
  std::expected<void, WriteError> write_json(std::string& buffer) const;
};

struct SocketEvent {
  std::string event;
  std::optional<std::string> target;
  nlohmann::json payload;

  // Appends {"event":..,"target":.. or null,"payload":..}.
  std::expected<void, WriteError> write_json(std::string& buffer) const;
};

// The frame's text in a fresh buffer.
std::expected<std::string, WriteError> encode_reply(const SocketReply& reply);
std::expected<std::string, WriteError> encode_event(const SocketEvent& event);

}  // namespace vrel
