// Linux has no native file dialog: every dialog fails without a code, so
// each pick ends as a cancelled one, and the owner choice finds no window.

#include "platform/file_dialogs.h"

namespace platform {

DialogResult show_open_dialog(const OpenDialogSetup&, DialogProbe*) { return std::unexpected(0u); }

DialogResult show_save_dialog(const SaveDialogSetup&, DialogProbe*) { return std::unexpected(0u); }

bool enter_dialog_apartment() { return false; }

void leave_dialog_apartment() {}

bool window_exists(void*) { return false; }

void* root_window(void*) { return nullptr; }

void* foreground_window() { return nullptr; }

}  // namespace platform
