#pragma once
// The error record of a command that the socket's methods, the product's
// handlers and the services behind them give: a message, a short kind and a
// JSON-RPC style code. The socket never sends one unchanged; it turns the
// kind and the message into its own error (command_error_answer).

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

struct CommandError {
  std::string message;
  std::string kind;
  std::int32_t code = 0;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// The kinds and codes the host's socket methods use.
inline constexpr std::string_view kNotBuiltKind = "NotBuilt";
inline constexpr std::int32_t kNotBuiltCode = -32601;
inline constexpr std::string_view kInvalidKind = "invalid";
inline constexpr std::int32_t kInvalidCode = -32602;
inline constexpr std::string_view kConflictKind = "conflict";
inline constexpr std::int32_t kConflictCode = -32022;
inline constexpr std::string_view kInternalKind = "internal";
inline constexpr std::int32_t kInternalCode = -32010;
inline constexpr std::string_view kNotFoundKind = "not-found";
inline constexpr std::int32_t kNotFoundCode = -32023;
// Turned into the socket's own unknown-method error.
inline constexpr std::string_view kUnknownMethodKind = "UnknownMethod";

// "{text} is not built yet", kind "NotBuilt", -32601.
CommandError not_built_error(std::string_view text);
// The message as given, kind "invalid", -32602.
CommandError json_error_invalid(std::string_view message);
// "no ext", kind "internal", -32010: a hooked method reached an instance
// whose state-extension hook is gone or disabled.
CommandError no_ext_error();

}  // namespace host
