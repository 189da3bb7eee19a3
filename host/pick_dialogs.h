#pragma once
// The native open, folder and save dialogs as the pickers use them. The
// system's dialogs need a single-threaded apartment and block the thread
// that shows them, so each request runs as a job on a fresh "trelk-pick"
// thread; one dialog at most is up in the whole process, and a request
// meanwhile is answered as a cancel. Every outcome is logged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_dialogs.h"

namespace host {

inline constexpr std::string_view kPickDialogTarget = "trelk_plugin_host::pick_win";
inline constexpr std::string_view kPickThreadName = "trelk-pick";
inline constexpr std::string_view kNoDialogThreadWarning = "pickdlg-v1 no thread for a dialog: answering as a cancel";
inline constexpr std::string_view kOpenAlreadyUp = "pickdlg-v1 open: a dialog is already up: answering as a cancel";
inline constexpr std::string_view kSaveAlreadyUp = "pickdlg-v1 save: a dialog is already up: answering as a cancel";
inline constexpr std::size_t kExtensionLimit = 16;

using FilterSpec = platform::DialogFilterSpec;
using PickedPaths = std::optional<std::vector<std::filesystem::path>>;

// One boxed request for the dialog thread; run once.
class DialogJob {
 public:
  virtual ~DialogJob() = default;
  virtual void run() = 0;
};

// Starts a thread running `body` and lets it go; false when no thread can
// be started.
using ThreadStarter = std::function<bool(std::function<void()> body)>;
// A detached thread named "trelk-pick".
bool start_pick_thread(std::function<void()> body);

class DialogSpawner {
 public:
  explicit DialogSpawner(ThreadStarter starter = start_pick_thread) : starter_(std::move(starter)) {}
  // Never waits for the dialog. Without a thread the job runs here and now,
  // outside any apartment, after a warning.
  void spawn_dialog_job(std::unique_ptr<DialogJob> job) const;

 private:
  ThreadStarter starter_;
};

// What the dialogs reach of the system; tests give their own.
class DialogSystem {
 public:
  virtual ~DialogSystem() = default;
  virtual platform::DialogResult show_open(const platform::OpenDialogSetup& setup) = 0;
  virtual platform::DialogResult show_save(const platform::SaveDialogSetup& setup) = 0;
  virtual bool window_exists(void* window) const = 0;
  virtual void* root_window(void* window) const = 0;
  virtual void* foreground_window() const = 0;
};

// The system's own dialogs and windows.
std::shared_ptr<DialogSystem> system_dialogs();

class NativeDialogs {
 public:
  explicit NativeDialogs(std::shared_ptr<DialogSystem> system = system_dialogs()) : system_(std::move(system)) {}
  // `pieces` are extension texts, cleaned here; the kind word is "folder"
  // with `folders`, else "open".
  PickedPaths open_file_dialog(const std::vector<std::string>& pieces, bool multiple, bool folders) const;
  // The chosen path, with the extension made sure of.
  std::optional<std::filesystem::path> save_file_dialog(const std::string& name, std::string_view extension) const;

 private:
  std::shared_ptr<DialogSystem> system_;
};

// Trimmed, without leading dots, in small letters: 1 to 16 ASCII letters
// and digits, else none.
std::optional<std::string> normalise_extension(std::string_view text);

// One spec for the usable extensions (when any), then "All files (*.*)".
std::vector<FilterSpec> dialog_filter_specs(const std::vector<std::string>& extensions);

// The owner for a dialog from the editors' parent windows: the foreground
// window when it is the top-level window of one of them, else the newest
// one's; null with none. Windows that no longer exist leave the list.
void* dialog_owner_window(const DialogSystem& system);

// The path with "." and `extension` appended unless it already ends in it
// (ASCII case ignored).
std::filesystem::path ensure_extension(const std::filesystem::path& path, const std::optional<std::string>& extension);

// Logs the outcome under the kind word and answers the paths, or none.
PickedPaths finish_dialog(std::string_view kind, const platform::DialogResult& outcome);

// "0x" and eight lower-case hexadecimal digits.
std::string dialog_code_text(std::uint32_t code);

}  // namespace host
