#include "host/editor.h"

#include <algorithm>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "host/vrel_socket.h"

namespace host {
namespace {

constexpr std::string_view kGuardTarget = "trelk_plugin_host::guard";

common::PoisonMutex<std::vector<void*>>& parent_windows() {
  // Never freed: a dialog may look for its owner while the process ends.
  static auto* windows = new common::PoisonMutex<std::vector<void*>>();
  return *windows;
}

std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text != nullptr ? text : "";
  } catch (const std::string& text) {
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace

std::expected<std::unique_ptr<AttachedEditor>, std::string> attach_editor(void* parent,
                                                                          const std::shared_ptr<HostEngine>&,
                                                                          std::uint32_t, std::uint32_t) {
  if (parent == nullptr) return std::unexpected(std::string(kNullParentError));
  // The page reaches its instance through the control socket only.
  if (start_vrel_socket() == nullptr) return std::unexpected(std::string(kNoSocketError));
  return std::unexpected(std::string(kNoEditorWindowError));
}

void resize_editor(AttachedEditor& editor, std::uint32_t width, std::uint32_t height) {
  editor.resize(std::max(width, editor.min_width()), std::max(height, editor.min_height()));
}

void remember_parent_window(void* window) {
  if (window == nullptr) return;
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return;
  std::erase(*guard, window);
  if (guard->size() >= kRecentParentLimit) guard->erase(guard->begin());
  guard->push_back(window);
}

std::vector<void*> recent_parent_windows() {
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return {};
  return *guard;
}

std::vector<void*> forget_parent_windows_if(const std::function<bool(void*)>& gone) {
  auto guard = parent_windows().lock();
  if (guard.was_poisoned()) return {};
  std::erase_if(*guard, gone);
  return *guard;
}

void log_host_panic(std::string_view what, const std::exception_ptr& failure) noexcept {
  try {
    common::log_error(kGuardTarget, "panic caught at the host boundary",
                      {{"what", what}, {"panic", failure_text(failure)}});
  } catch (...) {
    // The host's call must still get its fallback answer.
  }
}

}  // namespace host
