// The discovery file holds the socket's token: on Linux its folder must be
// the user's own and closed to others, and the file readable by the user
// alone.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/tests/temp_folder.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"

namespace host {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 40100;

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

fs::path own_file(const fs::path& folder) {
  return folder / discovery_file_name(platform::current_process_id(), kPort);
}

TEST(DiscoveryFileModes, TheFolderIsMade0700AndTheFile0600) {
  TempFolder folder;
  const auto logs = folder.path() / "TrelkPlugin" / "Logs";
  write_discovery_file_in(logs, kPort, "0123456789abcdef", {});
  EXPECT_EQ(mode_of(folder.path() / "TrelkPlugin"), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  ASSERT_TRUE(fs::exists(own_file(logs)));
  EXPECT_EQ(mode_of(own_file(logs)), 0600u);
}

TEST(DiscoveryFileModes, AnOpenFolderOfOursIsTightened) {
  TempFolder folder;
  const auto logs = folder.path() / "Logs";
  fs::create_directory(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 0777), 0);
  write_discovery_file_in(logs, kPort, "0123456789abcdef", {});
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_TRUE(fs::exists(own_file(logs)));
}

TEST(DiscoveryFileModes, ASymlinkedFolderGetsNoFile) {
  TempFolder folder;
  const auto real = folder.path() / "elsewhere";
  fs::create_directory(real);
  ASSERT_EQ(::chmod(real.c_str(), 0700), 0);
  const auto logs = folder.path() / "Logs";
  fs::create_directory_symlink(real, logs);
  write_discovery_file_in(logs, kPort, "0123456789abcdef", {});
  EXPECT_TRUE(fs::is_empty(real));
}

TEST(DiscoveryFileModes, AFolderOfAnotherUserGetsNoFileAndKeepsItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempFolder folder;
  const auto logs = folder.path() / "Logs";
  fs::create_directory(logs);
  ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
  const auto stale = logs / "vrel-2147483646-1.json";
  std::ofstream(stale) << "{}";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(logs.c_str(), kNobody, kNobody), 0);
  write_discovery_file_in(logs, kPort, "0123456789abcdef", {});
  EXPECT_FALSE(fs::exists(own_file(logs)));
  EXPECT_TRUE(fs::exists(stale));
  // Not ours, so not ours to tighten either.
  EXPECT_EQ(mode_of(logs), 0755u);
}

TEST(DiscoveryFileModes, CleanUpLeavesALinkNamedLikeAStaleFile) {
  TempFolder folder;
  const auto target = folder.path() / "target.json";
  std::ofstream(target) << "{}";
  const auto logs = folder.path() / "Logs";
  fs::create_directory(logs);
  const auto link = logs / "vrel-2147483646-1.json";
  fs::create_symlink(target, link);
  clean_discovery_files(logs);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace host
