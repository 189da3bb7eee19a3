// The sample folder's scan on any tree: the input lays down a folder of the
// run's own, one line an item, "d <path>" a folder, "f <path>" an empty
// file, "l <path> <target>" a link to any target (out of the tree, to a
// parent, to itself), paths of any names (but backslashes) and depth below
// the folder. The
// scan must take only files of the taken types, none under a dot name or
// through a link to a folder, at most the files it was allowed, every one
// inside the folder; a second scan of the unchanged tree must find it so.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/unicode.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "sample-library/library.h"

namespace fuzz_folder_scan {

namespace {

namespace fs = std::filesystem;

// Few enough that a tree of many files runs into the bound.
constexpr std::uint64_t kMaxFiles = 24;
constexpr std::size_t kMaxItems = 64;
constexpr std::array<std::string_view, 7> kTakenTypes = {"wav", "wave", "aif", "aiff", "aifc", "flac", "sfz"};

const fuzz::ScratchFolder& scratch() {
  static const fuzz::ScratchFolder folder("folder_scan");
  return folder;
}

// The input's path as one below the tree, or none when it would climb out
// of it (the target's own writes never leave its folder). No backslash:
// the index writes one as a slash, and its path would then name another
// file than the one the checks look at.
std::optional<fs::path> below(const fs::path& root, std::string_view text) {
  if (text.empty() || text.find_first_of(std::string_view("\0\\", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const fs::path relative(text);
  if (relative.is_absolute()) return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return root / relative;
}

void lay_down(const fs::path& root, std::string_view rest) {
  // One time for every file, so that a second scan sees nothing changed.
  const auto stamp = fs::file_time_type(std::chrono::seconds(1'600'000'000));
  std::error_code error;
  for (std::size_t items = 0; !rest.empty() && items < kMaxItems; ++items) {
    const std::string_view line = fuzz::take_line(rest);
    if (line.size() < 3 || line[1] != ' ') continue;
    std::string_view operand = line.substr(2);
    std::string_view target;
    if (line[0] == 'l') {
      const std::size_t space = operand.find(' ');
      if (space == std::string_view::npos) continue;
      target = operand.substr(space + 1);
      operand = operand.substr(0, space);
    }
    const std::optional<fs::path> path = below(root, operand);
    if (!path) continue;
    fs::create_directories(path->parent_path(), error);
    switch (line[0]) {
      case 'd':
        fs::create_directories(*path, error);
        break;
      case 'f':
        if (!fs::exists(fs::symlink_status(*path, error))) {
          // Where a file stands in the way of its folder, nothing is made.
          std::ofstream{*path};
          fs::last_write_time(*path, stamp, error);
        }
        break;
      case 'l':
        if (target.find('\0') == std::string_view::npos) fs::create_symlink(fs::path(target), *path, error);
        break;
      default:
        break;
    }
  }
}

bool taken_type(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string type = common::full_lower_case(name.substr(dot + 1));
  return std::find(kTakenTypes.begin(), kTakenTypes.end(), type) != kTakenTypes.end();
}

void check_entry(const sample_library::Library& library, const sample_library::Entry& entry) {
  // A name with a drive's colon ("k:it.sfz") is indexed on a system that
  // allows it, but the rules that read paths on every system refuse it.
  const std::optional<fs::path> path = library.sample_path(entry.id);
  fuzz::require(path.has_value() == sample_library::rel_stays_inside(entry.rel),
                "an indexed sample has a path exactly when its path stays inside the folder");
  if (path) fuzz::require(*path == library.root / fs::path(entry.rel), "a sample's path is the folder's and its own");
  fuzz::require(taken_type(entry.rel), "only the taken types are indexed");
  // The path as the walk went: every folder on the way a real folder (not a
  // link to one), and no name on it a dot name. Only as far as the index's
  // path names what is there: an ill-formed name is indexed as text with
  // U+FFFD.
  fs::path walked = library.root;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = entry.rel.find('/', start);
    const std::string_view part = std::string_view(entry.rel).substr(start, slash - start);
    walked /= fs::path(part);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(walked, error);
    if (!fs::exists(status)) break;
    fuzz::require(!part.empty() && part.front() != '.', "no dot name is entered or taken");
    if (slash == std::string_view::npos) break;
    fuzz::require(fs::is_directory(status), "a link to a folder is never entered");
    start = slash + 1;
  }
}

// Each entry's path and id in index order.
std::vector<std::string> paths_of(const sample_library::Library& library) {
  std::vector<std::string> paths;
  for (const sample_library::Entry& entry : library.entries) paths.push_back(entry.rel + '\0' + entry.id);
  return paths;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const fs::path root = scratch().path() / "tree";
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root);
  lay_down(root, fuzz::text_of(data, size));

  sample_library::Library library = sample_library::Library::open(root, std::nullopt);
  const sample_library::ScanReport first = library.scan({}, kMaxFiles);
  fuzz::require(library.entries.size() <= kMaxFiles, "a scan takes at most the files it was allowed");
  fuzz::require(first.found == library.entries.size() && first.added == first.found,
                "a first scan adds every file it finds");
  for (const sample_library::Entry& entry : library.entries) check_entry(library, entry);

  const std::vector<std::string> paths = paths_of(library);
  const sample_library::ScanReport second = library.scan({}, kMaxFiles);
  fuzz::require(second.added == 0 && second.changed == 0 && second.removed == 0,
                "a second scan of the same tree changes nothing");
  fuzz::require(paths_of(library) == paths, "a second scan keeps the index's paths and ids");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"folder_scan", test_one_input, nullptr});

}  // namespace fuzz_folder_scan
