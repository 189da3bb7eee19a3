/*
 * Checks how sealed UI packs are parsed, read entry by entry and opened from a folder, using packs
 * sealed under the tests' own keys. The helpers build a good pack, alter its bytes and can seal
 * the index again, so that a case reaches the check it aims at. parse_ui_pack and read_pack_asset
 * work on packs in memory, while open_ui_pack goes through ui.pak on disk and keeps one outcome
 * per folder for the process. Tests of that second path therefore need a fresh TempFolder for each
 * scenario, and count captured log events to tell one open from several.
 */
#include "host/ui_pack.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/hmac_sha256.h"
#include "host/tests/log_capture.h"
#include "host/tests/sealed_pack.h"
#include "host/tests/temp_folder.h"
#include "platform/platform.h"
#include "vrel-socket/testing/heap_watch.h"

namespace host {
namespace {

using testing::LogCapture;
using testing::TempFolder;

// These three texts are compared whole with what the host logs, so a change of wording there has
// to be made here too. The first is the message of a failed open, the second its error field when
// the index tag does not match, the third the message for a single refused entry.
constexpr std::string_view kUnusable = "this is a sealed build and its UI pack is unusable: the editor has no assets";
constexpr std::string_view kForeign = "the pack was not sealed for this build, or it has been changed";
constexpr std::string_view kRefused = "a sealed UI asset fails its tag (the pack has been changed); refusing it";

// Cycles through 26 consecutive character values from first: size 33 from 'A' gives A to Z and
// then A to G. Texts with different starts differ at each position, so one asset served in place
// of another shows up.
std::string text_of(std::size_t size, char first) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

// One short text, one of 100 bytes that spans four 32-byte keystream blocks, and one empty file.
// Tests below rely on there being three entries and on these names.
const std::vector<ui_pack_seal::PackFile>& sample_files() {
  static const std::vector<ui_pack_seal::PackFile> files{
      {"vst.html", "<!doctype html>"}, {"assets/app.js", text_of(100, 'a')}, {"empty.txt", ""}};
  return files;
}

// The layout is a 28-byte header, three 32-byte records and the 32-byte index tag, 156 bytes in
// all, followed by each content with its own 32-byte tag. With contents of 15, 100 and 0 bytes the
// pack is 367 bytes long.
std::vector<std::uint8_t> sample_pack() { return testing::sealed_pack(sample_files()); }

// Given the entry count instead of an index, this is the end of the records, which is where the
// index tag starts.
std::size_t record_at(std::size_t index) { return common::kPackHeaderSize + common::kPackRecordSize * index; }

// The count is the little-endian word after the magic and the salt, at byte 24.
std::size_t record_count(const std::vector<std::uint8_t>& pack) {
  return common::load_le32(pack.data() + common::kPackMagic.size() + common::kPackSaltSize);
}

// Seals the header and index again under the tests' key after a change to
// a record, so that the record's own checks are what is reached.
void retag_index(std::vector<std::uint8_t>& pack) {
  // The keys depend on the salt stored in the pack, so they are derived from the bytes as they now
  // stand. The count is read from the pack as well and must still match its records, or the tag
  // would land in the wrong place.
  const auto keys = common::derive_pack_keys(testing::test_pack_key(),
                                             std::span(pack.data() + common::kPackMagic.size(), common::kPackSaltSize));
  const std::size_t end = record_at(record_count(pack));
  // The tag covers the header and the records but not the bodies, which carry tags of their own.
  const auto tag = common::pack_index_tag(keys, std::span(pack.data(), end));
  std::copy(tag.begin(), tag.end(), pack.begin() + static_cast<std::ptrdiff_t>(end));
}

// Within a record the id takes bytes 0 to 15, the offset 16 to 23 and the size 24 to 27. Only the
// index is sealed again: the content and tag at the new place need not fit the entry, which is
// enough for parsing because it checks bounds and not bodies.
void set_record(std::vector<std::uint8_t>& pack, std::size_t index, std::uint64_t offset, std::uint32_t size) {
  common::store_le64(pack.data() + record_at(index) + 16, offset);
  common::store_le32(pack.data() + record_at(index) + 24, size);
  retag_index(pack);
}

// Turns the result of a parse into one word or phrase for the table below. A failed index tag
// comes back without a reason, and that absence is what "index tag" stands for.
std::optional<std::string> refusal_of(std::vector<std::uint8_t> pack,
                                      const common::PackKey& key = testing::test_pack_key()) {
  auto parsed = parse_ui_pack(std::move(pack), key);
  if (parsed) return "opens";
  return parsed.error().reason.value_or("index tag");
}

// The rows follow the order of the checks: header, length of the index, index tag, then the bounds
// of each record. A row meant for a later check must pass the earlier ones, which is why the
// bounds rows go through set_record and its new tag, while rows with a plain flipped byte stop at
// the index tag.
TEST(UiPack, ParsingAcceptsOrRefusesWholePacks) {
  const std::vector<std::uint8_t> good = sample_pack();
  const std::size_t count = record_count(good);
  ASSERT_EQ(count, 3u);
  // With three records the tag starts at 28 + 3 * 32 = 124 and the bodies at 156. An entry may
  // start at 156 but not at 155, even when its size is 0.
  const std::size_t tag_at = record_at(count);
  const std::uint64_t bodies = tag_at + common::kPackTagSize;
  // Used to place an entry's end near 2^64. Offset max - 9 with size 10 already wraps to 0. An end
  // of 2^64 - 32 wraps once the 32-byte tag is added, so it is refused as a size, while 2^64 - 33
  // plus 32 is exactly max and is refused only for lying outside the file.
  const std::uint64_t max = ~std::uint64_t{0};
  // Works on a copy, so that each row starts from the good pack and differs from it in one
  // respect.
  const auto changed = [&](auto change) {
    std::vector<std::uint8_t> pack = good;
    change(pack);
    return pack;
  };
  const auto flipped = [&](std::size_t at) { return changed([&](auto& p) { p[at] ^= 0x01; }); };
  // The smallest pack there is: a 28-byte header and a 32-byte tag. The row of 59 bytes drops its
  // last byte and no longer counts as having a header.
  const std::vector<std::uint8_t> minimal = testing::sealed_pack({});
  const struct {
    const char* what;
    std::vector<std::uint8_t> pack;
    std::string outcome;
  } cases[] = {
      {"as sealed", good, "opens"},
      {"no entries, 60 bytes", minimal, "opens"},
      {"59 bytes", std::vector<std::uint8_t>(minimal.begin(), minimal.end() - 1), "no pack header"},
      {"empty file", {}, "no pack header"},
      {"magic changed", flipped(6), "no pack header"},
      {"magic's last byte changed", flipped(7), "no pack header"},
      {"count beyond the file",
       changed([](auto& p) { common::store_le32(p.data() + 24, 1000); }), "index cut short"},
      {"cut inside the index tag", std::vector<std::uint8_t>(good.begin(), good.begin() + tag_at + 31),
       "index cut short"},
      {"salt byte changed", flipped(8), "index tag"},
      {"salt's last byte changed", flipped(23), "index tag"},
      {"count changed to fewer", changed([](auto& p) { common::store_le32(p.data() + 24, 2); }), "index tag"},
      {"id byte changed", flipped(record_at(1)), "index tag"},
      {"offset byte changed", flipped(record_at(1) + 16), "index tag"},
      {"size byte changed", flipped(record_at(1) + 24), "index tag"},
      {"reserved byte changed", flipped(record_at(2) + 31), "index tag"},
      {"index tag byte changed", flipped(tag_at + 31), "index tag"},
      // The tag is checked before the bounds: an offset out of the file,
      // not sealed, is a changed index.
      {"offset out of bounds, not retagged",
       changed([](auto& p) { common::store_le64(p.data() + record_at(0) + 16, 0); }), "index tag"},
      {"another key", good, "other key"},
      {"end overflows", changed([&](auto& p) { set_record(p, 0, max - 9, 10); }), "entry size"},
      {"end at 2^64 - 32", changed([&](auto& p) { set_record(p, 0, max - 31 - 8, 8); }), "entry size"},
      {"end at 2^64 - 33", changed([&](auto& p) { set_record(p, 0, max - 32 - 8, 8); }), "entry outside the file"},
      {"starts in the index tag", changed([&](auto& p) { set_record(p, 0, bodies - 1, 0); }),
       "entry outside the file"},
      {"starts at the bodies", changed([&](auto& p) { set_record(p, 0, bodies, 0); }), "opens"},
      {"tag runs past the end", changed([&](auto& p) { set_record(p, 2, p.size() - 31, 0); }),
       "entry outside the file"},
      {"tag ends at the end", changed([&](auto& p) { set_record(p, 2, p.size() - 32, 0); }), "opens"},
      // The reader relies on the sealer's order and does not check it.
      {"index out of order", changed([&](auto& p) {
         // Exchanges the first two 32-byte records whole, so each id keeps its own offset and
         // size, and then seals the index so that only the order is unusual.
         std::swap_ranges(p.begin() + record_at(0), p.begin() + record_at(1), p.begin() + record_at(1));
         retag_index(p);
       }),
       "opens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This outcome is a marker, not a text the reader gives: the pack is good but is opened with
    // the wrong key. The expected refusal is the same as for a changed index, since the reader
    // cannot tell the two apart.
    if (c.outcome == "other key") {
      EXPECT_EQ(refusal_of(c.pack, testing::other_pack_key()), "index tag");
    } else {
      EXPECT_EQ(refusal_of(c.pack), c.outcome);
    }
  }
}

// Names are matched through an id computed from their bytes, so case, slash direction, spaces and
// dot segments all count. The two spellings that differ only in case have to stay separate
// entries.
TEST(UiPack, ReadsEachEntryByItsExactName) {
  const std::vector<ui_pack_seal::PackFile> files{
      {"Dir/File.js", "upper"}, {"dir/file.js", "lower"}, {"Dir\\File.js", "backslash"}, {"empty", ""}};
  const auto pack = parse_ui_pack(testing::sealed_pack(files), testing::test_pack_key());
  ASSERT_TRUE(pack);
  EXPECT_EQ((*pack)->entries.size(), 4u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(read_pack_asset(**pack, file.name), file.bytes);
  }
  // An entry of size 0 is an empty asset, not a missing one.
  EXPECT_EQ(read_pack_asset(**pack, "empty"), std::optional<std::string>(""));
  // Captured only around the absent names: a name the pack does not hold is an ordinary miss and
  // logs nothing, unlike an entry that fails its tag.
  LogCapture log;
  for (const char* absent : {"DIR/FILE.JS", "Dir/File.js ", "/Dir/File.js", "Dir/./File.js", ""}) {
    EXPECT_EQ(read_pack_asset(**pack, absent), std::nullopt) << absent;
  }
  EXPECT_TRUE(log.events.empty());
}

TEST(UiPack, APackWithoutEntriesOpensAndHoldsNothing) {
  const auto pack = parse_ui_pack(testing::sealed_pack({}), testing::test_pack_key());
  ASSERT_TRUE(pack);
  EXPECT_EQ((*pack)->bytes.size(), 60u);
  EXPECT_TRUE((*pack)->entries.empty());
  EXPECT_EQ(read_pack_asset(**pack, "vst.html"), std::nullopt);
}

// The content as stored is the plain text XOR the keystream, worked out
// here from HMAC-SHA-256 and the labels alone.
TEST(UiPack, ThirtyThreeBytesTakeTwoKeystreamBlocks) {
  // An HMAC-SHA-256 block is 32 bytes, so the 33rd byte is the first to need a second block.
  const std::string plain = text_of(33, 'A');
  const std::vector<std::uint8_t> bytes = testing::sealed_pack({{"x.bin", plain}});
  const common::PackKey key = testing::test_pack_key();
  // Each purpose gets its own key: the HMAC, under the pack key, of the format label, the purpose
  // and the salt joined in that order.
  const auto derive = [&](std::string_view purpose) {
    std::vector<std::uint8_t> message(common::kPackFormatLabel.begin(), common::kPackFormatLabel.end());
    message.insert(message.end(), purpose.begin(), purpose.end());
    message.insert(message.end(), testing::kTestSalt.begin(), testing::kTestSalt.end());
    return common::hmac_sha256(key, message);
  };
  // The stored id is the first 16 of the 32 bytes of the name's HMAC, so the name itself does not
  // appear in the record.
  const auto name_mac = common::hmac_sha256(derive("name"), common::text_bytes("x.bin"));
  const std::vector<std::uint8_t> id(name_mac.begin(), name_mac.begin() + 16);
  // A block is the HMAC of the entry's id and an 8-byte little-endian block number. Including the
  // id gives each entry a keystream of its own under the shared key.
  const auto block = [&](std::uint8_t index) {
    std::vector<std::uint8_t> message = id;
    const std::uint8_t counter[8] = {index, 0, 0, 0, 0, 0, 0, 0};
    message.insert(message.end(), counter, counter + 8);
    return common::hmac_sha256(derive("enc"), message);
  };
  // The pack has one entry, so its record starts right after the 28-byte header and the id is its
  // first field.
  ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.begin() + 44), id);
  const std::size_t offset = common::load_le64(bytes.data() + 28 + 16);
  ASSERT_EQ(common::load_le32(bytes.data() + 28 + 24), 33u);
  const auto first = block(0), second = block(1);
  for (std::size_t i = 0; i < 33; ++i) {
    // Bytes 0 to 31 use the first block in full, and byte 32 starts again at index 0 of the
    // second.
    const std::uint8_t stream = i < 32 ? first[i] : second[0];
    EXPECT_EQ(bytes[offset + i], static_cast<std::uint8_t>(plain[i]) ^ stream) << i;
  }
  // The entry's tag covers the label, the id and the stored content.
  std::vector<std::uint8_t> tagged{'e', 'n', 't', 'r', 'y'};
  tagged.insert(tagged.end(), id.begin(), id.end());
  tagged.insert(tagged.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + 33));
  const auto tag = common::hmac_sha256(derive("mac"), tagged);
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 33)));

  // Reading the same bytes back ties the reader to the format worked out above, not just to the
  // sealer.
  const auto pack = parse_ui_pack(bytes, key);
  ASSERT_TRUE(pack);
  EXPECT_EQ(read_pack_asset(**pack, "x.bin"), plain);
}

// The index tag does not cover the bodies, so a pack with a changed body still opens, and the
// damage is found only when that entry is read.
TEST(UiPack, AChangedEntryIsRefusedAloneAndEveryTimeItIsAsked) {
  const std::vector<std::uint8_t> good = sample_pack();
  const auto opened = parse_ui_pack(good, testing::test_pack_key());
  ASSERT_TRUE(opened);
  // Looks an entry up by id, because records do not hold names. The name must be one of the sample
  // files, as the result is dereferenced directly.
  const auto find = [&](std::string_view name) {
    const common::PackId id = common::pack_name_id((*opened)->keys, name);
    return *std::find_if((*opened)->entries.begin(), (*opened)->entries.end(),
                         [&](const UiPackEntry& e) { return e.id == id; });
  };
  // Taken from the good pack; the offsets hold for each changed copy because a flipped bit moves
  // nothing. For the 100-byte content the cases hit bytes 0, 99 and 131 counted from the entry's
  // offset, the last being the final byte of its tag.
  const UiPackEntry app = find("assets/app.js");
  const struct {
    const char* what;
    std::size_t at;
  } cases[] = {
      {"first content byte", static_cast<std::size_t>(app.offset)},
      {"last content byte", static_cast<std::size_t>(app.offset + app.size - 1)},
      {"tag byte", static_cast<std::size_t>(app.offset + app.size + 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    bytes[c.at] ^= 0x80;
    const auto pack = parse_ui_pack(bytes, testing::test_pack_key());
    ASSERT_TRUE(pack);
    LogCapture log;
    EXPECT_EQ(read_pack_asset(**pack, "assets/app.js"), std::nullopt);
    // Asked twice on purpose: a refusal is neither remembered as a plain miss nor logged just
    // once, hence the two events expected below.
    EXPECT_EQ(read_pack_asset(**pack, "assets/app.js"), std::nullopt);
    EXPECT_EQ(read_pack_asset(**pack, "vst.html"), "<!doctype html>");
    EXPECT_EQ(read_pack_asset(**pack, "empty.txt"), "");
    const auto refusals = log.with_message(kRefused);
    ASSERT_EQ(refusals.size(), 2u);
    // No other events: the two intact entries are read without a word.
    EXPECT_EQ(log.events.size(), 2u);
    for (const auto& refusal : refusals) {
      EXPECT_EQ(refusal.level, common::LogLevel::Error);
      EXPECT_EQ(refusal.target, "trelk_plugin_host::pak");
      EXPECT_EQ(refusal.fields.at("asset"), "assets/app.js");
    }
  }
}

// The log is captured from before the first request to the end, so the single event expected below
// shows that later requests, the missing name included, neither opened the pack again nor logged.
TEST(UiPack, AFolderIsOpenedOnceAndItsOutcomeKeptForTheProcess) {
  TempFolder folder;
  testing::write_pack(folder.path(), sample_pack());
  LogCapture log;
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), "<!doctype html>");
  EXPECT_EQ(open_ui_pack(folder.path(), "assets/app.js", testing::test_pack_key), text_of(100, 'a'));
  EXPECT_EQ(open_ui_pack(folder.path(), "missing", testing::test_pack_key), std::nullopt);
  // Replaced on disk, as an installer does, by a new file under its name:
  // this process keeps what it opened. (Windows refuses to replace a file
  // held open, as it does the loaded module beside it; then the pack is
  // simply still there.)
  TempFolder staging;
  testing::write_pack(staging.path(), testing::sealed_pack({{"vst.html", "new"}}));
  std::error_code replaced;
  std::filesystem::rename(staging.path() / "ui.pak", folder.path() / "ui.pak", replaced);
#ifndef _WIN32
  // Elsewhere the rename must succeed, or the checks after it would pass merely because the old
  // file was still in place.
  ASSERT_FALSE(replaced) << replaced.message();
#endif
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), "<!doctype html>");
  EXPECT_EQ(open_ui_pack(folder.path(), "assets/app.js", testing::test_pack_key), text_of(100, 'a'));
  ASSERT_EQ(log.events.size(), 1u);
  const auto& opened = log.events[0];
  EXPECT_EQ(opened.level, common::LogLevel::Info);
  EXPECT_EQ(opened.target, "trelk_plugin_host::pak");
  EXPECT_EQ(opened.message, "sealed UI pack opened");
  EXPECT_EQ(opened.fields.at("path"), platform::path_to_utf8(folder.path() / "ui.pak"));
  EXPECT_EQ(opened.numbers.at("assets"), 3);
  EXPECT_EQ(opened.fields.at("seal"), common::pack_seal_id(testing::test_pack_key()));
}

// The opened file is read as entries are asked for, so bytes written into
// it later are what a lookup reads: each changed entry is refused, never
// handed out changed.
TEST(UiPack, AnOpenedPackRewrittenInPlaceRefusesItsChangedEntries) {
  TempFolder folder;
  testing::write_pack(folder.path(), sample_pack());
  // Opens the pack before the capture starts, so the log holds only the refusals that follow.
  ASSERT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), "<!doctype html>");
  LogCapture log;
  std::vector<std::uint8_t> rewritten = sample_pack();
  const auto opened = parse_ui_pack(rewritten, testing::test_pack_key());
  ASSERT_TRUE(opened);
  const common::PackId app_id = common::pack_name_id((*opened)->keys, "assets/app.js");
  for (const UiPackEntry& entry : (*opened)->entries) {
    // The parse above worked on a copy and serves only to find the entry's offset; the change goes
    // into the bytes about to be written.
    if (entry.id == app_id) rewritten[static_cast<std::size_t>(entry.offset)] ^= 0x01;
  }
  {
    // Opening for both input and output keeps the existing file and does not truncate it, so the
    // bytes change under the handle the host already holds. A new file renamed into place would
    // not reach that handle.
    std::fstream out(folder.path() / "ui.pak", std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));
  }
  EXPECT_EQ(open_ui_pack(folder.path(), "assets/app.js", testing::test_pack_key), std::nullopt);
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), "<!doctype html>");
  // Cut short: what lies past the new end cannot be read, and is refused.
  std::filesystem::resize_file(folder.path() / "ui.pak", common::kPackMinSize + 3 * common::kPackRecordSize);
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), std::nullopt);
  const auto refusals = log.with_message(kRefused);
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].fields.at("asset"), "assets/app.js");
  EXPECT_EQ(refusals[1].fields.at("asset"), "vst.html");
}

// A pack past the limit is refused by its length alone: nothing of a file
// of hundreds of megabytes is read or held.
TEST(UiPack, APackOverTheLimitIsRefusedBySizeBeforeItIsRead) {
  const struct {
    const char* what;
    std::uint64_t size;
    std::string error;
  } cases[] = {
      {"300 MB", 300'000'000, "ui.pak is 300000000 bytes, over the limit of 67108864 bytes"},
      {"one byte over", kMaxPackBytes + 1, "ui.pak is 67108865 bytes, over the limit of 67108864 bytes"},
      // At the limit the header is read, and these zeros are none.
      {"at the limit", kMaxPackBytes, "no pack header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each size, because the outcome of the first open would otherwise answer for
    // the later rows.
    TempFolder folder;
    // Sparse where the file system allows: its length costs no disk.
    { std::ofstream(folder.path() / "ui.pak", std::ios::binary); }
    // Growing the empty file fills it with zeros, so the row at the limit passes the length check
    // and then fails on the magic.
    std::filesystem::resize_file(folder.path() / "ui.pak", c.size);
    LogCapture log;
    std::optional<std::string> asset;
    std::size_t largest = 0;
    {
      // Scoped to the open alone, so that allocations made by the test's own checks are not
      // counted.
      const vrel::testing::HeapWatch watch;
      asset = open_ui_pack(folder.path(), "vst.html", testing::test_pack_key);
      largest = watch.largest_request();
    }
    EXPECT_EQ(asset, std::nullopt);
    // Holds for the row at the limit as well: a bad header is noticed without a buffer for the
    // whole 64 MiB.
    EXPECT_LT(largest, std::size_t{64 * 1024});
    const auto unusable = log.with_message(kUnusable);
    ASSERT_EQ(unusable.size(), 1u);
    EXPECT_EQ(unusable[0].fields.at("error"), c.error);
  }
  // Pins the limit to 67108864, the number written out in the expected texts above.
  EXPECT_EQ(kMaxPackBytes, 64u * 1024 * 1024);
}

// The pack's entries are read from its file as they are asked for: opening
// the pack and taking one asset holds about that asset, never the pack.
TEST(UiPack, AnAssetIsReadFromTheFileAloneAndServedWhole) {
  TempFolder folder;
  // Two contents of 1 MiB each make the pack larger than 2 MiB, far above the bound checked below,
  // and they differ at each position.
  const std::string big = text_of(1 << 20, 'a');
  const std::string other = text_of(1 << 20, 'k');
  testing::write_pack(folder.path(), testing::sealed_pack({{"big.js", big}, {"other.js", other}, {"small", "s"}}));
  std::optional<std::string> asset;
  std::int64_t peak = 0;
  {
    const vrel::testing::HeapWatch watch;
    asset = open_ui_pack(folder.path(), "big.js", testing::test_pack_key);
    peak = watch.peak_bytes();
  }
  EXPECT_EQ(asset, big);
  // The allowance is the asset plus 64 KiB, 1114112 bytes. That leaves no room for the second
  // large entry, nor for a separate stored copy of the first beside its plain text.
  EXPECT_LT(peak, static_cast<std::int64_t>(big.size() + 64 * 1024));
  EXPECT_EQ(open_ui_pack(folder.path(), "other.js", testing::test_pack_key), other);
  EXPECT_EQ(open_ui_pack(folder.path(), "small", testing::test_pack_key), "s");
  // Read again after the others, to show that a lookup does not depend on where the previous read
  // left the file.
  EXPECT_EQ(open_ui_pack(folder.path(), "big.js", testing::test_pack_key), big);
}

// A failed open is an outcome like any other and is kept, so a pack that appears afterwards is
// ignored until the process ends.
TEST(UiPack, AMissingPackLogsOnceAndALaterFileIsNeverSeen) {
  TempFolder folder;
  LogCapture log;
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), std::nullopt);
  testing::write_pack(folder.path(), sample_pack());
  EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), std::nullopt);
  // The reader shares the folder's kept outcome with open_ui_pack: it reports the entry as not
  // found and adds no second event.
  SealedPackReader reader(folder.path(), testing::test_pack_key);
  EXPECT_EQ(reader.read_entry("presets.json"), std::unexpected(std::string("not found")));
  ASSERT_EQ(log.events.size(), 1u);
  const auto& failed = log.events[0];
  EXPECT_EQ(failed.level, common::LogLevel::Error);
  EXPECT_EQ(failed.target, "trelk_plugin_host::pak");
  EXPECT_EQ(failed.message, kUnusable);
  EXPECT_EQ(failed.fields.at("path"), platform::path_to_utf8(folder.path() / "ui.pak"));
  // The file system's own words, whatever the system.
  EXPECT_FALSE(failed.fields.at("error").empty());
  // A missing file must not be reported as one sealed for another build.
  EXPECT_NE(failed.fields.at("error"), kForeign);
  EXPECT_EQ(failed.fields.at("seal"), common::pack_seal_id(testing::test_pack_key()));
}

TEST(UiPack, UnusablePacksLogTheirReason) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string_view error;
  } cases[] = {
      {"short", std::vector<std::uint8_t>(10, 0), "no pack header"},
      {"sealed with another key", testing::sealed_pack(sample_files(), testing::other_pack_key()), kForeign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    testing::write_pack(folder.path(), c.bytes);
    LogCapture log;
    EXPECT_EQ(open_ui_pack(folder.path(), "vst.html", testing::test_pack_key), std::nullopt);
    ASSERT_EQ(log.with_message(kUnusable).size(), 1u);
    // The wrong key yields a refusal without a reason from the parser; in the log it appears as
    // the full sentence of kForeign.
    EXPECT_EQ(log.with_message(kUnusable)[0].fields.at("error"), c.error);
  }
}

// The key, and the keys derived from it, appear in no event, in raw bytes
// or as hex, whatever the outcome.
TEST(UiPack, NoLogEventHoldsAKey) {
  LogCapture log;
  TempFolder good, foreign, missing;
  std::vector<std::uint8_t> changed = sample_pack();
  testing::write_pack(good.path(), changed);
  testing::write_pack(foreign.path(), testing::sealed_pack(sample_files(), testing::other_pack_key()));
  EXPECT_TRUE(open_ui_pack(good.path(), "vst.html", testing::test_pack_key));
  EXPECT_FALSE(open_ui_pack(foreign.path(), "vst.html", testing::test_pack_key));
  EXPECT_FALSE(open_ui_pack(missing.path(), "vst.html", testing::test_pack_key));
  // The last byte belongs to the tag of the last body, so the pack still parses and one of the
  // reads below is refused and logged.
  changed[changed.size() - 1] ^= 1;
  const auto pack = parse_ui_pack(changed, testing::test_pack_key());
  ASSERT_TRUE(pack);
  for (const auto& file : sample_files()) read_pack_asset(**pack, file.name);
  // One successful open, two failed ones and one refused entry. Without this floor the search
  // below could pass by having nothing to search.
  ASSERT_GE(log.events.size(), 4u);

  std::vector<std::string> secrets;
  for (const common::PackKey& key : {testing::test_pack_key(), testing::other_pack_key()}) {
    // Built from iterators, so a zero byte inside a key does not end the string early.
    secrets.emplace_back(key.begin(), key.end());
    for (std::string_view purpose : {"enc", "mac", "name"}) {
      std::vector<std::uint8_t> message(common::kPackFormatLabel.begin(), common::kPackFormatLabel.end());
      message.insert(message.end(), purpose.begin(), purpose.end());
      message.insert(message.end(), testing::kTestSalt.begin(), testing::kTestSalt.end());
      const auto derived = common::hmac_sha256(key, message);
      secrets.emplace_back(derived.begin(), derived.end());
    }
  }
  // Fixed before the loop, which appends to the same vector; otherwise the pieces would themselves
  // be cut up. There are two pack keys with three derived keys each, so raw is 8.
  const std::size_t raw = secrets.size();
  for (std::size_t i = 0; i < raw; ++i) {
    const std::string hex = common::hex_string(
        std::span(reinterpret_cast<const std::uint8_t*>(secrets[i].data()), secrets[i].size()));
    // Any eight bytes of a key, as hex, would already say too much.
    for (std::size_t at = 0; at + 16 <= hex.size(); at += 16) secrets.push_back(hex.substr(at, 16));
    // Eight raw bytes match the sixteen hex digits above. A derived key of 32 bytes gives four
    // pieces in each form.
    for (std::size_t at = 0; at + 8 <= secrets[i].size(); at += 8) secrets.push_back(secrets[i].substr(at, 8));
  }
  for (const auto& event : log.events) {
    for (const auto& [name, value] : event.fields) {
      for (const std::string& secret : secrets) EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
  }
}

// The id is the 8-character prefix and 16 lowercase hex digits. It must be stable for one key and
// differ between keys, since log events carry it to tell which key a build uses.
TEST(UiPack, TheSealIdNamesTheKeyWithoutShowingIt) {
  const std::string seal = common::pack_seal_id(testing::test_pack_key());
  ASSERT_EQ(seal.size(), 24u);
  EXPECT_EQ(seal.substr(0, 8), "TRKSEAL:");
  EXPECT_TRUE(std::all_of(seal.begin() + 8, seal.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  }));
  EXPECT_EQ(common::pack_seal_id(testing::test_pack_key()), seal);
  EXPECT_NE(common::pack_seal_id(testing::other_pack_key()), seal);
}

// Instances created at once on several threads share one open.
TEST(UiPack, ConcurrentFirstRequestsOpenTheFolderOnce) {
  TempFolder folder;
  testing::write_pack(folder.path(), sample_pack());
  LogCapture log;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (open_ui_pack(folder.path(), "vst.html", testing::test_pack_key) == "<!doctype html>") ++answered;
    });
  }
  // The joins come before the checks, so the count is final and no thread still uses the folder or
  // the log.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 8);
  EXPECT_EQ(log.with_message("sealed UI pack opened").size(), 1u);
}

// What an instance reads its presets through.
TEST(UiPack, ThePresetsReaderTakesTheDocumentFromThePack) {
  TempFolder folder;
  testing::write_pack(folder.path(),
                      testing::sealed_pack({{"presets.json", R"({"presets": [{"name": "Lead", "params": {}}]})"}}));
  ProductDescriptor descriptor;
  // A preset the descriptor can supply itself, under another name, so that the result shows which
  // source was used.
  descriptor.presets = [] { return std::vector<Preset>{{"As exported", {}, std::vector<Cable>{}}}; };
  SealedPackReader reader(folder.path(), testing::test_pack_key);
  // The path is formed as if the document lay beside ui.pak, though it exists only inside the
  // pack.
  EXPECT_EQ(reader.entry_path("presets.json"), platform::path_to_utf8(folder.path() / "presets.json"));
  const std::vector<Preset> presets = load_presets(descriptor, &reader);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].name, "Lead");
}

}  // namespace
}  // namespace host
