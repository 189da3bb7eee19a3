/*
 * Checks the dialog code from text clean-up through to the answer, with a fake system in place of
 * real windows. The free functions are tried on tables of cases: cleaning an extension, building
 * filters, completing a chosen path, and turning an outcome into a log line and an answer. The
 * fixture tests then drive NativeDialogs over a FakeDialogs that gives back queued outcomes and
 * records the setups it receives. The remembered parent windows live outside these objects, so the
 * fixture empties that list around its tests. The last tests follow a job through DialogSpawner to
 * the thread it runs on.
 */
#include "host/pick_dialogs.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/editor.h"
#include "host/tests/fake_dialogs.h"
#include "host/tests/log_capture.h"

namespace host {
namespace {

using std::filesystem::path;
using testing::FakeDialogs;
using testing::LogCapture;
using testing::fake_window;

// White space goes from both ends first, then leading dots, then ASCII letters become lower case:
// " .WAV " turns into ".WAV", "WAV" and at last "wav". What is left must be 1 to 16 ASCII letters
// or digits, otherwise the whole text is refused. A dot, space or star further in is a reason to
// refuse, not something to strip, so "tar.gz" does not become "gz".
TEST(NormaliseExtension, CleansOrRefuses) {
  const struct {
    std::string text;
    // Empty means refused. Text that cleans down to nothing, such as "...", is refused too and
    // does not come back as an empty string.
    std::optional<std::string> clean;
  } cases[] = {
      {"wav", "wav"},
      {" .WAV ", "wav"},
      {"..flac", "flac"},
      {"\tMp3\n", "mp3"},
      {"\xC2\xA0ogg\xE2\x80\x83", "ogg"},  // no-break and em spaces are white space too
      {"aif2", "aif2"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},  // 16 characters
      {"abcdefghijklmnopq", std::nullopt},       // 17
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"...", std::nullopt},
      {"w av", std::nullopt},
      {"wav!", std::nullopt},
      {"tar.gz", std::nullopt},
      {"*.wav", std::nullopt},
      {"w\xC3\xA4v", std::nullopt},  // a non-ASCII letter
      {"wa\xFFv", std::nullopt},
  };
  // The quotes in the failure text make leading and trailing white space visible.
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_extension(c.text), c.clean) << '"' << c.text << '"';
  }
}

// Extensions are cleaned one by one and the refused ones dropped, so a bad entry does not spoil
// its neighbours: {"", " ", ".JSON", "scl"} leaves json and scl. Those share a single spec, in
// upper case joined by ", " in the label and as patterns joined by ";".
TEST(DialogFilterSpecs, OneSpecForTheUsableExtensionsThenAllFiles) {
  // Closes the list in all cases and stands alone when no extension is usable, so no empty first
  // spec is made.
  const FilterSpec all{"All files (*.*)", "*.*"};
  const struct {
    std::vector<std::string> extensions;
    std::vector<FilterSpec> specs;
  } cases[] = {
      {{"wav", "flac"}, {{"WAV, FLAC (*.wav;*.flac)", "*.wav;*.flac"}, all}},
      {{}, {all}},
      {{"", " ", "bad!", "."}, {all}},
      {{"", " ", ".JSON", "scl"}, {{"JSON, SCL (*.json;*.scl)", "*.json;*.scl"}, all}},
      // Order and repeats stay as given.
      {{"tun", "wav", "tun"}, {{"TUN, WAV, TUN (*.tun;*.wav;*.tun)", "*.tun;*.wav;*.tun"}, all}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog_filter_specs(c.extensions), c.specs) << ::testing::PrintToString(c.extensions);
  }
}

// The comparison ignores case and keeps the user's spelling, so "one.WAV" stays as typed. A
// different ending is kept and added to, not replaced: "one.json" with "wav" gives "one.json.wav",
// and in "one.wav.bak" the inner ".wav" does not count. Without an extension the path comes back
// unchanged.
TEST(EnsureExtension, AppendsUnlessThePathEndsInIt) {
  const struct {
    path chosen;
    std::optional<std::string> extension;
    path answer;
  } cases[] = {
      {"takes/one.wav", "wav", "takes/one.wav"},
      {"takes/one.WAV", "wav", "takes/one.WAV"},
      {"takes/one.Wav", "wav", "takes/one.Wav"},
      {"takes/one", "wav", "takes/one.wav"},
      {"takes/one.json", "wav", "takes/one.json.wav"},
      {"takes/one.wav.bak", "wav", "takes/one.wav.bak.wav"},
      {"takes/one", std::nullopt, "takes/one"},
      {"takes/one.json", std::nullopt, "takes/one.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ensure_extension(c.chosen, c.extension), c.answer) << c.chosen;
  }
}

// Three kinds of outcome give no answer: the cancel code 0x800704C7, another error code, and
// success with an empty list. Only the other error codes are warnings, logged with the code padded
// to eight hex digits, so 0x1A reads 0x0000001a. A code of 0 held as an error still counts as a
// failure, because the outcome is judged by holding an error and not by its value.
TEST(FinishDialog, EachOutcomeLogsOnceAndAnswers) {
  const std::vector<path> three = {"C:/a.wav", "C:/b.wav", "C:/c.wav"};
  const struct {
    std::string_view kind;
    platform::DialogResult outcome;
    common::LogLevel level;
    std::string message;
    PickedPaths answer;
  } cases[] = {
      {"open", std::unexpected(0x800704C7u), common::LogLevel::Info, "pickdlg-v1 open: cancelled", std::nullopt},
      {"save", std::unexpected(0x80004005u), common::LogLevel::Warn,
       "pickdlg-v1 save: no dialog (0x80004005): answering as a cancel", std::nullopt},
      {"folder", std::unexpected(0u), common::LogLevel::Warn,
       "pickdlg-v1 folder: no dialog (0x00000000): answering as a cancel", std::nullopt},
      {"open", std::unexpected(0x1Au), common::LogLevel::Warn,
       "pickdlg-v1 open: no dialog (0x0000001a): answering as a cancel", std::nullopt},
      {"folder", std::vector<path>{}, common::LogLevel::Info, "pickdlg-v1 folder: nothing chosen", std::nullopt},
      {"save", std::vector<path>{"C:/x.json"}, common::LogLevel::Info, "pickdlg-v1 save: 1 chosen",
       std::vector<path>{"C:/x.json"}},
      {"open", three, common::LogLevel::Info, "pickdlg-v1 open: 3 chosen", three},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the count of one and events[0] belong to this case alone.
    LogCapture log;
    EXPECT_EQ(finish_dialog(c.kind, c.outcome), c.answer) << c.message;
    // Stops the test here on a wrong count, since the lines below index into the events.
    ASSERT_EQ(log.events.size(), 1u) << c.message;
    EXPECT_EQ(log.events[0].level, c.level) << c.message;
    EXPECT_EQ(log.events[0].message, c.message);
    EXPECT_EQ(log.events[0].target, "trelk_plugin_host::pick_win");
  }
}

// The list of parent windows outlasts a single test. It is emptied before as well as after,
// because a window left over would turn up as the owner in a test that expects none.
class NativeDialogsTest : public ::testing::Test {
 protected:
  NativeDialogsTest() { testing::forget_all_parent_windows(); }
  ~NativeDialogsTest() override { testing::forget_all_parent_windows(); }

  // Shared with dialogs_, so a test can queue outcomes and read recorded setups on the very object
  // the dialogs use. It must stay declared above dialogs_, as members are initialised in that
  // order.
  std::shared_ptr<FakeDialogs> system_ = std::make_shared<FakeDialogs>();
  NativeDialogs dialogs_{system_};
};

TEST_F(NativeDialogsTest, OpenDialogsGetTheCleanedFiltersAndTheirFlags) {
  system_->outcomes.push_back(std::vector<path>{"C:/a.wav", "C:/b.flac"});
  // The two flags are multiple choice, then folders.
  const PickedPaths chosen = dialogs_.open_file_dialog({"", " ", ".WAV", "flac"}, true, false);
  EXPECT_EQ(chosen, (std::vector<path>{"C:/a.wav", "C:/b.flac"}));
  ASSERT_EQ(system_->opens.size(), 1u);
  const platform::OpenDialogSetup& setup = system_->opens[0];
  EXPECT_EQ(setup.filters, (std::vector<FilterSpec>{{"WAV, FLAC (*.wav;*.flac)", "*.wav;*.flac"},
                                                    {"All files (*.*)", "*.*"}}));
  EXPECT_TRUE(setup.multiple);
  EXPECT_FALSE(setup.folders);
  EXPECT_EQ(setup.owner, nullptr);  // no editor window is registered

  // No usable piece: only all files.
  dialogs_.open_file_dialog({"", "!"}, false, false);
  // The recorded setups pile up over calls, so the second request is at index 1.
  EXPECT_EQ(system_->opens[1].filters, (std::vector<FilterSpec>{{"All files (*.*)", "*.*"}}));
  EXPECT_FALSE(system_->opens[1].multiple);
}

// The "wav" passed here is dropped for a folder choice, while the multiple flag still goes
// through. The log names the kind of dialog shown, though the same method serves both.
TEST_F(NativeDialogsTest, FolderDialogsTakeNoFiltersAndLogAsFolder) {
  LogCapture log;
  system_->outcomes.push_back(std::unexpected(platform::kDialogCancelled));
  EXPECT_EQ(dialogs_.open_file_dialog({"wav"}, true, true), std::nullopt);
  ASSERT_EQ(system_->opens.size(), 1u);
  EXPECT_TRUE(system_->opens[0].folders);
  EXPECT_TRUE(system_->opens[0].multiple);
  EXPECT_TRUE(system_->opens[0].filters.empty());
  // The user's cancel is news, not a warning.
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].message, "pickdlg-v1 folder: cancelled");
  EXPECT_EQ(log.events[0].level, common::LogLevel::Info);
}

// One cleaned extension is used three times: as the dialog's default, in its filters, and on the
// path that comes back. With " .WAV" it is "wav", which "take.Wav" already ends in. "no good" is
// refused, so there is no default, just the all-files filter, and the path is left alone.
TEST_F(NativeDialogsTest, SaveDialogsEnforceTheCleanedExtension) {
  const struct {
    std::string extension;
    std::optional<std::string> default_extension;
    std::vector<FilterSpec> filters;
    path chosen;
    path answer;
  } cases[] = {
      {" .WAV", "wav", {{"WAV (*.wav)", "*.wav"}, {"All files (*.*)", "*.*"}}, "C:/t/take.Wav", "C:/t/take.Wav"},
      {"wav", "wav", {{"WAV (*.wav)", "*.wav"}, {"All files (*.*)", "*.*"}}, "C:/t/take", "C:/t/take.wav"},
      {"json", "json", {{"JSON (*.json)", "*.json"}, {"All files (*.*)", "*.*"}}, "C:/t/a.wav", "C:/t/a.wav.json"},
      {"no good", std::nullopt, {{"All files (*.*)", "*.*"}}, "C:/t/take", "C:/t/take"},
  };
  for (const auto& c : cases) {
    // Emptied per case so that index 0 is the setup of this case.
    system_->saves.clear();
    system_->outcomes.push_back(std::vector<path>{c.chosen});
    EXPECT_EQ(dialogs_.save_file_dialog("take", c.extension), c.answer) << c.extension;
    ASSERT_EQ(system_->saves.size(), 1u);
    EXPECT_EQ(system_->saves[0].default_extension, c.default_extension) << c.extension;
    EXPECT_EQ(system_->saves[0].filters, c.filters) << c.extension;
    EXPECT_EQ(system_->saves[0].file_name, "take");
  }
  // An empty name still goes to the dialog, and no path is nothing chosen.
  LogCapture log;
  system_->outcomes.push_back(std::vector<path>{});
  EXPECT_EQ(dialogs_.save_file_dialog("", "wav"), std::nullopt);
  EXPECT_EQ(system_->saves.back().file_name, "");
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].message, "pickdlg-v1 save: nothing chosen");
}

TEST_F(NativeDialogsTest, OneDialogUpAtATime) {
  LogCapture log;
  // The inner answers start out filled, so finding them empty later proves the nested calls ran
  // and answered.
  PickedPaths inner_open = std::vector<path>{};
  PickedPaths inner_folder = std::vector<path>{};
  std::optional<path> inner_save = path();
  // Requests that arrive while the first dialog is up are answered at once,
  // and their refusal leaves the flag to the dialog that is up.
  system_->while_up = [&] {
    inner_open = dialogs_.open_file_dialog({"wav"}, false, false);
    inner_folder = dialogs_.open_file_dialog({}, false, true);
    inner_save = dialogs_.save_file_dialog("x", "wav");
  };
  system_->outcomes.push_back(std::vector<path>{"C:/first.wav"});
  // While this call is inside the fake, while_up makes the three nested requests. They use up no
  // outcome, so the one queued path still reaches the outer call.
  EXPECT_EQ(dialogs_.open_file_dialog({"wav"}, false, false), std::vector<path>{"C:/first.wav"});
  EXPECT_EQ(inner_open, std::nullopt);
  EXPECT_EQ(inner_folder, std::nullopt);
  EXPECT_EQ(inner_save, std::nullopt);
  // The refused requests stop before the system: the one open recorded is the outer dialog.
  EXPECT_EQ(system_->opens.size(), 1u);
  EXPECT_TRUE(system_->saves.empty());

  std::vector<std::string> messages;
  for (const auto& e : log.events) messages.push_back(e.message);
  // The refusals come first because the outer dialog logs its result after it has closed.
  EXPECT_EQ(messages, (std::vector<std::string>{"pickdlg-v1 open: a dialog is already up: answering as a cancel",
                                                // a folder request's refusal says "open"
                                                "pickdlg-v1 open: a dialog is already up: answering as a cancel",
                                                "pickdlg-v1 save: a dialog is already up: answering as a cancel",
                                                "pickdlg-v1 open: 1 chosen"}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log.events[i].level, common::LogLevel::Info);

  // Once it is closed, the next request shows its dialog again, even after
  // a failure.
  system_->while_up = nullptr;
  // This outcome ends on the error path, and the save after it must still be shown, so the flag
  // has to be released there too.
  system_->outcomes.push_back(std::unexpected(0x80004005u));
  EXPECT_EQ(dialogs_.save_file_dialog("x", "wav"), std::nullopt);
  system_->outcomes.push_back(std::vector<path>{"C:/x.wav"});
  EXPECT_EQ(dialogs_.save_file_dialog("x", "wav"), path("C:/x.wav"));
  EXPECT_EQ(system_->saves.size(), 2u);
}

// The exception reaches the caller instead of becoming a cancel, and the flag is cleared on the
// way out. If it stayed set, the second request would be refused and return nothing.
TEST_F(NativeDialogsTest, TheFlagIsClearedWhenTheSystemThrows) {
  system_->while_up = [] { throw std::runtime_error("dialog failed"); };
  EXPECT_THROW(dialogs_.open_file_dialog({}, false, false), std::runtime_error);
  system_->while_up = nullptr;
  system_->outcomes.push_back(std::vector<path>{"C:/a"});
  EXPECT_EQ(dialogs_.open_file_dialog({}, false, false), std::vector<path>{"C:/a"});
}

// The answer is a top-level window, not the remembered one. Closed windows and those without a
// root are passed over; a root equal to the foreground window wins, otherwise the root of the
// newest remaining window is taken. Remembering a window again moves it to the newest place: after
// a, b, a the owner is root_a, not root_b.
TEST_F(NativeDialogsTest, TheOwnerIsTheForegroundEditorWindowElseTheNewest) {
  void* const a = fake_window(0);
  void* const b = fake_window(1);
  void* const c = fake_window(2);
  void* const root_a = fake_window(10);
  void* const root_b = fake_window(11);
  void* const other = fake_window(20);
  const struct {
    std::string name;
    std::vector<void*> remembered;  // oldest first
    std::set<void*> live;
    // Maps a window to its top-level window; one that is absent, like c, has none.
    std::map<void*, void*> roots;
    void* foreground;
    void* owner;
  } cases[] = {
      {"no editor window", {}, {}, {}, root_a, nullptr},
      {"the foreground one", {a, b}, {a, b}, {{a, root_a}, {b, root_b}}, root_a, root_a},
      {"the newest when another window is in front", {a, b}, {a, b}, {{a, root_a}, {b, root_b}}, other, root_b},
      {"the newest without a foreground window", {a, b}, {a, b}, {{a, root_a}, {b, root_b}}, nullptr, root_b},
      {"a closed window is passed over", {a, b}, {a}, {{a, root_a}, {b, root_b}}, other, root_a},
      {"all windows closed", {a, b}, {}, {{a, root_a}, {b, root_b}}, root_a, nullptr},
      {"a window without a top-level window is passed over", {a, c}, {a, c}, {{a, root_a}}, other, root_a},
      {"a window again is the newest", {a, b, a}, {a, b}, {{a, root_a}, {b, root_b}}, other, root_a},
  };
  for (const auto& t : cases) {
    testing::forget_all_parent_windows();
    for (void* window : t.remembered) remember_parent_window(window);
    system_->live = t.live;
    system_->roots = t.roots;
    system_->foreground = t.foreground;
    // Asking for the owner also prunes the list, which the loop below relies on.
    EXPECT_EQ(dialog_owner_window(*system_), t.owner) << t.name;
    // The closed windows have left the list for good.
    for (void* window : recent_parent_windows()) EXPECT_TRUE(t.live.contains(window)) << t.name;
  }

  // The dialog is shown owned by that window.
  testing::forget_all_parent_windows();
  remember_parent_window(a);
  system_->live = {a};
  system_->roots = {{a, root_a}};
  // The foreground is still the unrelated window of the last case, so root_a is reached here as
  // the newest window's root.
  dialogs_.open_file_dialog({}, false, false);
  dialogs_.save_file_dialog("", "");
  EXPECT_EQ(system_->opens.back().owner, root_a);
  EXPECT_EQ(system_->saves.back().owner, root_a);
}

// The list holds 64 windows, so the 65th attach, number 64, pushes out number 0. With 0 in front
// the answer falls back to the newest, 64; with 1 in front it is 1, which is still listed.
TEST_F(NativeDialogsTest, After65AttachesTheOldestWindowIsNoCandidate) {
  system_->live.clear();
  for (std::size_t i = 0; i < 65; ++i) {
    remember_parent_window(fake_window(i));
    system_->live.insert(fake_window(i));
    // Every window is live and its own root, so being pushed out is the one reason number 0 can
    // fail to match.
    system_->roots[fake_window(i)] = fake_window(i);
  }
  system_->foreground = fake_window(0);
  EXPECT_EQ(dialog_owner_window(*system_), fake_window(64));
  system_->foreground = fake_window(1);
  EXPECT_EQ(dialog_owner_window(*system_), fake_window(1));
}

// A job that records where it ran, or fails.
struct RecordingJob final : DialogJob {
  // The counter and the thread id are borrowed from the test and must outlive the job.
  RecordingJob(std::atomic<int>& runs_in, std::thread::id& thread_in, bool fail_in)
      : runs(runs_in), thread(thread_in), fail(fail_in) {}
  void run() override {
    thread = std::this_thread::get_id();
    // Counted after the id is stored and before the throw. A reader that sees the new count can
    // read the plain id without a race, and a failing job is counted as well.
    runs.fetch_add(1);
    if (fail) throw std::runtime_error("job failed");
  }
  std::atomic<int>& runs;
  std::thread::id& thread;
  bool fail;
};

// The starter is handed the work and drops it unrun, yet the job must still be there to run on the
// caller. It has finished by the time spawn_dialog_job returns, so no waiting is needed before the
// checks.
TEST(DialogSpawner, WithoutAThreadTheJobRunsOnTheCallerAfterAWarning) {
  LogCapture log;
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  const DialogSpawner refused([](std::function<void()>) { return false; });
  refused.spawn_dialog_job(std::make_unique<RecordingJob>(runs, ran_on, false));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].message, "pickdlg-v1 no thread for a dialog: answering as a cancel");
  EXPECT_EQ(log.events[0].level, common::LogLevel::Warn);
  EXPECT_EQ(log.events[0].target, "trelk_plugin_host::pick_win");

  // A starter that throws is no thread either; a failing job is contained.
  const DialogSpawner throwing([](std::function<void()>) -> bool { throw std::system_error(); });
  // The job throws on the caller's own thread here; if that escaped, the test would fail at this
  // call.
  throwing.spawn_dialog_job(std::make_unique<RecordingJob>(runs, ran_on, true));
  EXPECT_EQ(runs.load(), 2);
}

// The first job throws on its thread. An exception leaving a thread's function ends the whole
// process, so getting past it shows that the spawner catches it and that the second job is
// unaffected.
TEST(DialogSpawner, EachJobRunsOnAThreadOfItsOwnWithoutWaiting) {
  std::atomic<int> runs{0};
  std::thread::id first;
  std::thread::id second;
  const DialogSpawner spawner;
  spawner.spawn_dialog_job(std::make_unique<RecordingJob>(runs, first, true));
  spawner.spawn_dialog_job(std::make_unique<RecordingJob>(runs, second, false));
  // The spawner gives back nothing to join, so the test polls the counter, with a limit that turns
  // a lost job into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (runs.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Must come before the id checks: an id that was never written differs from this thread's as
  // well, and would pass them.
  ASSERT_EQ(runs.load(), 2);
  // Each job writes its id before counting itself.
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_NE(second, std::this_thread::get_id());
}

}  // namespace
}  // namespace host
