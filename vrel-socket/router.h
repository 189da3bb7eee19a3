#pragma once
// Routes each command to the handler of its namespace, answers a missing
// one with -32004, and keeps the request log: a "pending" record before the
// handler runs and a "done" or "error" record after it, in the router's tap.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "vrel-socket/command.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/net_tap.h"
#include "vrel-socket/route_error.h"

namespace vrel {

class NamespaceHandler {
 public:
  virtual ~NamespaceHandler() = default;
  // The namespace served, "plugin" for the host's handler.
  virtual std::string namespace_() const = 0;
  // Runs on the calling thread (one of the socket's handler threads) and may
  // take as long as the work it does; the hub is for the events it sends.
  virtual std::expected<nlohmann::json, RouteError> handle(TrelkCommand command,
                                                           std::shared_ptr<EventHub> events) = 0;
};

// The tap's origin and size.
inline constexpr std::string_view kRouterTapOrigin = "vrel";
inline constexpr std::size_t kRouterTapCapacity = 500;

class NamespaceRouter {
 public:
  // No handlers, a new hub and a switched-off tap.
  NamespaceRouter();
  // With the given tap, for the tests that read the request log.
  explicit NamespaceRouter(std::shared_ptr<NetTap> tap);
  NamespaceRouter(const NamespaceRouter&) = delete;
  NamespaceRouter& operator=(const NamespaceRouter&) = delete;

  // Before the router is shared: the map is read without a lock afterwards.
  // A namespace registered twice is a broken start and ends the process
  // with "namespace already registered: {namespace}".
  void register_(std::shared_ptr<NamespaceHandler> handler);

  EventReceiver subscribe() const;
  const std::shared_ptr<EventHub>& events() const { return events_; }
  const std::shared_ptr<NetTap>& tap() const { return tap_; }

  // The handler's result, or the error as a reply shows it. Blocks for as
  // long as the handler runs; callable from several threads at once.
  std::expected<nlohmann::json, ReplyError> dispatch(TrelkCommand command) const;

 private:
  std::unordered_map<std::string, std::shared_ptr<NamespaceHandler>> handlers_;
  std::shared_ptr<EventHub> events_;
  std::shared_ptr<NetTap> tap_;
};

// The phases of a request in its log records.
inline constexpr std::string_view kPhasePending = "pending";
inline constexpr std::string_view kPhaseDone = "done";
inline constexpr std::string_view kPhaseError = "error";

// {durationMs?, kind, method, origin, phase, summary, url}, the summary
// masked by redact_summary.
nlohmann::json request_log_record(std::string_view method, std::string_view phase,
                                  const std::optional<ReplyError>& error,
                                  std::optional<double> duration_ms);

}  // namespace vrel
