#include "tools/ui-pack-seal/ui_pack_seal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/tests/temp_folder.h"

namespace ui_pack_seal {
namespace {

using host::testing::TempFolder;

common::PackKey key_of(std::uint8_t fill) {
  common::PackKey key{};
  key.fill(fill);
  return key;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(UiPackSeal, AFolderBecomesEntriesNamedWithForwardSlashes) {
  TempFolder folder;
  write(folder.path() / "vst.html", "page");
  write(folder.path() / "assets" / "js" / "app.js", "script");
  write(folder.path() / "empty", "");
  std::filesystem::create_directories(folder.path() / "no-files-here");
  auto files = read_folder(folder.path());
  ASSERT_TRUE(files) << files.error();
  std::map<std::string, std::string> found;
  for (const PackFile& file : *files) found[file.name] = file.bytes;
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"assets/js/app.js", "script"}, {"empty", ""},
                                                       {"vst.html", "page"}}));
  EXPECT_FALSE(read_folder(folder.path() / "absent"));
}

// The layout the module relies on: records sorted by id, bodies after the
// index tag in index order, each followed by its tag, the index sealed.
TEST(UiPackSeal, TheIndexIsSortedAndTheBodiesFollowIt) {
  std::vector<PackFile> files;
  for (int i = 0; i < 20; ++i) files.push_back({"file" + std::to_string(i), std::string(i * 7, 'x')});
  const common::PackKey key = key_of(7);
  const common::PackSalt salt{1, 2, 3};
  const auto pack = seal_pack(files, key, salt);
  ASSERT_TRUE(pack);
  const std::vector<std::uint8_t>& bytes = *pack;
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string(common::kPackMagic));
  EXPECT_TRUE(std::equal(salt.begin(), salt.end(), bytes.begin() + 8));
  ASSERT_EQ(common::load_le32(bytes.data() + 24), 20u);
  const std::size_t index_end = 28 + 32 * 20;
  const auto keys = common::derive_pack_keys(key, salt);
  const auto index_tag = common::pack_index_tag(keys, std::span(bytes.data(), index_end));
  EXPECT_TRUE(std::equal(index_tag.begin(), index_tag.end(), bytes.begin() + index_end));

  std::uint64_t next = index_end + 32;
  common::PackId previous{};
  for (std::size_t i = 0; i < 20; ++i) {
    const std::uint8_t* record = bytes.data() + 28 + 32 * i;
    common::PackId id{};
    std::copy_n(record, 16, id.begin());
    if (i > 0) {
      EXPECT_LT(previous, id) << i;
    }
    previous = id;
    EXPECT_EQ(common::load_le64(record + 16), next);
    next += common::load_le32(record + 24) + 32;
  }
  EXPECT_EQ(next, bytes.size());
}

TEST(UiPackSeal, EachPackGetsAFreshSalt) {
  EXPECT_NE(random_salt(), random_salt());
  TempFolder folder;
  write(folder.path() / "ui" / "a", "same");
  ASSERT_TRUE(seal_folder(folder.path() / "ui", folder.path() / "one.pak", key_of(1)));
  ASSERT_TRUE(seal_folder(folder.path() / "ui", folder.path() / "two.pak", key_of(1)));
  EXPECT_NE(host::testing::read_file(folder.path() / "one.pak"), host::testing::read_file(folder.path() / "two.pak"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "one.pak.partial"));
}

TEST(UiPackSeal, AKeyFileHoldsExactlyThirtyTwoBytes) {
  TempFolder folder;
  const struct {
    std::size_t size;
    bool accepted;
  } cases[] = {{31, false}, {32, true}, {33, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    write(folder.path() / "key", std::string(c.size, '\x5a'));
    const auto key = read_key_file(folder.path() / "key");
    EXPECT_EQ(key.has_value(), c.accepted);
    if (key) {
      EXPECT_EQ(*key, key_of(0x5a));
    }
  }
  EXPECT_FALSE(read_key_file(folder.path() / "absent"));
}

}  // namespace
}  // namespace ui_pack_seal
