/*
 * Checks the discovery files through which a process announces its socket: their names, their JSON
 * text, and how they are cleaned up and written. The process id is read back from the file name,
 * and that id decides whether a file found in the folder belongs to an ended process. Writing
 * cleans the folder first and then puts this process's own file in place. The tests work on real
 * files in a temporary folder.
 */
#include "host/vrel_discovery.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/tests/temp_folder.h"
#include "platform/platform.h"

namespace host {
namespace {

using testing::TempFolder;
using testing::read_file;

// Never a running process: beyond every system's process ids (and no
// multiple of 4, which Windows ids are).
constexpr std::uint32_t kEndedPid = 2147483646;

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next step. One letter is enough, as clean-up goes by the name and not the content.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// A set makes comparisons independent of the order in which the directory is listed.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(platform::path_to_utf8(entry.path().filename()));
  }
  return names;
}

TEST(DiscoveryFile, NameCarriesTheProcessAndThePort) {
  EXPECT_EQ(discovery_file_name(4242, 51234), "vrel-4242-51234.json");
}

// The members stand in alphabetical order, and the token appears twice: on its own and inside the
// url.
TEST(DiscoveryFile, ContentIsCompactWithOriginsFirstAndUrlLast) {
  const std::string text =
      discovery_file_text(77, 40001, "abcdefghijklmnop", {"trelkplugin://ui", "http://trelkplugin.ui"});
  EXPECT_EQ(text,
            R"({"origins":["trelkplugin://ui","http://trelkplugin.ui"],"pid":77,"port":40001,)"
            R"("token":"abcdefghijklmnop","url":"ws://127.0.0.1:40001/trelk?token=abcdefghijklmnop"})");
}

// The id is the text between `vrel-` and the next dash, or the end of the name. So "vrel-123"
// gives 123, but "vrel-123.json" gives nothing, because its text is "123.json". A single plus sign
// is accepted, a space or a second plus is not, and 4294967296 no longer fits 32 bits.
TEST(DiscoveryFile, ProcessIdOfAName) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"vrel-123-456.json", 123u},
      {"vrel-+123-456.json", 123u},
      {"vrel-4294967295-1.json", 4294967295u},
      {"vrel-123", 123u},
      {"vrel--456.json", std::nullopt},
      {"vrel-+-456.json", std::nullopt},
      {"vrel-++1-456.json", std::nullopt},
      {"vrel-12a-456.json", std::nullopt},
      {"vrel- 12-456.json", std::nullopt},
      {"vrel-4294967296-1.json", std::nullopt},
      {"vrel-123.json", std::nullopt},
      {"other-123-456.json", std::nullopt},
      {"Vrel-123-456.json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discovery_file_pid(c.name), c.pid) << c.name;
  }
}

// A file goes only when its name ends in .json, yields a process id, and that process is not
// running. A name whose id cannot be read stays, such as 99999999999, which exceeds 32 bits. This
// process's own id stands for a running one.
TEST(DiscoveryFile, CleanUpDeletesOnlyJsonFilesOfEndedProcesses) {
  TempFolder folder;
  const std::string ended = std::to_string(kEndedPid);
  const std::string own = std::to_string(platform::current_process_id());
  struct Case {
    std::string name;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"vrel-" + ended + "-1000.json", false},
      {"vrel-+" + ended + "-1001.json", false},
      {"vrel-" + ended + "-1000.txt", true},
      {"vrel-" + ended + "-1000.json.bak", true},
      {"vrel--1000.json", true},
      {"vrel-12ab-1000.json", true},
      {"vrel-99999999999-1000.json", true},
      {"vrel-" + own + "-1000.json", true},
      {"host.log", true},
  };
  for (const Case& c : cases) touch(folder.path() / c.name);
  // A folder of a discovery file's name is no file to delete.
  std::filesystem::create_directory(folder.path() / ("vrel-" + ended + "-2000.json"));

  clean_discovery_files(folder.path());

  const auto left = names_in(folder.path());
  for (const Case& c : cases) EXPECT_EQ(left.contains(c.name), c.stays) << c.name;
  EXPECT_TRUE(left.contains("vrel-" + ended + "-2000.json"));
}

// The old file must be gone and the new one present afterwards, so the set of names proves both
// steps at once.
TEST(DiscoveryFile, WritesThisProcesssFileAfterCleaningUp) {
  TempFolder folder;
  const auto logs = folder.path() / "TrelkPlugin" / "Logs";
  std::filesystem::create_directories(logs);
  touch(logs / ("vrel-" + std::to_string(kEndedPid) + "-9.json"));

  write_discovery_file_in(logs, 40002, "0123456789abcdef0123", {"http://localhost:5173"});

  const std::string name = discovery_file_name(platform::current_process_id(), 40002);
  EXPECT_EQ(names_in(logs), std::set<std::string>{name});
  const auto written = nlohmann::json::parse(read_file(logs / name));
  EXPECT_EQ(written["url"], "ws://127.0.0.1:40002/trelk?token=0123456789abcdef0123");
  EXPECT_EQ(written["pid"], platform::current_process_id());
}

// Process and port are the same in both calls, so both aim at one file name. Neither "a" nor "b"
// exists beforehand, so the first call has to make the whole chain of folders.
TEST(DiscoveryFile, AMissingFolderIsMadeAndAWriteReplacesTheFileWhole) {
  TempFolder folder;
  const auto logs = folder.path() / "a" / "b";
  write_discovery_file_in(logs, 40003, "first-token-long-enough", {});
  write_discovery_file_in(logs, 40003, "second-token-long-enough", {});
  const std::string name = discovery_file_name(platform::current_process_id(), 40003);
  // No temporary file is left beside it.
  EXPECT_EQ(names_in(logs), std::set<std::string>{name});
  EXPECT_EQ(nlohmann::json::parse(read_file(logs / name))["token"], "second-token-long-enough");
}

// A plain file stands where a parent folder would be needed, which makes creating the folder fail.
// The call must then return without throwing and leave that file in place.
TEST(DiscoveryFile, AFolderThatCannotBeMadeGetsNoFile) {
  TempFolder folder;
  const auto blocker = folder.path() / "not-a-folder";
  touch(blocker);
  write_discovery_file_in(blocker / "Logs", 40004, "0123456789abcdef", {});
  EXPECT_FALSE(std::filesystem::exists(blocker / "Logs"));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"not-a-folder"});
}

}  // namespace
}  // namespace host
