#pragma once
// What the voice hands the sound-wide modulation pass each control period.
// The pass itself is ModPlan::eval_global (mod_plan.h).

#include <array>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-mod/mod_sources.h"

namespace pellam {

struct GlobalBlockInput {
  double tempo = 120.0;           // beats per minute
  double position_beats = 0.0;    // host song position
  double bar_start_beats = 0.0;   // host position of the current bar's start
  std::uint8_t signature_numerator = 4;
  std::uint8_t signature_denominator = 4;
  bool transport_valid = false;
  bool playing = false;
  // The base bank (one value per table row) and an extra override layer,
  // which may be empty.
  std::span<const float> base;
  std::span<const float> extra;
  // The pattern players' mod lanes (sources a.pat and b.pat).
  float lane_a = 0.0f;
  float lane_b = 0.0f;
  // The Follower combiner's extra inputs.
  float layer_a_level = 0.0f;
  float layer_b_level = 0.0f;
  float sidechain_level = 0.0f;
  // The sound-wide values of the performance sources, velocity to note random.
  std::array<float, kPerfSourceCount> perf{};
};

}  // namespace pellam
