#pragma once
// The system's open, folder and save dialogs, and what choosing their owner
// window needs. Windows: the Shell's COM dialogs, which must be called on a
// thread in a single-threaded apartment and block it while they are up.
// Linux has no native dialog: every dialog fails (code 0) and no window
// exists.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One entry of a dialog's file-type list, UTF-8.
struct DialogFilterSpec {
  std::string name;     // "WAV, FLAC (*.wav;*.flac)"
  std::string pattern;  // "*.wav;*.flac"

  friend bool operator==(const DialogFilterSpec&, const DialogFilterSpec&) = default;
};

struct OpenDialogSetup {
  std::vector<DialogFilterSpec> filters;  // unused for folders; the first is selected
  bool multiple = false;
  bool folders = false;
  void* owner = nullptr;  // no owner when null
};

struct SaveDialogSetup {
  std::vector<DialogFilterSpec> filters;
  std::optional<std::string> default_extension;  // without the dot
  std::string file_name;                           // set also when empty
  void* owner = nullptr;
};

// What a dialog was configured with, read back from the dialog itself.
struct DialogProbe {
  std::uint32_t options = 0;  // the dialog's option flags after setup
  std::string file_name;      // its file name field
};

// The system's cancel: the user closed the dialog without choosing.
inline constexpr std::uint32_t kDialogCancelled = 0x800704C7;

// The chosen paths in the dialog's order (possibly none), or the failure's
// code: an HRESULT on Windows, kDialogCancelled for the user's cancel, 0
// when the failure carries no code. With `probe` set the dialog is created
// and configured but never shown: the probe is filled and no path answered.
using DialogResult = std::expected<std::vector<std::filesystem::path>, std::uint32_t>;
DialogResult show_open_dialog(const OpenDialogSetup& setup, DialogProbe* probe = nullptr);
DialogResult show_save_dialog(const SaveDialogSetup& setup, DialogProbe* probe = nullptr);

// Enters a single-threaded apartment for the calling thread; true when it
// must be left again with leave_dialog_apartment.
bool enter_dialog_apartment();
void leave_dialog_apartment();

// The owner choice's view of the window system.
bool window_exists(void* window);
// The top-level window `window` belongs to; null when it has none.
void* root_window(void* window);
void* foreground_window();

}  // namespace platform
