#pragma once
// What an editor's stream subscription holds, and the readers of its keys:
// the `keys` of a stream-open command and the key list the product is told
// of. The table of subscriptions belongs to a hooked instance's link.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "vrel-socket/route_error.h"

namespace host {

struct MethodCall;

// Bounds of one subscription's keys: what a panel of meters shows at once.
inline constexpr std::size_t kMaxStreamKeys = 24;
inline constexpr std::size_t kMaxStreamKeyBytes = 64;
inline constexpr std::string_view kDetailKey = "~detail";
inline constexpr std::string_view kLimitKind = "limit";
inline constexpr std::int32_t kLimitCode = -32021;

struct StreamSubscription {
  std::vector<std::string> keys;
  bool detail = false;
  // Renewed by each stream-open of the same name.
  std::chrono::steady_clock::time_point opened{};
};

// The `keys` member of the params: none or null is an empty list; an array
// of at most 24 texts of 1 to 64 bytes, each kept at its first occurrence.
std::expected<std::vector<std::string>, CommandError> stream_keys_param(const nlohmann::json& params);

// The keys, then "~detail" when the detail flag is set.
std::vector<std::string> stream_subscription_keys(const StreamSubscription& subscription);

// The hooked dispatcher's `stream-open` and `stream-close` (answers as
// MethodAnswer; spelt out so that this header needs no dispatcher).
std::expected<nlohmann::json, vrel::RouteError> stream_open_method(const MethodCall& call);
std::expected<nlohmann::json, vrel::RouteError> stream_close_method(const MethodCall& call);

}  // namespace host
