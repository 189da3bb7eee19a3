/*
 * Builds small materials in memory, from plain recordings to zone sets over them, so tests need no
 * sound files. The default names hold neither a note nor a number, so no root can be read from
 * them. Vectors and names are taken by value and moved in.
 */
#pragma once
// Small hand-made materials for the sample engine tests.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-material/material.h"

namespace pellam::test {

inline MaterialRef recording_material(std::vector<float> samples, std::string name = "take", float rate = 48000.0f,
                                      std::uint8_t channels = 1) {
  Recording recording;
  recording.samples = std::move(samples);
  recording.rate = rate;
  recording.channels = channels;
  auto material = std::make_shared<Material>();
  material->payload = std::move(recording);
  material->name = std::move(name);
  return material;
}

// Needs a non-null material that holds a Recording, since std::get throws on another payload. The
// bounds go in unchecked, and the original keeps its own loop.
inline MaterialRef with_loop(const MaterialRef& material, std::uint32_t start, std::uint32_t end) {
  auto copy = std::make_shared<Material>(*material);
  auto& recording = std::get<Recording>(copy->payload);
  recording.loop_on = true;
  recording.loop_start = start;
  recording.loop_end = end;
  return copy;
}

inline MaterialRef zone_set_material(std::vector<Zone> zones, std::vector<MaterialRef> recordings) {
  auto material = std::make_shared<Material>();
  material->payload = ZoneSet{.zones = std::move(zones), .recordings = std::move(recordings)};
  material->name = "zones";
  return material;
}

// value(i) = i, so a read shows the frame it came from.
inline std::vector<float> ramp_samples(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i);
  return samples;
}

}  // namespace pellam::test
