#pragma once
// The zones of a zone set: from SFZ regions, or from dropped files laid out
// by their names. The import decodes every file first and hands these
// builders what it decoded through ZoneLookups.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/sfz.h"

namespace pellam {

// One file an import uses.
struct ZoneCandidate {
  std::string path;
  // The folder it was found in below the dropped folder, parts joined by
  // "/"; none for dropped files, files straight inside a dropped folder and
  // SFZ samples.
  std::optional<std::string> folder;
  std::optional<SfzRegion> region;  // exactly for SFZ samples
};

// What the import decoded: each path's index into the recordings (paths
// whose files decode alike share one). Every candidate's path is present
// and every recording is a Recording; anything else stops the process.
struct ZoneLookups {
  std::map<std::string, std::uint32_t> index_of_path;
  std::vector<MaterialRef> recordings;

  const Recording& recording_of(const std::string& path) const;
  std::uint32_t index_of(const std::string& path) const;
};

// What a dropped file's name and Recording say, per candidate.
struct SampleNameInfo {
  std::string stem;  // empty when the path has none
  std::optional<std::string> folder;
  std::optional<float> root;  // the Recording's own
};

enum class RootSource : std::uint8_t { FileName = 0, Metadata = 1, Detected = 2, Default = 3, Unfilled = 255 };

// A laid-out file.
struct ZonePlan {
  std::uint64_t candidate = 0;
  float root = 60.0f;
  std::uint8_t lo_key = 0;
  std::uint8_t hi_key = 127;
  std::uint8_t lo_vel = 1;
  std::uint8_t hi_vel = 127;
  RootSource root_source = RootSource::Unfilled;
};

// t layers (1..127): layer j covers (j * 127) / t + 1 .. (j * 127 + 127) / t.
std::vector<std::pair<std::uint8_t, std::uint8_t>> velocity_layer_ranges(std::uint32_t layers);
// The indices in [begin, end) whose layer is `layer`, in order.
std::vector<std::size_t> layer_members(std::span<const std::uint32_t> layer_of, std::uint32_t layer,
                                       std::size_t begin, std::size_t end);
// The roots at those indices, in order.
std::vector<float> roots_of(std::span<const std::size_t> indices, std::span<const float> roots);
// Each file's key pair: that of the first distinct root equal to its own.
std::vector<std::pair<std::uint8_t, std::uint8_t>> key_ranges_by_root(
    std::span<const std::uint8_t> rounded_roots, std::span<const std::uint8_t> distinct_roots,
    std::span<const std::pair<std::uint8_t, std::uint8_t>> distinct_ranges);

std::vector<SampleNameInfo> sample_name_info(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups);
std::vector<Zone> zone_from_plan(std::span<const ZonePlan> plans, std::span<const ZoneCandidate> candidates,
                                 const ZoneLookups& lookups);
// Every candidate must carry a region.
std::vector<Zone> zone_from_region(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups);

// The root a Recording sounds at, from its detected pitch; none when no
// pitch is found or it lies outside notes 0..127.
std::optional<float> detect_root_note(const Recording& recording);

}  // namespace pellam
