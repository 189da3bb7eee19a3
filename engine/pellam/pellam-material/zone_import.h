#pragma once
// Dropped files, folders or one SFZ file into a zone set. Every limit the
// headers can judge is judged before any sample is decoded; each distinct
// path is decoded once, and files that decode alike share one Recording
// through the load table.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/zones.h"

namespace pellam {

// Shares a freshly decoded Recording: gives the material that stands for it
// from now on (the table's one with the same hash, or this one made shared).
// Must give a Recording material.
using InternInTable = std::function<MaterialRef(Material recording, std::string_view path)>;

// A Recording's root for the candidate at an index, when one is found.
using RootDetector = std::function<std::optional<float>(std::size_t candidate)>;

// An SFZ file larger than this is not read.
inline constexpr std::uint64_t kMaxSfzBytes = std::uint64_t{16} << 20;

// The folders deeper than this below a dropped folder are not read.
inline constexpr std::uint32_t kWalkDepthLimit = 7;

// The candidates a drop collects. Past keep_limit they are only counted, so
// a huge tree cannot fill memory while the zone-count error still reports
// the true number.
struct CandidateList {
  std::vector<ZoneCandidate> kept;
  std::uint64_t count = 0;
  std::uint64_t keep_limit = UINT64_MAX;

  void add(ZoneCandidate candidate);
};

// The dropped paths (UTF-8, opened as given) as a ZoneSet material with its
// name, message and hash; no analysis. Recordings interned before a failure
// stay wherever `intern` put them.
std::expected<Material, MaterialError> import_zone_set(std::span<const std::string> paths, const MaterialLimits& limits,
                                                       std::uint64_t bytes_in_use, JobContext& job,
                                                       const InternInTable& intern);

// Appends the audio files below `folder`, depth-first in sorted order,
// skipping dot files and dot folders and stopping at depth 7. Asks the job
// at each folder whether to stop.
std::expected<void, MaterialError> walk_audio_folder(const std::filesystem::path& folder,
                                                     const std::optional<std::string>& folder_text, std::uint32_t depth,
                                                     CandidateList& out, const JobContext& job);

// One plan per file, in candidate order: roots from the name, the file,
// the detector or 60; velocity layers from name tags, else folders; keys
// shared out per layer.
std::vector<ZonePlan> build_file_zones(std::span<const SampleNameInfo> infos, const RootDetector& detect_root);

// The detected root of the candidate's decoded Recording.
std::optional<float> detect_candidate_root(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups,
                                           std::size_t candidate);

}  // namespace pellam
