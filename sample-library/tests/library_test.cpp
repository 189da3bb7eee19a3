/*
 * Pins down the byte-level contract of Library: how a folder path becomes two file names in a
 * store, what save() writes there, what open() accepts back and how a sample id becomes a path.
 * Expected texts are literals, so a changed key order, number format or indent fails here. The
 * reading tests open a library once to learn its file names, write those files by hand and open it
 * again. The library file and the index file are judged apart, so a bad one leaves the other in
 * force. Lookup tests need no store and work on entries set in memory.
 */
#include "sample-library/library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/fnv1a.h"
#include "sample-library/tests/test_folder.h"

namespace sample_library {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TestFolder;
using testing::write_file;

// ---- names -------------------------------------------------------------------

TEST(LibraryKey, IsTheFnv1a64HashOfThePathText) {
  // The published 64-bit FNV-1a vectors: other products sharing the store
  // must find the same file names.
  const struct {
    const char* text;
    // The key is compared as text, so digit case and digit order count as well as the number.
    const char* hash;
  } kCases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
  };
  // The bare text goes through fs::path, so these vectors also show that nothing is put before or
  // after the path when it is hashed.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(library_key(fs::path(c.text)), c.hash);
  }
  // The same vector as a number: the key is this value in hex with the most significant digit
  // first, 0x85944171f73967e8 becoming "85944171f73967e8".
  EXPECT_EQ(common::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

// The path is hashed as written, with no normalising and no case folding. Two spellings of one
// folder therefore have separate libraries, even on a file system that treats them as the same.
TEST(LibraryKey, TrailingSeparatorAndLetterCaseGiveOtherKeys) {
  const std::string plain = library_key(fs::path("/music/Drums"));
  // 64 bits at 4 bits a digit make 16 digits, and they must be lower case to match file names
  // already in a store.
  EXPECT_EQ(plain.size(), 16u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(library_key(fs::path("/music/Drums/")), plain);
  EXPECT_NE(library_key(fs::path("/music/drums")), plain);
  // Hashing the same text twice gives the same key, so the differences above come from the
  // spelling and not from something that varies by call.
  EXPECT_EQ(library_key(fs::path("/music/Drums")), plain);
}

#ifndef _WIN32
// The byte 0xff cannot occur in UTF-8, and EF BF BD is U+FFFD, the replacement character. The two
// names are different on disk yet share one key. POSIX paths are plain bytes, which is why such a
// name can be built here and the test is left out on Windows.
TEST(LibraryKey, AnIllFormedNameIsHashedWithTheReplacementCharacter) {
  EXPECT_EQ(library_key(fs::path("/s/\xff")), library_key(fs::path("/s/\xef\xbf\xbd")));
}
#endif

// Both file names come from the key of the root and the store folder. Without a store they are
// empty optionals, so code that dereferences them, as the tests below do, must have opened the
// library with a store.
TEST(LibraryFiles, AreNamedByTheKeyInTheStoreFolder) {
  const Library library = Library::open(fs::path("/music/Drums"), fs::path("/store"));
  const std::string key = library_key(fs::path("/music/Drums"));
  EXPECT_EQ(library.library_file(), fs::path("/store") / (key + ".library.json"));
  EXPECT_EQ(library.index_file(), fs::path("/store") / (key + ".index.json"));
  const Library without_store = Library::open(fs::path("/music/Drums"), std::nullopt);
  EXPECT_FALSE(without_store.library_file().has_value());
  EXPECT_FALSE(without_store.index_file().has_value());
}

// ---- writing -------------------------------------------------------------------

Entry entry_without_facts() {
  // Rate, channels, bits, frames, secs and peaks keep their defaults, which the index writes as 0,
  // 0.0 and an empty array. The space in the names shows that they are written unescaped.
  Entry entry;
  entry.id = "00000000000000aa";
  entry.rel = "Kicks/Deep Kick.wav";
  entry.name = "Deep Kick";
  entry.folder = "Kicks";
  entry.bytes = 1234;
  entry.mtime = 1700000000;
  return entry;
}

// The counterpart with the audio fields set. The figures agree with each other: 22050 frames at
// 44100 Hz last 0.5 s, and 22050 * 2 channels * 2 bytes + 44 header bytes = 88244. The quotes in
// the names need escaping in JSON, and the folder is left empty as for a file directly under the
// root.
Entry entry_with_facts() {
  Entry entry;
  entry.id = "00000000000000bb";
  entry.rel = "snare \"dry\".wav";
  entry.name = "snare \"dry\"";
  entry.bytes = 88244;
  entry.mtime = 0;
  entry.rate = 44100;
  entry.channels = 2;
  entry.bits = 16;
  entry.frames = 22050;
  entry.secs = 0.5;
  // Chosen for how they print: 0.1f has no exact binary form, 1.0f and 0.0f must keep their ".0",
  // and 3.0e-5f is small enough that a formatter might turn to an exponent.
  entry.peaks = {0.1f, 1.0f, 0.0f, 3.0e-5f};
  return entry;
}

// One entry of either kind, one kit and one tagged sample, in memory until the caller saves. The
// empty second slot must come out as null in the file, and next_kit is 2 because k1 is taken.
Library filled_library(const fs::path& store) {
  Library library = Library::open(fs::path("/samples/one"), store);
  library.entries = {entry_without_facts(), entry_with_facts()};
  library.kits = {Kit{"k1", "First", {"dry", "live"}, {"00000000000000aa", std::nullopt}}};
  // Given out of order on purpose for the test: the file must hold "bright" before "snappy".
  library.tags["00000000000000bb"] = {"snappy", "bright"};
  library.next_kit = 2;
  return library;
}

// Whole files are compared, so the two-space indent, the key order and the lack of a final newline
// are part of the format. Reordering keys would also change what the array forms in the reading
// tests mean.
TEST(LibrarySave, WritesTheLibraryPrettyAndTheIndexCompactInTheirKeyOrder) {
  TestFolder store;
  const Library library = filled_library(store.path());
  ASSERT_TRUE(library.save().has_value());

  EXPECT_EQ(read_file(*library.library_file()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"root\": \"/samples/one\",\n"
            "  \"tags\": {\n"
            "    \"00000000000000bb\": [\n"
            "      \"bright\",\n"
            "      \"snappy\"\n"
            "    ]\n"
            "  },\n"
            "  \"kits\": [\n"
            "    {\n"
            "      \"id\": \"k1\",\n"
            "      \"name\": \"First\",\n"
            "      \"tags\": [\n"
            "        \"dry\",\n"
            "        \"live\"\n"
            "      ],\n"
            "      \"slots\": [\n"
            "        \"00000000000000aa\",\n"
            "        null\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"next_kit\": 2\n"
            "}");
  // Peaks are written with the shortest digits that give the float back, 0.1 and not
  // 0.10000000149, and 3.0e-5f as 0.00003 without an exponent. Whole-number fields carry no ".0",
  // which the reader would refuse, while secs and peaks keep it.
  EXPECT_EQ(read_file(*library.index_file()),
            "{\"entries\":["
            "{\"id\":\"00000000000000aa\",\"rel\":\"Kicks/Deep Kick.wav\",\"name\":\"Deep Kick\","
            "\"folder\":\"Kicks\",\"bytes\":1234,\"mtime\":1700000000,\"rate\":0,\"channels\":0,\"bits\":0,"
            "\"frames\":0,\"secs\":0.0,\"peaks\":[]},"
            "{\"id\":\"00000000000000bb\",\"rel\":\"snare \\\"dry\\\".wav\",\"name\":\"snare \\\"dry\\\"\","
            "\"folder\":\"\",\"bytes\":88244,\"mtime\":0,\"rate\":44100,\"channels\":2,\"bits\":16,"
            "\"frames\":22050,\"secs\":0.5,\"peaks\":[0.1,1.0,0.0,0.00003]}"
            "]}");
}

// Empty containers stay on one line even in the indented file, and a library with no kits starts
// its counter at 1.
TEST(LibrarySave, AnEmptyLibraryWritesEmptyContainers) {
  TestFolder store;
  const Library library = Library::open(fs::path("/samples/one"), store.path());
  ASSERT_TRUE(library.save().has_value());
  EXPECT_EQ(read_file(*library.library_file()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"root\": \"/samples/one\",\n"
            "  \"tags\": {},\n"
            "  \"kits\": [],\n"
            "  \"next_kit\": 1\n"
            "}");
  EXPECT_EQ(read_file(*library.index_file()), "{\"entries\":[]}");
}

// JSON has no way to write infinity or NaN, so null stands in for both and save() still succeeds.
// The reading cases below count a null in secs or peaks as unusable, so such an index does not
// open again with its entries.
TEST(LibrarySave, ANonFiniteLengthIsWrittenAsNull) {
  TestFolder store;
  Library library = Library::open(fs::path("/samples/one"), store.path());
  library.entries = {entry_with_facts()};
  library.entries[0].secs = std::numeric_limits<double>::infinity();
  library.entries[0].peaks = {std::numeric_limits<float>::quiet_NaN()};
  ASSERT_TRUE(library.save().has_value());
  const std::string index = read_file(*library.index_file());
  EXPECT_NE(index.find("\"secs\":null,\"peaks\":[null]"), std::string::npos) << index;
}

// The round trip must use the same root and store, since they alone lead open() to the files. Tags
// compare equal although they were given in another order than the file has them.
TEST(LibrarySave, WhatIsSavedOpensAgainTheSame) {
  TestFolder store;
  const Library saved = filled_library(store.path());
  ASSERT_TRUE(saved.save().has_value());
  const Library opened = Library::open(saved.root, saved.store);
  EXPECT_EQ(opened.entries, saved.entries);
  EXPECT_EQ(opened.kits, saved.kits);
  EXPECT_EQ(opened.tags, saved.tags);
  EXPECT_EQ(opened.next_kit, saved.next_kit);
  // Exact equality on purpose: the text 0.1 must read back to the very float that was written, not
  // to a neighbour.
  EXPECT_EQ(opened.entries[1].peaks[0], 0.1f);
}

// The library is first opened with a real folder and then loses its store, so the folder checked
// for emptiness is the one a stray write would have gone to. Having nowhere to save counts as
// success, not as an error.
TEST(LibrarySave, WithoutAStoreSucceedsAndWritesNothing) {
  TestFolder folder;
  Library library = filled_library(folder.path());
  library.store.reset();
  EXPECT_TRUE(library.save().has_value());
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Neither "a" nor "b" exists beforehand, so save() has to make the whole chain.
TEST(LibrarySave, MakesAPrivateStoreFolderWithItsParents) {
  TestFolder folder;
  const fs::path store = folder.path() / "a" / "b";
  const Library library = Library::open(fs::path("/samples/one"), store);
  ASSERT_TRUE(library.save().has_value());
  EXPECT_TRUE(fs::is_regular_file(*library.library_file()));
  EXPECT_TRUE(fs::is_regular_file(*library.index_file()));
#ifndef _WIN32
  // Masking with perms::all keeps the nine read, write and execute bits and drops the set-id and
  // sticky bits. The store folder must be 0700 and the index file 0600, which gives group and
  // others nothing.
  EXPECT_EQ(fs::status(store).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*library.index_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// The names in the store folder, for checking that a failed save left no
// temporary file behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  // directory_iterator promises no order, so the names are sorted to compare with a literal list.
  // Both files of a library begin with the same key, which puts ".index.json" before
  // ".library.json".
  std::sort(names.begin(), names.end());
  return names;
}

// Shows the order inside save(): the index is put in place first, and its failure ends the call.
// The error names the file that could not be replaced.
TEST(LibrarySave, AFailedIndexWriteEndsTheSaveBeforeTheLibrary) {
  TestFolder store;
  const Library library = filled_library(store.path());
  // A folder where the index file goes: the rename over it fails whoever
  // runs the test, root included.
  fs::create_directory(*library.index_file());
  const auto saved = library.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().path, *library.index_file());
  EXPECT_FALSE(saved.error().message.empty());
  // The index goes first: a library file newer than its index is never
  // left behind, and no temporary file either.
  EXPECT_FALSE(fs::exists(*library.library_file()));
  const std::string key = library_key(library.root);
  // The one name left is the blocking folder itself, so the temporary file was removed after the
  // failed rename.
  EXPECT_EQ(names_in(store.path()), (std::vector<std::string>{key + ".index.json"}));
  EXPECT_TRUE(fs::is_empty(*library.index_file()));
  // A failed save leaves the library marked as unsaved, so a caller can tell that another save is
  // due.
  EXPECT_TRUE(library.unsaved);
}

// The second half of the order: the index has already been replaced when the library file is
// refused, and it stays. A save is whole for each file but not for the pair, so after an error the
// two files may come from different saves.
TEST(LibrarySave, AFailedLibraryWriteLeavesTheNewIndexWhole) {
  TestFolder store;
  const Library library = filled_library(store.path());
  fs::create_directory(*library.library_file());
  const auto saved = library.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().path, *library.library_file());
  // A folder in the place of the library file counts as an unusable file: open() still answers,
  // with the entries from the index and no kits.
  const Library reopened = Library::open(library.root, library.store);
  EXPECT_EQ(reopened.entries, library.entries);
  EXPECT_TRUE(reopened.kits.empty());
  const std::string key = library_key(library.root);
  EXPECT_EQ(names_in(store.path()), (std::vector<std::string>{key + ".index.json", key + ".library.json"}));
  EXPECT_TRUE(library.unsaved);

  // Once the store takes it again, the save lands and says so.
  fs::remove(*library.library_file());
  ASSERT_TRUE(library.save().has_value());
  // The flag went from true to false on a const Library, so save() updates it through a const
  // call. Code holding a const Library can still see it change.
  EXPECT_FALSE(library.unsaved);
  EXPECT_EQ(Library::open(library.root, library.store).kits, library.kits);
}

// A plain file stands where a parent folder is needed, which stops the folder from being made
// whatever rights the user has. The error carries the store folder, as no file in it was reached
// yet.
TEST(LibrarySave, AStoreThatCannotBeMadeAnswersTheFolder) {
  TestFolder folder;
  write_file(folder.path() / "file", "x");
  const fs::path store = folder.path() / "file" / "store";
  const auto saved = Library::open(fs::path("/samples/one"), store).save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().path, store);
  EXPECT_FALSE(saved.error().message.empty());
}

// ---- reading -------------------------------------------------------------------

constexpr const char* kGoodEntry =
    R"({"id":"00000000000000aa","rel":"a.wav","name":"a","folder":"","bytes":1,"mtime":2,"rate":0,)"
    R"("channels":0,"bits":0,"frames":0,"secs":0.0,"peaks":[]})";
// The same kind of entry with its values in the key order of kGoodEntry and no keys. Both forms
// must be accepted.
constexpr const char* kGoodEntryArray = R"(["00000000000000aa","a.wav","a","",1,2,0,0,0,0,0.0,[]])";

// Plain text joining with no checks, so a case can pass an ill-formed entry on unchanged.
std::string index_with(const std::string& entry) { return "{\"entries\":[" + entry + "]}"; }

// kGoodEntry with one member's text replaced (or, for a new key, added).
std::string entry_with(const std::string& key, const std::string& value) {
  // The value is pasted in raw, so it can carry more than one member: entry_with("rel",
  // "\"a.wav\",\"rel\":\"b.wav\"") yields an entry with rel twice. A key not found, such as
  // "colour", is added just before the closing brace.
  std::string entry = kGoodEntry;
  const std::string quoted = "\"" + key + "\":";
  const std::size_t at = entry.find(quoted);
  if (at == std::string::npos) return entry.substr(0, entry.size() - 1) + "," + quoted + value + "}";
  const std::size_t start = at + quoted.size();
  // Walks to the end of the old value, the first comma or closing brace outside square brackets.
  // For "bytes":1, it stops at the comma after 1; for "peaks":[] the depth goes to 1 and back to
  // 0, and it stops at the final brace. Strings are not recognised, so the values in kGoodEntry
  // must hold no comma, brace or bracket.
  std::size_t end = start;
  int depth = 0;
  for (; end < entry.size(); ++end) {
    const char c = entry[end];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (depth == 0 && (c == ',' || c == '}')) break;
  }
  return entry.substr(0, start) + value + entry.substr(end);
}

// The key must be one of kGoodEntry's, because the position is used without a test. A plain search
// for the next comma or brace is enough while the one array there is empty.
std::string entry_without(const std::string& key) {
  std::string entry = kGoodEntry;
  const std::size_t at = entry.find("\"" + key + "\":");
  std::size_t end = entry.find_first_of(",}", at);
  // The last member has no comma after it, so the comma before it goes instead: ,"peaks":[]}
  // becomes }. For other members the cut takes the comma that follows, which also suits the first
  // one, id.
  if (entry[end] == '}') return entry.substr(0, at - 1) + "}";
  return entry.substr(0, at) + entry.substr(end + 1);
}

// One kit, one tagged sample and a counter that already fits them, so open() returns next_kit as
// written. The cases below change one piece of this text at a time.
constexpr const char* kGoodLibrary =
    R"({"version":1,"root":"/samples/one","tags":{"00000000000000aa":["x"]},)"
    R"("kits":[{"id":"k1","name":"One","tags":[],"slots":[null,"00000000000000aa"]}],"next_kit":2})";

// One index text and the answer expected of it. A usable text must hold exactly one entry, because
// the test tells the two outcomes apart by a count of 1 or 0.
struct IndexCase {
  const char* what;
  std::string text;
  bool usable;
};

TEST(LibraryOpen, ReadsAnIndexOnlyWhenEveryRuleHolds) {
  // The number rows sit on the edges of the field types: 65535 is the largest 16-bit value,
  // 4294967296 is 2^32 and so one too many for rate, and 1e39 is past the largest float, about
  // 3.4028e38. Whole-number fields refuse a sign, a fraction and even 2.0, while secs and peaks
  // take an integer. Unknown keys are skipped, but a repeated known key makes the index unusable.
  const IndexCase kCases[] = {
      {"a good entry", index_with(kGoodEntry), true},
      {"an entry as an array of 12", index_with(kGoodEntryArray), true},
      {"an entry as an array of 11", index_with(R"(["00000000000000aa","a.wav","a","",1,2,0,0,0,0,0.0])"), false},
      {"an entry as an array of 13", index_with(R"(["00000000000000aa","a.wav","a","",1,2,0,0,0,0,0.0,[],1])"),
       false},
      {"an unknown key of any value", index_with(entry_with("colour", R"([null,{"x":-1.5}])")), true},
      {"a missing id", index_with(entry_without("id")), false},
      {"a missing peaks", index_with(entry_without("peaks")), false},
      {"a repeated rel", index_with(entry_with("rel", R"("a.wav","rel":"b.wav")")), false},
      {"channels 65535", index_with(entry_with("channels", "65535")), true},
      {"channels 65536", index_with(entry_with("channels", "65536")), false},
      {"rate beyond 32 bits", index_with(entry_with("rate", "4294967296")), false},
      {"negative bytes", index_with(entry_with("bytes", "-1")), false},
      {"fractional bytes", index_with(entry_with("bytes", "1.5")), false},
      {"bytes written 2.0", index_with(entry_with("bytes", "2.0")), false},
      {"bytes as a string", index_with(entry_with("bytes", R"("1")")), false},
      {"secs as a string", index_with(entry_with("secs", R"("0.5")")), false},
      {"secs an integer", index_with(entry_with("secs", "2")), true},
      {"secs null", index_with(entry_with("secs", "null")), false},
      {"null in peaks", index_with(entry_with("peaks", "[0.5,null]")), false},
      {"numbers in peaks", index_with(entry_with("peaks", "[0.5,1,-0.25]")), true},
      {"the largest float in peaks", index_with(entry_with("peaks", "[3.4028234663852886e38]")), true},
      {"a peak beyond a float", index_with(entry_with("peaks", "[1e39]")), false},
      {"id a number", index_with(entry_with("id", "7")), false},
      {"the index as an array of 1", "[[" + std::string(kGoodEntry) + "]]", true},
      {"the index as an array of 0", "[]", false},
      {"the index as an array of 2", "[[],[]]", false},
      {"the index without entries", "{}", false},
      {"entries repeated", R"({"entries":[],"entries":[]})", false},
      {"trailing white space", index_with(kGoodEntry) + " \t\r\n", true},
      {"trailing text", index_with(kGoodEntry) + " x", false},
      {"a second document", index_with(kGoodEntry) + "{}", false},
      {"not JSON", "{\"entries\":[", false},
      {"empty", "", false},
  };
  for (const IndexCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TestFolder store;
    // Opened here just for the file names, which depend on the root and store. The library that is
    // checked is the one opened after both files are written.
    Library library = Library::open(fs::path("/samples/one"), store.path());
    // The library file is good in each case, so a change in the kit count below can come only from
    // the index spoiling the other half.
    write_file(*library.library_file(), kGoodLibrary);
    write_file(*library.index_file(), c.text);
    library = Library::open(fs::path("/samples/one"), store.path());
    EXPECT_EQ(library.entries.size(), c.usable ? 1u : 0u);
    // The other half stands either way.
    EXPECT_EQ(library.kits.size(), 1u);
  }
}

// Field order is the sole link between value and field in the array form. Neighbouring values
// differ, so swapping two adjacent fields in the table would fail, and 0.5 and 1 are exact as
// floats, so plain equality holds.
TEST(LibraryOpen, AnArrayEntryFillsTheFieldsInTableOrder) {
  TestFolder store;
  Library library = Library::open(fs::path("/samples/one"), store.path());
  write_file(*library.index_file(), index_with(R"(["id1","d/x.wav","x","d",10,20,48000,2,24,96000,2.0,[0.5,1]])"));
  library = Library::open(fs::path("/samples/one"), store.path());
  // Asserted and not just expected, since indexing an empty vector below would be undefined.
  ASSERT_EQ(library.entries.size(), 1u);
  const Entry expected{"id1", "d/x.wav", "x", "d", 10, 20, 48000, 2, 24, 96000, 2.0, {0.5f, 1.0f}};
  EXPECT_EQ(library.entries[0], expected);
}

// One library file text with the counter and number of kits expected after opening. An empty
// next_kit means the file is refused and the library must look new: counter 1, no kits, no tags.
struct LibraryCase {
  const char* what;
  std::string text;
  std::optional<std::uint64_t> next_kit;  // none: the file is unusable
  // Read just for usable files, so the rows for refused ones leave it out.
  std::size_t kits = 0;
};

// Replaces the first match of `from`, which must occur: replace() throws std::out_of_range for a
// position of npos. A case that no longer fits kGoodLibrary therefore fails loudly instead of
// testing the unchanged text.
std::string library_with(const std::string& from, const std::string& to) {
  std::string text = kGoodLibrary;
  const std::size_t at = text.find(from);
  return text.replace(at, from.size(), to);
}

// A library file with `count` kits and the counter at `next_kit`.
std::string library_of_kits(std::size_t count, std::uint64_t next_kit) {
  std::string kits;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) kits += ",";
    // Ids count from k1, so library_of_kits(5, 3) holds k1 to k5 with a counter of 3 that would
    // hand out an id already in use.
    kits += R"({"id":"k)" + std::to_string(i + 1) + R"(","name":"n","tags":[],"slots":[]})";
  }
  return R"({"version":1,"root":"/samples/one","tags":{},"kits":[)" + kits + R"(],"next_kit":)" +
         std::to_string(next_kit) + "}";
}

TEST(LibraryOpen, ReadsALibraryFileOnlyWhenEveryRuleHolds) {
  // The counter is raised when it is too low and otherwise kept: 3 with five kits opens as 6, 9
  // with two kits stays 9, and 0 with none becomes 1. Version and root must be present and well
  // formed, but their values are not compared, so version 7 or another root still opens. One bad
  // kit or tag refuses the whole file.
  const LibraryCase kCases[] = {
      {"a good file", kGoodLibrary, 2, 1},
      {"an unknown key", library_with(R"("version":1,)", R"("version":1,"extra":{"a":[1,null]},)"), 2, 1},
      {"another version", library_with(R"("version":1)", R"("version":7)"), 2, 1},
      {"another root", library_with(R"("/samples/one")", R"("/elsewhere")"), 2, 1},
      {"a negative version", library_with(R"("version":1)", R"("version":-1)"), std::nullopt},
      {"version 1.0", library_with(R"("version":1)", R"("version":1.0)"), std::nullopt},
      {"no next_kit", library_with(R"(,"next_kit":2)", ""), std::nullopt},
      {"no version", library_with(R"("version":1,)", ""), std::nullopt},
      {"kits repeated", library_with(R"("next_kit":2)", R"("next_kit":2,"kits":[])"), std::nullopt},
      {"next_kit a string", library_with(R"("next_kit":2)", R"("next_kit":"2")"), std::nullopt},
      {"next_kit 3 with five kits", library_of_kits(5, 3), 6, 5},
      {"next_kit 9 with two kits", library_of_kits(2, 9), 9, 2},
      {"next_kit 0 with no kits", library_of_kits(0, 0), 1, 0},
      {"the file as an array of 5", R"([1,"/x",{},[["k1","n",[],[null]]],4])", 4, 1},
      {"the file as an array of 4", R"([1,"/x",{},[]])", std::nullopt},
      {"the file as an array of 6", R"([1,"/x",{},[],4,5])", std::nullopt},
      {"a kit as an array of 3", R"([1,"/x",{},[["k1","n",[]]],4])", std::nullopt},
      {"a kit as an array of 5", R"([1,"/x",{},[["k1","n",[],[],1]],4])", std::nullopt},
      {"a kit slot a number", library_with(R"([null,"00000000000000aa"])", "[1]"), std::nullopt},
      {"a kit without slots", library_with(R"(,"slots":[null,"00000000000000aa"])", ""), std::nullopt},
      {"a kit name repeated", library_with(R"("name":"One")", R"("name":"One","name":"Two")"), std::nullopt},
      {"a tag not a string", library_with(R"(["x"])", "[1]"), std::nullopt},
      {"tags not an object", library_with(R"({"00000000000000aa":["x"]})", "[]"), std::nullopt},
      {"trailing white space", std::string(kGoodLibrary) + "\n\n\t \r", 2, 1},
      {"a trailing comma", std::string(kGoodLibrary) + ",", std::nullopt},
      {"not JSON", "version 1", std::nullopt},
  };
  for (const LibraryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TestFolder store;
    Library library = Library::open(fs::path("/samples/one"), store.path());
    write_file(*library.library_file(), c.text);
    // The index is good in each case, so the single entry expected at the end proves that a
    // refused library file does not take it along.
    write_file(*library.index_file(), index_with(kGoodEntry));
    library = Library::open(fs::path("/samples/one"), store.path());
    // A refused file leaves the counter of a new library, hence the fallback to 1.
    EXPECT_EQ(library.next_kit, c.next_kit.value_or(1));
    EXPECT_EQ(library.kits.size(), c.next_kit ? c.kits : 0u);
    if (!c.next_kit) {
      EXPECT_TRUE(library.tags.empty());
    }
    // The index half stands either way.
    EXPECT_EQ(library.entries.size(), 1u);
  }
}

// Repeats inside tags are tolerated, unlike repeated keys of the file or of a kit. s1 with b, a, b
// becomes {a, b}; for s2 the later array replaces the earlier one, giving {y, z} and not {x, y,
// z}.
TEST(LibraryOpen, TagsCountARepeatOnceAndARepeatedSampleKeepsItsLastArray) {
  TestFolder store;
  Library library = Library::open(fs::path("/samples/one"), store.path());
  write_file(*library.library_file(),
             R"({"version":1,"root":"/samples/one","tags":{"s1":["b","a","b"],"s2":["x"],"s2":["z","y"]},)"
             R"("kits":[],"next_kit":1})");
  library = Library::open(fs::path("/samples/one"), store.path());
  const TagMap expected = {{"s1", {"a", "b"}}, {"s2", {"y", "z"}}};
  EXPECT_EQ(library.tags, expected);
}

// Absent files are no error. The root keeps its trailing separator, and fs::path equality tells
// the two spellings apart, so the comparison would notice if open() had trimmed it.
TEST(LibraryOpen, AFolderOpenedForTheFirstTimeIsEmpty) {
  TestFolder store;
  const Library library = Library::open(fs::path("/samples/one/"), store.path());
  EXPECT_EQ(library.root, fs::path("/samples/one/"));
  EXPECT_TRUE(library.entries.empty());
  EXPECT_TRUE(library.kits.empty());
  EXPECT_TRUE(library.tags.empty());
  EXPECT_TRUE(library.unsupported.empty());
  EXPECT_EQ(library.next_kit, 1u);
}

// The key test above carried through to the files: open() looks under the key of the exact text
// and does not fall back to the other spelling.
TEST(LibraryOpen, TheSameFolderWithATrailingSeparatorHasFilesOfItsOwn) {
  TestFolder store;
  const Library saved = filled_library(store.path());
  ASSERT_TRUE(saved.save().has_value());
  const Library other = Library::open(fs::path("/samples/one/"), store.path());
  EXPECT_TRUE(other.entries.empty());
  EXPECT_TRUE(other.kits.empty());
}

// Open checks the form of an entry, not its meaning. The first rel climbs out of the folder, "X"
// is no hash, and the first and third entries share an id, yet the three are kept in file order.
// Code that uses a rel as a path must go through sample_path, which does the checking.
TEST(LibraryOpen, IndexEntriesAreTakenUncheckedInFileOrder) {
  TestFolder store;
  Library library = Library::open(fs::path("/samples/one"), store.path());
  write_file(*library.index_file(),
             "{\"entries\":[" + entry_with("rel", R"("z/../../etc.wav")") + "," + entry_with("id", R"("X")") + "," +
                 std::string(kGoodEntry) + "]}");
  library = Library::open(fs::path("/samples/one"), store.path());
  ASSERT_EQ(library.entries.size(), 3u);
  EXPECT_EQ(library.entries[0].rel, "z/../../etc.wav");
  EXPECT_EQ(library.entries[1].id, "X");
}

// ---- looking samples up ----------------------------------------------------------

TEST(LibraryEntry, IsTheFirstWithTheIdBytewise) {
  // No files are involved: without a store the entries are whatever the test assigns.
  Library library = Library::open(fs::path("/samples/one"), std::nullopt);
  Entry first = entry_without_facts();
  Entry second = entry_with_facts();
  second.id = first.id;
  library.entries = {first, second};
  ASSERT_NE(library.entry(first.id), nullptr);
  // Compares addresses, since two entries carry this id and the first must win. The pointer leads
  // into the entries vector, so it goes stale once that vector reallocates or is assigned anew.
  EXPECT_EQ(library.entry(first.id), &library.entries[0]);
  // Ids are matched byte by byte, so upper-case hex does not find the lower-case id, and
  // sample_path then has no path to give.
  EXPECT_EQ(library.entry("00000000000000AA"), nullptr);
  EXPECT_EQ(library.entry(""), nullptr);
  EXPECT_EQ(library.sample_path("00000000000000AA"), std::nullopt);
}

// The rows hold on each platform, so a backslash counts as a separator and a drive prefix is
// refused on Linux too. One letter and a colon make a drive, hence "C:x.wav" fails and
// "dir:x/y.wav" passes. Dots inside a name are fine, but a part of two or more dots, with or
// without a trailing space, is refused, as Windows drops trailing dots and spaces. A rel that
// names the folder itself is refused as well.
TEST(LibrarySamplePath, JoinsTheFolderWithARelThatStaysInside) {
  const struct {
    const char* rel;
    bool inside;
  } kCases[] = {
      {"a.wav", true},
      {"Kicks/Deep Kick.wav", true},
      {"a/./b.wav", true},
      {"a..b.wav", true},
      {"..a.wav", true},
      {"dir:x/y.wav", true},
      {"C.wav", true},
      {"", false},
      {".", false},
      {"./", false},
      {"/x.wav", false},
      {"/", false},
      {"\\x.wav", false},
      {"C:/x.wav", false},
      {"C:x.wav", false},
      {"c:\\x.wav", false},
      {"\\\\server\\share\\x.wav", false},
      {"//server/share/x.wav", false},
      {"..", false},
      {"../x.wav", false},
      {"a/../../x.wav", false},
      {"a/..", false},
      {"a\\..\\..\\x.wav", false},
      {"a\\..", false},
      {"a/.../x.wav", false},
      {"a/.. /x.wav", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rel);
    // The rule is tested on its own and then through sample_path, so the two cannot drift apart.
    EXPECT_EQ(rel_stays_inside(c.rel), c.inside);
    Library library = Library::open(fs::path("/samples/one"), std::nullopt);
    Entry entry = entry_without_facts();
    entry.rel = c.rel;
    library.entries = {entry};
    const auto path = library.sample_path(entry.id);
    if (c.inside) {
      ASSERT_TRUE(path.has_value());
      // The joined path is not tidied: fs::path compares part by part, so "a/./b.wav" must keep
      // its dot.
      EXPECT_EQ(*path, fs::path("/samples/one") / platform::path_from_utf8(c.rel));
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
}

}  // namespace
}  // namespace sample_library
