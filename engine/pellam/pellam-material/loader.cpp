/*
 * Runs material jobs (loads, analyses, relinks and imports) one at a time on a background thread
 * and answers callers who poll by job id. A submitted request gets a JobRecord, kept in the
 * JobTable for status calls and sent with the request through the Channel to the thread. There
 * run_import builds the material, puts the outcome into the record and then lets the load table
 * evict to its budget. Handle and thread share the table, the job records, the settings and a stop
 * flag through Shared. Cancelling is cooperative: a running job ends early where its build looks
 * at the context, and stop() makes each context read as cancelled.
 */
#include "engine/pellam/pellam-material/loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "common/poison_shared_mutex.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/zone_import.h"
#include "platform/platform.h"

namespace pellam {

namespace {

constexpr std::string_view kLoaderLogTarget = "pellam_material::loader";

}  // namespace

// A kind from 3 up gives nullopt, which the one-file Table import turns into an error naming the
// kind.
std::optional<TableCut> table_cut_of_layout(std::uint8_t kind) {
  // Kind 0 asks for a number of equal frames and kind 1 for frames at the
  // pitch, which are the Slices and Cycles cuts.
  switch (kind) {
    case 0:
      return TableCut::Slices;
    case 1:
      return TableCut::Cycles;
    case 2:
      return TableCut::Frames;
    default:
      return std::nullopt;
  }
}

// ---- job records -----------------------------------------------------------------------

void JobRecord::set_progress(float fraction) {
  // NaN fails both comparisons and lands on 0.
  const float stored = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  // Relaxed is enough because no other data is read on the strength of the progress value.
  progress_.store(stored, std::memory_order_relaxed);
}

// A single compare-and-exchange, so when the loader (Queued to Running) and a cancel (Queued to
// Cancelled) meet on one job, exactly one gets true and the other must leave the job alone.
bool JobRecord::transition(JobState from, JobState to) {
  auto expected = static_cast<std::uint8_t>(from);
  return state_.compare_exchange_strong(expected, static_cast<std::uint8_t>(to), std::memory_order_acq_rel);
}

// Ends the job with a material. The state is stored last, after the outcome, the result and its
// flag, so that a status call finding Done also finds what done_status needs.
void JobRecord::finish(MaterialRef material) {
  {
    auto outcome = outcome_.lock();
    // The first outcome stays. It is weak, so a finished record does not keep the material in
    // memory once the strong result has been taken, and it is made before the move below empties
    // the argument.
    if (!outcome->has_value()) outcome->emplace(std::weak_ptr<const Material>(material));
  }
  {
    auto slot = result_.lock();
    *slot = std::move(material);
  }
  // The flag says that a result was stored, not that it is still there: it stays true after
  // take_result has emptied the slot.
  has_result_.store(true, std::memory_order_release);
  progress_.store(1.0f, std::memory_order_relaxed);
  state_.store(static_cast<std::uint8_t>(JobState::Done), std::memory_order_release);
}

// A cancelled job gets its state and no outcome text; any other error becomes a failure with the
// error's text.
void JobRecord::finish(const MaterialError& error) {
  if (std::holds_alternative<MaterialError::Cancelled>(error.value)) {
    state_.store(static_cast<std::uint8_t>(JobState::Cancelled), std::memory_order_release);
    return;
  }
  fail(error.to_text());
}

// The text is stored before the state, or a status call could see Failed and find only the general
// failure text. A text or material recorded earlier is not overwritten.
void JobRecord::fail(std::string text) {
  {
    auto outcome = outcome_.lock();
    if (!outcome->has_value()) outcome->emplace(std::move(text));
  }
  state_.store(static_cast<std::uint8_t>(JobState::Failed), std::memory_order_release);
}

// Empties the slot under its lock, so of several callers one gets the strong reference and the
// others get null.
MaterialRef JobRecord::take_result() {
  auto slot = result_.lock();
  return std::exchange(*slot, nullptr);
}

// The first call after Done moves the strong reference out to its caller. Later calls rely on the
// weak one and succeed while somebody, such as the load table, still holds the material; after
// that they report it as dropped from the cache.
JobStatus JobRecord::done_status() {
  std::weak_ptr<const Material> weak;
  {
    auto outcome = outcome_.lock();
    if (!outcome->has_value() || !std::holds_alternative<std::weak_ptr<const Material>>(**outcome)) {
      return {JobStatus::Message{std::string(kLostResultText)}};
    }
    // Copied out so that the outcome lock is released before take_result locks the slot; the two
    // locks are never held together here.
    weak = std::get<std::weak_ptr<const Material>>(**outcome);
  }
  MaterialRef material;
  if (has_result_.load(std::memory_order_acquire)) material = take_result();
  if (!material) material = weak.lock();
  if (!material) return {JobStatus::Message{std::string(kDroppedFromCacheText)}};
  return {JobStatus::Done{std::move(material)}};
}

JobStatus JobRecord::failed_status() const {
  auto outcome = outcome_.lock();
  if (outcome->has_value() && std::holds_alternative<std::string>(**outcome)) {
    return {JobStatus::Message{std::get<std::string>(**outcome)}};
  }
  return {JobStatus::Message{std::string(kFailedText)}};
}

// ---- job table -------------------------------------------------------------------------

JobTable::~JobTable() {
  // Each bucket was released from a unique_ptr to an array when it was published, so it is taken
  // back into one here and freed as an array. Buckets never made are null and free nothing.
  for (std::atomic<Slot*>& bucket : buckets_) {
    std::unique_ptr<Slot[]> owned(bucket.load(std::memory_order_acquire));
  }
}

// Bucket b holds 16 << b slots, so ids 1 to 16 are in bucket 0, 17 to 48 in bucket 1 and 49 to 112
// in bucket 2. For id 49 the group is 48 / 16 + 1 = 4, whose bit width 3 gives bucket 2; that
// bucket starts after 48 ids, so the index is 0. Id 0 and ids above kLastId have no slot.
std::optional<JobSlot> JobTable::slot_of(std::uint64_t id) {
  if (id == 0 || id > kLastId) return std::nullopt;
  const std::uint64_t group = (id - 1) / 16 + 1;
  const auto bucket = static_cast<std::size_t>(std::bit_width(group) - 1);
  const std::uint64_t first = 16 * ((std::uint64_t{1} << bucket) - 1);
  return JobSlot{bucket, static_cast<std::size_t>(id - 1 - first)};
}

// Buckets are added but never moved or resized, so a slot's address stays valid while the table
// grows and readers need no lock. Without make, a bucket not made yet comes back as null.
JobTable::Slot* JobTable::bucket(std::size_t b, bool make) {
  Slot* slots = buckets_[b].load(std::memory_order_acquire);
  if (slots != nullptr || !make) return slots;
  auto fresh = std::make_unique<Slot[]>(std::size_t{16} << b);
  // Two submitters may race to make the same bucket: one wins, the other's
  // copy is dropped and it uses the winner's.
  if (buckets_[b].compare_exchange_strong(slots, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
  // The failed exchange has written the winner's pointer into slots.
  return slots;
}

// False for an id outside the range or a slot already filled. The check and the write are separate
// steps, so two callers must not store under the same id at once; submit keeps to this by drawing
// each id from a counter.
bool JobTable::store(std::uint64_t id, std::shared_ptr<JobRecord> record) {
  const std::optional<JobSlot> at = slot_of(id);
  if (!at) return false;
  Slot& slot = bucket(at->bucket, true)[at->index];
  if (slot.filled.load(std::memory_order_acquire)) return false;
  slot.record = std::move(record);
  // Set after the record is in place: the release here pairs with the acquire in find, which
  // therefore never reads a half-written pointer.
  slot.filled.store(true, std::memory_order_release);
  return true;
}

// Null for an id never stored. A filled slot is not written again, so the record can be copied
// without a lock.
std::shared_ptr<JobRecord> JobTable::find(std::uint64_t id) const {
  const std::optional<JobSlot> at = slot_of(id);
  if (!at) return nullptr;
  const Slot* slots = buckets_[at->bucket].load(std::memory_order_acquire);
  if (slots == nullptr) return nullptr;
  const Slot& slot = slots[at->index];
  if (!slot.filled.load(std::memory_order_acquire)) return nullptr;
  return slot.record;
}

std::size_t JobTable::buckets_made() const {
  return static_cast<std::size_t>(std::count_if(buckets_.begin(), buckets_.end(), [](const std::atomic<Slot*>& b) {
    return b.load(std::memory_order_acquire) != nullptr;
  }));
}

// ---- shared state and channel ------------------------------------------------------------

struct MaterialLoader::Shared {
  std::shared_ptr<MaterialLoadTable> table;
  JobTable jobs;
  // A lock left poisoned is still used: the value is read as it stands.
  common::PoisonSharedMutex<std::vector<std::filesystem::path>> search_roots;
  // Copied at the start of each job, so a job works to one set of limits from beginning to end.
  common::PoisonSharedMutex<MaterialLimits> limits{kLoaderLimits};
  common::PoisonSharedMutex<MaterialAnalyser> analyser;
  // Set once by stop() and never cleared; each job context reads it as a cancel.
  std::atomic<bool> stop{false};
};

// Named, not file-local: the channel that carries them is a member type.
namespace loader_detail {

// The record is the same object the JobTable holds, so what the loader writes there is what status
// calls read.
struct LoaderImportMessage {
  JobRequest request;
  std::shared_ptr<JobRecord> record;
};
// Carries a reference to the loader thread so that it is let go there and not on the thread that
// cancelled.
struct LoaderReleaseMessage {
  MaterialRef material;
};
struct LoaderStopMessage {};
using LoaderMessage = std::variant<LoaderImportMessage, LoaderReleaseMessage, LoaderStopMessage>;

}  // namespace loader_detail

using loader_detail::LoaderImportMessage;
using loader_detail::LoaderMessage;
using loader_detail::LoaderReleaseMessage;
using loader_detail::LoaderStopMessage;

// Unbounded and first in, first out: submitters never wait for the loader.
// A plain mutex, since the condition variable needs one; nothing that can
// throw runs while it is held but the queue's own allocation, which is
// fatal anyway.
struct MaterialLoader::Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<LoaderMessage> queue;
  bool closed = false;

  // False once the receiving end has closed; the message is then dropped
  // by the caller.
  bool send(LoaderMessage& message) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Tested before the move, so a refused message is still whole in the caller's hands.
      if (closed) return false;
      queue.push_back(std::move(message));
    }
    // Sent after the lock is released, so the woken receiver does not at once wait for the mutex.
    ready.notify_one();
    return true;
  }

  LoaderMessage receive() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers spurious wake-ups and messages queued before the wait began.
    ready.wait(lock, [this] { return !queue.empty(); });
    LoaderMessage message = std::move(queue.front());
    queue.pop_front();
    return message;
  }

  // Closes the channel and hands back what was never received.
  std::deque<LoaderMessage> close() {
    // Closing and emptying happen under one lock, so a message is either handed back here or
    // refused by send; none can slip in between and be left unanswered.
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    return std::exchange(queue, {});
  }
};

// ---- the builds ---------------------------------------------------------------------------

namespace {

using LoaderBuildResult = std::expected<MaterialRef, MaterialError>;

// Joins the job's own cancel request and the loader's stop flag into one answer for the build. It
// holds references, so it must not outlive the record or the flag; run_import keeps it on its
// stack for one job.
class LoaderJobContext final : public JobContext {
 public:
  LoaderJobContext(JobRecord& record, const std::atomic<bool>& stop) : record_(record), stop_(stop) {}
  void set_progress(float fraction) override { record_.set_progress(fraction); }
  bool is_cancelled() const override {
    return record_.cancel_requested() || stop_.load(std::memory_order_acquire);
  }

 private:
  JobRecord& record_;
  const std::atomic<bool>& stop_;
};

std::unexpected<MaterialError> loader_failure(MaterialError error) { return std::unexpected(std::move(error)); }

std::unexpected<MaterialError> loader_cancelled() { return std::unexpected(MaterialError::cancelled()); }

MaterialRef share_loaded_material(Material material) { return std::make_shared<const Material>(std::move(material)); }

// Clamps instead of truncating where size_t is narrower than 64 bits: with 32 bits a parameter of
// 4294967296 becomes 4294967295 and not 0.
std::size_t table_frame_parameter(std::uint64_t parameter) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(parameter, std::numeric_limits<std::size_t>::max()));
}

// The work of one job, made anew for each by run_import. Each build looks for a cancel after its
// long steps and before it writes to the load table, so a cancel noticed there leaves the table as
// it was.
class LoaderBuilds {
 public:
  LoaderBuilds(MaterialLoader::Shared& shared, const MaterialLimits& limits, JobContext& job)
      : shared_(shared), table_(*shared.table), limits_(limits), job_(job) {}

  LoaderBuildResult run(const JobRequest& request) {
    // Picks the build overload by the request's type; a new kind of request needs its own overload
    // here.
    return std::visit([this](const auto& kind) { return build(kind); }, request.value);
  }

 private:
  LoaderBuildResult build(const JobRequest::LoadFile& request) {
    // A file whose size and time still match its entry is answered without being decoded.
    if (MaterialRef held = table_.find_unchanged_file(request.path)) return held;
    auto decoded = decode_recording(request.path, limits_, 0, job_);
    if (!decoded) return loader_failure(std::move(decoded.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    return table_.insert_at_path(share_loaded_material(std::move(*decoded)), request.path);
  }

  // The local reference keeps the material alive through the analysis. If its entry is evicted
  // meanwhile, set_analysis drops the analysis, but the job still succeeds with the material.
  LoaderBuildResult build(const JobRequest::Analyse& request) {
    MaterialRef material = table_.material(request.hash);
    if (!material) return loader_failure(MaterialError::unreadable("that Material is not in the cache"));
    MaterialAnalyser analyser;
    {
      // Copied, so the lock is not held while the analyser runs.
      analyser = *shared_.analyser.read();
    }
    if (!analyser) return loader_failure(MaterialError::unreadable("no analyser is installed"));
    job_.set_progress(0.05f);
    SoundAnalysis analysis = analyser(*material);
    // The analyser is handed no job context, so a cancel during its run is first seen here, and
    // the finished analysis is then dropped.
    if (job_.is_cancelled()) return loader_cancelled();
    table_.set_analysis(request.hash, std::make_shared<const SoundAnalysis>(std::move(analysis)));
    job_.set_progress(1.0f);
    return material;
  }

  LoaderBuildResult build(const JobRequest::RelinkFromRoots& request) {
    std::vector<std::filesystem::path> folders;
    {
      // Copied, so that a long search of the folders does not hold up set_search_roots.
      folders = *shared_.search_roots.read();
    }
    return relink_material(RelinkTarget{std::nullopt, request.name, request.hash}, kRelinkRecording, folders);
  }

  LoaderBuildResult build(const JobRequest::Relink& request) {
    return relink_material(request.target, request.kind, request.folders);
  }

  LoaderBuildResult build(const JobRequest::ImportFiles& request) {
    // The import_as overloads that call files.front() depend on this check.
    if (request.files.empty()) return loader_failure(MaterialError::unreadable("nothing to import"));
    return std::visit([&](const auto& as) { return import_as(as, request); }, request.as.value);
  }

  // Finds the file, decodes it and stores it under the path where it was found. For kRelinkTable
  // the decoded Recording is first cut into a Table, and that Table is what gets stored; for any
  // other kind the decoded material is stored as it is.
  LoaderBuildResult relink_material(const RelinkTarget& target, std::uint8_t kind,
                              const std::vector<std::filesystem::path>& folders) {
    const RelinkResult found = relink_search(folders, target, limits_, job_);
    // Asked before the search result is looked at, or a search cut short by a cancel could be
    // reported as a file not found.
    if (job_.is_cancelled()) return loader_cancelled();
    if (!found.found) {
      return loader_failure(MaterialError::unreadable(fmt::format(
          "{} was not found in the folders searched ({} near misses offered)", target.file_name,
          found.near_misses.size())));
    }
    const std::string path = platform::path_to_utf8(*found.found);
    auto decoded = decode_recording(path, limits_, 0, job_);
    if (!decoded) return loader_failure(std::move(decoded.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    if (kind != kRelinkTable) return table_.insert_at_path(share_loaded_material(std::move(*decoded)), path);

    const Recording* recording = decoded->recording();
    if (recording == nullptr) return loader_failure(MaterialError::unreadable("that is not a Recording"));
    auto table = table_from_recording(*recording, TableCut::Frames, 0, decoded->name, "Relocated from a file", 0,
                                      limits_.max_bytes);
    if (!table) return loader_failure(std::move(table.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    return table_.insert_at_path(share_loaded_material(std::move(*table)), path);
  }

  // Takes the first file and decodes it without asking for an unchanged one. If the content is
  // already in the table, insert_at_path answers the held material and the new copy goes.
  LoaderBuildResult import_as(const ImportAs::Recording&, const JobRequest::ImportFiles& request) {
    const std::string& path = request.files.front();
    auto decoded = decode_recording(path, limits_, request.bytes_counted, job_);
    if (!decoded) return loader_failure(std::move(decoded.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    return table_.insert_at_path(share_loaded_material(std::move(*decoded)), path);
  }

  LoaderBuildResult import_as(const ImportAs::ZoneSet&, const JobRequest::ImportFiles& request) {
    const MaterialLoadTable& table = table_;
    // Recordings of the zone set that the table already holds are shared, not duplicated. The
    // table is passed as const, so new ones are not entered in it by this step.
    const InternInTable intern = [&table](Material recording, std::string_view path) {
      return intern_in_table(table, std::move(recording), path);
    };
    auto zone_set = import_zone_set(request.files, limits_, request.bytes_counted, job_, intern);
    if (!zone_set) return loader_failure(std::move(zone_set.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    // Stored without a path, so find_unchanged_file does not lead to a zone set entered here.
    return table_.insert(share_loaded_material(std::move(*zone_set)), std::nullopt, false);
  }

  LoaderBuildResult import_as(const ImportAs::TableFromOne& as, const JobRequest::ImportFiles& request) {
    const std::string& path = request.files.front();
    auto decoded = decode_recording(path, limits_, request.bytes_counted, job_);
    if (!decoded) return loader_failure(std::move(decoded.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    const Recording* recording = decoded->recording();
    if (recording == nullptr) return loader_failure(MaterialError::unreadable("that is not a Recording"));
    const std::optional<TableCut> cut = table_cut_of_layout(as.layout.kind);
    if (!cut) {
      return loader_failure(
          MaterialError::unreadable(fmt::format("table layout {} is not known", as.layout.kind)));
    }
    auto table = table_from_recording(*recording, *cut, table_frame_parameter(as.layout.parameter), decoded->name,
                                      fmt::format("Imported from {}", decoded->name), request.bytes_counted,
                                      limits_.max_bytes);
    if (!table) return loader_failure(std::move(table.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    return table_.insert_at_path(share_loaded_material(std::move(*table)), path);
  }

  // Builds one Table from several files. Dropped folders are replaced in place by their audio
  // files, so b.wav followed by a folder holding a.wav and c.wav gives b.wav, the folder's a.wav,
  // then its c.wav.
  LoaderBuildResult import_as(const ImportAs::TableFromMany&, const JobRequest::ImportFiles& request) {
    std::vector<std::string> paths;
    for (const std::string& dropped : request.files) {
      const std::filesystem::path path = platform::path_from_utf8(dropped);
      std::error_code error;
      // A path that cannot be examined counts as not being a folder and goes on to
      // decode_recording like any file.
      if (!std::filesystem::is_directory(path, error)) {
        paths.push_back(dropped);
        continue;
      }
      auto listed = list_audio_entries(path);
      if (!listed) return loader_failure(std::move(listed.error()));
      for (const std::filesystem::path& entry : *listed) paths.push_back(platform::path_to_utf8(entry));
    }
    // Checked before the first decode, so too large a drop fails without reading a file's audio.
    if (paths.size() > kTableMaxFrames) {
      return loader_failure(
          MaterialError::over_limit(fmt::format("{} files is over the 256 frames of a Table", paths.size())));
    }

    std::vector<MaterialRef> decoded;
    decoded.reserve(paths.size());
    // A running sum handed to each decode, so later files are decoded with the earlier ones
    // counted. Starting at 1000 with files estimated at 400 and 600, the second decode is given
    // 1400 and the sum ends at 2000. The addition saturates, so it cannot wrap round to a small
    // number.
    std::uint64_t bytes = request.bytes_counted;
    for (const std::string& path : paths) {
      if (job_.is_cancelled()) return loader_cancelled();
      auto one = decode_recording(path, limits_, bytes, job_);
      if (!one) return loader_failure(named_failure(path, std::move(one.error())));
      bytes = common::saturating_add_u64(bytes, material_memory_estimate(*one));
      decoded.push_back(share_loaded_material(std::move(*one)));
    }
    if (job_.is_cancelled()) return loader_cancelled();

    // These are plain pointers into the materials in decoded, which must stay alive until the
    // Table has been built.
    const std::vector<const Recording*> recordings = recordings_of(decoded);
    auto table = table_from_recordings(recordings, table_name_of(request.files.front()),
                                       fmt::format("Imported {} files as a Table, a file a frame", decoded.size()),
                                       request.bytes_counted, limits_.max_bytes);
    if (!table) return loader_failure(std::move(table.error()));
    if (job_.is_cancelled()) return loader_cancelled();
    return table_.insert_at_path(share_loaded_material(std::move(*table)), request.files.front());
  }

  // The folder's entries with an audio suffix, top level only, in path
  // order.
  static std::expected<std::vector<std::filesystem::path>, MaterialError> list_audio_entries(
      const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // A failed open or step ends the loop with the error set, and the check after it then rejects
    // the whole listing instead of importing part of a folder.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      const std::string name = platform::path_to_utf8(it->path().filename());
      if (is_audio_suffix(name)) entries.push_back(it->path());
    }
    if (error) {
      return std::unexpected(
          MaterialError::unreadable(fmt::format("{}: {}", platform::path_to_utf8(folder), error.message())));
    }
    // Directory iteration has no set order; sorting makes the same folder give the same sequence
    // each time.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // One of several files failed: its name goes before a message the user
  // reads, so they can tell which dropped file is at fault.
  static MaterialError named_failure(const std::string& path, MaterialError error) {
    // The file name alone goes in front, not the whole path. Errors of other kinds, such as a
    // cancel, pass through unchanged.
    const std::string name = platform::path_to_utf8(platform::path_from_utf8(path).filename());
    if (auto* unreadable = std::get_if<MaterialError::Unreadable>(&error.value)) {
      unreadable->message = fmt::format("{}: {}", name, unreadable->message);
    } else if (auto* over = std::get_if<MaterialError::OverLimit>(&error.value)) {
      over->message = fmt::format("{}: {}", name, over->message);
    }
    return error;
  }

  // A file's stem, a dropped folder's whole name, else "Table".
  static std::string table_name_of(const std::string& first) {
    std::filesystem::path path = platform::path_from_utf8(first);
    // A path ending in a separator has no file name: "kicks/" becomes "kicks" here. The folder
    // test then matters for dots, since a folder "kit.v2" keeps its whole name while a file
    // "kit.wav" gives "kit".
    if (!path.has_filename()) path = path.parent_path();
    std::error_code error;
    const std::filesystem::path name =
        std::filesystem::is_directory(path, error) ? path.filename() : path.stem();
    std::string text = platform::path_to_utf8(name);
    return text.empty() ? std::string("Table") : text;
  }

  MaterialLoader::Shared& shared_;
  MaterialLoadTable& table_;
  const MaterialLimits& limits_;
  JobContext& job_;
};

// What a failed build's log line names.
std::string request_subject(const JobRequest& request) {
  struct Subject {
    std::string operator()(const JobRequest::LoadFile& r) const { return r.path; }
    std::string operator()(const JobRequest::Analyse& r) const { return r.hash.to_text(); }
    std::string operator()(const JobRequest::RelinkFromRoots& r) const { return r.name; }
    std::string operator()(const JobRequest::Relink& r) const { return r.target.file_name; }
    std::string operator()(const JobRequest::ImportFiles& r) const {
      // An import with no files still reaches the log after it fails, and front() on an empty list
      // would be undefined. Three files give the first path followed by "(and 2 more)".
      if (r.files.empty()) return {};
      if (r.files.size() == 1) return r.files.front();
      return fmt::format("{} (and {} more)", r.files.front(), r.files.size() - 1);
    }
  };
  return std::visit(Subject{}, request.value);
}

void log_failed_build(const JobRequest& request, std::string_view text) {
  const std::string subject = request_subject(request);
  common::log_warn(kLoaderLogTarget, "material build failed", {{"path", subject}, {"error", text}});
}

// Takes one job from Queued to its final state. Exceptions other than running out of memory stop
// here and fail this job, so the loader thread lives on for the next one.
void run_import(MaterialLoader::Shared& shared, const JobRequest& request, JobRecord& record) {
  // A job cancelled while queued loses this race and is skipped.
  if (!record.transition(JobState::Queued, JobState::Running)) return;
  MaterialLimits limits;
  {
    limits = *shared.limits.read();
  }
  LoaderJobContext job(record, shared.stop);
  try {
    LoaderBuilds builds(shared, limits, job);
    LoaderBuildResult result = builds.run(request);
    // A build may succeed without having noticed a cancel, as when an unchanged file is answered
    // from the table. The job still ends as cancelled, though the table keeps whatever the build
    // stored.
    if (result && job.is_cancelled()) result = loader_cancelled();
    if (result) {
      record.finish(std::move(*result));
      // A cancel that came while the job was finishing: the result is let
      // go here, on the loader thread.
      if (record.cancel_requested()) record.take_result();
    } else {
      record.finish(result.error());
      // A cancel was asked for, so it is not logged as a failure.
      if (!std::holds_alternative<MaterialError::Cancelled>(result.error().value)) {
        log_failed_build(request, result.error().to_text());
      }
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is fatal everywhere in the program.
    std::fputs("the material loader ran out of memory\n", stderr);
    std::abort();
  } catch (...) {
    record.fail(std::string(kJobPanickedText));
    log_failed_build(request, kJobPanickedText);
  }
}

// Receives until the stop message arrives. Imports queued ahead of that message are still taken
// up, but with the stop flag set their contexts read as cancelled; what lies behind it is dealt
// with after the loop.
void loader_thread_loop(const std::shared_ptr<MaterialLoader::Channel>& channel,
                        const std::shared_ptr<MaterialLoader::Shared>& shared) {
  platform::set_current_thread_name("pellam-material-loader");
  for (bool running = true; running;) {
    LoaderMessage message = channel->receive();
    if (auto* import = std::get_if<LoaderImportMessage>(&message)) {
      run_import(*shared, import->request, *import->record);
      // Runs after the record has its result, so a material evicted at once is still held by the
      // record until someone takes it.
      shared->table->evict_to_budget();
    } else if (auto* release = std::get_if<LoaderReleaseMessage>(&message)) {
      // Let go before the eviction, whose listener would otherwise still find this reference among
      // the holders.
      release->material.reset();
      shared->table->evict_to_budget();
    } else {
      running = false;
    }
  }
  // Jobs still queued would otherwise stay queued for ever.
  for (LoaderMessage& left : channel->close()) {
    if (auto* import = std::get_if<LoaderImportMessage>(&left)) {
      // Only jobs still Queued are failed; one cancelled while waiting keeps its Cancelled state.
      if (import->record->state() == JobState::Queued) import->record->fail(std::string(kLoaderStoppedText));
    }
  }
}

}  // namespace

// ---- the handle ----------------------------------------------------------------------------

std::unique_ptr<MaterialLoader> MaterialLoader::start(std::shared_ptr<MaterialLoadTable> table) {
  auto loader = std::make_unique<MaterialLoader>(StartKey{});
  loader->shared_ = std::make_shared<Shared>();
  loader->shared_->table = std::move(table);
  loader->channel_ = std::make_shared<Channel>();
  try {
    // The thread owns its own references to the channel and the shared state, so both must be set
    // before this point, and the loop never touches the handle itself.
    loader->thread_.lock()->emplace(
        [channel = loader->channel_, shared = loader->shared_] { loader_thread_loop(channel, shared); });
  } catch (const std::system_error&) {
    std::fputs("fatal: the loader thread\n", stderr);
    std::abort();
  }
  return loader;
}

MaterialLoader::~MaterialLoader() { stop(); }

// Takes effect from the next analysis; one already running uses the copy it made.
void MaterialLoader::set_analyser(MaterialAnalyser analyser) { *shared_->analyser.write() = std::move(analyser); }

void MaterialLoader::set_search_roots(std::vector<std::filesystem::path> roots) {
  *shared_->search_roots.write() = std::move(roots);
}

// The record is stored before the message is sent, so the returned id can be looked up at once.
// When the ids run out the answer is kNoJobId. After a stop the caller still gets an id, whose
// status is a failure saying that the loader has stopped.
std::uint64_t MaterialLoader::submit(JobRequest request) {
  // Relaxed still gives each caller a different id, which is all that is needed here.
  const std::uint64_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto record = std::make_shared<JobRecord>();
  if (!shared_->jobs.store(id, record)) return kNoJobId;
  LoaderMessage message = LoaderImportMessage{std::move(request), record};
  if (!channel_->send(message)) record->fail(std::string(kLoaderStoppedText));
  return id;
}

// Asking has an effect although the method is const: the first call that finds Done carries off
// the record's strong reference, so the caller should keep the status it gets.
JobStatus MaterialLoader::job_status(std::uint64_t id) const {
  const std::shared_ptr<JobRecord> record = shared_->jobs.find(id);
  if (!record) return {JobStatus::Message{std::string(kUnknownJobText)}};
  switch (record->state()) {
    case JobState::Queued:
      return {JobStatus::Queued{}};
    case JobState::Running:
      return {JobStatus::Running{record->progress()}};
    case JobState::Done:
      return record->done_status();
    case JobState::Failed:
      return record->failed_status();
    case JobState::Cancelled:
      return {JobStatus::Cancelled{}};
  }
  return {JobStatus::Message{std::string(kFailedText)}};
}

// Polls until the job is finished or the time is up, and on a timeout returns the status still
// pending. The status is read before the clock, so a wait of zero still asks once and a finished
// job is never reported as a timeout.
JobStatus MaterialLoader::wait(std::uint64_t id, std::uint64_t seconds, std::uint32_t nanoseconds) const {
  const auto started = std::chrono::steady_clock::now();
  // Capped far beyond any wait anyone asks for, so the sum cannot overflow.
  const auto limit = std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, 1'000'000'000))) +
                     std::chrono::nanoseconds(nanoseconds);
  for (;;) {
    JobStatus status = job_status(id);
    // This very status is returned, not a fresh one, because reading Done may already have taken
    // the strong reference out of the record.
    if (!status.pending()) return status;
    if (std::chrono::steady_clock::now() - started >= limit) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void MaterialLoader::cancel(std::uint64_t id) {
  const std::shared_ptr<JobRecord> record = shared_->jobs.find(id);
  if (!record) return;
  // The request is recorded before the state is looked at, so a job that is just starting or
  // finishing can still see it. A queued job is then cancelled on the spot, a running one is left
  // to notice, and a finished one gives up its result.
  record->request_cancel();
  if (record->transition(JobState::Queued, JobState::Cancelled)) return;
  if (record->state() != JobState::Done) return;
  // The loader may be taking the same result after finishing; take_result gives it to one side and
  // null to the other.
  if (MaterialRef material = record->take_result()) {
    // Freed on the loader thread, which may have to let go of a large
    // buffer; if the loader has stopped it goes here.
    LoaderMessage message = LoaderReleaseMessage{std::move(material)};
    channel_->send(message);
  }
}

// The flag goes up before the message, so the job in progress can end early instead of delaying
// the join. It must not be called on the loader thread, which cannot join itself.
void MaterialLoader::stop() {
  shared_->stop.store(true, std::memory_order_release);
  LoaderMessage message = LoaderStopMessage{};
  channel_->send(message);
  std::optional<std::thread> thread;
  {
    // Moved out under the lock and joined outside it, so a second call, including the
    // destructor's, finds no thread and does not join twice.
    thread = std::exchange(*thread_.lock(), std::nullopt);
  }
  if (thread && thread->joinable()) thread->join();
}

bool MaterialLoader::stopping() const { return shared_->stop.load(std::memory_order_acquire); }

const std::shared_ptr<MaterialLoadTable>& MaterialLoader::load_table() const { return shared_->table; }

// Answers the material already held under the same content hash, or else shares the new one
// without entering it in the table, where the const reference allows no insert.
MaterialRef intern_in_table(const MaterialLoadTable& table, Material recording, std::string_view /*path*/) {
  if (MaterialRef held = table.material(recording.content_hash)) return held;
  return share_loaded_material(std::move(recording));
}

}  // namespace pellam
