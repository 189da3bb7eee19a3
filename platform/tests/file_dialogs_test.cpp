/*
 * Drives the open and save dialogs with a probe that receives the options and file name each one
 * was configured with, so the checks need nobody to pick a file. On Windows the dialogs are made
 * on a new thread, because an apartment belongs to the thread that enters it, and the thread
 * enters it before the first dialog. On other systems the same calls must fail with error 0, which
 * stands for having no dialog at all.
 */
#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"

namespace {

using platform::DialogFilterSpec;
using platform::DialogProbe;

#if defined(_WIN32)

constexpr std::uint32_t kNoChangeDir = 0x8;
constexpr std::uint32_t kForceFileSystem = 0x40;
constexpr std::uint32_t kPathMustExist = 0x800;
constexpr std::uint32_t kPickFolders = 0x20;
constexpr std::uint32_t kFileMustExist = 0x1000;
constexpr std::uint32_t kAllowMultiSelect = 0x200;
constexpr std::uint32_t kOverwritePrompt = 0x2;

// Needs every bit of `flags`, not just one: for flags 0x48, options 0x808 leave 0x8 and give
// false.
bool has_all(std::uint32_t options, std::uint32_t flags) { return (options & flags) == flags; }

// The Shell's dialogs make a window as they are created; where no window
// can be made (wine without a display) the creation fails with E_FAIL.
constexpr std::uint32_t kNoWindowHere = 0x80004005;

// Runs `work` on a thread of its own, as the pickers' dialog thread does.
template <class Work>
void on_a_fresh_thread(Work work) {
  // Joins before returning, so `work` may hold references to the caller's locals.
  std::thread(work).join();
}

TEST(FileDialogs, TheSystemsDialogsAreCreatedAndConfiguredInAnApartment) {
  // Carries the outcome out of the lambda. GTEST_SKIP in there would only return from the lambda,
  // so the skip waits until the thread is joined.
  bool made = true;
  on_a_fresh_thread([&made] {
    ASSERT_TRUE(platform::enter_dialog_apartment());
    const std::vector<DialogFilterSpec> filters = {{"WAV (*.wav)", "*.wav"}, {"All files (*.*)", "*.*"}};

    DialogProbe files;
    const auto opened = platform::show_open_dialog({filters, true, false, nullptr}, &files);
    // This one error leads to a skip; any other goes on to the assertion below and fails. The
    // early return passes by the leave at the end, so it leaves the apartment itself.
    if (!opened && opened.error() == kNoWindowHere) {
      made = false;
      platform::leave_dialog_apartment();
      return;
    }
    ASSERT_TRUE(opened.has_value()) << std::hex << opened.error();
    // A probed dialog succeeds with no paths, since nothing was picked.
    EXPECT_TRUE(opened->empty());
    EXPECT_TRUE(has_all(files.options, kNoChangeDir | kForceFileSystem | kPathMustExist | kFileMustExist |
                                           kAllowMultiSelect))
        << std::hex << files.options;
    EXPECT_FALSE(files.options & kPickFolders);

    DialogProbe folders;
    ASSERT_TRUE(platform::show_open_dialog({{}, false, true, nullptr}, &folders).has_value());
    EXPECT_TRUE(has_all(folders.options, kNoChangeDir | kForceFileSystem | kPathMustExist | kPickFolders))
        << std::hex << folders.options;
    EXPECT_FALSE(folders.options & kAllowMultiSelect);

    DialogProbe save;
    const auto saved = platform::show_save_dialog({filters, "wav", "Take 1", nullptr}, &save);
    ASSERT_TRUE(saved.has_value()) << std::hex << saved.error();
    EXPECT_TRUE(has_all(save.options, kOverwritePrompt | kNoChangeDir | kForceFileSystem | kPathMustExist))
        << std::hex << save.options;
    EXPECT_EQ(save.file_name, "Take 1");
    platform::leave_dialog_apartment();
  });
  if (!made) GTEST_SKIP() << "the system makes no dialog here: no window can be made";
}

TEST(FileDialogs, OutsideAnApartmentNoDialogIsMade) {
  on_a_fresh_thread([] {
    const auto opened = platform::show_open_dialog({}, nullptr);
    ASSERT_FALSE(opened.has_value());
    // The failure must differ both from 0, the answer where dialogs do not exist, and from a
    // user's cancel.
    EXPECT_NE(opened.error(), 0u);
    EXPECT_NE(opened.error(), platform::kDialogCancelled);
  });
}

TEST(FileDialogs, WindowsOfTheOwnerChoice) {
  EXPECT_FALSE(platform::window_exists(nullptr));
  EXPECT_EQ(platform::root_window(nullptr), nullptr);
  void* window = platform::ui_pump_window([] {});
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(platform::window_exists(window));
  (void)platform::foreground_window();
}

#else

TEST(FileDialogs, LinuxHasNoDialogAndNoWindows) {
  const auto opened = platform::show_open_dialog({{{"All files (*.*)", "*.*"}}, true, false, nullptr});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), 0u);
  const auto saved = platform::show_save_dialog({{}, "wav", "a", nullptr});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), 0u);
  EXPECT_FALSE(platform::enter_dialog_apartment());
  // Any non-null address will do: it shows that the answers do not come from a null check alone.
  int window = 0;
  EXPECT_FALSE(platform::window_exists(&window));
  EXPECT_EQ(platform::root_window(&window), nullptr);
  EXPECT_EQ(platform::foreground_window(), nullptr);
}

#endif

}  // namespace
