/*
 * Finds the handler for a command's namespace, runs it on the calling thread and turns its result,
 * error or exception into one reply, with a log record on either side of the call. The handler map
 * is filled first and only read by dispatch, which therefore takes no lock on it. Handlers can be
 * entered by several threads at once and have to allow for that.
 */
#include "vrel-socket/router.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"

namespace vrel {
namespace {

constexpr std::string_view kRouterTarget = "trelk_vrel::router";

// A namespace served twice would make one handler unreachable depending on
// registration order; the start is broken and must not go on.
[[noreturn]] void already_registered(std::string_view ns) {
  const std::string message = fmt::format("namespace already registered: {}", ns);
  common::log_error(kRouterTarget, message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

}  // namespace

NamespaceRouter::NamespaceRouter()
    : NamespaceRouter(std::make_shared<NetTap>(std::string(kRouterTapOrigin), kRouterTapCapacity)) {}

NamespaceRouter::NamespaceRouter(std::shared_ptr<NetTap> tap)
    : events_(std::make_shared<EventHub>(kEventHubCapacity)), tap_(std::move(tap)) {}

void NamespaceRouter::register_(std::shared_ptr<NamespaceHandler> handler) {
  std::string ns = handler->namespace_();
  // Checked first because emplace would silently keep the old handler and drop the new one. The
  // handler must not be null: its namespace is read just before this.
  if (handlers_.contains(ns)) already_registered(ns);
  common::log_info(kRouterTarget, "registered handler", {{"namespace", ns}});
  handlers_.emplace(std::move(ns), std::move(handler));
}

EventReceiver NamespaceRouter::subscribe() const { return events_->subscribe(); }

std::expected<nlohmann::json, ReplyError> NamespaceRouter::dispatch(TrelkCommand command) const {
  const std::string ns(command.namespace_());
  const auto found = handlers_.find(ns);
  if (found == handlers_.end()) {
    common::log_warn(kRouterTarget, "no handler registered", {{"namespace", ns}});
    // Returns before the tap is used, so a command for an unknown namespace leaves no request
    // record.
    return std::unexpected(reply_error_of(RouteError{RouteErrorKind::UnknownNamespace, ns}));
  }
  // Copied because the command is moved into the handler, while the later records still need the
  // method.
  const std::string method = command.method;
  // The identifier ties the two records of a request together: the one written after the handler
  // is kept under the same id. With the tap off there is none, and the later call keeps nothing
  // either.
  std::optional<std::string> id = tap_->record(request_log_record(method, kPhasePending, std::nullopt, std::nullopt));

  const auto started = std::chrono::steady_clock::now();
  // A placeholder, replaced whether the handler returns or throws.
  std::expected<nlohmann::json, RouteError> outcome = std::unexpected(RouteError{});
  try {
    outcome = found->second->handle(std::move(command), events_);
  } catch (...) {
    // A handler's exception is its command's failure, answered and logged
    // like any other, never the end of the thread it ran on.
    outcome = std::unexpected(internal_route_error());
  }
  // Measured on the steady clock, so a change of the system time cannot distort the duration.
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

  if (!outcome) {
    ReplyError error = reply_error_of(outcome.error());
    tap_->record_with_id(request_log_record(method, kPhaseError, error, elapsed_ms), std::move(id));
    common::log_error(kRouterTarget, "handler error", {{"error", error.message}});
    return std::unexpected(std::move(error));
  }
  tap_->record_with_id(request_log_record(method, kPhaseDone, std::nullopt, elapsed_ms), std::move(id));
  return std::move(*outcome);
}

nlohmann::json request_log_record(std::string_view method, std::string_view phase,
                                  const std::optional<ReplyError>& error, std::optional<double> duration_ms) {
  std::string path(method);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  std::string summary;
  // A given error decides the wording whatever the phase says; the phase itself still goes into
  // `url` and `phase`.
  if (error) {
    summary = fmt::format("{} \u2192 error {}: {}", method, error->code, redact_summary(error->message));
  } else if (phase == kPhasePending) {
    summary = fmt::format("{} \u2192 pending", method);
  } else {
    summary = fmt::format("{} \u2192 done", method);
  }
  nlohmann::json record = nlohmann::json::object();
  record["kind"] = "vrel";
  record["origin"] = "vrel";
  record["method"] = method;
  record["url"] = fmt::format("vrel://{}/{}", path, phase);
  record["phase"] = phase;
  // Runs over the whole line, so an error message already masked above passes through a second
  // time, and the length limit holds for the summary including its method and arrow.
  record["summary"] = redact_summary(summary);
  if (duration_ms) record["durationMs"] = *duration_ms;
  return record;
}

}  // namespace vrel
