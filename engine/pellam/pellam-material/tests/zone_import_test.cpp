/*
 * Imports real files from a temporary folder into a Zone set and checks the zones, the shared
 * recordings, the messages and the order of the work. The fixture writes small WAV, SFZ and text
 * files, and its run method calls import_zone_set with a callback that records each decoded file.
 * The import first expands folders, counts candidates and checks headers and limits, and only then
 * decodes. Tests of refusals use this: an empty interned list shows that nothing was decoded
 * before the failure. Progress and cancelling go through a fake job shared by the test and the
 * import. A few tests call the folder walk and the zone planner directly.
 */
#include "engine/pellam/pellam-material/zone_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/tests/error_of.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using common::test_support::error_of;

namespace pellam {
namespace {

namespace fs = std::filesystem;

// A job that keeps every progress report and can be told to stop.
class ImportJob final : public JobContext {
 public:
  // Reports are kept unfiltered and in call order, so a step backwards or a value out of range
  // stays visible to the test.
  void set_progress(float fraction) override { reports.push_back(fraction); }
  bool is_cancelled() const override { return cancelled; }

  std::vector<float> reports;
  // Public and mutable so that a test can set it before the import or flip it from the intern
  // callback while the import is running.
  bool cancelled = false;
};

// What one import returned and what it did on the way. The keys of path_of are bare addresses that
// own nothing, so look them up only for recordings the result still holds.
struct ImportRun {
  std::expected<Material, MaterialError> result;
  std::vector<std::string> interned;  // paths, in call order
  std::map<const Material*, std::string> path_of;
  std::vector<float> progress;
};

struct ImportWavSpec {
  std::uint32_t rate = 44100;
  std::uint32_t frames = 64;
  // With frames at its default, this one number is the whole difference between two files'
  // samples. A tone_hz above 0 replaces it.
  std::int32_t fill = 100;                 // every sample; differing fills differ in content
  std::optional<std::uint32_t> root_note;  // a sampler chunk's unity note
  double tone_hz = 0.0;                    // a sine instead of the fill

  // The setters return a reference to the object itself, so calls chain on a temporary. wav takes
  // its spec by value and so copies it before the temporary ends.
  ImportWavSpec& with_fill(std::int32_t v) {
    fill = v;
    return *this;
  }
  ImportWavSpec& with_rate(std::uint32_t v) {
    rate = v;
    return *this;
  }
  ImportWavSpec& with_frames(std::uint32_t v) {
    frames = v;
    return *this;
  }
  ImportWavSpec& with_root(std::uint32_t v) {
    root_note = v;
    return *this;
  }
  ImportWavSpec& with_tone(double v) {
    tone_hz = v;
    return *this;
  }
};

audio_bytes::Bytes import_wav_bytes(const ImportWavSpec& spec) {
  std::vector<std::int32_t> samples(spec.frames, spec.fill);
  if (spec.tone_hz > 0.0) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / spec.rate;
      // The peak of 12,000 stays within the signed 16-bit range, so the sine is not clipped.
      samples[i] =
          static_cast<std::int32_t>(std::lround(12000.0 * std::sin(2.0 * 3.141592653589793 * spec.tone_hz * t)));
    }
  }
  std::vector<audio_bytes::Chunk> chunks = {audio_bytes::wav_fmt(audio_bytes::wav_format(1, 2, false, spec.rate))};
  // The sampler chunk is written only when a root is given, so that a file can also have no stated
  // root at all.
  if (spec.root_note) chunks.push_back(audio_bytes::wav_smpl(*spec.root_note, 0));
  chunks.push_back(audio_bytes::wav_data(audio_bytes::int_samples(samples, 2)));
  return audio_bytes::riff(chunks);
}

// Gives each test its own folder on disk, the helpers to fill it and one way to run an import over
// it.
class ZoneImport : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) / "zone_import_test" / info->name();
    // Clearing first matters as much as the removal in TearDown. Files left by a run that was
    // aborted would be found by the folder walks and change the counts.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Only joins the path, so it can also name a file that does not exist, and a trailing slash is
  // kept.
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  std::string wav(const std::string& relative, ImportWavSpec spec = {}) {
    // Files made with the default spec get 100, 101, 102 and so on, because equal content would be
    // merged into one recording and upset the counts. Tests that want equal files pass the same
    // other fill, such as 7. An explicit 100 counts as the default.
    if (!spec.tone_hz && spec.fill == 100) spec.fill = 100 + next_fill_++;  // distinct content by default
    write(relative, import_wav_bytes(spec));
    return at(relative);
  }

  std::string text(const std::string& relative, const std::string& content) {
    write(relative, audio_bytes::Bytes(content.begin(), content.end()));
    return at(relative);
  }

  // Creates the folders on the way and replaces a file that is already there. Binary mode keeps
  // newlines and sample bytes exactly as given.
  void write(const std::string& relative, const audio_bytes::Bytes& bytes) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Without a job it uses a local one that is never cancelled. The after_intern hook runs after a
  // recording is noted and before control returns to the import, so a test can cancel or change
  // files between two decodes.
  ImportRun run(const std::vector<std::string>& paths, MaterialLimits limits = kLoaderLimits,
                std::uint64_t bytes_in_use = 0, ImportJob* job_in = nullptr,
                const std::function<void(ImportJob&)>& after_intern = {}) const {
    ImportJob own_job;
    ImportJob& job = job_in ? *job_in : own_job;
    ImportRun out;
    const InternInTable intern = [&](Material recording, std::string_view path) {
      out.interned.emplace_back(path);
      // The recording moves into shared ownership here, and the address noted below is the one the
      // finished set refers to.
      auto shared = std::make_shared<const Material>(std::move(recording));
      out.path_of[shared.get()] = std::string(path);
      if (after_intern) after_intern(job);
      return MaterialRef(shared);
    };
    out.result = import_zone_set(paths, limits, bytes_in_use, job, intern);
    // Copied whether or not the import succeeded, so refusals can be checked for having reported
    // nothing.
    out.progress = job.reports;
    return out;
  }

  fs::path root_;
  std::int32_t next_fill_ = 0;
};

// Follows a zone's index to its recording, and the recording's address to the path it was decoded
// from. Folders are dropped, so files of one name in two folders look the same here. The at calls
// throw when an index or address is unknown.
std::string import_file_name(const ImportRun& run, const Material& set, const Zone& zone) {
  const MaterialRef& recording = set.zone_set()->recordings.at(zone.recording);
  return fs::path(run.path_of.at(recording.get())).filename().string();
}

// Gives fixed text on success, so that a test expecting a failure prints something readable. An
// Unreadable error gives its bare message and other errors their own text.
std::string import_failure_text(const ImportRun& run) {
  if (run.result) return "(imported)";
  if (const auto* u = std::get_if<MaterialError::Unreadable>(&run.result.error().value)) return u->message;
  return run.result.error().to_text();
}

TEST_F(ZoneImport, DropsCountFilesOnceAndShareContent) {
  const std::string a = wav("a.wav");
  const std::string b = wav("b.wav");
  const std::string same_as_a = wav("same.wav", ImportWavSpec().with_fill(7));
  const std::string also_same = wav("also.wav", ImportWavSpec().with_fill(7));
  const std::string folder = root_.string();
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::size_t zones;
    std::size_t recordings;
    std::size_t decoded;
  };
  // The three counts part ways here: zones follow the paths dropped, decoding follows distinct
  // files and recordings follow distinct content. Two different files alike inside are thus
  // decoded twice and stored once, while three spellings of one path are decoded once.
  const std::vector<Case> cases = {
      {"the same file twice", {a, a}, 2, 1, 1},
      {"one file spelt two ways", {a, folder + "//a.wav", folder + "/./a.wav"}, 3, 1, 1},
      {"two files alike", {same_as_a, also_same}, 2, 1, 2},
      {"two files apart", {a, b}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    const ImportRun r = run(c.paths);
    ASSERT_TRUE(r.result) << c.label << ": " << import_failure_text(r);
    const ZoneSet& set = *r.result->zone_set();
    EXPECT_EQ(r.result->kind(), MaterialKind::ZoneSet);
    EXPECT_EQ(set.zones.size(), c.zones) << c.label;
    EXPECT_EQ(set.recordings.size(), c.recordings) << c.label;
    EXPECT_EQ(r.interned.size(), c.decoded) << c.label;
    // The first number is the count of dropped paths, repeats included, not of distinct files.
    EXPECT_EQ(r.result->description, "Imported " + std::to_string(c.paths.size()) + " files as a Zone set of " +
                                         std::to_string(c.zones) + " zones")
        << c.label;
    // The hash depends on the zones and recordings alone, so it can be worked out again from the
    // finished set.
    EXPECT_EQ(r.result->content_hash, zone_set_hash(set.zones, set.recordings)) << c.label;
    EXPECT_FALSE(r.result->analysis);
  }
}

TEST_F(ZoneImport, WalkTakesAudioFilesDepthFirstInSortedOrder) {
  wav("b.wav");
  // An extension in capitals still counts as audio.
  wav("a.WAV");
  wav(".hidden.wav");
  text("notes.txt", "not audio");
  // A name with a leading dot hides a folder with all it holds, just as it hides a single file.
  wav(".cache/inside.wav");
  wav("sub/c.aif.wav");
  wav("sub/deeper/d.wav");
  // Six folders below the root is the deepest the walk goes. The file one folder further down is
  // left out of the expected list.
  wav("1/2/3/4/5/6/six.wav");
  wav("1/2/3/4/5/6/7/seven.wav");
  CandidateList list;
  const ImportJob job;
  ASSERT_TRUE(walk_audio_folder(root_, std::nullopt, 0, list, job));
  std::vector<std::pair<std::string, std::string>> got;
  for (const ZoneCandidate& c : list.kept) {
    // The folder is relative to the walk's root and absent for files directly in it, which the
    // dash stands for.
    got.emplace_back(fs::relative(c.path, root_).generic_string(), c.folder.value_or("-"));
    EXPECT_FALSE(c.region);
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"1/2/3/4/5/6/six.wav", "1/2/3/4/5/6"}, {"a.WAV", "-"}, {"b.wav", "-"}, {"sub/c.aif.wav", "sub"},
      {"sub/deeper/d.wav", "sub/deeper"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(list.count, want.size());

  // Past its limit a list only counts.
  CandidateList short_list;
  short_list.keep_limit = 2;
  ASSERT_TRUE(walk_audio_folder(root_, std::nullopt, 0, short_list, job));
  EXPECT_EQ(short_list.kept.size(), 2u);
  // The count goes on to 5 though only 2 are kept, so an error can state the true total without
  // the list growing.
  EXPECT_EQ(short_list.count, want.size());

  // A text file inside a folder is passed over; dropped beside it, it fails
  // the whole drop and the message says which file.
  const ImportRun in_folder = run({root_.string()});
  ASSERT_TRUE(in_folder.result) << import_failure_text(in_folder);
  EXPECT_EQ(in_folder.result->zone_set()->zones.size(), 5u);
  EXPECT_EQ(in_folder.result->name, root_.filename().string());
  const ImportRun dropped = run({at("b.wav"), at("notes.txt")});
  EXPECT_EQ(import_failure_text(dropped), "notes.txt: not a WAV, AIFF or FLAC file");
  // The text file fails the check pass, which covers the whole drop before any decoding, so even
  // b.wav in front of it was not interned.
  EXPECT_TRUE(dropped.interned.empty());
}

TEST_F(ZoneImport, FailuresBeforeDecoding) {
  wav("kit/a.wav");
  wav("kit/b.wav");
  wav("kit/c.wav");
  const std::string empty = at("empty");
  fs::create_directories(empty);
  // The folder holds a file but no audio, so the walk succeeds and the empty list is what fails.
  text("empty/readme.txt", "nothing");
  const std::string missing = at("gone.wav");
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"nothing to import", {empty}, "no audio files to make a Zone set from"},
      {"a missing file", {at("kit/a.wav"), missing}, missing + ": "},
  };
  for (const Case& c : cases) {
    const ImportRun r = run(c.paths);
    ASSERT_FALSE(r.result) << c.label;
    // Only the start is compared, because the rest of the message for a file that cannot be opened
    // may differ between systems.
    EXPECT_TRUE(import_failure_text(r).starts_with(c.failure)) << c.label << ": " << import_failure_text(r);
    EXPECT_TRUE(r.interned.empty()) << c.label;
  }

  // Too many files: counted, also past the limit inside a walk, before any
  // file is opened.
  const std::vector<std::string> many(257, missing);
  // None of these paths exists, so a count error instead of a file error shows that counting comes
  // first. The same path 257 times counts 257 times.
  EXPECT_EQ(error_of(run(many, {1 << 20, 256, 600.0f}).result), (MaterialError{MaterialError::Zones{257, 256}}));
  const ImportRun walked = run({at("kit"), missing}, {1 << 20, 2, 600.0f});
  // Three files in the folder and one beside it make 4. The walk stops keeping at 2 but goes on
  // counting.
  EXPECT_EQ(error_of(walked.result), (MaterialError{MaterialError::Zones{4, 2}}));

  // Over the byte budget together, though two of the three would fit.
  const std::uint64_t one = check_material_limits(*probe_audio_file(at("kit/a.wav")), kLoaderLimits, 0)->value();
  // With 1,000 bytes in use the limit leaves room for two and a half files. The error must give
  // the sum for all three, not for the first that did not fit.
  const std::uint64_t limit = 1000 + 2 * one + one / 2;
  const ImportRun size = run({at("kit")}, {limit, 256, 600.0f}, 1000);
  ASSERT_FALSE(size.result);
  const auto* over = std::get_if<MaterialError::Size>(&size.result.error().value);
  ASSERT_NE(over, nullptr) << size.result.error().to_text();
  EXPECT_EQ(over->bytes, 1000 + 3 * one);
  EXPECT_EQ(over->adding, 3 * one);
  EXPECT_EQ(over->limit, limit);
  EXPECT_TRUE(size.interned.empty());
  // Not even a first progress value is reported, since the refusal comes before the decoding
  // starts.
  EXPECT_TRUE(size.progress.empty());

  // One file over the duration keeps its own variant.
  const ImportRun longer = run({at("kit")}, {1 << 20, 256, 0.001f});
  ASSERT_FALSE(longer.result);
  EXPECT_TRUE(std::holds_alternative<MaterialError::Duration>(longer.result.error().value));
  EXPECT_TRUE(longer.interned.empty());
}

TEST_F(ZoneImport, SfzImports) {
  wav("kit/one.wav");
  wav("kit/two.wav");
  wav("kit/three.wav");
  wav("held.wav", ImportWavSpec().with_rate(96000).with_frames(4000));
  wav("with_audio/x.wav");
  fs::create_directories(at("without_audio"));
  text("without_audio/notes.txt", "x");
  // The regions hold awkward values: keys 70 to 60 become the single key 60, velocities 64 to 10
  // become 64, and a lovel of 0 is raised to 1. A backslash in a sample path works as a separator.
  // Four regions use three files, so one.wav is shared.
  const std::string three = text("kit.sfz",
                                 "<region> sample=kit/one.wav lokey=70 hikey=60 lovel=0\n"
                                 "<region> sample=kit\\two.wav lokey=61 hikey=80 lovel=64 hivel=10\n"
                                 "<region> sample=kit/three.wav pitch_keycenter=48 lovel=1 hivel=63\n"
                                 "<region> sample=kit/one.wav hikey=10 pitch_keycenter=40 hivel=63\n");
  // The two regions differ only in the letter case of the loop mode, and just one of them ends up
  // looping, so the value is case-sensitive.
  const std::string looped = text("loops/looped.sfz",
                                  "<region> sample=../held.wav loop_mode=loop_sustain loop_start=1000 loop_end=1999\n"
                                  "<region> sample=../held.wav loop_mode=Loop_Sustain loop_start=1000 loop_end=1999\n");
  const std::string bare = text("bare.sfz", "<group> volume=3\n");
  // The extension in capitals must still be taken as an SFZ, or dropping it beside another would
  // not be refused as two.
  const std::string other = text("other.SFZ", "<region> sample=kit/one.wav\n");

  const ImportRun kit = run({three});
  ASSERT_TRUE(kit.result) << import_failure_text(kit);
  EXPECT_EQ(kit.result->name, "kit");
  EXPECT_EQ(kit.result->description, "Imported from kit.sfz: 4 zones over 3 Recordings");
  const ZoneSet& zones = *kit.result->zone_set();
  ASSERT_EQ(zones.zones.size(), 4u);
  using Row = std::tuple<std::string, int, int, int, int, float>;
  std::vector<Row> rows;
  for (const Zone& z : zones.zones) {
    rows.emplace_back(import_file_name(kit, *kit.result, z), z.lovel, z.hivel, z.lokey, z.hikey, z.root);
  }
  // Sorted by lowest velocity, then lowest key, then root.
  const std::vector<Row> want = {
      {"one.wav", 1, 63, 0, 10, 40.0f},
      {"three.wav", 1, 63, 0, 127, 48.0f},
      {"one.wav", 1, 127, 60, 60, 60.0f},
      {"two.wav", 64, 64, 61, 80, 60.0f},
  };
  EXPECT_EQ(rows, want);

  const ImportRun loops = run({looped});
  ASSERT_TRUE(loops.result) << import_failure_text(loops);
  const ZoneSet& held = *loops.result->zone_set();
  ASSERT_EQ(held.zones.size(), 2u);
  EXPECT_EQ(held.recordings.size(), 1u);
  // Both regions name one file, so it is decoded once although it serves two zones.
  EXPECT_EQ(loops.interned.size(), 1u);
  const auto on = std::count_if(held.zones.begin(), held.zones.end(), [](const Zone& z) { return z.loop_on; });
  EXPECT_EQ(on, 1);
  for (const Zone& z : held.zones) {
    if (!z.loop_on) continue;
    // The 96,000 Hz file is stored at half its rate, so the start of 1,000 becomes 500. The SFZ
    // end is the last sample played: 1,999 is turned into an exclusive 2,000 and then halved to
    // 1,000.
    EXPECT_EQ(z.loop_start, 500u);
    EXPECT_EQ(z.loop_end, 1000u);
  }

  const std::string alone = "an SFZ is imported on its own: drop one .sfz file at a time";
  // A folder without audio adds no candidates, so the SFZ still counts as being on its own.
  const ImportRun beside_empty = run({three, at("without_audio")});
  ASSERT_TRUE(beside_empty.result) << import_failure_text(beside_empty);
  EXPECT_EQ(beside_empty.result->name, "kit");  // the SFZ's name, not the folder's
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::string failure;
  };
  // The rule is about what a drop yields, not the order of its paths: the SFZ is refused first or
  // last in the list, and beside a folder as soon as that folder holds audio.
  const std::vector<Case> cases = {
      {"beside a folder of audio", {three, at("with_audio")}, alone},
      {"beside a file", {at("kit/one.wav"), three}, alone},
      {"two at once", {three, other}, alone},
      {"no regions", {bare}, "the SFZ file has no regions with a sample"},
      {"a missing SFZ", {at("gone.sfz")}, at("gone.sfz") + ": "},
  };
  for (const Case& c : cases) {
    const ImportRun r = run(c.paths);
    ASSERT_FALSE(r.result) << c.label;
    EXPECT_TRUE(import_failure_text(r).starts_with(c.failure)) << c.label << ": " << import_failure_text(r);
    EXPECT_TRUE(r.interned.empty()) << c.label;
  }
}

// A NaN or infinite opcode would reach a voice's pitch or gain: it counts
// as not given, and the import's message names it.
TEST_F(ZoneImport, SfzValuesThatAreNotFiniteCountAsNotGiven) {
  wav("one.wav");
  // Letter case and sign do not matter, and 1e39 counts too because it overflows a float, whose
  // largest value is about 3.4e38. When pitch_keycenter is dropped the root falls back to key,
  // here 70, and without a key to 60. Finite values in the same region are kept.
  const struct {
    const char* opcodes;
    float tune, volume, root;
    const char* note;
  } cases[] = {
      {"tune=nan volume=-2", 0.0f, -2.0f, 60.0f, "; not a finite number, so read as not given: tune in 1 of 1 regions"},
      {"tune=5 volume=-inf", 5.0f, 0.0f, 60.0f, "; not a finite number, so read as not given: volume in 1 of 1 regions"},
      {"key=70 pitch_keycenter=inf", 0.0f, 0.0f, 70.0f,
       "; not a finite number, so read as not given: pitch_keycenter in 1 of 1 regions"},
      {"tune=INF volume=NaN key=64", 0.0f, 0.0f, 64.0f,
       "; not a finite number, so read as not given: tune in 1 of 1 regions, volume in 1 of 1 regions"},
      {"tune=1e39", 0.0f, 0.0f, 60.0f, "; not a finite number, so read as not given: tune in 1 of 1 regions"},
      {"tune=-7.5 volume=3", -7.5f, 3.0f, 60.0f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opcodes);
    const ImportRun r = run({text("odd.sfz", std::string("<region> sample=one.wav ") + c.opcodes + "\n")});
    ASSERT_TRUE(r.result) << import_failure_text(r);
    const Zone& zone = r.result->zone_set()->zones.at(0);
    EXPECT_EQ(zone.tune, c.tune);
    EXPECT_EQ(zone.volume, c.volume);
    EXPECT_EQ(zone.root, c.root);
    // The import succeeds with the value left out, so the note in the description is the one place
    // where the user learns of it.
    EXPECT_EQ(r.result->description, std::string("Imported from odd.sfz: 1 zones over 1 Recordings") + c.note);
  }
  // Counted per region, each opcode once in the order first met.
  const ImportRun two = run({text("two.sfz", "<region> sample=one.wav volume=-inf\n"
                                             "<region> sample=one.wav tune=nan volume=inf\n"
                                             "<region> sample=one.wav\n")});
  ASSERT_TRUE(two.result) << import_failure_text(two);
  // Volume is met first and in two regions, tune in one. The third region has neither but still
  // counts in the total of 3.
  EXPECT_EQ(two.result->description,
            "Imported from two.sfz: 3 zones over 1 Recordings; not a finite number, so read as not given: volume in 2 "
            "of 3 regions, tune in 1 of 3 regions");
}

TEST_F(ZoneImport, SfzFilesAreReadOnlyWhenRegularAndSmall) {
  wav("one.wav");
  std::string big = "<region> sample=one.wav\n";
  // Padding with spaces makes the file one byte over 16 MiB without adding anything to parse. The
  // later resize removes just the last space, so the two files differ only in size.
  big.resize((std::size_t{16} << 20) + 1, ' ');
  const std::string large = text("large.sfz", big);
  big.resize(std::size_t{16} << 20);
  const std::string limit = text("limit.sfz", big);

  EXPECT_EQ(import_failure_text(run({large})), large + ": an SFZ file over 16 MiB is not read");
#ifndef _WIN32
  // A pipe would block the reader until something writes to it.
  const std::string pipe = at("pipe.sfz");
  // The check on the file type must come before the file is opened for reading, otherwise this
  // test would hang instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(import_failure_text(run({pipe})), pipe + ": not a regular file");
#endif
  // Exactly 16 MiB is still read: the limit itself is allowed.
  const ImportRun at_limit = run({limit});
  ASSERT_TRUE(at_limit.result) << import_failure_text(at_limit);
  EXPECT_EQ(at_limit.result->zone_set()->zones.size(), 1u);
}

TEST_F(ZoneImport, NamesAndMessages) {
  const std::string a = wav("Drums/kick.wav");
  wav("Drums/snare.wav");
  wav("Keys/c.wav");
  struct Case {
    std::vector<std::string> paths;
    std::string name;
  };
  // A single file gives its name without the extension. As soon as a folder is in the drop its
  // name is used, even after a file and with a trailing slash, and of two folders the first one
  // wins.
  const std::vector<Case> cases = {
      {{a}, "kick"},
      {{a, at("Drums/")}, "Drums"},  // the first folder names the set, wherever it lies
      {{at("Keys"), at("Drums")}, "Keys"},
  };
  for (const Case& c : cases) {
    const ImportRun r = run(c.paths);
    ASSERT_TRUE(r.result) << c.name << ": " << import_failure_text(r);
    EXPECT_EQ(r.result->name, c.name);
  }
#ifndef _WIN32
  // Only a long SFZ name makes the message long; Windows paths end at 260
  // characters.
  const std::string long_stem(250, 'x');
  // With the extension the name is 254 bytes long, which still fits the usual limit of 255 for a
  // file name.
  const ImportRun r = run({text(long_stem + ".sfz", "<region> sample=Drums/kick.wav\n")});
  ASSERT_TRUE(r.result) << import_failure_text(r);
  EXPECT_EQ(r.result->name, long_stem);
  const std::string full = "Imported from " + long_stem + ".sfz: 1 zones over 1 Recordings";
  // The whole message would be 14 + 250 + 31 = 295 characters, so its last 15 are cut. The name
  // has no such cut at this length.
  EXPECT_EQ(r.result->description, full.substr(0, 280));
#endif
}

TEST_F(ZoneImport, LayersFromNamesMarksAndFolders) {
  using Row = std::tuple<std::string, int, int, int, int>;  // file, lovel, hivel, lokey, hikey
  struct Case {
    const char* label;
    std::vector<std::string> files;  // relative; the drop is the case's folder
    std::vector<Row> zones;          // in the set's order
  };
  // Layers split the velocities into 1 to 63 and 64 to 127. Marks go by loudness, so pp comes
  // before ff, and a file without a tag joins the first layer. Within a layer, keys split midway
  // between roots: C3 is 60 and G3 is 67, which gives 63 and 64, while C3 and C4 at 72 give 66 and
  // 67. Files with the same root share the full key range. A layer with one root covers all keys,
  // as in v2.
  const std::vector<Case> cases = {
      {"dynamic marks",
       {"Piano G3 ff.wav", "Piano C3 pp.wav", "Piano C3 ff.wav", "Piano G3 pp.wav"},
       {{"Piano C3 pp.wav", 1, 63, 0, 63},
        {"Piano G3 pp.wav", 1, 63, 64, 127},
        {"Piano C3 ff.wav", 64, 127, 0, 63},
        {"Piano G3 ff.wav", 64, 127, 64, 127}}},
      {"numbers before marks, untagged in the first",
       {"C3 v2.wav", "C3 pp.wav", "C3.wav"},
       {{"C3 v2.wav", 1, 63, 0, 127}, {"C3.wav", 1, 63, 0, 127}, {"C3 pp.wav", 64, 127, 0, 127}}},
      {"folders without tags",
       {"Soft/C3.wav", "Hard/C3.wav"},
       {{"C3.wav", 1, 63, 0, 127}, {"C3.wav", 64, 127, 0, 127}}},
      {"tags in folder names",
       {"v2/C3.wav", "v1/C3.wav", "v1/C4.wav"},
       {{"C3.wav", 1, 63, 0, 66}, {"C4.wav", 1, 63, 67, 127}, {"C3.wav", 64, 127, 0, 127}}},
      {"one folder", {"Soft/C3.wav", "Soft/C4.wav"}, {{"C3.wav", 1, 127, 0, 66}, {"C4.wav", 1, 127, 67, 127}}},
  };
  for (const Case& c : cases) {
    // c refers to an element of the vector, so the pointer difference is its index. This gives
    // each case a folder of its own, and case_2 is used again below.
    const std::string folder = std::string("case_") + std::to_string(&c - cases.data());
    for (const std::string& f : c.files) wav(folder + "/" + f);
    const ImportRun r = run({at(folder)});
    ASSERT_TRUE(r.result) << c.label << ": " << import_failure_text(r);
    std::vector<Row> rows;
    for (const Zone& z : r.result->zone_set()->zones) {
      rows.emplace_back(import_file_name(r, *r.result, z), z.lovel, z.hivel, z.lokey, z.hikey);
    }
    EXPECT_EQ(rows, c.zones) << c.label;
  }
  // Hard sorts before Soft, so it takes the soft velocities.
  const ImportRun soft_hard = run({at("case_2")});
  const Zone& first = soft_hard.result->zone_set()->zones.front();
  // Both files are called C3.wav, so only the full path tells which folder took the lower layer.
  EXPECT_EQ(fs::path(soft_hard.path_of.at(soft_hard.result->zone_set()->recordings[first.recording].get())),
            fs::path(at("case_2/Hard/C3.wav")));

  // Spread over 128 folders there are too many to be layers.
  for (int i = 0; i < 128; ++i) {
    // The two letters count in base 26, from zaa to zex, which gives 128 different folders.
    wav("wide/z" + std::string{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)} + "/x.wav");
  }
  const ImportRun wide = run({at("wide")});
  ASSERT_TRUE(wide.result) << import_failure_text(wide);
  // Velocities 1 to 127 are only 127 values, one fewer than the folders, so a layer for each could
  // not fit. All zones keep the full range instead.
  for (const Zone& z : wide.result->zone_set()->zones) {
    EXPECT_EQ(z.lovel, 1);
    EXPECT_EQ(z.hivel, 127);
  }
}

TEST_F(ZoneImport, RootsComeFromNameThenFileThenPitch) {
  wav("roots/Flute A3.wav", ImportWavSpec().with_root(50));  // the name wins over the file
  wav("roots/stated.wav", ImportWavSpec().with_root(50));
  // Half a second of 440 Hz, with no note in the name and no sampler chunk, leaves pitch detection
  // as the only source. 440 Hz is note 69.
  wav("roots/tone.wav", ImportWavSpec().with_rate(44100).with_frames(22050).with_tone(440.0));
  wav("roots/flat.wav");
  const ImportRun r = run({at("roots")});
  ASSERT_TRUE(r.result) << import_failure_text(r);
  std::map<std::string, float> root_of;
  for (const Zone& z : r.result->zone_set()->zones) root_of[import_file_name(r, *r.result, z)] = z.root;
  EXPECT_EQ(root_of.at("Flute A3.wav"), 69.0f);
  EXPECT_EQ(root_of.at("stated.wav"), 50.0f);
  EXPECT_NEAR(root_of.at("tone.wav"), 69.0f, 0.05f);
  // A constant signal has no pitch to detect, so this file ends at the default root of 60.
  EXPECT_EQ(root_of.at("flat.wav"), 60.0f);

  // The detector is asked only when neither the name nor the file has a
  // root, and what it gives is a detected root.
  std::vector<std::size_t> asked;
  const std::vector<SampleNameInfo> infos = {
      {"Piano C3", std::nullopt, 50.0f},
      {"plain", std::nullopt, 50.0f},
      {"found", std::nullopt, std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
  };
  const std::vector<ZonePlan> plans = build_file_zones(infos, [&](std::size_t i) -> std::optional<float> {
    asked.push_back(i);
    return i == 2 ? std::optional<float>(45.5f) : std::nullopt;
  });
  ASSERT_EQ(plans.size(), 4u);
  // The first two entries have a root from their name or file and never reach the detector. This
  // matters because detection has to work on the audio itself.
  EXPECT_EQ(asked, (std::vector<std::size_t>{2, 3}));
  const std::vector<std::pair<float, RootSource>> want = {{60.0f, RootSource::FileName},
                                                          {50.0f, RootSource::Metadata},
                                                          {45.5f, RootSource::Detected},
                                                          {60.0f, RootSource::Default}};
  for (std::size_t i = 0; i < plans.size(); ++i) {
    // Plans come back in the order of the candidates, so the index links a plan to its file.
    EXPECT_EQ(plans[i].candidate, i);
    EXPECT_EQ(plans[i].root, want[i].first) << i;
    EXPECT_EQ(plans[i].root_source, want[i].second) << i;
  }
}

TEST_F(ZoneImport, CancellingStopsTheWalkAndTheDecoding) {
  wav("kit/a.wav");
  wav("kit/b.wav");
  wav("kit/c.wav");
  ImportJob stopped;
  // Set before the import begins, so the very first check must see it and no file is decoded.
  stopped.cancelled = true;
  const ImportRun before = run({at("kit")}, kLoaderLimits, 0, &stopped);
  EXPECT_EQ(error_of(before.result), MaterialError::cancelled());
  EXPECT_TRUE(before.interned.empty());

  ImportJob job;
  // The hook sets the flag as soon as the first recording is interned, so the import has to look
  // at it again before the second file.
  const ImportRun between = run({at("kit")}, kLoaderLimits, 0, &job, [](ImportJob& j) { j.cancelled = true; });
  EXPECT_EQ(error_of(between.result), MaterialError::cancelled());
  // The first file was already handed over when the import stopped, and it stays in the list.
  EXPECT_EQ(between.interned.size(), 1u);
}

TEST_F(ZoneImport, AFileThatFailsToDecodeIsNamed) {
  // The second file turns into text after the check pass read its header.
  const std::string a = wav("a.wav");
  const std::string b = wav("b.wav");
  ImportJob job;
  // The hook first runs once a.wav is interned, after both headers have passed the check and
  // before b.wav is decoded. The failure must then come from the decoding and still name the file.
  const ImportRun r = run({a, b}, kLoaderLimits, 0, &job, [&](ImportJob&) { text("b.wav", "now text"); });
  EXPECT_EQ(import_failure_text(r), "b.wav: not a WAV, AIFF or FLAC file");
  EXPECT_EQ(r.interned, std::vector<std::string>{a});
}

TEST_F(ZoneImport, ProgressRisesWithinTheRange) {
  const std::string a = wav("a.wav", ImportWavSpec().with_frames(3000));
  const std::string b = wav("b.wav", ImportWavSpec().with_frames(3000));
  const std::string c = wav("c.wav", ImportWavSpec().with_frames(3000));
  // Four paths but three distinct files: the repeated a.wav must not take a share of the range.
  const ImportRun r = run({a, b, a, c});
  ASSERT_TRUE(r.result) << import_failure_text(r);
  ASSERT_FALSE(r.progress.empty());
  // The last report is exactly 1, with no rounding left over from adding up thirds.
  EXPECT_EQ(r.progress.back(), 1.0f);
  float last = 0.0f;
  for (const float p : r.progress) {
    // Equal neighbours are allowed, but a fall is not.
    EXPECT_GE(p, last);
    EXPECT_LE(p, 1.0f);
    last = p;
  }
  // Three distinct files: each keeps to its third of the range.
  const auto below = [&](float bound) {
    // Zero is left out, so a bare starting report does not count as progress inside the first
    // file.
    return std::count_if(r.progress.begin(), r.progress.end(), [&](float p) { return p > 0.0f && p < bound; });
  };
  EXPECT_GT(below(1.0f / 3.0f), 0);
  // More reports below two thirds than below one third means that at least one lies in the second
  // file's share, so progress does not jump straight from the first file to the end.
  EXPECT_GT(below(2.0f / 3.0f), below(1.0f / 3.0f));
}

}  // namespace
}  // namespace pellam
