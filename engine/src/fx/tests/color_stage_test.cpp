/*
 * Holds the pedal stage to its circuit figures, to its control rules and to the behaviour of its
 * audio path. The tests build a stage from the builtin circuit and move its controls by one of two
 * routes. A helper puts a smoother straight at a value and maps it, so gains and filter targets
 * can be read at once. set_control goes by key, and the value then glides in while process runs.
 * The closing test runs two stages as a pair against copies of them run alone, and compares output
 * bits and solver step counts.
 */
#include "engine/src/fx/color_stage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// Evaluates the biquad's transfer function on the unit circle, with z1 standing for one sample of
// delay at this frequency. The leading 1.0 in the denominator is the normalised a0, which the
// coefficients don't store. The result is in decibels, so two filters in series add: 3 dB and 4 dB
// make 7 dB.
double colour_test_gain_db(const console::BiquadCoeffs& c, double frequency, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return 20.0 * std::log10(std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2)));
}

// Puts a control's smoother straight at its value and maps it, as a long
// settled run would.
void colour_test_settle(ColorStage& stage, std::size_t smoother, float value) {
  // Value and target must move together: with the target left behind, the smoother would start
  // gliding back toward it. This route takes the smoother's index and leaves controls.values as it
  // was, so a test that needs both in step also calls set_control.
  stage.smoothers[smoother].value = stage.smoothers[smoother].target = value;
  stage.update();
}

// The tone starts at phase zero, so its first sample is 0. A length of 0 gives an empty vector,
// which the pair test uses for a side without input.
std::vector<float> colour_test_tone(float frequency, float rate, float amplitude, std::size_t n) {
  std::vector<float> tone(n);
  for (std::size_t i = 0; i < n; ++i) tone[i] = amplitude * std::sin(6.2831853f * frequency * static_cast<float>(i) / rate);
  return tone;
}

TEST(ColorStage, BuiltFromTheCircuitWithItsFourControls) {
  const ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  EXPECT_EQ(stage.circuit->id, "boss-hm-2");
  ASSERT_EQ(stage.controls.controls.size(), 4u);
  // The order matters beyond this test: others read controls.values by index, 1 for color_mix_l
  // and 3 for dist.
  const char* keys[] = {"level", "color_mix_l", "color_mix_h", "dist"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(stage.controls.controls[i].key, keys[i]);
    EXPECT_EQ(stage.controls.controls[i].source, kSourceRecalled);
    EXPECT_EQ(stage.controls.controls[i].max, 10.0f);
    // Values are held on a 0..1 scale although the panel's max reads 10, so 0.5 is the middle of
    // the knob.
    EXPECT_EQ(stage.controls.values[i], 0.5f);
  }
  ASSERT_EQ(stage.extra_stages.size(), 2u);
  // Conductance is the capacitor times the oversampled rate, 48000 * 4 = 192000. The float
  // constant is widened before the product, since the double 1e-10 is a slightly different number
  // and the comparison is exact.
  EXPECT_EQ(stage.main_clipper.clipper.conductance, static_cast<double>(1e-10f) * 192000.0);
  // Zero stands for a clipper without a capacitor.
  EXPECT_EQ(stage.extra_stages[0].clipper.conductance, 0.0);
  EXPECT_EQ(stage.extra_stages[1].clipper.conductance, static_cast<double>(1e-9f) * 192000.0);
  EXPECT_FLOAT_EQ(stage.clip_input_gain, 220000.0f / 47000.0f);
}

TEST(ColorStage, DriveSetsTheGainAcrossThePot) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  colour_test_settle(stage, kColourSmoothDist, 0.0f);
  EXPECT_EQ(stage.gain, 1.0f);
  colour_test_settle(stage, kColourSmoothDist, 1.0f);
  // Full drive gives 1 + 250000 / 22000, about 12.36; at zero drive the second term vanishes and
  // the gain is exactly 1.
  EXPECT_NEAR(stage.gain, 1.0f + 250000.0f / 22000.0f, 1e-4f);
}

TEST(ColorStage, ColourMixesSetThePeaks) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  // The knob maps to 42 dB per unit around its middle: (0 - 0.5) * 42 = -21 and (1 - 0.5) * 42 =
  // 21.
  const std::pair<float, double> low[] = {{0.0f, -21.0}, {0.5f, 0.0}, {1.0f, 21.0}};
  for (const auto& [value, db] : low) {
    colour_test_settle(stage, kColourSmoothMixLow, value);
    // The filter's target is read, not its current coefficients, because those glide sample by
    // sample and no audio has run here.
    EXPECT_NEAR(colour_test_gain_db(stage.colour_low.target, 90.0, 48000.0), db, 1e-4) << value;
  }
  colour_test_settle(stage, kColourSmoothMixHigh, 0.5f);
  // The tolerance can be far tighter than for the other settings: at 0 dB a peak filter's
  // numerator and denominator coincide, so the response is flat.
  EXPECT_NEAR(colour_test_gain_db(stage.colour_high_a.target, 950.0, 48000.0), 0.0, 1e-9);
  EXPECT_NEAR(colour_test_gain_db(stage.colour_high_b.target, 1300.0, 48000.0), 0.0, 1e-9);
  colour_test_settle(stage, kColourSmoothMixHigh, 1.0f);
  // Each high peak reaches the span and not 21 dB, because the two overlap and their gains add.
  EXPECT_NEAR(colour_test_gain_db(stage.colour_high_a.target, 950.0, 48000.0), stage.colour_high_span_db, 1e-4);
}

// The span search: at the span the two peaks together top out at 21 dB.
TEST(ColorStage, HighSpanMeetsItsTarget) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    const float span = colour_high_span(rate);
    // The span must stay under 21 dB since each peak also lifts the other's centre.
    EXPECT_GT(span, 5.0f);
    EXPECT_LT(span, 21.0f);
    const auto a = console::BiquadCoeffs::design(5, rate, 950.0f, 1.2f, span);
    const auto b = console::BiquadCoeffs::design(5, rate, 1300.0f, 1.2f, span);
    double largest = -1e9;
    // Steps of 0.1 percent give some 2600 points from 300 to 4000 Hz, fine enough to find the top
    // of the summed curve within the 0.01 dB allowed.
    for (double f = 300.0; f <= 4000.0; f *= 1.001)
      largest = std::max(largest, colour_test_gain_db(a, f, rate) + colour_test_gain_db(b, f, rate));
    EXPECT_NEAR(largest, 21.0, 0.01) << rate;
  }
}

TEST(ColorStage, LevelZeroIsSilent) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  colour_test_settle(stage, kColourSmoothLevel, 0.0f);
  // Brings the stored value in line with the smoother already settled at 0. set_control by itself
  // would start a glide down, and the first samples would still sound.
  stage.set_control("level", 0.0f);
  const std::vector<float> in = colour_test_tone(220.0f, 48000.0f, 0.8f, 2000);
  // Filled with ones so that a sample process fails to write shows up as a failure.
  std::vector<float> out(in.size(), 1.0f);
  stage.process(in, out);
  for (const float y : out) ASSERT_EQ(y, 0.0f);
}

TEST(ColorStage, SetControlTakesOnlyFiniteValuesOfKnownKeys) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  // A NaN must be dropped before it reaches either the stored value or the glide target, so both
  // are checked.
  stage.set_control("dist", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(stage.controls.values[3], 0.5f);
  EXPECT_EQ(stage.smoothers[kColourSmoothDist].target, 0.5f);
  // Finite values outside the range are clamped to 0..1, not refused: 7 becomes 1, and -3 below
  // becomes 0.
  stage.set_control("dist", 7.0f);
  EXPECT_EQ(stage.controls.values[3], 1.0f);
  EXPECT_EQ(stage.smoothers[kColourSmoothDist].target, 1.0f);
  stage.set_control("color_mix_l", -3.0f);
  EXPECT_EQ(stage.controls.values[1], 0.0f);
  EXPECT_EQ(stage.smoothers[kColourSmoothMixLow].target, 0.0f);
  const auto before = stage.controls.values;
  stage.set_control("tone", 0.2f);
  EXPECT_EQ(stage.controls.values, before);
  // The new value glides in: still on its way after one update, there after
  // a second of updates.
  std::vector<float> in(16, 0.0f), out(16);
  stage.process(in, out);
  EXPECT_GT(stage.smoothers[kColourSmoothDist].value, 0.5f);
  EXPECT_LT(stage.smoothers[kColourSmoothDist].value, 1.0f);
  // 3000 blocks of 16 samples make 48000, one second at this rate.
  for (int block = 0; block < 3000; ++block) stage.process(in, out);
  EXPECT_NEAR(stage.smoothers[kColourSmoothDist].value, 1.0f, 1e-6f);
}

TEST(ColorStage, ShortInputLeavesTheRestOfTheOutput) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  const std::vector<float> in = colour_test_tone(440.0f, 48000.0f, 0.5f, 10);
  // 99 is a marker the stage could not plausibly produce, so any write past the input's 10 samples
  // is seen.
  std::vector<float> out(20, 99.0f);
  stage.process(in, out);
  for (std::size_t i = 10; i < 20; ++i) EXPECT_EQ(out[i], 99.0f);
  stage.process(std::span<const float>(in).first(0), out);
  EXPECT_EQ(out[10], 99.0f);
}

// Driven hard, the stage clips a tone into a bounded, DC-free signal; with
// huge inputs it stays finite; at rates below its range it still runs.
TEST(ColorStage, DistortsBoundedAtEveryRate) {
  for (const float rate : {1000.0f, 4000.0f, 44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    ColorStage stage = color_stage_new(builtin_pedal_circuit(), rate);
    stage.set_control("dist", 1.0f);
    // One second of tone, so even the 1000 Hz run has 1000 samples and the spikes at 100 and 101
    // fit at every rate.
    std::vector<float> in = colour_test_tone(110.0f, rate, 0.5f, static_cast<std::size_t>(rate));
    in[100] = 1e6f;
    in[101] = -1e6f;
    std::vector<float> out(in.size());
    stage.process(in, out);
    double sum = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << i;
      ASSERT_LE(std::fabs(out[i]), 1.4f);
      // Only the second half is measured, which gives the spikes, the drive's glide and the
      // filters time to die away. Half a second of 110 Hz is 55 whole cycles, so the tone itself
      // adds no mean.
      if (i >= out.size() / 2) {
        sum += out[i];
        peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
      }
    }
    // A lower bound as well, so a stage gone silent after the spikes does not pass.
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(std::fabs(sum / static_cast<double>(out.size() / 2)), 0.02 * peak);
  }
}

TEST(ColorStage, ProcessingAndControlChangesAllocateNothing) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  const std::vector<float> in = colour_test_tone(330.0f, 48000.0f, 0.7f, 256);
  std::vector<float> out(in.size());
  // Counting must begin after the stage and buffers are built, as their own allocations would be
  // included.
  test::CountedHeapCalls heap;
  for (int block = 0; block < 20; ++block) {
    // Drive moves from 0 to 0.95 over the 20 blocks, so control changes and gliding happen while
    // the heap is watched.
    stage.set_control("dist", 0.05f * static_cast<float>(block));
    stage.set_control("color_mix_h", 0.3f);
    stage.process(in, out);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

// The solver's cost: Newton steps per solve (each clipper solves four times
// per sample) on a driven tone stays well inside its cap of 8; every input
// the stage gives its clippers lies on their node tables, so in fact none is
// taken.
TEST(ColorStage, NewtonStepsStayFewOnAToneAtFullDrive) {
  ColorStage stage = color_stage_new(builtin_pedal_circuit(), 48000.0f);
  stage.set_control("dist", 1.0f);
  const std::vector<float> in = colour_test_tone(220.0f, 48000.0f, 0.5f, 48000);
  std::vector<float> out(in.size());
  stage.process(in, out);
  // One second of 48000 samples, three clippers (the main one and two extra) and four oversampled
  // solves each: 576000 solves.
  const double per_solve = static_cast<double>(colour_stage_newton_steps(stage)) / (48000.0 * 3.0 * 4.0);
  RecordProperty("newton_steps_per_solve", std::to_string(per_solve));
  EXPECT_EQ(per_solve, 0.0);
  EXPECT_LT(per_solve, 5.0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The stereo pair solved side by side gives each side exactly what the side
// alone gives, also when the sides' lengths differ (the longer side's rest
// runs alone), in the next call, where the sides' control updates then fall
// at different samples, and while a control glides on one side only.
TEST(ColorStage, PairSoundsAsEachSideAlone) {
  struct Lengths {
    std::size_t left;
    std::size_t right;
  };
  // Equal lengths, a shorter right side (300 samples as a pair, then 400 on the left alone), and
  // an empty left side.
  for (const Lengths lengths : {Lengths{700, 700}, Lengths{700, 300}, Lengths{0, 500}}) {
    ColorStage paired_left = color_stage_new(builtin_pedal_circuit(), 48000.0f);
    ColorStage paired_right = paired_left;
    paired_right.set_control("dist", 0.9f);
    // The lone copies are taken after the right side's drive change and before any audio, so both
    // routes start from identical state, pending glide included.
    ColorStage alone_left = paired_left;
    ColorStage alone_right = paired_right;
    std::vector<float> in_left = colour_test_tone(220.0f, 48000.0f, 0.8f, lengths.left);
    std::vector<float> in_right = colour_test_tone(1370.0f, 48000.0f, 0.3f, lengths.right);
    std::vector<float> paired_out_left(lengths.left);
    std::vector<float> paired_out_right(lengths.right);
    std::vector<float> alone_out_left(lengths.left);
    std::vector<float> alone_out_right(lengths.right);
    ColorStage::process_pair(paired_left, paired_right, in_left, in_right, paired_out_left, paired_out_right);
    alone_left.process(in_left, alone_out_left);
    alone_right.process(in_right, alone_out_right);
    // Bits are compared because == would let 0 and -0 pass as equal.
    for (std::size_t i = 0; i < lengths.left; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(paired_out_left[i]), std::bit_cast<std::uint32_t>(alone_out_left[i]))
          << lengths.left << "/" << lengths.right << " left " << i;
    for (std::size_t i = 0; i < lengths.right; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(paired_out_right[i]), std::bit_cast<std::uint32_t>(alone_out_right[i]))
          << lengths.left << "/" << lengths.right << " right " << i;
    // Equal step counts show that pairing leaves the solver's path unchanged, not just its result.
    EXPECT_EQ(colour_stage_newton_steps(paired_left), colour_stage_newton_steps(alone_left));
    EXPECT_EQ(colour_stage_newton_steps(paired_right), colour_stage_newton_steps(alone_right));

    // The second call reuses the stages without a reset, so any filter, clipper or smoother state
    // the first call left different would surface here.
    const std::vector<float> next_left = colour_test_tone(330.0f, 48000.0f, 0.9f, 333);
    const std::vector<float> next_right = colour_test_tone(95.0f, 48000.0f, 0.6f, 333);
    std::vector<float> paired_next_left(333);
    std::vector<float> paired_next_right(333);
    std::vector<float> alone_next_left(333);
    std::vector<float> alone_next_right(333);
    ColorStage::process_pair(paired_left, paired_right, next_left, next_right, paired_next_left, paired_next_right);
    alone_left.process(next_left, alone_next_left);
    alone_right.process(next_right, alone_next_right);
    for (std::size_t i = 0; i < 333; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(paired_next_left[i]), std::bit_cast<std::uint32_t>(alone_next_left[i]))
          << lengths.left << "/" << lengths.right << " next left " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(paired_next_right[i]), std::bit_cast<std::uint32_t>(alone_next_right[i]))
          << lengths.left << "/" << lengths.right << " next right " << i;
    }
  }
}

}  // namespace
}  // namespace engine
