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

}  // namespace

std::expected<void, WriteError> SocketReply::write_json(std::string& buffer) const {
  if (!common::is_valid_utf8(id)) return std::unexpected(not_utf8());
  if (outcome ? !utf8_throughout(*outcome) : !common::is_valid_utf8(outcome.error().message)) {
    return std::unexpected(not_utf8());
  }
  common::JsonWriter out(buffer);
  out.begin_object().key("id").string(id);
  if (outcome) {
    out.key("result").value(*outcome);
  } else {
    out.key("error").begin_object();
    out.key("code").integer(outcome.error().code);
    out.key("message").string(outcome.error().message);
    out.end_object();
  }
  out.end_object();
  return {};
}

std::expected<void, WriteError> SocketEvent::write_json(std::string& buffer) const {
  if (!common::is_valid_utf8(event) || (target && !common::is_valid_utf8(*target)) || !utf8_throughout(payload)) {
    return std::unexpected(not_utf8());
  }
  common::JsonWriter out(buffer);
  out.begin_object().key("event").string(event).key("target");
  if (target) {
    out.string(*target);
  } else {
    out.null();
  }
  out.key("payload").value(payload);
  out.end_object();
  return {};
}

namespace {

template <class Frame>
std::expected<std::string, WriteError> encode(const Frame& frame) {
  std::string buffer;
  buffer.reserve(kFrameBufferStart);
  auto written = frame.write_json(buffer);
  if (!written) return std::unexpected(std::move(written.error()));
  return buffer;
}

}  // namespace

std::expected<std::string, WriteError> encode_reply(const SocketReply& reply) { return encode(reply); }
std::expected<std::string, WriteError> encode_event(const SocketEvent& event) { return encode(event); }

}  // namespace vrel
