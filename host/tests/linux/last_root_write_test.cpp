// "last.json" is replaced whole or not at all: an open whose writes the disk
// refuses leaves the folder named before, and reopening finds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/sample_store.h"
#include "host/sample_library.h"
#include "host/tests/temp_folder.h"
#include "platform/tests/linux/file_size_limit.h"

namespace host::last_root_write_tests {
namespace {

using host::testing::TempFolder;

TEST(OpenSamplesFolder, ARefusedWriteOfLastJsonKeepsTheFolderNamedBefore) {
  TempFolder store;
  TempFolder first;
  TempFolder second;
  std::ofstream(first.path() / "kick.wav") << "x";
  SampleLibrary samples(store.path());
  open_samples_folder(samples, first.path(), {});
  ASSERT_EQ(common::last_samples_root(store.path()), first.path());

  nlohmann::json state;
  {
    const platform::testing::FileSizeLimit full(4);
    state = open_samples_folder(samples, second.path(), {});
  }
  EXPECT_TRUE(state.contains("saveError"));
  EXPECT_EQ(common::last_samples_root(store.path()), first.path());
  SampleLibrary reopened(store.path());
  EXPECT_EQ(read_last_samples_root(reopened), first.path());
  EXPECT_EQ(reopened.state_json()["count"], 1);
}

}  // namespace
}  // namespace host::last_root_write_tests
