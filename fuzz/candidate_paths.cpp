// The path a stored document names for a material, as the loader turns it
// into files to try: any text, against folders of several kinds (the first
// input byte picks them). A document from elsewhere must not reach a file
// outside the folders by a relative path, nor through a folder that is not
// absolute; an absolute path is tried as it is, and only it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-material/locate.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "platform/platform.h"

namespace fuzz_candidate_paths {

namespace {

namespace fs = std::filesystem;

const fuzz::ScratchFolder& paths_folder() {
  static const fuzz::ScratchFolder folder("candidate-paths", [](const fuzz::ScratchFolder& made) {
    made.write("kit/tone.wav", "RIFF");
    made.write("other/pad.wav", "RIFF");
  });
  return folder;
}

// Whether `path`, read lexically, stays below `folder`.
bool paths_lie_below(const fs::path& path, const fs::path& folder) {
  const fs::path normal = path.lexically_normal();
  const fs::path base = folder.lexically_normal();
  auto at = normal.begin();
  for (auto part = base.begin(); part != base.end(); ++part, ++at) {
    if (part->empty() && std::next(part) == base.end()) break;  // a trailing separator
    if (at == normal.end() || *at != *part) return false;
  }
  for (; at != normal.end(); ++at) {
    if (*at == "..") return false;
  }
  return true;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path& scratch = paths_folder().path();
  const std::uint8_t pick = data[0];
  const std::string_view stored = fuzz::text_of(data + 1, size - 1);
  const fs::path firsts[] = {scratch / "kit", fs::path(), fs::path("relative/kit"), scratch / "kit" / ""};
  const std::optional<fs::path> seconds[] = {std::nullopt, scratch / "other", fs::path("other"), fs::path()};
  const pellam::MaterialRoots roots{firsts[pick & 3], seconds[(pick >> 2) & 3]};

  const std::vector<fs::path> candidates = pellam::candidate_paths(roots, stored);
  fuzz::require(pellam::candidate_paths(roots, stored) == candidates, "the same text gives the same candidates");
  fuzz::require(candidates.size() <= 2, "at most one candidate per folder");
  if (stored.empty()) fuzz::require(candidates.empty(), "the empty text names no file");
  const fs::path as_path = platform::path_from_utf8(stored);
  if (!candidates.empty() && as_path.is_absolute()) {
    fuzz::require(candidates.size() == 1 && candidates.front() == as_path, "an absolute path is tried as it is");
  }
  if (!as_path.is_absolute()) {
    for (const fs::path& candidate : candidates) {
      fuzz::require(candidate.is_absolute(), "a relative path is never tried against the working folder");
      const bool below_first = roots.first.is_absolute() && paths_lie_below(candidate, roots.first);
      const bool below_second = roots.second && roots.second->is_absolute() && paths_lie_below(candidate, *roots.second);
      fuzz::require(below_first || below_second, "a relative path stays below its folder");
    }
  }
  if (const std::optional<fs::path> existing = pellam::existing_candidate(roots, stored)) {
    fuzz::require(std::find(candidates.begin(), candidates.end(), *existing) != candidates.end(),
                  "an existing candidate is one of the candidates");
    std::error_code error;
    fuzz::require(fs::is_regular_file(*existing, error), "an existing candidate is a file");
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"candidate_paths", test_one_input, nullptr});

}  // namespace fuzz_candidate_paths
