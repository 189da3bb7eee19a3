#include "engine/pellam/pellam-mod/envelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr double kEnvDt = 1.0 / 3000.0;
constexpr float kEnvNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kEnvInf = std::numeric_limits<float>::infinity();

struct EnvTestStage {
  float time = 1.0f;
  float level = 0.0f;
  float curve = 0.0f;
};

// A drawn shape as the compiler lays it out: stage times summed per section
// (up to the peak, up to the sustain stage, after it).
EnvShape env_test_shape(std::initializer_list<EnvTestStage> stages, std::uint8_t peak,
                        std::uint8_t sustain = kNoStage, std::uint8_t loop_start = kNoStage,
                        std::uint8_t loop_end = kNoStage) {
  EnvShape shape;
  std::size_t i = 0;
  for (const EnvTestStage& s : stages) {
    shape.times[i] = s.time;
    shape.levels[i] = s.level;
    shape.curves[i] = s.curve;
    const std::size_t section = i <= peak ? 0 : (sustain == kNoStage || i <= sustain ? 1 : 2);
    shape.segment_times[section] += s.time;
    ++i;
  }
  shape.count = static_cast<std::uint8_t>(i);
  shape.peak = peak;
  shape.sustain = sustain;
  shape.loop_start = loop_start;
  shape.loop_end = loop_end;
  return shape;
}

// What a note start leaves: stage 0, running, from 0.
EnvState env_started() {
  EnvState s;
  s.stage_state = EnvStageState::Running;
  return s;
}

EnvSettings env_settings(float a, float d, float s, float r, float curve = 0.0f) { return {a, d, s, r, curve}; }

// Runs `steps` steps and returns every output.
std::vector<float> env_run(EnvState& state, const EnvShape& shape, const EnvSettings& settings, int steps,
                           double dt = kEnvDt, const EnvStageBlock* block = nullptr) {
  std::vector<float> out;
  for (int i = 0; i < steps; ++i) {
    envelope_step(state, shape, settings, block, dt);
    out.push_back(state.output);
  }
  return out;
}

// The classic ADSR with a 10 ms attack, 0.5 s decay to silence.
TEST(EnvelopeStep, DefaultShapeRisesFallsAndHolds) {
  const EnvShape shape = default_env_shape();
  const EnvSettings settings = env_settings(0.01f, 0.5f, 0.0f, 0.3f);
  EnvState state = env_started();
  const std::vector<float> out = env_run(state, shape, settings, 3000);

  const struct {
    int step;  // 1-based: step 30 ends at 10 ms
    float lo;
    float hi;
  } checks[] = {
      {1, 0.0f, 0.2f}, {15, 0.92f, 0.93f},  // half the attack: the analogue bend
      {29, 0.99f, 0.99999f}, {30, 1.0f, 1.0f}, {31, 0.99f, 0.99999f},
      {1529, 1e-7f, 1e-3f},  {1530, 0.0f, 0.0f}, {1531, 0.0f, 0.0f}, {3000, 0.0f, 0.0f},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.step);
    EXPECT_GE(out[c.step - 1], c.lo);
    EXPECT_LE(out[c.step - 1], c.hi);
  }
  for (int i = 30; i < 1530; ++i) EXPECT_LE(out[i], out[i - 1]) << i;  // the decay never rises
  EXPECT_EQ(state.stage_state, EnvStageState::Sustain);
  EXPECT_EQ(state.stage, 1);
}

// The release flag is taken one step late: the step that clears it still
// ends on the unreleased value, then the fall starts from there and takes r.
TEST(EnvelopeStep, ReleaseFallsFromTheCurrentValueOverR) {
  const EnvShape shape = default_env_shape();
  const struct {
    const char* name;
    int flag_after;  // steps run before the flag is set
    float s;
  } cases[] = {
      {"during the attack", 15, 0.0f},
      {"during the decay", 600, 0.4f},
      {"while sustaining", 2400, 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EnvSettings settings = env_settings(0.01f, 0.5f, c.s, 0.3f);
    EnvState held = env_started();
    EnvState let_go = env_started();
    env_run(held, shape, settings, c.flag_after);
    env_run(let_go, shape, settings, c.flag_after);

    let_go.release_pending = true;
    envelope_step(let_go, shape, settings, nullptr, kEnvDt);
    envelope_step(held, shape, settings, nullptr, kEnvDt);
    EXPECT_EQ(let_go.output, held.output);
    EXPECT_FALSE(let_go.release_pending);
    EXPECT_EQ(let_go.stage_state, EnvStageState::Release);
    EXPECT_EQ(let_go.stage, 2);  // the drawn stage after the sustain stage
    EXPECT_EQ(let_go.start, held.output);

    const float from = let_go.output;
    ASSERT_GT(from, 0.0f);
    const std::vector<float> fall = env_run(let_go, shape, settings, 1000);
    EXPECT_LT(fall[0], from);
    EXPECT_GT(fall[0], from * 0.9f);  // no jump: it falls from where it was
    for (int i = 1; i < 900; ++i) EXPECT_LT(fall[i], fall[i - 1]) << i;
    EXPECT_GT(fall[898], 0.0f);  // 0.3 s is 900 steps
    EXPECT_EQ(fall[899], 0.0f);
    EXPECT_EQ(let_go.stage_state, EnvStageState::Idle);
    EXPECT_EQ(let_go.output, 0.0f);
  }
}

// One step of half the attack shows the bend: the curve setting and the
// drawn curve add, clamped to -1..1.
TEST(EnvelopeStep, CurveBendsAStage) {
  const struct {
    float drawn;
    float setting;
    float want;  // (1 - e^(-w/2)) / (1 - e^(-w)), w from the summed curve
  } cases[] = {
      {0.0f, -1.0f, 0.5f},      // w 0: a straight line
      {0.0f, 0.0f, 0.924142f},  // w 5
      {0.0f, -0.5f, 0.777300f},  // w 2.5
      {0.0f, 1.0f, 0.999955f},  // w 20
      {-1.0f, 1.0f, 0.924142f},
      {0.8f, 0.8f, 0.999955f},  // clamped to 1
      {-0.7f, -0.7f, 0.5f},     // clamped to -1
      {0.0f, kEnvNaN, 0.924142f},  // a NaN setting bends like 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drawn << " + " << c.setting);
    EnvShape shape = default_env_shape();
    shape.curves[0] = c.drawn;
    shape.curves[1] = c.drawn;
    const EnvSettings settings = env_settings(0.01f, 0.5f, 0.0f, 0.3f, c.setting);
    EnvState rise = env_started();
    envelope_step(rise, shape, settings, nullptr, 0.005);
    EXPECT_NEAR(rise.output, c.want, 2e-6f);

    // The same bend falling: at half the decay the level has gone the same
    // share of its way down.
    EnvState fall = env_started();
    envelope_step(fall, shape, settings, nullptr, 0.01);
    ASSERT_EQ(fall.stage, 1);
    envelope_step(fall, shape, settings, nullptr, 0.25);
    EXPECT_NEAR(fall.output, 1.0f - c.want, 2e-6f);
  }
}

// Five one-second stages, straight, no sustain: a long step passes through
// every stage it covers and lands inside the next.
TEST(EnvelopeStep, OneStepPassesSeveralStages) {
  const EnvShape shape =
      env_test_shape({{1, 0.2f, -1}, {1, 1.0f, -1}, {1, 0.6f, -1}, {1, 0.4f, -1}, {1, 0.0f, -1}}, 1);
  const EnvSettings settings = env_settings(2.0f, 3.0f, 0.0f, 0.3f);
  const struct {
    double dt;
    std::uint8_t stage;
    EnvStageState state;
    float output;
  } cases[] = {
      {0.5, 0, EnvStageState::Running, 0.1f},
      {2.5, 2, EnvStageState::Running, 0.8f},
      {4.25, 4, EnvStageState::Running, 0.3f},
      {10.0, 4, EnvStageState::Idle, 0.0f},
      {static_cast<double>(kEnvInf), 4, EnvStageState::Idle, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    EnvState state = env_started();
    envelope_step(state, shape, settings, nullptr, c.dt);
    EXPECT_EQ(state.stage, c.stage);
    EXPECT_EQ(state.stage_state, c.state);
    EXPECT_NEAR(state.output, c.output, 1e-6f);
  }
}

// Instant stages cost no time, so one step could run through them forever;
// 80 completed stages end the step and the next one carries on.
TEST(EnvelopeStep, EightyStagesAtMostPerStep) {
  EnvShape instant;
  instant.count = 32;
  for (std::size_t i = 0; i < 32; ++i) instant.levels[i] = static_cast<float>(i) / 31.0f;  // times all 0
  EnvShape instant_loop = instant;
  instant_loop.loop_start = 0;
  instant_loop.loop_end = 31;
  EnvShape slow_loop = env_test_shape({{1, 1.0f}, {1, 0.25f}}, 0, kNoStage, 0, 1);

  const EnvSettings settings = env_settings(0.01f, 0.5f, 0.0f, 0.3f);
  const struct {
    const char* name;
    const EnvShape* shape;
    double dt;
    std::uint8_t stage_after_one;  // stage after the first step
    std::uint8_t stage_after_two;
    EnvStageState state;
    float output;  // after the first step
  } cases[] = {
      // 32 instant stages fit in one step and end on the last level.
      {"instant stages", &instant, kEnvDt, 31, 31, EnvStageState::Idle, 1.0f},
      // 0..31, 0..31, 0..15 completed: stage 16 next; then 16..31, 0..31,
      // 0..31: back at stage 0.
      {"a loop of instant stages", &instant_loop, kEnvDt, 16, 0, EnvStageState::Running, 15.0f / 31.0f},
      {"an endless step through a loop", &slow_loop, static_cast<double>(kEnvInf), 0, 0, EnvStageState::Running,
       0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvState state = env_started();
    envelope_step(state, *c.shape, settings, nullptr, c.dt);
    EXPECT_EQ(state.stage, c.stage_after_one);
    EXPECT_EQ(state.stage_state, c.state);
    EXPECT_FLOAT_EQ(state.output, c.output);
    envelope_step(state, *c.shape, settings, nullptr, c.dt);
    EXPECT_EQ(state.stage, c.stage_after_two);

    // The release leaves any loop: the free release falls over r.
    state.release_pending = true;
    env_run(state, *c.shape, settings, 2);
    if (c.state != EnvStageState::Idle) {
      EXPECT_EQ(state.stage_state, EnvStageState::Release);
      EXPECT_EQ(state.stage, kFreeRelease);
    }
    env_run(state, *c.shape, settings, 901);
    EXPECT_EQ(state.stage_state, EnvStageState::Idle);
  }
}

// A loop from stage 1 to stage 2 comes before the sustain at stage 3: the
// envelope cycles until the release and never holds.
TEST(EnvelopeStep, LoopCyclesUntilTheRelease) {
  const EnvShape shape =
      env_test_shape({{1, 1.0f}, {1, 0.5f}, {1, 0.8f}, {1, 0.6f}, {1, 0.0f}}, 0, 3, 1, 2);
  const EnvSettings settings = env_settings(0.05f, 0.3f, 0.6f, 0.2f);
  EnvState state = env_started();
  std::set<int> stages;
  int wraps = 0;
  std::uint8_t last = 0;
  for (int i = 0; i < 9000; ++i) {
    envelope_step(state, shape, settings, nullptr, kEnvDt);
    ASSERT_EQ(state.stage_state, EnvStageState::Running) << i;
    stages.insert(state.stage);
    if (last == 2 && state.stage == 1) ++wraps;
    last = state.stage;
    if (i >= 450) {  // past the attack and the first fall it stays between the loop's levels
      EXPECT_GE(state.output, 0.5f);
      EXPECT_LE(state.output, 0.8f);
    }
  }
  EXPECT_EQ(stages, (std::set<int>{0, 1, 2}));
  EXPECT_GE(wraps, 10);  // stages 1 and 2 take 0.1 s each: 3 s is ~15 cycles

  state.release_pending = true;
  envelope_step(state, shape, settings, nullptr, kEnvDt);
  EXPECT_EQ(state.stage_state, EnvStageState::Release);
  EXPECT_EQ(state.stage, 4);  // the drawn release stage, not the loop
  env_run(state, shape, settings, 601);
  EXPECT_EQ(state.stage_state, EnvStageState::Idle);
  EXPECT_EQ(state.output, 0.0f);
}

// A release flagged on an envelope that is idle or already releasing starts
// nothing: the step goes on exactly as without the flag.
TEST(EnvelopeStep, ReleaseWhenIdleOrReleasingChangesNothing) {
  const EnvShape no_sustain = env_test_shape({{1, 1.0f}, {1, 0.4f}}, 0);
  const EnvShape adsr = default_env_shape();
  const EnvSettings settings = env_settings(0.01f, 0.05f, 0.0f, 0.3f);

  EnvState finished = env_started();
  env_run(finished, no_sustain, settings, 300);
  ASSERT_EQ(finished.stage_state, EnvStageState::Idle);
  ASSERT_EQ(finished.output, 0.4f);  // holds its last level

  EnvState releasing = env_started();
  env_run(releasing, adsr, settings, 100);
  releasing.release_pending = true;
  env_run(releasing, adsr, settings, 10);
  ASSERT_EQ(releasing.stage_state, EnvStageState::Release);

  const struct {
    const char* name;
    EnvState state;
    const EnvShape* shape;
  } cases[] = {
      {"never started", EnvState{}, &no_sustain},
      {"finished", finished, &no_sustain},
      {"releasing", releasing, &adsr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvState plain = c.state;
    EnvState flagged = c.state;
    flagged.release_pending = true;
    envelope_step(plain, *c.shape, settings, nullptr, kEnvDt);
    envelope_step(flagged, *c.shape, settings, nullptr, kEnvDt);
    EXPECT_FALSE(flagged.release_pending);
    EXPECT_EQ(flagged.stage_state, plain.stage_state);
    EXPECT_EQ(flagged.stage, plain.stage);
    EXPECT_EQ(flagged.start, plain.start);
    EXPECT_EQ(flagged.phase, plain.phase);
    EXPECT_EQ(flagged.output, plain.output);
  }
}

// A recompile can swap the shape under a running note. A hold whose new
// shape has no sustain stage keeps its level until the release, and a stage
// index past the drawn range ends the envelope: neither reads outside it.
TEST(EnvelopeStep, ShapeSwappedUnderANote) {
  const EnvShape no_sustain = env_test_shape({{1, 1.0f}, {1, 0.4f}}, 0);
  const EnvSettings settings = env_settings(0.01f, 0.05f, 0.5f, 0.3f);
  EnvState holding = env_started();
  env_run(holding, default_env_shape(), settings, 600);
  ASSERT_EQ(holding.stage_state, EnvStageState::Sustain);
  EnvState lost = env_started();
  lost.stage = 200;
  lost.output = 0.3f;

  const struct {
    const char* name;
    EnvState state;
    EnvStageState after;
    float output;
  } cases[] = {
      {"holding", holding, EnvStageState::Sustain, 0.5f},
      {"stage out of range", lost, EnvStageState::Idle, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvState state = c.state;
    env_run(state, no_sustain, settings, 3);
    EXPECT_EQ(state.stage_state, c.after);
    EXPECT_EQ(state.output, c.output);
  }

  holding.release_pending = true;
  env_run(holding, no_sustain, settings, 1);
  EXPECT_EQ(holding.stage, kFreeRelease);
  env_run(holding, no_sustain, settings, 901);
  EXPECT_EQ(holding.stage_state, EnvStageState::Idle);
  EXPECT_EQ(holding.output, 0.0f);
}

// With no attack time the rise is instant: the first step already stands on
// the peak (a step of no time) or has just left it for the decay.
TEST(EnvelopeStep, ZeroAttackReachesThePeakOnTheFirstStep) {
  const EnvShape shape = default_env_shape();
  const EnvSettings settings = env_settings(0.0f, 0.5f, 0.0f, 0.3f);
  EnvState still = env_started();
  envelope_step(still, shape, settings, nullptr, 0.0);
  EXPECT_EQ(still.output, 1.0f);
  EXPECT_EQ(still.stage, 1);

  EnvState moving = env_started();
  envelope_step(moving, shape, settings, nullptr, kEnvDt);
  EXPECT_EQ(moving.stage, 1);
  EXPECT_EQ(moving.stage_state, EnvStageState::Running);
  EXPECT_GT(moving.output, 0.99f);
  EXPECT_LT(moving.output, 1.0f);
}

// The hold re-reads the sustain level every step, so the s setting and a
// route's level offset move it while the note is held, clamped to 0..1.
TEST(EnvelopeStep, SustainFollowsAMovingLevel) {
  const EnvShape shape = default_env_shape();
  EnvState state = env_started();
  env_run(state, shape, env_settings(0.01f, 0.05f, 0.5f, 0.3f), 600);
  ASSERT_EQ(state.stage_state, EnvStageState::Sustain);
  ASSERT_EQ(state.output, 0.5f);

  EnvStageBlock block;
  const struct {
    float s;
    bool live;
    float offset;  // on the sustain stage
    float want;
  } cases[] = {
      {0.7f, false, 0.0f, 0.7f},    {0.7f, true, 0.2f, 0.9f},  {0.7f, false, 0.2f, 0.7f},  // offset ignored
      {0.7f, true, 0.5f, 1.0f},     {0.3f, true, -0.5f, 0.0f}, {0.3f, true, kEnvNaN, 0.0f},
      {kEnvNaN, false, 0.0f, 0.0f}, {kEnvInf, false, 0.0f, 1.0f}, {0.2f, false, 0.0f, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << " live " << c.live << " offset " << c.offset);
    block.live = c.live;
    block.level[1] = c.offset;
    envelope_step(state, shape, env_settings(0.01f, 0.05f, c.s, 0.3f), &block, kEnvDt);
    EXPECT_EQ(state.stage_state, EnvStageState::Sustain);
    EXPECT_NEAR(state.output, c.want, 1e-6f);
  }
}

// A live stage block moves a stage's time by a control-position offset in a
// 0.001..20 s logarithmic range; the section's share is then recomputed, so
// the section still takes its setting's time in total.
TEST(EnvelopeStageValues, BlockMovesStageTimes) {
  // Two attack stages of 1 and 3 drawn seconds, one decay stage, sustain.
  const EnvShape shape = env_test_shape({{1, 0.5f}, {3, 1.0f}, {1, 0.4f}, {1, 0.0f}}, 1, 2);
  const EnvSettings settings = env_settings(0.4f, 0.5f, 0.4f, 0.3f);
  const auto moved = [](float drawn, float offset) {
    return static_cast<float>(unit_to_plain(ParamLaw::LogOff,
                                            static_cast<double>(offset) +
                                                plain_to_unit(ParamLaw::LogOff, static_cast<double>(drawn), 0.001, 20),
                                            0.001, 20));
  };
  const float up = moved(1.0f, 0.1f);
  const float down = moved(1.0f, -0.1f);
  ASSERT_GT(up, 1.5f);
  ASSERT_LT(down, 0.7f);

  const struct {
    const char* name;
    bool given;
    bool live;
    float offset0;  // time offset of stage 0
    float offset2;  // time offset of stage 2, alone in its section
    float want0;
    float want1;
  } cases[] = {
      {"no block", false, false, 0.0f, 0.0f, 0.1f, 0.3f},
      {"not live", true, false, 0.3f, 0.3f, 0.1f, 0.3f},
      {"live, no offsets", true, true, 0.0f, 0.0f, 0.1f, 0.3f},
      {"longer", true, true, 0.1f, 0.0f, 0.4f * up / (up + 3.0f), 0.4f * 3.0f / (up + 3.0f)},
      {"shorter", true, true, -0.1f, 0.0f, 0.4f * down / (down + 3.0f), 0.4f * 3.0f / (down + 3.0f)},
      {"off: instant", true, true, -1.0f, 0.0f, 0.0f, 0.4f},
      {"NaN: instant", true, true, kEnvNaN, 0.0f, 0.0f, 0.4f},
      {"alone in its section", true, true, 0.0f, 0.5f, 0.1f, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvStageBlock block;
    block.live = c.live;
    block.time[0] = c.offset0;
    block.time[2] = c.offset2;
    const EnvStageBlock* given = c.given ? &block : nullptr;
    const StageValues s0 = stage_values(shape, settings, given, 0);
    const StageValues s1 = stage_values(shape, settings, given, 1);
    EXPECT_NEAR(s0.time, c.want0, 1e-6f);
    EXPECT_NEAR(s1.time, c.want1, 1e-6f);
    EXPECT_NEAR(s0.time + s1.time, 0.4f, 1e-6f);
    EXPECT_NEAR(stage_values(shape, settings, given, 2).time, 0.5f, 1e-6f);
    EXPECT_NEAR(stage_values(shape, settings, given, 3).time, 0.3f, 1e-6f);
  }

  // The envelope runs on the moved times: an instant first stage puts the
  // whole attack into stage 1.
  EnvStageBlock instant_first;
  instant_first.live = true;
  instant_first.time[0] = -1.0f;
  EnvState state = env_started();
  envelope_step(state, shape, settings, &instant_first, 0.2);
  EXPECT_EQ(state.stage, 1);
  EXPECT_GT(state.output, 0.5f);
  envelope_step(state, shape, settings, &instant_first, 0.3);
  EXPECT_EQ(state.stage, 2);
}

// Level offsets add to the drawn level (or to s on the sustain stage) and
// the sum is clamped to 0..1; a NaN sum reads 0.
TEST(EnvelopeStageValues, BlockMovesStageLevels) {
  const EnvShape shape = env_test_shape({{1, 0.5f}, {1, 1.0f}, {1, 0.4f}, {1, 0.0f}}, 1, 2);
  const EnvSettings settings = env_settings(0.4f, 0.5f, 0.3f, 0.3f);
  const struct {
    std::size_t stage;
    bool live;
    float offset;
    float want;
  } cases[] = {
      {0, false, 0.25f, 0.5f}, {0, true, 0.25f, 0.75f}, {0, true, 0.7f, 1.0f},  {0, true, -0.7f, 0.0f},
      {1, true, 0.1f, 1.0f},   {2, true, 0.2f, 0.5f},   {2, false, 0.2f, 0.3f}, {3, true, -0.1f, 0.0f},
      {0, true, kEnvNaN, 0.0f}, {0, true, kEnvInf, 1.0f}, {0, true, -kEnvInf, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << c.stage << " offset " << c.offset);
    EnvStageBlock block;
    block.live = c.live;
    block.level[c.stage] = c.offset;
    EXPECT_NEAR(stage_values(shape, settings, &block, c.stage).level, c.want, 1e-6f);
  }
}

// Broken settings, steps and offsets must never put a NaN or a level outside
// 0..1 into the routes an envelope feeds.
TEST(EnvelopeStep, NonFiniteInputsGiveFiniteLevels) {
  const EnvShape drawn =
      env_test_shape({{0.5f, 0.7f, 0.5f}, {1, 1.0f, -0.3f}, {2, 0.3f, 1.0f}, {1, 0.6f}, {1, 0.0f, -1.0f}}, 1, 3, 2, 2);
  const EnvShape adsr = default_env_shape();
  const EnvSettings broken_settings[] = {
      env_settings(kEnvNaN, 0.5f, 0.3f, 0.3f),
      env_settings(kEnvInf, kEnvInf, kEnvInf, kEnvInf, kEnvInf),
      env_settings(0.01f, kEnvNaN, kEnvNaN, kEnvNaN, kEnvNaN),
      env_settings(-kEnvInf, -1.0f, -kEnvInf, -kEnvInf, -kEnvInf),
      env_settings(0.01f, 0.5f, 0.3f, 0.3f),
  };
  const double steps[] = {kEnvDt, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -1.0, 0.0};
  EnvStageBlock block;
  block.live = true;
  for (std::size_t i = 0; i < kMaxEnvStages; ++i) {
    block.time[i] = i % 3 == 0 ? kEnvNaN : (i % 3 == 1 ? kEnvInf : -kEnvInf);
    block.level[i] = i % 2 == 0 ? kEnvNaN : kEnvInf;
  }
  const EnvStageBlock* blocks[] = {nullptr, &block};
  for (const EnvShape* shape : {&adsr, &drawn}) {
    for (const EnvSettings& settings : broken_settings) {
      for (const double dt : steps) {
        for (const EnvStageBlock* b : blocks) {
          EnvState state = env_started();
          for (int i = 0; i < 400; ++i) {
            if (i == 200) state.release_pending = true;
            // Mix the broken step with good ones so both meet every state.
            envelope_step(state, *shape, settings, b, i % 2 == 0 ? dt : kEnvDt);
            ASSERT_GE(state.output, 0.0f) << i;
            ASSERT_LE(state.output, 1.0f) << i;
            ASSERT_TRUE(std::isfinite(state.phase)) << i;
          }
        }
      }
    }
  }
}

// The cases of the same-bits run: the classic ADSR, a drawn five-stage
// shape with a loop and bends, and that shape under a moving stage block.
struct EnvBitsCase {
  const char* name;
  EnvShape shape;
  EnvSettings settings;
  bool block;
  std::uint64_t want;
};

std::uint64_t env_bits_run(const EnvBitsCase& c) {
  // 3 s at 48 kHz in 16-sample steps, released at 2 s.
  constexpr double dt = 16.0 / 48000.0;
  EnvState state = env_started();
  EnvStageBlock block;
  block.live = c.block;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < 9000; ++i) {
    if (c.block) {
      const float t = static_cast<float>(i) / 9000.0f;
      block.time[1] = 0.3f * t - 0.1f;
      block.time[2] = -0.2f * t;
      block.level[2] = 0.4f * t;
    }
    if (i == 6000) state.release_pending = true;
    envelope_step(state, c.shape, c.settings, c.block ? &block : nullptr, dt);
    const float out[] = {state.output, state.start};
    hash = test::bits_hash(std::span<const float>(out), hash);
  }
  return hash;
}

TEST(EnvelopeStep, SameBitsInEveryBuild) {
  const EnvShape drawn = env_test_shape(
      {{0.2f, 0.6f, 0.4f}, {1, 1.0f, -0.5f}, {0.5f, 0.3f, 0.8f}, {1, 0.7f, 0.0f}, {1, 0.0f, -0.2f}}, 1, 3, 1, 2);
  const EnvBitsCase cases[] = {
      {"classic", default_env_shape(), env_settings(0.01f, 0.5f, 0.4f, 0.3f), false, 0xb896a28ddf6afa1bull},
      {"drawn", drawn, env_settings(0.3f, 0.8f, 0.5f, 0.6f, 0.25f), false, 0x9a1c4b5984ea4ba3ull},
      {"drawn, moving stage block", drawn, env_settings(0.3f, 0.8f, 0.5f, 0.6f, -0.4f), true, 0xff77c5fe398d06a8ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env_bits_run(c), c.want) << std::hex << "0x" << env_bits_run(c);
  }
}

// What the lanes must equal: the period's step, then 15 sample steps on a
// copy.
struct EnvLanesCase {
  const char* name;
  EnvShape shape;
  EnvSettings settings;
  bool block = false;
  int release_at = -1;  // period at which the note is let go
  double dt = 16.0 / 48000.0;
  double step = 1.0 / 48000.0;
  EnvState from = env_started();
};

void env_expect_same_state(const EnvState& got, const EnvState& want, int period) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.phase), std::bit_cast<std::uint64_t>(want.phase)) << period;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.start), std::bit_cast<std::uint32_t>(want.start)) << period;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.output), std::bit_cast<std::uint32_t>(want.output)) << period;
  EXPECT_EQ(got.stage_state, want.stage_state) << period;
  EXPECT_EQ(got.stage, want.stage) << period;
  EXPECT_EQ(got.release_pending, want.release_pending) << period;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.norm), std::bit_cast<std::uint32_t>(want.norm)) << period;
}

TEST(EnvelopeLanes, EqualSteppingACopyBitForBit) {
  const EnvShape drawn = env_test_shape(
      {{0.2f, 0.6f, 0.4f}, {1, 1.0f, -0.5f}, {0.5f, 0.3f, 0.8f}, {1, 0.7f, 0.0f}, {1, 0.0f, -0.2f}}, 1, 3, 1, 2);
  // Instant stages between timed ones, no sustain: the envelope passes
  // several stages inside one sample and ends mid-period.
  const EnvShape instants = env_test_shape(
      {{0.0f, 1.0f, 0.6f}, {0.001f, 0.2f, 1.0f}, {0.0f, 0.9f, -1.0f}, {0.002f, 0.4f, 0.3f}, {0.0f, 0.0f}}, 0);
  // A loop of instant stages: every sample meets the cap on stages per step.
  const EnvShape instant_loop = env_test_shape({{0.0f, 1.0f}, {0.0f, 0.5f}, {0.0f, 0.2f}}, 0, kNoStage, 0, 2);
  EnvShape wide;
  wide.count = 32;
  wide.peak = 7;
  wide.sustain = 24;
  wide.loop_start = 8;
  wide.loop_end = 23;
  for (std::size_t i = 0; i < 32; ++i) {
    wide.times[i] = i % 6 == 0 ? 0.0f : 0.0005f * static_cast<float>(i % 9 + 1);
    wide.levels[i] = 0.2f + 0.15f * static_cast<float>(i % 5);
    wide.curves[i] = 0.3f * static_cast<float>(i % 7) - 0.9f;
    wide.segment_times[i <= 7 ? 0 : (i <= 24 ? 1 : 2)] += wide.times[i];
  }
  EnvState corrupted = env_started();
  corrupted.stage = 40;
  EnvState mid_stage = env_started();
  mid_stage.stage = 1;
  mid_stage.phase = 0.5;
  mid_stage.start = 0.8f;

  const EnvLanesCase cases[] = {
      {"classic, stage changes mid-period", default_env_shape(), env_settings(0.0007f, 0.002f, 0.4f, 0.001f), false,
       40},
      {"classic, steep bend, slow", default_env_shape(), env_settings(0.05f, 0.3f, 0.6f, 0.2f, 1.0f), false, 300},
      {"drawn loop with bends", drawn, env_settings(0.003f, 0.008f, 0.5f, 0.006f, 0.25f), false, 200},
      {"drawn under a moving live block", drawn, env_settings(0.003f, 0.008f, 0.5f, 0.006f, -0.4f), true, 200},
      {"instant stages, no sustain", instants, env_settings(0.01f, 0.01f, 0.0f, 0.01f, 0.5f), false, -1},
      {"loop of instant stages", instant_loop, env_settings(0.0f, 0.0f, 0.0f, 0.0f), false, 30},
      {"32 stages, live block", wide, env_settings(0.004f, 0.02f, 0.3f, 0.01f, 0.1f), true, 250},
      {"free release before the peak", default_env_shape(), env_settings(0.5f, 0.3f, 0.6f, 0.004f, 0.7f), false,
       3},
      {"broken settings", drawn, env_settings(kEnvNaN, kEnvInf, kEnvNaN, -1.0f, kEnvNaN), true, 10},
      {"one period at 8 kHz", drawn, env_settings(0.01f, 0.03f, 0.5f, 0.02f, 0.6f), false, 60, 16.0 / 8000.0,
       1.0 / 8000.0},
      {"zero step", drawn, env_settings(0.01f, 0.03f, 0.5f, 0.02f), false, 5, 0.0, 0.0, mid_stage},
      {"stage past the shape", drawn, env_settings(0.01f, 0.03f, 0.5f, 0.02f), false, 2, 16.0 / 48000.0,
       1.0 / 48000.0, corrupted},
  };
  for (const EnvLanesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnvState want = c.from;
    EnvState got = c.from;
    EnvStageBlock block;
    block.live = c.block;
    for (int period = 0; period < 400; ++period) {
      if (c.block) {
        // Moves every period, and some offsets push stages to or past 0 s.
        const float t = static_cast<float>(period % 37) / 37.0f;
        block.time[0] = 0.5f * t - 0.3f;
        block.time[2] = -1.5f * t;
        block.time[9] = t;
        block.level[1] = 0.6f * t - 0.3f;
        block.level[24] = -t;
      }
      if (period == c.release_at) want.release_pending = got.release_pending = true;
      const EnvStageBlock* b = c.block ? &block : nullptr;

      ControlLanes expected;
      envelope_step(want, c.shape, c.settings, b, c.dt);
      expected[0] = want.output;
      EnvState copy = want;
      for (std::size_t i = 1; i < kControlPeriod; ++i) {
        envelope_step(copy, c.shape, c.settings, b, c.step);
        expected[i] = copy.output;
      }

      ControlLanes lanes;
      lanes.fill(kEnvNaN);
      envelope_lanes(got, c.shape, c.settings, b, c.dt, c.step, lanes);
      for (std::size_t i = 0; i < kControlPeriod; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << "period " << period << " lane " << i << ": " << lanes[i] << " want " << expected[i];
      }
      env_expect_same_state(got, want, period);
      if (HasFailure()) return;
    }
  }
}

TEST(EnvelopeStep, StepsAllocateNothing) {
  EnvShape wide;
  wide.count = 32;
  wide.peak = 7;
  wide.sustain = 20;
  wide.loop_start = 8;
  wide.loop_end = 19;
  for (std::size_t i = 0; i < 32; ++i) {
    wide.times[i] = 0.01f * static_cast<float>(i + 1);
    wide.levels[i] = static_cast<float>(i % 5) * 0.2f;
    wide.curves[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
  }
  EnvStageBlock block;
  block.live = true;
  block.time.fill(0.05f);
  block.level.fill(0.1f);
  const EnvShape adsr = default_env_shape();
  const EnvSettings settings = env_settings(0.05f, 0.2f, 0.5f, 0.3f);
  EnvState a = env_started();
  EnvState b = env_started();
  EnvState c = env_started();
  ControlLanes lanes;

  engine::test::CountedHeapCalls heap;
  for (int i = 0; i < 10000; ++i) {
    if (i == 7000) a.release_pending = b.release_pending = c.release_pending = true;
    envelope_step(a, adsr, settings, nullptr, kEnvDt);
    envelope_step(b, wide, settings, &block, kEnvDt);
    envelope_lanes(c, wide, settings, &block, kEnvDt, kEnvDt / 16.0, lanes);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
