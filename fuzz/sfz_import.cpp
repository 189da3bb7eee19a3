// An SFZ instrument as a user drops it: any text, written beside a small
// library of sample files (samples/, copied into the run's own folder) and
// imported into a zone set, the samples it names decoded and shared. A
// zone set that is made is ready for a voice: every zone plays a Recording
// the set holds, inside its frames, with finite tuning and gain and keys
// and velocities in their ranges, and a voice playing each zone's lowest
// key and velocity gives finite samples.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/zone_import.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"

namespace fuzz_sfz_import {

namespace {

// Far below the loader's 256 MiB: the run's malloc limit is lower still.
constexpr pellam::MaterialLimits kImportLimits{std::uint64_t{16} << 20, 256, 600.0f};

const fuzz::ScratchFolder& import_folder() {
  static const fuzz::ScratchFolder folder("sfz-import", [](const fuzz::ScratchFolder& made) {
    std::filesystem::copy(TRELK_FUZZ_SAMPLES, made.path() / "samples", std::filesystem::copy_options::recursive);
  });
  return folder;
}

void check_zone_set(const pellam::Material& material) {
  const pellam::ZoneSet* set = material.zone_set();
  fuzz::require(set != nullptr, "an import gives a zone set");
  fuzz::require(!set->zones.empty(), "a zone set has zones");
  fuzz::require(set->zones.size() <= kImportLimits.max_zones, "no more zones than the limit");
  for (const pellam::MaterialRef& recording : set->recordings) {
    fuzz::require(recording != nullptr && recording->recording() != nullptr, "a zone set holds Recordings");
  }
  for (const pellam::Zone& zone : set->zones) {
    fuzz::require(zone.recording < set->recordings.size(), "a zone plays a Recording of the set");
    const std::size_t frames = set->recordings[zone.recording]->recording()->frame_count();
    fuzz::require(zone.start < zone.end && zone.end <= frames, "a zone plays inside its Recording");
    if (zone.loop_on) {
      fuzz::require(zone.loop_start < zone.loop_end && zone.loop_end <= frames, "a loop lies inside the frames");
    }
    fuzz::require(std::isfinite(zone.root) && std::isfinite(zone.tune) && std::isfinite(zone.volume),
                  "a zone's root, tune and volume are finite");
    fuzz::require(zone.lokey <= zone.hikey && zone.hikey <= 127, "keys are notes, low to high");
    fuzz::require(zone.lovel >= 1 && zone.lovel <= zone.hivel && zone.hivel <= 127,
                  "velocities are 1..127, low to high");
  }
  fuzz::require(material.content_hash == pellam::zone_set_hash(set->zones, set->recordings),
                "the hash is the zones' hash");
  fuzz::require(!material.description.empty(), "an import reports what it made");
}

// A short render of each zone through a sample voice: a gain or pitch
// factor that overflows shows in the first samples.
void check_voice_plays_finite(const pellam::MaterialRef& material) {
  pellam::SamplePlayEngine engine(48'000.0f, 1, material, 0, 0);
  const pellam::SampleExtras params;
  std::array<float, 32> out{};
  for (const pellam::Zone& zone : material->zone_set()->zones) {
    const float note = static_cast<float>(zone.lokey);
    engine.note_on(0, pellam::SourceNote{.pitch = note, .velocity = static_cast<float>(zone.lovel) / 127.0f});
    const pellam::PitchLane lane{.start = note - 69.0f, .end = note - 69.0f};
    for (std::size_t at = 0; at < out.size(); at += 16) {
      engine.render(0, params, lane, std::nullopt, std::span<float>(out).subspan(at, 16));
    }
    for (const float sample : out) fuzz::require(std::isfinite(sample), "a zone plays finite samples");
  }
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string path = import_folder().write("instrument.sfz", fuzz::text_of(data, size)).string();
  pellam::PlainJobContext job;
  const auto material = pellam::import_zone_set(
      std::span<const std::string>(&path, 1), kImportLimits, 0, job,
      [](pellam::Material recording, std::string_view) {
        fuzz::require(recording.recording() != nullptr, "only Recordings are shared");
        return std::make_shared<const pellam::Material>(std::move(recording));
      });
  if (!material) {
    fuzz::require(!material.error().to_text().empty(), "a failed import says why");
    return 0;
  }
  check_zone_set(*material);
  check_voice_plays_finite(std::make_shared<const pellam::Material>(std::move(*material)));
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sfz_import", test_one_input, nullptr});

}  // namespace fuzz_sfz_import
