#pragma once
// An editor's subscriptions to the live streams a product produces for a
// hooked instance: the table the instance's link keeps, the readers of a
// stream-open command's keys, the key list the product is told of, and the
// stream-open and stream-close methods.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "vrel-socket/route_error.h"

namespace host {

struct MethodCall;
using MethodAnswer = std::expected<nlohmann::json, vrel::RouteError>;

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

// Streams of one instance open at once, and the bytes of a stream's name.
inline constexpr std::size_t kMaxOpenStreams = 8;
inline constexpr std::size_t kMaxStreamNameBytes = 32;
// A subscription not opened again for longer than this is ended by the
// ticker; an editor renews its streams well within it.
inline constexpr std::chrono::milliseconds kStreamLifetime{2500};
inline constexpr std::string_view kStreamNameMessage = "stream: expected a name such as `modvalues` or `cpu`";

// 1 to 32 bytes of lower-case ASCII letters, digits and hyphens, the first
// a letter.
bool valid_stream_name(std::string_view name);

// "streams: {} are already open" with 8, kind "limit", -32021.
CommandError streams_open_error();

// One instance's subscriptions by name. Its owner locks it.
class StreamTable {
 public:
  using Entry = std::pair<std::string, StreamSubscription>;

  // Adds the subscription, or replaces the one of that name (which does
  // not count again); a new name while 8 are open is refused and the table
  // left as it was.
  std::expected<void, CommandError> open(std::string_view name, std::vector<std::string> keys, bool detail,
                                         std::chrono::steady_clock::time_point now);
  // The subscription removed, or none when the name was not open.
  std::optional<StreamSubscription> close(std::string_view name);
  // Removes every subscription opened more than `lifetime` before `now`
  // (exactly `lifetime` stays), in name order.
  std::vector<Entry> expire(std::chrono::steady_clock::time_point now,
                            std::chrono::steady_clock::duration lifetime = kStreamLifetime);
  // Removes them all, in name order.
  std::vector<Entry> take_all();
  const StreamSubscription* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<std::string, StreamSubscription, std::less<>> entries_;
};

// The `keys` member of the params: none or null is an empty list; an array
// of at most 24 texts of 1 to 64 bytes, each kept at its first occurrence.
std::expected<std::vector<std::string>, CommandError> stream_keys_param(const nlohmann::json& params);

// The keys, then "~detail" when the detail flag is set.
std::vector<std::string> stream_subscription_keys(const StreamSubscription& subscription);

// Tells the instance's product of each subscription ended (by the ticker's
// expiry or the instance's release), with its key list; a failure inside
// the product costs its own notice only.
void tell_streams_closed(const std::shared_ptr<HostEngine>& engine, const std::vector<StreamTable::Entry>& closed);

// The methods `stream-open` (`stream`, optional `keys` and `detail`) and
// `stream-close` (`stream`) of a hooked instance; both answer {"ok": true}.
// The product hears of the change after the table's lock is let go.
MethodAnswer stream_open_method(const MethodCall& call);
MethodAnswer stream_close_method(const MethodCall& call);

}  // namespace host
