#pragma once
// Finding a material's file on disk again. A document stores each file's
// path and its content hash; the file is accepted only when its decoded
// samples hash to the stored value, never by its name alone. When the path
// no longer holds it, whole folder trees are searched: files of the same
// name first, then, when the length is known, files of exactly that length,
// reading headers only until a file is worth decoding.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"

namespace pellam {

// The folders a stored relative path is resolved against. An empty first
// folder resolves nothing relative (the working folder is never used).
struct MaterialRoots {
  std::filesystem::path first;
  std::optional<std::filesystem::path> second;
};

struct PathResolution {
  struct Found {
    std::filesystem::path path;
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };

  std::variant<NotFound, Found> value;

  // The path when Found.
  const std::filesystem::path* found() const {
    const Found* f = std::get_if<Found>(&value);
    return f != nullptr ? &f->path : nullptr;
  }
  friend bool operator==(const PathResolution&, const PathResolution&) = default;
};

// What is looked for.
struct RelinkTarget {
  // The Recording's length in frames as the decoder delivers it; without
  // it only files of the same name are tried.
  std::optional<std::uint64_t> frames;
  std::string file_name;  // the missing file's name as stored
  MaterialHash hash;
};

struct NearMiss {
  // Same name, another length (after the decoder's rate conversion).
  struct LengthDiffers {
    std::uint64_t frames_found = 0;
    std::uint64_t frames_expected = 0;
    std::filesystem::path path;
    friend bool operator==(const LengthDiffers&, const LengthDiffers&) = default;
  };
  // Same name and length, other samples.
  struct ContentDiffers {
    std::filesystem::path path;
    friend bool operator==(const ContentDiffers&, const ContentDiffers&) = default;
  };

  std::variant<LengthDiffers, ContentDiffers> value;
  friend bool operator==(const NearMiss&, const NearMiss&) = default;
};

struct RelinkResult {
  std::vector<NearMiss> near_misses;  // in the order found
  std::optional<std::filesystem::path> found;
};

// The walk's bounds: folders down to this many levels below the top one,
// and at most this many files over all folders of one search.
inline constexpr unsigned kRelinkMaxDepth = 8;
inline constexpr std::size_t kRelinkMaxFiles = 200'000;

// True for a path text Windows would hand to a server or a device instead
// of a local file: two leading separators (\\server\share, \\?\, \\.\, in
// either slash) or the \??\ prefix. Pure text, so it answers the same on
// every system.
bool names_server_or_device(std::string_view path_text);
// Whether a path stored in a document may be opened here: on Windows not
// when it names a server or device (opening a shared document must not
// make the plug-in contact a server); elsewhere always.
bool document_path_usable(std::string_view path_text);

// The files a stored path may be: an absolute path alone and unchanged; a
// relative one (of any kind: rooted or drive-relative on Windows too)
// joined to the first folder, then to the second; none for a relative path
// with a ".." component, for the empty text, or for a path that is not
// usable from a document. A folder that is empty or itself relative gives
// no candidate.
std::vector<std::filesystem::path> candidate_paths(const MaterialRoots& roots, std::string_view stored_path);

// The first candidate that is a regular file, for builds that check the
// content themselves (zone sets and Tables from a document).
std::optional<std::filesystem::path> existing_candidate(const MaterialRoots& roots, std::string_view stored_path);

// The first candidate whose content hash is the expected one.
PathResolution resolve_material_path(const MaterialRoots& roots, std::string_view stored_path,
                                     const MaterialHash& expected, const MaterialLimits& limits);

// Trimmed, an audio suffix dropped, lower case by the full Unicode rules:
// "Piano C4.WAV", " piano c4 " and "PIANO C4.flac" are all "piano c4".
std::string normalise_sample_name(std::string_view name);

// Appends the audio files under `folder` in path order, skipping names that
// begin with '.', within kRelinkMaxDepth and kRelinkMaxFiles. Folders that
// cannot be read add nothing.
void collect_audio_files(const std::filesystem::path& folder, unsigned depth,
                         std::vector<std::filesystem::path>& into);

struct StemSplit {
  std::vector<std::filesystem::path> matching;
  std::vector<std::filesystem::path> others;
};
// Files whose normalised stem equals `wanted`, and the rest, both in the
// order given.
StemSplit split_by_stem(std::span<const std::filesystem::path> files, std::string_view wanted);

// A header's frame count at the rate the decoder holds the file at.
std::uint64_t frames_at_decoded_rate(std::uint64_t frames, std::uint32_t sample_rate);

// Searches the folders (a folder entry that is a file is taken as it is)
// for a file with the target's hash. Cancelling returns what was gathered,
// with no found path.
RelinkResult relink_search(std::span<const std::filesystem::path> folders, const RelinkTarget& target,
                           const MaterialLimits& limits, JobContext& job);

}  // namespace pellam
