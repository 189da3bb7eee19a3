/*
 * Tests the loader that runs submitted jobs on its own thread, together with the JobTable and
 * JobRecord it rests on. A test submits a JobRequest, gets an id, and follows it with wait,
 * job_status and cancel; message_of and material_of unpack the final status. Results land in a
 * MaterialLoadTable shared with the test, which is how sharing, paths and eviction are observed.
 * Audio files are written by LoaderFolder, and AnalyserGate holds the loader thread still where a
 * test needs jobs to stay queued. The races are checked by totals that hold for any interleaving.
 */
#include "engine/pellam/pellam-material/loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;
using namespace audio_bytes;

// A folder of its own per test, removed afterwards.
class LoaderFolder {
 public:
  LoaderFolder() {
    static std::atomic<int> counter{0};
    // The counter separates folders within a process. The clock value separates processes, whose
    // counters all start at 0 and whose seeds may be equal.
    path_ = fs::temp_directory_path() /
            ("loader-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(counter.fetch_add(1)) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  ~LoaderFolder() {
    // The overload with an error code does not throw on a file system error, which would end the
    // process if it left a destructor.
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

  // A 16-bit mono WAV whose samples start at `seed`.
  std::string wav_file(const std::string& name, int frames, int seed = 1, std::uint32_t rate = 44100) const {
    std::vector<std::int32_t> values(static_cast<std::size_t>(frames));
    // For seeds from 0 the values stay within -1000 to 999: seed 1 gives -999, -962, -925 and so
    // on. Different seeds below 2000 differ in the first sample already, so files of equal length
    // still have different content hashes.
    for (int i = 0; i < frames; ++i) values[static_cast<std::size_t>(i)] = ((seed + i * 37) % 2000) - 1000;
    return write(name, wav(wav_format(1, 2, false, rate), int_samples(values, 2)));
  }

  std::string write(const std::string& name, const Bytes& bytes) const {
    const fs::path file = path_ / name;
    // Names may contain folders, as in "moved/deep/Kick.wav".
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  fs::path path_;
};

// The placeholder lets a comparison fail with readable text when the job ended in some other
// state.
std::string message_of(const JobStatus& status) {
  const auto* message = std::get_if<JobStatus::Message>(&status.value);
  return message != nullptr ? message->text : std::string("(not a message)");
}

// Gives null for every state but Done, so callers check the result before they use it.
MaterialRef material_of(const JobStatus& status) {
  const auto* done = std::get_if<JobStatus::Done>(&status.value);
  return done != nullptr ? done->material : nullptr;
}

// Bounds each wait on a job that should end, so a job that hangs fails its test instead of
// blocking the run.
constexpr std::uint64_t kWaitSeconds = 30;

MaterialRef recording_material(float seed, std::size_t samples = 64) {
  Recording recording;
  recording.samples.assign(samples, seed);
  Material material;
  // Taken while the samples are still in `recording`; the next line moves them out.
  material.content_hash = hash_samples(recording.samples);
  material.payload = std::move(recording);
  return std::make_shared<const Material>(std::move(material));
}

// Holds the loader thread inside the analyser until released.
struct AnalyserGate {
  // Guards the three fields below. One condition variable serves both directions, the analyser's
  // arrival and its release, so both sides use notify_all and wait on a predicate.
  std::mutex mutex;
  std::condition_variable changed;
  // Stays true after the first run, so wait_entered tells of the first arrival and not of later
  // ones.
  bool entered = false;
  // Once set it stays set, and later runs pass straight through the gate.
  bool open = false;
  int runs = 0;

  MaterialAnalyser analyser() {
    // The function keeps a pointer to this gate, which must therefore outlive every run of the
    // analyser.
    return [this](const Material&) {
      std::unique_lock<std::mutex> lock(mutex);
      ++runs;
      entered = true;
      changed.notify_all();
      // Waiting gives up the mutex, so wait_entered and release can take it while the loader
      // thread is parked here.
      changed.wait(lock, [this] { return open; });
      return SoundAnalysis{};
    };
  }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(JobTable, IdsFallIntoDoublingBuckets) {
  struct Case {
    std::uint64_t id;
    std::optional<JobSlot> slot;
  };
  // Bucket b has 16 << b slots, and ids start at 1. For id 48, take away 1 and the 16 slots of
  // bucket 0: that leaves index 31, the last of bucket 1's 32. Buckets 0 to 23 together hold 16 *
  // (2^24 - 1) = 268,435,440 ids, which is kLastId.
  const Case cases[] = {
      {0, std::nullopt},
      {1, JobSlot{0, 0}},
      {16, JobSlot{0, 15}},
      {17, JobSlot{1, 0}},
      {48, JobSlot{1, 31}},
      {49, JobSlot{2, 0}},
      {112, JobSlot{2, 63}},
      {113, JobSlot{3, 0}},
      {JobTable::kLastId, JobSlot{23, (std::size_t{16} << 23) - 1}},
      {JobTable::kLastId + 1, std::nullopt},
  };
  EXPECT_EQ(JobTable::kLastId, 268'435'440u);
  for (const Case& c : cases) EXPECT_EQ(JobTable::slot_of(c.id), c.slot) << c.id;

  JobTable table;
  // Finding in an empty table gives null and makes no bucket, as the count of 1 further down
  // confirms.
  EXPECT_EQ(table.find(17), nullptr);
  auto record = std::make_shared<JobRecord>();
  EXPECT_TRUE(table.store(17, record));
  EXPECT_FALSE(table.store(17, std::make_shared<JobRecord>()));  // set once
  EXPECT_EQ(table.find(17), record);
  EXPECT_EQ(table.find(16), nullptr);
  EXPECT_EQ(table.buckets_made(), 1u);  // bucket 1 only; bucket 0 was never needed
  // Ids without a slot are refused by store, at both ends of the range.
  EXPECT_FALSE(table.store(JobTable::kLastId + 1, record));
  EXPECT_FALSE(table.store(0, record));
}

TEST(JobTable, BucketsMadeByRacingSubmittersAreShared) {
  JobTable table;
  constexpr int kThreads = 8;
  constexpr std::uint64_t kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&table, t] {
      for (std::uint64_t i = 0; i < kPerThread; ++i) {
        // The threads' ids interleave: thread 0 stores 1, 9, 17 and thread 7 stores 8, 16, 24. All
        // eight therefore reach a new bucket at about the same time, and together they fill 1 to
        // 1600 without a gap.
        table.store(1 + static_cast<std::uint64_t>(t) + i * kThreads, std::make_shared<JobRecord>());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A bucket made by two threads and kept from only one would show here as missing records.
  for (std::uint64_t id = 1; id <= kThreads * kPerThread; ++id) EXPECT_NE(table.find(id), nullptr) << id;
}

TEST(JobRecord, ClaimAndCancelRacedFromManyThreadsHaveOneWinner) {
  constexpr int kRecords = 2000;
  std::vector<std::shared_ptr<JobRecord>> records;
  for (int i = 0; i < kRecords; ++i) records.push_back(std::make_shared<JobRecord>());
  std::atomic<int> claims{0};
  std::atomic<int> cancels{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (const auto& record : records) {
        // Even threads claim and odd threads cancel, four of each, all walking the records in the
        // same order so that they meet on the same ones.
        if (t % 2 == 0) {
          if (record->transition(JobState::Queued, JobState::Running)) claims.fetch_add(1);
        } else {
          // The request alone must leave the state as it is. If it moved the record out of Queued,
          // neither counter would see that record and the total would fall short.
          record->request_cancel();
          if (record->transition(JobState::Queued, JobState::Cancelled)) cancels.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Each record may leave Queued once. Two winners on one record would push the sum above 2000,
  // and a record with no winner would leave it below.
  EXPECT_EQ(claims.load() + cancels.load(), kRecords);
  for (const auto& record : records) {
    EXPECT_TRUE(record->state() == JobState::Running || record->state() == JobState::Cancelled);
  }
}

TEST(MaterialLoader, ClaimAndCancelRacedThroughTheLoader) {
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef material = recording_material(0.25f);
  // The material is put in the table directly, so the Analyse jobs find its hash without any file.
  loader->load_table()->insert(material, std::nullopt, false);
  std::atomic<int> analysed{0};
  loader->set_analyser([&analysed](const Material&) {
    analysed.fetch_add(1);
    return SoundAnalysis{};
  });

  constexpr int kThreads = 6;
  constexpr int kJobs = 150;
  std::vector<std::vector<std::uint64_t>> ids(kThreads);
  // Thread 0's ids, published for the others to cancel.
  std::vector<std::atomic<std::uint64_t>> shared_ids(kJobs);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < kJobs; ++j) {
        const std::uint64_t id = loader->submit({JobRequest::Analyse{material->content_hash}});
        // Each thread appends to its own inner vector and the outer one is already at full size,
        // so no lock is needed.
        ids[static_cast<std::size_t>(t)].push_back(id);
        if (t == 0) shared_ids[static_cast<std::size_t>(j)].store(id);
        // Every second job is cancelled right after it is submitted, when it may be queued,
        // running or already done.
        if (j % 2 == 0) loader->cancel(id);
        // Cancel someone else's job too, whatever state it is in.
        if (t > 0) {
          if (const std::uint64_t other = shared_ids[static_cast<std::size_t>(j)].load()) loader->cancel(other);
        }
        loader->job_status(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  int done = 0;
  // Six threads with 150 jobs each must use exactly the ids 1 to 900; the extra element lets an id
  // serve as the index.
  std::vector<bool> seen(kThreads * kJobs + 1, false);
  for (const auto& list : ids) {
    for (const std::uint64_t id : list) {
      ASSERT_GE(id, 1u);
      ASSERT_LE(id, static_cast<std::uint64_t>(kThreads * kJobs));
      EXPECT_FALSE(seen[id]) << "id issued twice: " << id;
      seen[id] = true;
      const JobStatus status = loader->wait(id, kWaitSeconds, 0);
      const bool cancelled = std::holds_alternative<JobStatus::Cancelled>(status.value);
      const bool finished = std::holds_alternative<JobStatus::Done>(status.value);
      EXPECT_TRUE(cancelled || finished) << id << ": " << message_of(status);
      if (finished) ++done;
    }
  }
  // Every job that ended done was run; a job cancelled while queued never was.
  EXPECT_GE(analysed.load(), done);
  EXPECT_LE(analysed.load(), kThreads * kJobs);
}

TEST(MaterialLoader, UnknownIdsAndTheFirstId) {
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  EXPECT_EQ(message_of(loader->job_status(0)), "unknown job");
  EXPECT_EQ(message_of(loader->job_status(1)), "unknown job");
  // An import without files still gets an id. Its failure is reported through the job's status,
  // not by submit.
  EXPECT_EQ(loader->submit({JobRequest::ImportFiles{{ImportAs::Recording{}}, {}, 0}}), 1u);
  EXPECT_EQ(loader->submit({JobRequest::ImportFiles{{ImportAs::Recording{}}, {}, 0}}), 2u);
  EXPECT_EQ(message_of(loader->job_status(3)), "unknown job");
  loader->cancel(12345);  // ignored
}

TEST(MaterialLoader, EachRequestKindGivesItsText) {
  LoaderFolder folder;
  const std::string short_file = folder.wav_file("short.wav", 100);
  const std::string frames_file = folder.wav_file("frames.wav", 4096);
  const std::string text_file = folder.write("notes.txt", Bytes{'h', 'i'});
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef held = recording_material(0.5f);
  loader->load_table()->insert(held, std::nullopt, false);
  MaterialHash absent;
  // A hash that no material in this test has, for the cases that must find nothing.
  absent.bytes.fill(7);

  struct Case {
    const char* what;
    JobRequest request;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nothing to import", {JobRequest::ImportFiles{{ImportAs::ZoneSet{}}, {}, 0}}, "unreadable: nothing to import"},
      {"analyse an absent hash", {JobRequest::Analyse{absent}}, "unreadable: that Material is not in the cache"},
      {"analyse without an analyser", {JobRequest::Analyse{held->content_hash}},
       "unreadable: no analyser is installed"},
      {"relink in no folders",
       {JobRequest::Relink{RelinkTarget{std::nullopt, "Kick 01.wav", absent}, kRelinkRecording, {}}},
       "unreadable: Kick 01.wav was not found in the folders searched (0 near misses offered)"},
      {"relink from no roots", {JobRequest::RelinkFromRoots{"snare.aif", absent}},
       "unreadable: snare.aif was not found in the folders searched (0 near misses offered)"},
      {"a Table of whole frames from a length that is not whole",
       {JobRequest::ImportFiles{{ImportAs::TableFromOne{{2, 0}}}, {short_file}, 0}},
       "unreadable: 100 samples is not a whole number of 2,048-sample frames"},
      {"a layout that does not exist",
       {JobRequest::ImportFiles{{ImportAs::TableFromOne{{7, 0}}}, {frames_file}, 0}},
       "unreadable: table layout 7 is not known"},
      {"one of several files fails: its name leads",
       {JobRequest::ImportFiles{{ImportAs::TableFromMany{}}, {frames_file, text_file}, 0}},
       "unreadable: notes.txt: "},
  };
  for (const Case& c : cases) {
    const std::uint64_t id = loader->submit(c.request);
    const std::string text = message_of(loader->wait(id, kWaitSeconds, 0));
    // Only the start is compared, because the last case's text goes on with the reader's own
    // reason after the file name.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.what;
  }
}

TEST(MaterialLoader, BuildsEachImportKind) {
  LoaderFolder folder;
  const std::string frames_file = folder.wav_file("pad.wav", 4096, 3);
  const fs::path many = folder.path() / "Strings Set";
  // Different seeds make three different files, and each is expected to become one frame.
  for (int i = 0; i < 3; ++i) folder.wav_file("Strings Set/cycle" + std::to_string(i) + ".wav", 600, 10 + i);
  folder.write("Strings Set/readme.txt", Bytes{'x'});
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());

  const MaterialRef recording = material_of(
      loader->wait(loader->submit({JobRequest::ImportFiles{{ImportAs::Recording{}}, {frames_file}, 0}}),
                   kWaitSeconds, 0));
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->kind(), MaterialKind::Recording);
  EXPECT_EQ(loader->load_table()->get(recording->content_hash)->located_path, frames_file);

  struct TableCase {
    TableLayout layout;
    std::uint32_t frames;
  };
  // The file has 4096 samples: the first layout asks for 4 frames, and the second cuts whole
  // frames of 2048 samples, which gives 4096 / 2048 = 2.
  for (const TableCase& c : {TableCase{{0, 4}, 4}, TableCase{{2, 0}, 2}}) {
    const MaterialRef table = material_of(loader->wait(
        loader->submit({JobRequest::ImportFiles{{ImportAs::TableFromOne{c.layout}}, {frames_file}, 0}}),
        kWaitSeconds, 0));
    ASSERT_NE(table, nullptr) << int{c.layout.kind};
    ASSERT_EQ(table->kind(), MaterialKind::Table);
    EXPECT_EQ(table->table()->frames, c.frames) << int{c.layout.kind};
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(table->description.rfind("Imported from pad", 0), 0u) << table->description;
  }

  const MaterialRef from_many = material_of(loader->wait(
      loader->submit({JobRequest::ImportFiles{{ImportAs::TableFromMany{}}, {many.string()}, 0}}), kWaitSeconds, 0));
  ASSERT_NE(from_many, nullptr);
  EXPECT_EQ(from_many->table()->frames, 3u);  // the text file does not count
  // The folder was passed as the only path, and the Table takes its name.
  EXPECT_EQ(from_many->name, "Strings Set");
  EXPECT_EQ(from_many->description, "Imported 3 files as a Table, a file a frame");
}

// Decodes without a loader, so a test knows a file's content hash while the loader's table is
// still empty. A failed decode is recorded and gives a default hash.
MaterialHash decoded_hash(const std::string& path) {
  PlainJobContext job;
  auto decoded = decode_recording(path, kLoaderLimits, 0, job);
  EXPECT_TRUE(decoded.has_value()) << path;
  return decoded ? decoded->content_hash : MaterialHash{};
}

TEST(MaterialLoader, RelinksFindMovedFilesByContent) {
  LoaderFolder folder;
  // Both files have 4096 samples, so length alone cannot tell them apart, and the name asked for
  // later belongs to the wrong one. Only the content hash picks this file.
  const std::string moved = folder.wav_file("moved/Renamed Take.wav", 4096, 5);
  folder.wav_file("moved/deep/Kick.wav", 4096, 6);  // same name, other samples
  const MaterialHash hash = decoded_hash(moved);
  const fs::path roots = folder.path() / "moved";
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  // These roots serve RelinkFromRoots, which carries no folders; the Relink requests bring their
  // own list.
  loader->set_search_roots({roots});

  // By length, under another name: stored as a Recording at the found path.
  const MaterialRef recording = material_of(loader->wait(
      loader->submit({JobRequest::Relink{RelinkTarget{4096, "Kick.wav", hash}, kRelinkRecording, {roots}}}),
      kWaitSeconds, 0));
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->content_hash, hash);
  // Compared as paths rather than as strings, so a different separator does not count as a
  // difference.
  EXPECT_EQ(fs::path(loader->load_table()->get(hash)->located_path.value_or("")), fs::path(moved));

  // A Table is rebuilt from the found file in whole frames.
  const MaterialRef table = material_of(loader->wait(
      loader->submit({JobRequest::Relink{RelinkTarget{4096, "Kick.wav", hash}, kRelinkTable, {roots}}}),
      kWaitSeconds, 0));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->kind(), MaterialKind::Table);
  EXPECT_EQ(table->table()->frames, 2u);
  EXPECT_EQ(table->description.rfind("Relocated from a file", 0), 0u) << table->description;
  // The rebuilt Table has a content hash of its own, so its entry is looked up by that and not by
  // the recording's hash.
  EXPECT_EQ(fs::path(loader->load_table()->get(table->content_hash)->located_path.value_or("")), fs::path(moved));

  // From the search roots, by name only: the decoy is the one near miss.
  EXPECT_EQ(message_of(loader->wait(loader->submit({JobRequest::RelinkFromRoots{"Kick.wav", hash}}), kWaitSeconds, 0)),
            "unreadable: Kick.wav was not found in the folders searched (1 near misses offered)");
  // The name is matched without regard to case. The result must be the very material the first
  // relink stored, not an equal copy.
  EXPECT_EQ(material_of(loader->wait(loader->submit({JobRequest::RelinkFromRoots{"renamed take.WAV", hash}}),
                                     kWaitSeconds, 0)),
            recording);
}

TEST(MaterialLoader, AZoneSetSharesTheRecordingsTheTableHolds) {
  LoaderFolder folder;
  const std::string a = folder.wav_file("kit/C3.wav", 800, 1);
  folder.wav_file("kit/G3.wav", 800, 2);
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  // One of the two files is loaded beforehand; the import of the folder must then reuse that
  // object.
  const MaterialRef loaded = material_of(loader->wait(loader->submit({JobRequest::LoadFile{a}}), kWaitSeconds, 0));
  ASSERT_NE(loaded, nullptr);

  const std::string kit = (folder.path() / "kit").string();
  const MaterialRef zone_set = material_of(
      loader->wait(loader->submit({JobRequest::ImportFiles{{ImportAs::ZoneSet{}}, {kit}, 0}}), kWaitSeconds, 0));
  ASSERT_NE(zone_set, nullptr);
  ASSERT_EQ(zone_set->kind(), MaterialKind::ZoneSet);
  const auto& recordings = zone_set->zone_set()->recordings;
  ASSERT_EQ(recordings.size(), 2u);
  // Compares pointers, so an equal copy would not pass. Either position will do, as the order of
  // the recordings is not what is tested.
  EXPECT_TRUE(recordings[0] == loaded || recordings[1] == loaded);
  const auto entry = loader->load_table()->get(zone_set->content_hash);
  ASSERT_TRUE(entry.has_value());
  // A set built from several files has no single file to point to.
  EXPECT_EQ(entry->located_path, std::nullopt);
}

TEST(MaterialLoader, TableFromManyTakesAtMost256Files) {
  LoaderFolder folder;
  // The names run from 1000.wav to 1256.wav, which makes 257 audio files, one over the limit. The
  // text file added next must not be counted, or the message would say 258.
  for (int i = 0; i < 257; ++i) folder.wav_file("f/" + std::to_string(1000 + i) + ".wav", 40, i);
  folder.write("f/zz.txt", Bytes{'x'});
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const fs::path many = folder.path() / "f";
  EXPECT_EQ(message_of(loader->wait(
                loader->submit({JobRequest::ImportFiles{{ImportAs::TableFromMany{}}, {many.string()}, 0}}),
                kWaitSeconds, 0)),
            "over a limit: 257 files is over the 256 frames of a Table");
  fs::remove(many / "1000.wav");
  const MaterialRef table = material_of(loader->wait(
      loader->submit({JobRequest::ImportFiles{{ImportAs::TableFromMany{}}, {many.string()}, 0}}), kWaitSeconds, 0));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->table()->frames, 256u);
}

TEST(MaterialLoader, AFailedBuildIsLoggedWithItsPath) {
  struct Capture final : common::LogSink {
    bool enabled(common::LogLevel, std::string_view) const override { return true; }
    void write(const common::LogEvent& event) override {
      // Events may arrive from the loader thread as well as from this one.
      std::lock_guard<std::mutex> lock(mutex);
      for (const common::LogField& field : event.fields) {
        // The field is only a view, so its text is copied into a string that lasts until the
        // comparison.
        if (field.name == "path") paths.emplace_back(std::get<std::string_view>(field.value));
      }
    }
    std::mutex mutex;
    std::vector<std::string> paths;
  } capture;
  LoaderFolder folder;
  const std::string missing = (folder.path() / "gone.wav").string();
  // The sink is set before the loader starts and taken away after the loader has gone out of
  // scope, so `capture` is still alive for whatever the loader logs.
  common::install_log_sink(&capture);
  {
    auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
    loader->wait(loader->submit({JobRequest::LoadFile{missing}}), kWaitSeconds, 0);
  }
  common::install_log_sink(nullptr);
  // Comparing the whole list also checks that the path is logged once and not repeated.
  EXPECT_EQ(capture.paths, std::vector<std::string>{missing});
}

TEST(MaterialLoader, ADonePolledTwiceGivesTheMaterialWhileSomeoneHoldsIt) {
  LoaderFolder folder;
  const std::string file = folder.wav_file("one.wav", 300);
  {
    auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
    const std::uint64_t id = loader->submit({JobRequest::LoadFile{file}});
    const MaterialRef first = material_of(loader->wait(id, kWaitSeconds, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(material_of(loader->job_status(id)), first);  // the table still holds it
  }
  {
    // A table with no room lets every material go once the job is done.
    auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>(0));
    const std::uint64_t id = loader->submit({JobRequest::LoadFile{file}});
    MaterialRef first = material_of(loader->wait(id, kWaitSeconds, 0));
    ASSERT_NE(first, nullptr);
    // The budget of 0 has already been applied when wait returns, so the table is not what keeps
    // the material alive here.
    EXPECT_EQ(loader->load_table()->size(), 0u);
    EXPECT_EQ(material_of(loader->job_status(id)), first);  // we hold it
    first.reset();
    // Once a Done has been answered, the job does not keep the material alive by itself. With our
    // reference gone there is no holder left, and the same id now answers with a message.
    EXPECT_EQ(message_of(loader->job_status(id)), "the Material has since been dropped from the cache");
  }
}

TEST(MaterialLoader, CancellingADoneJobReleasesItsMaterialOnTheLoaderThread) {
  // No room in the table: once the analysis is stored the entry is
  // evicted, and the job's result slot is the material's last holder.
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>(0));
  std::atomic<std::thread::id> loader_thread{};
  std::atomic<std::thread::id> freed_on{};
  std::atomic<bool> freed{false};
  // The deleter notes its thread and raises `freed` last, so whoever sees `freed` set can rely on
  // `freed_on` and on the material being gone.
  const auto note_free = [&](const Material* material) {
    freed_on.store(std::this_thread::get_id());
    std::default_delete<const Material>()(material);
    freed.store(true);
  };
  const MaterialRef template_material = recording_material(0.5f, 32);
  const MaterialHash hash = template_material->content_hash;
  // A copy is inserted, wrapped with the noting deleter, so `template_material` does not share
  // ownership of it. The temporary reference ends with this statement and leaves the table as the
  // only holder.
  loader->load_table()->insert(
      MaterialRef(std::make_unique<const Material>(*template_material).release(), note_free), std::nullopt, false);
  loader->set_analyser([&](const Material&) {
    loader_thread.store(std::this_thread::get_id());
    return SoundAnalysis{};
  });

  const std::uint64_t id = loader->submit({JobRequest::Analyse{hash}});
  // Waiting for the job behind it lets this one finish without a poll.
  const std::uint64_t after = loader->submit({JobRequest::ImportFiles{{ImportAs::Recording{}}, {}, 0}});
  // Polling `id` itself would hand its result to us and empty the slot. The later job can end only
  // after this one, so waiting for it is enough.
  loader->wait(after, kWaitSeconds, 0);
  EXPECT_EQ(loader->load_table()->size(), 0u);
  // The table is empty by now, so a material not yet freed must be held by the finished job.
  EXPECT_FALSE(freed.load());

  loader->cancel(id);
  // The release happens on another thread at some later moment, so this polls every millisecond,
  // for 10,000 rounds at most.
  for (int i = 0; i < 10'000 && !freed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(freed.load());
  EXPECT_EQ(freed_on.load(), loader_thread.load());
  // A cancel that dropped the last reference itself would run the deleter on the calling thread.
  EXPECT_NE(freed_on.load(), std::this_thread::get_id());
  EXPECT_EQ(message_of(loader->job_status(id)), "the Material has since been dropped from the cache");
}

TEST(MaterialLoader, AThrowingBuildFailsOnlyItsJob) {
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef held = recording_material(0.75f);
  loader->load_table()->insert(held, std::nullopt, false);
  std::atomic<int> calls{0};
  loader->set_analyser([&calls](const Material&) -> SoundAnalysis {
    // fetch_add returns the count before the addition, so the first run throws and the later ones
    // succeed.
    if (calls.fetch_add(1) == 0) throw std::runtime_error("analysis broke");
    return SoundAnalysis{};
  });
  const std::uint64_t first = loader->submit({JobRequest::Analyse{held->content_hash}});
  const std::uint64_t second = loader->submit({JobRequest::Analyse{held->content_hash}});
  EXPECT_EQ(message_of(loader->wait(first, kWaitSeconds, 0)), "the job panicked");
  // The loader thread has to survive the exception, or this second job would never be done.
  EXPECT_EQ(material_of(loader->wait(second, kWaitSeconds, 0)), held);
  // The stored analysis can only come from the second job, since the first one threw before it had
  // a result.
  EXPECT_NE(loader->load_table()->analysis(held->content_hash), nullptr);
}

TEST(MaterialLoader, QueuedRunningAndCancelled) {
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef held = recording_material(0.125f);
  loader->load_table()->insert(held, std::nullopt, false);
  AnalyserGate gate;
  loader->set_analyser(gate.analyser());

  const std::uint64_t running = loader->submit({JobRequest::Analyse{held->content_hash}});
  // From here the loader thread is parked in the first job, so the two submitted next are sure to
  // stay queued.
  gate.wait_entered();
  const std::uint64_t queued = loader->submit({JobRequest::Analyse{held->content_hash}});
  const std::uint64_t kept = loader->submit({JobRequest::Analyse{held->content_hash}});

  const JobStatus status = loader->job_status(running);
  ASSERT_TRUE(std::holds_alternative<JobStatus::Running>(status.value));
  EXPECT_FLOAT_EQ(std::get<JobStatus::Running>(status.value).progress, 0.05f);
  // A time-out of 0 answers the first status polled.
  EXPECT_TRUE(std::holds_alternative<JobStatus::Queued>(loader->wait(queued, 0, 0).value));
  // When the time runs out, the answer is the state the job is in, not an error.
  EXPECT_TRUE(std::holds_alternative<JobStatus::Queued>(loader->wait(queued, 0, 20'000'000).value));

  loader->cancel(queued);
  // A queued job is cancelled at once, while the loader thread is still held in the gate.
  EXPECT_TRUE(std::holds_alternative<JobStatus::Cancelled>(loader->wait(queued, 0, 0).value));
  loader->cancel(running);  // seen after the build: its result is dropped
  gate.release();
  EXPECT_TRUE(std::holds_alternative<JobStatus::Cancelled>(loader->wait(running, kWaitSeconds, 0).value));
  EXPECT_EQ(material_of(loader->wait(kept, kWaitSeconds, 0)), held);
  // The two runs are those of `running`, whose result was dropped, and of `kept`.
  EXPECT_EQ(gate.runs, 2);  // the job cancelled while queued never ran
}

TEST(MaterialLoader, StoppingEndsQueuedJobsAndRefusesNewOnes) {
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef held = recording_material(0.3f);
  loader->load_table()->insert(held, std::nullopt, false);
  AnalyserGate gate;
  loader->set_analyser(gate.analyser());
  const std::uint64_t running = loader->submit({JobRequest::Analyse{held->content_hash}});
  gate.wait_entered();
  const std::uint64_t queued = loader->submit({JobRequest::Analyse{held->content_hash}});
  // stop runs on a thread of its own, so this one stays free to open the gate that the loader
  // thread is waiting at.
  std::thread stopper([&loader] { loader->stop(); });
  while (!loader->stopping()) std::this_thread::yield();
  // Opened only after stopping() has turned true, so the build is certain to finish with the stop
  // already requested.
  gate.release();
  stopper.join();
  // The stop flag reaches every build still to finish as a cancel.
  EXPECT_TRUE(std::holds_alternative<JobStatus::Cancelled>(loader->job_status(running).value));
  EXPECT_TRUE(std::holds_alternative<JobStatus::Cancelled>(loader->job_status(queued).value));
  // After the stop, submit still returns an id, and the refusal is read from that job's status.
  const std::uint64_t late = loader->submit({JobRequest::Analyse{held->content_hash}});
  EXPECT_EQ(message_of(loader->job_status(late)), "the loader has stopped");
}

// Removes first: the Windows build's copy_file refuses to overwrite.
void loader_replace_file(const std::string& from, const std::string& to) {
  fs::remove(to);
  fs::copy_file(from, to);
}

TEST(MaterialLoader, AnUnchangedFileIsNotDecodedTwiceAndATouchedOneIs) {
  LoaderFolder folder;
  const std::string file = folder.wav_file("loop.wav", 500, 1);
  auto loader = MaterialLoader::start(std::make_shared<MaterialLoadTable>());
  const MaterialRef first =
      material_of(loader->wait(loader->submit({JobRequest::LoadFile{file}}), kWaitSeconds, 0));
  ASSERT_NE(first, nullptr);

  // Same size and time, other bytes: only a decode would notice.
  const auto stamp = fs::last_write_time(file);
  // Keeps the original bytes for the second half of the test, as the file is overwritten below.
  fs::copy_file(file, file + ".keep");
  const std::string other_path = folder.wav_file("other.wav", 500, 99);
  loader_replace_file(other_path, file);
  fs::last_write_time(file, stamp);
  // Getting the old material for new bytes is what is expected here: both files have 500 frames
  // and so the same size, and the time was put back.
  EXPECT_EQ(material_of(loader->wait(loader->submit({JobRequest::LoadFile{file}}), kWaitSeconds, 0)), first);

  // Touched, content unchanged: decoded once more, then known again.
  loader_replace_file(file + ".keep", file);
  fs::last_write_time(file, stamp + std::chrono::seconds(3));
  // The new time forces a decode, but its hash equals the one already held, so the first material
  // comes back instead of a second copy.
  EXPECT_EQ(material_of(loader->wait(loader->submit({JobRequest::LoadFile{file}}), kWaitSeconds, 0)), first);
  // The entry must have taken over the new time, or each later load of this file would decode it
  // again.
  EXPECT_EQ(loader->load_table()->find_unchanged_file(file), first);

  loader_replace_file(other_path, file);
  // The time differs from the original and from the +3 seconds recorded last, so the file counts
  // as changed again.
  fs::last_write_time(file, stamp + std::chrono::seconds(5));
  const MaterialRef touched =
      material_of(loader->wait(loader->submit({JobRequest::LoadFile{file}}), kWaitSeconds, 0));
  ASSERT_NE(touched, nullptr);
  EXPECT_NE(touched->content_hash, first->content_hash);
  EXPECT_EQ(fs::path(loader->load_table()->get(touched->content_hash)->located_path.value_or("")), fs::path(file));
}

TEST(MaterialLoader, InternInTableSharesEqualContent) {
  MaterialLoadTable table;
  const MaterialRef held = recording_material(0.5f);
  table.insert(held, std::nullopt, false);

  // A separate copy with an equal hash; interning it must return the held object and drop this
  // one.
  Material same = *held;
  EXPECT_EQ(intern_in_table(table, std::move(same), "a.wav"), held);
  const MaterialRef other = recording_material(0.25f);
  // Nothing equal is held, so the result is a new object around the passed material. Storing it
  // remains the caller's step.
  const MaterialRef fresh = intern_in_table(table, Material(*other), "b.wav");
  EXPECT_NE(fresh, held);
  EXPECT_EQ(fresh->content_hash, other->content_hash);
  EXPECT_EQ(table.size(), 1u);  // interning stores nothing
}

TEST(TableLayout, KindsNameTheirCuts) {
  EXPECT_EQ(table_cut_of_layout(0), TableCut::Slices);
  EXPECT_EQ(table_cut_of_layout(1), TableCut::Cycles);
  EXPECT_EQ(table_cut_of_layout(2), TableCut::Frames);
  // The first kind past the known ones gives no cut, in line with the "not known" message for
  // layout 7 above.
  EXPECT_EQ(table_cut_of_layout(3), std::nullopt);
}

}  // namespace
}  // namespace pellam
