#include "engine/src/models/octet/split_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/non_finite.h"

namespace engine {
namespace {

using test::kInf;
using test::kNaN;

// A Split with its two effect controls as the Split's control table has
// them (mode 0..3 at 3, intensity 0..1 at 0.5); `mode_max` widens the
// mode's range to reach the effect's own clamp.
EngineDesign split_fx_design(double mode_max = 3.0) {
  return test::design_with({"split"}, {},
                           {{"effect_mode", 0, mode_max, 3}, {"effect_intensity", 0, 1, 0.5}});
}

ModelValue split_fx_value(std::string name, std::string value) {
  ModelValue record;
  record.name = std::move(name);
  record.value = std::move(value);
  record.pages = {1};
  return record;
}

// The delays with every clock figure at its fallback, in seconds, in the
// order of the bounds: chorus, ensemble, phase at 0, phase at 10.
constexpr std::array<double, 8> kSplitFxFallbackDelays{1.28e-3,  2.432e-3, 0.768e-3, 3.84e-3,
                                                       0.288e-3, 1.28e-3,  0.128e-3, 0.384e-3};

std::array<double, 8> split_fx_fields(const EnsembleBounds& b) {
  return {b.chorus_min,  b.chorus_max,   b.ensemble_min, b.ensemble_max,
          b.phase_low_0, b.phase_high_0, b.phase_low_1,  b.phase_high_1};
}

// An effect bound to the design and prepared for the rate.
SplitEffect split_fx_prepared(const EngineDesign& design, double rate) {
  SplitEffect effect(SplitEffectBinding(design, TrimmedSlots(design)));
  split_effect_prepare(effect, rate);
  return effect;
}

std::vector<float> split_fx_noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> out(n);
  for (float& x : out) {
    seed = seed * 1664525U + 1013904223U;
    x = static_cast<float>(static_cast<double>(seed >> 8) / 16777216.0 * 1.6 - 0.8);
  }
  return out;
}

void split_fx_expect_just_built(const EnsembleLine& line, double rate, const EnsembleBounds& bounds) {
  EXPECT_EQ(line.buffer.size(), kEnsembleLength);
  EXPECT_TRUE(std::ranges::all_of(line.buffer, [](float x) { return x == 0.0F; }));
  EXPECT_EQ(line.write, 0U);
  EXPECT_EQ(line.phases[0], 0.0);
  EXPECT_EQ(line.phases[1], 1.0 / 3.0);
  EXPECT_EQ(line.phases[2], 2.0 / 3.0);
  EXPECT_EQ(line.sample_rate, rate);
  EXPECT_EQ(split_fx_fields(line.bounds), split_fx_fields(bounds));
}

// ---- the clock figures ------------------------------------------------------

TEST(SplitClockFigure, ValueTextsReadInTheirUnits) {
  constexpr double kFallbackUs = 7.0;
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"12 usec", 12e-6},
      {"12 USEC", 12e-6},
      {"0.012 msec", 12e-6},
      {"10.5 \u00b5s", 10.5e-6},
      {"1O.5 \u00b5s", 10.5e-6},  // a capital O after the 1: a nought
      {"1.O \u00b5S", 1e-6},      // after a point too; the unit's case folded
      {"1O ~ 2O usec", 15e-6},    // every O of the text, once one is a nought
      {"10 ~ 19 \u00b5s", 14.5e-6},
      {"20 usec ~ 10 usec", 15e-6},
      {"10 ~ \u00b5s", 10e-6},  // only the first end: that end
      {"~ 19 \u00b5s", kFallbackUs * 1e-6},  // no first end
      {"about", kFallbackUs * 1e-6},
      {"", kFallbackUs * 1e-6},
      {"Over 7 \u00b5s", 7e-6},  // an O after no digit or point: read as written
      {"Off", kFallbackUs * 1e-6},
      {"0.5", 0.5},  // no unit: seconds
      {"3 ms", 3.0},  // only "msec" is milli
      {"-5 \u00b5s", -5e-6},
  };
  for (const Case& c : cases) {
    const std::vector<ModelValue> records = {split_fx_value("Minimum Chorus Clock Cycle (BBD)", c.text)};
    EXPECT_DOUBLE_EQ(split_clock_figure(records, "minimum chorus clock cycle", kFallbackUs), c.seconds)
        << c.text;
  }
}

TEST(SplitClockFigure, TheFirstRecordWhoseNameHoldsTheFigureCounts) {
  struct Case {
    std::vector<ModelValue> records;
    double seconds;
  };
  const std::vector<Case> cases = {
      {{}, 19e-6},
      {{split_fx_value("minimum chorus clock cycle", "10 usec")}, 19e-6},
      {{split_fx_value("MAXIMUM CHORUS CLOCK CYCLE", "12 usec")}, 12e-6},
      {{split_fx_value("chorus", "1 usec"), split_fx_value("BBD maximum chorus clock cycles", "13 usec"),
        split_fx_value("maximum chorus clock cycle", "14 usec")},
       13e-6},
      // The first match is read even when it states no number.
      {{split_fx_value("maximum chorus clock cycle", "n/a"), split_fx_value("maximum chorus clock cycle", "14 usec")},
       19e-6},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(split_clock_figure(c.records, "maximum chorus clock cycle", 19.0), c.seconds);
  }
}

TEST(SplitClockFigures, ADesignWithoutThemGivesTheFallbackDelays) {
  const std::array<double, 8> got = split_fx_fields(split_clock_figures(split_fx_design()));
  const std::array<double, 8> fallback = split_fx_fields(split_fallback_bounds());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_DOUBLE_EQ(got[k], kSplitFxFallbackDelays[k]) << k;
    EXPECT_EQ(got[k], fallback[k]) << k;
  }
  EXPECT_EQ(split_fx_fields(SplitEffectBinding{}.bounds), fallback);
}

TEST(SplitClockFigures, EachFigureFillsItsBoundSortedAndTimes128) {
  EngineDesign design = split_fx_design();
  // Every pair stated the wrong way round, each figure a number of its own.
  const std::array<const char*, 8> texts = {"20 usec", "11 usec", "40 usec", "3 usec",
                                            "1 usec",  "9 usec",  "8 usec",  "2 usec"};
  for (std::size_t k = 0; k < texts.size(); ++k) {
    design.manual.values.push_back(split_fx_value(std::string(kSplitClockFigures[k].name), texts[k]));
  }
  const std::array<double, 8> expected = {11e-6 * 128, 20e-6 * 128, 3e-6 * 128, 40e-6 * 128,
                                          1e-6 * 128,  9e-6 * 128,  2e-6 * 128, 8e-6 * 128};
  const std::array<double, 8> got = split_fx_fields(split_clock_figures(design));
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_DOUBLE_EQ(got[k], expected[k]) << k;
  // Read when the effect is bound.
  EXPECT_EQ(split_fx_fields(SplitEffectBinding(design, TrimmedSlots(design)).bounds), got);
}

// ---- the controls -----------------------------------------------------------

TEST(SplitEffectControls, ModeRoundsAndHoldsToItsPositions) {
  struct Case {
    std::optional<double> mode;  // none: nothing stored
    std::optional<double> intensity;
    double mode_max;
    SplitEffectControls expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 3, {3, 0.5}},  // the defaults: ensemble at half
      {0.4, 0.2, 3, {0, 0.2}},
      {0.5, 0.2, 3, {1, 0.2}},  // halves away from zero
      {1.49, 1.0, 3, {1, 1.0}},
      {2.5, 0.0, 3, {3, 0.0}},
      {3.7, 0.7, 10, {3, 0.7}},  // rounded to 4, held to 3
      {9.0, 0.7, 10, {3, 0.7}},
      {-0.4, 0.7, 3, {0, 0.7}},
      {0.2, 1.5, 3, {0, 1.0}},  // the intensity held to its control's range
      {kNaN, kNaN, 3, {3, 0.5}},  // values that are not finite read the defaults
      {kInf, -kInf, 3, {3, 0.5}},
      {-kInf, kInf, 3, {3, 0.5}},
  };
  for (const Case& c : cases) {
    EngineDesign design = split_fx_design(c.mode_max);
    if (c.mode) test::store(design, {{"effect_mode", *c.mode}});
    if (c.intensity) test::store(design, {{"effect_intensity", *c.intensity}});
    const TrimmedSlots values(design);
    const SplitEffectControls slots = split_effect_controls(SplitEffectBinding(design, values), values);
    EXPECT_EQ(slots, c.expected) << c.mode.value_or(-1) << " " << c.intensity.value_or(-1);
    EXPECT_EQ(split_effect_controls(design, trimmed_control_values(design)), slots);
  }
}

TEST(SplitEffectControls, ADesignWithoutThemHasTheEffectOff) {
  const EngineDesign design = test::design_with({"split"});
  const TrimmedSlots values(design);
  const SplitEffectControls expected{0, 0.0};
  EXPECT_EQ(split_effect_controls(SplitEffectBinding(design, values), values), expected);
  EXPECT_EQ(split_effect_controls(design, ControlValues{}), expected);
}

// ---- the block --------------------------------------------------------------

TEST(SplitEffect, ModeBelowAHalfLeavesTheBlockBitForBit) {
  EngineDesign design = split_fx_design();
  SplitEffect effect = split_fx_prepared(design, 44100.0);
  std::vector<float> warm = split_fx_noise(300, 5);
  split_effect(effect, warm, 44100.0, {1, 0.5});
  const EnsembleLine before = *effect.ensemble;

  test::store(design, {{"effect_mode", 0.4}});
  std::vector<float> block = split_fx_noise(512, 9);
  block[3] = static_cast<float>(kNaN);
  block[4] = static_cast<float>(kInf);
  const std::vector<float> input = block;
  // At another rate too: the state is not touched, so not rebuilt.
  split_effect(effect, block, 96000.0, split_effect_controls(design, trimmed_control_values(design)));
  EXPECT_EQ(std::memcmp(block.data(), input.data(), block.size() * sizeof(float)), 0);
  EXPECT_EQ(effect.ensemble->buffer, before.buffer);
  EXPECT_EQ(effect.ensemble->write, before.write);
  EXPECT_EQ(effect.ensemble->phases, before.phases);
  EXPECT_EQ(effect.ensemble->sample_rate, 44100.0);
}

TEST(SplitEffect, TheModeControlPicksTheLinesMode) {
  struct Case {
    double stored;
    std::uint64_t mode;  // the line's mode it must sound as
  };
  const Case cases[] = {{0.5, kEnsembleChorus}, {1.6, kEnsemblePhase}, {3.7, kEnsembleEnsemble}};
  for (const Case& c : cases) {
    EngineDesign design = split_fx_design(10.0);
    test::store(design, {{"effect_mode", c.stored}, {"effect_intensity", 0.3}});
    SplitEffect effect = split_fx_prepared(design, 48000.0);
    std::vector<float> block = split_fx_noise(2000, 11);
    const std::vector<float> input = block;
    split_effect(effect, block, 48000.0, split_effect_controls(design, trimmed_control_values(design)));

    EnsembleLine reference = ensemble_line_new(48000.0, split_fallback_bounds());
    for (std::size_t i = 0; i < input.size(); ++i) {
      ASSERT_EQ(block[i], ensemble_tick(reference, input[i], c.mode, 0.3)) << c.stored << " at " << i;
    }
  }
}

TEST(SplitEffect, AnImpulseThroughTheChorusReturnsOnlyBetween56And108SamplesLater) {
  constexpr double kRate = 44100.0;
  struct Case {
    std::size_t warm_up;  // samples of silence first: where the sweeps are
    double intensity;
  };
  const Case cases[] = {{0, 0.0}, {0, 1.0}, {5000, 0.5}, {20000, 1.0}, {31000, 0.0}, {60000, 0.8}};
  for (const Case& c : cases) {
    SplitEffect effect = split_fx_prepared(split_fx_design(), kRate);
    std::vector<float> silence(c.warm_up, 0.0F);
    split_effect(effect, silence, kRate, {kEnsembleChorus, c.intensity});
    std::vector<float> block(400, 0.0F);
    block[0] = 1.0F;
    split_effect(effect, block, kRate, {kEnsembleChorus, c.intensity});
    EXPECT_EQ(block[0], 0.5F);  // the direct half at once
    double echo = 0.0;
    for (std::size_t t = 1; t < block.size(); ++t) {
      if (t < 56 || t > 108) {
        EXPECT_EQ(block[t], 0.0F) << c.warm_up << " at " << t;
      } else {
        echo += block[t];
      }
    }
    // Each of the two taps passes the impulse once, at half the level.
    EXPECT_NEAR(echo, 0.5, 0.02) << c.warm_up;
  }
}

TEST(SplitEffect, TheSweepsRunAsTheIntensitySays) {
  constexpr double kRate = 48000.0;
  constexpr std::size_t kFrames = 4800;
  struct Case {
    std::uint64_t mode;
    double intensity;
    std::array<double, 3> hz;  // per sweep; 0 for one the mode leaves
  };
  const Case cases[] = {
      {kEnsembleChorus, 0.0, {0.3, 0.6, 0.0}},     {kEnsembleChorus, 1.0, {4.0, 8.0, 0.0}},
      {kEnsembleEnsemble, 0.0, {0.25, 0.25, 0.25}}, {kEnsembleEnsemble, 1.0, {3.5, 3.5, 3.5}},
      {kEnsemblePhase, 0.0, {0.4, 0.0, 0.0}},       {kEnsemblePhase, 1.0, {0.4, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SplitEffect effect = split_fx_prepared(split_fx_design(), kRate);
    std::vector<float> block = split_fx_noise(kFrames, 3);
    split_effect(effect, block, kRate, {c.mode, c.intensity});
    const std::array<double, 3> start{0.0, 1.0 / 3.0, 2.0 / 3.0};
    for (std::size_t k = 0; k < 3; ++k) {
      const double moved = effect.ensemble->phases[k] - start[k];
      const double expected = c.hz[k] * static_cast<double>(kFrames) / kRate;
      EXPECT_NEAR(moved - std::floor(moved), expected - std::floor(expected), 1e-9)
          << c.mode << " " << c.intensity << " sweep " << k;
    }
  }
}

TEST(SplitEffect, ThePhaseSweepsBetweenItsIntensitysBounds) {
  constexpr double kRate = 44100.0;
  constexpr double kSlope = 1e-3;  // the input's rise per sample
  constexpr std::size_t kPeriod = 4096;
  struct Case {
    double intensity;
    double shortest_s;
    double longest_s;
  };
  const Case cases[] = {{0.0, 0.288e-3, 1.28e-3}, {1.0, 0.128e-3, 0.384e-3}, {0.5, 0.208e-3, 0.832e-3}};
  for (const Case& c : cases) {
    SplitEffect effect = split_fx_prepared(split_fx_design(), kRate);
    // A rising ramp: linear interpolation reads it exactly, so each output
    // tells the tap's delay. One sweep at 0.4 Hz and a little more.
    std::vector<float> block(115000);
    for (std::size_t n = 0; n < block.size(); ++n) {
      block[n] = static_cast<float>(static_cast<double>(n % kPeriod) * kSlope);
    }
    const std::vector<float> input = block;
    split_effect(effect, block, kRate, {kEnsemblePhase, c.intensity});
    double shortest = 1e9;
    double longest = 0.0;
    for (std::size_t n = 0; n < block.size(); ++n) {
      if (n % kPeriod < 100) continue;  // the ramp's fall is no ramp
      const double tap = 2.0 * static_cast<double>(block[n]) - static_cast<double>(input[n]);
      const double delay = (static_cast<double>(input[n]) - tap) / kSlope;
      shortest = std::min(shortest, delay);
      longest = std::max(longest, delay);
    }
    EXPECT_NEAR(shortest, c.shortest_s * kRate, 0.01) << c.intensity;
    EXPECT_NEAR(longest, c.longest_s * kRate, 0.01) << c.intensity;
  }
}

TEST(SplitEffect, SecondsWithoutAUnitAreHeldToTheLine) {
  constexpr double kRate = 44100.0;
  EngineDesign design = split_fx_design();
  design.manual.values.push_back(split_fx_value("minimum chorus clock cycle", "0.5"));
  design.manual.values.push_back(split_fx_value("maximum chorus clock cycle", "0.5"));
  SplitEffect effect = split_fx_prepared(design, kRate);
  EXPECT_DOUBLE_EQ(effect.binding.bounds.chorus_min, 64.0);
  std::vector<float> block(8400, 0.0F);
  block[0] = 1.0F;
  split_effect(effect, block, kRate, {kEnsembleChorus, 0.5});
  for (std::size_t t = 1; t < block.size(); ++t) {
    EXPECT_EQ(block[t], t == 8190 ? 0.5F : 0.0F) << t;  // both taps 8190 samples behind
  }
}

TEST(SplitEffect, ARateChangeClearsTheLineInPlace) {
  const EngineDesign design = split_fx_design();
  const SplitEffectControls chorus{kEnsembleChorus, 0.6};
  SplitEffect effect = split_fx_prepared(design, 48000.0);
  const float* ring = effect.ensemble->buffer.data();
  std::vector<float> block = split_fx_noise(3000, 17);
  split_effect(effect, block, 48000.0, chorus);

  // The first block at the new rate finds the line as just built for it.
  split_effect(effect, std::span<float>{}, 44100.0, chorus);
  split_fx_expect_just_built(*effect.ensemble, 44100.0, effect.binding.bounds);
  EXPECT_EQ(effect.ensemble->buffer.data(), ring);
  // No echo of the earlier audio, and from here the same as a fresh line.
  std::vector<float> silence(300, 0.0F);
  split_effect(effect, silence, 44100.0, chorus);
  EXPECT_TRUE(std::ranges::all_of(silence, [](float x) { return x == 0.0F; }));
  SplitEffect fresh = split_fx_prepared(design, 44100.0);
  std::vector<float> zeros(300, 0.0F);
  split_effect(fresh, zeros, 44100.0, chorus);
  std::vector<float> a = split_fx_noise(2000, 23);
  std::vector<float> b = a;
  split_effect(effect, a, 44100.0, chorus);
  split_effect(fresh, b, 44100.0, chorus);
  EXPECT_EQ(a, b);

  // Preparing again puts the line back too, in the same storage.
  split_effect_prepare(effect, 96000.0);
  split_fx_expect_just_built(*effect.ensemble, 96000.0, effect.binding.bounds);
  EXPECT_EQ(effect.ensemble->buffer.data(), ring);
}

TEST(SplitEffect, OnlyARateOfAnotherValueRebuilds) {
  struct Case {
    double next_rate;
    double line_rate;  // the line's rate afterwards
    bool rebuilt;
  };
  constexpr double kStart = 48000.0;
  const Case cases[] = {
      {kStart, kStart, false},
      {kStart + 5e-10, kStart, false},
      {kStart + 2e-9, kStart + 2e-9, true},
      {kStart - 2e-9, kStart - 2e-9, true},
      {44100.0, 44100.0, true},
      {0.0, 1.0, true},  // rates below 1 Hz run at 1 Hz
      {-5.0, 1.0, true},
      {0.5, 1.0, true},
      {kNaN, 1.0, true},  // as do rates that are not a number at all
      {kInf, 1.0, true},
      {-kInf, 1.0, true},
  };
  for (const Case& c : cases) {
    SplitEffect effect = split_fx_prepared(split_fx_design(), kStart);
    std::vector<float> block = split_fx_noise(100, 29);
    split_effect(effect, block, kStart, {kEnsembleEnsemble, 0.2});
    block = split_fx_noise(100, 31);
    split_effect(effect, block, c.next_rate, {kEnsembleEnsemble, 0.2});
    EXPECT_EQ(effect.ensemble->write, c.rebuilt ? 100U : 200U) << c.next_rate;
    EXPECT_EQ(effect.ensemble->sample_rate, c.line_rate) << c.next_rate;
    EXPECT_TRUE(std::ranges::all_of(block, [](float x) { return std::isfinite(x); })) << c.next_rate;
  }
  // 0 Hz and 1 Hz are the same rate for the line.
  SplitEffect effect = split_fx_prepared(split_fx_design(), 0.0);
  std::vector<float> block(10, 0.25F);
  split_effect(effect, block, 1.0, {kEnsembleChorus, 0.0});
  EXPECT_EQ(effect.ensemble->write, 10U);
}

TEST(SplitEffect, SamplesThatAreNotFiniteGoThroughAsSilence) {
  constexpr double kRate = 48000.0;
  struct Case {
    float bad;
    SplitEffectControls controls;
    SplitEffectControls same_as;  // the controls the output must equal
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {nan, {kEnsembleChorus, 0.4}, {kEnsembleChorus, 0.4}},
      {inf, {kEnsemblePhase, 0.4}, {kEnsemblePhase, 0.4}},
      {-inf, {kEnsembleEnsemble, 0.4}, {kEnsembleEnsemble, 0.4}},
      // An intensity that is not finite is held as the line holds it.
      {nan, {kEnsembleChorus, kNaN}, {kEnsembleChorus, 0.0}},
      {inf, {kEnsembleEnsemble, kInf}, {kEnsembleEnsemble, 1.0}},
      {-inf, {kEnsemblePhase, -kInf}, {kEnsemblePhase, 0.0}},
  };
  for (const Case& c : cases) {
    std::vector<float> block = split_fx_noise(600, 37);
    std::vector<float> clean = block;
    for (const std::size_t at : {std::size_t{0}, std::size_t{10}, std::size_t{11}, std::size_t{400}}) {
      block[at] = c.bad;
      clean[at] = 0.0F;
    }
    SplitEffect effect = split_fx_prepared(split_fx_design(), kRate);
    SplitEffect reference = split_fx_prepared(split_fx_design(), kRate);
    split_effect(effect, block, kRate, c.controls);
    split_effect(reference, clean, kRate, c.same_as);
    EXPECT_EQ(block, clean) << c.bad;
    EXPECT_TRUE(std::ranges::all_of(block, [](float x) { return std::isfinite(x) && std::abs(x) <= 1.0F; }));
  }
}

TEST(SplitEffect, AnUnpreparedEffectBuildsItsLineOnItsFirstBlock) {
  const EngineDesign design = split_fx_design();
  SplitEffect effect(SplitEffectBinding(design, TrimmedSlots(design)));
  std::vector<float> off = split_fx_noise(64, 41);
  split_effect(effect, off, 44100.0, {0, 0.5});
  EXPECT_FALSE(effect.ensemble.has_value());  // not while the effect is off
  SplitEffect prepared = split_fx_prepared(design, 44100.0);
  std::vector<float> a = split_fx_noise(1000, 43);
  std::vector<float> b = a;
  split_effect(effect, a, 44100.0, {kEnsemblePhase, 0.5});
  split_effect(prepared, b, 44100.0, {kEnsemblePhase, 0.5});
  ASSERT_TRUE(effect.ensemble.has_value());
  EXPECT_EQ(a, b);
}

// After preparing, blocks in every mode, their control readings and rate
// changes touch neither the heap nor a lock.
TEST(SplitEffect, BlocksAndRateChangesAllocateAndLockNothing) {
  EngineDesign design = split_fx_design();
  test::store(design, {{"effect_mode", 1}, {"effect_intensity", 0.8}});
  TrimmedSlots values(design);
  SplitEffect effect(SplitEffectBinding(design, values));
  split_effect_prepare(effect, 48000.0);
  std::vector<float> block = split_fx_noise(256, 47);
  const std::array<double, 5> rates = {48000.0, 44100.0, 96000.0, 0.0, 48000.0};
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (const double rate : rates) {
    for (std::uint64_t mode = 0; mode <= 4; ++mode) {
      values.set(*effect.binding.mode, static_cast<double>(mode));
      for (int i = 0; i < 4; ++i) split_effect(effect, block, rate, split_effect_controls(effect.binding, values));
    }
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
  EXPECT_TRUE(std::ranges::all_of(block, [](float x) { return std::isfinite(x); }));
}

}  // namespace
}  // namespace engine
