#pragma once
// Why a command was not answered with a result, and how a client sees it:
// a JSON-RPC code and a message.

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// The order is fixed: the kinds are known by their index.
enum class RouteErrorKind {
  PanelNotFound,
  Webview,
  Serialization,
  UnknownNamespace,
  UnknownMethod,
  InvalidParams,
  Vrel,
};

struct RouteError {
  RouteErrorKind kind = RouteErrorKind::Vrel;
  // What the message shows after the kind's words; for Serialization the
  // JSON reader's or writer's own message.
  std::string text;

  // -32001 to -32005, -32602 or -32010.
  std::int64_t code() const;
  // "unknown namespace: {text}" and the like.
  std::string message() const;

  friend bool operator==(const RouteError&, const RouteError&) = default;
};

std::int64_t route_error_code(RouteErrorKind kind);

// Inside a catch block only: the exception in flight as the command's
// internal failure, kind Vrel (-32010) with "internal: {what}".
RouteError internal_route_error();
// The words before ": {text}": "panel not found", "vrel error", ...
std::string_view route_error_words(RouteErrorKind kind);

// The error member of a reply.
struct ReplyError {
  std::int64_t code = 0;
  std::string message;

  friend bool operator==(const ReplyError&, const ReplyError&) = default;
};

inline ReplyError reply_error_of(const RouteError& error) { return {error.code(), error.message()}; }

// The reply to a command that breaks the shape rules.
inline constexpr std::int64_t kInvalidCommandCode = -32602;
inline constexpr std::string_view kInvalidCommandMessage = "invalid command";

}  // namespace vrel
