#include "engine/src/models/norb44/layer/norb44_layer_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-filters/drawn_curves.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr float kSourceTestRate = 48000.0f;
constexpr float kSourceNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSourceInf = std::numeric_limits<float>::infinity();

// An analogue source at full level in the centre, one member, no shapes.
SourceParams source_plain(std::uint64_t oversampling = 1) {
  SourceParams p;
  p.engine_params = pellam::AnalogueParams{};
  p.level = 1.0f;
  p.unison = 1;
  p.oversampling = oversampling;
  return p;
}

NoteEvent source_note(float pitch = 57.0f, std::uint32_t serial = 3) {
  NoteEvent e;
  e.pitch = pitch;
  e.velocity = 0.8f;
  e.serial = serial;
  e.id = serial * 0x9e3779b1u | 1u;
  return e;
}

std::unique_ptr<SourceVoice> source_started(std::uint8_t kind = 0, const NoteEvent& event = source_note(),
                                            const pellam::CurveSet& tables = empty_curve_set(), std::uint8_t layer = 0,
                                            std::uint8_t source = 0) {
  auto voice = std::make_unique<SourceVoice>(kind, kSourceTestRate, nullptr, tables, layer, source);
  voice->note_on(event);
  return voice;
}

// One sub-block's outputs.
struct SourceBlock {
  std::vector<float> left, right, chain;
  std::size_t written = 0;
};

SourceBlock source_block(SourceVoice& voice, const SourceParams& params, std::size_t n = 16,
                         const CrossView& view = CrossView{}) {
  SourceBlock b;
  b.left.assign(64, 0.0f);
  b.right.assign(64, 0.0f);
  b.written = voice.render(params, pellam::PitchLane{}, view, n, b.left, b.right);
  b.left.resize(b.written);
  b.right.resize(b.written);
  const std::span<const float> chain = voice.chain_output();
  b.chain.assign(chain.begin(), chain.end());
  return b;
}

bool source_same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

bool source_same_block(const SourceBlock& a, const SourceBlock& b) {
  return a.written == b.written && source_same_bits(a.left, b.left) && source_same_bits(a.right, b.right) &&
         source_same_bits(a.chain, b.chain);
}

float source_peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

TEST(ShapeNumerics, PowerOfTwoAndTanh) {
  // The polynomial 2^x sits within a few parts in 10^7 of the true value;
  // the integer part stops at +-120.
  for (const float x : {-3.7f, -1.0f, -0.25f, 0.0f, 0.3f, 0.999f, 1.5f, 3.9863136f, 23.0f}) {
    EXPECT_NEAR(shape_exp2(x) / std::exp2(x), 1.0f, 4e-7f) << x;
  }
  EXPECT_EQ(shape_exp2(0.0f), 1.0f);
  EXPECT_EQ(shape_exp2(5.0f), 32.0f);
  EXPECT_EQ(shape_exp2(200.0f), std::ldexp(1.0f, 120));
  EXPECT_EQ(shape_exp2(kSourceInf), std::ldexp(1.0f, 120));
  EXPECT_EQ(shape_exp2(-kSourceInf), std::ldexp(1.0f, -120));
  EXPECT_TRUE(std::isnan(shape_exp2(kSourceNaN)));

  const struct {
    float v;
    float tolerance;
  } cases[] = {
      {0.0f, 0.0f},  {0.05f, 1e-8f}, {-0.0999f, 1e-8f},                                  // the odd series
      {0.1f, 1e-6f}, {-0.7f, 1e-6f}, {1.0f, 1e-6f},     {3.0f, 1e-6f}, {-8.99f, 1e-6f},  // the exponential form
  };
  for (const auto& c : cases) EXPECT_NEAR(shape_tanh(c.v), std::tanh(c.v), c.tolerance) << c.v;
  EXPECT_EQ(shape_tanh(9.5f), 1.0f);
  EXPECT_EQ(shape_tanh(-kSourceInf), -1.0f);
  EXPECT_TRUE(std::isnan(shape_tanh(kSourceNaN)));
}

// Each shape's effect on a short run at one amount, from fresh memories.
TEST(ShapeStage, KindsOnAKnownRun) {
  const float drive24 = std::pow(10.0f, 24.0f / 20.0f);
  const std::vector<float> ramp = pellam::drawn_wave_table({});
  const std::vector<pellam::CurvePoint> flat{{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}};
  const std::vector<float> quarter = pellam::drawn_wave_table(flat);
  const auto tanh_of = [](std::vector<float> x, float gain) {
    for (float& v : x) v = std::tanh(v * gain);
    return x;
  };
  const auto crushed = [](std::vector<float> x, float steps) {
    for (float& v : x) v = std::floor(v * steps + 0.5f) / steps;
    return x;
  };
  const std::vector<float> drive_in{0.01f, 0.05f, -0.05f, 0.2f};
  const std::vector<float> crush_in{0.3f, -0.123456789f, 1e-7f, 0.7f};
  const std::vector<float> remap_in{-1.0f, -0.5f, 0.0f, 0.3f, 1.0f};

  const struct {
    const char* name;
    std::uint8_t kind;
    float amount;
    std::vector<float> in;
    std::optional<std::vector<float>> ring;
    const std::vector<float>* table;
    std::vector<float> expected;
    float tolerance;
  } cases[] = {
      {"off", 0, 1.0f, {0.3f, 2.0f}, {}, &ramp, {0.3f, 2.0f}, 0.0f},
      {"fm acts in the engine", 6, 1.0f, {0.3f, -2.0f}, {}, &ramp, {0.3f, -2.0f}, 0.0f},
      {"fold at 0", 7, 0.0f, {0.0f, 0.5f, 1.0f, 1.5f, -1.5f}, {}, &ramp, {0.0f, 0.5f, 1.0f, 0.5f, -0.5f}, 1e-6f},
      {"fold at 1", 7, 1.0f, {0.125f, 0.25f, -0.125f}, {}, &ramp, {1.0f, 0.0f, -1.0f}, 1e-6f},
      {"fold, NaN amount", 7, kSourceNaN, {0.5f, 1.5f}, {}, &ramp, {0.5f, 0.5f}, 1e-6f},
      {"drive at 0", 8, 0.0f, drive_in, {}, &ramp, tanh_of(drive_in, 1.0f), 1e-6f},
      {"drive at 1: +24 dB", 8, 1.0f, drive_in, {}, &ramp, tanh_of(drive_in, drive24), 2e-6f},
      {"drive, NaN amount", 8, kSourceNaN, drive_in, {}, &ramp, tanh_of(drive_in, 1.0f), 1e-6f},
      {"ring at 1",
       9,
       1.0f,
       {1.0f, 1.0f, 2.0f},
       std::vector<float>{0.5f, -1.0f, 0.25f},
       &ramp,
       {0.5f, -1.0f, 0.5f},
       0.0f},
      {"ring at 0.5", 9, 0.5f, {1.0f, 1.0f}, std::vector<float>{0.5f, -1.0f}, &ramp, {0.75f, 0.0f}, 0.0f},
      {"ring past its input", 9, 1.0f, {1.0f, 1.0f}, std::vector<float>{0.5f}, &ramp, {0.5f, 0.0f}, 0.0f},
      {"ring, NaN amount", 9, kSourceNaN, {1.0f, 0.7f}, std::vector<float>{0.5f, 0.5f}, &ramp, {1.0f, 0.7f}, 0.0f},
      {"ring without input", 9, 1.0f, {1.0f, 0.7f}, {}, &ramp, {1.0f, 0.7f}, 0.0f},
      {"crush at 0: steps of 2^-23", 10, 0.0f, crush_in, {}, &ramp, crushed(crush_in, 8388608.0f), 0.0f},
      {"crush, NaN amount", 10, kSourceNaN, crush_in, {}, &ramp, crushed(crush_in, 8388608.0f), 0.0f},
      {"remap without a curve", 12, 1.0f, remap_in, {}, &ramp, remap_in, 1e-6f},
      {"remap to a flat curve", 12, 1.0f, remap_in, {}, &quarter, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, 1e-6f},
      {"remap halfway", 12, 0.5f, {-1.0f, 0.75f}, {}, &quarter, {-0.375f, 0.5f}, 1e-6f},
      {"remap, NaN amount", 12, kSourceNaN, {-1.0f, 0.75f}, {}, &quarter, {-1.0f, 0.75f}, 0.0f},
      {"remap without a table", 12, 1.0f, {-1.0f, 0.75f}, {}, nullptr, {-1.0f, 0.75f}, 0.0f},
  };
  for (const auto& c : cases) {
    std::vector<float> x = c.in;
    const std::vector<float> amounts(x.size(), c.amount);
    ShapeChannel channel;
    std::optional<std::span<const float>> ring;
    if (c.ring) ring = std::span<const float>(*c.ring);
    run_shape(c.kind, c.table ? std::span<const float>(*c.table) : std::span<const float>{}, channel, x, amounts, ring,
              kSourceTestRate);
    ASSERT_EQ(x.size(), c.expected.size()) << c.name;
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], c.expected[k], c.tolerance) << c.name << " @" << k;
  }
}

TEST(ShapeStage, CrushAtOneHoldsSixtyFourSamplesInEighths) {
  std::vector<float> x(192);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.02f + 0.004f * static_cast<float>(k);
  const std::vector<float> in = x;
  const std::vector<float> amounts(x.size(), 1.0f);
  ShapeChannel channel;
  // Two runs: the hold carries across a run boundary.
  run_shape(10, {}, channel, std::span<float>(x).first(100), std::span<const float>(amounts).first(100), {},
            kSourceTestRate);
  run_shape(10, {}, channel, std::span<float>(x).subspan(100), std::span<const float>(amounts).subspan(100), {},
            kSourceTestRate);
  for (std::size_t k = 0; k < x.size(); ++k) {
    const std::size_t taken = k / 64 * 64;
    EXPECT_EQ(x[k], std::floor(in[taken] * 8.0f + 0.5f) / 8.0f) << k;
  }
}

TEST(ShapeStage, RemapPassesANonFiniteSampleWithoutReadingTheTable) {
  const std::vector<float> table = pellam::drawn_wave_table({});
  std::vector<float> x{kSourceNaN, 0.5f, kSourceInf, -kSourceInf, -0.5f};
  const std::vector<float> amounts(x.size(), 1.0f);
  ShapeChannel channel;
  run_shape(12, table, channel, x, amounts, {}, kSourceTestRate);
  EXPECT_TRUE(std::isnan(x[0]));
  EXPECT_NEAR(x[1], 0.5f, 1e-6f);
  EXPECT_EQ(x[2], kSourceInf);
  EXPECT_EQ(x[3], -kSourceInf);
  EXPECT_NEAR(x[4], -0.5f, 1e-6f);
}

// A low-pass from 20 kHz at amount 0 down to 20 Hz at 1: a step passes at
// once at 0 and has barely begun after 64 samples at 1, where a second-order
// response rises as (w t)^2 / 2.
TEST(ShapeStage, FilterSweepsTheCutoffByAmount) {
  const auto step_response = [](float amount, float rate) {
    std::vector<float> x(64, 1.0f);
    const std::vector<float> amounts(x.size(), amount);
    ShapeChannel channel;
    run_shape(11, {}, channel, x, amounts, {}, rate);
    return x;
  };
  const std::vector<float> open = step_response(0.0f, kSourceTestRate);
  EXPECT_NEAR(open.back(), 1.0f, 1e-5f);
  const float wt = 2.0f * 3.14159265f * 20.0f * 64.0f / kSourceTestRate;
  EXPECT_NEAR(step_response(1.0f, kSourceTestRate).back(), wt * wt / 2.0f, 0.3f * wt * wt / 2.0f);
  // Only the last sample's amount designs the run; a NaN one opens fully.
  EXPECT_TRUE(source_same_bits(step_response(kSourceNaN, kSourceTestRate), open));
  // The design follows the run's rate: at 4x the same 64 samples are a
  // quarter of the time.
  EXPECT_LT(step_response(1.0f, 4.0f * kSourceTestRate).back(), step_response(1.0f, kSourceTestRate).back() / 8.0f);
}

TEST(ShapeStage, AChangeOfKindClearsTheMemories) {
  ShapeState state;
  state.set_kind(11);
  state.channels[0] = {0.5f, 0.25f, 0.3f, 0.7f};
  state.channels[1] = {0.1f, 0.2f, 0.3f, 0.4f};
  state.set_kind(11);
  EXPECT_EQ(state.channels[0].ic1eq, 0.5f);
  state.set_kind(10);
  for (const ShapeChannel& c : state.channels) {
    EXPECT_EQ(c.ic1eq, 0.0f);
    EXPECT_EQ(c.ic2eq, 0.0f);
    EXPECT_EQ(c.crush_phase, 1.0f);
    EXPECT_EQ(c.crush_held, 0.0f);
  }
}

TEST(SourceVoice, WritesTheOversampledLength) {
  const struct {
    std::uint64_t oversampling;
    std::size_t factor;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {9, 4}};
  for (const auto& c : cases) {
    for (const std::size_t n : {std::size_t{16}, std::size_t{5}}) {
      auto voice = source_started();
      std::vector<float> left(70, 7.0f), right(70, 7.0f);
      const std::size_t written = voice->render(source_plain(c.oversampling), {}, {}, n, left, right);
      EXPECT_EQ(written, c.factor * n) << c.oversampling;
      EXPECT_EQ(left[written], 7.0f);
      EXPECT_EQ(right[written], 7.0f);
      EXPECT_NE(left[written - 1], 7.0f);
      EXPECT_EQ(voice->chain_output().size(), n);
    }
  }
}

// The engine of a source voice, built and started the same way, rendered by
// the test: the reference for what the voice mixes.
struct SourceReference {
  std::unique_ptr<pellam::SoundEngine> engine;

  explicit SourceReference(const NoteEvent& event, std::uint8_t kind = 0)
      : engine(make_sound_engine(kind, kSourceTestRate, kLayerBuildArg, engine_caps(kind), nullptr, empty_curve_set(),
                                 0, 0)) {
    for (unsigned v = 0; v < pellam::kEngineVoices; ++v) engine->note_on(v, event);
  }
  // Member v's n samples, weighted by a ramp from `from` to `to`, added to
  // `sum`.
  void mix(unsigned v, const SourceParams& params, float from, float to, std::vector<float>& sum) {
    std::vector<float> x(sum.size(), 0.0f);
    engine->render(v, params.engine_params, pellam::PitchLane{}, std::nullopt, x);
    const auto n = static_cast<float>(sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) {
      sum[k] += (from + (to - from) * (static_cast<float>(k + 1) / n)) * x[k];
    }
  }
};

// One member at weight 1, four at 0.5 each; in the centre both outputs and
// the chain carry the same mix.
TEST(SourceVoice, UnisonWeights) {
  for (const std::uint8_t members : {std::uint8_t{1}, std::uint8_t{4}}) {
    const float weight = members == 1 ? 1.0f : 0.5f;
    SourceParams p = source_plain();
    p.unison = members;
    auto voice = source_started();
    SourceReference reference(source_note());
    for (int block = 0; block < 3; ++block) {
      const SourceBlock b = source_block(*voice, p);
      std::vector<float> expected(16, 0.0f);
      for (unsigned v = 0; v < members; ++v) reference.mix(v, p, weight, weight, expected);
      EXPECT_GT(source_peak(expected), 0.01f);
      EXPECT_TRUE(source_same_bits(b.chain, expected)) << int{members} << " block " << block;
      EXPECT_TRUE(source_same_bits(b.left, expected));
      EXPECT_TRUE(source_same_bits(b.right, expected));
      EXPECT_FALSE(voice->stereo());
    }
  }
}

// Members cut from the stack fade out over one sub-block, are not rendered
// after it, and fade in again from silence when the stack grows back.
TEST(SourceVoice, DroppedMembersFadeOverOneSubBlockThenStopRendering) {
  SourceParams four = source_plain();
  four.unison = 4;
  SourceParams two = four;
  two.unison = 2;
  const float half_root = 1.0f / std::sqrt(2.0f);
  auto voice = source_started();
  SourceReference reference(source_note());
  const auto expect_mix = [&](const SourceParams& p, const std::array<std::pair<float, float>, 4>& ramps,
                              const char* what) {
    const SourceBlock b = source_block(*voice, p);
    std::vector<float> expected(16, 0.0f);
    for (unsigned v = 0; v < 4; ++v) {
      if (ramps[v].first != 0.0f || ramps[v].second != 0.0f)
        reference.mix(v, p, ramps[v].first, ramps[v].second, expected);
    }
    EXPECT_TRUE(source_same_bits(b.chain, expected)) << what;
  };
  expect_mix(four, {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}}, "four");
  expect_mix(two, {{{0.5f, half_root}, {0.5f, half_root}, {0.5f, 0.0f}, {0.5f, 0.0f}}}, "the cut");
  expect_mix(two, {{{half_root, half_root}, {half_root, half_root}, {0.0f, 0.0f}, {0.0f, 0.0f}}}, "two");
  expect_mix(two, {{{half_root, half_root}, {half_root, half_root}, {0.0f, 0.0f}, {0.0f, 0.0f}}}, "two again");
  // Had members 2 and 3 rendered while silent, their engine voices would
  // have run ahead of the reference's.
  expect_mix(four, {{{half_root, 0.5f}, {half_root, 0.5f}, {0.0f, 0.5f}, {0.0f, 0.5f}}}, "back to four");
}

// A stack in the centre is mono (one channel of oversampling and shapes).
// Once a member is panned the right channel goes on from the left's
// memories: the same as a source whose right channel ran on its own from the
// start with the left's input (a pan too small to change a gain).
TEST(SourceVoice, MonoUntilPannedThenTheRightStartsFromTheLeft) {
  SourceParams centred = source_plain(2);
  centred.unison = 2;
  centred.detune = 15.0f;
  centred.shapes[0] = {.kind = 11, .amount = 0.6f, .source = 0, .lane = {}};
  centred.shapes[1] = {.kind = 10, .amount = 0.1f, .source = 0, .lane = {}};
  SourceParams hair = centred;
  hair.spread = 1e-30f;
  SourceParams panned = centred;
  panned.spread = 0.7f;

  auto mono = source_started();
  auto split = source_started();
  for (int block = 0; block < 4; ++block) {
    const SourceBlock a = source_block(*mono, centred);
    const SourceBlock b = source_block(*split, hair);
    EXPECT_FALSE(mono->stereo());
    EXPECT_TRUE(split->stereo());
    EXPECT_TRUE(source_same_bits(a.left, a.right));
    EXPECT_TRUE(source_same_block(a, b)) << block;
  }
  for (int block = 0; block < 3; ++block) {
    const SourceBlock a = source_block(*mono, panned);
    const SourceBlock b = source_block(*split, panned);
    EXPECT_TRUE(mono->stereo());
    EXPECT_TRUE(source_same_block(a, b)) << block;
    if (block == 2) {
      EXPECT_FALSE(source_same_bits(a.left, a.right));
    }
  }
  // Back in the centre: the first sub-block still ramps the pans home, the
  // next is mono again.
  source_block(*mono, centred);
  EXPECT_TRUE(mono->stereo());
  const SourceBlock c = source_block(*mono, centred);
  EXPECT_FALSE(mono->stereo());
  EXPECT_TRUE(source_same_bits(c.left, c.right));
}

// Per-sample shape amounts at the base rate reach the output rate drawn out
// between neighbouring points: a Ring shape over a silent input scales the
// signal by 1 - a(k).
TEST(SourceVoice, PerSampleAmountsAreInterpolatedAtTheOutputRate) {
  const std::array<float, kChainSamples> silence{};
  const CrossView view{.sub = std::span<const float>(silence), .noise = {}, .s1 = {}, .s2 = {}, .s3 = {}};
  SourceParams plain = source_plain(2);
  SourceParams ringed = plain;
  ringed.shapes[1].kind = 9;
  ringed.shapes[1].source = 3;  // Sub
  ringed.shapes[1].lane.mode = 1;
  for (std::size_t i = 0; i < 16; ++i) ringed.shapes[1].lane.values[i] = 0.05f * static_cast<float>(i);
  auto a = source_started();
  auto b = source_started();
  constexpr std::size_t n = 8;
  const SourceBlock dry = source_block(*a, plain, n, view);
  const SourceBlock wet = source_block(*b, ringed, n, view);
  ASSERT_EQ(wet.written, 2 * n);
  for (std::size_t k = 0; k < 2 * n; ++k) {
    const std::size_t i = k / 2;
    const float a0 = 0.05f * static_cast<float>(i);
    const float a1 = 0.05f * static_cast<float>(std::min(i + 1, n - 1));
    const float amount = a0 + (a1 - a0) * (k % 2 == 0 ? 0.0f : 0.5f);
    EXPECT_NEAR(wet.left[k], dry.left[k] * (1.0f - amount), 1e-6f) << k;
  }
  // The chain output is taken before the shapes.
  EXPECT_TRUE(source_same_bits(dry.chain, wet.chain));
}

// Each shape reads the remap curve of its own layer, source and slot.
TEST(SourceVoice, RemapCurvesByLayerSourceAndShape) {
  pellam::CurveSet tables;
  tables.points["a.s1.sh1"] = {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}};
  tables.points["b.s3.sh2"] = {{0.0f, -0.5f, 0.0f}, {1.0f, -0.5f, 0.0f}};
  tables.points["a.s2.sh1"] = {{0.0f, 0.9f, 0.0f}};  // one point: no curve
  const struct {
    std::uint8_t layer, source;
    std::size_t slot;
    std::optional<float> flat;
  } cases[] = {
      {0, 0, 0, 0.25f},        {0, 0, 1, std::nullopt}, {1, 2, 1, -0.5f},
      {1, 2, 0, std::nullopt}, {1, 0, 0, std::nullopt}, {0, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SourceParams p = source_plain();
    p.shapes[c.slot].kind = 12;
    p.shapes[c.slot].amount = 1.0f;
    auto shaped = source_started(0, source_note(), tables, c.layer, c.source);
    auto dry = source_started(0, source_note(), tables, c.layer, c.source);
    const SourceBlock s = source_block(*shaped, p);
    const SourceBlock d = source_block(*dry, source_plain());
    for (std::size_t k = 0; k < 16; ++k) {
      EXPECT_NEAR(s.left[k], c.flat.value_or(d.left[k]), 1e-6f) << int{c.layer} << int{c.source} << c.slot;
    }
  }
}

// A NaN reaching Remap (here from a Ring shape on a NaN input) leaves the
// source as silence, and the chain, taken before the shapes, unharmed.
TEST(SourceVoice, ANaNThroughRemapComesOutAsSilence) {
  std::array<float, kChainSamples> broken{};
  broken.fill(kSourceNaN);
  const CrossView view{.sub = {}, .noise = {}, .s1 = {}, .s2 = std::span<const float>(broken), .s3 = {}};
  SourceParams p = source_plain();
  p.shapes[0] = {.kind = 9, .amount = 1.0f, .source = 1, .lane = {}};
  p.shapes[1] = {.kind = 12, .amount = 1.0f, .source = 0, .lane = {}};
  auto voice = source_started();
  for (int block = 0; block < 3; ++block) {
    const SourceBlock b = source_block(*voice, p, 16, view);
    for (std::size_t k = 0; k < b.written; ++k) {
      EXPECT_EQ(b.left[k], 0.0f) << k;
      EXPECT_EQ(b.right[k], 0.0f) << k;
    }
    EXPECT_GT(source_peak(b.chain), 0.01f);
  }
}

// Level and pan come last, ramping over the output run; the chain carries
// the level only.
TEST(SourceVoice, LevelAndPanGains) {
  SourceParams p = source_plain(1);
  auto reference_voice = source_started();
  const SourceBlock unit = source_block(*reference_voice, p);
  const struct {
    float level, pan, left, right, chain;
  } cases[] = {
      {0.5f, 0.0f, 0.5f, 0.5f, 0.5f},         {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
      {1.0f, -0.5f, 1.0f, 0.70710677f, 1.0f}, {9.0f, 0.0f, 4.0f, 4.0f, 4.0f},        // held to 4
      {kSourceNaN, 0.0f, 0.0f, 0.0f, 0.0f},   {1.0f, kSourceInf, 1.0f, 1.0f, 1.0f},  // a non-finite pan is the centre
  };
  for (const auto& c : cases) {
    p.level = c.level;
    p.pan = c.pan;
    auto voice = source_started();
    const SourceBlock b = source_block(*voice, p);
    for (std::size_t k = 0; k < 16; ++k) {
      EXPECT_NEAR(b.left[k], unit.left[k] * c.left, 1e-6f) << c.level << " " << c.pan;
      EXPECT_NEAR(b.right[k], unit.left[k] * c.right, 1e-6f) << c.level << " " << c.pan;
      EXPECT_NEAR(b.chain[k], unit.chain[k] * c.chain, 1e-6f) << c.level << " " << c.pan;
    }
  }
  // From one sub-block to the next the level moves (k + 1)/n of the way.
  auto voice = source_started();
  auto twin = source_started();
  p.level = 1.0f;
  p.pan = 0.0f;
  source_block(*voice, p);
  source_block(*twin, p);
  const SourceBlock steady = source_block(*twin, p);
  p.level = 0.0f;
  const SourceBlock down = source_block(*voice, p);
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_NEAR(down.left[k], steady.left[k] * (1.0f - static_cast<float>(k + 1) / 16.0f), 1e-6f) << k;
  }
  EXPECT_EQ(down.left[15], 0.0f);
}

// Reset in place gives the just-built voice: after a played note with every
// stateful part in use, the next note renders bit for bit as on a new one.
TEST(SourceVoice, ResetEqualsNew) {
  SourceParams busy = source_plain(4);
  busy.unison = 3;
  busy.spread = 0.8f;
  busy.detune = 20.0f;
  busy.pan = 0.3f;
  busy.shapes[0] = {.kind = 11, .amount = 0.4f, .source = 0, .lane = {}};
  busy.shapes[1] = {.kind = 9, .amount = 0.7f, .source = 3, .lane = {}};
  std::array<float, kChainSamples> sub{};
  for (std::size_t k = 0; k < sub.size(); ++k) sub[k] = 0.5f - 0.05f * static_cast<float>(k);
  const CrossView view{.sub = std::span<const float>(sub), .noise = {}, .s1 = {}, .s2 = {}, .s3 = {}};
  SourceParams crushed = source_plain(2);
  crushed.shapes[0] = {.kind = 10, .amount = 0.5f, .source = 0, .lane = {}};

  const struct {
    std::uint8_t kind;
    SourceParams played;
    SourceParams next;
  } cases[] = {{0, busy, source_plain(1)}, {0, busy, crushed}, {1, busy, busy}, {6, crushed, busy}};
  for (const auto& c : cases) {
    auto used = source_started(c.kind, source_note(50.0f, 1));
    for (int block = 0; block < 12; ++block) source_block(*used, c.played, 16, view);
    used->note_off();
    source_block(*used, c.played, 11, view);
    {
      test::CountedHeapCalls heap;
      used->reset();
      EXPECT_EQ(heap.calls(), 0u);
    }
    used->note_on(source_note(64.0f, 2));
    auto fresh = source_started(c.kind, source_note(64.0f, 2));
    EXPECT_EQ(used->kind(), fresh->kind());
    for (int block = 0; block < 6; ++block) {
      const SourceBlock a = source_block(*used, c.next, 16, view);
      const SourceBlock b = source_block(*fresh, c.next, 16, view);
      EXPECT_TRUE(source_same_block(a, b)) << int{c.kind} << " block " << block;
    }
  }
}

// Notes and sub-blocks allocate nothing: stacks growing and shrinking,
// entering and leaving stereo, every factor, every shape kind, a side input.
TEST(SourceVoice, RenderAndNotesAllocateNothing) {
  std::array<float, kChainSamples> s1{};
  s1.fill(0.25f);
  const CrossView view{.sub = {}, .noise = {}, .s1 = std::span<const float>(s1), .s2 = {}, .s3 = {}};
  auto analogue = source_started(0);
  auto modal = source_started(6);
  std::vector<float> left(64), right(64);
  test::CountedHeapCalls heap;
  for (int block = 0; block < 40; ++block) {
    SourceParams p = source_plain(static_cast<std::uint64_t>(1u << (block % 3)));
    p.unison = static_cast<std::uint8_t>(1 + block % 8);
    p.spread = block % 5 < 2 ? 0.0f : 0.5f;
    p.shapes[0].kind = static_cast<std::uint8_t>(block % 13);
    p.shapes[0].amount = 0.5f;
    p.shapes[1].kind = static_cast<std::uint8_t>((block + 9) % 13);
    p.shapes[1].lane.mode = block % 2 == 0 ? 1u : 0u;
    analogue->render(p, {}, view, 16 - block % 7, left, right);
    SourceParams m = p;
    m.engine_params = pellam::ModalExtras{};
    m.exciter = 0;
    modal->render(m, {}, view, 16, left, right);
    if (block == 20) {
      analogue->note_off();
      modal->note_on(source_note(40.0f, 9));
    }
  }
  analogue->note_on(source_note(70.0f, 4));
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
