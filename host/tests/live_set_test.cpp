#include "host/live_set.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/env_vars.h"
#include "host/tests/temp_folder.h"
#include "platform/platform.h"

namespace host {
namespace {

using testing::read_file;
using testing::set_env;
using testing::TempFolder;
using testing::unset_env;

using Path = std::filesystem::path;

constexpr const char* kProduct = "plinthwork-norb44";
constexpr const char* kMarkerName = "plinthwork-norb44.set-offer";

const char* const kProfile = kProfileVariable.data();

// The variables these folders read, as they were before the test, put back
// when it ends.
class SavedEnv {
 public:
  SavedEnv() {
    for (const char* name : kNames) saved_.push_back(platform::env_var(name));
  }
  ~SavedEnv() {
    for (std::size_t i = 0; i < kNames.size(); ++i) apply(kNames[i], saved_[i]);
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      set_env(name, *value);
    } else {
      unset_env(name);
    }
  }

 private:
  static constexpr std::array<const char*, 5> kNames{"TRELK_SET_LIBRARY_DIR", "TRELK_SET_STATE_DIR", "APPDATA",
                                                     kProfileVariable.data(), "LOCALAPPDATA"};
  std::vector<std::optional<std::string>> saved_;
};

void write_bytes(const Path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> library_names(const Path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string text_of(const Path& path) { return platform::path_to_utf8(path); }

// ---- folders ----

struct StateDirCase {
  const char* what;
  std::optional<std::string> state_dir;
  std::optional<std::string> app_data;
  std::optional<std::string> profile;
  std::string expected;  // relative to the test's folder
};

TEST(LiveSetFolders, TheStateFolderFallsBackInOrderAndNeverUnderTheWorkingFolder) {
  const TempFolder temp;
  const std::string root = text_of(temp.path());
  const std::vector<StateDirCase> cases{
      {"the variable, used whole", root + "/state", root + "/roaming", root + "/me", "state"},
      {"APPDATA's Plinthwork", std::nullopt, root + "/roaming", root + "/me", "roaming/Plinthwork"},
      {"the profile's Plinthwork", std::nullopt, std::nullopt, root + "/me", "me/Plinthwork"},
      {"no profile: the per-user base's Plinthwork", std::nullopt, std::nullopt, std::nullopt,
       "local/Plinthwork"},
#ifndef _WIN32
      // Windows has no set-but-empty variables; elsewhere an empty value
      // counts as unset, for it would make the folder relative.
      {"an empty profile", std::nullopt, std::nullopt, "", "local/Plinthwork"},
      {"an empty APPDATA", std::nullopt, "", root + "/me", "me/Plinthwork"},
      {"an empty state variable", "", root + "/roaming", root + "/me", "roaming/Plinthwork"},
#endif
  };
  const SavedEnv saved;
  set_env("LOCALAPPDATA", root + "/local");
  for (const StateDirCase& c : cases) {
    SavedEnv::apply("TRELK_SET_STATE_DIR", c.state_dir);
    SavedEnv::apply("APPDATA", c.app_data);
    SavedEnv::apply(kProfile, c.profile);
    EXPECT_EQ(live_set_state_dir(), temp.path() / Path(c.expected).make_preferred()) << c.what;
    EXPECT_TRUE(live_set_state_dir().is_absolute()) << c.what;
  }
}

TEST(LiveSetFolders, TheLibraryIsTheVariableElseUnderTheProfile) {
  const SavedEnv saved;
  set_env("TRELK_SET_LIBRARY_DIR", "/home/u/Live Library");
  set_env(kProfile, "/home/u");
  EXPECT_EQ(live_user_library_dir(), platform::path_from_utf8("/home/u/Live Library"));

  unset_env("TRELK_SET_LIBRARY_DIR");
  // Joined as one piece, its forward slashes as written.
  EXPECT_EQ(text_of(live_user_library_dir()), text_of(platform::path_from_utf8("/home/u") / "") +
                                                   "Music/Ableton/User Library");

  // No profile: a relative folder, which an install refuses.
  unset_env(kProfile);
  EXPECT_EQ(text_of(live_user_library_dir()), "Music/Ableton/User Library");
#ifndef _WIN32
  set_env("TRELK_SET_LIBRARY_DIR", "");
  EXPECT_EQ(live_user_library_dir(), Path());
#endif
}

// ---- the shipped set ----

struct ShippedCase {
  const char* what;
  std::vector<std::string> names;
  std::optional<std::string> expected;
};

TEST(LiveSetShipped, TheFirstEntryEndingInSmallLetterAlsByByteOrder) {
  const std::vector<ShippedCase> cases{
      {"one set among other files", {"notes.txt", "Demo.als", "Demo.als.bak"}, "Demo.als"},
      {"ascending order", {"b.als", "a.als", "c.als"}, "a.als"},
      // A case-blind order would take "a"; bytes put capitals first.
      {"capitals before small letters", {"a.als", "Z.als"}, "Z.als"},
      // A multi-byte character sorts after every ASCII letter.
      {"UTF-8 bytes", {"\xc3\xa9t\xc3\xa9.als", "zz.als"}, "zz.als"},
      {"the extension in capitals is no set", {"A.ALS", "B.als"}, "B.als"},
      {"only capitals", {"Demo.ALS", "Other.Als"}, std::nullopt},
      {"a name that is all extension", {".als"}, std::nullopt},
      {"an empty folder", {}, std::nullopt},
  };
  for (const ShippedCase& c : cases) {
    const TempFolder temp;
    const Path ui = temp.path() / "Contents" / "Resources" / "ui";
    std::filesystem::create_directories(ui);
    const Path live = temp.path() / "Contents" / "Resources" / "live";
    std::filesystem::create_directories(live);
    for (const std::string& name : c.names) write_bytes(live / platform::path_from_utf8(name), "set");
    const auto found = find_bundled_live_set(ui);
    if (c.expected) {
      EXPECT_EQ(found, live / platform::path_from_utf8(*c.expected)) << c.what;
    } else {
      EXPECT_EQ(found, std::nullopt) << c.what;
    }
  }
}

TEST(LiveSetShipped, NoLiveFolderBesideTheUiFolderShipsNoSet) {
  const TempFolder temp;
  std::filesystem::create_directories(temp.path() / "Resources" / "ui");
  // A "live" folder elsewhere is not looked at.
  write_bytes(temp.path() / "Resources" / "ui" / "live" / "Demo.als", "set");
  EXPECT_EQ(find_bundled_live_set(temp.path() / "Resources" / "ui"), std::nullopt);
}

// ---- the marker ----

class LiveSetMarker : public ::testing::Test {
 protected:
  LiveSetMarker() { set_env("TRELK_SET_STATE_DIR", text_of(state_)); }
  const SavedEnv saved_;
  const TempFolder temp_;
  const Path state_ = temp_.path() / "state";
  const Path marker_ = state_ / kMarkerName;
};

TEST_F(LiveSetMarker, TheStatusIsAnExactAnswerAfterTrimming) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"installed", "installed"},
      {"dismissed", "dismissed"},
      {"installed\n", "installed"},
      {"\t dismissed\r\n", "dismissed"},
      {"\xc2\xa0installed\xe2\x80\x83", "installed"},  // Unicode white space trims too
      {"Installed", "pending"},
      {"DISMISSED", "pending"},
      {"installed yes", "pending"},
      {"pending", "pending"},
      {"", "pending"},
      {"installed\xff", "pending"},  // not UTF-8
  };
  for (const auto& [content, status] : cases) {
    write_bytes(marker_, content);
    EXPECT_EQ(live_set_offer_status(kProduct), status) << content;
  }
  std::filesystem::remove(marker_);
  EXPECT_EQ(live_set_offer_status(kProduct), "pending");
  // Each product has its own marker.
  write_bytes(state_ / "other-product.set-offer", "dismissed");
  EXPECT_EQ(live_set_offer_status(kProduct), "pending");
  EXPECT_EQ(live_set_offer_status("other-product"), "dismissed");
}

TEST_F(LiveSetMarker, WritingCreatesTheFoldersAndReplacesTheWholeContent) {
  const Path deep = temp_.path() / "a" / "b" / "c";
  ASSERT_TRUE(write_offer_marker(deep, kProduct, "dismissed"));
  EXPECT_EQ(read_file(deep / kMarkerName), "dismissed");
  ASSERT_TRUE(write_offer_marker(deep, kProduct, "installed"));
  EXPECT_EQ(read_file(deep / kMarkerName), "installed");

  ASSERT_TRUE(dismiss_live_set_offer(kProduct));
  EXPECT_EQ(read_file(marker_), "dismissed");
  EXPECT_EQ(live_set_offer_status(kProduct), "dismissed");
}

TEST_F(LiveSetMarker, FailuresNameTheFolderOrTheFile) {
  // A file where the folder should be.
  write_bytes(temp_.path() / "blocked", "x");
  const auto no_folder = write_offer_marker(temp_.path() / "blocked" / "state", kProduct, "dismissed");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("cannot create " + text_of(temp_.path() / "blocked" / "state") + ": "))
      << no_folder.error();
  EXPECT_GT(no_folder.error().size(), ("cannot create " + text_of(temp_.path() / "blocked" / "state") + ": ").size());

  // A folder where the marker should be.
  std::filesystem::create_directories(marker_);
  const auto no_file = dismiss_live_set_offer(kProduct);
  ASSERT_FALSE(no_file);
  EXPECT_TRUE(no_file.error().starts_with("cannot write " + text_of(marker_) + ": ")) << no_file.error();
}

TEST_F(LiveSetMarker, ARelativeStateFolderIsRefusedAndNothingIsWritten) {
  const Path before = std::filesystem::current_path();
  std::filesystem::current_path(temp_.path());
  const auto written = write_offer_marker("Plinthwork", kProduct, "dismissed");
  const bool made = std::filesystem::exists("Plinthwork");
  std::filesystem::current_path(before);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("cannot create Plinthwork: ")) << written.error();
  EXPECT_FALSE(made);
}

// ---- the install ----

class LiveSetInstall : public LiveSetMarker {
 protected:
  LiveSetInstall() {
    std::filesystem::create_directories(library_);
    write_bytes(set_, kSet);
  }
  static constexpr std::string_view kSet{"shipped set bytes\0\x01\xff", 20};
  const Path set_ = temp_.path() / "Resources" / "live" / "Demo.als";
  const Path library_ = temp_.path() / "User Library";
};

TEST_F(LiveSetInstall, CopiesTheSetAndRecordsTheAnswer) {
  const auto installed = install_live_set(kProduct, set_, library_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, library_ / "Demo.als");
  EXPECT_EQ(read_file(*installed), kSet);
  EXPECT_EQ(read_file(marker_), "installed");
  EXPECT_EQ(live_set_offer_status(kProduct), "installed");
}

TEST_F(LiveSetInstall, InstallingTwiceFindsTheIdenticalCopy) {
  const auto first = install_live_set(kProduct, set_, library_);
  // The answer was dismissed in between: the second install records it again.
  ASSERT_TRUE(dismiss_live_set_offer(kProduct));
  const auto second = install_live_set(kProduct, set_, library_);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(library_names(library_), std::vector<std::string>{"Demo.als"});
  EXPECT_EQ(read_file(marker_), "installed");
}

TEST_F(LiveSetInstall, ADifferentFileUnderTheNameGetsANumberedCopy) {
  write_bytes(library_ / "Demo.als", "the user's own set");
  const auto second = install_live_set(kProduct, set_, library_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, library_ / "Demo 2.als");
  EXPECT_EQ(read_file(library_ / "Demo.als"), "the user's own set");
  EXPECT_EQ(read_file(*second), kSet);

  // A newer shipped set finds neither copy its own.
  write_bytes(set_, "a newer set");
  const auto third = install_live_set(kProduct, set_, library_);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, library_ / "Demo 3.als");
  EXPECT_EQ(read_file(*third), "a newer set");

  // The older set again: its numbered copy is found, nothing is added.
  write_bytes(set_, kSet);
  EXPECT_EQ(install_live_set(kProduct, set_, library_), library_ / "Demo 2.als");
  EXPECT_EQ(library_names(library_), (std::vector<std::string>{"Demo 2.als", "Demo 3.als", "Demo.als"}));
}

TEST_F(LiveSetInstall, AFolderUnderTheNameIsPassedOver) {
  std::filesystem::create_directories(library_ / "Demo.als");
  EXPECT_EQ(install_live_set(kProduct, set_, library_), library_ / "Demo 2.als");
}

TEST_F(LiveSetInstall, AMissingLibraryWritesNothingNotEvenTheMarker) {
  const Path missing = temp_.path() / "no such library";
  EXPECT_EQ(install_live_set(kProduct, set_, missing),
            std::unexpected("Live's User Library was not found at " + text_of(missing) +
                            " - open Live once, or set it in Live's Preferences > Library"));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(state_));

  // A file is no library either.
  write_bytes(temp_.path() / "a file", "x");
  EXPECT_FALSE(install_live_set(kProduct, set_, temp_.path() / "a file"));
  EXPECT_EQ(read_file(temp_.path() / "a file"), "x");
  EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(LiveSetInstall, ARelativeLibraryIsNotFoundEvenWhenTheWorkingFolderHoldsIt) {
  const Path before = std::filesystem::current_path();
  std::filesystem::current_path(temp_.path());
  std::filesystem::create_directories("Music/Ableton/User Library");
  const auto installed = install_live_set(kProduct, set_, "Music/Ableton/User Library");
  const auto listed = library_names("Music/Ableton/User Library");
  std::filesystem::current_path(before);
  EXPECT_EQ(installed, std::unexpected(std::string("Live's User Library was not found at Music/Ableton/User Library - "
                                                   "open Live once, or set it in Live's Preferences > Library")));
  EXPECT_TRUE(listed.empty());
  EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(LiveSetInstall, TheLibraryVariableNamingNoFolderGivesItsPath) {
  const Path missing = temp_.path() / "Live Library";
  set_env("TRELK_SET_LIBRARY_DIR", text_of(missing));
  const auto installed = install_live_set(kProduct, set_, live_user_library_dir());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("Live's User Library was not found at " + text_of(missing) + " - "));
  EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(LiveSetInstall, AnUnreadableSetNamesItsPath) {
  const Path gone = temp_.path() / "Resources" / "live" / "Gone.als";
  const auto installed = install_live_set(kProduct, gone, library_);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("cannot read the shipped set " + text_of(gone) + ": "))
      << installed.error();
  EXPECT_TRUE(library_names(library_).empty());
  EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(LiveSetInstall, AFailedMarkerAnswersItsErrorAndTheCopyStays) {
  write_bytes(temp_.path() / "blocked", "x");
  set_env("TRELK_SET_STATE_DIR", text_of(temp_.path() / "blocked" / "state"));
  const auto installed = install_live_set(kProduct, set_, library_);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("cannot create " + text_of(temp_.path() / "blocked" / "state") + ": "))
      << installed.error();
  EXPECT_EQ(read_file(library_ / "Demo.als"), kSet);

  // The same when the copy was already there.
  const auto again = install_live_set(kProduct, set_, library_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), installed.error());
  EXPECT_EQ(library_names(library_), std::vector<std::string>{"Demo.als"});
}

TEST_F(LiveSetInstall, TheCopyIsNamedAfterTheSetsStem) {
  const Path dotted = temp_.path() / "Resources" / "live" / "My Demo.v2.als";
  write_bytes(dotted, kSet);
  EXPECT_EQ(install_live_set(kProduct, dotted, library_), library_ / "My Demo.v2.als");
#ifndef _WIN32
  // A stem that is no text falls back to "Set".
  const Path unnamed = temp_.path() / "Resources" / "live" / "\xff\xfe.als";
  write_bytes(unnamed, "another set");
  EXPECT_EQ(install_live_set(kProduct, unnamed, library_), library_ / "Set.als");
#endif
}

}  // namespace
}  // namespace host
