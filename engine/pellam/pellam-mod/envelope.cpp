#include "engine/pellam/pellam-mod/envelope.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

// Routes move stage times in the control positions of this range, so one
// offset is the same musical step on a short stage as on a long one.
constexpr double kEnvStageTimeMin = 0.001;
constexpr double kEnvStageTimeMax = 20.0;
// Bounds the work of one step when many stages take no time (a loop of
// instant stages would otherwise never end).
constexpr int kEnvMaxStagesPerStep = 80;
// Progress at or past which a stage counts as done: the last f32 below 1
// would otherwise leave the output a hair short of the stage's level.
constexpr double kEnvPhaseDone = 0.9999999701976776;
constexpr double kEnvPhaseStarted = 0x1p-150;

enum class EnvSection : std::uint8_t { Attack = 0, Decay = 1, Release = 2 };

// NaN reads as the low bound: a broken level or offset gives silence, never
// a NaN that would spread through every route the envelope feeds.
float env_clamp(float x, float lo, float hi) { return x >= lo ? std::min(x, hi) : lo; }

bool env_block_live(const EnvStageBlock* block) { return block != nullptr && block->live; }

// A stage time that is not finite or not above 0 makes the stage instant.
float env_time_or_instant(float t) { return t > 0.0f && std::isfinite(t) ? t : 0.0f; }

EnvSection env_section(const EnvShape& shape, std::size_t j) {
  if (j <= shape.peak) return EnvSection::Attack;
  if (shape.sustain != kNoStage && j > shape.sustain) return EnvSection::Release;
  return EnvSection::Decay;
}

float env_section_time(const EnvSettings& settings, EnvSection section) {
  switch (section) {
    case EnvSection::Attack:
      return settings.a;
    case EnvSection::Release:
      return settings.r;
    case EnvSection::Decay:
    default:
      return settings.d;
  }
}

// Stage i's drawn time as the live block moves it; an offset of exactly 0
// leaves the drawn time bit for bit.
float env_moved_time(const EnvShape& shape, const EnvStageBlock& block, std::size_t i) {
  const float offset = block.time[i];
  if (offset == 0.0f) return shape.times[i];
  const double position =
      static_cast<double>(offset) +
      plain_to_unit(ParamLaw::LogOff, static_cast<double>(shape.times[i]), kEnvStageTimeMin, kEnvStageTimeMax);
  return static_cast<float>(unit_to_plain(ParamLaw::LogOff, position, kEnvStageTimeMin, kEnvStageTimeMax));
}

float env_stage_level(const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block, std::size_t j) {
  float level = j == shape.sustain ? settings.s : shape.levels[j];
  if (env_block_live(block)) level += block->level[j];
  return env_clamp(level, 0.0f, 1.0f);
}

// 0 straight, 5 the analogue curve, 20 the steepest; a NaN bend reads as the
// analogue curve.
float env_bend(float c) {
  c = c == c ? std::min(std::max(c, -1.0f), 1.0f) : 0.0f;
  return c <= 0.0f ? (c + 1.0f) * 5.0f : (3.0f * c + 1.0f) * 5.0f;
}

// (1 - e^(-w p)) / (1 - e^(-w)): a stage's share of its way at progress p.
float env_shape_fn(EnvState& state, double p, float w) {
  if (p <= kEnvPhaseStarted) return 0.0f;
  if (p >= kEnvPhaseDone) return 1.0f;
  const float q = static_cast<float>(p);
  if (w < 0.05f) return q;
  if (w != state.norm_bend) {
    state.norm_bend = w;
    state.norm = 1.0f - exp2_f32(w * -1.442695f);
  }
  return (1.0f - exp2_f32(q * w * -1.442695f)) / state.norm;
}

struct EnvTarget {
  float level = 0.0f;
  float time = 0.0f;
  float bend = 0.0f;
};

// Moves the state toward `target`. True when the stage completed (then h is
// what is left of the step and the output sits on the target level).
bool env_advance(EnvState& state, const EnvTarget& target, double& h) {
  const double time = static_cast<double>(target.time);
  if (time > 0.0) {
    const double remaining = (1.0 - state.phase) * time;
    if (h < remaining) {
      state.phase += h / time;
      state.output = state.start + (target.level - state.start) * env_shape_fn(state, state.phase, target.bend);
      return false;
    }
    h -= remaining;
  }
  state.output = state.start = target.level;
  state.phase = 0.0;
  return true;
}

}  // namespace

StageValues stage_values(const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                         std::size_t j) {
  StageValues out;
  out.level = env_stage_level(shape, settings, block, j);

  const EnvSection section = env_section(shape, j);
  const float section_time = env_section_time(settings, section);
  float time = shape.times[j];
  float sum = shape.segment_times[static_cast<std::size_t>(section)];
  if (env_block_live(block)) {
    // Stage j is mapped once, inside the sum when it lies within the count.
    time = j < shape.count ? 0.0f : env_moved_time(shape, *block, j);
    sum = 0.0f;
    const std::size_t count = std::min<std::size_t>(shape.count, kMaxEnvStages);
    for (std::size_t i = 0; i < count; ++i) {
      if (env_section(shape, i) != section) continue;
      const float moved = env_moved_time(shape, *block, i);
      if (i == j) time = moved;
      sum += moved;
    }
  }
  out.time = env_time_or_instant(sum > 0.0f ? section_time * time / sum : 0.0f);
  out.bend = env_bend(shape.curves[j] + settings.curve);
  return out;
}

void envelope_step(EnvState& state, const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                   double dt) {
  double h = dt > 0.0 ? dt : 0.0;  // NaN too
  for (int completed = 0; completed < kEnvMaxStagesPerStep; ++completed) {
    if (state.stage_state == EnvStageState::Idle) break;

    if (state.stage_state == EnvStageState::Sustain) {
      // Re-read every step so a moving s setting or level offset is followed.
      // A shape installed mid-note without a sustain stage keeps the level
      // held until the release.
      if (shape.sustain < kMaxEnvStages) state.output = env_stage_level(shape, settings, block, shape.sustain);
      break;
    }

    if (state.stage_state == EnvStageState::Release) {
      EnvTarget target;
      const bool drawn = state.stage < kMaxEnvStages;
      if (drawn) {
        const StageValues v = stage_values(shape, settings, block, state.stage);
        target = {v.level, v.time, v.bend};
      } else {
        target = {0.0f, env_time_or_instant(settings.r), env_bend(settings.curve)};
      }
      if (!env_advance(state, target, h)) break;
      if (drawn && state.stage + 1u < shape.count) {
        ++state.stage;
      } else {
        state.stage_state = EnvStageState::Idle;
      }
      continue;
    }

    // Running. A stage index past the drawn range (a corrupted state) ends
    // the envelope rather than read outside the shape.
    const std::uint8_t j = state.stage;
    if (j >= kMaxEnvStages) {
      state.stage_state = EnvStageState::Idle;
      break;
    }
    const StageValues v = stage_values(shape, settings, block, j);
    if (!env_advance(state, {v.level, v.time, v.bend}, h)) break;
    if (shape.loop_start != kNoStage && j == shape.loop_end) {
      state.stage = shape.loop_start;
    } else if (shape.sustain != kNoStage && j == shape.sustain) {
      state.stage_state = EnvStageState::Sustain;
    } else if (j + 1u < shape.count) {
      state.stage = static_cast<std::uint8_t>(j + 1u);
    } else {
      state.stage_state = EnvStageState::Idle;
    }
  }

  if (state.release_pending) {
    state.release_pending = false;
    if (state.stage_state != EnvStageState::Release && state.stage_state != EnvStageState::Idle) {
      state.start = state.output;
      state.phase = 0.0;
      state.stage_state = EnvStageState::Release;
      state.stage = shape.sustain != kNoStage && shape.sustain + 1u < shape.count
                        ? static_cast<std::uint8_t>(shape.sustain + 1u)
                        : kFreeRelease;
    }
  }
}

}  // namespace pellam
