#pragma once
// One instance's sample library on the host side: the open library (or
// none) under a mutex of its own, held by every method that reads it and
// by a rescan for its whole length, and the instance's sample bank, which
// lives whether or not a library is open. Here too: the store folder and
// its "last.json", the opening and rescanning of folders, and the state
// object the editor reads.
//
// The audio thread takes none of these locks.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/poison_mutex.h"
#include "host/command_error.h"
#include "sample-library/library.h"
#include "sample-library/sample_bank.h"

namespace host {

// Publishes one progress object (or a final state) as an event.
using SamplesProgress = std::function<void(nlohmann::json progress)>;

class SampleLibrary {
 public:
  // `store` is the folder of "last.json" and of the libraries' files; none
  // keeps every library in memory only.
  explicit SampleLibrary(std::optional<std::filesystem::path> store);

  // {"open", "bank"} and, with a library open, "name", "count",
  // "unsupported", "tags" and "kits". Takes the library lock.
  nlohmann::json state_json();

  // The file of the sample with that id; none without an open library or
  // such a sample. Takes the library lock.
  std::optional<std::filesystem::path> find_sample(std::string_view id);

  common::PoisonMutex<std::optional<sample_library::Library>>& library() { return library_; }
  const std::shared_ptr<sample_library::SampleBank>& bank() const { return bank_; }
  const std::optional<std::filesystem::path>& store() const { return store_; }

 private:
  common::PoisonMutex<std::optional<sample_library::Library>> library_;
  std::shared_ptr<sample_library::SampleBank> bank_ = std::make_shared<sample_library::SampleBank>();
  std::optional<std::filesystem::path> store_;
};

// The state object's fields of an open library, built with its lock held.
nlohmann::json open_library_state(const sample_library::Library& library, const sample_library::SampleBank& bank);

// A failed save is logged at warn ("sample library not saved", its path and
// the system's text) and named in the reply or state as "saveError".
void note_save_result(nlohmann::json& reply, const std::expected<void, sample_library::SaveError>& saved);

// Reopens the folder "last.json" names when it still is one; the root
// reopened, or none.
std::optional<std::filesystem::path> read_last_samples_root(SampleLibrary& samples);
// Opens and scans `root` without the lock, saves it, remembers it in
// "last.json" and installs it; the state object with "scan".
nlohmann::json open_samples_folder(SampleLibrary& samples, const std::filesystem::path& root,
                                   const SamplesProgress& progress,
                                   std::uint64_t max_files = sample_library::kMaxScanFiles);
// Rescans the open library under its lock; the state object with "scan",
// or "no samples folder is open".
std::expected<nlohmann::json, CommandError> rescan_library(SampleLibrary& samples, const SamplesProgress& progress,
                                                           std::uint64_t max_files = sample_library::kMaxScanFiles);

nlohmann::json scan_progress_json(const sample_library::ScanProgress& progress);
nlohmann::json scan_report_json(const sample_library::ScanReport& report);

}  // namespace host
