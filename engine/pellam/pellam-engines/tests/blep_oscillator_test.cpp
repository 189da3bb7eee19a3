/*
 * Checks the band-limited sub oscillator from the inside out: first the insertions that crossings
 * make in a correction ring, then whole blocks from BlepOscillator. The ring tests replay the
 * expected insertions into a second ring and compare slots. The oscillator tests mostly run two
 * oscillators side by side, or read phase() before and after a block to measure the frequency.
 * Phase, gain and pending corrections carry over between blocks, so the order of render calls
 * within a test matters.
 */
#include "engine/pellam/pellam-engines/blep_oscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-engines/blep_ring.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Concert pitch 440 one octave down makes pitch 0 play 220 Hz, the base the expected frequencies
// below are worked from.
SubSettings sub(std::uint8_t wave, float level = 1.0f) {
  return SubSettings{.level = level, .a4 = 440.0f, .octave = -1, .wave = wave, .enabled = 1};
}

PitchLane constant_pitch(float semitones) { return PitchLane{.start = semitones, .end = semitones}; }

// The buffer starts at 0.5 rather than 0, so a sample that render leaves unwritten cannot pass for
// silence.
std::vector<float> render(BlepOscillator& osc, const SubSettings& settings, const PitchLane& pitch, std::size_t n) {
  std::vector<float> out(n, 0.5f);
  osc.render(settings, pitch, out);
  return out;
}

// Each case names the moves of one sample and the insertions the crossing
// rule must make for them, in order.
TEST(BlepCrossings, EachCrossedPointInsertsItsCorrection) {
  // Each point holds a phase within the cycle, the jump there and the change of slope there. The
  // square and saw only jump; the triangle only bends, by 8 per cycle, since its slope turns
  // between -4 and 4.
  const CorrectionPoint square[] = {{0.0, -2.0, 0.0}, {0.5, 2.0, 0.0}};
  const CorrectionPoint saw[] = {{0.0, -2.0, 0.0}};
  const CorrectionPoint triangle[] = {{0.0, 0.0, 8.0}, {0.5, 0.0, -8.0}};
  struct Insertion {
    bool step;
    float size;
    double tau;
  };
  struct Case {
    const char* name;
    std::span<const CorrectionPoint> points;
    double phi0, phi1;
    std::vector<Insertion> expected;
  };
  // The last number of an insertion is the fraction of the sample left after the crossing: the saw
  // going from 0.9 to 1.3 meets the wrap a quarter of the way in, which leaves 0.75. Moving
  // backwards flips the sign of the jump. Landing on a point counts and leaving from it does not,
  // so a crossing split over two samples is corrected once. A bend is scaled by the phase moved,
  // as in -8 * 0.2.
  const Case cases[] = {
      {"square rising edge", square, 0.45, 0.55, {{true, 2.0f, 0.5}}},
      {"square falling edge at the wrap", square, 0.95, 1.05, {{true, -2.0f, 0.5}}},
      {"square, both edges in one move, points in order", square, 0.4, 1.1,
       {{true, -2.0f, 1.0 - 0.6 / 0.7}, {true, 2.0f, 1.0 - 0.1 / 0.7}}},
      {"square between edges", square, 0.1, 0.4, {}},
      {"saw wrap", saw, 0.9, 1.3, {{true, -2.0f, 1.0 - 0.1 / 0.4}}},
      {"saw backwards through the wrap", saw, 1.1, 0.9, {{true, 2.0f, 1.0 - (1.0 - 1.1) / -0.2}}},
      {"saw crossing twice", saw, 0.1, 2.3, {{true, -2.0f, 1.0 - 0.9 / 2.2}, {true, -2.0f, 1.0 - 1.9 / 2.2}}},
      {"saw landing exactly on the wrap", saw, 0.8, 1.0, {{true, -2.0f, 0.0}}},
      {"saw leaving from the wrap", saw, 1.0, 1.2, {}},
      {"saw standing still", saw, 0.9, 0.9, {}},
      {"triangle peak", triangle, 0.4, 0.6, {{false, -8.0f * 0.2f, 0.5}}},
      {"triangle trough", triangle, 0.9, 1.1, {{false, 8.0f * static_cast<float>(1.1 - 0.9), 1.0 - 0.1 / (1.1 - 0.9)}}},
      {"sine has no points", {}, 0.9, 1.1, {}},
  };
  const BlepTable& table = blep_table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a ring with some history and a head past the middle, so
    // that the insertions wrap around the slots.
    BlepRing start;
    start.head = 21;
    start.slots[3] = 0.25f;
    BlepRing actual = start;
    insert_crossings(actual, table, c.points, c.phi0, c.phi1);
    BlepRing expected = start;
    for (const Insertion& insertion : c.expected) {
      if (insertion.step) {
        insert_step(expected, table, insertion.size, insertion.tau);
      } else {
        insert_ramp(expected, table, insertion.size, insertion.tau);
      }
    }
    // Slots must match exactly, not nearly, so an expected size has to round as the crossing rule
    // rounds it; the trough case therefore spells out 1.1 - 0.9, which differs from 0.2 in double.
    EXPECT_EQ(actual.head, expected.head);
    for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(actual.slots[k], expected.slots[k]) << "slot " << k;
  }
}

// Fractions outside the table clamp to its ends, and a fraction that is not
// finite counts as 0; either way the residual dies out within the ring.
TEST(BlepCrossings, FractionsOutsideTheTableClamp) {
  const BlepTable& table = blep_table();
  struct Case {
    double tau, used;
  };
  const Case cases[] = {{1.5, 0.999999}, {-3.0, 0.0}, {std::nan(""), 0.0}, {HUGE_VAL, 0.0}, {-HUGE_VAL, 0.0}};
  for (const Case& c : cases) {
    for (bool step : {true, false}) {
      BlepRing given;
      BlepRing clamped;
      if (step) {
        insert_step(given, table, 1.0f, c.tau);
        insert_step(clamped, table, 1.0f, c.used);
      } else {
        insert_ramp(given, table, 1.0f, c.tau);
        insert_ramp(clamped, table, 1.0f, c.used);
      }
      // Infinity shares the result of fraction 0, not that of the upper end, so finiteness has to
      // be tested before the clamp.
      EXPECT_EQ(given.slots, clamped.slots) << c.tau;
      EXPECT_LT(std::fabs(given.slots[31]), 1e-4f) << c.tau;
    }
  }
}

TEST(SubOscillator, FirstSampleIsTheNaiveWaveAtPhaseZero) {
  struct Case {
    std::uint8_t wave;
    float first;
  };
  // Nothing is pending in a new oscillator and its first block has no fade, so level 0.5 gives
  // exactly -0.5 for a wave that starts at -1.
  const Case cases[] = {{0, 0.0f}, {1, -1.0f}, {2, -1.0f}, {3, -1.0f}, {4, -1.0f}, {255, -1.0f}};
  for (const Case& c : cases) {
    BlepOscillator osc(kRate);
    const std::vector<float> out = render(osc, sub(c.wave, 0.5f), constant_pitch(0.0f), 4);
    EXPECT_EQ(out[0], 0.5f * c.first) << int(c.wave);
  }
}

TEST(SubOscillator, WaveCodesAboveThreePlayTheSquare) {
  for (std::uint8_t wave : {4, 9, 255}) {
    BlepOscillator square(kRate);
    BlepOscillator other(kRate);
    // Eight blocks at about 659 Hz cover some seven cycles, so the comparison includes edges and
    // the corrections that carry over from block to block.
    for (int block = 0; block < 8; ++block) {
      EXPECT_EQ(render(square, sub(3), constant_pitch(19.0f), 64), render(other, sub(wave), constant_pitch(19.0f), 64));
    }
  }
}

TEST(SubOscillator, EmptyBlockChangesNothing) {
  BlepOscillator touched(kRate);
  BlepOscillator fresh(kRate);
  for (BlepOscillator* osc : {&touched, &fresh}) render(*osc, sub(2, 0.3f), constant_pitch(7.0f), 40);
  // Had an empty block stored its level, the next real block would ramp from 0.9 instead of 0.3;
  // had it stored the disable, that block would start at 0.6 with no ramp.
  touched.render(sub(2, 0.9f), constant_pitch(-30.0f), {});
  touched.render(SubSettings{}, constant_pitch(0.0f), {});  // not even a disable
  EXPECT_EQ(render(touched, sub(2, 0.6f), constant_pitch(7.0f), 40), render(fresh, sub(2, 0.6f), constant_pitch(7.0f), 40));
}

TEST(SubOscillator, DisabledBlockIsSilentAndTheNextStartsAtItsLevelWithoutAFade) {
  BlepOscillator osc(kRate);
  render(osc, sub(3, 0.2f), constant_pitch(0.0f), 64);
  const double phase = osc.phase();
  SubSettings off = sub(3, 0.2f);
  off.enabled = 0;
  for (float v : render(osc, off, constant_pitch(0.0f), 64)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(osc.phase(), phase);  // the phase waits
  // The first sample after the pause is naive again: exactly ±level.
  const std::vector<float> out = render(osc, sub(3, 0.8f), constant_pitch(-10000.0f), 8);
  // At -10000 semitones the phase all but stands still, so no edge falls in these samples. A fade
  // from 0.2 or from 0 would show as a value short of 0.8.
  for (float v : out) EXPECT_EQ(std::fabs(v), 0.8f);
}

TEST(SubOscillator, LevelRampsLinearlyAndLandsOnTheTarget) {
  struct Case {
    float from, to, landed;
  };
  // Targets clamp to 0 through 1, but one that is not finite lands on 0, so infinity mutes where
  // 4.0 gives full level.
  const Case cases[] = {{0.2f, 0.7f, 0.7f}, {0.9f, 0.1f, 0.1f}, {0.3f, kNaN, 0.0f}, {0.3f, 4.0f, 1.0f},
                        {0.5f, -1.0f, 0.0f}, {0.1f, kInf, 0.0f}};
  for (const Case& c : cases) {
    // A square at (practically) 0 Hz holds -1, so the output is the gain.
    BlepOscillator osc(kRate);
    render(osc, sub(3, c.from), constant_pitch(kNaN), 5);
    const std::vector<float> out = render(osc, sub(3, c.to), constant_pitch(kNaN), 10);
    // Sample i has already taken i + 1 of the ten steps: 0.2 to 0.7 starts at 0.25 and reaches
    // 0.65 one sample before the end. The last sample is left to the exact check below.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
      const float expected = c.from + (c.landed - c.from) * static_cast<float>(i + 1) / 10.0f;
      EXPECT_NEAR(-out[i], expected, 1e-6f) << c.from << "->" << c.to << " sample " << i;
    }
    EXPECT_EQ(-out.back(), c.landed);
  }
}

TEST(SubOscillator, FrequencyFollowsConcertPitchOctaveAndPitch) {
  struct Case {
    float a4;
    std::int8_t octave;
    float pitch;
    double inc;
  };
  // Concert pitch clamps to 1 through 20000 Hz (0 gives 1 / 2 = 0.5 Hz) and falls back to 440 when
  // it is not a number. The octave clamps to -2 through -1: octave -3 with pitch 12 plays 440 / 4
  // * 2 = 220 Hz, not 110.
  const Case cases[] = {
      {440.0f, -1, 0.0f, 220.0 / 48000.0},     {kNaN, -1, 0.0f, 220.0 / 48000.0},
      {1e9f, -2, 0.0f, 5000.0 / 48000.0},      {0.0f, -1, 0.0f, 0.5 / 48000.0},
      {440.0f, -3, 12.0f, 220.0 / 48000.0},    {440.0f, 5, 0.0f, 220.0 / 48000.0},
      {440.0f, -1, 120.0f, 0.5},  // far above Nyquist: exactly half the rate
      {440.0f, -1, -kInf, 0.0},   // not finite: practically silent
  };
  for (const Case& c : cases) {
    BlepOscillator osc(kRate);
    SubSettings settings = sub(2);
    settings.a4 = c.a4;
    settings.octave = c.octave;
    render(osc, settings, constant_pitch(c.pitch), 1);
    const double first = osc.phase();
    render(osc, settings, constant_pitch(c.pitch), 1);
    double step = osc.phase() - first;
    // The phase wraps at 1 and a step is at most half a turn, so adding one turn is enough: from
    // 0.5 back to 0 reads as -0.5 and becomes 0.5.
    if (step < 0.0) step += 1.0;
    EXPECT_NEAR(step, c.inc, 1e-12) << c.a4 << " " << int(c.octave) << " " << c.pitch;
  }
}

TEST(SubOscillator, SamplesPastTheSixteenthReuseTheLastPerSamplePitch) {
  // The start and end values are decoys: with per_sample set they must have no effect. Entry 15
  // differs from the rest, so samples 15 to 39 show which entry they reuse.
  PitchLane lane{.per_sample = true, .start = 50.0f, .end = -50.0f};
  lane.pitches.fill(3.0f);
  lane.pitches[15] = 17.0f;
  BlepOscillator per_sample(kRate);
  const std::vector<float> out = render(per_sample, sub(2), lane, 40);
  // The same run as two constant-pitch blocks split after sample 15.
  BlepOscillator split(kRate);
  std::vector<float> expected = render(split, sub(2), constant_pitch(3.0f), 15);
  const std::vector<float> rest = render(split, sub(2), constant_pitch(17.0f), 25);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, expected);
}

TEST(SubOscillator, GlideMovesLinearlyInHertzAcrossTheBlock) {
  BlepOscillator osc(kRate);
  render(osc, sub(2), constant_pitch(0.0f), 1);
  const PitchLane glide{.start = 0.0f, .end = 12.0f};  // 220 Hz to 440 Hz
  const std::size_t n = 8;
  // Render the block once and measure the phase it covered: the mean of the
  // linear run 220 + 220·i/n over n samples.
  const double start = osc.phase();
  render(osc, sub(2), glide, n);
  double covered = osc.phase() - start;
  if (covered < 0.0) covered += 1.0;
  double expected = 0.0;
  // Sample i advances by the frequency at its own start, so the last one runs at 412.5 Hz and 440
  // is left for the next block. The eight add up to 2530 / 48000, about 0.053 of a turn; a glide
  // linear in semitones would cover less.
  for (std::size_t i = 0; i < n; ++i) expected += (220.0 + 220.0 * static_cast<double>(i) / n) / 48000.0;
  EXPECT_NEAR(covered, expected, 1e-12);
}

TEST(SubOscillator, RendersWithoutTouchingTheHeap) {
  BlepOscillator osc(kRate);
  std::array<float, 64> out{};
  PitchLane lane{.per_sample = true};
  lane.pitches.fill(30.0f);
  std::size_t calls = 0;
  {
    engine::test::CountedHeapCalls heap;
    for (int block = 0; block < 10000; ++block) {
      // The differing periods of wave, level, disable and lane kind mix the transitions between
      // them, including wave code 4 and the restart after a disabled block.
      SubSettings settings = sub(static_cast<std::uint8_t>(block % 5), 0.5f + 0.0001f * static_cast<float>(block % 7));
      settings.enabled = block % 97 == 0 ? 0 : 1;
      const PitchLane glide{.start = -20.0f, .end = 40.0f};
      osc.render(settings, block % 3 == 0 ? lane : glide, out);
    }
    // The count is copied out inside the scope, so allocations made by the assertion itself stay
    // out of it.
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace pellam
