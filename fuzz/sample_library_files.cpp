// The sample library's files in its store folder on any bytes: the input is
// laid down as a folder's library file, its index file and the store's
// "last.json", and the library opened as a session opens it. Whatever it
// reads, no entry's sample path may leave the folder, a save must read back
// as the library that was saved, and a remembered folder must be one and
// survive being remembered again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/sample_store.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "host/sample_library.h"
#include "sample-library/library.h"

namespace fuzz_sample_library_files {

namespace {

namespace fs = std::filesystem;

const fuzz::ScratchFolder& scratch() {
  static const fuzz::ScratchFolder folder("sample_library_files", [](const fuzz::ScratchFolder& made) {
    fs::create_directories(made.path() / "samples");
    fs::create_directories(made.path() / "store");
  });
  return folder;
}

// Lexically below `root`, with no ".." left to climb out by.
bool lies_below(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

void check_library(const fs::path& root, const fs::path& store) {
  const sample_library::Library opened = sample_library::Library::open(root, store);
  for (const sample_library::Entry& entry : opened.entries) {
    const std::optional<fs::path> path = opened.sample_path(entry.id);
    if (path) fuzz::require(lies_below(root, *path), "a sample path stays inside the folder");
    if (sample_library::rel_stays_inside(entry.rel)) {
      fuzz::require(lies_below(root, root / entry.rel), "a path said to stay inside does");
    }
  }
  fuzz::require(opened.next_kit > opened.kits.size(), "the kit counter is past the kits it numbered");
  fuzz::require(opened.save().has_value(), "an opened library saves");
  const sample_library::Library again = sample_library::Library::open(root, store);
  fuzz::require(again.entries == opened.entries, "the saved index reads back");
  fuzz::require(again.kits == opened.kits && again.tags == opened.tags && again.next_kit == opened.next_kit,
                "the saved library file reads back");
}

void check_last_root(const fs::path& store) {
  host::SampleLibrary samples(store);
  const std::optional<fs::path> root = host::read_last_samples_root(samples);
  if (!root) return;
  std::error_code error;
  fuzz::require(fs::is_directory(*root, error), "a remembered folder is a folder");
  fuzz::require(samples.library().lock()->has_value(), "a remembered folder is opened");
  fuzz::require(common::write_last_samples_root(store, *root).has_value(), "a remembered folder is written back");
  const std::optional<fs::path> again = common::last_samples_root(store);
  fuzz::require(again.has_value(), "a folder remembered again reads back");
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const fs::path root = scratch().path() / "samples";
  const fs::path store = scratch().path() / "store";
  const auto bytes = fuzz::text_of(data, size);
  const sample_library::Library empty = sample_library::Library::open(root, store);
  scratch().write(empty.library_file()->lexically_relative(scratch().path()), bytes);
  scratch().write(empty.index_file()->lexically_relative(scratch().path()), bytes);
  scratch().write(fs::path("store") / "last.json", bytes);
  check_library(root, store);
  check_last_root(store);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sample_library_files", test_one_input, nullptr});

}  // namespace fuzz_sample_library_files
