/*
 * Checks the rules for patch names, slugs and documents, then saves, lists, renames, exports and
 * deletes patches and favourites in temporary folders. The rule tests use made-up paths and leave
 * the disk alone, while the others go through a store opened over a fresh folder. Operations
 * answer with JSON or an error text, and the tests compare that answer and then the files left on
 * disk. Several tests put files in place behind the store's back, to stand for a killed process,
 * another program or a file edited by hand.
 */
#include "host/patch_store.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/tests/log_capture.h"
#include "host/tests/patch_documents.h"
#include "host/tests/temp_folder.h"
#include "platform/platform.h"

// Named, so that its helpers keep to this file in a unity build.
using common::test_support::error_of;

namespace host::patch_store_tests {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::patch_named;
using testing::read_file;
using testing::TempFolder;

// The same product that `patch_named` writes into its documents. With two different values, the
// store would refuse the helper's patches.
constexpr std::string_view kProduct = testing::kPatchProduct;

// Repeats a whole UTF-8 sequence. The string constructor with a count repeats a single byte, which
// cannot build names of wider characters.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Binary mode keeps line ends as given on Windows, so sizes and contents on disk are exactly those
// of `bytes`. A file already there is replaced.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Names are sorted because a directory is walked in no fixed order. A folder that cannot be opened
// gives an empty list instead of an exception, and subfolders are named but not entered.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a store over its own empty folder. Opening makes no folders, so a test that
// writes into one directly has to create it first, as `put_file` does.
class PatchStoreTest : public ::testing::Test {
 protected:
  // The result is dereferenced without a check because `kProduct` is a valid slug.
  PatchStoreTest() : store_(*PatchStore::open(folder_.path(), kProduct)) {}

  fs::path patch_path(std::string_view file_name) const {
    return store_.patches / platform::path_from_utf8(file_name);
  }
  // Saves without overwrite, so a name that is already taken fails the test. The assertion leaves
  // only this helper, and the calling test goes on.
  void save(const json& document) {
    const auto saved = store_.write(document, false);
    ASSERT_TRUE(saved) << saved.error();
  }
  // Writes past the store's checks, which is how tests get broken, oversized or foreign files into
  // the folder.
  void put_file(std::string_view file_name, std::string_view bytes) {
    fs::create_directories(store_.patches);
    write_bytes(patch_path(file_name), bytes);
  }

  // Must stay ahead of `store_`, which is opened from this path while the fixture is being built.
  TempFolder folder_;
  PatchStore store_;
};

// A name can break several rules, and the first one in order decides the message. For instance
// `../x` holds a slash too, yet it is refused for its dots.
TEST(PatchNames, FollowTheRulesInOrder) {
  const std::string too_long = "a patch name is at most 80 characters";
  const std::string dots = "a patch name cannot start with a dot or contain `..`";
  const std::string characters = "a patch name cannot contain / \\ : * ? \" < > | or control characters";
  const std::string device = "a patch name cannot be a device name";
  struct Case {
    std::string name;
    std::string trimmed;  // empty: refused with `error`
    std::string error;
  };
  // A device name is looked for in the part before the first dot, in any capitals and without
  // trailing blanks. So `aux.tar.gz` and `CON .x` are refused, while `my.con` and `COM10` pass.
  // The byte limit counts the 13 bytes of suffix: 60 four-byte characters make 240 + 13 = 253 and
  // fit, and 61 make 257 and do not.
  std::vector<Case> cases = {
      {"", "", "a patch needs a name"},
      {" \t\u3000", "", "a patch needs a name"},
      {std::string(80, 'a'), std::string(80, 'a'), ""},
      {std::string(81, 'a'), "", too_long},
      // An accented letter is one character, though two bytes.
      {"\u00e9" + std::string(79, 'a'), "\u00e9" + std::string(79, 'a'), ""},
      {"\u00e9" + std::string(80, 'a'), "", too_long},
      // The length is that of the trimmed name.
      {"  " + std::string(80, 'a') + "  ", std::string(80, 'a'), ""},
      {"Warm Pad", "Warm Pad", ""},
      {"v1.2", "v1.2", ""},
      {"a.b.c", "a.b.c", ""},
      {".hidden", "", dots},
      {"a..b", "", dots},
      {"../x", "", dots},
      {"\ttabbed\t", "tabbed", ""},
      {" \u00a0spaced\u2003 ", "spaced", ""},
      {"tab\tinside", "", characters},
      {"a\x01" "b", "", characters},
      {"a\x7f" "b", "", characters},
      {"a\u0085b", "", characters},
      {"a\u009fb", "", characters},
      {"a/b", "", characters},
      {"C:x", "", characters},
      {"\\\\srv\\x", "", characters},
      {"CON", "", device},
      {"con", "", device},
      {"Nul.txt", "", device},
      {"aux.tar.gz", "", device},
      {"PRN", "", device},
      {"COM0", "", device},
      {"com9.x", "", device},
      {"LPT1", "", device},
      {"lPt5", "", device},
      {"COM\u00b9", "", device},
      {"CON .x", "", device},
      {"CONSOLE", "CONSOLE", ""},
      {"COM10", "COM10", ""},
      {"LPT", "LPT", ""},
      {"xNUL", "xNUL", ""},
      {"con-1", "con-1", ""},
      {"my.con", "my.con", ""},
      // The file name, with ".pwpatch.json", must fit in 255 bytes: 80
      // characters can be more than that.
      {repeat("\U0001F3B9", 60), repeat("\U0001F3B9", 60), ""},
      {repeat("\U0001F3B9", 61), "", too_long},
      {repeat("\U0001F3B9", 64), "", too_long},
      {repeat("\U0001F3B9", 2) + repeat("\u3042", 78), repeat("\U0001F3B9", 2) + repeat("\u3042", 78), ""},
      {repeat("\U0001F3B9", 3) + repeat("\u3042", 77), "", too_long},
  };
  // Tries each forbidden character by itself between two letters, so that no other rule can be the
  // one that refuses the name.
  for (const char c : std::string_view("/\\:*?\"<>|")) {
    cases.push_back({std::string("a") + c + "b", "", characters});
  }
  for (const Case& c : cases) {
    const auto result = validate_patch_name(c.name);
    if (c.trimmed.empty()) {
      EXPECT_EQ(result, std::unexpected(c.error)) << c.name;
    } else {
      // Success carries the trimmed name, and that is the form the store builds file names from.
      EXPECT_EQ(result, c.trimmed) << c.name;
    }
  }
}

TEST(PatchNames, PathsLieDirectlyInTheirFolder) {
  const fs::path folder = platform::path_from_utf8("/base/p/patches");
  EXPECT_EQ(patch_file_path(folder, "Pad"), folder / "Pad.pwpatch.json");
  // Joining an absolute path with `/` discards the folder on the left, and `..` or a separator
  // would lead out of it or deeper into it. Such names get no path at all.
  for (std::string_view name : {"../x", "a/b", "a\\b", "C:x", "/abs"}) {
    EXPECT_EQ(patch_file_path(folder, name), std::nullopt) << name;
  }
}

TEST(PatchNames, ListedFilesAreVisiblePatchFiles) {
  struct Case {
    std::string file_name;
    bool listed;
  };
  // The suffix is compared in exact capitals and needs a name in front of it. A leading dot hides
  // a file, which also keeps the store's temporaries out of the list, and a name that is not valid
  // UTF-8 is passed over.
  const std::vector<Case> cases = {
      {"Pad.pwpatch.json", true},
      {"a.pwpatch.json", true},
      {".pwpatch.json", false},
      {".Pad.pwpatch.json", false},
      {".Pad.1a2b3c.tmp", false},
      {"Pad.pwpatch.json.tmp", false},
      {"Pad.PWPATCH.JSON", false},
      {"Pad.json", false},
      {"bad\xff.pwpatch.json", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_patch_file_entry(c.file_name), c.listed) << c.file_name;
  }
}

TEST(PatchStoreOpen, TakesOnlyProductSlugs) {
  const fs::path base = platform::path_from_utf8("/base");
  const auto store = PatchStore::open(base, kProduct);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->product, kProduct);
  EXPECT_EQ(store->patches, base / "plinthwork-norb44" / "patches");
  EXPECT_EQ(store->exports, base / "plinthwork-norb44" / "exports");
  EXPECT_EQ(store->favourites_file, base / "plinthwork-norb44" / "favourites.json");
  // 64 characters is the longest slug taken, and the 65 in the list below are refused.
  EXPECT_TRUE(PatchStore::open(base, std::string(64, 'x')));
  EXPECT_TRUE(PatchStore::open(base, "A_b-9"));
  // The slug becomes a folder directly under the base. Dots and slashes are refused because `..`
  // or `a/b` would place the store somewhere else.
  for (const std::string& slug : {std::string(), std::string(65, 'x'), std::string(".."), std::string("a/b"),
                                 std::string("a.b"), std::string("a b"), std::string("\u00e9")}) {
    EXPECT_EQ(error_of(PatchStore::open(base, slug)), "`" + slug + "` is not a product slug") << slug;
  }
}

TEST(PatchDocuments, AreCheckedInOrder) {
  // Nothing exists at this path and nothing needs to, since checking a document looks only at the
  // document and the store's product.
  const PatchStore store = *PatchStore::open(platform::path_from_utf8("/base"), kProduct);
  const json good = patch_named("Pad");
  // Copies the good document and changes one member, so that a case fails for that member alone.
  const auto with = [&](const std::string& key, json value) {
    json document = good;
    document[key] = std::move(value);
    return document;
  };
  const auto without = [&](const std::string& key) {
    json document = good;
    document.erase(key);
    return document;
  };
  struct Case {
    std::string what;
    json document;
    std::optional<std::string> error;
  };
  // The order is format, version, name, product, tone. The parsed cases with version 1.0 have no
  // name either, yet the version is what gets reported. A version must be stored as a positive
  // integer: 1.0 and 1e2 parse as floating point, and so does 2^64, which no longer fits 64 bits,
  // while 2^64-1 still does.
  const std::vector<Case> cases = {
      {"good", good, std::nullopt},
      {"other members kept", with("extra", json::array({1, 2})), std::nullopt},
      {"array", json::array(), "is not a patch (not a JSON object)"},
      {"string", "patch", "is not a patch (not a JSON object)"},
      // The first failing rule answers.
      {"empty object", json::object(), "is not a Plinthwork patch file (no format)"},
      {"no format", without("format"), "is not a Plinthwork patch file (no format)"},
      {"other format", with("format", "plinthwork-preset"), "is not a Plinthwork patch file"},
      {"format not a string", with("format", 1), "is not a Plinthwork patch file"},
      {"no version", without("version"), "has no format version"},
      {"version 0", with("version", 0), "has no format version"},
      {"version -1", with("version", -1), "has no format version"},
      {"version 1.5", with("version", 1.5), "has no format version"},
      {"version as text", with("version", "1"), "has no format version"},
      {"version 1.0", json::parse(R"({"format":"plinthwork-patch","version":1.0})"), "has no format version"},
      {"version 1e2", json::parse(R"({"format":"plinthwork-patch","version":1e2})"), "has no format version"},
      {"version 2^64", json::parse(R"({"format":"plinthwork-patch","version":18446744073709551616})"),
       "has no format version"},
      {"version 2^64-1", with("version", json::parse("18446744073709551615")), std::nullopt},
      {"no name", without("name"), "has no name"},
      {"name not a string", with("name", 5), "has no name"},
      {"empty name", with("name", " "), "a patch needs a name"},
      {"bad name", with("name", "a/b"),
       "a patch name cannot contain / \\ : * ? \" < > | or control characters"},
      {"no product", without("product"), "names no product"},
      {"product not a string", with("product", json::object()), "names no product"},
      {"other product", with("product", "plinthwork-other"),
       "is a patch for `plinthwork-other`, not for `plinthwork-norb44`"},
      {"product in other capitals", with("product", "Plinthwork-Norb44"),
       "is a patch for `Plinthwork-Norb44`, not for `plinthwork-norb44`"},
      {"no tone", without("tone"), "has no tone"},
      {"tone not an object", with("tone", json::array()), "has no tone"},
  };
  for (const Case& c : cases) {
    // The messages have no subject. The caller puts one in front: `the patch` when saving, the
    // quoted name when reading, and nothing in the skipped list.
    EXPECT_EQ(check_patch_document(c.document, store), c.error) << c.what;
  }
}

TEST_F(PatchStoreTest, ListingAFolderThatIsNotThereAnswersEmptyAndMakesNothing) {
  EXPECT_EQ(store_.list(), (json{{"folder", platform::path_to_utf8(store_.patches)},
                                 {"patches", json::array()},
                                 {"skipped", json::array()}}));
  EXPECT_EQ(store_.favourites(), (json{{"keys", json::array()}}));
  // Not even the product's folder was made, so only looking at a store leaves no trace.
  EXPECT_TRUE(entries_of(folder_.path()).empty());
}

TEST_F(PatchStoreTest, TheWrittenFormIsSortedIndentedAndEscaped) {
  json document = patch_named("Pad");
  document["version"] = 2;
  document["zeta"] = 7;
  // Covers each kind of escaping. Quotes, backslashes and control characters are escaped, in short
  // form where JSON has one and as four hex digits otherwise. The slash, the accented letter and
  // the byte 0x7f are written as they are.
  document["tone"] = json{{"s", "q\"\\/\n\x01\x1f\u00e9\t\b\f\r\x7f"},
                          {"n", json::array({1, -2})},
                          {"l", json::array()},
                          {"e", json::object()}};
  save(document);
  const std::string expected =
      "{\n"
      "  \"format\": \"plinthwork-patch\",\n"
      "  \"name\": \"Pad\",\n"
      "  \"product\": \"plinthwork-norb44\",\n"
      "  \"tone\": {\n"
      "    \"e\": {},\n"
      "    \"l\": [],\n"
      "    \"n\": [\n"
      "      1,\n"
      "      -2\n"
      "    ],\n"
      "    \"s\": \"q\\\"\\\\/\\n\\u0001\\u001f\u00e9\\t\\b\\f\\r\x7f\"\n"
      "  },\n"
      "  \"version\": 2,\n"
      "  \"zeta\": 7\n"
      "}";
  // Compares the bytes, so key order, the two-space indent, empty containers on one line and the
  // missing final newline are all part of the format.
  EXPECT_EQ(read_file(patch_path("Pad.pwpatch.json")), expected);
  EXPECT_EQ(store_.read("Pad"), document);
}

TEST_F(PatchStoreTest, ASavedNameIsTrimmedButTheDocumentKeepsItsBlanks) {
  const json document = patch_named(" Warm Pad\t");
  // The file name and the answer use the trimmed name, while the document is stored exactly as it
  // was given.
  EXPECT_EQ(store_.write(document, false), (json{{"file", "Warm Pad.pwpatch.json"}, {"name", "Warm Pad"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Warm Pad.pwpatch.json"});
  EXPECT_EQ(store_.read(" Warm Pad "), document);
}

TEST_F(PatchStoreTest, WritingRefusesWhatIsNoPatchOrTooLargeAndWritesNothing) {
  EXPECT_EQ(error_of(store_.write(json::array(), false)), "the patch is not a patch (not a JSON object)");
  json other = patch_named("Pad");
  other["product"] = "other";
  EXPECT_EQ(error_of(store_.write(other, false)),
            "the patch is a patch for `other`, not for `plinthwork-norb44`");
  EXPECT_EQ(error_of(store_.write(patch_named("Pad", json::array()), false)), "the patch has no tone");
  // The written form of this one is just over the limit.
  const std::string filler(kPatchFileLimit, 'x');
  EXPECT_EQ(error_of(store_.write(patch_named("Big", json{{"s", filler}}), false)),
            "the patch is larger than a patch file can be");
  // Every refusal comes before the first folder is made, so a rejected save leaves the disk
  // unchanged.
  EXPECT_TRUE(entries_of(folder_.path()).empty());
}

TEST_F(PatchStoreTest, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(store_.patches.parent_path());
  // A plain file at the folder's path makes creating the folder fail on any system, without
  // changing permissions.
  write_bytes(store_.patches, "a file where the folder goes");
  const auto saved = store_.write(patch_named("Pad"), false);
  ASSERT_FALSE(saved);
  // Only the start is compared, because the rest of the message is the system's own text and
  // differs between platforms.
  EXPECT_TRUE(saved.error().starts_with("cannot make the patch folder: ")) << saved.error();
}

TEST_F(PatchStoreTest, SavedNamesMatchIgnoringLetterCase) {
  save(patch_named("bass"));
  // Without overwrite the saved name is named back.
  EXPECT_EQ(error_of(store_.write(patch_named("BASS"), false)), "exists: a patch named `bass` is already saved");
  EXPECT_EQ(store_.read("bass")->at("name"), "bass");
  // With overwrite the saved file is rewritten under its own name.
  EXPECT_EQ(store_.write(patch_named("BASS", json{{"v", 2}}), true),
            (json{{"file", "bass.pwpatch.json"}, {"name", "BASS"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"bass.pwpatch.json"});
  EXPECT_EQ(store_.read("bass"), patch_named("BASS", json{{"v", 2}}));
  // Deleting finds it ignoring case too.
  EXPECT_EQ(store_.delete_patch("Bass"), (json{{"deleted", "Bass"}}));
  EXPECT_TRUE(entries_of(store_.patches).empty());
  // The same call twice: a patch that is already gone is an error, not a silent success.
  EXPECT_EQ(error_of(store_.delete_patch("Bass")), "there is no user patch named `Bass`");
}

TEST_F(PatchStoreTest, ReadingNeedsTheNameAsSaved) {
  save(patch_named("Pad"));
  EXPECT_EQ(error_of(store_.read("nope")), "there is no user patch named `nope`");
  EXPECT_EQ(error_of(store_.read("a/b")),
            "a patch name cannot contain / \\ : * ? \" < > | or control characters");
  // A folder with a patch file's name is not readable as a patch, so reading answers as if nothing
  // were there.
  fs::create_directories(patch_path("Dir.pwpatch.json"));
  EXPECT_EQ(error_of(store_.read("Dir")), "there is no user patch named `Dir`");
}

TEST_F(PatchStoreTest, UnreadableFilesAreSkippedOneByOne) {
  const std::string good = patch_named("Good").dump();
  const std::string other_product = R"({"format":"plinthwork-patch","version":1,"name":"X","product":"p","tone":{}})";
  struct Case {
    std::string file;
    std::string bytes;  // empty: a folder
    std::string error_start;
  };
  // Kept in file name order, because the skipped entries are compared with this table by index.
  // The byte 0xE9 on its own is not valid UTF-8, which is reported apart from broken JSON.
  const std::vector<Case> cases = {
      {"Array.pwpatch.json", "[]", "is not a patch (not a JSON object)"},
      {"Broken.pwpatch.json", "{\"format\":", "is not valid JSON: "},
      {"Folder.pwpatch.json", "", "cannot be read: "},
      {"Latin.pwpatch.json", "{\"a\":\"\xe9\"}", "cannot be read as text: "},
      {"Other.pwpatch.json", other_product, "is a patch for `p`, not for `plinthwork-norb44`"},
      {"Preset.pwpatch.json", R"({"format":"preset"})", "is not a Plinthwork patch file"},
  };
  put_file("Good.pwpatch.json", good);
  for (const Case& c : cases) {
    if (c.bytes.empty()) {
      fs::create_directories(patch_path(c.file));
    } else {
      put_file(c.file, c.bytes);
    }
  }
  // Neither a hidden file nor a temporary is listed.
  put_file(".Hidden.pwpatch.json", good);
  put_file(".Good.1a2b3c.tmp", "{");

  const json listed = store_.list();
  EXPECT_EQ(listed["patches"], json::array({patch_named("Good")}));
  // The sizes must match before the loop indexes both lists. A hidden file or temporary that had
  // been listed by mistake would show up here as one entry too many.
  ASSERT_EQ(listed["skipped"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& skipped = listed["skipped"][i];
    EXPECT_EQ(skipped["file"], cases[i].file);
    // Parser and system messages follow some of these starts, and their wording is not fixed.
    EXPECT_TRUE(skipped["error"].get<std::string>().starts_with(cases[i].error_start)) << skipped.dump();
  }
  // Read by name, the same text comes behind the name in backquotes.
  EXPECT_EQ(error_of(store_.read("Array")), "`Array` is not a patch (not a JSON object)");
}

TEST_F(PatchStoreTest, AFileOfTheLimitIsReadAndOneByteMoreIsNot) {
  // Grows a valid patch to an exact size by putting blanks before the closing brace, where JSON
  // allows them. The text without its brace, plus `size - text.size() - 1` blanks, plus the brace
  // comes to `size`.
  const auto padded = [](std::string name, std::size_t size) {
    std::string text = patch_named(std::move(name)).dump();
    text.pop_back();
    text += std::string(size - text.size() - 1, ' ');
    text += '}';
    return text;
  };
  // 262144 bytes is the last size accepted. The parsed document is the same with or without the
  // blanks, so only the size separates the two files.
  put_file("Big.pwpatch.json", padded("Big", 262144));
  put_file("Huge.pwpatch.json", padded("Huge", 262145));
  const std::string too_large = "is 262145 bytes, more than a patch file ever is (262144)";
  EXPECT_EQ(store_.list(), (json{{"folder", platform::path_to_utf8(store_.patches)},
                                 {"patches", json::array({patch_named("Big")})},
                                 {"skipped", json::array({{{"error", too_large}, {"file", "Huge.pwpatch.json"}}})}}));
  EXPECT_EQ(store_.read("Big"), patch_named("Big"));
  EXPECT_EQ(error_of(store_.read("Huge")), "`Huge` " + too_large);
}

TEST_F(PatchStoreTest, TheListIsSortedByLowerCasedNamesKeepingFileOrderForEqualOnes) {
  // The file names run in another order than the names inside, so sorting by file would fail.
  // `alpha` and `ALPHA` are equal once lower-cased, and stay in the order of their files b and c.
  put_file("b.pwpatch.json", patch_named("alpha").dump());
  put_file("a.pwpatch.json", patch_named("Beta").dump());
  put_file("c.pwpatch.json", patch_named("ALPHA").dump());
  put_file("d.pwpatch.json", patch_named("\u00c9clair").dump());
  put_file("e.pwpatch.json", patch_named("zed").dump());
  put_file("z.pwpatch.json", "[]");
  put_file("y.pwpatch.json", "{");
  const json listed = store_.list();
  std::vector<std::string> names;
  for (const json& document : listed["patches"]) names.push_back(document["name"]);
  // "é" sorts after "z" by its bytes once lower-cased.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA", "Beta", "zed", "\u00c9clair"}));
  // Skipped files have no usable name inside, so they are sorted by file name, although z was
  // written first.
  EXPECT_EQ(listed["skipped"][0]["file"], "y.pwpatch.json");
  EXPECT_EQ(listed["skipped"][1]["file"], "z.pwpatch.json");
}

TEST_F(PatchStoreTest, RenamingMovesThePatchAndRewritesItsName) {
  save(patch_named("pad", json{{"v", 1}}));
  // The new name is trimmed like a saved one, and goes into both the file name and the document.
  EXPECT_EQ(store_.rename("pad", " keys "), (json{{"name", "keys"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"keys.pwpatch.json"});
  EXPECT_EQ(store_.read("keys"), patch_named("keys", json{{"v", 1}}));
  EXPECT_EQ(error_of(store_.rename("pad", "x")), "there is no user patch named `pad`");
  // The source exists here, so it is the check of the new name that refuses.
  EXPECT_EQ(error_of(store_.rename("keys", "a..b")), "a patch name cannot start with a dot or contain `..`");
  // The same name again is a rewrite in place.
  EXPECT_EQ(store_.rename("keys", "keys"), (json{{"name", "keys"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"keys.pwpatch.json"});
}

TEST_F(PatchStoreTest, RenamingToOtherCapitalsLeavesOneFileInTheNewCapitals) {
  save(patch_named("bass"));
  // The target differs from the source only in capitals, so a search that ignores case finds the
  // patch itself. That must not count as a name already taken.
  EXPECT_EQ(store_.rename("bass", "Bass"), (json{{"name", "Bass"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Bass.pwpatch.json"});
  EXPECT_EQ(store_.read("Bass"), patch_named("Bass"));
}

TEST_F(PatchStoreTest, RenamingOntoAPatchSavedInOtherCapitalsIsRefused) {
  save(patch_named("lead"));
  save(patch_named("pad"));
  // The error repeats the name that was asked for, unlike a save, which names the patch already
  // there.
  EXPECT_EQ(error_of(store_.rename("pad", "LEAD")), "exists: a patch named `LEAD` is already saved");
  EXPECT_EQ(entries_of(store_.patches), (std::vector<std::string>{"lead.pwpatch.json", "pad.pwpatch.json"}));
  // The refused rename has not touched the source, neither its file nor the name inside it.
  EXPECT_EQ(store_.read("pad"), patch_named("pad"));
}

// A rename to other capitals moves the file through a hidden name; a process
// killed between the moves leaves it there, and a file system that ignores
// letter case leaves the same. Whichever operation looks next finds it.
TEST_F(PatchStoreTest, APatchLeftBetweenTheMovesToOtherCapitalsIsFoundByTheNextOperation) {
  // A dot, the patch's name, a dot, six lower-case hex digits and `.tmp`: the form by which the
  // store knows its own half-done move.
  const std::string hidden = ".LEAD.0a1b2c.tmp";
  const json lead = patch_named("LEAD", json{{"v", 1}});
  struct Case {
    std::string what;
    // Each case brings its own operation and checks, while setting up the leftover file and
    // looking at the folder afterwards are shared.
    std::function<void(const PatchStore&)> run;
    std::vector<std::string> files_after;
  };
  // No case runs a list first, since that would finish the move for the others. Each operation has
  // to find the hidden patch by itself, and deleting has to leave nothing behind that could come
  // back later.
  const std::vector<Case> cases = {
      {"list",
       [&](const PatchStore& store) {
         const json listed = store.list();
         EXPECT_EQ(listed["patches"], json::array({lead}));
         EXPECT_EQ(listed["skipped"], json::array());
       },
       {"LEAD.pwpatch.json"}},
      {"read in other capitals", [&](const PatchStore& store) { EXPECT_EQ(store.read("lead"), lead); },
       {"LEAD.pwpatch.json"}},
      {"save of the same name without overwrite",
       [&](const PatchStore& store) {
         EXPECT_EQ(error_of(store.write(patch_named("Lead"), false)), "exists: a patch named `LEAD` is already saved");
       },
       {"LEAD.pwpatch.json"}},
      {"save with overwrite",
       [&](const PatchStore& store) {
         EXPECT_EQ(store.write(patch_named("Lead"), true), (json{{"file", "LEAD.pwpatch.json"}, {"name", "Lead"}}));
       },
       {"LEAD.pwpatch.json"}},
      {"rename", [&](const PatchStore& store) { EXPECT_EQ(store.rename("LEAD", "Keys"), (json{{"name", "Keys"}})); },
       {"Keys.pwpatch.json"}},
      {"delete", [&](const PatchStore& store) { EXPECT_EQ(store.delete_patch("LEAD"), (json{{"deleted", "LEAD"}})); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // A fresh store over the folder, as after a restart.
    const PatchStore store = *PatchStore::open(folder.path(), kProduct);
    fs::create_directories(store.patches);
    // Stands for the killed process: the document is whole, but its only copy has the hidden name.
    write_bytes(store.patches / hidden, lead.dump());
    c.run(store);
    EXPECT_EQ(entries_of(store.patches), c.files_after);
  }
}

TEST_F(PatchStoreTest, OnlyAMoveToOtherCapitalsLeftHalfDoneIsFinished) {
  const json lead = patch_named("LEAD");
  struct Case {
    std::string file;
    std::string finished_as;  // empty: left as it is and not listed
  };
  // The patch name is taken from the file name, not from the document, which says LEAD in all of
  // them. So `.Warm Pad.ffffff.tmp` is finished as `Warm Pad`.
  const std::vector<Case> cases = {
      {".LEAD.0a1b2c.tmp", "LEAD.pwpatch.json"},
      {".Warm Pad.ffffff.tmp", "Warm Pad.pwpatch.json"},
      {".\u00c9clair.09afbe.tmp", "\u00c9clair.pwpatch.json"},
      // Not the store's own: five or seven digits, capitals, no dot before
      // the digits, a name no patch can have, a replacement's temporary.
      {".LEAD.0a1b2.tmp", ""},
      {".LEAD.0a1b2c3.tmp", ""},
      {".LEAD.0A1B2C.tmp", ""},
      {".LEAD0a1b2c.tmp", ""},
      {".LEAD.0a1b2c.tmp.keep", ""},
      {".LEAD.0a1b2c.TMP", ""},
      {".a..b.0a1b2c.tmp", ""},
      {"..0a1b2c.tmp", ""},
      {". LEAD.0a1b2c.tmp", ""},
      {".CON.0a1b2c.tmp", ""},
      {".LEAD.pwpatch.json.3fffffff0123abcd.tmp", ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const PatchStore store = *PatchStore::open(folder.path(), kProduct);
    fs::create_directories(store.patches);
    write_bytes(store.patches / platform::path_from_utf8(c.file), lead.dump());
    const json listed = store.list()["patches"];
    EXPECT_EQ(listed, c.finished_as.empty() ? json::array() : json::array({lead})) << c.file;
    // A file that is not recognised must also still be there under its old name, because it may
    // belong to someone else.
    EXPECT_EQ(entries_of(store.patches), std::vector<std::string>{c.finished_as.empty() ? c.file : c.finished_as})
        << c.file;
  }
  // A patch saved under the name since, in any capitals, is never moved over:
  // the hidden file stays as it is.
  for (const std::string saved : {"LEAD", "lead"}) {
    TempFolder folder;
    const PatchStore store = *PatchStore::open(folder.path(), kProduct);
    // The extra member tells the patch saved later from the one in the hidden file, which would
    // otherwise look the same for LEAD.
    ASSERT_TRUE(store.write(patch_named(saved, json{{"saved", "since"}}), false));
    write_bytes(store.patches / ".LEAD.0a1b2c.tmp", lead.dump());
    // Only the later patch is listed. Moving the hidden file into place would lose it, and with
    // `lead` the clash shows only when capitals are ignored.
    EXPECT_EQ(store.list()["patches"], json::array({patch_named(saved, json{{"saved", "since"}})})) << saved;
    EXPECT_EQ(entries_of(store.patches), (std::vector<std::string>{".LEAD.0a1b2c.tmp", saved + ".pwpatch.json"}))
        << saved;
  }
}

TEST_F(PatchStoreTest, ExportsAreWrittenInTheExportsFolder) {
  save(patch_named("Pad", json{{"a", 1}}));
  const fs::path target = store_.exports / "Pad.pwpatch.json";
  // The name is trimmed before the lookup, and the exports folder is made when it is first needed.
  EXPECT_EQ(store_.export_patch(" Pad"), (json{{"folder", platform::path_to_utf8(store_.exports)},
                                              {"path", platform::path_to_utf8(target)}}));
  // The export matches the saved file byte for byte.
  EXPECT_EQ(read_file(target), read_file(patch_path("Pad.pwpatch.json")));
  // A second export writes over the first.
  EXPECT_TRUE(store_.write(patch_named("Pad", json{{"a", 2}}), true));
  EXPECT_TRUE(store_.export_patch("Pad"));
  EXPECT_EQ(read_file(target), read_file(patch_path("Pad.pwpatch.json")));
  EXPECT_EQ(error_of(store_.export_patch("nope")), "there is no user patch named `nope`");
}

TEST_F(PatchStoreTest, TheLongestNameInBytesIsSavedListedAndExported) {
  // 242 bytes of name and 13 of suffix: the 255 a file name can have.
  const std::string name = repeat("\U0001F3B9", 2) + repeat("\u3042", 78);
  ASSERT_EQ(name.size(), 242u);
  // A temporary named by adding to this file name would go past 255 bytes, so saving, exporting
  // and renaming only work if their temporaries are named within the limit.
  save(patch_named(name));
  EXPECT_EQ(store_.list()["patches"].size(), 1u);
  const auto exported = store_.export_patch(name);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(store_.rename(name, "Short"), (json{{"name", "Short"}}));
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Short.pwpatch.json"});
}

TEST_F(PatchStoreTest, AnOverwriteInOtherCapitalsStaysReachableByItsListedName) {
  save(patch_named("Bass One", json{{"v", 1}}));
  ASSERT_TRUE(store_.write(patch_named("BASS ONE", json{{"v", 2}}), true));
  // The file keeps its name; the list shows the new one.
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Bass One.pwpatch.json"});
  // The listed name comes from the document, so it may not match the file's capitals. Users pick
  // from this list, and each name in it has to work for reading and exporting.
  const json listed = store_.list()["patches"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "BASS ONE");
  EXPECT_EQ(store_.read("BASS ONE"), patch_named("BASS ONE", json{{"v", 2}}));
  const auto exported = store_.export_patch("BASS ONE");
  ASSERT_TRUE(exported) << exported.error();
  // The export is named after the name asked for, while its content comes from the file in the old
  // capitals.
  EXPECT_EQ(read_file(store_.exports / "BASS ONE.pwpatch.json"), read_file(patch_path("Bass One.pwpatch.json")));

  struct Case {
    std::string to;
    std::string file;
  };
  const std::vector<Case> renames = {
      // Other capitals again: the file takes the new ones.
      {"bass one", "bass one.pwpatch.json"},
      {"Keys", "Keys.pwpatch.json"},
  };
  for (const Case& c : renames) {
    // A fresh folder for each case, since a rename uses up the patch it starts from.
    TempFolder folder;
    const PatchStore store = *PatchStore::open(folder.path(), kProduct);
    ASSERT_TRUE(store.write(patch_named("Bass One"), false));
    // Brings about the mismatch that the renames are tested on: the file is `Bass One` and the
    // document says `BASS ONE`.
    ASSERT_TRUE(store.write(patch_named("BASS ONE"), true));
    EXPECT_EQ(store.rename("BASS ONE", c.to), (json{{"name", c.to}})) << c.to;
    // One file only, so the old one was found under its own capitals and removed, not left next to
    // the new one.
    EXPECT_EQ(entries_of(store.patches), std::vector<std::string>{c.file}) << c.to;
    EXPECT_EQ(store.read(c.to), patch_named(c.to)) << c.to;
  }
}

TEST_F(PatchStoreTest, AFailedMoveLeavesNoTemporaryBehind) {
  // A folder in the patch file's place: found, so overwritten, and the move
  // onto it fails.
  fs::create_directories(patch_path("Pad.pwpatch.json") / "inside");
  EXPECT_EQ(error_of(store_.write(patch_named("Pad"), false)), "exists: a patch named `Pad` is already saved");
  const auto saved = store_.write(patch_named("Pad"), true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("cannot put the file in place: ")) << saved.error();
  // The temporary was already written when the move failed, so it has to be removed on the way
  // out.
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Pad.pwpatch.json"});
}

TEST_F(PatchStoreTest, TwoThreadsSavingOneNameLeaveOneWholeFileAndNoTemporary) {
  constexpr int kSaves = 200;
  // One list for each thread, so the savers never write to the same vector and need no lock.
  std::vector<std::string> failures[2];
  // Holds both threads back until both exist. Otherwise the first could finish many saves before
  // the second starts, and the two would hardly overlap.
  std::atomic<bool> go{false};
  const auto saver = [&](int thread) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kSaves; ++i) {
      // Overwriting is on because the name is taken after the very first save. The thread and the
      // round are stored so that the surviving file shows who wrote it.
      const auto saved = store_.write(patch_named("Pad", json{{"thread", thread}, {"i", i}}), true);
      if (!saved) failures[thread].push_back(saved.error());
    }
  };
  std::thread first(saver, 0);
  std::thread second(saver, 1);
  go.store(true);
  // Both threads must have ended before the failure lists are read, since nothing else guards
  // them.
  first.join();
  second.join();
  for (const auto& list : failures) {
    for (const std::string& failure : list) {
      // Only a system that cannot replace a file another writer is moving
      // may refuse, and then it cleans up.
      EXPECT_TRUE(failure.starts_with("cannot put the file in place: ")) << failure;
    }
#ifndef _WIN32
    EXPECT_TRUE(list.empty());
#endif
  }
  EXPECT_EQ(entries_of(store_.patches), std::vector<std::string>{"Pad.pwpatch.json"});
  // A file mixed from two writers would fail to parse or fail the document check, so a successful
  // read shows that one save survived whole.
  const auto document = store_.read("Pad");
  ASSERT_TRUE(document) << document.error();
  const json& tone = document->at("tone");
  EXPECT_TRUE(tone.at("thread") == 0 || tone.at("thread") == 1) << tone;
#ifndef _WIN32
  // The file is the one of the move that came last: a thread's last save.
  EXPECT_EQ(tone.at("i"), kSaves - 1);
#endif
}

TEST_F(PatchStoreTest, FavouritesKeepTheFirstOfEachKey) {
  EXPECT_EQ(store_.set_favourites(json::array({"a", "a", "b"})), (json{{"keys", json::array({"a", "b"})}}));
  // Favourites use the same sorted and indented form as patches, with a version next to the keys.
  EXPECT_EQ(read_file(store_.favourites_file), "{\n  \"keys\": [\n    \"a\",\n    \"b\"\n  ],\n  \"version\": 1\n}");
  EXPECT_EQ(store_.favourites(), (json{{"keys", json::array({"a", "b"})}}));
  EXPECT_EQ(entries_of(store_.favourites_file.parent_path()), std::vector<std::string>{"favourites.json"});
  // An empty list is written out as a file with no keys. The file is not deleted.
  EXPECT_EQ(store_.set_favourites(json::array()), (json{{"keys", json::array()}}));
  EXPECT_EQ(read_file(store_.favourites_file), "{\n  \"keys\": [],\n  \"version\": 1\n}");
}

TEST_F(PatchStoreTest, OnlyTheFirstFiveThousandFavouritesAreLookedAt) {
  json keys = json::array();
  for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i));
  // A duplicate among the first 5,000 still counts towards them.
  keys[4999] = "k0";
  // Index 5000, just past the limit. A number is refused when it is looked at, so the successful
  // save proves that it was not.
  keys.push_back(3);
  const auto saved = store_.set_favourites(keys);
  ASSERT_TRUE(saved) << saved.error();
  // 5,000 keys are looked at and one is a duplicate, which leaves 4,999. No later key moves up to
  // fill the gap.
  EXPECT_EQ(saved->at("keys").size(), 4999u);
  EXPECT_EQ(saved->at("keys").back(), "k4998");
  EXPECT_EQ(store_.favourites(), *saved);
}

TEST_F(PatchStoreTest, TheFiveThousandthFavouriteIsKeptAndTheNextIsNotLookedAt) {
  json keys = json::array();
  for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i));
  // One byte too long for a key, and placed right after the 5,000th, where it would fail the save
  // if it were checked.
  keys.push_back(std::string(201, 'x'));
  keys.push_back("k5001");
  // Set up before the save, so that the message about ignored keys is caught.
  testing::LogCapture log;
  const auto saved = store_.set_favourites(keys);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->at("keys").size(), 5000u);
  EXPECT_EQ(saved->at("keys").back(), "k4999");
  const auto ignored = log.with_message("favourites past the limit were not saved");
  ASSERT_EQ(ignored.size(), 1u);
  // 5,002 keys were given and 5,000 looked at, so two are reported, whatever they hold.
  EXPECT_EQ(ignored[0].numbers.at("ignored"), 2);
}

TEST_F(PatchStoreTest, FavouritesThatASaveWouldRefuseAreDroppedOnReading) {
  // Written by hand or by another program: a key of 201 bytes, and 5,001
  // keys that fit.
  json keys = json::array({"first", std::string(201, 'x'), std::string(200, 'y')});
  // Adds k0 to k4998. With the three above that makes 5,002 keys, of which one is too long and
  // 5,001 fit.
  for (int i = 0; i < 4999; ++i) keys.push_back("k" + std::to_string(i));
  ASSERT_EQ(keys.size(), 5002u);
  fs::create_directories(store_.favourites_file.parent_path());
  // Written directly, because `set_favourites` would refuse the long key.
  write_bytes(store_.favourites_file, json{{"keys", keys}, {"version", 1}}.dump());

  testing::LogCapture log;
  const json listed = store_.favourites()["keys"];
  ASSERT_EQ(listed.size(), 5000u);
  EXPECT_EQ(listed[0], "first");
  EXPECT_EQ(listed[1], std::string(200, 'y'));
  // A key that is too long takes no place in the 5,000. `first`, the 200-byte key and k0 to k4997
  // fill it, so k4998 is the one past the limit.
  EXPECT_EQ(listed.back(), "k4997");
  const auto dropped = log.with_message("favourites that cannot be saved were dropped");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].level, common::LogLevel::Warn);
  EXPECT_EQ(dropped[0].numbers.at("too_long"), 1);
  EXPECT_EQ(dropped[0].numbers.at("past_limit"), 1);
  // What is listed saves, whole.
  const auto saved = store_.set_favourites(listed.get<json::array_t>());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->at("keys"), listed);
  EXPECT_EQ(store_.favourites()["keys"], listed);
}

TEST_F(PatchStoreTest, AFavouriteThatIsNoShortStringWritesNothing) {
  // 200 bytes is the longest key taken. This save also gives the refused ones below a file that
  // they could damage.
  EXPECT_TRUE(store_.set_favourites(json::array({std::string(200, 'x')})));
  const std::string before = read_file(store_.favourites_file);
  // The first key is valid, so an unchanged file shows that the whole list is checked before
  // anything is written.
  EXPECT_EQ(error_of(store_.set_favourites(json::array({"a", 3}))), "a favourite is a string");
  EXPECT_EQ(error_of(store_.set_favourites(json::array({"a", std::string(201, 'x')}))),
            "a favourite key is too long");
  // Bytes, not characters: 101 two-byte letters are 202 bytes.
  EXPECT_EQ(error_of(store_.set_favourites(json::array({repeat("\u00e9", 101)}))), "a favourite key is too long");
  EXPECT_EQ(read_file(store_.favourites_file), before);
}

TEST_F(PatchStoreTest, AnUnusableFavouritesFileReadsAsNoFavourites) {
  fs::create_directories(store_.favourites_file.parent_path());
  struct Case {
    std::string bytes;
    json keys;
  };
  // Entries that are not strings are dropped one by one, while a wrong shape, broken JSON or
  // invalid UTF-8 loses the whole list. The version is not looked at: 7 and none at all both read
  // normally.
  const std::vector<Case> cases = {
      {R"({"keys": ["a", 3, "b", null, ["c"]], "version": 7})", json::array({"a", "b"})},
      {R"({"keys": ["a"]})", json::array({"a"})},
      {R"({"keys": "a"})", json::array()},
      {R"(["a"])", json::array()},
      {"not json", json::array()},
      {"{\"keys\": [\"\xe9\"]}", json::array()},
  };
  for (const Case& c : cases) {
    write_bytes(store_.favourites_file, c.bytes);
    // An unusable file is no error to the caller, so damaged favourites do not get in the way of
    // the patches.
    EXPECT_EQ(store_.favourites(), (json{{"keys", c.keys}})) << c.bytes;
  }
}

}  // namespace host::patch_store_tests
