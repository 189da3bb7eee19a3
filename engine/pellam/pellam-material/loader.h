#pragma once
// The material loader: one process-wide worker thread,
// "pellam-material-loader", that runs material builds one at a time in
// submission order. A caller submits a request, gets a job id at once and
// polls the job's status; every material built is kept in the load table
// under its hash. Submitting never blocks; polling costs an atomic read.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-material/load_table.h"
#include "engine/pellam/pellam-material/locate.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/table.h"

namespace pellam {

// How one Recording is cut into a Table. Kind 0: `parameter` equal frames;
// kind 1: frames at the Recording's pitch; kind 2: whole 2,048-sample
// frames. The parameter is handed to the cut unchanged.
struct TableLayout {
  std::uint8_t kind = 0;
  std::uint64_t parameter = 0;
  friend bool operator==(const TableLayout&, const TableLayout&) = default;
};

// The cut a layout kind names; none for a kind that is not 0, 1 or 2.
std::optional<TableCut> table_cut_of_layout(std::uint8_t kind);

// What dropped files become.
struct ImportAs {
  struct TableFromOne {
    TableLayout layout;
    friend bool operator==(const TableFromOne&, const TableFromOne&) = default;
  };
  struct Recording {
    friend bool operator==(const Recording&, const Recording&) = default;
  };
  struct ZoneSet {
    friend bool operator==(const ZoneSet&, const ZoneSet&) = default;
  };
  struct TableFromMany {
    friend bool operator==(const TableFromMany&, const TableFromMany&) = default;
  };

  std::variant<TableFromOne, Recording, ZoneSet, TableFromMany> value;
  friend bool operator==(const ImportAs&, const ImportAs&) = default;
};

// The relink kind flag of a Table; any other value means a Recording.
inline constexpr std::uint8_t kRelinkTable = 0;
inline constexpr std::uint8_t kRelinkRecording = 0xFF;

struct JobRequest {
  // Decode one audio file as a Recording.
  struct LoadFile {
    std::string path;
  };
  // Run the analyser on a material already in the load table.
  struct Analyse {
    MaterialHash hash;
  };
  // Find a missing Recording in the loader's search folders.
  struct RelinkFromRoots {
    std::string name;
    MaterialHash hash;
  };
  // Find a missing material in these folders and rebuild it.
  struct Relink {
    RelinkTarget target;
    std::uint8_t kind = kRelinkRecording;
    std::vector<std::filesystem::path> folders;
  };
  // Build a new material from dropped files or folders (UTF-8 paths).
  struct ImportFiles {
    ImportAs as;
    std::vector<std::string> files;
    std::uint64_t bytes_counted = 0;
  };

  std::variant<LoadFile, Analyse, RelinkFromRoots, Relink, ImportFiles> value;
};

enum class JobState : std::uint8_t { Queued = 0, Running = 1, Done = 2, Failed = 3, Cancelled = 4 };

// The status texts a poll can give besides a build's own failure text.
inline constexpr std::string_view kUnknownJobText = "unknown job";
inline constexpr std::string_view kLostResultText = "lost result";
inline constexpr std::string_view kFailedText = "failed";
inline constexpr std::string_view kDroppedFromCacheText = "the Material has since been dropped from the cache";
inline constexpr std::string_view kJobPanickedText = "the job panicked";
inline constexpr std::string_view kLoaderStoppedText = "the loader has stopped";

struct JobStatus {
  struct Queued {};
  struct Running {
    float progress = 0.0f;
  };
  struct Done {
    MaterialRef material;
  };
  struct Cancelled {};
  struct Message {
    std::string text;
  };

  std::variant<Queued, Running, Done, Cancelled, Message> value;

  // Queued or Running: the job has not ended yet.
  bool pending() const {
    return std::holds_alternative<Queued>(value) || std::holds_alternative<Running>(value);
  }
};

// One job, shared by the job table, the loader thread and pollers.
class JobRecord {
 public:
  JobState state() const { return static_cast<JobState>(state_.load(std::memory_order_acquire)); }
  float progress() const { return progress_.load(std::memory_order_relaxed); }
  bool cancel_requested() const { return cancel_requested_.load(std::memory_order_acquire); }

  void set_progress(float fraction);
  void request_cancel() { cancel_requested_.store(true, std::memory_order_release); }
  // One compare-and-set on the state byte; true when this caller moved it.
  bool transition(JobState from, JobState to);

  void finish(MaterialRef material);
  void finish(const MaterialError& error);
  void fail(std::string text);

  // The first poll's strong reference, else null.
  MaterialRef take_result();
  // Done with its material, or the status text of a done job that has none.
  JobStatus done_status();
  JobStatus failed_status() const;

 private:
  using Outcome = std::variant<std::weak_ptr<const Material>, std::string>;

  mutable common::PoisonMutex<std::optional<Outcome>> outcome_;
  common::PoisonMutex<MaterialRef> result_;
  std::atomic<float> progress_{0.0f};
  std::atomic<std::uint8_t> state_{static_cast<std::uint8_t>(JobState::Queued)};
  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> has_result_{false};
};

// Where a job id lives in the job table.
struct JobSlot {
  std::size_t bucket = 0;
  std::size_t index = 0;
  friend bool operator==(const JobSlot&, const JobSlot&) = default;
};

// Append-only table of job records indexed by id, never locked as a whole:
// bucket b holds 16 * 2^b slots and is made on first use by one
// compare-and-swap, so records never move and a poller reads one while a
// submitter appends.
class JobTable {
 public:
  static constexpr std::size_t kBuckets = 24;
  static constexpr std::uint64_t kLastId = 16 * ((std::uint64_t{1} << kBuckets) - 1);

  JobTable() = default;
  ~JobTable();
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // None for id 0 and ids past the last bucket.
  static std::optional<JobSlot> slot_of(std::uint64_t id);

  // Sets the id's slot once; false when the table has no slot for it.
  bool store(std::uint64_t id, std::shared_ptr<JobRecord> record);
  std::shared_ptr<JobRecord> find(std::uint64_t id) const;

  // How many buckets have been made (for tests).
  std::size_t buckets_made() const;

 private:
  struct Slot {
    std::shared_ptr<JobRecord> record;
    std::atomic<bool> filled{false};
  };
  Slot* bucket(std::size_t b, bool make);

  std::array<std::atomic<Slot*>, kBuckets> buckets_{};
};

// Takes a Material and gives its analysis; runs on the loader thread.
using MaterialAnalyser = std::function<SoundAnalysis(const Material&)>;

// The id submit gives when the job table is full.
inline constexpr std::uint64_t kNoJobId = 0xFFFF'FFFF'FFFF'FFFF;

class MaterialLoader {
 public:
  // Starts the loader thread. The loader stops when the handle is destroyed.
  static std::unique_ptr<MaterialLoader> start(std::shared_ptr<MaterialLoadTable> table);
  ~MaterialLoader();
  MaterialLoader(const MaterialLoader&) = delete;
  MaterialLoader& operator=(const MaterialLoader&) = delete;

  void set_analyser(MaterialAnalyser analyser);
  void set_search_roots(std::vector<std::filesystem::path> roots);

  // Never blocks.
  std::uint64_t submit(JobRequest request);
  JobStatus job_status(std::uint64_t id) const;
  // Polls every 2 ms until the job has ended or the time-out has passed;
  // gives the last status.
  JobStatus wait(std::uint64_t id, std::uint64_t seconds, std::uint32_t nanoseconds) const;
  void cancel(std::uint64_t id);
  // Cancels what runs, serves no further job and joins the thread.
  void stop();
  // Whether stop has been asked for.
  bool stopping() const;

  const std::shared_ptr<MaterialLoadTable>& load_table() const;

  struct Shared;
  struct Channel;

 private:
  // Only start makes a loader.
  struct StartKey {
    explicit StartKey() = default;
  };

 public:
  explicit MaterialLoader(StartKey) {}

 private:

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Channel> channel_;
  common::PoisonMutex<std::optional<std::thread>> thread_;
  std::atomic<std::uint64_t> next_id_{1};
};

// The loader's interning for a zone-set import: the table's material with
// the Recording's hash if it holds one, else the Recording made shared.
// Stores nothing.
MaterialRef intern_in_table(const MaterialLoadTable& table, Material recording, std::string_view path);

}  // namespace pellam
