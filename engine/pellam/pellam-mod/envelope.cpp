#include "engine/pellam/pellam-mod/envelope.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/series_lanes.h"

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

// The bend's scale 1 - e^(-w), worked out again only when w moves.
float env_norm(EnvState& state, float w) {
  if (w != state.norm_bend) {
    state.norm_bend = w;
    state.norm = 1.0f - exp2_f32(w * -1.442695f);
  }
  return state.norm;
}

// (1 - e^(-w p)) / (1 - e^(-w)): a stage's share of its way at progress p.
// Where that needs no power of two the share is returned in `share`;
// otherwise false, with the exponent in `x` and the scale in `norm`.
bool env_shape_plain(EnvState& state, double p, float w, float& share, float& x, float& norm) {
  if (p <= kEnvPhaseStarted) {
    share = 0.0f;
    return true;
  }
  if (p >= kEnvPhaseDone) {
    share = 1.0f;
    return true;
  }
  const float q = static_cast<float>(p);
  if (w < 0.05f) {
    share = q;
    return true;
  }
  norm = env_norm(state, w);
  x = q * w * -1.442695f;
  return false;
}

float env_curved_share_of(float power, float norm) { return (1.0f - power) / norm; }

float env_shape_fn(EnvState& state, double p, float w) {
  float share = 0.0f;
  float x = 0.0f;
  float norm = 1.0f;
  if (env_shape_plain(state, p, w, share, x, norm)) return share;
  return env_curved_share_of(exp2_f32(x), norm);
}

struct EnvTarget {
  float level = 0.0f;
  float time = 0.0f;
  float bend = 0.0f;
};

// Reads the stage values afresh for every use: one step alone seldom meets
// a stage twice.
struct EnvDirectRun {
  const EnvShape& shape;
  const EnvSettings& settings;
  const EnvStageBlock* block;

  StageValues values(std::size_t j) const { return stage_values(shape, settings, block, j); }
  float sustain_level() const { return env_stage_level(shape, settings, block, shape.sustain); }
  void wrote() const {}
  void curved(EnvState& state, const EnvTarget& target) const {
    state.output = state.start + (target.level - state.start) * env_shape_fn(state, state.phase, target.bend);
  }
};

enum class EnvWrite : std::uint8_t { None, Direct, Curved };

// Keeps each stage's values for a whole control period, where settings and
// block stay put; with `defer` set, a curved output is left as its exponent
// so that a period's powers of two can be worked out side by side.
struct EnvPeriodRun {
  const EnvShape& shape;
  const EnvSettings& settings;
  const EnvStageBlock* block;
  std::array<StageValues, kMaxEnvStages> cache{};
  std::uint32_t known = 0;
  bool defer = false;
  EnvWrite write = EnvWrite::None;
  float x = 0.0f;
  float start = 0.0f;
  float level = 0.0f;
  float norm = 1.0f;

  StageValues values(std::size_t j) {
    const std::uint32_t bit = std::uint32_t{1} << j;
    if ((known & bit) == 0) {
      cache[j] = stage_values(shape, settings, block, j);
      known |= bit;
    }
    return cache[j];
  }
  float sustain_level() { return values(shape.sustain).level; }
  void wrote() { write = EnvWrite::Direct; }
  void curved(EnvState& state, const EnvTarget& target) {
    float share = 0.0f;
    if (!defer) {
      state.output = state.start + (target.level - state.start) * env_shape_fn(state, state.phase, target.bend);
    } else if (env_shape_plain(state, state.phase, target.bend, share, x, norm)) {
      state.output = state.start + (target.level - state.start) * share;
    } else {
      start = state.start;
      level = target.level;
      write = EnvWrite::Curved;
      return;
    }
    write = EnvWrite::Direct;
  }
};

// Moves the state toward `target`. True when the stage completed (then h is
// what is left of the step and the output sits on the target level).
template <class Run>
bool env_advance(Run& run, EnvState& state, const EnvTarget& target, double& h) {
  const double time = static_cast<double>(target.time);
  if (time > 0.0) {
    const double remaining = (1.0 - state.phase) * time;
    if (h < remaining) {
      state.phase += h / time;
      run.curved(state, target);
      return false;
    }
    h -= remaining;
  }
  state.output = state.start = target.level;
  run.wrote();
  state.phase = 0.0;
  return true;
}

template <class Run>
void env_step(Run& run, EnvState& state, double dt) {
  const EnvShape& shape = run.shape;
  const EnvSettings& settings = run.settings;
  double h = dt > 0.0 ? dt : 0.0;  // NaN too
  for (int completed = 0; completed < kEnvMaxStagesPerStep; ++completed) {
    if (state.stage_state == EnvStageState::Idle) break;

    if (state.stage_state == EnvStageState::Sustain) {
      // Re-read every step so a moving s setting or level offset is followed.
      // A shape installed mid-note without a sustain stage keeps the level
      // held until the release.
      if (shape.sustain < kMaxEnvStages) {
        state.output = run.sustain_level();
        run.wrote();
      }
      break;
    }

    if (state.stage_state == EnvStageState::Release) {
      EnvTarget target;
      const bool drawn = state.stage < kMaxEnvStages;
      if (drawn) {
        const StageValues v = run.values(state.stage);
        target = {v.level, v.time, v.bend};
      } else {
        target = {0.0f, env_time_or_instant(settings.r), env_bend(settings.curve)};
      }
      if (!env_advance(run, state, target, h)) break;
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
    const StageValues v = run.values(j);
    if (!env_advance(run, state, {v.level, v.time, v.bend}, h)) break;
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
  EnvDirectRun run{shape, settings, block};
  env_step(run, state, dt);
}

void envelope_lanes(EnvState& state, const EnvShape& shape, const EnvSettings& settings, const EnvStageBlock* block,
                    double dt, double step, ControlLanes& lanes) {
  // A step only ever reads back an output it set straight (a release
  // starts from the output, so the period's own step sets it straight when
  // one is due), so a curved output can wait: note its exponent now and
  // work out all of the period's powers of two side by side after.
  SeriesLanes x{};  // f32 exponents, held exactly
  std::array<float, kControlPeriod> start{};
  std::array<float, kControlPeriod> level{};
  std::array<float, kControlPeriod> norm{};
  std::uint32_t curved = 0;
  EnvPeriodRun run{shape, settings, block};
  run.defer = !state.release_pending;
  EnvState copy = state;
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    run.write = EnvWrite::None;
    env_step(run, i == 0 ? state : copy, i == 0 ? dt : step);
    if (i == 0) {
      copy = state;
      run.defer = true;
    }
    if (run.write == EnvWrite::Curved) {
      x[i] = run.x;
      start[i] = run.start;
      level[i] = run.level;
      norm[i] = run.norm;
      curved |= std::uint32_t{1} << i;
    } else if (i == 0 || run.write == EnvWrite::Direct) {
      lanes[i] = (i == 0 ? state : copy).output;
    } else {
      // Untouched: the lane repeats the one before, curved or not.
      x[i] = x[i - 1];
      start[i] = start[i - 1];
      level[i] = level[i - 1];
      norm[i] = norm[i - 1];
      lanes[i] = lanes[i - 1];
      curved |= (curved >> (i - 1) & 1u) << i;
    }
  }
  if (curved == 0) return;

  SeriesLanes power{};
  exp2_series_lanes(x, power);
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    if ((curved >> i & 1u) == 0) continue;
    lanes[i] = start[i] + (level[i] - start[i]) * env_curved_share_of(static_cast<float>(power[i]), norm[i]);
  }
  state.output = lanes[0];
}

}  // namespace pellam
