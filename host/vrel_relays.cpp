/*
 * Turns results that arrive after their command was answered into socket events, and logs a
 * failure that ends the process. Pick completions hold the engine weakly and lock it first, so a
 * dialog that outlives its instance does nothing. A file pick becomes result JSON and is posted to
 * the runtime, while a folder pick is announced and then scanned on a detached thread. The failure
 * path is separate: the terminate handler extracts the exception's text, logs it and chains to the
 * handler saved at installation.
 */
#include "host/vrel_relays.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/vrel_answers.h"
#include "host/vrel_events.h"
#include "host/vrel_picks.h"
#include "host/vrel_samples.h"
#include "vrel-socket/runtime.h"

namespace host {
namespace {

std::atomic<std::terminate_handler> g_previous_hook{nullptr};
std::once_flag g_hook_installed;

// A terminate handler knows no place in the source.
constexpr std::string_view kUnknownPlace = "<unknown>";

[[noreturn]] void terminate_with_hook() {
  // With no exception in flight the text is none, so the log reads "a panic with no message" at
  // "<unknown>:0".
  wire_failure_hook(FailureInfo{failure_text(std::current_exception()), std::string(kUnknownPlace), 0});
  // A terminate handler must not return; the earlier one normally ends the
  // process itself.
  std::abort();
}

}  // namespace

void emit_product_event(const ProductEventEmitter& emitter, std::string_view name, nlohmann::json payload) {
  // An `instance` the payload already carries is kept, but the broadcast still goes out under the
  // emitter's own instance.
  if (payload.is_object() && !payload.contains("instance")) {
    payload["instance"] = emitter.instance;
  }
  broadcast_instance_event(*emitter.events, fmt::format("plugin.{}", name), emitter.instance, std::move(payload));
}

void pick_completion(const PickCompletionState& state, std::optional<std::vector<std::filesystem::path>> picked) {
  const std::shared_ptr<HostEngine> engine = state.engine.lock();
  if (!engine) {
    return;
  }
  nlohmann::json result = file_pick_result_json(*engine, state.request, picked);
  announce_picked(state.socket, engine->instance_id(), std::move(result));
}

void announce_picked(const VrelContext& socket, std::string instance, nlohmann::json result) {
  // The task owns its event hub, id and result, since the caller's references may be gone when it
  // runs; `mutable` lets it move the result out.
  socket.runtime->post_after(kAnnounceDelay, [events = socket.events, instance = std::move(instance),
                                              result = std::move(result)]() mutable {
    broadcast_instance_event(*events, kPickedEvent, instance, std::move(result));
  });
}

void scan_pick_completion(const ScanPickState& state, std::optional<std::vector<std::filesystem::path>> picked) {
  std::shared_ptr<HostEngine> engine = state.engine.lock();
  if (!engine) {
    return;
  }
  if (!picked || picked->empty()) {
    publish_socket_event(state.socket.events, state.socket.runtime, *engine, nlohmann::json{{"cancelled", true}});
    return;
  }
  // One folder is one library: any further ones are dropped.
  std::filesystem::path folder = std::move(picked->front());
  publish_socket_event(state.socket.events, state.socket.runtime, *engine,
                       nlohmann::json{{"scanning", true}, {"folder", path_text(folder)}});
  try {
    // The strong engine reference keeps the instance's engine alive until the scan ends. `folder`
    // is moved only here, after the event above has read it.
    std::thread([socket = state.socket, engine, folder = std::move(folder)] {
      open_picked_samples_folder(socket, engine, folder);
    }).detach();
  } catch (const std::system_error&) {
    common::log_warn(kVrelTarget, kSpawnFailedMessage, {{"instance", engine->instance_id()}});
  }
}

std::optional<std::string> failure_text(const std::exception_ptr& failure) {
  if (!failure) {
    return std::nullopt;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // Building a string from a null pointer is undefined, so a thrown null counts as no text.
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

std::string failure_place(std::string_view file, std::uint32_t line) { return fmt::format("{}:{}", file, line); }

void wire_failure_hook(const FailureInfo& failure) {
  if (common::log_enabled(common::LogLevel::Error, kWireTarget)) {
    const std::string what = failure.message.value_or(std::string(kNoFailureMessage));
    const std::string at = failure_place(failure.file, failure.line);
    common::log_error(kWireTarget, kWireFailureMessage, {{"what", what}, {"at", at}});
  }
  if (const std::terminate_handler previous = g_previous_hook.load()) {
    previous();
  }
}

void install_wire_failure_hook() {
  // A second installation would save this hook as its own predecessor, and a failure would then
  // recurse without end.
  std::call_once(g_hook_installed, [] { g_previous_hook.store(std::set_terminate(terminate_with_hook)); });
}

std::terminate_handler previous_failure_hook() { return g_previous_hook.load(); }

}  // namespace host
