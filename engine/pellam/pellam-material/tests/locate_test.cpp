/*
 * Checks how a stored sample path or name is turned back into a file on disk, with a hash of the
 * decoded samples as the proof of identity. The pure helpers (candidate paths, name normalising,
 * frame counts, stem splitting) are driven by tables. The rest writes real WAV and FLAC files into
 * a temporary folder owned by the fixture and runs path resolution, the folder walk or the relink
 * search on them. A file's first sample decides its content and its frame count decides its
 * length, so hash_of_mono16 can state the wanted hash without decoding anything.
 */
#include "engine/pellam/pellam-material/locate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"
#include "engine/pellam/pellam-material/tests/flac_writer.h"
#include "platform/platform.h"

namespace pellam {
namespace {

namespace ab = audio_bytes;
namespace fs = std::filesystem;

constexpr MaterialLimits kTestLimits = kLoaderLimits;

// A job that counts its questions and answers "stop" from the given one on.
class CancelAtJob final : public JobContext {
 public:
  // The limit counts from 1: with cancel_from 1 the very first question is answered "stop", with 3
  // the first two still get "go on".
  explicit CancelAtJob(int cancel_from) : cancel_from_(cancel_from) {}
  void set_progress(float) override {}
  // Counts before comparing, so asked() includes the question that was answered "stop".
  bool is_cancelled() const override { return ++asked_ >= cancel_from_; }
  int asked() const { return asked_; }

 private:
  int cancel_from_;
  // Mutable because is_cancelled is const in the interface, yet has to count its calls.
  mutable int asked_ = 0;
};

// 16-bit mono samples: the first value makes the content, the count the
// length.
ab::Bytes mono16(std::int32_t first, std::size_t frames, std::uint32_t rate = 44100) {
  // Every value after the first is 100, so two files of equal length differ in one sample at most.
  // The count must be at least 1, since values[0] is written without a check.
  std::vector<std::int32_t> values(frames, 100);
  values[0] = first;
  return ab::wav(ab::wav_format(1, 2, false, rate), ab::int_samples(values, 2));
}

// The same decoded samples as mono16, as FLAC; its header states no length
// unless asked to.
ab::Bytes mono16_flac(std::int32_t first, std::size_t frames, bool state_total) {
  // Must build the same values as mono16, or the tests that expect one hash for both containers
  // would fail.
  std::vector<std::int32_t> values(frames, 100);
  values[0] = first;
  return test::flac_from_interleaved(values, 1, 16, 44100, 4096, state_total);
}

// Computes the expected hash from the sample values alone. Dividing a 16-bit integer by 32768 is
// exact in a float, so 1234 gives precisely 1234/32768 and the bits can match a decoded file's.
// The sample rate plays no part in the hash.
MaterialHash hash_of_mono16(std::int32_t first, std::size_t frames) {
  std::vector<float> samples(frames, 100.0f / 32768.0f);
  samples[0] = static_cast<float>(first) / 32768.0f;
  return hash_samples(samples);
}

// Each test gets its own root folder, made in the constructor and removed with its contents in the
// destructor.
class LocateFiles : public ::testing::Test {
 protected:
  // Eight random bytes become eight letters (27 % 26 = 1 gives 'b'), which keeps tests that run at
  // the same time out of each other's folders.
  LocateFiles() {
    std::array<std::uint8_t, 8> random{};
    platform::random_bytes(random);
    std::string name = "trelk-locate-test-";
    for (auto b : random) name += static_cast<char>('a' + b % 26);
    root_ = platform::temp_dir() / name;
    fs::create_directories(root_);
  }
  ~LocateFiles() override {
    // The error_code overload reports a failed removal instead of throwing, and a throw out of a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Creates missing parent folders, so a test can name a nested file directly. The stream is a
  // temporary that is closed at the end of its statement, so the bytes are flushed before the path
  // is returned.
  fs::path write(const std::string& relative, const ab::Bytes& bytes) {
    const fs::path path = root_ / platform::path_from_utf8(relative);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  fs::path dir(const std::string& relative) const { return root_ / platform::path_from_utf8(relative); }
  std::string text(const fs::path& path) const { return platform::path_to_utf8(path); }

  fs::path root_;
};

// ---- stored paths ------------------------------------------------------------

// An absolute path in the platform's form: a rooted path without a drive is
// relative on Windows.
fs::path locate_absolute(const std::string& text) {
#if defined(_WIN32)
  // With the drive added, "/lib/a" becomes "C:/lib/a", which std::filesystem regards as absolute
  // on Windows.
  return fs::path("C:" + text);
#else
  return fs::path(text);
#endif
}

// An absolute stored path yields itself alone and the roots are ignored. A relative one yields a
// candidate per usable root, in root order.
TEST(CandidatePaths, AbsoluteAloneRelativeUnderEachUsableFolder) {
  const fs::path a = locate_absolute("/lib/a");
  const fs::path b = locate_absolute("/lib/b");
  const std::string elsewhere = locate_absolute("/elsewhere").string();
  struct Case {
    MaterialRoots roots;
    std::string stored;
    std::vector<fs::path> expected;
  };
  // The ".." rule differs between the two kinds: an absolute path keeps it unchanged, while a
  // relative path containing it gives no candidates. That holds even for "drums/..", which would
  // not climb above the root.
  const std::vector<Case> cases = {
      {{a, b}, elsewhere + "/kick.wav", {elsewhere + "/kick.wav"}},
      {{a, b}, elsewhere + "/../kick.wav", {elsewhere + "/../kick.wav"}},
      {{a, b}, "drums/kick.wav", {a / "drums/kick.wav", b / "drums/kick.wav"}},
      {{a, std::nullopt}, "kick.wav", {a / "kick.wav"}},
      {{a, b}, "../kick.wav", {}},
      {{a, b}, "drums/../../kick.wav", {}},
      {{a, b}, "drums/..", {}},
      {{a, b}, "", {}},
      // No folder, or a relative one, would mean the host's working folder.
      {{"", std::nullopt}, "kick.wav", {}},
      {{"", b}, "kick.wav", {b / "kick.wav"}},
      {{"relative/lib", b}, "kick.wav", {b / "kick.wav"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_paths(c.roots, c.stored), c.expected) << c.stored;
  }
}

// The decision is made on the text alone, with no file access, so both separators count on every
// platform.
TEST(DocumentPaths, ServerAndDevicePathsAreKnownByTheirText) {
  struct Case {
    const char* text;
    bool server_or_device;
  };
  const Case cases[] = {
      {R"(\\server\share\kick.wav)", true},
      {"//server/share/kick.wav", true},
      {R"(\/server\share)", true},
      {R"(\\?\C:\lib\kick.wav)", true},
      {R"(\\.\COM1)", true},
      {R"(\??\C:\lib\kick.wav)", true},
      {"/?" "?/C:/lib/kick.wav", true},
      {R"(C:\lib\kick.wav)", false},
      {R"(\lib\kick.wav)", false},
      {R"(drums\\kick.wav)", false},
      {"/home/me/kick.wav", false},
      {"?\\kick.wav", false},
      {R"(\)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_server_or_device(c.text), c.server_or_device) << c.text;
#if defined(_WIN32)
    // On Windows usable is the exact opposite of server or device. Elsewhere such texts are
    // ordinary file names, so all of them stay usable.
    EXPECT_EQ(document_path_usable(c.text), !c.server_or_device) << c.text;
    if (c.server_or_device) {
      // The root is a valid absolute folder, so an empty result can come only from the stored text
      // being turned down.
      EXPECT_TRUE(candidate_paths({"C:\\lib", std::nullopt}, c.text).empty()) << c.text;
    }
#else
    EXPECT_TRUE(document_path_usable(c.text)) << c.text;
#endif
  }
}

TEST_F(LocateFiles, ResolvesByContentUnderTheFoldersInOrder) {
  // The one hash that counts as a match in this test. Files starting with 1000 have it, those
  // starting with -5 have the same length but another hash.
  const MaterialHash right = hash_of_mono16(1000, 64);
  // Both folders hold a match, so the result shows which is asked first.
  write("one/both.wav", mono16(1000, 64));
  write("two/both.wav", mono16(1000, 64));
  write("one/second.wav", mono16(-5, 64));
  write("two/second.wav", mono16(1000, 64));
  write("one/first_only.wav", mono16(-5, 64));
  // Four bytes are too few for a WAV file. A candidate that can't be decoded must not end the
  // search, so the copy in "two" is expected.
  write("one/broken.wav", {'R', 'I', 'F', 'F'});
  write("two/broken.wav", mono16(1000, 64));
  // A folder that bears the file's name is passed over in the same way.
  fs::create_directories(dir("one/folder.wav"));
  write("two/folder.wav", mono16(1000, 64));
  write("one/sub/inner.wav", mono16(1000, 64));
  // The same name also exists under "one" with the same content, so the expected path proves that
  // the absolute one was used.
  write("elsewhere/absolute.wav", mono16(1000, 64));
  write("one/absolute.wav", mono16(1000, 64));

  const MaterialRoots roots{dir("one"), dir("two")};
  struct Case {
    std::string stored;
    std::optional<fs::path> found;
  };
  const std::vector<Case> cases = {
      {"both.wav", dir("one/both.wav")},
      {"second.wav", dir("two/second.wav")},
      {"first_only.wav", std::nullopt},
      {"broken.wav", dir("two/broken.wav")},
      {"folder.wav", dir("two/folder.wav")},
      {"sub/inner.wav", dir("one/sub/inner.wav")},
      {"sub/../both.wav", std::nullopt},
      {"absent.wav", std::nullopt},
      {text(dir("elsewhere/absolute.wav")), dir("elsewhere/absolute.wav")},
      // An absolute path is never looked for under the folders.
      {text(dir("gone/absolute.wav")), std::nullopt},
  };
  for (const Case& c : cases) {
    const PathResolution resolution = resolve_material_path(roots, c.stored, right, kTestLimits);
    if (c.found) {
      ASSERT_NE(resolution.found(), nullptr) << c.stored;
      EXPECT_EQ(*resolution.found(), *c.found) << c.stored;
    } else {
      // Compares the whole result with NotFound, which is stricter than testing that found() is
      // null.
      EXPECT_EQ(resolution, PathResolution{PathResolution::NotFound{}}) << c.stored;
    }
  }
}

// The file sits in the working folder with the right name and content, so it would be found if an
// empty root were joined with the name and opened.
TEST_F(LocateFiles, RelativePathsNeverResolveAgainstTheWorkingFolder) {
  const MaterialHash right = hash_of_mono16(7, 16);
  write("work/kick.wav", mono16(7, 16));
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. It is put back before the expectations, and
  // before the fixture removes the folder it points into.
  fs::current_path(dir("work"));
  const PathResolution resolution = resolve_material_path({"", std::nullopt}, "kick.wav", right, kTestLimits);
  const std::optional<fs::path> existing = existing_candidate({"", std::nullopt}, "kick.wav");
  fs::current_path(before);
  EXPECT_EQ(resolution.found(), nullptr);
  EXPECT_EQ(existing, std::nullopt);
}

// The files hold three arbitrary bytes and still count, because this lookup tests for a regular
// file and does not check the content.
TEST_F(LocateFiles, ExistingCandidateIsTheFirstRegularFile) {
  // A folder in the first root must not hide the regular file of that name in the second.
  fs::create_directories(dir("one/set.wav"));
  write("two/set.wav", {1, 2, 3});
  write("one/only.wav", {1, 2, 3});
  const MaterialRoots roots{dir("one"), dir("two")};
  EXPECT_EQ(existing_candidate(roots, "set.wav"), dir("two/set.wav"));
  EXPECT_EQ(existing_candidate(roots, "only.wav"), dir("one/only.wav"));
  EXPECT_EQ(existing_candidate(roots, "none.wav"), std::nullopt);
  // The path leads to a file that exists, yet is refused because of the "..".
  EXPECT_EQ(existing_candidate(roots, "../one/only.wav"), std::nullopt);
}

// ---- names -------------------------------------------------------------------

TEST(NormaliseSampleName, TrimsDropsTheAudioSuffixAndLowerCases) {
  struct Case {
    const char* name;
    const char* normalised;
  };
  // The order of the steps shows in "Kick .wav": trimming finds nothing at the ends, then the
  // suffix goes and the inner space stays. One suffix is dropped at most, and a name that is
  // nothing but a suffix is kept. Lower-casing is full Unicode: a capital sigma ending a word
  // becomes the final form, a lone or leading one the usual form. An invalid byte turns into
  // U+FFFD. "A\xFF" "B" is split because the hex escape would otherwise take in the B.
  const Case cases[] = {
      {"Piano C4.WAV", "piano c4"},
      {" piano c4 ", "piano c4"},
      {"PIANO C4.flac", "piano c4"},
      {"Piano.txt", "piano.txt"},
      {"\xE3\x80\x80Kick.Aiff\xC2\xA0", "kick"},  // ideographic space, NBSP
      {"Kick .wav", "kick "},                      // trimmed before the suffix goes
      {"loop.wav.flac", "loop.wav"},
      {".wav", ".wav"},
      {"kick.", "kick."},
      {"", ""},
      {"\xC3\x89T\xC3\x89 \xD0\x96", "\xC3\xA9t\xC3\xA9 \xD0\xB6"},          // ÉTÉ Ж
      {"\xC4\xB0", "i\xCC\x87"},                                               // İ: two characters
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                // ΣΑ
      {"\xCE\xA3", "\xCF\x83"},                                                // Σ alone
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                // Deseret, beyond 16 bits
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},                                      // invalid byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalise_sample_name(c.name), c.normalised) << c.name;
  }
}

TEST(SplitByStem, KeepsTheGivenOrderOnBothSides) {
  // Plain path values that need not exist, as the split looks at names only. "/c/" has no file
  // name and so falls to the others.
  const std::vector<fs::path> files = {"/a/Piano C4.wav", "/a/other.wav", "/b/piano c4.FLAC",
                                       "/b/piano c4 soft.wav", "/c/", "/c/PIANO C4.aif"};
  // The stem is passed in normalised form. The whole normalised name must equal it, which is why
  // "piano c4 soft" does not match.
  const StemSplit split = split_by_stem(files, "piano c4");
  EXPECT_EQ(split.matching, (std::vector<fs::path>{"/a/Piano C4.wav", "/b/piano c4.FLAC", "/c/PIANO C4.aif"}));
  EXPECT_EQ(split.others, (std::vector<fs::path>{"/a/other.wav", "/b/piano c4 soft.wav", "/c/"}));
}

// ---- the walk ----------------------------------------------------------------

TEST_F(LocateFiles, CollectsAudioFilesInPathOrderSkippingDotNamesAndDeepFolders) {
  // Builds "d1/d2/.../d8/". With "top" at depth 0, d8 is at depth 8 and still read, while d9 at
  // depth 9 is not.
  std::string eight;
  for (int level = 1; level <= 8; ++level) eight += "d" + std::to_string(level) + "/";
  for (const char* name : {"b.wav", "a.FLAC", "c.aifc", "notes.txt", ".Piano.wav", ".git/inside.wav",
                           "sub/z.wave", "sub/.hidden/x.wav", "a0.aif"}) {
    write(std::string("top/") + name, {0});
  }
  write("top/" + eight + "deep8.wav", {0});
  write("top/" + eight + "d9/deep9.wav", {0});
  std::vector<fs::path> found;
  collect_audio_files(dir("top"), 0, found);
  // Files and folders are ordered together by path, so the contents of d1 come between c.aifc and
  // sub. "a.FLAC" precedes "a0.aif" because '.' sorts before '0'.
  const std::vector<fs::path> expected = {dir("top/a.FLAC"), dir("top/a0.aif"), dir("top/b.wav"), dir("top/c.aifc"),
                                          dir("top/" + eight + "deep8.wav"), dir("top/sub/z.wave")};
  EXPECT_EQ(found, expected);

  // A missing folder, a file given as the folder and a start depth past the limit each add nothing
  // and raise no error.
  std::vector<fs::path> none;
  collect_audio_files(dir("absent"), 0, none);
  collect_audio_files(dir("top/b.wav"), 0, none);
  collect_audio_files(dir("top"), kRelinkMaxDepth + 1, none);
  EXPECT_TRUE(none.empty());
}

TEST_F(LocateFiles, TheWalkStopsAtTheFileCap) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) write(std::string("top/") + name, {0});
  // The cap applies to the size of the list passed in, not to what one call adds. With a single
  // place left, only the first file in path order gets in.
  std::vector<fs::path> nearly(kRelinkMaxFiles - 1, "/x.wav");
  collect_audio_files(dir("top"), 0, nearly);
  ASSERT_EQ(nearly.size(), kRelinkMaxFiles);
  EXPECT_EQ(nearly.back(), dir("top/a.wav"));

  std::vector<fs::path> full(kRelinkMaxFiles, "/x.wav");
  collect_audio_files(dir("top"), 0, full);
  EXPECT_EQ(full.size(), kRelinkMaxFiles);
}

// ---- lengths -----------------------------------------------------------------

TEST(FramesAtDecodedRate, FollowsTheDecodersRateRule) {
  struct Case {
    std::uint64_t frames;
    std::uint32_t rate;
    std::uint64_t expected;
  };
  // Multiplying this count by a rate before dividing would overflow 64 bits.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Rates up to 48000 are kept in these cases, 96000 and 192000 come down to 48000, and 88200 and
  // 176400 to 44100. A half rounds up: 96001 frames at 96000 are 48000.5 and give 48001, and a
  // single frame stays 1 rather than vanishing. The largest count at 96000 is 2^63 - 0.5, rounded
  // up to 2^63, which is kMax / 2 + 1.
  const Case cases[] = {
      {96000, 96000, 48000},   {88200, 88200, 44100},   {96001, 96000, 48001},
      {44100, 44100, 44100},   {48000, 48000, 48000},   {7, 8000, 7},
      {176400, 176400, 44100}, {192000, 192000, 48000}, {96001, 96001, 48000},
      {1, 96000, 1},           {0, 96000, 0},           {kMax, 96000, kMax / 2 + 1},
      {kMax, 4'000'000'000u, 221'360'928'884'515},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frames_at_decoded_rate(c.frames, c.rate), c.expected) << c.frames << " at " << c.rate;
  }
}

// ---- the search --------------------------------------------------------------

TEST_F(LocateFiles, FindsTheSameNameAfterNormalisingWhateverTheContainer) {
  write("lib/keys/piano c4.flac", mono16_flac(1234, 32, false));
  // A decoy with the right samples and length but another name. It must lose to the file with the
  // right name even when the length is known.
  write("lib/keys/Piano C4 soft.wav", mono16(1234, 32));
  write("lib/other/PIANO C4.flac", mono16_flac(1234, 32, true));
  PlainJobContext job;
  const std::vector<fs::path> folders = {dir("lib")};
  // A header without a length is hashed even when the length is known.
  for (const std::optional<std::uint64_t> frames : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{32}}) {
    const RelinkTarget target{frames, "Piano C4.wav", hash_of_mono16(1234, 32)};
    const RelinkResult result = relink_search(folders, target, kTestLimits, job);
    EXPECT_EQ(result.found, dir("lib/keys/piano c4.flac"));
    EXPECT_TRUE(result.near_misses.empty());
  }
  // This folder holds just the FLAC file that states its length, so a match by stated length and
  // hash is covered too.
  const std::vector<fs::path> stated = {dir("lib/other")};
  EXPECT_EQ(relink_search(stated, {32, "Piano C4.wav", hash_of_mono16(1234, 32)}, kTestLimits, job).found,
            dir("lib/other/PIANO C4.flac"));
}

TEST_F(LocateFiles, NearMissesComeLengthsFirstThenContents) {
  write("lib/a/piano.wav", mono16(-1, 32));     // right length, other samples
  write("lib/b/Piano.WAV", mono16(1234, 31));   // other length
  write("lib/c/piano.wav", mono16(-2, 32));     // right length, other samples
  write("lib/d/piano.wav", {'n', 'o', 'p', 'e', 0, 0});
  write("lib/e/PIANO.wav", mono16(1234, 40));   // other length
  write("lib/f/other.wav", mono16(-3, 32));     // another name: no near miss
  // The wanted file is nowhere in the tree, so the search runs to its end and reports all it came
  // close to.
  const RelinkTarget target{32, "piano.wav", hash_of_mono16(1234, 32)};
  PlainJobContext job;
  const std::vector<fs::path> folders = {dir("lib")};
  const RelinkResult result = relink_search(folders, target, kTestLimits, job);
  EXPECT_EQ(result.found, std::nullopt);
  // LengthDiffers holds the file's length, then the wanted one, then the path. Within each group
  // path order is kept, but b and e come ahead of a. The undecodable file in d is left out.
  const std::vector<NearMiss> expected = {
      {NearMiss::LengthDiffers{31, 32, dir("lib/b/Piano.WAV")}},
      {NearMiss::LengthDiffers{40, 32, dir("lib/e/PIANO.wav")}},
      {NearMiss::ContentDiffers{dir("lib/a/piano.wav")}},
      {NearMiss::ContentDiffers{dir("lib/c/piano.wav")}},
  };
  EXPECT_EQ(result.near_misses, expected);
}

TEST_F(LocateFiles, ARenamedFileIsFoundOnlyByItsFrameCount) {
  write("lib/renamed take.wav", mono16(1234, 32));
  write("lib/same length.wav", mono16(-9, 32));
  write("lib/piano.wav", mono16(-1, 32));
  const MaterialHash right = hash_of_mono16(1234, 32);
  const std::vector<fs::path> folders = {dir("lib")};
  PlainJobContext job;

  // Without a frame count only files of the same name are tried, so the renamed take is missed
  // although its samples are right.
  const RelinkResult by_name = relink_search(folders, {std::nullopt, "piano.wav", right}, kTestLimits, job);
  EXPECT_EQ(by_name.found, std::nullopt);
  EXPECT_EQ(by_name.near_misses, (std::vector<NearMiss>{{NearMiss::ContentDiffers{dir("lib/piano.wav")}}}));

  // With the count, files of other names and equal length are hashed as well. The near miss from
  // the name stage stays in the result beside the found file.
  const RelinkResult by_length = relink_search(folders, {32, "piano.wav", right}, kTestLimits, job);
  EXPECT_EQ(by_length.found, dir("lib/renamed take.wav"));
  EXPECT_EQ(by_length.near_misses, (std::vector<NearMiss>{{NearMiss::ContentDiffers{dir("lib/piano.wav")}}}));
}

TEST_F(LocateFiles, SearchesFoldersInOrderAndTakesAFileEntryAsItIs) {
  write("first/piano.wav", mono16(-1, 32));
  write("second/piano.wav", mono16(1234, 32));
  write("loose/any name.wav", mono16(1234, 32));
  const MaterialHash right = hash_of_mono16(1234, 32);
  PlainJobContext job;

  // The wrong file in the first folder is noted as a near miss and does not stop the search from
  // reaching the second.
  const std::vector<fs::path> two = {dir("first"), dir("second")};
  const RelinkResult both = relink_search(two, {std::nullopt, "piano.wav", right}, kTestLimits, job);
  EXPECT_EQ(both.found, dir("second/piano.wav"));
  EXPECT_EQ(both.near_misses, (std::vector<NearMiss>{{NearMiss::ContentDiffers{dir("first/piano.wav")}}}));

  // An entry may be a file instead of a folder, and the absent entry is skipped. The file's name
  // differs from the target's, so it can be found by length but not by name.
  const std::vector<fs::path> file_entry = {dir("loose/any name.wav"), dir("absent")};
  EXPECT_EQ(relink_search(file_entry, {32, "piano.wav", right}, kTestLimits, job).found, dir("loose/any name.wav"));
  EXPECT_EQ(relink_search(file_entry, {std::nullopt, "piano.wav", right}, kTestLimits, job).found, std::nullopt);
}

TEST_F(LocateFiles, ComparesLengthsAtTheDecodedRate) {
  // 960 frames at 96 kHz are held as 480 at 48 kHz.
  const fs::path high = write("lib/high.wav", mono16(1234, 960, 96000));
  write("lib/renamed.wav", mono16(1234, 960, 96000));
  PlainJobContext job;
  // The hash comes from decoding the file, since the samples after the rate change are not those
  // that mono16 wrote.
  const auto decoded_hash = hash_audio_file(text(high), kTestLimits, job);
  ASSERT_TRUE(decoded_hash.has_value());
  const std::vector<fs::path> folders = {dir("lib")};

  // A target of 960 frames is compared with the decoded 480 and so differs, even though the file's
  // own header states 960.
  const RelinkResult stated_in_file_frames = relink_search(folders, {960, "high", *decoded_hash}, kTestLimits, job);
  EXPECT_EQ(stated_in_file_frames.found, std::nullopt);
  EXPECT_EQ(stated_in_file_frames.near_misses,
            (std::vector<NearMiss>{{NearMiss::LengthDiffers{480, 960, dir("lib/high.wav")}}}));

  // No file is called "gone", so the match is by length. Both files qualify and the first in path
  // order wins.
  const RelinkResult by_length = relink_search(folders, {480, "gone", *decoded_hash}, kTestLimits, job);
  EXPECT_EQ(by_length.found, dir("lib/high.wav"));
}

TEST_F(LocateFiles, CancellingStopsBeforeTheNextFile) {
  // Sorts ahead of lib/sub, so the wrong file is dealt with before the right one.
  write("lib/piano.wav", mono16(-1, 32));
  write("lib/sub/piano.wav", mono16(1234, 32));
  const std::vector<fs::path> folders = {dir("lib")};
  const RelinkTarget target{32, "piano.wav", hash_of_mono16(1234, 32)};

  PlainJobContext cancelled;
  cancelled.cancel();
  const RelinkResult none = relink_search(folders, target, kTestLimits, cancelled);
  EXPECT_EQ(none.found, std::nullopt);
  EXPECT_TRUE(none.near_misses.empty());

  // Let the search run until it is about to hash the second file.
  CancelAtJob counting(1'000'000);
  // The limit is far above the questions asked, so this run completes and serves to count them.
  ASSERT_EQ(relink_search(folders, target, kTestLimits, counting).found, dir("lib/sub/piano.wav"));
  const int asked_to_the_end = counting.asked();
  // Stops the search at every question it asked in the full run. Even a stop at the last one must
  // leave nothing found, and the only near miss possible is the first piano.wav.
  for (int from = 1; from <= asked_to_the_end; ++from) {
    CancelAtJob job(from);
    const RelinkResult result = relink_search(folders, target, kTestLimits, job);
    EXPECT_EQ(result.found, std::nullopt) << from;
    EXPECT_LE(result.near_misses.size(), 1u) << from;
  }
}

}  // namespace
}  // namespace pellam
