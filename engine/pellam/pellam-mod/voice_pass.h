#pragma once
// What the voice hands its own modulation pass each control period. The
// pass itself is ModPlan::eval_voice (mod_plan.h).

#include <span>

namespace pellam {

struct VoiceBlockInput {
  std::span<const float> base;
  std::span<const float> extra;
  float velocity = 1.0f;
  float note = 60.0f;  // fractional while gliding
};

}  // namespace pellam
