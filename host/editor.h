#pragma once
// What the plug view uses of the editor: attaching it to the host's window
// and resizing it, the process-wide list of recent parent windows, and the
// guard around the host calls whose work runs inside the editor machinery.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_engine.h"

namespace host {

// An editor shown in a child window of the host's window. Destroying it
// closes its page and its window.
class AttachedEditor {
 public:
  virtual ~AttachedEditor() = default;
  AttachedEditor(const AttachedEditor&) = delete;
  AttachedEditor& operator=(const AttachedEditor&) = delete;

  // The smallest size the page is laid out for.
  std::uint32_t min_width() const { return min_width_; }
  std::uint32_t min_height() const { return min_height_; }

  // Gives the window and its page this size, never below the minimum.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;

 protected:
  AttachedEditor(std::uint32_t smallest_width, std::uint32_t smallest_height)
      : min_width_(smallest_width), min_height_(smallest_height) {}

 private:
  std::uint32_t min_width_;
  std::uint32_t min_height_;
};

inline constexpr std::string_view kNullParentError = "host passed a null parent view";
inline constexpr std::string_view kNoSocketError =
    "the plug-in's Vrel socket is not available, so there is no editor";
// Until the editor's window is part of the build, an attach with a socket
// running fails with this.
inline constexpr std::string_view kNoEditorWindowError = "the editor window is not part of this build";

// The editor in a child window of `parent`, at the size raised to the
// definition's minimum; or why there is none.
std::expected<std::unique_ptr<AttachedEditor>, std::string> attach_editor(void* parent,
                                                                          const std::shared_ptr<HostEngine>& engine,
                                                                          std::uint32_t width, std::uint32_t height);

// Resizes the editor to the size raised to its minimum.
void resize_editor(AttachedEditor& editor, std::uint32_t width, std::uint32_t height);

// Native dialogs take their owner from the newest parent window a host gave.
inline constexpr std::size_t kRecentParentLimit = 64;
// Puts the window last, dropping an earlier copy of it and, when the list is
// full, the oldest. A null window is ignored.
void remember_parent_window(void* window);
// Oldest first.
std::vector<void*> recent_parent_windows();
// Drops the windows for which `gone` is true, keeping the order, and
// answers the rest, oldest first; empty when the list's lock failed.
std::vector<void*> forget_parent_windows_if(const std::function<bool(void*)>& gone);

// Logs a failure caught at the host boundary with its text: what() of an
// exception, a thrown text, or empty.
void log_host_panic(std::string_view what, const std::exception_ptr& failure) noexcept;

// Runs work that a host call is waiting for. A failure that escapes it must
// not end the host's process: it is logged under the entry name `what` and
// the fallback answered instead.
template <class Result, class Work>
Result guard_host_call(std::string_view what, Result fallback, Work&& work) noexcept {
  try {
    return std::invoke(std::forward<Work>(work));
  } catch (...) {
    log_host_panic(what, std::current_exception());
    return fallback;
  }
}

}  // namespace host
