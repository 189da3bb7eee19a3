#pragma once
// One sample folder's library: what the last scan found in the folder (the
// index), the user's kits and the user's tags. It lives in memory while the
// folder is open and in two files of a per-user store folder between uses:
// the library file (kits, tags, the kit counter), written pretty, and the
// index file (one entry per recording), written compact. Both names come
// from the folder's path, so several folders share one store folder.
//
// Reading is forgiving: a missing or unusable file leaves its half empty and
// opening never fails. The members are defined beside the part they serve:
// files here, the scan in scan.cpp, kits and tags in kits_tags.cpp, loading
// a sample in load_sample.cpp.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample-library/audition.h"
#include "sample-library/scan.h"
#include "sample-library/wav.h"

namespace sample_library {

// One indexed recording. A `rate` of 0 means the entry carries no facts
// (`rate` to `peaks`).
struct Entry {
  std::string id;
  std::string rel;
  std::string name;
  std::string folder;
  std::uint64_t bytes = 0;
  std::uint64_t mtime = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint64_t frames = 0;
  double secs = 0.0;
  std::vector<float> peaks;

  // The field a key of a stored entry names, by exact comparison: "id" 0 …
  // "peaks" 11, and kUnknownField for any other key, whose value is skipped.
  static std::size_t field_index(std::string_view key);

  bool operator==(const Entry&) const = default;
};

inline constexpr std::size_t kEntryFieldCount = 12;
inline constexpr std::size_t kUnknownField = kEntryFieldCount;

struct Kit {
  std::string id;
  std::string name;
  std::vector<std::string> tags;  // sorted bytewise, no repeats
  std::vector<std::optional<std::string>> slots;

  bool operator==(const Kit&) const = default;
};

// Sample id to the user's own tags; both levels ordered bytewise.
using TagMap = std::map<std::string, std::set<std::string>>;
// A tag with the number of entries carrying it.
using TagCount = std::pair<std::string, std::uint64_t>;

// The largest kit; also the bound of the voice slots the socket fills.
inline constexpr std::uint64_t kMaxKitSlots = 64;

// A save that failed: the file (or folder) it was writing and the system's
// text.
struct SaveError {
  std::filesystem::path path;
  std::string message;

  bool operator==(const SaveError&) const = default;
};

// The 64-bit FNV-1a hash of the path's text (UTF-8, invalid sequences
// replaced), as 16 lower-case hexadecimal digits.
std::string library_key(const std::filesystem::path& root);

// Whether a stored relative path stays inside the sample folder: not
// absolute, no root, drive or share prefix, no ".." component.
bool rel_stays_inside(std::string_view rel);

// A sample as the library lists it, taken out so that its file can be read
// without holding the library: its id, "rel" and name, the sample folder
// and the file.
struct SampleFile {
  std::string id;
  std::string rel;
  std::string name;
  std::filesystem::path root;
  std::filesystem::path path;
};

// What reading a recording tells of it: the facts of its entry.
struct SampleFacts {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint64_t frames = 0;
  double secs = 0.0;
  std::vector<float> peaks;
};

// The number of peaks an entry's waveform overview holds.
inline constexpr std::size_t kPeakCount = 64;

// A sample's audition buffer with the facts its reading gave and the length
// of the file read.
struct LoadedAudition {
  AuditionBuffer buffer;
  SampleFacts facts;
  std::uint64_t file_bytes = 0;
};

// The facts of a recording with this header whose audition buffer is
// `buffer`: the whole file's length, and peaks of the buffer's equal shares.
SampleFacts facts_of(const WavInfo& info, const AuditionBuffer& buffer);

// The sample's audition buffer at `rate` (named after the sample), read and
// converted a piece at a time: what make_audition gives for load_sample's
// recording, without ever holding that recording as floats. The errors are
// load_sample's.
std::expected<LoadedAudition, std::string> load_audition(const SampleFile& sample, std::uint32_t rate);

class Library {
 public:
  // Opens the library of `root` (kept exactly as given) with its files in
  // `store`; without a store nothing is read or written. Never fails.
  static Library open(std::filesystem::path root, std::optional<std::filesystem::path> store);

  // The files in the store folder; none without one.
  std::optional<std::filesystem::path> library_file() const;
  std::optional<std::filesystem::path> index_file() const;

  // Writes both files, each through a temporary file in the store folder
  // that is then moved over it. Success without a store. The first failure
  // is answered and ends the save.
  // The index goes first: a save that fails part-way leaves a library
  // file no newer than its index. Remembers whether it reached the store.
  std::expected<void, SaveError> save() const;

  // The sample folder joined with the entry's `rel`; none when no entry has
  // the id or its `rel` leaves the folder.
  std::optional<std::filesystem::path> sample_path(std::string_view id) const;
  // The first entry whose id is `id`, bytewise.
  const Entry* entry(std::string_view id) const;

  // ---- scan.cpp ----
  // Brings the index up to date with the folder; never fails. At most
  // `max_files` recordings are taken.
  ScanReport scan(const ScanCallback& progress, std::uint64_t max_files = kMaxScanFiles);

  // ---- kits_tags.cpp ----
  std::string create_kit(std::string_view name, std::uint64_t slots);
  bool delete_kit(std::string_view kit_id);
  bool rename_kit(std::string_view kit_id, std::string_view name);
  bool set_kit_slot(std::string_view kit_id, std::uint64_t slot, std::optional<std::string_view> sample_id);
  bool kit_tag(std::string_view kit_id, std::string_view tag, bool on);
  const Kit* kit(std::string_view kit_id) const;
  std::vector<std::string> kits_using(std::string_view sample_id) const;

  std::uint64_t add_tag(const std::vector<std::string>& sample_ids, std::string_view tag);
  std::uint64_t remove_tag(const std::vector<std::string>& sample_ids, std::string_view tag);
  std::vector<std::string> own_tags(std::string_view sample_id) const;
  std::vector<std::string> tags_of(std::string_view sample_id) const;
  std::vector<TagCount> tag_counts() const;

  // ---- load_sample.cpp ----
  // At most the first 60 seconds of the sample's recording, or the text of
  // what stopped it.
  std::expected<DecodedWav, std::string> load_sample(std::string_view id) const;
  // The sample with that id to read, or load_sample's error for an id it
  // cannot read ("no sample {}", a path that leaves the folder).
  std::expected<SampleFile, std::string> sample_file(std::string_view id) const;
  // Gives the facts to the entry the sample came from, when this library
  // still lists it by the same path and size; whether the entry changed.
  bool record_facts(const SampleFile& sample, std::uint64_t file_bytes, const SampleFacts& facts);

  std::filesystem::path root;
  std::vector<Entry> entries;
  std::vector<Kit> kits;
  std::vector<std::string> unsupported;
  std::optional<std::filesystem::path> store;
  TagMap tags;
  std::uint64_t next_kit = 1;
  // The last save did not reach the store: only this copy holds the
  // library's latest state. Bookkeeping of the store, not of the library,
  // so a const library's save keeps it too.
  mutable bool unsaved = false;
};

}  // namespace sample_library
