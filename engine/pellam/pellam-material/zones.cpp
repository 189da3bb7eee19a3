/*
 * Builds the zones of a zone set out of recordings that are already decoded. SFZ samples go
 * straight through zone_from_region, which settles root, loop, keys and velocities from the
 * region. Dropped files take a longer way: sample_name_info gathers what is known per file, a
 * layout made elsewhere yields plans, and zone_from_plan turns those into zones. Both builders
 * find audio through ZoneLookups, which must be filled beforehand, since a path it lacks stops the
 * process. The range helpers only do arithmetic on indices, roots and layers.
 */
#include "engine/pellam/pellam-material/zones.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "common/saturating.h"
#include "common/text.h"
#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/mathx.h"
#include "engine/pellam/pellam-material/pitch.h"
#include "engine/pellam/pellam-material/table.h"
#include "platform/platform.h"

namespace pellam {
namespace {

constexpr float kDefaultZoneRoot = 60.0f;

// A count too large for 32 bits is pinned to the maximum, because a plain cast would wrap and
// could leave a very long recording with a tiny end.
std::uint32_t zone_frame_count(const Recording& recording) {
  const std::size_t frames = recording.frame_count();
  return frames > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(frames);
}

// The Recording's own loop, on only where it runs forwards.
void zone_take_recording_loop(Zone& zone, const Recording& recording) {
  zone.loop_start = recording.loop_start;
  zone.loop_end = recording.loop_end;
  zone.loop_on = recording.loop_on && recording.loop_start < recording.loop_end;
}

// The region's loop points count frames of the file; the Recording may hold
// it at a lower rate.
double zone_file_rate_ratio(const std::string& path, const Recording& recording) {
  const auto header = probe_audio_file(path);
  // Without a readable header the region's points are taken as frames of the Recording unchanged.
  if (!header) return 1.0;
  const double file_rate = header->sample_rate == 0 ? 1.0 : static_cast<double>(header->sample_rate);
  return static_cast<double>(recording.rate) / file_rate;
}

// Capped at the frame count, so a point past the end of the audio lands on the end.
std::uint32_t zone_loop_point(std::uint64_t point, double ratio, std::uint32_t frames) {
  const std::uint32_t scaled =
      common::saturating_nearest<std::uint32_t>(static_cast<double>(point) * ratio);
  return std::min(scaled, frames);
}

// The region decides only when it names a looping mode and gives both points in order. With no
// mode, or with missing or reversed points, the Recording's own loop is used, including whether it
// is on; any other mode turns looping off.
void zone_take_region_loop(Zone& zone, const SfzRegion& region, const std::string& path, const Recording& recording) {
  if (!region.loop_mode) {
    zone_take_recording_loop(zone, recording);
    return;
  }
  const std::string& mode = *region.loop_mode;
  if (mode != "loop_sustain" && mode != "loop_continuous") {
    zone.loop_on = false;
    return;
  }
  // Equal points pass, since the region's end is inclusive and they mean a loop of one sample.
  if (!region.loop_start || !region.loop_end || *region.loop_end < *region.loop_start) {
    zone_take_recording_loop(zone, recording);
    return;
  }
  // For a 96000 Hz file held at 48000 Hz the ratio is 0.5, so region points 1000 and 2999 become
  // 500 and 1500.
  const double ratio = zone_file_rate_ratio(path, recording);
  const std::uint32_t frames = zone_frame_count(recording);
  zone.loop_start = zone_loop_point(*region.loop_start, ratio, frames);
  // The region's end is the last looped sample; the zone's is the one after.
  zone.loop_end = zone_loop_point(std::uint64_t{*region.loop_end} + 1, ratio, frames);
  // Scaling and capping can bring the two points together, for instance when both lie past the
  // end; such an empty loop stays off.
  zone.loop_on = zone.loop_start < zone.loop_end;
}

// Cheapest source first: pitch detection has to work through the audio, so it runs only when
// neither the region nor the Recording states a root.
float zone_region_root(const SfzRegion& region, const Recording& recording) {
  if (region.pitch_keycenter) return static_cast<float>(*region.pitch_keycenter);
  if (recording.root) return *recording.root;
  if (const auto detected = detect_root_note(recording)) return *detected;
  return kDefaultZoneRoot;
}

}  // namespace

// An index out of range, a null entry and a material of another kind all end in the same stop, so
// callers need no check. The reference is into a material held through `recordings`; keep the
// lookups while using it.
const Recording& ZoneLookups::recording_of(const std::string& path) const {
  const std::uint32_t index = index_of(path);
  const Material* material = index < recordings.size() ? recordings[index].get() : nullptr;
  const Recording* recording = material == nullptr ? nullptr : material->recording();
  if (recording == nullptr) {
    stop_on_broken_invariant("internal error: entered unreachable code: decoded files are Recordings");
  }
  return *recording;
}

// Paths match by exact text, so look one up spelled just as it was when the map was filled.
std::uint32_t ZoneLookups::index_of(const std::string& path) const {
  const auto found = index_of_path.find(path);
  if (found == index_of_path.end()) {
    stop_on_broken_invariant("internal error: entered unreachable code: every zone's file is decoded before its zone");
  }
  return found->second;
}

// Each layer starts one above the end of the layer before, leaving no gap or overlap: 3 layers
// give 1..42, 43..84 and 85..127. The count is clamped so that every layer holds at least one
// velocity; a request for 0 gives one full range, and one above 127 returns fewer ranges than
// asked.
std::vector<std::pair<std::uint8_t, std::uint8_t>> velocity_layer_ranges(std::uint32_t layers) {
  const std::uint32_t t = std::min<std::uint32_t>(std::max<std::uint32_t>(layers, 1), 127);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> ranges;
  ranges.reserve(t);
  for (std::uint32_t j = 0; j < t; ++j) {
    ranges.emplace_back(static_cast<std::uint8_t>(j * 127 / t + 1), static_cast<std::uint8_t>((j * 127 + 127) / t));
  }
  return ranges;
}

std::vector<std::size_t> layer_members(std::span<const std::uint32_t> layer_of, std::uint32_t layer,
                                       std::size_t begin, std::size_t end) {
  std::vector<std::size_t> members;
  for (std::size_t i = begin; i < std::min(end, layer_of.size()); ++i) {
    if (layer_of[i] == layer) members.push_back(i);
  }
  return members;
}

// The indices are not checked, so each must be below the size of `roots`.
std::vector<float> roots_of(std::span<const std::size_t> indices, std::span<const float> roots) {
  std::vector<float> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.push_back(roots[i]);
  return out;
}

std::vector<std::pair<std::uint8_t, std::uint8_t>> key_ranges_by_root(
    std::span<const std::uint8_t> rounded_roots, std::span<const std::uint8_t> distinct_roots,
    std::span<const std::pair<std::uint8_t, std::uint8_t>> distinct_ranges) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
  out.reserve(rounded_roots.size());
  // The two distinct lists pair up by position, so only the length they share is searched. With
  // roots 48 and 60 owning 0..53 and 54..127, files rooted 60, 48, 60 get 54..127, 0..53, 54..127.
  const std::size_t known = std::min(distinct_roots.size(), distinct_ranges.size());
  for (const std::uint8_t root : rounded_roots) {
    const auto first = std::find(distinct_roots.begin(), distinct_roots.begin() + static_cast<std::ptrdiff_t>(known),
                                 root);
    const auto at = static_cast<std::size_t>(first - distinct_roots.begin());
    // A root the layout did not list would have no keys; the whole keyboard
    // keeps it playable instead.
    out.push_back(at < known ? distinct_ranges[at] : std::pair<std::uint8_t, std::uint8_t>{0, 127});
  }
  return out;
}

// Entries keep the candidates' order, which lets a position here serve as ZonePlan::candidate
// later.
std::vector<SampleNameInfo> sample_name_info(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups) {
  std::vector<SampleNameInfo> infos;
  infos.reserve(candidates.size());
  for (const ZoneCandidate& candidate : candidates) {
    SampleNameInfo info;
    info.stem = path_stem_text(candidate.path);
    info.folder = candidate.folder;
    info.root = lookups.recording_of(candidate.path).root;
    infos.push_back(std::move(info));
  }
  return infos;
}

std::vector<Zone> zone_from_plan(std::span<const ZonePlan> plans, std::span<const ZoneCandidate> candidates,
                                 const ZoneLookups& lookups) {
  std::vector<Zone> zones;
  zones.reserve(plans.size());
  for (const ZonePlan& plan : plans) {
    // Checked first because the span's index operator does not check.
    if (plan.candidate >= candidates.size()) {
      stop_on_broken_invariant("internal error: entered unreachable code: a zone plan names no candidate");
    }
    const std::string& path = candidates[plan.candidate].path;
    const Recording& recording = lookups.recording_of(path);
    Zone zone;
    zone_take_recording_loop(zone, recording);
    zone.recording = lookups.index_of(path);
    zone.root = plan.root;
    zone.start = 0;
    zone.end = zone_frame_count(recording);
    zone.tune = 0.0f;
    zone.volume = 0.0f;
    zone.lokey = plan.lo_key;
    zone.hikey = plan.hi_key;
    zone.lovel = plan.lo_vel;
    zone.hivel = plan.hi_vel;
    zones.push_back(zone);
  }
  return zones;
}

std::vector<Zone> zone_from_region(std::span<const ZoneCandidate> candidates, const ZoneLookups& lookups) {
  std::vector<Zone> zones;
  zones.reserve(candidates.size());
  for (const ZoneCandidate& candidate : candidates) {
    if (!candidate.region) {
      stop_on_broken_invariant("internal error: entered unreachable code: an SFZ zone has its region");
    }
    const SfzRegion& region = *candidate.region;
    const Recording& recording = lookups.recording_of(candidate.path);
    Zone zone;
    zone.root = zone_region_root(region, recording);
    zone_take_region_loop(zone, region, candidate.path, recording);
    zone.recording = lookups.index_of(candidate.path);
    zone.start = 0;
    zone.end = zone_frame_count(recording);
    zone.tune = region.tune;
    zone.volume = region.volume;
    // Reversed keys shrink to the upper one: 72..60 becomes 60..60.
    zone.lokey = std::min(region.lokey, region.hikey);
    zone.hikey = region.hikey;
    // Velocity 0 is a note-off in MIDI, so layers start at 1.
    zone.lovel = region.lovel == 0 ? std::uint8_t{1} : region.lovel;
    // Needs the corrected lovel above. Reversed velocities shrink to the lower bound: 100..50
    // becomes 100..100.
    zone.hivel = std::max(region.hivel, zone.lovel);
    zones.push_back(zone);
  }
  return zones;
}

std::optional<float> detect_root_note(const Recording& recording) {
  const std::vector<float> mono = mono_mix(recording);
  const auto pitch = detect_pitch(mono, recording.rate);
  if (!pitch) return std::nullopt;
  // Equal-tempered note number with 440 Hz at 69, so 220 Hz gives 57. The fraction is kept, and a
  // slightly sharp recording gets a root between two keys.
  const double note = 12.0 * mathx::ln(pitch->hz / 440.0) / mathx::kLn2 + 69.0;
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(note >= 0.0 && note <= 127.0)) return std::nullopt;
  return static_cast<float>(note);
}

}  // namespace pellam
