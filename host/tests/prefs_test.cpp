/*
 * Checks how the zoom preference is kept in a small JSON file per product: the path comes from a
 * base folder and a product id, write_zoom clamps and stores the value, and read_zoom returns it
 * or falls back to 1.0. The file tests work in a temporary folder, while the choice of base folder
 * is tested by passing the candidates in as arguments.
 */
#include "host/prefs.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/temp_folder.h"
#include "host/user_dirs.h"
#include "platform/platform.h"

namespace host {
namespace {

using host::testing::TempFolder;

// Opened as binary so that line ends are compared exactly as they were written.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Prefs, ZoomRoundTripsThroughTheFile) {
  TempFolder folder;
  const auto file = prefs_file_in(folder.path(), "plinthwork-norb44");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, folder.path() / "plinthwork-norb44" / "prefs.json");
  // Asking for the path creates no file, and a file that does not exist reads as the default.
  EXPECT_EQ(read_zoom(*file), 1.0);

  // write_zoom returns the value it stored, and makes the product's folder when it is not there
  // yet.
  EXPECT_EQ(write_zoom(*file, 1.25), 1.25);
  EXPECT_EQ(slurp(*file), "{\n  \"zoom\": 1.25\n}");
  EXPECT_EQ(read_zoom(*file), 1.25);
  // The file is replaced whole, and the temporary file is gone.
  EXPECT_EQ(write_zoom(*file, 1.0), 1.0);
  EXPECT_EQ(slurp(*file), "{\n  \"zoom\": 1.0\n}");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "plinthwork-norb44" / "prefs.json.tmp"));
}

TEST(Prefs, ASaveRemovesTheTemporariesOfEndedWriters) {
  TempFolder folder;
  const auto file = *prefs_file_in(folder.path(), "plinthwork-norb44");
  // The folder has to exist before the first save here, since the leftovers are planted in it by
  // hand.
  std::filesystem::create_directories(file.parent_path());
  // A temporary of the old fixed name, and one of a writer whose process is
  // gone (no process has an id this large).
  for (const char* name : {"prefs.json.tmp", ".prefs.json.3fffffff00c0ffee.tmp"}) {
    std::ofstream(file.parent_path() / name, std::ios::binary) << "";
  }
  EXPECT_EQ(write_zoom(file, 1.5), 1.5);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  // The exact list also shows that the save left no temporary file of its own behind.
  EXPECT_EQ(names, std::vector<std::string>{"prefs.json"});
}

TEST(Prefs, ZoomIsClamped) {
  TempFolder folder;
  const auto file = folder.path() / "p" / "prefs.json";
  // The range is 0.75 to 2.0. Infinity is not clamped to the upper end but, like NaN, becomes the
  // default 1.0, so a broken value never gives the largest zoom.
  const struct {
    double given;
    double stored;
  } cases[] = {{0.5, 0.75}, {5.0, 2.0}, {1.5, 1.5}, {std::numeric_limits<double>::quiet_NaN(), 1.0},
               {std::numeric_limits<double>::infinity(), 1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(write_zoom(file, c.given), c.stored) << c.given;
    EXPECT_EQ(read_zoom(file), c.stored) << c.given;
  }
}

TEST(Prefs, UnusableFilesReadAsTheDefault) {
  TempFolder folder;
  const auto file = folder.path() / "prefs.json";
  // A finite number out of range is clamped on reading as well, 5 to 2.0, since the file may not
  // come from write_zoom. Anything else falls back to 1.0, including 1e400, which is too large for
  // a double, and valid JSON with text after it.
  const struct {
    const char* text;
    double zoom;
  } cases[] = {
      {"{\"zoom\": 5}", 2.0},       {"{\"zoom\": 0.8}", 0.8},   {"{\"zoom\": 1}", 1.0},
      {"{\"zoom\": \"big\"}", 1.0}, {"{\"zoom\": null}", 1.0},  {"{}", 1.0},
      {"[1.5]", 1.0},               {"not json", 1.0},          {"{\"zoom\": 1.5} trailing", 1.0},
      {"", 1.0},                    {"{\"zoom\": 1e400}", 1.0},
  };
  // The inner block closes the stream, and so flushes the text, before read_zoom opens the file.
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::binary) << c.text; }
    EXPECT_EQ(read_zoom(file), c.zoom) << c.text;
  }
}

TEST(Prefs, FolderThatCannotBeMadeIsReported) {
  TempFolder folder;
  const auto blocker = folder.path() / "blocker";
  { std::ofstream(blocker) << "x"; }
  // An ordinary file stands where a parent folder is needed, so creating the folder must fail.
  // Only the start of the message is compared, as the rest depends on the system.
  const auto written = write_zoom(blocker / "p" / "prefs.json", 1.0);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("cannot make the preferences folder: ")) << written.error();
}

TEST(Prefs, ProductIdMustBeASafeFolderName) {
  for (std::string_view id : {"plinthwork-norb44", "A_b-9"}) {
    EXPECT_TRUE(is_safe_product_id(id)) << id;
  }
  // Dots are refused altogether and not just "..", and so are both kinds of slash, which keeps the
  // id a single folder name below the base.
  for (std::string_view id : {"", "..", "a/b", "a\\b", "a b", "a.b", "\xc3\xa9"}) {
    EXPECT_FALSE(is_safe_product_id(id)) << id;
    EXPECT_FALSE(prefs_file_in("/base", id)) << id;
  }
}

TEST(Prefs, BaseFolderIsNeverASharedTemporaryFolder) {
  const auto per_user = platform::path_from_utf8("/home/u/.local/state");
  const auto home = platform::path_from_utf8("/home/u");
  // The candidates are tried in the order given: an explicit base, used as it is, then HOME, then
  // the per-user folder. An empty string counts as not set.
  EXPECT_EQ(patch_base_dir(std::string("/p/base"), std::string("/home/u"), per_user),
            platform::path_from_utf8("/p/base"));
  EXPECT_EQ(patch_base_dir(std::string(""), std::string("/home/u"), per_user),
            home / "Library" / "Application Support" / "Plinthwork");
  // Without a HOME the folder is the user's own, not "/tmp".
  EXPECT_EQ(patch_base_dir(std::nullopt, std::nullopt, per_user), per_user / "Plinthwork");
  EXPECT_EQ(patch_base_dir(std::string(""), std::string(""), per_user), per_user / "Plinthwork");
  EXPECT_EQ(patch_base_dir(std::nullopt, std::nullopt, std::nullopt), std::nullopt);

  // The form without arguments depends on the machine running the test, so only properties that
  // must hold for whatever it returns are checked.
  const auto resolved = patch_base_dir();
  if (resolved) {
    EXPECT_TRUE(resolved->is_absolute()) << platform::path_to_utf8(*resolved);
    EXPECT_NE(resolved->parent_path(), platform::temp_dir()) << platform::path_to_utf8(*resolved);
  }
}

}  // namespace
}  // namespace host
