/*
 * Turns dropped files, folders or one SFZ into a Material that holds a ZoneSet. The drop becomes a
 * list of candidates, which is checked from file headers before any decoding starts; then each
 * distinct path is decoded once and the zones are built. SFZ regions become zones directly, while
 * plain files go through a plan that takes roots and velocity layers from names, folders, metadata
 * or pitch. Candidate indices tie names, plans and root detection together, so the list must keep
 * its order throughout. The first error ends the import.
 */
#include "engine/pellam/pellam-material/zone_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/saturating.h"
#include "common/text.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/sample_names.h"
#include "engine/pellam/pellam-material/sfz.h"
#include "platform/platform.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

// The root of a file when its name, its metadata and pitch detection all give none.
constexpr float kImportDefaultRoot = 60.0f;
constexpr std::size_t kImportMessageChars = 280;
// One layer for each velocity from 1 to 127; more could not be told apart.
constexpr std::uint32_t kImportMaxLayers = 127;

// The last component of a path, ignoring trailing separators; none for a
// root, "." or "..".
std::optional<std::string> import_final_name(const fs::path& path) {
  fs::path trimmed = path;
  // A trailing separator leaves the filename empty, and the parent path drops it: "kits/piano/"
  // becomes "kits/piano". The check for a relative path stops the loop at a root, which is its own
  // parent and would keep it running forever.
  while (!trimmed.empty() && !trimmed.has_filename() && trimmed.has_relative_path()) {
    trimmed = trimmed.parent_path();
  }
  if (!trimmed.has_relative_path()) return std::nullopt;
  const fs::path name = trimmed.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return common::lossy_utf8(platform::path_to_utf8(name));
}

// Gives nothing for an empty stem, so that the caller can fall back to another name.
std::optional<std::string> import_stem(const fs::path& path) {
  const std::string stem = platform::path_to_utf8(path.stem());
  if (stem.empty()) return std::nullopt;
  return common::lossy_utf8(stem);
}

// Paths compare component by component; a "." inside a path names no
// component, and repeated separators already count as one.
fs::path import_path_key(const std::string& path) {
  fs::path key;
  bool first = true;
  for (const fs::path& part : platform::path_from_utf8(path)) {
    // "kit/./a.wav" and "kit/a.wav" give one key. A leading "." stays, so "./a.wav" and "a.wav"
    // count as two paths, and ".." is not resolved either.
    if (!first && part == ".") continue;
    key /= part;
    first = false;
  }
  return key;
}

// Compares ASCII letters by hand, so the locale has no influence: "A.SFZ" matches. A file called
// just ".sfz" has no extension and does not.
bool import_is_sfz(const fs::path& path) {
  const std::string suffix = platform::path_to_utf8(path.extension());
  if (suffix.size() != 4 || suffix[0] != '.') return false;
  std::string lower = suffix.substr(1);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "sfz";
}

// A drop of several files must say which one failed. A reader message that
// already starts with the path names the file and is kept as it is; the
// variants without a message keep their numbers.
MaterialError import_name_failure(MaterialError error, const std::string& path) {
  const std::string prefix = path + ": ";
  const auto name_it = [&](std::string& message) {
    if (message.starts_with(prefix)) return;
    const fs::path as_path = platform::path_from_utf8(path);
    const std::string name = common::lossy_utf8(platform::path_to_utf8(as_path.filename()));
    // A path that ends in a separator has no filename, so the whole path is shown instead.
    message = (name.empty() ? path : name) + ": " + message;
  };
  if (auto* unreadable = std::get_if<MaterialError::Unreadable>(&error.value)) name_it(unreadable->message);
  if (auto* over = std::get_if<MaterialError::OverLimit>(&error.value)) name_it(over->message);
  return error;
}

// Gives the raw bytes of the file; the caller repairs invalid UTF-8 before parsing. The size is
// checked first so that a file over the limit is refused before memory is reserved for it.
std::expected<std::string, MaterialError> import_read_sfz(const std::string& path) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(MaterialError::unreadable(path + ": " + std::string(why)));
  };
  auto file = platform::open_regular_file(platform::path_from_utf8(path));
  if (!file) return fail(file.error().message);
  const auto size = file->size();
  if (!size) return fail(size.error().message);
  if (*size > kMaxSfzBytes) return fail("an SFZ file over 16 MiB is not read");
  std::string text;
  text.reserve(static_cast<std::size_t>(*size));
  std::array<std::uint8_t, 65536> block{};
  for (;;) {
    const auto got = file->read_some(block);
    if (!got) return fail(got.error().message);
    // A read of zero bytes marks the end of the file, which may come earlier or later than the
    // size reported at the start.
    if (*got == 0) break;
    // The file may grow while it is read; the limit holds regardless.
    if (text.size() + *got > kMaxSfzBytes) return fail("an SFZ file over 16 MiB is not read");
    text.append(reinterpret_cast<const char*>(block.data()), *got);
  }
  return text;
}

// Hands a file's decoding its share of the job's progress range.
class ImportProgressSlice final : public JobContext {
 public:
  ImportProgressSlice(JobContext& job, float start, float width) : job_(job), start_(start), width_(width) {}

  void set_progress(float fraction) override {
    const float p = std::min(std::max(fraction, 0.0f), 1.0f);
    // Progress within a file never moves back. The negated comparison also drops a NaN, which
    // passes through the min and max above.
    if (!(p > reached_)) return;
    reached_ = p;
    job_.set_progress(start_ + p * width_ * 0.98f);
  }
  // Passed on so that a cancel can be noticed in the middle of a file, not just between two files.
  bool is_cancelled() const override { return job_.is_cancelled(); }

 private:
  JobContext& job_;
  float start_;
  float width_;
  float reached_ = 0.0f;
};

// The layer key of a name or folder: (kind, value), kind 2 when untagged.
using ImportLayerKey = std::pair<std::uint8_t, std::uint8_t>;

// Pairs compare by kind and then by value, so the numbering of LayerKind decides which kind takes
// the lower velocity layers.
ImportLayerKey import_layer_key(const NameTags& tags) {
  return {static_cast<std::uint8_t>(tags.layer_kind), tags.layer_value};
}

constexpr std::uint8_t kImportUntagged = static_cast<std::uint8_t>(LayerKind::None);

// Each candidate's velocity layer and the number of layers.
std::pair<std::vector<std::uint32_t>, std::uint32_t> import_assign_layers(std::span<const SampleNameInfo> infos,
                                                                          std::span<const ImportLayerKey> keys) {
  // Everything starts in layer 0, and files without a tag or folder stay there, sharing the
  // softest layer with the first group.
  std::vector<std::uint32_t> layer_of(infos.size(), 0);
  // A single tag anywhere makes tags decide for the whole drop; folder names then no longer form
  // layers by themselves.
  const bool any_tag =
      std::any_of(keys.begin(), keys.end(), [](const ImportLayerKey& k) { return k.first != kImportUntagged; });
  if (!any_tag) {
    std::set<std::string> folders;
    for (const SampleNameInfo& info : infos) {
      if (info.folder) folders.insert(*info.folder);
    }
    // One folder tells nothing about velocity, and more than 127 cannot each have a velocity of
    // their own. Both cases give a single layer.
    if (folders.size() < 2 || folders.size() > kImportMaxLayers) return {std::move(layer_of), 1};
    const std::vector<std::string> order(folders.begin(), folders.end());
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (!infos[i].folder) continue;
      // The position in the sorted list is the layer: "Hard" and "Soft" become 0 and 1 by their
      // bytes, whatever the words mean. The search finds an exact match because the list was built
      // from these same names.
      const auto at = std::lower_bound(order.begin(), order.end(), *infos[i].folder);
      layer_of[i] = static_cast<std::uint32_t>(at - order.begin());
    }
    return {std::move(layer_of), static_cast<std::uint32_t>(order.size())};
  }
  // Distinct tags are ranked, so gaps between values do not matter: values 20, 80 and 100 of one
  // kind become layers 0, 1 and 2. The number of layers is not capped here; `build_file_zones`
  // handles more than 127.
  std::set<ImportLayerKey> tagged;
  for (const ImportLayerKey& key : keys) {
    if (key.first != kImportUntagged) tagged.insert(key);
  }
  const std::vector<ImportLayerKey> order(tagged.begin(), tagged.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].first == kImportUntagged) continue;
    const auto at = std::lower_bound(order.begin(), order.end(), keys[i]);
    layer_of[i] = static_cast<std::uint32_t>(at - order.begin());
  }
  return {std::move(layer_of), static_cast<std::uint32_t>(order.size())};
}

// Orders roots of 0 and above numerically and keeps every float distinct.
std::uint32_t import_root_order(float root) { return std::bit_cast<std::uint32_t>(root); }

// Orders by velocity, then key, then root. Zones equal in all three keep the order in which they
// were built, so the result does not depend on the sort's internals.
void import_sort_zones(std::vector<Zone>& zones) {
  std::stable_sort(zones.begin(), zones.end(), [](const Zone& a, const Zone& b) {
    return std::tuple(a.lovel, a.lokey, import_root_order(a.root)) <
           std::tuple(b.lovel, b.lokey, import_root_order(b.root));
  });
}

// SFZ files are kept apart from the candidates because they are valid only alone. The name stays
// empty for a drop of loose files.
struct ImportDrop {
  CandidateList candidates;
  std::vector<std::string> sfz_files;
  std::optional<std::string> name;
};

std::expected<ImportDrop, MaterialError> import_sort_drop(std::span<const std::string> paths, std::uint64_t keep_limit,
                                                          const JobContext& job) {
  ImportDrop dropped;
  // The limit bounds what is stored, not what is counted, so a huge folder costs little memory and
  // its full count can still be reported.
  dropped.candidates.keep_limit = keep_limit;
  for (const std::string& path : paths) {
    const fs::path as_path = platform::path_from_utf8(path);
    std::error_code ec;
    // A path that does not exist is not a folder either, so it goes on as a file and fails later
    // in the probe, where the error gets its name.
    if (fs::is_directory(as_path, ec)) {
      // The first folder with a usable name names the whole set.
      if (!dropped.name) dropped.name = import_final_name(as_path);
      // Files directly inside the dropped folder get no folder text; only subfolders can act as
      // layers.
      auto walked = walk_audio_folder(as_path, std::nullopt, 0, dropped.candidates, job);
      if (!walked) return std::unexpected(std::move(walked.error()));
    } else if (import_is_sfz(as_path)) {
      dropped.sfz_files.push_back(path);
    } else {
      // A file dropped by itself is taken whatever its suffix, unlike files found in a folder, so
      // an unsupported one gives an error instead of vanishing.
      dropped.candidates.add(ZoneCandidate{path, std::nullopt, std::nullopt});
    }
  }
  return dropped;
}

// Replaces the dropped SFZ with one candidate per region, so the later passes treat both kinds of
// import alike. Must run before the candidates are counted, as an SFZ alone adds none.
std::expected<void, MaterialError> import_take_sfz_regions(ImportDrop& dropped) {
  if (dropped.sfz_files.size() != 1 || dropped.candidates.count != 0) {
    return std::unexpected(MaterialError::unreadable("an SFZ is imported on its own: drop one .sfz file at a time"));
  }
  const std::string& sfz_path = dropped.sfz_files.front();
  auto text = import_read_sfz(sfz_path);
  if (!text) return std::unexpected(std::move(text.error()));
  std::vector<SfzRegion> regions = parse_sfz(common::lossy_utf8(*text));
  if (regions.empty()) return std::unexpected(MaterialError::unreadable("the SFZ file has no regions with a sample"));
  const fs::path as_path = platform::path_from_utf8(sfz_path);
  // Sample paths are relative to the SFZ file: "wav/C3.wav" in "kits/a.sfz" becomes
  // "kits/wav/C3.wav". A bare "a.sfz" has no parent and uses the current folder. An absolute
  // sample path replaces the base when the two are joined.
  const fs::path base = as_path.has_parent_path() ? as_path.parent_path() : fs::path(".");
  for (SfzRegion& region : regions) {
    // Built before the region is moved into the candidate, which takes its strings along.
    std::string sample_path = platform::path_to_utf8(base / platform::path_from_utf8(region.sample));
    dropped.candidates.add(ZoneCandidate{std::move(sample_path), std::nullopt, std::move(region)});
  }
  dropped.name = import_stem(as_path);
  return {};
}

// Probes every distinct path and judges the limits from the headers alone.
// Gives the number of distinct paths.
std::expected<std::size_t, MaterialError> import_check_pass(std::span<const ZoneCandidate> candidates,
                                                            const MaterialLimits& limits, std::uint64_t bytes_in_use) {
  std::set<fs::path> seen;
  // Starts with the memory already in use, so the limit covers both. With 100 in use, a limit of
  // 150 and files of 30 and 40, the second file brings the total to 170 and the error carries 170,
  // 70 and 150. Files after that one are not probed, so the figures stop there.
  std::uint64_t total = bytes_in_use;
  for (const ZoneCandidate& candidate : candidates) {
    // Many regions may name one sample; it is probed and counted once.
    if (!seen.insert(import_path_key(candidate.path)).second) continue;
    const auto header = probe_audio_file(candidate.path);
    if (!header) return std::unexpected(import_name_failure(MaterialError::unreadable(header.error()), candidate.path));
    const auto estimate = check_material_limits(*header, limits, 0);
    if (!estimate) return std::unexpected(import_name_failure(estimate.error(), candidate.path));
    // A header without an estimate adds nothing here. The saturating sum cannot wrap around to a
    // small number and slip under the limit.
    if (*estimate) total = common::saturating_add_u64(total, **estimate);
    if (total > limits.max_bytes) {
      return std::unexpected(MaterialError{MaterialError::Size{total, total - bytes_in_use, limits.max_bytes}});
    }
  }
  // At least 1, because the decode pass divides by this number.
  return std::max<std::size_t>(seen.size(), 1);
}

// Decodes each distinct path once; files with the same samples share one
// Recording.
std::expected<ZoneLookups, MaterialError> import_decode_pass(std::span<const ZoneCandidate> candidates,
                                                             std::size_t distinct, const MaterialLimits& limits,
                                                             std::uint64_t bytes_in_use, JobContext& job,
                                                             const InternInTable& intern) {
  ZoneLookups lookups;
  // Two maps lead to an index in `recordings`: one by path, to avoid decoding twice, and one by
  // content hash, to merge equal files. If the first and third of three files hold the same
  // samples, their indices are 0, 1 and 0.
  std::map<fs::path, std::uint32_t> index_of_path;
  std::map<std::array<std::uint8_t, 32>, std::uint32_t> index_of_hash;
  std::uint64_t in_use = bytes_in_use;
  const float width = 1.0f / static_cast<float>(distinct);
  std::size_t decoded = 0;
  for (const ZoneCandidate& candidate : candidates) {
    const fs::path as_path = import_path_key(candidate.path);
    if (const auto known = index_of_path.find(as_path); known != index_of_path.end()) {
      // Zones are looked up by the candidate's own text, so each spelling of a known path needs
      // its entry even though nothing is decoded.
      lookups.index_of_path[candidate.path] = known->second;
      continue;
    }
    if (job.is_cancelled()) return std::unexpected(MaterialError::cancelled());
    // The share is counted in distinct paths, using the same path key as the check pass, so
    // `decoded` stays below `distinct` here.
    ImportProgressSlice slice(job, static_cast<float>(decoded) / static_cast<float>(distinct), width);
    auto material = decode_recording(candidate.path, limits, in_use, slice);
    if (!material) return std::unexpected(import_name_failure(std::move(material.error()), candidate.path));
    // From here on the Material that `intern` returns is used, not the one just decoded, so its
    // hash and memory size are the ones that count.
    const MaterialRef shared = intern(std::move(*material), candidate.path);
    // The current size is the index the new Recording will get, so it must be appended right after
    // a fresh insertion.
    const auto [found, fresh] =
        index_of_hash.try_emplace(shared->content_hash.bytes, static_cast<std::uint32_t>(lookups.recordings.size()));
    if (fresh) {
      lookups.recordings.push_back(shared);
      // A file whose samples are already held adds no memory and is not charged again.
      in_use = common::saturating_add_u64(in_use, material_memory_estimate(*shared));
    }
    index_of_path.emplace(as_path, found->second);
    lookups.index_of_path[candidate.path] = found->second;
    ++decoded;
  }
  return lookups;
}

}  // namespace

// Counts past the limit without storing: with a limit of 2 and five files, two are kept and the
// count is 5. A count above the limit therefore means that `kept` is incomplete.
void CandidateList::add(ZoneCandidate candidate) {
  if (count < keep_limit) kept.push_back(std::move(candidate));
  count = common::saturating_add_u64(count, std::uint64_t{1});
}

std::expected<void, MaterialError> walk_audio_folder(const fs::path& folder,
                                                     const std::optional<std::string>& folder_text, std::uint32_t depth,
                                                     CandidateList& out, const JobContext& job) {
  // Deeper folders are left out without an error. The limit also ends a walk through a link that
  // leads back to a parent folder.
  if (depth >= kWalkDepthLimit) return {};
  if (job.is_cancelled()) return std::unexpected(MaterialError::cancelled());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(MaterialError::unreadable(platform::path_to_utf8(folder) + ": " + ec.message()));
  struct Entry {
    std::string name;
    fs::path path;
    bool is_folder = false;
  };
  std::vector<Entry> entries;
  // An entry that fails mid-listing ends the listing; what was read stands.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const bool is_folder = it->is_directory(entry_ec);
    // An entry whose type cannot be read is skipped and does not fail the folder.
    if (entry_ec) continue;
    entries.push_back(Entry{platform::path_to_utf8(it->path().filename()), it->path(), is_folder});
  }
  // The order of a directory listing is unspecified. Sorting by the bytes of the names makes the
  // candidates, and so the Recording indices, come out the same each time; capitals sort before
  // small letters.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    if (entry.name.starts_with('.')) continue;
    if (entry.is_folder) {
      // Nested folders join their names, as in "Soft/Close", so equal names under different
      // parents stay apart.
      const std::string text = folder_text ? *folder_text + "/" + entry.name : entry.name;
      auto walked = walk_audio_folder(entry.path, text, depth + 1, out, job);
      // A cancel or an unreadable subfolder ends the whole walk; candidates already added stay in
      // `out`.
      if (!walked) return walked;
    } else if (is_audio_suffix(entry.name)) {
      out.add(ZoneCandidate{platform::path_to_utf8(entry.path), folder_text, std::nullopt});
    }
  }
  return {};
}

// Plans one zone per file, in the order of `infos`. Each file gets a root and a layer key, the
// keys become velocity layers, and within each layer the roots share out the keyboard.
std::vector<ZonePlan> build_file_zones(std::span<const SampleNameInfo> infos, const RootDetector& detect_root) {
  const std::size_t count = infos.size();
  std::vector<float> roots(count, kImportDefaultRoot);
  std::vector<RootSource> sources(count, RootSource::Default);
  std::vector<ImportLayerKey> keys(count, ImportLayerKey{kImportUntagged, 0});
  for (std::size_t i = 0; i < count; ++i) {
    const SampleNameInfo& info = infos[i];
    const NameTags tags = sample_name_tags(info.stem);
    // The sources are tried from cheapest to dearest: the note in the name, the metadata, then the
    // detector, which has to work through the samples. The detector may be empty, and then the
    // default root stays.
    if (tags.has_note) {
      roots[i] = static_cast<float>(tags.note);
      sources[i] = RootSource::FileName;
    } else if (info.root) {
      roots[i] = *info.root;
      sources[i] = RootSource::Metadata;
    } else if (const auto detected = detect_root ? detect_root(i) : std::nullopt) {
      roots[i] = *detected;
      sources[i] = RootSource::Detected;
    }
    // A tag in the file's own name wins over one in its folder's name.
    if (tags.layer_kind != LayerKind::None) {
      keys[i] = import_layer_key(tags);
    } else if (info.folder) {
      keys[i] = import_layer_key(sample_name_tags(*info.folder));
    }
  }
  const auto [layer_of, layers] = import_assign_layers(infos, keys);
  // Above 127 layers the ranges run out and the rest share the last one: with 130 layers, layers
  // 126 to 129 all play at velocity 127.
  const std::uint32_t t = std::min(std::max<std::uint32_t>(layers, 1), kImportMaxLayers);
  const auto velocities = velocity_layer_ranges(t);

  std::vector<ZonePlan> plans(count);
  for (std::uint32_t v = 0; v < layers; ++v) {
    std::vector<std::size_t> members = layer_members(layer_of, v, 0, count);
    // The key ranges are made from ascending roots, and `members`, `member_roots` and `ranges`
    // must stay parallel after this sort. Equal roots keep the order of the files.
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return roots[a] < roots[b]; });
    const std::vector<float> member_roots = roots_of(members, roots);
    const std::vector<KeyRange> ranges = key_ranges_for_roots(member_roots);
    const auto [lo_vel, hi_vel] = velocities[std::min(v, t - 1)];
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::size_t i = members[m];
      // Stored under the file's index and not its place in the layer, which restores the order of
      // `infos`. Each file belongs to exactly one layer, so every plan is filled once.
      plans[i] = ZonePlan{i, roots[i], ranges[m].first, ranges[m].second, lo_vel, hi_vel, sources[i]};
    }
  }
  return plans;
}

// An index out of range gives no root, but a path unknown to the lookups ends the process, so the
// decode pass must have covered the candidates first.
std::optional<float> detect_candidate_root(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups,
                                           std::size_t candidate) {
  if (candidate >= candidates.size()) return std::nullopt;
  return detect_root_note(lookups.recording_of(candidates[candidate].path));
}

namespace {

// What the regions read as not given because the value was not a finite
// number: "; not a finite number, so read as not given: tune in 1 of 3
// regions, volume in 2 of 3 regions", the opcodes in the order first met;
// nothing when every value was finite.
std::string import_not_finite_note(std::span<const ZoneCandidate> candidates) {
  // A vector and not a map, because a map would sort the opcodes and lose the order in which they
  // were met.
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const ZoneCandidate& candidate : candidates) {
    if (!candidate.region) continue;
    for (const std::string& name : candidate.region->not_finite) {
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& count) { return count.first == name; });
      // Inserting may move the storage, so the iterator has to be taken from the result.
      if (it == counts.end()) it = counts.insert(counts.end(), {name, 0});
      ++it->second;
    }
  }
  if (counts.empty()) return {};
  std::string note = "; not a finite number, so read as not given: ";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) note += ", ";
    // In an SFZ import each candidate is one region, so the candidate count is the number of
    // regions.
    note += counts[i].first + " in " + std::to_string(counts[i].second) + " of " + std::to_string(candidates.size()) +
            " regions";
  }
  return note;
}

}  // namespace

// Runs the steps in an order that puts cheap refusals first: the count of zones, then the headers,
// then decoding. Nothing is returned from a failed import, though Recordings already handed to
// `intern` have reached the caller.
std::expected<Material, MaterialError> import_zone_set(std::span<const std::string> paths, const MaterialLimits& limits,
                                                       std::uint64_t bytes_in_use, JobContext& job,
                                                       const InternInTable& intern) {
  auto dropped = import_sort_drop(paths, limits.max_zones, job);
  if (!dropped) return std::unexpected(std::move(dropped.error()));
  const bool from_sfz = !dropped->sfz_files.empty();
  if (from_sfz) {
    auto taken = import_take_sfz_regions(*dropped);
    if (!taken) return std::unexpected(std::move(taken.error()));
  }
  const CandidateList& list = dropped->candidates;
  if (list.count == 0) return std::unexpected(MaterialError::unreadable("no audio files to make a Zone set from"));
  // Has to come before `kept` is used, since above the limit it holds just the first candidates.
  if (list.count > limits.max_zones) {
    return std::unexpected(MaterialError{MaterialError::Zones{list.count, limits.max_zones}});
  }
  const std::vector<ZoneCandidate>& candidates = list.kept;

  const auto distinct = import_check_pass(candidates, limits, bytes_in_use);
  if (!distinct) return std::unexpected(distinct.error());
  auto lookups = import_decode_pass(candidates, *distinct, limits, bytes_in_use, job, intern);
  if (!lookups) return std::unexpected(std::move(lookups.error()));

  std::vector<Zone> zones;
  if (from_sfz) {
    zones = zone_from_region(candidates, *lookups);
  } else {
    const std::vector<SampleNameInfo> infos = sample_name_info(candidates, *lookups);
    const std::vector<ZonePlan> plans =
        build_file_zones(infos, [&](std::size_t i) { return detect_candidate_root(candidates, *lookups, i); });
    zones = zone_from_plan(plans, candidates, *lookups);
  }
  // Sorted before hashing, so the hash is taken from the zones in the order in which they are
  // stored.
  import_sort_zones(zones);

  Material material;
  material.content_hash = zone_set_hash(zones, lookups->recordings);
  // The folder or SFZ name comes first, then the stem of the first file, then "Zones". The list
  // cannot be empty here, as a count of zero has already returned.
  material.name =
      dropped->name ? *dropped->name : import_stem(platform::path_from_utf8(candidates.front().path)).value_or("Zones");
  // Written while the zones and Recordings are still in place; both are moved into the payload
  // below.
  const std::string message = from_sfz ? "Imported from " + material.name + ".sfz: " + std::to_string(zones.size()) +
                                             " zones over " + std::to_string(lookups->recordings.size()) + " Recordings"
                                       : "Imported " + std::to_string(candidates.size()) + " files as a Zone set of " +
                                             std::to_string(zones.size()) + " zones";
  material.description =
      common::truncate_chars(from_sfz ? message + import_not_finite_note(candidates) : message, kImportMessageChars);
  material.payload = ZoneSet{std::move(zones), std::move(lookups->recordings)};
  job.set_progress(1.0f);
  return material;
}

}  // namespace pellam
