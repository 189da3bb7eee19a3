#pragma once
// The six envelopes of a Sound (amp A, amp B, env.1 to env.4): each follows
// a drawn shape of up to 32 stages whose times the a, d and r settings scale
// by section and whose sustain level is the s setting. Always per voice.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"

namespace pellam {

enum class EnvStageState : std::uint8_t { Running = 0, Sustain = 1, Release = 2, Idle = 3 };

// The stage index of the free release, which falls from wherever the
// envelope was to 0 over the r setting.
inline constexpr std::uint8_t kFreeRelease = 255;

struct EnvState {
  double phase = 0.0;  // progress through the current stage, 0..1
  float start = 0.0f;  // level the current stage started from
  float output = 0.0f;
  EnvStageState stage_state = EnvStageState::Idle;
  std::uint8_t stage = 0;
  // Set by the voice pass when the voice is let go; the next step clears it
  // and starts the release after that step.
  bool release_pending = false;
  // 1 - e^(-w) for the bend w last used: most of a step's cost, while the
  // bend rarely moves. A pure function of `norm_bend`, so any pair left by
  // an earlier note stays right; w = 0 is straight and never reads it.
  float norm_bend = 0.0f;
  float norm = 0.0f;
};

// The control period's settings: a, d, r in seconds (0..20), s 0..1, curve
// -1..1.
struct EnvSettings {
  float a = 0.01f;
  float d = 0.5f;
  float s = 0.0f;
  float r = 0.3f;
  float curve = 0.0f;
};

// Offsets that routes put on an envelope's drawn stages: times in the
// control-position space of a 0.001..20 s logarithmic range, levels plain.
struct EnvStageBlock {
  std::array<float, kMaxEnvStages> time{};
  std::array<float, kMaxEnvStages> level{};
  bool live = false;
};

struct StageValues {
  float level = 0.0f;
  float time = 0.0f;  // seconds
  float bend = 0.0f;  // 0 straight, 5 the analogue curve, 20 the steepest
};

// The level, time and bend of stage j (below 32); `block` may be null.
StageValues stage_values(const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                         std::size_t j);

// Advances the envelope by dt seconds (negative counts as 0); the value is
// the state's output.
void envelope_step(EnvState& state, const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                   double dt);

// envelope_step by dt for the control period, and the period's per-sample
// values: lanes[0] is the new output, lanes[i] what i further steps of
// `step` seconds on a copy of the state would give, to the bit. Settings and
// block hold for the whole period.
void envelope_lanes(EnvState& state, const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                    double dt, double step, ControlLanes& lanes);

}  // namespace pellam
