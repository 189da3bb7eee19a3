/*
 * Checks how a samples folder is opened, scanned, saved to a store and opened again, and what the
 * caller is told when part of that fails. The tests use real temporary folders: one with sample
 * files, and often a second as the store, which holds a library file and an index file for each
 * library, and last.json naming the root opened last. What was saved is checked by building a
 * second SampleLibrary on the same store, since the two share nothing but its files. Failed saves
 * are provoked by putting a file or a folder where the save has to write.
 */
#include "host/sample_library.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sample_store.h"
#include "host/sample_commands.h"
#include "host/tests/env_vars.h"
#include "host/tests/log_capture.h"
#include "host/tests/temp_folder.h"
#include "platform/platform.h"

namespace host::sample_library_tests {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::TempFolder;

// Used where a path goes into JSON or an environment variable. On Windows path::string would give
// the local code page instead of UTF-8.
std::string utf8(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // An output stream does not create missing folders, so they are made first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder with two recordings the scan takes (it reads only the listing)
// and one it notes as unsupported.
void fill_sample_folder(const std::filesystem::path& root) {
  // A scan of this folder finds 2 samples and 1 unsupported file. The snare lies one level down,
  // so the count of 2 also shows that the scan goes into subfolders.
  write_bytes(root / "kick.wav", "not read by the scan");
  write_bytes(root / "loops" / "snare.wav", "nor this");
  write_bytes(root / "loops" / "pad.mp3", "unsupported");
}

// ---- the store folder ----

struct StoreCase {
  // For the two variables nullopt means not set and "" means set to nothing. The cases expect the
  // same result for both.
  std::optional<std::string> app_data;
  std::optional<std::string> local_app_data;
  std::optional<std::filesystem::path> fallback;
  std::optional<std::filesystem::path> base;  // the store is base/Plinthwork/samples
};

TEST(SamplesStoreDir, IsTheFirstFolderNamedOfAppDataLocalAppDataAndTheUsersOwnFallback) {
  const std::filesystem::path a = "/roaming", l = "/local", f = "/home/u/.local/state";
  // The first name that is not empty wins, in the order of the fields: an empty APPDATA passes on
  // to /local, and if that is empty too the fallback is taken. An empty fallback path counts as no
  // fallback.
  const StoreCase cases[] = {
      {"/roaming", "/local", f, a},
      {"/roaming", std::nullopt, std::nullopt, a},
      {"", "/local", f, l},
      {std::nullopt, "/local", f, l},
      {std::nullopt, "/local", std::nullopt, l},
      {std::nullopt, "", f, f},
      {"", std::nullopt, f, f},
      {std::nullopt, std::nullopt, f, f},
      // Nothing names a folder: no store, never the shared temporary folder.
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"", "", std::filesystem::path(), std::nullopt},
  };
  for (const StoreCase& c : cases) {
    const auto store = common::samples_store_dir(c.app_data, c.local_app_data, c.fallback);
    const auto want = c.base ? std::optional(*c.base / "Plinthwork" / "samples") : std::nullopt;
    // "(unset)" keeps a missing variable apart from an empty one in the failure text.
    EXPECT_EQ(store, want) << c.app_data.value_or("(unset)") << " " << c.local_app_data.value_or("(unset)") << " "
                           << (c.fallback ? utf8(*c.fallback) : "(none)");
  }
}

TEST(SamplesStoreDir, FromTheEnvironmentFallsBackToTheUsersStateFolderNotTheTemporaryFolder) {
  TempFolder state;
  TempFolder temp;
  // Temporary files and state get separate folders, so a store placed in the wrong one gives a
  // different path and fails the comparison.
  testing::ScopedEnv temp_env("TMPDIR", utf8(temp.path()));
  testing::ScopedEnv state_env("XDG_STATE_HOME", utf8(state.path()));
  {
    // A scope of their own, so these two are gone before the next pair sets the same variables.
    testing::ScopedEnv app_data("APPDATA", "");
    testing::ScopedEnv local_app_data("LOCALAPPDATA", utf8(temp.path() / "local"));
    EXPECT_EQ(common::samples_store_dir(), temp.path() / "local" / "Plinthwork" / "samples");
  }
  // Empty counts as not set.
  testing::ScopedEnv app_data("APPDATA", "");
  testing::ScopedEnv local_app_data("LOCALAPPDATA", "");
#ifndef _WIN32
  // Windows' fallback is its per-user temporary folder; elsewhere the
  // shared one is never used.
  EXPECT_EQ(common::samples_store_dir(), state.path() / "Plinthwork" / "samples");
#endif
}

#ifndef _WIN32
TEST(SamplesStoreDir, IsMadeOwnerOnlyByTheFirstSave) {
  TempFolder base;
  TempFolder folder;
  const std::filesystem::path store = base.path() / "Plinthwork" / "samples";
  SampleLibrary samples(store);
  // Opening a folder saves the library, and this first save has to create the store and the
  // Plinthwork folder above it.
  const json state = open_samples_folder(samples, folder.path(), {});
  EXPECT_FALSE(state.contains("saveError")) << state.dump();
  // Both folders are new, so both must be closed to others. The base folder was there before and
  // is not checked.
  for (const std::filesystem::path& made : {store, store.parent_path()}) {
    const auto perms = std::filesystem::status(made).permissions();
    // The mask keeps the nine permission bits and drops set-id and sticky bits, which a system may
    // add by itself.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all) << utf8(made);
  }
  for (const auto& item : std::filesystem::directory_iterator(store)) {
    const auto perms = std::filesystem::status(item.path()).permissions();
    // Files need only shut out the group and others; the owner's own bits are left open.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << utf8(item.path());
  }
}
#endif

// ---- the state object ----

TEST(SampleLibraryState, WithNoFolderOpenIsOpenFalseAndTheBankCounterOnly) {
  SampleLibrary samples(std::nullopt);
  EXPECT_EQ(samples.state_json(), (json{{"open", false}, {"bank", 0}}));
  // Setting a slot to nothing counts as a change too: the two calls bring the counter to 2
  // although both slots are empty.
  samples.bank()->set_slot(3, nullptr);
  samples.bank()->set_slot(0, nullptr);
  EXPECT_EQ(samples.state_json(), (json{{"open", false}, {"bank", 2}}));
  EXPECT_EQ(samples.find_sample("0123456789abcdef"), std::nullopt);
}

TEST(SampleLibraryState, NamesTheLibraryAfterTheRootsLastComponent) {
  // A path ending in a slash has an empty last component and one ending in /. has a dot, so the
  // name must come from the component before. A bare root has no component to use and is called
  // "samples". The paths are only examples and need not exist.
  const std::pair<const char*, const char*> cases[] = {
      {"/music/drums", "drums"}, {"/music/drums/", "drums"}, {"/music/drums/.", "drums"},
      {"/", "samples"},          {"kits", "kits"},           {"/Música/ñ", "ñ"},
#ifdef _WIN32
      {"C:\\", "samples"},       {"C:\\Samples\\Kit", "Kit"}, {"\\\\server\\share\\", "samples"},
#endif
  };
  sample_library::SampleBank bank;
  for (const auto& [root, name] : cases) {
    // Converted from UTF-8 explicitly, since a narrow string with accented letters would be read
    // in the local code page on Windows.
    const sample_library::Library library = sample_library::Library::open(platform::path_from_utf8(root), std::nullopt);
    EXPECT_EQ(open_library_state(library, bank)["name"], name) << root;
  }
}

TEST(SampleLibraryState, OfAnOpenFolderCountsSamplesAndUnsupportedFilesAndListsKitsAndTags) {
  TempFolder folder;
  fill_sample_folder(folder.path());
  SampleLibrary samples(std::nullopt);
  // The empty argument means that no progress is wanted. This is the folder's first scan, so both
  // recordings count as found and as added.
  const json state = open_samples_folder(samples, folder.path(), {});
  EXPECT_EQ(state["open"], true);
  EXPECT_EQ(state["bank"], 0);
  EXPECT_EQ(state["name"], utf8(folder.path().filename()));
  EXPECT_EQ(state["count"], 2);
  EXPECT_EQ(state["unsupported"], 1);
  EXPECT_EQ(state["kits"], json::array());
  EXPECT_TRUE(state["tags"].is_array());
  EXPECT_EQ(state["scan"], (json{{"found", 2}, {"added", 2}, {"changed", 0}, {"removed", 0}, {"truncated", false}}));

  // The state read later is the same, without the scan.
  json later = state;
  later.erase("scan");
  EXPECT_EQ(samples.state_json(), later);
}

// ---- progress and report objects ----

TEST(ScanObjects, CarryTheRecordsCountsUnderTheEditorsKeys) {
  // The counts all differ, so two keys swapped in the JSON would show. files, filesDone, toRead
  // and done are four separate numbers.
  sample_library::ScanProgress progress;
  progress.current = "loops/a.wav";
  progress.files = 3;
  progress.bytes = 4096;
  progress.filesDone = 2;
  progress.toRead = 5;
  progress.done = 1;
  progress.phase = sample_library::ScanPhase::Reading;
  EXPECT_EQ(scan_progress_json(progress), (json{{"scanning", true},
                                                {"phase", "reading"},
                                                {"files", 3},
                                                {"bytes", 4096},
                                                {"toRead", 5},
                                                {"done", 1},
                                                {"filesDone", 2},
                                                {"current", "loops/a.wav"}}));
  // Changes the phase alone, to see the other word it can be written as.
  progress.phase = sample_library::ScanPhase::Walking;
  EXPECT_EQ(scan_progress_json(progress)["phase"], "walking");

  sample_library::ScanReport report;
  // Filled in so that the exact comparison below would fail if the list got into the JSON.
  report.unsupported = {"x.mp3"};
  report.found = 7;
  report.added = 1;
  report.changed = 2;
  report.removed = 3;
  report.truncated = true;
  // The unsupported list stays in the library.
  EXPECT_EQ(scan_report_json(report),
            (json{{"found", 7}, {"added", 1}, {"changed", 2}, {"removed", 3}, {"truncated", true}}));
}

// ---- opening a folder ----

TEST(OpenSamplesFolder, AFolderWithoutAudioOpensEmptyAndIsRememberedInLastJson) {
  TempFolder store;
  TempFolder folder;
  write_bytes(folder.path() / "notes.txt", "no audio here");
  SampleLibrary samples(store.path());
  std::vector<json> reports;
  const json state = open_samples_folder(samples, folder.path(), [&](json report) { reports.push_back(report); });
  EXPECT_EQ(state["open"], true);
  // A folder with nothing to play is no error: it opens with a count of 0.
  EXPECT_EQ(state["count"], 0);
  EXPECT_EQ(state["scan"]["found"], 0);
  EXPECT_FALSE(state.contains("saveError"));
  // Compact, one key, no final newline.
  EXPECT_EQ(testing::read_file(store.path() / "last.json"), (json{{"root", utf8(folder.path())}}.dump()));
  // back() may not be called on an empty vector, so the test ends here if no report came.
  ASSERT_FALSE(reports.empty());
  // The reading phase is reported even though there is nothing to read.
  EXPECT_EQ(reports.back()["phase"], "reading");

  // Another instance with the same store reopens it.
  SampleLibrary other(store.path());
  // This instance shares only the store with the first, so the root it answers was read from
  // last.json.
  EXPECT_EQ(read_last_samples_root(other), folder.path());
  EXPECT_EQ(other.state_json()["open"], true);
}

TEST(OpenSamplesFolder, ReplacesTheLibraryOpenBeforeAndKeepsTheFilesOfBoth) {
  TempFolder store;
  TempFolder first;
  TempFolder second;
  // Only the first folder has samples, so the count of 0 below shows that none of them stayed
  // behind in the library.
  fill_sample_folder(first.path());
  SampleLibrary samples(store.path());
  open_samples_folder(samples, first.path(), {});
  const json state = open_samples_folder(samples, second.path(), {});
  EXPECT_EQ(state["count"], 0);
  EXPECT_EQ(samples.state_json()["name"], utf8(second.path().filename()));
  // last.json names one root, and the second open replaced the first.
  EXPECT_EQ(testing::read_file(store.path() / "last.json"), (json{{"root", utf8(second.path())}}.dump()));
  // Two libraries, each with its library and index file, and last.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.path()), std::filesystem::directory_iterator()),
            5);
}

TEST(OpenSamplesFolder, WithoutAStoreWorksInMemoryAndWritesNothing) {
  TempFolder folder;
  fill_sample_folder(folder.path());
  SampleLibrary samples(std::nullopt);
  const json state = open_samples_folder(samples, folder.path(), {});
  EXPECT_EQ(state["count"], 2);
  EXPECT_FALSE(state.contains("saveError"));
  // Without a store there is no last.json to read, so nothing is reopened although a library is
  // open in memory.
  EXPECT_EQ(read_last_samples_root(samples), std::nullopt);
}

// A store where something the save writes cannot go: the library still
// opens, the state names the failure and a warning is logged.
enum class Blocked { StoreIsAFile, LastJsonIsAFolder, IndexFileIsAFolder, LibraryFileIsAFolder };

TEST(OpenSamplesFolder, AFailedSaveIsLoggedAndNamedInTheStateWhileTheLibraryOpens) {
  // Each round builds its own folders and blocks one target of the save, so the failures are seen
  // one at a time.
  for (const Blocked blocked :
       {Blocked::StoreIsAFile, Blocked::LastJsonIsAFolder, Blocked::IndexFileIsAFolder, Blocked::LibraryFileIsAFolder}) {
    TempFolder base;
    TempFolder folder;
    fill_sample_folder(folder.path());
    std::filesystem::path store = base.path() / "samples";
    std::filesystem::create_directories(store);
    // Opened only to learn the names of the index and library files, which are the same for any
    // library with this root and store.
    const sample_library::Library probe = sample_library::Library::open(folder.path(), store);
    std::filesystem::path in_the_way;
    switch (blocked) {
      case Blocked::StoreIsAFile:
        // remove deletes a folder only when it is empty, so this depends on the probe having
        // written nothing.
        std::filesystem::remove(store);
        write_bytes(store, "a file");
        in_the_way = store;
        break;
      case Blocked::LastJsonIsAFolder:
        in_the_way = store / "last.json";
        break;
      case Blocked::IndexFileIsAFolder:
        in_the_way = *probe.index_file();
        break;
      case Blocked::LibraryFileIsAFolder:
        in_the_way = *probe.library_file();
        break;
    }
    if (blocked != Blocked::StoreIsAFile) {
      // The folder gets something inside it, so a plain remove cannot clear it out of the save's
      // way.
      std::filesystem::create_directories(in_the_way / "inside");
    }

    LogCapture log;
    SampleLibrary samples(store);
    const json state = open_samples_folder(samples, folder.path(), {});
    const auto warnings = log.with_message("sample library not saved");
    log.events.clear();

    // The enum's number goes into the failure text, because gtest has no names to print for its
    // values.
    const int which = static_cast<int>(blocked);
    EXPECT_EQ(state["open"], true) << which;
    EXPECT_EQ(state["count"], 2) << which;
    ASSERT_TRUE(state.contains("saveError")) << which;
    EXPECT_TRUE(state["saveError"].is_string()) << which;
    EXPECT_FALSE(state["saveError"].get<std::string>().empty()) << which;
    // At least one warning is asked for, not an exact number, and the next lines need the first to
    // exist.
    ASSERT_FALSE(warnings.empty()) << which;
    EXPECT_EQ(warnings[0].level, common::LogLevel::Warn) << which;
    // The log and the reply must give the same reason, so that one can be matched with the other.
    EXPECT_EQ(json(warnings[0].fields.at("error")), state["saveError"]) << which;
    EXPECT_FALSE(warnings[0].fields.at("path").empty()) << which;
    // The library is in memory all the same.
    EXPECT_EQ(samples.state_json()["count"], 2) << which;
  }
}

TEST(NoteSaveResult, LeavesASuccessfulReplyAsItIs) {
  LogCapture log;
  json reply{{"kits", json::array()}};
  // The empty braces make a result without an error, which is a save that worked. It must add no
  // key and log nothing.
  note_save_result(reply, {});
  EXPECT_EQ(reply, (json{{"kits", json::array()}}));
  EXPECT_TRUE(log.events.empty());

  // A failed save adds one key and leaves the rest of the reply alone. The reply carries only the
  // reason; the path of the file goes to the log.
  note_save_result(reply, std::unexpected(sample_library::SaveError{"/store/x.index.json", "Permission denied"}));
  EXPECT_EQ(reply, (json{{"kits", json::array()}, {"saveError", "Permission denied"}}));
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].level, common::LogLevel::Warn);
  EXPECT_EQ(log.events[0].message, "sample library not saved");
  EXPECT_EQ(log.events[0].fields.at("path"), "/store/x.index.json");
  EXPECT_EQ(log.events[0].fields.at("error"), "Permission denied");
}

// ---- reopening the folder used last ----

TEST(ReadLastSamplesRoot, ReopensNothingWhenLastJsonIsUnusableAndKeepsTheOpenLibrary) {
  TempFolder store;
  TempFolder open;
  TempFolder files;
  write_bytes(files.path() / "a-file", "x");
  SampleLibrary samples(store.path());
  // Leaves a library open and a valid last.json behind. The open library is what every case below
  // must leave untouched.
  open_samples_folder(samples, open.path(), {});
  const json before = samples.state_json();

  // The cases go from no file at all, through text that is not JSON, the wrong type and a missing
  // key, to a root that is gone or is not a folder. The one with another key names a folder that
  // exists, so opening it would be noticed.
  const std::optional<std::string> cases[] = {
      std::nullopt,  // no last.json
      "",
      "{not json",
      R"(["root"])",
      R"({"root": 7})",
      R"({"other": "/"})",
      json{{"root", utf8(files.path() / "gone")}}.dump(),
      json{{"root", utf8(files.path() / "a-file")}}.dump(),
  };
  for (const std::optional<std::string>& text : cases) {
    // Clears what the open above or the previous case wrote, so that the case without text really
    // has no file.
    std::filesystem::remove(store.path() / "last.json");
    if (text) write_bytes(store.path() / "last.json", *text);
    EXPECT_EQ(read_last_samples_root(samples), std::nullopt) << text.value_or("(none)");
    // The whole state is compared, so a library that was swapped or emptied would show as well.
    EXPECT_EQ(samples.state_json(), before) << text.value_or("(none)");
  }
}

TEST(ReadLastSamplesRoot, ReadsTheIndexTheStoreHoldsAndIgnoresOtherKeys) {
  TempFolder store;
  TempFolder folder;
  fill_sample_folder(folder.path());
  {
    // The first instance ends with this scope, so only the files in the store are left for the
    // next one.
    SampleLibrary first(store.path());
    open_samples_folder(first, folder.path(), {});
  }
  // Overwrites last.json with the same root and one more key, which the reader has to pass over.
  write_bytes(store.path() / "last.json", json{{"root", utf8(folder.path())}, {"zoom", 2}}.dump());
  SampleLibrary samples(store.path());
  EXPECT_EQ(read_last_samples_root(samples), folder.path());
  // From the stored index, before any rescan.
  EXPECT_EQ(samples.state_json()["count"], 2);
  // The id is copied out, because the guard lasts only to the end of this statement. Entry 0 is
  // kick.wav, which comes before the snare in the subfolder.
  const std::string id = samples.library().lock()->value().entries.at(0).id;
  EXPECT_EQ(samples.find_sample(id), folder.path() / "kick.wav");
}

// Opens `folder`, makes the store's library file a folder so that every save
// fails as on a full disk, and makes kit k1 "Made while full", which only
// memory holds. Answers the library file, for the test to free again.
std::filesystem::path make_a_kit_while_full(SampleLibrary& samples, const std::filesystem::path& folder) {
  open_samples_folder(samples, folder, {});
  // Copied while the lock is held. The open just above has saved the library, so the file exists
  // and can be removed on the next line.
  const std::filesystem::path library_file = *samples.library().lock()->value().library_file();
  std::filesystem::remove(library_file);
  // The folder has one inside it, so it stays in the way until a test removes the whole tree.
  std::filesystem::create_directories(library_file / "inside");
  // The command succeeds although its save does not: the answer has a value, and the failure is a
  // key in it.
  const auto made = handle_samples_kit(samples, {{"op", "create"}, {"name", "Made while full"}});
  EXPECT_TRUE(made.has_value() && made->contains("saveError"));
  // value_or gives an empty object if the command was refused, so the check fails with "" instead
  // of reading a value that is not there.
  EXPECT_EQ(made.value_or(json::object()).value("id", ""), "k1");
  return library_file;
}

// A save that fails (a full disk) leaves the newest library in memory only:
// reopening the folder keeps it rather than read the older store, and the
// next kit takes the next id.
TEST(ReadLastSamplesRoot, AfterAFailedSaveKeepsTheUnsavedLibrary) {
  TempFolder store;
  TempFolder folder;
  fill_sample_folder(folder.path());
  SampleLibrary samples(store.path());
  // Takes the warnings that the failing saves log.
  LogCapture log;
  const std::filesystem::path library_file = make_a_kit_while_full(samples, folder.path());
  // The store still holds the library without the kit, so reading it here would lose the kit. The
  // root is answered as usual and the library in memory stays.
  EXPECT_EQ(read_last_samples_root(samples), folder.path());
  json state = samples.state_json();
  ASSERT_EQ(state["kits"].size(), 1u);
  EXPECT_EQ(state["kits"][0]["name"], "Made while full");
  // This save fails too, yet the id is k2: the number for the next kit was kept in memory along
  // with the kit.
  const auto next = handle_samples_kit(samples, {{"op", "create"}, {"name", "Next"}});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ((*next)["id"], "k2");

  // Once the store takes the save again, both kits reach it, and a reopen
  // reads them from there.
  std::filesystem::remove_all(library_file);
  // The rescan ends with a save, which is how the two kits held only in memory get to the store.
  ASSERT_TRUE(rescan_library(samples, {}).has_value());
  SampleLibrary other(store.path());
  ASSERT_EQ(read_last_samples_root(other), folder.path());
  state = other.state_json();
  ASSERT_EQ(state["kits"].size(), 2u);
  EXPECT_EQ(state["kits"][1]["id"], "k2");
  // A saved library is read again from the store, which another instance
  // may have changed.
  handle_samples_kit(other, {{"op", "create"}, {"name", "Elsewhere"}});
  // The rescan saved this instance's library, so now the store is read again: its own two kits and
  // the one `other` made are 3.
  EXPECT_EQ(read_last_samples_root(samples), folder.path());
  EXPECT_EQ(samples.state_json()["kits"].size(), 3u);
}

// Picking the open folder again after a failed save rescans the library in
// memory: the kit made meanwhile stays, and reaches the store once it takes
// the save.
TEST(OpenSamplesFolder, PickingTheOpenFolderAgainAfterAFailedSaveKeepsItsKits) {
  TempFolder store;
  TempFolder folder;
  fill_sample_folder(folder.path());
  SampleLibrary samples(store.path());
  LogCapture log;
  const std::filesystem::path library_file = make_a_kit_while_full(samples, folder.path());

  // The library file is still blocked, so this save fails as well. The kit must survive the open,
  // which would otherwise start from the store that never received it.
  json state = open_samples_folder(samples, folder.path(), {});
  EXPECT_TRUE(state.contains("saveError")) << state;
  ASSERT_EQ(state["kits"].size(), 1u) << state;
  EXPECT_EQ(state["kits"][0]["name"], "Made while full");
  EXPECT_EQ(state["count"], 2);

  std::filesystem::remove_all(library_file);
  // With the way free, the same call writes the library from memory, kit included, and names no
  // error.
  state = open_samples_folder(samples, folder.path(), {});
  EXPECT_FALSE(state.contains("saveError")) << state;
  // A new instance has only the store to read from, so finding the kit here proves that it was
  // written.
  SampleLibrary other(store.path());
  ASSERT_EQ(read_last_samples_root(other), folder.path());
  ASSERT_EQ(other.state_json()["kits"].size(), 1u);
  EXPECT_EQ(other.state_json()["kits"][0]["name"], "Made while full");
}

// ---- rescans ----

TEST(RescanLibrary, WithNoFolderOpenAnswersTheInvalidError) {
  SampleLibrary samples(std::nullopt);
  bool reported = false;
  // The callback sets a flag, to show that the refusal comes before any progress is reported.
  const auto answer = rescan_library(samples, [&](json) { reported = true; });
  EXPECT_EQ(answer, std::unexpected(CommandError{"no samples folder is open", "invalid", -32602}));
  EXPECT_FALSE(reported);
}

TEST(RescanLibrary, ReportsWalkingThenReadingAndAnswersTheStateWithTheScan) {
  TempFolder store;
  TempFolder folder;
  SampleLibrary samples(store.path());
  open_samples_folder(samples, folder.path(), {});
  // The files are added after the folder was opened empty, so the rescan counts both as added.
  fill_sample_folder(folder.path());

  std::vector<json> reports;
  const auto answer = rescan_library(samples, [&](json report) { reports.push_back(report); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["count"], 2);
  EXPECT_EQ((*answer)["scan"]["added"], 2);
  // At least one report from each phase. How many come between is left open; only the first and
  // the last are fixed.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front()["phase"], "walking");
  EXPECT_EQ(reports.back()["phase"], "reading");
  // The last report has to show the finished count, or a progress display would stop short of the
  // end.
  EXPECT_EQ(reports.back()["filesDone"], 2);
  for (const json& report : reports) EXPECT_EQ(report["scanning"], true);

  // Saved: a new instance reads the rescanned index.
  SampleLibrary other(store.path());
  ASSERT_TRUE(read_last_samples_root(other).has_value());
  EXPECT_EQ(other.state_json()["count"], 2);
}

TEST(RescanLibrary, ASaveThatFailsIsNamedInTheAnswer) {
  TempFolder store;
  TempFolder folder;
  SampleLibrary samples(store.path());
  open_samples_folder(samples, folder.path(), {});
  const std::filesystem::path index = *samples.library().lock()->value().index_file();
  // Only the index file is blocked here; the library file can still be written. One failed part is
  // enough for the answer to name an error.
  std::filesystem::remove(index);
  std::filesystem::create_directories(index / "inside");
  LogCapture log;
  const auto answer = rescan_library(samples, {});
  ASSERT_TRUE(answer.has_value());
  // The scan itself went well, so its report stands in the answer beside the error.
  EXPECT_TRUE(answer->contains("saveError"));
  EXPECT_TRUE(answer->contains("scan"));
  // One rescan with one blocked file logs exactly one warning.
  EXPECT_EQ(log.with_message("sample library not saved").size(), 1u);
}

TEST(RescanLibrary, AFailingProgressCallbackReleasesTheLockForTheNextRescan) {
  TempFolder folder;
  fill_sample_folder(folder.path());
  SampleLibrary samples(std::nullopt);
  open_samples_folder(samples, folder.path(), {});
  // The exception has to pass through rescan_library to the caller, and the lock must be released
  // on the way. If it stayed held, the state read below would not get it.
  EXPECT_THROW(rescan_library(samples, [](json) { throw std::runtime_error("no socket"); }), std::runtime_error);
  // The lock is free again and the next rescan rebuilds the index.
  EXPECT_EQ(samples.state_json()["open"], true);
  const auto again = rescan_library(samples, {});
  ASSERT_TRUE(again.has_value());
  // Both samples are back, whatever the interrupted scan had left in the index.
  EXPECT_EQ((*again)["count"], 2);
}

}  // namespace
}  // namespace host::sample_library_tests
