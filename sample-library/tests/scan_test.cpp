/*
 * Checks how a scan brings a library's entries into line with the folder on disk. The ScanTest
 * fixture puts files of a chosen size and time into a fresh folder, scans it and keeps the
 * progress reports; tests then compare the index, the list of unsupported files and the counts in
 * the ScanReport. The scan works from listings alone, so most files here hold no real audio. A
 * second scan matches old entries by path and keeps the facts of those whose size and time are
 * unchanged, which is why several tests scan, alter something and scan again.
 */
#include "sample-library/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "sample-library/library.h"
#include "sample-library/tests/test_folder.h"

namespace sample_library {
namespace {

namespace fs = std::filesystem;
using testing::make_sized_file;
using testing::TestFolder;
using testing::write_file;

// Seconds since 1970. One fixed time for all files keeps an entry's stored time predictable and
// lets a test change the size alone.
constexpr std::int64_t kSomeTime = 1700000000;

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// contents.
std::vector<std::string> rels_of(const Library& library) {
  std::vector<std::string> rels;
  for (const Entry& entry : library.entries) rels.push_back(entry.rel);
  return rels;
}

// The id depends on the relative path alone, so a test can work out the id it expects without a
// scan.
std::string id_of(std::string_view rel) { return library_key(platform::path_from_utf8(rel)); }

class ScanTest : public ::testing::Test {
 protected:
  // Adding a name again replaces its size and time, which is how a test alters a file between two
  // scans.
  void add(std::string_view rel, std::uintmax_t size = 100, std::int64_t when = kSomeTime) {
    make_sized_file(folder_.path() / platform::path_from_utf8(rel), size, when);
  }
  // Reports pile up over all scans of one test and are not cleared, so back() is the last report
  // of the latest scan.
  ScanReport scan(std::uint64_t max_files = kMaxScanFiles) {
    return library_.scan([this](const ScanProgress& p) { reports_.push_back(p); }, max_files);
  }

  TestFolder folder_;
  // Must stay below folder_: members are built in the order they are declared, and this one needs
  // the folder's path. It is opened without a place to save to.
  Library library_ = Library::open(folder_.path(), std::nullopt);
  std::vector<ScanProgress> reports_;
};

// Only the last extension counts: "p.tar.flac" is taken, while "m.wav.bak" is ignored. The names
// start with rising letters, so lists collected in table order already have the order the scan
// gives.
TEST_F(ScanTest, TakesRecordingTypesInAnyCaseAndNotesTheUnsupportedOnes) {
  const struct {
    const char* name;
    const char* kind;  // "taken", "unsupported" or "ignored"
  } kCases[] = {
      {"a.wav", "taken"},        {"b.WAV", "taken"},        {"c.wave", "taken"},   {"d.aif", "taken"},
      {"e.AIFF", "taken"},       {"f.aifc", "taken"},       {"g.Flac", "taken"},   {"h.sfz", "taken"},
      {"i.mp3", "unsupported"},  {"j.OGG", "unsupported"},  {"k.m4A", "unsupported"},
      {"l.txt", "ignored"},      {"README", "ignored"},     {"m.wav.bak", "ignored"}, {"n.", "ignored"},
      {"o.mp4", "ignored"},      {"p.tar.flac", "taken"},
  };
  std::vector<std::string> taken;
  std::vector<std::string> unsupported;
  for (const auto& c : kCases) {
    add(c.name);
    if (std::string_view(c.kind) == "taken") taken.push_back(c.name);
    if (std::string_view(c.kind) == "unsupported") unsupported.push_back(c.name);
  }
  const ScanReport report = scan();
  EXPECT_EQ(rels_of(library_), taken);
  EXPECT_EQ(library_.unsupported, unsupported);
  EXPECT_EQ(report.unsupported, unsupported);
  EXPECT_EQ(report.found, taken.size());
  EXPECT_EQ(report.added, taken.size());
  EXPECT_FALSE(report.truncated);
}

TEST_F(ScanTest, AFreshEntryHasItsPathsIdAndListingFactsOnly) {
  add("Drums/Kicks/Deep Kick.v2.wav", 1234, kSomeTime);
  add("top.wav", 7, 0);
  scan();
  ASSERT_EQ(library_.entries.size(), 2u);
  // The name loses only its last extension, so "Deep Kick.v2" keeps its dot. The zeros at the end
  // are the facts that come from reading a recording, which a scan leaves unset.
  const Entry expected{id_of("Drums/Kicks/Deep Kick.v2.wav"),
                       "Drums/Kicks/Deep Kick.v2.wav",
                       "Deep Kick.v2",
                       "Drums/Kicks",
                       1234,
                       static_cast<std::uint64_t>(kSomeTime),
                       0,
                       0,
                       0,
                       0,
                       0.0,
                       {}};
  EXPECT_EQ(library_.entries[0], expected);
  EXPECT_EQ(library_.entries[1].folder, "");
  EXPECT_EQ(library_.entries[1].name, "top");
  EXPECT_EQ(library_.entries[1].mtime, 0u);
  // The id is the FNV-1a hash of the relative path's bytes.
  EXPECT_EQ(id_of("top.wav").size(), 16u);
  EXPECT_EQ(library_.entries[1].id, id_of("top.wav"));
}

TEST_F(ScanTest, ATimeBefore1970CountsAsZero) {
  // One year before 1970. The stored time is unsigned, so a plain conversion would turn the
  // negative value into one near 2^64.
  add("old.wav", 10, -86400 * 365);
  scan();
  ASSERT_EQ(library_.entries.size(), 1u);
  EXPECT_EQ(library_.entries[0].mtime, 0u);
}

// Gives every entry facts, as reading the recordings would.
void give_facts(Library& library) {
  // None of the values is zero, so an entry that kept its facts can be told from one that a scan
  // reset.
  for (Entry& entry : library.entries) {
    entry.rate = 48000;
    entry.channels = 2;
    entry.bits = 24;
    entry.frames = 4800;
    entry.secs = 0.1;
    entry.peaks = {0.25f, 0.5f};
  }
}

TEST_F(ScanTest, ScanningAgainWithoutAChangeKeepsEveryEntryWithItsFacts) {
  add("a.wav");
  add("sub/b.wav");
  scan();
  give_facts(library_);
  const std::vector<Entry> before = library_.entries;
  const ScanReport report = scan();
  // Compares whole entries, so a lost fact, a new id or a changed order would all show.
  EXPECT_EQ(library_.entries, before);
  EXPECT_EQ(report.added, 0u);
  EXPECT_EQ(report.changed, 0u);
  EXPECT_EQ(report.removed, 0u);
  EXPECT_EQ(report.found, 2u);
}

TEST_F(ScanTest, AWrittenFileLosesItsFactsAndKeepsItsId) {
  add("a.wav");
  add("b.wav");
  scan();
  give_facts(library_);
  // Changes the time and leaves the size at 100, so the time alone must mark the file as written.
  // The file clock may count from another epoch than 1970, hence the conversion.
  fs::last_write_time(folder_.path() / "b.wav",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kSomeTime + 5))));
  const ScanReport report = scan();
  EXPECT_EQ(report.changed, 1u);
  EXPECT_EQ(report.added, 0u);
  EXPECT_EQ(report.removed, 0u);
  ASSERT_EQ(library_.entries.size(), 2u);
  // The untouched neighbour keeps its facts.
  EXPECT_EQ(library_.entries[0].rate, 48000u);
  const Entry& written = library_.entries[1];
  EXPECT_EQ(written.id, id_of("b.wav"));
  EXPECT_EQ(written.mtime, static_cast<std::uint64_t>(kSomeTime + 5));
  EXPECT_EQ(written.rate, 0u);
  EXPECT_TRUE(written.peaks.empty());
}

TEST_F(ScanTest, AResizedFileCountsAsChanged) {
  add("a.wav", 100);
  scan();
  // The same time with one byte more, so here the size alone must mark the change.
  add("a.wav", 101);
  EXPECT_EQ(scan().changed, 1u);
}

// A rename keeps the size and time, but entries are matched by path and the id is made from it, so
// the scan sees one file gone and another new.
TEST_F(ScanTest, ARenamedFileIsAddedAndRemovedWithANewId) {
  add("a.wav");
  scan();
  const std::string old_id = library_.entries.at(0).id;
  fs::rename(folder_.path() / "a.wav", folder_.path() / "z.wav");
  const ScanReport report = scan();
  EXPECT_EQ(report.added, 1u);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.changed, 0u);
  ASSERT_EQ(library_.entries.size(), 1u);
  EXPECT_NE(library_.entries[0].id, old_id);
  EXPECT_EQ(library_.entries[0].id, id_of("z.wav"));
}

// Only the second entry has the size and time of the file on disk. Had the first been used, its
// 999 bytes would count as a change and the rate would be lost.
TEST_F(ScanTest, OfOldEntriesSharingAPathTheLaterWinsAndIsRemovedOnce) {
  add("a.wav", 100);
  Entry first;
  first.id = "first";
  first.rel = "a.wav";
  first.bytes = 999;
  Entry second = first;
  second.id = "second";
  second.bytes = 100;
  second.mtime = static_cast<std::uint64_t>(kSomeTime);
  second.rate = 44100;
  Entry gone = first;
  gone.rel = "gone.wav";
  // The vanished path stands here twice, yet is counted as one removal: the count is of paths, not
  // of entries.
  library_.entries = {first, second, gone, gone};
  const ScanReport report = scan();
  ASSERT_EQ(library_.entries.size(), 1u);
  EXPECT_EQ(library_.entries[0].id, "second");
  EXPECT_EQ(library_.entries[0].rate, 44100u);
  EXPECT_EQ(report.changed, 0u);
  EXPECT_EQ(report.removed, 1u);
}

// A leading dot hides a file whatever its type, so ".noted.mp3" is missing even from the
// unsupported list. The rule holds in subfolders too.
TEST_F(ScanTest, DotNamesAreNeitherTakenNorNotedAndHiddenFoldersNotEntered) {
  add(".hidden.wav");
  add(".noted.mp3");
  add(".git/inside.wav");
  add(".cache/deep/x.mp3");
  add("sub/.also.wav");
  add("visible.wav");
  const ScanReport report = scan();
  EXPECT_EQ(rels_of(library_), (std::vector<std::string>{"visible.wav"}));
  EXPECT_TRUE(report.unsupported.empty());
}

TEST_F(ScanTest, ARecordingOverTheLimitIsNotedAsUnsupported) {
  // Sparse files: the listing's size is all the scan reads. 512 MiB is
  // the largest taken, a byte more is refused.
  add("exact.wav", 536'870'912);
  add("over.wav", 536'870'913);
  add("big/600MB.flac", 600'000'000);
  // Ignored for its type; the size limit leads to a note only for files that would otherwise be
  // taken.
  add("big/notes.txt", 600'000'000);
  const ScanReport report = scan();
  EXPECT_EQ(rels_of(library_), (std::vector<std::string>{"exact.wav"}));
  EXPECT_EQ(report.unsupported, (std::vector<std::string>{"over.wav", "big/600MB.flac"}));
  // The total covers the taken file alone, not the refused ones.
  EXPECT_EQ(reports_.back().bytes, 536'870'912u);
}

// A root that is missing or is a file is treated like an empty folder: the scan reports no error
// and removes what was listed. A caller that scans while a drive is absent therefore ends up with
// an empty index.
TEST_F(ScanTest, AFolderThatCannotBeListedGivesAnEmptyIndex) {
  Entry old;
  old.id = "x";
  old.rel = "x.wav";
  Entry other = old;
  other.rel = "y.wav";
  const struct {
    const char* what;
    fs::path root;
  } kCases[] = {
      {"missing", folder_.path() / "missing"},
      {"a file", folder_.path() / "file.wav"},
      {"empty", folder_.path() / "empty"},
  };
  write_file(folder_.path() / "file.wav", "RIFF");
  fs::create_directory(folder_.path() / "empty");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Library library = Library::open(c.root, std::nullopt);
    library.entries = {old, other};
    // An empty callback is allowed; the scan then runs without reports.
    const ScanReport report = library.scan(nullptr);
    EXPECT_TRUE(library.entries.empty());
    EXPECT_EQ(report.found, 0u);
    EXPECT_EQ(report.removed, 2u);
  }
}

#ifndef _WIN32
TEST_F(ScanTest, ALinkToAFolderIsNotEntered) {
  TestFolder elsewhere;
  make_sized_file(elsewhere.path() / "outside.wav", 10, kSomeTime);
  // Were the link followed, "linked/outside.wav" would join the index.
  fs::create_directory_symlink(elsewhere.path(), folder_.path() / "linked");
  add("sub/in.wav");
  // A loop back to the folder itself would make the walk endless.
  fs::create_directory_symlink(folder_.path(), folder_.path() / "sub" / "loop");
  scan();
  EXPECT_EQ(rels_of(library_), (std::vector<std::string>{"sub/in.wav"}));
}
#endif

#ifndef _WIN32
// The index lists what a load can open, with the facts of the file opened.
TEST_F(ScanTest, ALinkCountsAsTheFileItLeadsToAndOnlyThen) {
  TestFolder elsewhere;
  make_sized_file(elsewhere.path() / "target.wav", 28'710, kSomeTime);
  fs::create_directory(elsewhere.path() / "a folder");
  fs::create_symlink(elsewhere.path() / "target.wav", folder_.path() / "linked.wav");
  // The type is judged by the link's own name: this one leads to a WAV file and is still noted as
  // unsupported.
  fs::create_symlink(elsewhere.path() / "target.wav", folder_.path() / "linked.mp3");
  // A recording's name does not help a link that leads to a folder; it is neither taken nor noted.
  fs::create_directory_symlink(elsewhere.path() / "a folder", folder_.path() / "dirlink.wav");
  // Links that lead nowhere are left out of both lists, whichever type their name has.
  fs::create_symlink(folder_.path() / "nowhere.wav", folder_.path() / "dangling.wav");
  fs::create_symlink(folder_.path() / "nowhere.mp3", folder_.path() / "dangling.mp3");

  scan();
  EXPECT_EQ(rels_of(library_), (std::vector<std::string>{"linked.wav"}));
  EXPECT_EQ(library_.unsupported, (std::vector<std::string>{"linked.mp3"}));
  ASSERT_EQ(library_.entries.size(), 1u);
  EXPECT_EQ(library_.entries[0].bytes, 28'710u);
  // The file's time, not the link's own (made just now).
  EXPECT_EQ(library_.entries[0].mtime, static_cast<std::uint64_t>(kSomeTime));
  EXPECT_EQ(reports_.back().bytes, 28'710u);

  // A file that grew beyond the limit behind its link is noted, not taken.
  fs::resize_file(elsewhere.path() / "target.wav", 536'870'913);
  // The link itself has not changed, so the new size can only be seen by following it again.
  scan();
  EXPECT_TRUE(library_.entries.empty());
  EXPECT_EQ(library_.unsupported, (std::vector<std::string>{"linked.mp3", "linked.wav"}));
}

// A backslash is part of a Linux name: the file is listed under its own
// folder with that name, and loads.
TEST_F(ScanTest, ABackslashInALinuxNameStaysInItsName) {
  // The source escapes the character: the file's name holds a single backslash.
  add("Loops/back\\slash.wav");
  // Read with its backslashes as separators, this name would climb out of
  // the folder, which a load refuses: it is not listed.
  add("Loops/a\\..\\..\\climb.wav");
  scan();
  ASSERT_EQ(library_.entries.size(), 1u);
  const Entry& entry = library_.entries[0];
  EXPECT_EQ(entry.rel, "Loops/back\\slash.wav");
  EXPECT_EQ(entry.folder, "Loops");
  EXPECT_EQ(entry.name, "back\\slash");
  EXPECT_EQ(entry.bytes, 100u);
  // The added file has 100 bytes that are not a WAV, so the load must fail. What matters is which
  // error comes, as it shows how far the load got.
  const auto loaded = library_.load_sample(entry.id);
  ASSERT_FALSE(loaded.has_value());
  // Opened, and only then refused: it holds no WAV.
  EXPECT_EQ(loaded.error(), "Loops/back\\slash.wav: not a WAV file");
}

#endif

// Walking reports come at least 100 ms apart: a report that takes 70 ms
// is followed by none until the walk ends, one that takes 110 ms by one for
// every file, and so is one that takes 105 ms, which an interval of 110 ms
// would hold back (a sleep never ends early, so 105 ms always passes 100).
TEST_F(ScanTest, WalkingReportsComeAtMostEvery100Milliseconds) {
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) add(name);
  struct Case {
    int report_ms;
    std::size_t walking;
  };
  // The interval runs from the start of one report to the next, so time spent in the callback
  // counts towards it. With four files, a callback of 105 ms is due again at each of them; one of
  // 70 ms leaves the other three unreported.
  const Case cases[] = {{70, 1}, {105, 4}, {110, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report_ms);
    std::size_t walking = 0;
    library_.scan([&](const ScanProgress& p) {
      // The closing Reading report is not held to the interval, so it is left out of the count.
      if (p.phase != ScanPhase::Walking) return;
      ++walking;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.report_ms));
    });
    EXPECT_EQ(walking, c.walking);
  }
}

// The walk takes a.wav and b.wav, then s2, then s1. With a cap of 3 it stops when s1/c.wav turns
// up as a fourth; with a cap of 4 the same file just fits, and reaching the cap without exceeding
// it is not truncation. The index is sorted afterwards, while the unsupported list stays in walk
// order, so s2/e.mp3 comes before s1/f.mp3.
TEST_F(ScanTest, TheCapEndsTheWalkWithTruncatedInWalkOrder) {
  add("a.wav");
  add("b.wav");
  add("s1/c.wav");
  add("s2/d.wav");
  add("s2/e.mp3");
  add("s1/f.mp3");
  const struct {
    std::uint64_t cap;
    bool truncated;
    std::vector<std::string> rels;
    std::vector<std::string> unsupported;
  } kCases[] = {
      // The folder's files first, then the subfolder with the greatest name.
      {3, true, {"a.wav", "b.wav", "s2/d.wav"}, {}},
      {2, true, {"a.wav", "b.wav"}, {}},
      {0, true, {}, {}},
      {4, false, {"a.wav", "b.wav", "s1/c.wav", "s2/d.wav"}, {"s2/e.mp3", "s1/f.mp3"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cap);
    // Starts each cap from an empty index, so entries of the case before play no part.
    library_.entries.clear();
    const ScanReport report = scan(c.cap);
    EXPECT_EQ(report.truncated, c.truncated);
    EXPECT_EQ(rels_of(library_), c.rels);
    EXPECT_EQ(report.found, c.rels.size());
    // How many unsupported files a shortened walk had passed is left open.
    if (!c.truncated) {
      EXPECT_EQ(report.unsupported, c.unsupported);
    }
  }
}

// The cap of 1 is used up by a.wav, and the three files after it must not count as exceeding it:
// one has an unsupported type, one is ignored and one is a byte too large.
TEST_F(ScanTest, TheCapCountsOnlyTakenFiles) {
  add("a.wav");
  add("b.mp3");
  add("c.txt");
  add("d.wav", kMaxSampleBytes + 1);
  const ScanReport report = scan(1);
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(rels_of(library_), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(report.unsupported, (std::vector<std::string>{"b.mp3", "d.wav"}));
}

// Sorted by bytes alone, the upper-case names "B/x.wav", "C.wav" and "Zed.wav" would come before
// "apple.wav".
TEST_F(ScanTest, TheIndexIsSortedByLowerCasedPath) {
  add("Zed.wav");
  add("apple.wav");
  add("c/A.wav");
  add("C.wav");
  add("B/x.wav");
  add("b.wav");
  scan();
  // "." sorts before "/", so a file comes before the folder of its name.
  EXPECT_EQ(rels_of(library_),
            (std::vector<std::string>{"apple.wav", "b.wav", "B/x.wav", "C.wav", "c/A.wav", "Zed.wav"}));
}

#ifndef _WIN32
// Such pairs have equal sort keys, so their order holds only if the sort is stable. The test needs
// a file system that tells case apart; on another the second file of each pair would replace the
// first.
TEST_F(ScanTest, PathsEqualButForCaseKeepTheirWalkOrder) {
  add("Kick.wav");
  add("kick.wav");
  add("Drums/snare.wav");
  add("drums/snare.wav");
  scan();
  // The later of two folders is walked first; files of one folder go in
  // byte order.
  EXPECT_EQ(rels_of(library_),
            (std::vector<std::string>{"drums/snare.wav", "Drums/snare.wav", "Kick.wav", "kick.wav"}));
  // The id is made from the path as written, not from the lower-cased sort key, so the two files
  // stay distinct.
  EXPECT_NE(library_.entries[0].id, library_.entries[1].id);
}
#endif

TEST_F(ScanTest, ReportsTheFirstFileAtOnceAndEndsWithTheReadingReport) {
  add("a.wav", 10);
  add("b.wav", 20);
  add("sub/c.flac", 30);
  add("d.mp3", 40);
  const ScanReport report = scan();
  ASSERT_GE(reports_.size(), 2u);
  // The first file is reported without waiting for the interval, with one file and its 10 bytes.
  EXPECT_EQ(reports_.front(), (ScanProgress{"", 1, 10, 0, 0, 0, ScanPhase::Walking}));
  // The final totals leave out d.mp3: 10 + 20 + 30 bytes make 60 for three files.
  EXPECT_EQ(reports_.back(), (ScanProgress{"", 3, 60, 3, 0, 0, ScanPhase::Reading}));
  // Later walking reports come only 100 ms apart, which a walk this short
  // never lasts unless the machine stalls; all walk.
  for (std::size_t i = 1; i + 1 < reports_.size(); ++i) {
    EXPECT_EQ(reports_[i].phase, ScanPhase::Walking);
    // Each further walking report must show progress; the loop stops before the last report, which
    // is the Reading one checked above.
    EXPECT_GT(reports_[i].files, reports_[i - 1].files);
  }
  EXPECT_EQ(report.found, 3u);
}

TEST_F(ScanTest, AnEmptyFolderStillGivesTheReadingReport) {
  scan();
  // No walking report comes when no file is taken, so a listener must not rely on having seen one.
  EXPECT_EQ(reports_, (std::vector<ScanProgress>{{"", 0, 0, 0, 0, 0, ScanPhase::Reading}}));
}

TEST_F(ScanTest, KitsAndTagsAreLeftAsTheyWere) {
  add("a.wav");
  // Both the kit and the tag name an id that no entry has. A scan must not tidy such references
  // away, since the file may come back under the same path and so the same id.
  library_.kits = {Kit{"k1", "One", {}, {"gone-id"}}};
  library_.tags["gone-id"] = {"x"};
  scan();
  EXPECT_EQ(library_.kits.size(), 1u);
  EXPECT_EQ(library_.tags.count("gone-id"), 1u);
}

TEST_F(ScanTest, FactsSurviveASaveAndAReopenBeforeTheNextScan) {
  TestFolder store;
  add("a.wav");
  // The fixture's library has no place to save to, so this test opens its own with a store.
  Library library = Library::open(folder_.path(), store.path());
  library.scan(nullptr);
  give_facts(library);
  ASSERT_TRUE(library.save().has_value());
  Library reopened = Library::open(folder_.path(), store.path());
  const ScanReport report = reopened.scan(nullptr);
  EXPECT_EQ(report.added, 0u);
  // Equality covers the facts as well. The length of 0.1 s has no exact binary form, so the saved
  // text or bytes must give back the very same double.
  EXPECT_EQ(reopened.entries, library.entries);
}

}  // namespace
}  // namespace sample_library
