// A named pipe among the patch files must never hold up a request: with no
// writer on the other end, opening it for reading would wait for ever.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/patch_store.h"
#include "host/tests/temp_folder.h"

using common::test_support::error_of;

namespace host::patch_store_fifo_tests {

TEST(PatchStoreFifo, APipeIsSkippedWithoutWaiting) {
  testing::TempFolder folder;
  const PatchStore store = *PatchStore::open(folder.path(), "plinthwork-norb44");
  std::filesystem::create_directories(store.patches);
  ASSERT_EQ(::mkfifo((store.patches / "Pipe.pwpatch.json").c_str(), 0600), 0);
  const nlohmann::json listed = store.list();
  ASSERT_EQ(listed["skipped"].size(), 1u);
  EXPECT_EQ(listed["skipped"][0]["file"], "Pipe.pwpatch.json");
  EXPECT_TRUE(listed["skipped"][0]["error"].get<std::string>().starts_with("cannot be read: "));
  EXPECT_EQ(error_of(store.read("Pipe")), "there is no user patch named `Pipe`");
}

}  // namespace host::patch_store_fifo_tests
