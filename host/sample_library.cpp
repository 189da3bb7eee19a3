#include "host/sample_library.h"

#include <utility>

#include "common/log.h"
#include "common/sample_store.h"
#include "common/text.h"
#include "host/sample_commands.h"
#include "host/vrel_answers.h"

namespace host {
namespace {

using sample_library::Library;
using sample_library::SaveError;

constexpr std::string_view kSamplesTarget = "trelk_plugin_host::samples";
constexpr std::string_view kNotSavedMessage = "sample library not saved";
// What a folder is called that has no name of its own (a drive root).
constexpr std::string_view kUnnamedRoot = "samples";

// The last named component of the root, as the picker gave it: a trailing
// separator or "." names nothing, and a root ("/", "C:\", "\\server\share")
// has no name.
std::string root_name(const std::filesystem::path& root) {
  // A share (\\server\share) is a root to the user, as a drive is. Path
  // libraries differ on it: some take "\\server" for the root name, others
  // see two folders below a root directory.
  const auto& text = root.native();
  const auto separator = [](auto c) { return c == '/' || c == '\\'; };
  const bool share = std::filesystem::path::preferred_separator == '\\' && text.size() > 2 && separator(text[0]) &&
                     separator(text[1]) && !separator(text[2]);
  int skip = !share ? 0 : root.root_name().empty() ? 2 : 1;
  std::filesystem::path name;
  for (const std::filesystem::path& part : root.relative_path()) {
    if (skip > 0) {
      --skip;
      continue;
    }
    if (!part.empty() && part != ".") name = part;
  }
  return name.empty() ? std::string(kUnnamedRoot) : path_text(name);
}

sample_library::ScanCallback progress_of(const SamplesProgress& progress) {
  if (!progress) return {};
  return [&progress](const sample_library::ScanProgress& record) { progress(scan_progress_json(record)); };
}

// Keeps the first failure's text in `notes`; every failure is logged.
void note_first_failure(nlohmann::json& notes, const std::expected<void, SaveError>& step) {
  if (!notes.contains("saveError")) {
    note_save_result(notes, step);
    return;
  }
  nlohmann::json later = nlohmann::json::object();
  note_save_result(later, step);
}

std::expected<void, SaveError> remember_root(const std::filesystem::path& store, const std::filesystem::path& root) {
  auto written = common::write_last_samples_root(store, root);
  if (!written) return std::unexpected(SaveError{std::move(written.error().path), std::move(written.error().message)});
  return {};
}

}  // namespace

SampleLibrary::SampleLibrary(std::optional<std::filesystem::path> store) : store_(std::move(store)) {}

nlohmann::json SampleLibrary::state_json() {
  // A holder that failed left the library as it was; it is used as it is.
  auto library = library_.lock();
  if (!library->has_value()) return nlohmann::json{{"open", false}, {"bank", bank_->slots_counter()}};
  return open_library_state(**library, *bank_);
}

std::optional<std::filesystem::path> SampleLibrary::find_sample(std::string_view id) {
  auto library = library_.lock();
  if (!library->has_value()) return std::nullopt;
  return (*library)->sample_path(id);
}

nlohmann::json open_library_state(const Library& library, const sample_library::SampleBank& bank) {
  return nlohmann::json{{"open", true},
                        {"bank", bank.slots_counter()},
                        {"name", root_name(library.root)},
                        {"count", library.entries.size()},
                        {"unsupported", library.unsupported.size()},
                        {"tags", tag_counts_json(library)},
                        {"kits", kits_json(library)}};
}

void note_save_result(nlohmann::json& reply, const std::expected<void, SaveError>& saved) {
  if (saved) return;
  const std::string path = path_text(saved.error().path);
  common::log_warn(kSamplesTarget, kNotSavedMessage, {{"path", path}, {"error", saved.error().message}});
  reply["saveError"] = saved.error().message;
}

std::optional<std::filesystem::path> read_last_samples_root(SampleLibrary& samples) {
  if (!samples.store()) return std::nullopt;
  std::optional<std::filesystem::path> root = common::last_samples_root(*samples.store());
  if (!root) return std::nullopt;
  // Read before the lock: only the swap waits for other users.
  Library reopened = Library::open(*root, samples.store());
  auto library = samples.library().lock();
  // A library whose last save failed is newer than what the store holds:
  // reading the store again would drop its unsaved kits and tags, and hand
  // their kit ids out once more.
  const bool keep_open = library->has_value() && (*library)->unsaved && (*library)->root == *root;
  if (!keep_open) *library = std::move(reopened);
  return root;
}

nlohmann::json open_samples_folder(SampleLibrary& samples, const std::filesystem::path& root,
                                   const SamplesProgress& progress, std::uint64_t max_files) {
  {
    // The folder open now whose last save failed holds kits and tags the
    // store lacks: picking it again rescans it where it is, as reading the
    // store would drop them.
    auto library = samples.library().lock();
    if (library->has_value() && (*library)->unsaved && (*library)->root == root) {
      const sample_library::ScanReport report = (*library)->scan(progress_of(progress), max_files);
      nlohmann::json notes = nlohmann::json::object();
      note_first_failure(notes, (*library)->save());
      if (samples.store()) note_first_failure(notes, remember_root(*samples.store(), root));
      nlohmann::json state = open_library_state(**library, *samples.bank());
      state["scan"] = scan_report_json(report);
      state.update(notes);
      return state;
    }
  }
  // Scanned without the lock, so the library open now stays usable
  // meanwhile.
  Library opened = Library::open(root, samples.store());
  const sample_library::ScanReport report = opened.scan(progress_of(progress), max_files);

  // A store that cannot be written costs the next session its kits and
  // tags, not this one: the open goes on and the state says why.
  nlohmann::json notes = nlohmann::json::object();
  note_first_failure(notes, opened.save());
  if (samples.store()) note_first_failure(notes, remember_root(*samples.store(), root));

  nlohmann::json state;
  {
    auto library = samples.library().lock();
    *library = std::move(opened);
    state = open_library_state(**library, *samples.bank());
  }
  state["scan"] = scan_report_json(report);
  state.update(notes);
  return state;
}

std::expected<nlohmann::json, CommandError> rescan_library(SampleLibrary& samples, const SamplesProgress& progress,
                                                           std::uint64_t max_files) {
  // Held for the whole scan and save: requests of the instance wait for
  // the new index rather than read one half rebuilt.
  auto library = samples.library().lock();
  if (!library->has_value()) return std::unexpected(json_error_invalid(kNoSamplesFolderMessage));
  const sample_library::ScanReport report = (*library)->scan(progress_of(progress), max_files);
  nlohmann::json state = open_library_state(**library, *samples.bank());
  note_save_result(state, (*library)->save());
  state["scan"] = scan_report_json(report);
  return state;
}

nlohmann::json scan_progress_json(const sample_library::ScanProgress& progress) {
  const bool walking = progress.phase == sample_library::ScanPhase::Walking;
  return nlohmann::json{{"scanning", true},
                        {"phase", walking ? "walking" : "reading"},
                        {"files", progress.files},
                        {"bytes", progress.bytes},
                        {"toRead", progress.toRead},
                        {"done", progress.done},
                        {"filesDone", progress.filesDone},
                        {"current", common::lossy_utf8(progress.current)}};
}

nlohmann::json scan_report_json(const sample_library::ScanReport& report) {
  return nlohmann::json{{"found", report.found},
                        {"added", report.added},
                        {"changed", report.changed},
                        {"removed", report.removed},
                        {"truncated", report.truncated}};
}

}  // namespace host
