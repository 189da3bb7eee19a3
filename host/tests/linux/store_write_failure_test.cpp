// A save that fails half way, as on a full disk, must leave what was saved
// before whole and no temporary file behind: a store that wrote in place
// would be left with a cut-off file.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/patch_store.h"
#include "host/prefs.h"
#include "host/tests/patch_documents.h"
#include "host/tests/temp_folder.h"
#include "platform/platform.h"
#include "platform/tests/linux/file_size_limit.h"

namespace host::store_write_failure_tests {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::patch_named;

constexpr std::string_view kProduct = testing::kPatchProduct;

std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Case {
  std::string what;
  // Saves the first version; answers nothing.
  std::function<void(const fs::path& base)> save;
  // Saves a second version; answers the error text, empty on success.
  std::function<std::string(const fs::path& base)> save_again;
  std::string error_start;
  // What a fresh store over the folder reads back.
  std::function<std::string(const fs::path& base)> reopen;
};

PatchStore store_in(const fs::path& base) { return *PatchStore::open(base, kProduct); }

std::string error_text(const PatchAnswer& answer) { return answer ? std::string() : answer.error(); }

TEST(StoreWriteFailure, AFailedSaveLosesNothingThatWasSaved) {
  const std::vector<Case> cases = {
      {"patch",
       [](const fs::path& base) { ASSERT_TRUE(store_in(base).write(patch_named("Pad", json{{"v", 1}}), false)); },
       [](const fs::path& base) { return error_text(store_in(base).write(patch_named("Pad", json{{"v", 2}}), true)); },
       "cannot write: ",
       [](const fs::path& base) { return store_in(base).read("Pad").value_or(json()).dump(); }},
      {"favourites",
       [](const fs::path& base) { ASSERT_TRUE(store_in(base).set_favourites(json::array({"a", "b"}))); },
       [](const fs::path& base) { return error_text(store_in(base).set_favourites(json::array({"c"}))); },
       "cannot write: ",
       [](const fs::path& base) { return store_in(base).favourites().dump(); }},
      {"export",
       [](const fs::path& base) {
         ASSERT_TRUE(store_in(base).write(patch_named("Pad", json{{"v", 1}}), false));
         ASSERT_TRUE(store_in(base).export_patch("Pad"));
         // The saved patch is changed without the limit; its export fails.
         ASSERT_TRUE(store_in(base).write(patch_named("Pad", json{{"v", 2}}), true));
       },
       [](const fs::path& base) { return error_text(store_in(base).export_patch("Pad")); },
       "cannot write the export: ",
       [](const fs::path& base) {
         return testing::read_file(store_in(base).exports / "Pad.pwpatch.json");
       }},
      {"preferences",
       [](const fs::path& base) { ASSERT_EQ(write_zoom(*prefs_file_in(base, kProduct), 1.5), 1.5); },
       [](const fs::path& base) {
         const auto written = write_zoom(*prefs_file_in(base, kProduct), 2.0);
         return written ? std::string() : written.error();
       },
       "cannot write preferences: ",
       [](const fs::path& base) { return std::to_string(read_zoom(*prefs_file_in(base, kProduct))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    c.save(folder.path());
    const std::string before = c.reopen(folder.path());
    const std::vector<std::string> files = files_under(folder.path());
    std::string error;
    {
      // Room for a few bytes only: every file here is longer.
      const platform::testing::FileSizeLimit full_disk(8);
      error = c.save_again(folder.path());
    }
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    EXPECT_EQ(c.reopen(folder.path()), before);
    EXPECT_EQ(files_under(folder.path()), files);
  }
}

}  // namespace host::store_write_failure_tests
