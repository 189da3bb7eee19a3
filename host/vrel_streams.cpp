/*
 * Keeps an instance's live-stream subscriptions by name and serves the two methods that open and
 * close them. A request is checked for the hook, the name and, when opening, the keys; then the
 * table is changed under the link's lock, and the product is told once the lock is gone.
 * Subscriptions that end in bulk are first moved out of the table as a list, which
 * tell_streams_closed then reports. A refused request leaves the table unchanged.
 */
#include "host/vrel_streams.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "host/host_engine.h"
#include "host/vrel_answers.h"
#include "host/vrel_dispatch.h"
#include "host/vrel_registry.h"

namespace host {

bool valid_stream_name(std::string_view name) {
  // The empty test must stay first, since name[0] may not be read from an empty view. "a-1"
  // passes; "1a", "-a" and "A" do not.
  if (name.empty() || name.size() > kMaxStreamNameBytes || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

CommandError streams_open_error() {
  return CommandError{fmt::format("streams: {} are already open", kMaxOpenStreams), std::string(kLimitKind),
                      kLimitCode};
}

std::expected<void, CommandError> StreamTable::open(std::string_view name, std::vector<std::string> keys,
                                                    bool detail, std::chrono::steady_clock::time_point now) {
  StreamSubscription subscription{std::move(keys), detail, now};
  // Looked up before the limit is tested: with 8 streams open an editor must still be able to
  // renew each of them, or they would expire. Renewing replaces keys, flag and time together; the
  // old keys are not merged in.
  if (const auto it = entries_.find(name); it != entries_.end()) {
    it->second = std::move(subscription);
    return {};
  }
  if (entries_.size() >= kMaxOpenStreams) return std::unexpected(streams_open_error());
  entries_.emplace(std::string(name), std::move(subscription));
  return {};
}

std::optional<StreamSubscription> StreamTable::close(std::string_view name) {
  const auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  StreamSubscription removed = std::move(it->second);
  entries_.erase(it);
  return removed;
}

std::vector<StreamTable::Entry> StreamTable::expire(std::chrono::steady_clock::time_point now,
                                                    std::chrono::steady_clock::duration lifetime) {
  std::vector<Entry> expired;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.opened > lifetime) {
      // The key is const inside the map and so is copied, while the subscription is moved. Both
      // happen before the erase, which destroys the entry and returns the next iterator.
      expired.emplace_back(it->first, std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

std::vector<StreamTable::Entry> StreamTable::take_all() {
  std::vector<Entry> all;
  all.reserve(entries_.size());
  // Leaves entries with moved-from subscriptions behind, so the clear has to follow before the
  // table is used again.
  for (auto& [name, subscription] : entries_) all.emplace_back(name, std::move(subscription));
  entries_.clear();
  return all;
}

// The pointer leads into the map: use it only under the table's lock and before the entry is
// closed, expired or taken.
const StreamSubscription* StreamTable::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::expected<std::vector<std::string>, CommandError> stream_keys_param(const nlohmann::json& params) {
  const auto not_texts = [] {
    return std::unexpected(json_error_invalid("keys: expected an array of strings"));
  };
  if (!params.is_object()) return std::vector<std::string>{};
  const auto found = params.find("keys");
  if (found == params.end() || found->is_null()) return std::vector<std::string>{};
  if (!found->is_array()) return not_texts();
  // Counts the array as sent, before duplicates are dropped: 25 copies of one key are refused
  // although one would remain.
  if (found->size() > kMaxStreamKeys) {
    return std::unexpected(CommandError{"keys: " + std::to_string(found->size()) + " given, at most " +
                                            std::to_string(kMaxStreamKeys),
                                        std::string(kLimitKind), kLimitCode});
  }
  std::vector<std::string> keys;
  for (const nlohmann::json& element : *found) {
    if (!element.is_string()) return not_texts();
    const std::string& key = element.get_ref<const std::string&>();
    if (key.empty() || key.size() > kMaxStreamKeyBytes) {
      return std::unexpected(
          json_error_invalid("keys: a key is 1 to " + std::to_string(kMaxStreamKeyBytes) + " bytes"));
    }
    // Keeps the order of first occurrence: "b", "a", "b" becomes "b", "a". A linear search will do
    // for at most 24 keys.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> stream_subscription_keys(const StreamSubscription& subscription) {
  std::vector<std::string> keys = subscription.keys;
  if (subscription.detail) keys.emplace_back(kDetailKey);
  return keys;
}

namespace {

// The instance's hook must be there for its streams; then the stream's name.
std::expected<std::string, vrel::RouteError> hooked_stream_name(const MethodCall& call) {
  if (!call.instance.engine->state_ext_enabled()) {
    return std::unexpected(command_error_answer(call.method, no_ext_error()));
  }
  const nlohmann::json* stream = param_member(call.params, "stream");
  // The order of the tests matters: get_ref throws on a value that is not a string.
  if (stream == nullptr || !stream->is_string() || !valid_stream_name(stream->get_ref<const std::string&>())) {
    return std::unexpected(command_error_answer(call.method, json_error_invalid(kStreamNameMessage)));
  }
  return stream->get<std::string>();
}

// A failing product costs the product's own notice only: the table has
// changed and the answer stands.
void tell_stream_changed(const std::shared_ptr<HostEngine>& engine, std::string_view stream,
                         const std::vector<std::string>& keys, bool open) {
  try {
    engine->product_socket_extension()->stream_changed(engine, stream, keys, open);
  } catch (...) {
  }
}

}  // namespace

void tell_streams_closed(const std::shared_ptr<HostEngine>& engine, const std::vector<StreamTable::Entry>& closed) {
  for (const auto& [name, subscription] : closed) {
    tell_stream_changed(engine, name, stream_subscription_keys(subscription), false);
  }
}

MethodAnswer stream_open_method(const MethodCall& call) {
  auto name = hooked_stream_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  auto keys = stream_keys_param(call.params);
  if (!keys) return std::unexpected(command_error_answer(call.method, keys.error()));
  const bool detail = flag_param(call.params, "detail");
  // A copy made under the lock and used after it, when another thread may already have replaced or
  // closed the entry.
  std::vector<std::string> told;
  {
    auto table = call.instance.link->streams.lock();
    auto opened = table->open(*name, std::move(*keys), detail, std::chrono::steady_clock::now());
    if (!opened) return std::unexpected(command_error_answer(call.method, opened.error()));
    // Read back from the table because `keys` has been moved from. find cannot give null here:
    // open succeeded and the lock is still held.
    told = stream_subscription_keys(*table->find(*name));
  }
  tell_stream_changed(call.instance.engine, *name, told, true);
  return nlohmann::json{{"ok", true}};
}

MethodAnswer stream_close_method(const MethodCall& call) {
  auto name = hooked_stream_name(call);
  if (!name) return std::unexpected(std::move(name.error()));
  // The temporary lock lasts to the end of this statement, so the product is told without it.
  // Closing a name that is not open still answers ok, but the product hears nothing.
  std::optional<StreamSubscription> removed = call.instance.link->streams.lock()->close(*name);
  if (removed) {
    tell_stream_changed(call.instance.engine, *name, stream_subscription_keys(*removed), false);
  }
  return nlohmann::json{{"ok", true}};
}

}  // namespace host
