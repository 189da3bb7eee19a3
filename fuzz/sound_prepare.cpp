// A Sound value from a document, prepared into the record the Norb44 voice
// plays from. Whatever the value, the record is made, every pattern value is
// a finite number in its lane's range, every drawn value is finite, and a
// refresh keeps the patterns.

#include <cmath>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/src/engine.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sound_prepare {

namespace {

// An empty span passes, so a spectrum without levels is accepted. One NaN or infinity is enough to
// fail.
bool all_finite(std::span<const float> values) {
  for (const float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Chance and pitch are held to a range at each step, while dur, mod and dice need only be finite.
// Ratchets and lengths are whole numbers, so they get a range test alone: a ratchet of 0 or 5
// fails, and so does a length of 0 or 33.
void check_pattern(const pellam::StepPattern& p) {
  fuzz::require(all_finite(p.chance) && all_finite(p.pitch) && all_finite(p.dur) && all_finite(p.mod) &&
                    all_finite(p.dice),
                "a pattern holds only finite values");
  for (std::size_t i = 0; i < pellam::kPatternSteps; ++i) {
    fuzz::require(p.chance[i] >= 0.0f && p.chance[i] <= 1.0f, "a chance lies in 0..1");
    fuzz::require(p.pitch[i] >= -12.0f && p.pitch[i] <= 12.0f, "a pitch lies in -12..12");
    fuzz::require(p.ratchet[i] >= 1 && p.ratchet[i] <= 4, "a ratchet lies in 1..4");
  }
  for (const std::uint8_t length : p.lengths) fuzz::require(length >= 1 && length <= 32, "a length lies in 1..32");
}

// Tests finiteness alone: neither the order of the points nor their range is looked at, and empty
// maps pass.
void check_curves(const pellam::CurveSet& curves) {
  for (const auto& [key, points] : curves.points) {
    for (const pellam::CurvePoint& point : points) {
      fuzz::require(std::isfinite(point.t) && std::isfinite(point.l) && std::isfinite(point.c),
                    "a curve point is finite");
    }
  }
  for (const auto& [key, envelope] : curves.envelopes) {
    for (const pellam::CurvePoint& stage : envelope.stages) {
      fuzz::require(std::isfinite(stage.t) && std::isfinite(stage.l) && std::isfinite(stage.c),
                    "an envelope stage is finite");
    }
  }
  for (const auto& [key, levels] : curves.spectra) fuzz::require(all_finite(levels), "a spectrum is finite");
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value and ends the
  // run here. Valid JSON of any kind goes on, a bare number or null included, not just objects.
  const nlohmann::json value = nlohmann::json::parse(fuzz::text_of(data, size), nullptr, false);
  if (value.is_discarded()) return 0;
  const engine::PreparedSoundRef record = engine::Engine::prepare_sound(value);
  // Stands before the loops below because they dereference these pointers; record itself is tested
  // first, since the other two are reached through it.
  fuzz::require(record != nullptr && record->patterns.doc != nullptr && record->patterns.curves != nullptr,
                "every value gives a record with a document and curves");
  for (const pellam::StepPattern& p : record->patterns.patterns_a) check_pattern(p);
  for (const pellam::StepPattern& p : record->patterns.patterns_b) check_pattern(p);
  check_curves(*record->patterns.curves);
  // Bits 0 to 11 may be set, so 4095 is the highest mask that passes and 4096 fails. An empty mask
  // passes too.
  fuzz::require(record->patterns.scale_mask < (1u << 12), "the scale names twelve pitch classes");
  const engine::MaterialSlot& materials = record->materials;
  fuzz::require(materials.layer_a != nullptr && materials.layer_b != nullptr, "both layers have a record");

  // The doc pointers are compared, so a refresh must share the same document object; an equal copy
  // would fail.
  const engine::PreparedSoundRef refreshed = engine::Engine::refresh_sound_materials(*record);
  fuzz::require(refreshed->patterns.doc == record->patterns.doc &&
                    refreshed->patterns.patterns_a == record->patterns.patterns_a &&
                    refreshed->patterns.patterns_b == record->patterns.patterns_b,
                "a refresh keeps the patterns");
  // Only the assignments must match; the layer records may differ after a refresh.
  fuzz::require(refreshed->materials.assigned == materials.assigned, "a refresh reads the same assignments");
  return 0;
}

// Runs before main and adds the target under the name that follows fuzz_ in the program's name.
// The null initialize means no setup step is called.
[[maybe_unused]] const bool added = fuzz::add_target({"sound_prepare", test_one_input, nullptr});

}  // namespace fuzz_sound_prepare
