// Library::scan: the index brought up to date from the folder listing.

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

#include "common/unicode.h"
#include "platform/platform.h"
#include "sample-library/library.h"
#include "sample-library/library_text.h"

namespace sample_library {
// Named rather than anonymous: the component's files build as one unit,
// where the helpers of a neighbouring file could otherwise meet these.
namespace folder_walk {

constexpr std::array<std::string_view, 7> kTakenTypes = {"wav", "wave", "aif", "aiff", "aifc", "flac", "sfz"};
constexpr std::array<std::string_view, 3> kUnsupportedTypes = {"mp3", "ogg", "m4a"};
constexpr auto kReportInterval = std::chrono::milliseconds(100);

enum class FileKind { Taken, Unsupported, Ignored };

FileKind kind_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return FileKind::Ignored;
  const std::string type = common::full_lower_case(name.substr(dot + 1));
  if (std::find(kTakenTypes.begin(), kTakenTypes.end(), type) != kTakenTypes.end()) return FileKind::Taken;
  if (std::find(kUnsupportedTypes.begin(), kUnsupportedTypes.end(), type) != kUnsupportedTypes.end()) {
    return FileKind::Unsupported;
  }
  return FileKind::Ignored;
}

// A file the walk takes: its place and what the listing says of it.
struct Candidate {
  std::string rel;
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t mtime = 0;
};

// A folder waiting on the walk's stack, with its relative path ("" for the
// sample folder itself).
struct PendingFolder {
  std::filesystem::path path;
  std::string rel;
};

struct NamedItem {
  std::string name;
  platform::FolderItem item;
};

// Walks the folder depth-first: a folder's files in name order as it is
// listed, then its subfolders, the greatest name first. Returns whether
// the walk stopped at `max_files`.
bool walk(const std::filesystem::path& root, std::uint64_t max_files, std::vector<Candidate>& taken,
          std::vector<std::string>& unsupported, ScanProgress& progress, const ScanCallback& report) {
  using Clock = std::chrono::steady_clock;
  // A second in the past, so the first file taken is reported at once.
  Clock::time_point last_report = Clock::now() - std::chrono::seconds(1);
  std::vector<PendingFolder> stack;
  stack.push_back({root, {}});
  std::vector<NamedItem> listing;
  while (!stack.empty()) {
    const PendingFolder folder = std::move(stack.back());
    stack.pop_back();
    auto items = platform::list_folder(folder.path);
    if (!items) continue;
    listing.clear();
    for (platform::FolderItem& item : *items) {
      std::string name = path_text(item.name);
      listing.push_back({std::move(name), std::move(item)});
    }
    // Byte order of the UTF-8 names: capitals before small letters.
    std::stable_sort(listing.begin(), listing.end(),
                     [](const NamedItem& a, const NamedItem& b) { return a.name < b.name; });
    for (NamedItem& named : listing) {
      const std::string& name = named.name;
      // Dot names are the system's and the tools' own; a hidden folder's
      // subtree is never visited.
      if (name.empty() || name.front() == '.') continue;
      // The names are joined with "/", the index's only separator. A
      // backslash inside a Linux name stays: it is part of the name, and
      // turned into a "/" it would name a file that is not there.
      std::string rel = folder.rel.empty() ? name : folder.rel + "/" + name;
      // A link or junction is not followed: it would lead the walk out of
      // the folder, or round in a circle.
      if (named.item.is_folder && !named.item.is_link) {
        stack.push_back({folder.path / named.item.name, std::move(rel)});
        continue;
      }
      // Only what a load can open is listed, with the facts of the file it
      // opens: a link to a file counts as that file, while a link to a
      // folder, a link to nothing, a pipe or a device is passed over, as is
      // a name that a load would refuse as leaving the folder.
      if (!named.item.is_file || !rel_stays_inside(rel)) continue;
      const std::uint64_t size = named.item.file_size;
      switch (kind_of(name)) {
        case FileKind::Taken:
          if (size > kMaxSampleBytes) {
            unsupported.push_back(std::move(rel));
            break;
          }
          if (taken.size() >= max_files) return true;
          progress.files += 1;
          progress.bytes += size;
          taken.push_back({std::move(rel), std::move(named.name), size, named.item.file_last_write_seconds});
          if (const auto now = Clock::now(); now - last_report >= kReportInterval) {
            last_report = now;
            if (report) report(progress);
          }
          break;
        case FileKind::Unsupported:
          unsupported.push_back(std::move(rel));
          break;
        case FileKind::Ignored:
          break;
      }
    }
  }
  return false;
}

Entry fresh_entry(Candidate&& candidate) {
  Entry entry;
  entry.id = hash_hex(candidate.rel);
  const std::size_t dot = candidate.name.rfind('.');
  if (dot != std::string::npos) candidate.name.resize(dot);
  entry.name = std::move(candidate.name);
  const std::size_t slash = candidate.rel.rfind('/');
  if (slash != std::string::npos) entry.folder = candidate.rel.substr(0, slash);
  entry.bytes = candidate.bytes;
  entry.mtime = candidate.mtime;
  entry.rel = std::move(candidate.rel);
  return entry;
}

// An old entry by its "rel", and the new entry that took it over, if any.
struct OldEntry {
  Entry entry;
  bool kept = false;   // some new entry has its path
  bool moved = false;  // `entry` went into the new list, at `copy_of`
  std::size_t copy_of = 0;
};

}  // namespace folder_walk

ScanReport Library::scan(const ScanCallback& progress_callback, std::uint64_t max_files) {
  ScanReport report;

  std::map<std::string, folder_walk::OldEntry, std::less<>> old;
  for (Entry& entry : entries) {
    std::string rel = entry.rel;
    // A later entry with the same path wins.
    old.insert_or_assign(std::move(rel), folder_walk::OldEntry{std::move(entry)});
  }
  entries.clear();
  entries.shrink_to_fit();

  std::vector<folder_walk::Candidate> taken;
  std::vector<std::string> found_unsupported;
  ScanProgress progress;
  report.truncated = folder_walk::walk(root, max_files, taken, found_unsupported, progress, progress_callback);

  std::vector<Entry> walked;
  walked.reserve(taken.size());
  std::uint64_t in_old = 0;
  for (folder_walk::Candidate& candidate : taken) {
    auto found = old.find(candidate.rel);
    if (found == old.end()) {
      report.added += 1;
      walked.push_back(folder_walk::fresh_entry(std::move(candidate)));
      continue;
    }
    folder_walk::OldEntry& previous = found->second;
    if (!previous.kept) in_old += 1;
    const bool unchanged = previous.entry.bytes == candidate.bytes && previous.entry.mtime == candidate.mtime;
    if (!unchanged) {
      report.changed += 1;
      walked.push_back(folder_walk::fresh_entry(std::move(candidate)));
    } else if (previous.moved) {
      // The same path met twice: both keep the old facts.
      walked.push_back(walked[previous.copy_of]);
    } else {
      previous.moved = true;
      previous.copy_of = walked.size();
      walked.push_back(std::move(previous.entry));
    }
    previous.kept = true;
  }
  report.removed = old.size() - in_old;
  old.clear();

  progress.filesDone = walked.size();
  progress.toRead = 0;
  progress.phase = ScanPhase::Reading;
  if (progress_callback) progress_callback(progress);

  // Index order: lower-cased paths bytewise; paths equal but for case keep
  // their folder_walk::walk order.
  std::vector<std::string> keys;
  keys.reserve(walked.size());
  for (const Entry& entry : walked) keys.push_back(common::full_lower_case(entry.rel));
  std::vector<std::size_t> order(walked.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  keys = {};
  entries.reserve(walked.size());
  for (const std::size_t i : order) entries.push_back(std::move(walked[i]));

  unsupported = std::move(found_unsupported);
  report.unsupported = unsupported;
  report.found = entries.size();
  return report;
}

}  // namespace sample_library
