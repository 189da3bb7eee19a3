/*
 * The vector envelope is tested by itself first, then a whole voice that uses it. vector_env_step
 * moves a VectorEnvState along a path of five points and returns the point reached. The voice
 * tests start a voice with vector_voice_init and pass it through vector_render, which may be
 * called repeatedly: the voice keeps its position and phases between calls while the settings can
 * change. Results are read from the left output and from the voice's own weights and stick
 * position.
 */
#include "engine/src/models/vector/vector_voice.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr double kVectorTestRate = 48000.0;

// The segment lengths stay at the record's defaults, and the tests below depend on them: points 2,
// 3, 4 and 5 lie at positions 0.2, 0.45, 0.7 and 0.95. Changing those defaults changes the
// expected positions.
VectorSettings vector_points_settings() {
  VectorSettings s;
  s.points = {VectorPoint{0.0, 0.0}, VectorPoint{0.1, 0.9}, VectorPoint{0.3, 0.7}, VectorPoint{0.6, 0.4},
              VectorPoint{1.0, 0.2}};
  return s;
}

// The states list position, direction (1 forward, -1 backward) and released, in that order.
struct VectorEnvCase {
  std::string what;
  bool loop;
  std::uint64_t dir;
  bool hold;
  VectorEnvState from;
  double step;
  VectorEnvState want;
};

TEST(VectorEnvStep, LoopsDirectionsHoldAndRelease) {
  // What overshoots a loop point is carried over. Forward, 0.65 + 0.1 passes point 4 at 0.7 by
  // 0.05 and resumes at 0.2 + 0.05; there and back, the same excess is reflected to 0.65. The
  // first arrival at point 2 in reverse differs: it lands on 0.7 exactly. Without a loop, the
  // envelope moves towards point 3 from either side and its direction stays as it was. Release
  // sets the direction forward and stops at 0.95.
  const VectorEnvCase cases[] = {
      {"no loop rises to point 3", false, 0, false, {0.4, 1.0, false}, 0.1, {0.45, 1.0, false}},
      {"no loop falls back to point 3", false, 0, false, {0.6, 1.0, false}, 0.1, {0.5, 1.0, false}},
      {"forward wraps to point 2", true, 0, false, {0.65, 1.0, false}, 0.1, {0.25, 1.0, false}},
      {"reverse jumps from point 2 to 4", true, 1, false, {0.15, 1.0, false}, 0.1, {0.7, -1.0, false}},
      {"reverse wraps below point 2", true, 1, false, {0.25, -1.0, false}, 0.1, {0.65, -1.0, false}},
      {"there and back turns at point 4", true, 2, false, {0.65, 1.0, false}, 0.1, {0.65, -1.0, false}},
      {"there and back turns at point 2", true, 2, false, {0.25, -1.0, false}, 0.1, {0.25, 1.0, false}},
      {"released runs on to point 5", true, 0, false, {0.9, -1.0, true}, 0.1, {0.95, 1.0, true}},
      {"hold stands still", true, 0, true, {0.3, 1.0, false}, 0.1, {0.3, 1.0, false}},
      {"hold stands still released", false, 0, true, {0.3, -1.0, true}, 0.1, {0.3, -1.0, true}},
  };
  for (const VectorEnvCase& c : cases) {
    // Built anew for each case, so no loop, direction or hold setting leaks into the next one.
    VectorSettings s = vector_points_settings();
    s.venv_loop = c.loop;
    s.venv_dir = c.dir;
    s.venv_hold = c.hold;
    VectorEnvState env = c.from;
    (void)vector_env_step(env, s, c.step);
    EXPECT_NEAR(env.position, c.want.position, 1e-12) << c.what;
    EXPECT_EQ(env.direction, c.want.direction) << c.what;
    EXPECT_EQ(env.released, c.want.released) << c.what;
  }
}

TEST(VectorEnvStep, PointsAlongThePath) {
  VectorSettings s = vector_points_settings();
  // From the start without a loop: stops exactly at point 3.
  VectorEnvState env;
  VectorPoint at;
  // Twenty steps of 0.03 would cover 0.6, well past 0.45, so the exact comparison below holds only
  // if the envelope is set onto the point.
  for (int i = 0; i < 20; ++i) at = vector_env_step(env, s, 0.03);
  EXPECT_EQ(env.position, 0.45);
  EXPECT_EQ(at, s.points[2]);
  // 0.2 is the end of the first segment: point 2.
  s.venv_hold = true;
  // With hold on, a step leaves the position alone, which makes the call a plain reading of the
  // path at a chosen place.
  env.position = 0.2;
  EXPECT_EQ(vector_env_step(env, s, 0.1), s.points[1]);
  // Half-way between points 4 and 5.
  env.position = 0.825;
  const VectorPoint mid = vector_env_step(env, s, 0.1);
  // Point 4 is at 0.7 and point 5 at 0.95, so 0.825 gives x = (0.6 + 1.0) / 2 and y = (0.4 + 0.2)
  // / 2.
  EXPECT_NEAR(mid.x, 0.8, 1e-12);
  EXPECT_NEAR(mid.y, 0.3, 1e-12);
  // After the release the envelope ends at point 5 and stays.
  s.venv_hold = false;
  env = VectorEnvState{0.5, 1.0, true};
  for (int i = 0; i < 10; ++i) at = vector_env_step(env, s, 0.1);
  EXPECT_EQ(env.position, 0.95);
  EXPECT_EQ(at, s.points[4]);
}

// Four sine oscillators an octave apart, the filter open, the LFO and the
// vector envelope out of the mix unless a test brings them in.
VectorSettings vector_voice_settings(double x, double y) {
  VectorSettings s = vector_points_settings();
  for (std::size_t o = 0; o < kVectorOscCount; ++o) {
    // The index serves as the wave code too, so oscillator 0 plays the sine of wave 0 and the
    // others play waves 1 to 3. Tests that need a pure sine keep the stick on A at (0, 1).
    s.osc[o] = VectorOsc{o, 12.0 * static_cast<double>(o), 0.0, 1.0};
  }
  // No attack time and full sustain keep the level constant while the key is held.
  s.aeg = VectorAdsr{0.0, 0.1, 1.0, 0.1};
  s.feg = VectorAdsr{0.0, 0.1, 1.0, 0.1};
  s.vec_x = x;
  s.vec_y = y;
  s.vcf_cut = 20000.0;
  s.volume = 0.5;
  s.venv_rate = 1.0;
  s.lfo_rate = 5.0;
  return s;
}

std::vector<float> vector_render(VectorVoice& voice, const VectorSettings& s, std::size_t frames,
                                 double rate = kVectorTestRate) {
  std::vector<float> left(frames, 0.0F);
  std::vector<float> right(frames, 0.0F);
  // The block is built for each call, so a test can change settings between calls and still
  // continue the same voice.
  const VectorBlock block(s, vector_wave_bank(), rate);
  // 220 Hz is the pitch of note 57, which the tests start.
  vector_voice_render(voice, block, 220.0, {}, 1.0, 1.0, left, right);
  return left;
}

TEST(VectorVoice, JoystickWeightsAreEqualPower) {
  struct Case {
    double x, y;
    std::array<double, 4> weights;
  };
  for (const Case& c : {Case{0.0, 1.0, {1, 0, 0, 0}}, Case{1.0, 0.0, {0, 0, 0, 1}},
                        Case{0.5, 0.5, {0.25, 0.25, 0.25, 0.25}}, Case{1.0, 1.0, {0, 1, 0, 0}}}) {
    const VectorSettings s = vector_voice_settings(c.x, c.y);
    // Starting the voice with the same settings puts the stick in place at once; otherwise the
    // glide would still be under way after 64 samples.
    VectorVoice voice = vector_voice_init(57.0, kVectorTestRate, s, 0, 1);
    (void)vector_render(voice, s, 64);
    for (std::size_t o = 0; o < 4; ++o) EXPECT_NEAR(voice.weights[o], c.weights[o], 1e-12) << c.x << "," << c.y;
  }
  // At (0, 1) only A sounds: the others' levels change nothing.
  VectorSettings a_only = vector_voice_settings(0.0, 1.0);
  VectorSettings others_quiet = a_only;
  for (std::size_t o = 1; o < 4; ++o) others_quiet.osc[o].level = 0.0;
  VectorVoice first = vector_voice_init(57.0, kVectorTestRate, a_only, 0, 1);
  VectorVoice second = vector_voice_init(57.0, kVectorTestRate, others_quiet, 0, 1);
  // Exact equality demands that a weight of 0 contributes nothing at all, not merely something
  // small.
  EXPECT_EQ(vector_render(first, a_only, 512), vector_render(second, others_quiet, 512));
}

// The output gain is 1.4 times the volume squared: a quiet sine on A alone,
// through the open filter at full sustain, peaks at its level times that
// times the sine table's peak (its RMS is 0.45, so its peak 0.45 sqrt 2).
TEST(VectorVoice, OutputGainIsOnePointFourTimesTheVolumeSquared) {
  for (const double volume : {0.5, 1.0}) {
    VectorSettings s = vector_voice_settings(0.0, 1.0);
    s.osc[0].level = 0.02;  // the filter's input stays far below its bend
    s.volume = volume;
    VectorVoice voice = vector_voice_init(57.0, kVectorTestRate, s, 0, 1);
    const std::vector<float> out = vector_render(voice, s, 9600);
    float peak = 0.0F;
    // Skips the first 0.1 s so that start-up transients do not count. The remaining 0.1 s holds 22
    // cycles of about 218 samples, dense enough to meet the true peak within the 1 % allowed.
    for (std::size_t i = 4800; i < out.size(); ++i) peak = std::max(peak, std::abs(out[i]));
    // About 0.00445 at volume 0.5 and 0.0178 at volume 1, four times as much.
    const double want = 0.02 * 0.45 * std::sqrt(2.0) * 1.4 * volume * volume;
    EXPECT_NEAR(peak, want, 0.01 * want) << volume;
  }
}

TEST(VectorVoice, JoystickMovesWithAFiveMillisecondGlide) {
  const VectorSettings start = vector_voice_settings(0.0, 1.0);
  VectorVoice voice = vector_voice_init(57.0, kVectorTestRate, start, 0, 1);
  const VectorSettings moved = vector_voice_settings(1.0, 1.0);
  (void)vector_render(voice, moved, 1);
  // One sample of a 240-sample time constant moves the stick by 1 - exp(-1/240), about 0.004.
  EXPECT_GT(voice.pos.x, 0.0);
  EXPECT_LT(voice.pos.x, 0.01);
  (void)vector_render(voice, moved, 239);  // 5 ms in all
  // After one time constant 63.2 % of the way is covered.
  EXPECT_NEAR(voice.pos.x, 1.0 - std::exp(-1.0), 1e-3);
}

TEST(VectorVoice, VectorEnvelopeDepthChoosesBetweenStickAndPath) {
  for (const double depth : {0.0, 1.0}) {
    VectorSettings s = vector_voice_settings(0.25, 0.75);
    s.venv_depth = depth;
    s.venv_hold = true;  // the envelope stays at point 1, (0, 0)
    // The stick starts from these settings, so at depth 1 it may have to travel; one second is 200
    // time constants of the 5 ms glide, enough for the 1e-9 below.
    VectorVoice voice = vector_voice_init(57.0, kVectorTestRate, s, 0, 1);
    (void)vector_render(voice, s, 48000);
    EXPECT_NEAR(voice.pos.x, depth == 0.0 ? 0.25 : 0.0, 1e-9) << depth;
    EXPECT_NEAR(voice.pos.y, depth == 0.0 ? 0.75 : 0.0, 1e-9) << depth;
  }
}

TEST(VectorVoice, LfoFadesInOverItsDelay) {
  constexpr double kRate = 8000.0;
  VectorSettings s = vector_voice_settings(0.0, 0.0);
  s.lfo_wave = 2;  // square: 1 across for the first half cycle
  // One cycle lasts 20 s, so the 3 s rendered here stay inside the first half, where the square
  // does not change sign.
  s.lfo_rate = 0.05;
  s.lfo_depth = 1.0;
  s.lfo_delay = 2.0;
  s.lfo_vec = true;
  VectorVoice voice = vector_voice_init(57.0, kRate, s, 0, 1);
  (void)vector_render(voice, s, 8000, kRate);
  // The fade rises by 0.125 a second, and the 5 ms glide trails it by about 0.0006, hence the
  // wider tolerance than at the end.
  EXPECT_NEAR(voice.pos.x, 0.125, 1e-3);  // half-way in: a quarter of the stick, halved
  (void)vector_render(voice, s, 16000, kRate);
  // The fade was complete after 16000 samples in all, and the further 8000 let the glide settle.
  EXPECT_NEAR(voice.pos.x, 0.25, 1e-9);
}

TEST(VectorVoice, LowRatesStayFinite) {
  // 0.45 times the rate is 13.5, 19.8 and 20.25 Hz, so the set straddles the filter's lower bound
  // of 20 Hz, with resonance, envelope and LFO all at work.
  for (const double rate : {30.0, 44.0, 45.0}) {
    VectorSettings s = vector_voice_settings(0.5, 0.5);
    s.vcf_env = 1.0;
    s.vcf_res = 1.0;
    s.lfo_filter = true;
    s.lfo_pitch = true;
    s.lfo_depth = 1.0;
    VectorVoice voice = vector_voice_init(57.0, rate, s, 0, 1);
    for (const float x : vector_render(voice, s, 300, rate)) ASSERT_TRUE(std::isfinite(x)) << rate;
  }
}

}  // namespace
}  // namespace engine
