/*
 * Turns replies and events into JSON for the socket's Text frames and refuses a frame holding a
 * string that is not UTF-8. Both public routes, write_json into the caller's buffer and
 * encode_reply or encode_event into a new string, first call writable and then write_members,
 * which fixes the member order. Nothing is kept between calls.
 */
#include "vrel-socket/socket_frames.h"

#include <string_view>
#include <utility>

#include "common/json_write.h"
#include "common/text.h"

namespace vrel {
namespace {

// A Text frame must be UTF-8 (a browser closes the socket on one that is
// not), and nlohmann::json holds whatever bytes a handler put in a string.
bool utf8_throughout(const nlohmann::json& value) {
  // Descends into arrays and objects, keys included, and stops at the first bad string. In
  // {"a":[1,"\xff"]} the key passes, 1 falls to the default, the string fails, and false travels
  // back up.
  switch (value.type()) {
    case nlohmann::json::value_t::string: return common::is_valid_utf8(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      for (const nlohmann::json& element : value) {
        if (!utf8_throughout(element)) return false;
      }
      return true;
    case nlohmann::json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (!common::is_valid_utf8(key) || !utf8_throughout(member)) return false;
      }
      return true;
    default: return true;
  }
}

WriteError not_utf8() { return {"a string is not valid UTF-8"}; }

std::expected<void, WriteError> writable(const SocketReply& reply) {
  if (!common::is_valid_utf8(reply.id)) return std::unexpected(not_utf8());
  // Just one side of the outcome exists at a time: error() may be read only when there is no
  // value.
  if (reply.outcome ? !utf8_throughout(*reply.outcome) : !common::is_valid_utf8(reply.outcome.error().message)) {
    return std::unexpected(not_utf8());
  }
  return {};
}

std::expected<void, WriteError> writable(const SocketEvent& event) {
  if (!common::is_valid_utf8(event.event) || (event.target && !common::is_valid_utf8(*event.target)) ||
      !utf8_throughout(event.payload)) {
    return std::unexpected(not_utf8());
  }
  return {};
}

void write_members(const SocketReply& reply, common::JsonWriter& out) {
  out.begin_object().key("id").string(reply.id);
  if (reply.outcome) {
    out.key("result").value(*reply.outcome);
  } else {
    out.key("error").begin_object();
    out.key("code").integer(reply.outcome.error().code);
    out.key("message").string(reply.outcome.error().message);
    out.end_object();
  }
  out.end_object();
}

void write_members(const SocketEvent& event, common::JsonWriter& out) {
  out.begin_object().key("event").string(event.event).key("target");
  if (event.target) {
    out.string(*event.target);
  } else {
    out.null();
  }
  out.key("payload").value(event.payload);
  out.end_object();
}

template <class Frame>
std::expected<void, WriteError> append_frame(const Frame& frame, std::string& buffer) {
  // Checked before the writer is made, so a refused frame leaves the buffer as it was.
  if (auto ok = writable(frame); !ok) return ok;
  common::JsonWriter out(buffer);
  write_members(frame, out);
  return {};
}

// The text is measured first and written into room of its exact size: grown
// by doubling, a reply of megabytes would briefly hold three times itself.
template <class Frame>
std::expected<std::string, WriteError> encode(const Frame& frame) {
  if (auto ok = writable(frame); !ok) return std::unexpected(std::move(ok.error()));
  // A writer without a buffer only counts. Both passes run the same write_members on the same
  // const frame, so the reserved size fits the second; a change to one pass alone would break
  // that.
  common::JsonWriter counter;
  write_members(frame, counter);
  std::string buffer;
  buffer.reserve(counter.size());
  common::JsonWriter out(buffer);
  write_members(frame, out);
  return buffer;
}

}  // namespace

std::expected<void, WriteError> SocketReply::write_json(std::string& buffer) const {
  return append_frame(*this, buffer);
}

std::expected<void, WriteError> SocketEvent::write_json(std::string& buffer) const {
  return append_frame(*this, buffer);
}

std::expected<std::string, WriteError> encode_reply(const SocketReply& reply) { return encode(reply); }
std::expected<std::string, WriteError> encode_event(const SocketEvent& event) { return encode(event); }

}  // namespace vrel
