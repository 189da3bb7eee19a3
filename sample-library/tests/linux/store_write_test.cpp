// The library and index files are replaced whole or not at all: a save that
// the disk refuses part-way leaves the files of the last save as they were.

#include <gtest/gtest.h>

#include <string>

#include "sample-library/library.h"
#include "platform/tests/linux/file_size_limit.h"
#include "sample-library/tests/test_folder.h"

namespace sample_library::store_write_tests {
namespace {

using platform::testing::FileSizeLimit;
using testing::read_file;
using testing::TestFolder;

TEST(LibrarySave, ARefusedWriteLeavesTheFilesOfTheLastSaveWhole) {
  TestFolder store;
  Library library = Library::open("/samples/full", store.path());
  Entry entry;
  entry.id = "00000000000000aa";
  entry.rel = entry.name = "a.wav";
  library.entries = {entry};
  library.kits = {Kit{"k1", "Kept", {}, {entry.id}}};
  ASSERT_TRUE(library.save().has_value());
  const std::string old_library = read_file(*library.library_file());
  const std::string old_index = read_file(*library.index_file());
  ASSERT_GT(old_library.size(), 16u);
  ASSERT_GT(old_index.size(), 16u);

  library.kits.push_back(Kit{"k2", "Lost", {}, {std::nullopt}});
  library.entries.push_back(entry);
  library.entries.back().id = "00000000000000bb";
  {
    const FileSizeLimit full(16);
    EXPECT_FALSE(library.save().has_value());
  }
  EXPECT_EQ(read_file(*library.library_file()), old_library);
  EXPECT_EQ(read_file(*library.index_file()), old_index);
  EXPECT_TRUE(library.unsaved);

  // The index alone refused: the library file is not touched either.
  library.entries.resize(1);
  {
    const FileSizeLimit full(old_index.size() - 1);
    EXPECT_FALSE(library.save().has_value());
  }
  EXPECT_EQ(read_file(*library.library_file()), old_library);
  EXPECT_EQ(read_file(*library.index_file()), old_index);
}

}  // namespace
}  // namespace sample_library::store_write_tests
