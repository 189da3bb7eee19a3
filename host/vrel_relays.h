#pragma once
// Results that reach the editor later than the command that asked for
// them, as events: the product's own events, the outcome of a file pick
// (announced as "plugin.picked"), the outcome of a samples folder pick, and
// the process-wide hook that logs a failure on any thread before the hook
// installed earlier runs.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vrel_registry.h"

namespace host {

class HostEngine;

inline constexpr std::string_view kPickedEvent = "plugin.picked";
// A picked result waits this long on the socket's runtime before it is
// announced.
inline constexpr std::chrono::nanoseconds kAnnounceDelay{2'000'000};

// What the product is given to send "plugin." events of its instance.
struct ProductEventEmitter {
  std::shared_ptr<vrel::EventHub> events;
  std::string instance;
};

// Broadcasts "plugin.{name}" for the instance; an object payload without
// `instance` gets it added, any other payload goes unchanged.
void emit_product_event(const ProductEventEmitter& emitter, std::string_view name, nlohmann::json payload);

// What a pick-file completion holds: the socket, the request id and the
// instance's engine, weakly, so that a dialog may outlive its instance.
struct PickCompletionState {
  VrelContext socket;
  std::string request;
  std::weak_ptr<HostEngine> engine;
};

// On the dialog's thread: builds the pick result (none picked when the
// dialog was cancelled) and has it announced; nothing when the instance is
// gone.
void pick_completion(const PickCompletionState& state, std::optional<std::vector<std::filesystem::path>> picked);
// Broadcasts "plugin.picked" with the result, kAnnounceDelay from now, from
// the socket's runtime.
void announce_picked(const VrelContext& socket, std::string instance, nlohmann::json result);

struct ScanPickState {
  VrelContext socket;
  std::weak_ptr<HostEngine> engine;
};

// On the dialog's thread: the first picked folder is announced as being
// scanned and opened on a thread of its own; a cancelled pick is announced
// as {"cancelled": true}. Nothing when the instance is gone.
void scan_pick_completion(const ScanPickState& state, std::optional<std::vector<std::filesystem::path>> picked);

// ---- the failure hook of the wire session ----
inline constexpr std::string_view kWireTarget = "trelk_plugin_host::wire";
inline constexpr std::string_view kWireFailureMessage = "PANIC in a plug-in (the wire's hook)";
inline constexpr std::string_view kNoFailureMessage = "a panic with no message";

struct FailureInfo {
  // The failure's text, when it carried one.
  std::optional<std::string> message;
  std::string file;
  std::uint32_t line = 0;
};

// The text of the failure in flight: an exception's what(), or a thrown
// text; none for anything else.
std::optional<std::string> failure_text(const std::exception_ptr& failure);
// "{file}:{line}"
std::string failure_place(std::string_view file, std::uint32_t line);
// Logs the failure (ERROR, target trelk_plugin_host::wire, fields `what`
// and `at`), then runs the hook that was installed before this one.
void wire_failure_hook(const FailureInfo& failure);
// Installs the hook once per process as the terminate handler, keeping the
// one before it; later calls change nothing.
void install_wire_failure_hook();
// The handler that was installed before the hook; none until it is.
std::terminate_handler previous_failure_hook();

}  // namespace host
