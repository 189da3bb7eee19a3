#pragma once
// The editor's session, MIDI learn, preferences and about methods of the
// control socket ("session-", "learn-", "prefs-" and "about-get", named
// without the "plugin." prefix).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host {

class HostEngine;

enum class SessionCommandErrorKind : std::uint8_t {
  // Not one of these methods: the socket answers that "plugin." + the name
  // does not exist.
  UnknownMethod,
  // The method refused; the message is the error reply's text.
  Refused,
};

struct SessionCommandError {
  SessionCommandErrorKind kind = SessionCommandErrorKind::Refused;
  std::string message;

  bool operator==(const SessionCommandError&) const = default;
};

// The reply value of the method, or why there is none. A refusal changes
// nothing.
std::expected<nlohmann::json, SessionCommandError> handle_session_command(HostEngine& engine, std::string_view method,
                                                                         const nlohmann::json& params);

}  // namespace host
