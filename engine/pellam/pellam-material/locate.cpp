/*
 * Finds audio files on disk, both for a path stored in a document and for a material whose file
 * has gone missing. Stored paths are turned into candidates under one or two root folders, then
 * accepted either because a regular file exists there or because its content hash matches. The
 * relink search gathers files by walking folders, splits them by normalised name, discards by
 * header length and hashes what is left, so the costly step comes last. File system errors count
 * as "not there" rather than being thrown.
 */
#include "engine/pellam/pellam-material/locate.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/lower_case.h"
#include "common/text.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "platform/platform.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

// ---- text as code points ----------------------------------------------------

std::u32string locate_trimmed(const std::u32string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), common::is_white_space);
  // The backward scan stops at `first`, so text that is all white space gives an empty string
  // instead of a reversed range.
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), common::is_white_space).base();
  return {first, last};
}

// ---- paths ------------------------------------------------------------------

bool locate_is_separator(char c) { return c == '\\' || c == '/'; }

bool locate_has_parent_component(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool locate_is_regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The walk behind collect_audio_files; a search also stops it between
// folders when its job is cancelled, so a large tree cannot hold the
// loader past its time-out.
void locate_walk(const fs::path& folder, unsigned depth, std::vector<fs::path>& into, const JobContext* job) {
  // The file limit counts what `into` already holds, so one search over several folders shares a
  // single allowance. The depth limit also ends a walk through links that loop back.
  if (depth > kRelinkMaxDepth || into.size() >= kRelinkMaxFiles) return;
  if (job != nullptr && job->is_cancelled()) return;
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  // A listing that breaks off midway adds nothing from this folder, not even the entries already
  // read.
  if (error) return;
  // Directory order is unspecified; sorting makes it repeatable which files fit under the limit
  // and which match is found first.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& entry : entries) {
    const fs::path name = entry.path().filename();
    // Skips dot files and, because this comes before the directory test, whole dot folders too.
    if (!name.native().empty() && name.native().front() == '.') continue;
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) {
      locate_walk(entry.path(), depth + 1, into, job);
    } else if (!kind_error && is_audio_suffix(platform::path_to_utf8(name))) {
      into.push_back(entry.path());
    }
    if (into.size() >= kRelinkMaxFiles) return;
  }
}

// The length a header promises, at the decoded rate.
std::optional<std::uint64_t> locate_probed_frames(const fs::path& path, bool& opened) {
  // `opened` separates a file that cannot be probed from one whose header merely states no length;
  // both return none.
  const auto header = probe_audio_file(platform::path_to_utf8(path));
  opened = header.has_value();
  if (!header || !header->frames) return std::nullopt;
  return frames_at_decoded_rate(*header->frames, header->sample_rate);
}

// A build's job that never stops and ignores progress.
class LocateUnstoppableJob final : public JobContext {
 public:
  void set_progress(float) override {}
  bool is_cancelled() const override { return false; }
};

}  // namespace

bool names_server_or_device(std::string_view path_text) {
  if (path_text.size() >= 2 && locate_is_separator(path_text[0]) && locate_is_separator(path_text[1])) return true;
  return path_text.size() >= 4 && locate_is_separator(path_text[0]) && path_text[1] == '?' && path_text[2] == '?' &&
         locate_is_separator(path_text[3]);
}

bool document_path_usable(std::string_view path_text) {
#if defined(_WIN32)
  return !names_server_or_device(path_text);
#else
  (void)path_text;
  return true;
#endif
}

std::vector<fs::path> candidate_paths(const MaterialRoots& roots, std::string_view stored_path) {
  if (stored_path.empty() || !document_path_usable(stored_path)) return {};
  const fs::path stored = platform::path_from_utf8(stored_path);
  // An absolute path is the only candidate; the roots are not consulted for it.
  if (stored.is_absolute()) return {stored};
  // Rooted and drive-relative paths (\x, C:x) are relative too: only what
  // follows their root joins the folder, or they would leave it.
  const fs::path relative = stored.relative_path();
  if (relative.empty() || locate_has_parent_component(relative)) return {};
  std::vector<fs::path> out;
  const auto join = [&](const fs::path& folder) {
    // An empty or relative folder would resolve against the working folder.
    if (!folder.empty() && folder.is_absolute()) out.push_back(folder / relative);
  };
  join(roots.first);
  if (roots.second) join(*roots.second);
  return out;
}

std::optional<fs::path> existing_candidate(const MaterialRoots& roots, std::string_view stored_path) {
  for (fs::path& candidate : candidate_paths(roots, stored_path)) {
    if (locate_is_regular_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

PathResolution resolve_material_path(const MaterialRoots& roots, std::string_view stored_path,
                                     const MaterialHash& expected, const MaterialLimits& limits) {
  LocateUnstoppableJob job;
  for (fs::path& candidate : candidate_paths(roots, stored_path)) {
    if (!locate_is_regular_file(candidate)) continue;
    const auto hash = hash_audio_file(platform::path_to_utf8(candidate), limits, job);
    // A file with other content doesn't end the search: the second root may still hold the right
    // one.
    if (hash && *hash == expected) return {PathResolution::Found{std::move(candidate)}};
  }
  return {PathResolution::NotFound{}};
}

std::string normalise_sample_name(std::string_view name) {
  std::string trimmed = common::utf32_to_utf8(locate_trimmed(common::utf8_to_utf32(name)));
  const std::string suffix = platform::path_to_utf8(platform::path_from_utf8(trimmed).extension());
  // The suffix went through a path and back, so `ends_with` confirms that the bytes about to be
  // cut are really the end of the text. A lone trailing dot is kept.
  if (suffix.size() > 1 && is_audio_suffix(suffix) && trimmed.ends_with(suffix)) {
    trimmed.resize(trimmed.size() - suffix.size());
  }
  return common::full_lower_case(trimmed);
}

void collect_audio_files(const fs::path& folder, unsigned depth, std::vector<fs::path>& into) {
  locate_walk(folder, depth, into, nullptr);
}

// `wanted` must already be normalised, as only the file's side is normalised here. Both lists keep
// the order of `files`.
StemSplit split_by_stem(std::span<const fs::path> files, std::string_view wanted) {
  StemSplit out;
  for (const fs::path& file : files) {
    const fs::path stem = file.stem();
    const bool matches = !stem.empty() && normalise_sample_name(platform::path_to_utf8(stem)) == wanted;
    (matches ? out.matching : out.others).push_back(file);
  }
  return out;
}

std::uint64_t frames_at_decoded_rate(std::uint64_t frames, std::uint32_t sample_rate) {
  const std::uint32_t target = decoded_rate(sample_rate);
  // Also keeps a zero rate away from the division below.
  if (sample_rate == 0 || target >= sample_rate) return frames;
  // frames × target ÷ rate rounded up, in parts that cannot overflow: the
  // remainder is below the rate (< 2^32) and the target below 2^16.
  const std::uint64_t whole = frames / sample_rate;
  // For example, 100,001 frames from 96,000 to 48,000 Hz: whole is 1 and rest is 4,001 × 48,000 =
  // 192,048,000, giving 48,000 + 2,000 + 1 = 50,001.
  const std::uint64_t rest = frames % sample_rate * target;
  return whole * target + rest / sample_rate + (rest % sample_rate != 0 ? 1 : 0);
}

RelinkResult relink_search(std::span<const fs::path> folders, const RelinkTarget& target,
                           const MaterialLimits& limits, JobContext& job) {
  RelinkResult result;
  std::vector<fs::path> candidates;
  for (const fs::path& folder : folders) {
    if (locate_is_regular_file(folder)) {
      candidates.push_back(folder);
    } else {
      locate_walk(folder, 0, candidates, &job);
    }
    if (job.is_cancelled()) return result;
  }
  const StemSplit split = split_by_stem(candidates, normalise_sample_name(target.file_name));

  struct Queued {
    // Points into `split`, which therefore has to outlive the queue unchanged.
    const fs::path* path;
    bool same_name;
  };
  std::vector<Queued> queue;
  for (const fs::path& file : split.matching) {
    if (job.is_cancelled()) return result;
    bool opened = false;
    const std::optional<std::uint64_t> frames = locate_probed_frames(file, opened);
    if (!opened) continue;
    // Only two known lengths can rule a file out; if either is missing, the file is queued and its
    // hash decides.
    if (frames && target.frames && *frames != *target.frames) {
      result.near_misses.push_back({NearMiss::LengthDiffers{*frames, *target.frames, file}});
      continue;
    }
    queue.push_back({&file, true});
  }
  // Files with other names are considered only by length; without a target length, every one of
  // them would have to be hashed.
  if (target.frames) {
    for (const fs::path& file : split.others) {
      if (job.is_cancelled()) return result;
      bool opened = false;
      const std::optional<std::uint64_t> frames = locate_probed_frames(file, opened);
      // The target is set here, so a file that didn't open or states no length compares unequal.
      if (frames == target.frames) queue.push_back({&file, false});
    }
  }
  // Files with the wanted name were queued first, so a renamed copy is returned only when none of
  // them matches.
  for (const Queued& entry : queue) {
    if (job.is_cancelled()) return result;
    const auto hash = hash_audio_file(platform::path_to_utf8(*entry.path), limits, job);
    if (!hash) continue;
    if (*hash == target.hash) {
      result.found = *entry.path;
      return result;
    }
    // A file with another name was tried only because its length agreed, so a different hash there
    // is no near miss worth reporting.
    if (entry.same_name) result.near_misses.push_back({NearMiss::ContentDiffers{*entry.path}});
  }
  return result;
}

}  // namespace pellam
