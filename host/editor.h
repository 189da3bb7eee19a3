#pragma once
// The editor: a web page in a web view on the host's window, attached,
// resized and removed for the plug view; the scripts the page finds before
// its own; the process-wide list of recent parent windows, and the guard
// around the host calls whose work runs inside the editor machinery.

#include <array>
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
#include "host/vrel_socket.h"
#include "platform/web_view.h"

namespace host {

// The live web view as the editor keeps it: it evaluates scripts in the
// page and takes a new size; both ignore failures.
using EditorView = platform::WebView;

// One open editor. Used on the host's UI thread only.
struct EditorShared {
  std::string instance;
  std::shared_ptr<EditorView> view;
  // Logical pixels.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool panel = false;
};

class EditorHandle;
// The removal: lowers the engine's open-editor count (never below 0), ends
// the engine's open gestures when no editor is left, logs and lets go of
// the editor. Does nothing for a handle already detached or moved from.
void detach_editor(EditorHandle& handle);

// What the plug view keeps while the host shows the editor. Releasing it
// detaches the editor; the web view closes with the last reference to its
// EditorShared.
class EditorHandle {
 public:
  EditorHandle(std::shared_ptr<EditorShared> shared, std::shared_ptr<HostEngine> engine)
      : shared_(std::move(shared)), engine_(std::move(engine)) {}
  ~EditorHandle() { detach_editor(*this); }
  EditorHandle(EditorHandle&& other) noexcept = default;
  EditorHandle& operator=(EditorHandle&& other) noexcept {
    if (this != &other) {
      detach_editor(*this);
      shared_ = std::move(other.shared_);
      engine_ = std::move(other.engine_);
    }
    return *this;
  }
  EditorHandle(const EditorHandle&) = delete;
  EditorHandle& operator=(const EditorHandle&) = delete;

  const std::shared_ptr<EditorShared>& shared() const { return shared_; }
  const std::shared_ptr<HostEngine>& engine() const { return engine_; }

 private:
  friend void detach_editor(EditorHandle& handle);
  std::shared_ptr<EditorShared> shared_;
  std::shared_ptr<HostEngine> engine_;
};

inline constexpr std::string_view kEditorTarget = "trelk_plugin_host::editor";
inline constexpr std::string_view kNullParentError = "host passed a null parent view";
inline constexpr std::string_view kNoSocketError =
    "the plug-in's Vrel socket is not available, so there is no editor";
// Put before the web view's own text when it refuses to open.
inline constexpr std::string_view kWebViewRefusedPrefix = "creating the web view as a child window: ";
inline constexpr std::string_view kEditorAttachedMessage = "editor attached";
inline constexpr std::string_view kEditorRemovedMessage = "editor removed";
inline constexpr std::string_view kEditorScheme = "trelkplugin";
inline constexpr std::string_view kEditorPageBase = "trelkplugin://ui/";
inline constexpr std::array<std::uint8_t, 4> kEditorBackground{17, 17, 21, 255};

// A panel's page is laid out for sizes in this range; it has no room for a
// smaller one and nothing to fill a larger one with.
inline constexpr std::uint32_t kPanelMinWidth = 1024;
inline constexpr std::uint32_t kPanelMaxWidth = 2560;
inline constexpr std::uint32_t kPanelMinHeight = 640;
inline constexpr std::uint32_t kPanelMaxHeight = 1600;

struct EditorSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const EditorSize&, const EditorSize&) = default;
};
// A panel is clamped to its range; any other editor only raised to the
// definition's minimum.
EditorSize editor_size(const ProductDescriptor& descriptor, bool panel, std::uint32_t width, std::uint32_t height);

// "trelkplugin://ui/au.html" for an Audio Unit, else ".../vst.html".
std::string editor_page_url(PluginFormat format);

// The script that connects the page to the control socket and tells it
// which instance it shows. Every value is written as a script literal, so
// no instance, host or product text can change the script around it.
std::string panel_bootstrap_script(const HostEngine& engine, std::uint16_t port, std::string_view token);
// The script that makes the page behave like a native panel: no text
// selection, dragging or context menu except on editable parts (and the
// context menu everywhere when `dev` is set).
std::string editor_guard_script(bool dev);
// What a panel runs on every resize with the granted size.
std::string panel_resize_script(std::uint32_t width, std::uint32_t height);

using WebViewFactory =
    std::function<std::expected<std::unique_ptr<platform::WebView>, std::string>(platform::WebViewSettings)>;

// What an attach takes from the process; tests give their own.
struct EditorServices {
  // The control socket, started if need be; null when there is none.
  std::function<VrelSocket*()> socket;
  WebViewFactory create_web_view;
};
EditorServices process_editor_services();

// The editor on the host's window `parent`, as a panel when the engine is
// active; or why there is none, with nothing left open.
std::expected<EditorHandle, std::string> attach_editor(void* parent, const std::shared_ptr<HostEngine>& engine,
                                                       std::uint32_t width, std::uint32_t height);
// The same with the mode and the services given.
std::expected<EditorHandle, std::string> attach_editor_with(void* parent, const std::shared_ptr<HostEngine>& engine,
                                                            std::uint32_t width, std::uint32_t height, bool panel,
                                                            const EditorServices& services);

// Gives the editor the host's new size by the size rule of its mode; a
// panel's page is told the size it got.
void resize_editor(EditorHandle& handle, std::uint32_t width, std::uint32_t height);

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
