/*
 * Checks the six circuit models through their public calls: how settings glide, how bad values are
 * bounded, what they do to sines, when the solver reports giving up, and that they stay finite,
 * free of allocation and equal bit for bit. Helpers build a configured unit and drive signals
 * through it in blocks of 16. Most tests compare a unit with a second one built straight at the
 * expected settings, so they need few fixed numbers. Units keep their memories between runs, which
 * is why a fresh one is built wherever an earlier signal would colour the result.
 */
#include "engine/pellam/pellam-filters/circuit_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-filters/circuit_models.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kCircNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kCircInf = std::numeric_limits<float>::infinity();
// The codes that filter_unit_new serves, Ladder to OTA. Codes from 6 up belong to other families
// and cost 0 here, as the cost test checks.
constexpr std::uint8_t kCircuitTypeCodes[] = {0, 1, 2, 3, 4, 5};

// Whatever is not passed stays at the factory value: solver on, two iterations, tolerance 0.0001.
// Tests that need other solver settings change them on the returned value.
FilterSettings circ_settings(float cutoff, float resonance = 0.0f, float drive = 0.0f, float variant = 0.0f,
                             float rate = 48000.0f) {
  FilterSettings s = factory_filter_settings(rate);
  s.cutoff = cutoff;
  s.resonance = resonance;
  s.drive = drive;
  s.variant = variant;
  return s;
}

// The first configure of a new unit is taken at once, without a ramp, so the returned unit already
// stands at its settings. The rate may be 0 or NaN here; both the factory and the configure get it
// as given.
std::unique_ptr<CircuitFilter> circ_unit(std::uint8_t type, const FilterSettings& settings) {
  std::unique_ptr<CircuitFilter> unit = make_circuit_filter(type, settings.sample_rate);
  unit->configure(settings);
  return unit;
}

// Copies the values out, because several callers pass a temporary unit that is gone by the end of
// the statement.
std::vector<double> circ_ramped(const CircuitFilter& unit) {
  return {unit.ramped_values().begin(), unit.ramped_values().end()};
}

// The seed is taken by value, so equal arguments give the same signal on every call. Tests that
// compare two units or a stored hash rely on that.
std::vector<float> circ_noise(std::size_t n, float amplitude, std::uint64_t seed = 7) {
  std::vector<float> out(n);
  for (float& v : out) v = static_cast<float>(amplitude * draw_bipolar(seed));
  return out;
}

// Runs the whole signal through in blocks of 16, the voice's block, with no
// configure in between (the settings stay as built).
std::vector<float> circ_run(FilterUnit& unit, std::vector<float> signal, const std::vector<float>* fm = nullptr) {
  // The signal is the function's own copy, so a caller can send the same input through several
  // units. The offsets are cut at the same positions as the signal and must be at least as long,
  // or the span would reach past their end.
  for (std::size_t at = 0; at < signal.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, signal.size() - at);
    std::optional<std::span<const float>> offsets;
    if (fm != nullptr) offsets = std::span<const float>(fm->data() + at, n);
    unit.process(std::span<float>(signal.data() + at, n), offsets);
  }
  return signal;
}

// Steady-state gain for a sine at freq: half a second to settle, then the
// amplitude of the output's component at freq over about a second.
double circ_sine_gain(FilterUnit& unit, double freq, double rate, double amplitude = 0.001) {
  // The start-up transient has to die away first, or it would be measured as part of the gain.
  const auto settle = static_cast<std::size_t>(rate * 0.5);
  // A whole number of periods, so the products below average out cleanly: 800 Hz at 48,000 gives
  // 60 * 800 = 48,000 samples, which is 800 periods.
  const auto measure = static_cast<std::size_t>(std::round(rate / freq * std::ceil(freq)));
  std::vector<float> x(settle + measure);
  for (std::size_t n = 0; n < x.size(); ++n)
    x[n] = static_cast<float>(amplitude * sin_turns(freq * static_cast<double>(n) / rate));
  const std::vector<float> y = circ_run(unit, x);
  double re = 0.0;
  double im = 0.0;
  for (std::size_t n = settle; n < x.size(); ++n) {
    const double phase = freq * static_cast<double>(n) / rate;
    // Correlating with the sine and with the same sine a quarter turn ahead catches the component
    // whatever phase the filter gives it. A gain g leaves sums of size g * amplitude * measure /
    // 2, which the return line scales back to g.
    re += y[n] * sin_turns(phase);
    im += y[n] * sin_turns(phase + 0.25);
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(measure) / amplitude;
}

// Ramped values must move in a straight line from the old design to the new one, over as many
// samples as were processed since the configure before.
TEST(CircuitFilterRamp, GlidesOverTheLastBlockLengthAndStopsWhenNothingChanged) {
  const FilterSettings a = circ_settings(300.0f, 0.2f, 0.1f, 0.0f);
  const FilterSettings b = circ_settings(3000.0f, 0.8f, 0.7f, 0.0f);
  for (const std::uint8_t type : kCircuitTypeCodes) {
    SCOPED_TRACE(static_cast<int>(type));
    // The end points come from separate units that took each setting as their first, so they hold
    // no trace of a ramp.
    const std::vector<double> at_a = circ_ramped(*circ_unit(type, a));
    const std::vector<double> at_b = circ_ramped(*circ_unit(type, b));
    std::unique_ptr<CircuitFilter> unit = make_circuit_filter(type, 48000.0f);
    // A new unit stands at the factory settings and takes its first
    // settings at once.
    EXPECT_EQ(circ_ramped(*unit), circ_ramped(*circ_unit(type, factory_filter_settings(48000.0f))));
    unit->configure(a);
    EXPECT_EQ(unit->ramp_remaining(), 0u);
    EXPECT_EQ(circ_ramped(*unit), at_a);

    // No sample processed since: the built-in length of 16.
    unit->configure(b);
    EXPECT_EQ(unit->ramp_length(), 16u);
    EXPECT_EQ(unit->ramp_remaining(), 16u);
    // Eight samples are half of the 16, so each value must stand midway between its two end
    // points; the next eight must land on the target.
    std::vector<float> block(8, 0.0f);
    unit->process(block, std::nullopt);
    for (std::size_t j = 0; j < at_a.size(); ++j)
      EXPECT_NEAR(unit->ramped_values()[j], 0.5 * (at_a[j] + at_b[j]), 1e-12 * (1.0 + std::fabs(at_b[j])));
    unit->process(block, std::nullopt);
    EXPECT_EQ(unit->ramp_remaining(), 0u);
    for (std::size_t j = 0; j < at_b.size(); ++j)
      EXPECT_NEAR(unit->ramped_values()[j], at_b[j], 1e-12 * (1.0 + std::fabs(at_b[j])));

    // The same settings again start nothing.
    unit->configure(b);
    EXPECT_EQ(unit->ramp_remaining(), 0u);

    // Samples count across process calls, from the last configure even if that one changed
    // nothing: 100 samples in seven blocks give 100, not 116. The length stops growing at 4096,
    // and a single sample gives a ramp of 1.
    const struct {
      std::size_t processed;
      std::uint32_t length;
    } lengths[] = {{100, 100}, {10000, 4096}, {1, 1}};
    // The unit stands at b, so the first step heads for a. Alternating keeps every configure a
    // real change, since equal settings would start no ramp. The last one sets out while 4095
    // samples of the 4096 ramp are still to go.
    const FilterSettings* next = &a;
    for (const auto& step : lengths) {
      std::vector<float> silence(step.processed, 0.0f);
      circ_run(*unit, silence);
      unit->configure(*next);
      EXPECT_EQ(unit->ramp_length(), step.length);
      EXPECT_EQ(unit->ramp_remaining(), step.length);
      next = next == &a ? &b : &a;
    }
  }
}

// A reset in mid-ramp must not leave the unit at a half-way design: it jumps to the target, clears
// the memories and drops the pending event count.
TEST(CircuitFilterRamp, ResetDuringARampLandsOnTheTargetWithEmptyMemories) {
  const FilterSettings a = circ_settings(200.0f, 0.1f, 0.0f, 0.3f);
  FilterSettings b = circ_settings(5000.0f, 0.9f, 1.0f, 0.3f);
  // One iteration with a tolerance of 0 makes the solver give up on samples, so the zero count
  // after the reset shows that the reset cleared it.
  b.max_iterations = 1;
  b.tolerance = 0.0f;
  for (const std::uint8_t type : kCircuitTypeCodes) {
    SCOPED_TRACE(static_cast<int>(type));
    std::unique_ptr<CircuitFilter> unit = circ_unit(type, a);
    circ_run(*unit, circ_noise(64, 2.0f));
    unit->configure(b);
    // The 64 samples of noise set the ramp length. The ten that follow leave 54 to go, so the
    // reset falls inside the ramp.
    ASSERT_EQ(unit->ramp_remaining(), 64u);
    circ_run(*unit, circ_noise(10, 2.0f));
    unit->reset();
    EXPECT_EQ(unit->ramp_remaining(), 0u);
    EXPECT_EQ(unit->take_event_count(), 0u);
    for (const double m : unit->memories()) EXPECT_EQ(m, 0.0);
    const std::vector<double> target = circ_ramped(*circ_unit(type, b));
    for (std::size_t j = 0; j < target.size(); ++j)
      EXPECT_NEAR(unit->ramped_values()[j], target[j], 1e-12 * (1.0 + std::fabs(target[j])));
  }
}

// Settings outside their range must give the same design as the nearest allowed value, with NaN
// counted as the lower bound, or as 48 kHz for the rate.
TEST(CircuitFilterDesign, OutOfRangeSettingsDesignAsTheirBounds) {
  // Some rows do not name the bound but pass it on both sides: at 48 kHz the cutoff stops at 0.45
  // * 48,000 = 21,600 Hz, so 21,601, 30,000, a million and infinity all design alike.
  const struct {
    const char* what;
    FilterSettings given;
    FilterSettings same_as;
  } cases[] = {
      {"NaN cutoff is 1 Hz", circ_settings(kCircNaN), circ_settings(1.0f)},
      {"cutoff 0 is 1 Hz", circ_settings(0.0f), circ_settings(1.0f)},
      {"above 0.45 of the rate", circ_settings(1e6f), circ_settings(21601.0f)},
      {"infinite cutoff", circ_settings(kCircInf), circ_settings(30000.0f)},
      {"rate 0 is 48 kHz", circ_settings(700.0f, 0.3f, 0.2f, 0.0f, 0.0f), circ_settings(700.0f, 0.3f, 0.2f)},
      {"NaN rate is 48 kHz", circ_settings(700.0f, 0.3f, 0.2f, 0.0f, kCircNaN), circ_settings(700.0f, 0.3f, 0.2f)},
      {"NaN resonance is 0", circ_settings(700.0f, kCircNaN), circ_settings(700.0f, 0.0f)},
      {"resonance above 1", circ_settings(700.0f, 3.0f), circ_settings(700.0f, 1.0f)},
      {"negative resonance", circ_settings(700.0f, -1.0f), circ_settings(700.0f, 0.0f)},
      {"NaN drive is 0", circ_settings(700.0f, 0.5f, kCircNaN), circ_settings(700.0f, 0.5f, 0.0f)},
      {"negative drive", circ_settings(700.0f, 0.5f, -2.0f), circ_settings(700.0f, 0.5f, 0.0f)},
      {"drive above 1", circ_settings(700.0f, 0.5f, 9.0f), circ_settings(700.0f, 0.5f, 1.0f)},
      {"NaN variant", circ_settings(700.0f, 0.5f, 0.5f, kCircNaN), circ_settings(700.0f, 0.5f, 0.5f, 0.0f)},
      {"negative variant", circ_settings(700.0f, 0.5f, 0.5f, -1.0f), circ_settings(700.0f, 0.5f, 0.5f, 0.0f)},
      {"variant above 1", circ_settings(700.0f, 0.5f, 0.5f, 5.0f), circ_settings(700.0f, 0.5f, 0.5f, 1.0f)},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t type : kCircuitTypeCodes) {
      SCOPED_TRACE(testing::Message() << c.what << ", type " << static_cast<int>(type));
      const std::unique_ptr<CircuitFilter> given = circ_unit(type, c.given);
      const std::unique_ptr<CircuitFilter> bound = circ_unit(type, c.same_as);
      // Exact equality is right here, since both units compute from the same bounded numbers. The
      // mode is compared as well because it follows the variant and need not show in the ramped
      // values.
      EXPECT_EQ(circ_ramped(*given), circ_ramped(*bound));
      EXPECT_EQ(given->mode(), bound->mode());
    }
  }
}

// A block with offsets may take its own route through the arithmetic, so offsets of 0 must agree
// within 0.00001 and need not match bit for bit.
TEST(CircuitFilterFm, ZeroOffsetsMatchNoOffsetsClosely) {
  for (const std::uint8_t type : kCircuitTypeCodes) {
    // With four bands these variants reach the first, third and fourth; with two they reach both.
    // The Morph SVF has no bands and takes them as points along its morph.
    for (const float variant : {0.0f, 0.6f, 0.9f}) {
      SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << ", variant " << variant);
      const FilterSettings s = circ_settings(1200.0f, 0.6f, 0.3f, variant);
      const std::vector<float> x = circ_noise(4096, 0.5f);
      const std::vector<float> zeros(x.size(), 0.0f);
      const std::unique_ptr<CircuitFilter> plain = circ_unit(type, s);
      const std::unique_ptr<CircuitFilter> modulated = circ_unit(type, s);
      const std::vector<float> y0 = circ_run(*plain, x);
      const std::vector<float> y1 = circ_run(*modulated, x, &zeros);
      double worst = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(y0[i] - y1[i])));
      EXPECT_LT(worst, 1e-5);
    }
  }
}

// A held offset must sound like an unmodulated unit designed at the cutoff it ends up with, so
// each row pairs an offset with that cutoff.
TEST(CircuitFilterFm, OffsetsAreHeldToSevenOctavesAndTheCutoffBounds) {
  // Worked through: 5000 Hz up seven octaves would be 640,000 Hz and stops at 21,600. 50 Hz down
  // seven would be 0.39 Hz and stops at 1. 4000 Hz down two is 1000 Hz and meets neither bound.
  const struct {
    float rate;
    float cutoff;
    float offset;
    float designed_cutoff;  // the unmodulated unit that must sound the same
  } cases[] = {
      {48000.0f, 5000.0f, 7.0f, 21600.0f},  // held at 0.45 of the rate
      {48000.0f, 5000.0f, 100.0f, 21600.0f},
      {48000.0f, 5000.0f, kCircInf, 21600.0f},
      {48000.0f, 50.0f, -7.0f, 1.0f},  // held at 1 Hz
      {48000.0f, 50.0f, -100.0f, 1.0f},
      {48000.0f, 4000.0f, -2.0f, 1000.0f},  // inside the bounds: two octaves down
      // Below 2.2 Hz of rate the angle of 1 Hz is above 0.45 pi; the
      // ceiling wins there, as in the design.
      {1.0f, 0.2f, -7.0f, 1e6f},
      {1.0f, 0.2f, 7.0f, 1e6f},
      {16.0f, 2.0f, -7.0f, 1.0f},
  };
  for (const std::uint8_t type : kCircuitTypeCodes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << ", rate " << c.rate << ", cutoff "
                                      << c.cutoff << ", offset " << c.offset);
      const std::vector<float> x = circ_noise(2048, 0.3f);
      const std::vector<float> fm(x.size(), c.offset);
      const std::unique_ptr<CircuitFilter> moved = circ_unit(type, circ_settings(c.cutoff, 0.4f, 0.2f, 0.0f, c.rate));
      const std::unique_ptr<CircuitFilter> designed =
          circ_unit(type, circ_settings(c.designed_cutoff, 0.4f, 0.2f, 0.0f, c.rate));
      const std::vector<float> y_moved = circ_run(*moved, x, &fm);
      const std::vector<float> y_designed = circ_run(*designed, x);
      double worst = 0.0;
      // Tracks the peak so the allowed difference can scale with it. A 1 Hz cutoff leaves very
      // little output, and the floor of 0.001 keeps the limit from shrinking below 0.0000001
      // there.
      double loudest = 0.0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_TRUE(std::isfinite(y_moved[i]));
        worst = std::max(worst, static_cast<double>(std::fabs(y_moved[i] - y_designed[i])));
        loudest = std::max(loudest, static_cast<double>(std::fabs(y_designed[i])));
      }
      EXPECT_LT(worst, 1e-4 * std::max(loudest, 1e-3));
    }
  }
}

// A NaN must cost one sample and no more: it is written as 0, and the memories are emptied so it
// cannot circulate through the feedback.
TEST(CircuitFilterFm, ANaNOffsetSilencesItsSampleAndClearsTheMemories) {
  for (const std::uint8_t type : kCircuitTypeCodes) {
    SCOPED_TRACE(static_cast<int>(type));
    const std::unique_ptr<CircuitFilter> unit = circ_unit(type, circ_settings(900.0f, 0.5f, 0.5f));
    circ_run(*unit, circ_noise(100, 0.8f));
    std::vector<float> block = {0.5f, 0.5f};
    // One offset for a block of two samples, so the second lies beyond the offsets and runs
    // without modulation.
    const std::vector<float> fm = {kCircNaN};
    unit->process(block, std::span<const float>(fm));
    EXPECT_EQ(block[0], 0.0f);
    // The second sample runs unmodulated from silence.
    const std::unique_ptr<CircuitFilter> fresh = circ_unit(type, circ_settings(900.0f, 0.5f, 0.5f));
    std::vector<float> one = {0.5f};
    fresh->process(one, std::nullopt);
    EXPECT_EQ(block[1], one[0]);

    // A NaN in the audio itself has to end the same way, with a 0 written and every memory at 0.
    std::vector<float> poisoned = {kCircNaN};
    unit->process(poisoned, std::nullopt);
    EXPECT_EQ(poisoned[0], 0.0f);
    for (const double m : unit->memories()) EXPECT_EQ(m, 0.0);
  }
}

// Gains measured with a sine of 0.001, small enough that the saturating stages act almost linearly
// and the textbook formulas in the table apply.
TEST(CircuitFilterResponse, SmallSignalGainsOfTheModes) {
  // Two rows in numbers: the Sallen-Key at resonance 0.8 has K = 2.68 and peaks at 1 / 0.32 =
  // 3.125. The four-pole OTA at 0.6 has a second damping of 2.5 - 1.11 - 0.5 = 0.89 and gives 1 /
  // (1.414 * 0.89) = 0.79.
  const struct {
    std::uint8_t type;
    float variant;
    float resonance;
    double freq;
    double gain;
    double tolerance;
  } cases[] = {
      // Every low-pass mode passes 100 Hz under a 1 kHz cutoff at unity.
      {0, 0.0f, 0.0f, 100.0, 1.0, 0.03},   {0, 0.7f, 0.0f, 100.0, 1.0, 0.03},
      {1, 0.0f, 0.0f, 100.0, 1.0, 0.03},   {1, 0.25f, 0.0f, 100.0, 1.0, 0.03},
      {1, 0.5f, 0.0f, 100.0, 1.0, 0.03},   {1, 0.75f, 0.0f, 100.0, 1.0, 0.03},
      {3, 0.0f, 0.0f, 100.0, 1.0, 0.03},
      // The Diode's cutoff places its resonant peak; the stages' coupling
      // puts its small-signal corner near a tenth of it, so unity sits lower.
      {2, 0.0f, 0.0f, 10.0, 1.0, 0.03},    {2, 0.0f, 0.0f, 100.0, 0.704, 0.02},
      {4, 0.0f, 0.0f, 100.0, 1.0, 0.03},   {4, 1.0f, 0.0f, 100.0, 1.0, 0.03},
      {5, 0.0f, 0.0f, 100.0, 1.0, 0.03},   {5, 0.25f, 0.0f, 100.0, 1.0, 0.03},
      // The OTA at its cutoff, where a section of damping d gives 1 / d (the
      // saturator's half taken off the law's k): one section at resonance 0
      // (k 2.5, d 2) gives 1/2; the four-pole mode's first section damps by
      // sqrt 2 and its second as the one-section mode.
      {5, 0.25f, 0.0f, 1000.0, 0.5, 0.005},
      {5, 0.0f, 0.0f, 1000.0, 1.0 / (std::numbers::sqrt2 * 2.0), 0.005},
      {5, 0.0f, 0.6f, 1000.0, 1.0 / (std::numbers::sqrt2 * (2.5 - 1.85 * 0.6 - 0.5)), 0.005},
      // The Sallen-Key at its cutoff: 1 / (3 - K), K = 1 + 2.1 r.
      {3, 0.0f, 0.0f, 1000.0, 0.5, 0.02},  {3, 0.0f, 0.8f, 1000.0, 1.0 / (3.0 - 2.68), 0.1},
      // The Morph SVF's notch passes both ends and takes out the cutoff.
      {4, 0.25f, 0.0f, 50.0, 1.0, 0.03},   {4, 0.25f, 0.0f, 20000.0, 1.0, 0.03},
      {4, 0.25f, 0.0f, 1000.0, 0.0, 0.01},
      // Its high-pass blocks 50 Hz; its band-pass passes the cutoff and
      // neither end.
      {4, 0.5f, 0.0f, 50.0, 0.0, 0.01},    {4, 0.75f, 0.0f, 1000.0, 0.5, 0.03},
      {4, 0.75f, 0.0f, 50.0, 0.0, 0.05},   {4, 0.75f, 0.0f, 20000.0, 0.0, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << ", variant " << c.variant
                                    << ", resonance " << c.resonance << ", " << c.freq << " Hz");
    // Built anew for each row, so no earlier sine is still ringing when the next is measured.
    const std::unique_ptr<CircuitFilter> unit = circ_unit(c.type, circ_settings(1000.0f, c.resonance, 0.0f, c.variant));
    EXPECT_NEAR(circ_sine_gain(*unit, c.freq, 48000.0), c.gain, c.tolerance);
  }
}

// Compares the gain at the cutoff with 800 and 1250 Hz, an equal ratio to either side, so a peak
// that has drifted off the cutoff fails on one of them.
TEST(CircuitFilterResponse, HighResonancePeaksAtTheCutoff) {
  for (const std::uint8_t type : kCircuitTypeCodes) {
    SCOPED_TRACE(static_cast<int>(type));
    // The Morph SVF stays at variant 0, its low-pass. At 0.3 it would be close to its notch, which
    // removes the cutoff instead of lifting it.
    const FilterSettings s = circ_settings(1000.0f, 0.9f, 0.0f, type == 4 ? 0.0f : 0.3f);
    const double at = circ_sine_gain(*circ_unit(type, s), 1000.0, 48000.0);
    EXPECT_GT(at, circ_sine_gain(*circ_unit(type, s), 1000.0 / 1.25, 48000.0));
    EXPECT_GT(at, circ_sine_gain(*circ_unit(type, s), 1000.0 * 1.25, 48000.0));
  }
}

// The slope is the change in decibels over one octave, measured far out in the stop band where it
// has settled: low-passes from 16 times the cutoff, high-passes from 1/32 of it.
TEST(CircuitFilterResponse, SlopesOfEveryMode) {
  // The doubled rate keeps the upper point, 6400 Hz, far below Nyquist, where the bilinear warping
  // would steepen the slope beyond the 1 dB allowed.
  constexpr double kRate = 96000.0;
  const struct {
    std::uint8_t type;
    float variant;
    float cutoff;
    double low_freq;  // measured here and an octave up
    double slope;     // dB per octave
  } cases[] = {
      {0, 0.0f, 200.0f, 3200.0, -24.0},  {0, 0.7f, 200.0f, 3200.0, -12.0},  {1, 0.0f, 200.0f, 3200.0, -24.0},
      {1, 0.3f, 200.0f, 3200.0, -24.0},  {1, 0.6f, 200.0f, 3200.0, -12.0},  {1, 0.9f, 200.0f, 3200.0, -12.0},
      {2, 0.0f, 200.0f, 3200.0, -24.0},  {3, 0.0f, 200.0f, 3200.0, -12.0},  {3, 0.7f, 8000.0f, 250.0, 12.0},
      {4, 0.0f, 200.0f, 3200.0, -12.0},  {4, 0.5f, 8000.0f, 250.0, 12.0},   {4, 0.75f, 200.0f, 3200.0, -6.0},
      {4, 0.75f, 8000.0f, 250.0, 6.0},   {5, 0.0f, 200.0f, 3200.0, -24.0},  {5, 0.3f, 200.0f, 3200.0, -12.0},
      {5, 0.6f, 8000.0f, 250.0, 12.0},   {5, 0.9f, 200.0f, 3200.0, -6.0},   {5, 0.9f, 8000.0f, 250.0, 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << ", variant " << c.variant);
    const FilterSettings s = circ_settings(c.cutoff, 0.0f, 0.0f, c.variant, static_cast<float>(kRate));
    const double low = circ_sine_gain(*circ_unit(c.type, s), c.low_freq, kRate, 0.01);
    const double high = circ_sine_gain(*circ_unit(c.type, s), 2.0 * c.low_freq, kRate, 0.01);
    // A four-pole low-pass should lose 24 dB, which makes high / low about 1/16; a single pole
    // loses 6 dB, about 1/2.
    EXPECT_NEAR(20.0 * std::log10(high / low), c.slope, 1.0);
  }
}

// The event count must follow the solver alone: nothing while it is off, something when it cannot
// meet its tolerance, and nothing again for quiet input at the default settings.
TEST(CircuitFilterSolver, EventsCountOnlyWhereTheRefinementGivesUp) {
  std::vector<float> loud(512);
  // A square wave of 1000 that changes sign every seven samples, far beyond the usual level, so
  // the models are driven deep into saturation.
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 7) % 2 == 0 ? 1000.0f : -1000.0f;
  for (const std::uint8_t type : kCircuitTypeCodes) {
    SCOPED_TRACE(static_cast<int>(type));
    FilterSettings s = circ_settings(2000.0f, 1.0f, 1.0f, 0.0f);
    // The limit and tolerance are already impossible to meet here, so a count of 0 shows that a
    // solver switched off reports nothing.
    s.solver_on = 0;
    s.max_iterations = 1;
    s.tolerance = 0.0f;
    const std::unique_ptr<CircuitFilter> off = circ_unit(type, s);
    circ_run(*off, loud);
    circ_run(*off, circ_noise(512, 1.0f));
    EXPECT_EQ(off->take_event_count(), 0u);

    // On, one step and no tolerance to meet: the refinement gives up.
    s.solver_on = 1;
    const std::unique_ptr<CircuitFilter> on = circ_unit(type, s);
    circ_run(*on, loud);
    EXPECT_GT(on->take_event_count(), 0u);
    // Reading the count also clears it, so a second read with no samples in between must give 0.
    EXPECT_EQ(on->take_event_count(), 0u);
  }

  // The Diode needs two steps for one Newton step after its prediction: at
  // one it counts every sample, whatever the signal.
  FilterSettings diode = circ_settings(1000.0f);
  diode.max_iterations = 1;
  const std::unique_ptr<CircuitFilter> unit = circ_unit(2, diode);
  // Silence is enough, as the count does not depend on the signal: 300 samples give 300 events.
  circ_run(*unit, std::vector<float>(300, 0.0f));
  EXPECT_EQ(unit->take_event_count(), 300u);
  diode.max_iterations = 0;  // counts as 1
  unit->configure(diode);
  // Had a limit of 0 meant no refinement at all, the 77 samples would not all be counted.
  circ_run(*unit, circ_noise(77, 0.1f));
  EXPECT_EQ(unit->take_event_count(), 77u);

  // At the default settings a quiet signal converges.
  const std::unique_ptr<CircuitFilter> quiet = circ_unit(2, circ_settings(1000.0f));
  circ_run(*quiet, circ_noise(300, 0.01f));
  EXPECT_EQ(quiet->take_event_count(), 0u);
}

// A Sallen-Key that moves across variant 0.5 changes its structure and must drop its memories; a
// move inside the same half must keep them.
TEST(CircuitFilterModes, ASallenKeyModeChangeRestartsFromSilence) {
  const std::vector<float> silence(64, 0.0f);
  for (const float second : {0.3f, 0.7f}) {
    const std::unique_ptr<CircuitFilter> unit = circ_unit(3, circ_settings(400.0f, 0.9f, 0.0f, 0.2f));
    // Noise at resonance 0.9 leaves the filter ringing, so an output of exact zeros afterwards can
    // only come from emptied memories.
    circ_run(*unit, circ_noise(256, 0.5f));
    // Starting at 0.2, a variant of 0.3 stays in mode 0 while 0.7 goes to mode 1.
    unit->configure(circ_settings(400.0f, 0.9f, 0.0f, second));
    const bool changed = second >= 0.5f;
    EXPECT_EQ(unit->mode(), changed ? 1 : 0);
    const std::vector<float> tail = circ_run(*unit, silence);
    const bool silent = std::all_of(tail.begin(), tail.end(), [](float v) { return v == 0.0f; });
    EXPECT_EQ(silent, changed) << "second variant " << second;
  }
  // Other models switch their mode and keep ringing: the slot crossfades.
  const std::unique_ptr<CircuitFilter> ota = circ_unit(5, circ_settings(400.0f, 0.9f, 0.0f, 0.3f));
  circ_run(*ota, circ_noise(256, 0.5f));
  // From 0.3 to 0.9 the OTA goes from its second band to its fourth, and the memories must outlive
  // the change.
  ota->configure(circ_settings(400.0f, 0.9f, 0.0f, 0.9f));
  EXPECT_EQ(ota->mode(), 3);
  const std::vector<float> ringing = circ_run(*ota, silence);
  EXPECT_TRUE(std::any_of(ringing.begin(), ringing.end(), [](float v) { return v != 0.0f; }));
}

// The costs are a fixed table per model, mode and oversampling tier, compared exactly. The Ladder
// costs the same in both modes, while the Cascade alternates between two rows as the variant
// rises.
TEST(CircuitFilterCost, TableByTypeModeAndTier) {
  const struct {
    std::uint8_t type;
    float variant;
    float tiers[3];
  } cases[] = {
      {0, 0.0f, {77, 236, 561}},  {0, 0.7f, {77, 236, 561}},  {1, 0.0f, {47, 105, 312}}, {1, 0.3f, {33, 69, 138}},
      {1, 0.6f, {47, 105, 312}},  {1, 1.0f, {33, 69, 138}},   {2, 0.9f, {61, 260, 652}}, {3, 0.2f, {27, 61, 131}},
      {3, 0.5f, {19, 61, 130}},   {4, 0.8f, {25, 92, 188}},   {5, 0.0f, {46, 140, 308}}, {5, 0.25f, {23, 88, 180}},
      {5, 0.5f, {23, 88, 180}},   {5, 1.0f, {23, 88, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << ", variant " << c.variant);
    const FilterUnitPtr unit = filter_unit_new(c.type, 48000.0f);
    unit->configure(circ_settings(1000.0f, 0.0f, 0.0f, c.variant));
    for (std::uint8_t tier = 0; tier < 3; ++tier) EXPECT_EQ(unit->cost(tier), c.tiers[tier]);
  }
  // Code 6 is the first beyond the circuit models: its cost must be 0, and the factory must still
  // return a unit that can be asked for it.
  EXPECT_EQ(circuit_filter_cost(6, 0, 0), 0.0f);
  EXPECT_EQ(filter_unit_new(6, 48000.0f)->cost(0), 0.0f);
}

// Sweeps the settings against each other, 176,400 units in all, and asks that no output sample or
// ramped value is ever NaN or infinite.
TEST(CircuitFilterSafety, FiniteAtEveryRateAndSettingWithTheClampsCrossed) {
  // 1, 16 and 100 Hz cross the cutoff bounds [1, 0.45 rate] and, below
  // 2.2 Hz, the modulated angle's bounds as well.
  const float rates[] = {1.0f, 16.0f, 100.0f, 22050.0f, 48000.0f, 96000.0f * 2.0f, 192000.0f * 4.0f};
  // NaN is among the resonances, drives, variants and cutoffs, so it is also met in combination
  // with extreme values of the others.
  const float resonances[] = {kCircNaN, 0.0f, 0.5f, 0.95f, 1.0f};
  const float drives[] = {kCircNaN, 0.0f, 1.0f};
  const float variants[] = {kCircNaN, 0.0f, 0.25f, 0.49f, 0.5f, 0.75f, 1.0f};
  const struct {
    std::uint8_t on;
    std::uint8_t iterations;
  } solvers[] = {{0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 8}};
  // An impulse, a +-1000 square, full-scale noise and silence, 16 each.
  std::vector<float> input(64, 0.0f);
  input[0] = 1.0f;
  const std::vector<float> noise = circ_noise(16, 1.0f);
  for (std::size_t i = 0; i < 16; ++i) {
    input[16 + i] = (i / 4) % 2 == 0 ? 1000.0f : -1000.0f;
    input[32 + i] = noise[i];
  }
  const float offsets[] = {0.0f, 7.0f, -7.0f, 100.0f, -100.0f, kCircNaN};
  std::vector<std::vector<float>> fms;
  // Each offset becomes a constant signal as long as the input, including the NaN one, where the
  // unit has to write zeros.
  for (const float offset : offsets) fms.emplace_back(input.size(), offset);

  // Counts across all the loops. One pass over variants and solvers makes 35 runs, which six
  // offsets do not divide, so the same settings meet a different offset at the next drive.
  std::size_t runs = 0;
  for (const std::uint8_t type : kCircuitTypeCodes) {
    for (const float rate : rates) {
      const float cutoffs[] = {kCircNaN, 0.0f, 1.0f, 20.0f, 1000.0f, 0.45f * rate, 0.5f * rate, 1e6f};
      for (const float cutoff : cutoffs) {
        for (const float resonance : resonances) {
          for (const float drive : drives) {
            for (const float variant : variants) {
              for (const auto& solver : solvers) {
                FilterSettings s = circ_settings(cutoff, resonance, drive, variant, rate);
                s.solver_on = solver.on;
                s.max_iterations = solver.iterations;
                const std::unique_ptr<CircuitFilter> unit = circ_unit(type, s);
                // Without fm, then with one of the offsets (taking turns).
                const std::vector<float> plain = circ_run(*unit, input);
                // Runs on the same unit as the plain pass, so modulation starts from the memories
                // that pass left behind.
                const std::vector<float> moved = circ_run(*unit, input, &fms[runs++ % fms.size()]);
                const auto finite = [](const std::vector<float>& y) {
                  return std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); });
                };
                ASSERT_TRUE(finite(plain) && finite(moved))
                    << "type " << static_cast<int>(type) << ", rate " << rate << ", cutoff " << cutoff
                    << ", resonance " << resonance << ", drive " << drive << ", variant " << variant;
                for (const double r : unit->ramped_values()) ASSERT_TRUE(std::isfinite(r));
              }
            }
          }
        }
      }
    }
  }
}

// A decaying tail falls towards the subnormal range, where many processors compute much more
// slowly, so the memories and the output must reach 0 without lingering there.
TEST(CircuitFilterSafety, LoudInputThenTenSecondsOfSilenceLeavesNoSubnormals) {
  constexpr float kRate = 48000.0f;
  for (const std::uint8_t type : kCircuitTypeCodes) {
    for (const float variant : {0.0f, 0.3f, 0.6f, 0.9f}) {
      SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << ", variant " << variant);
      // Held just below self-oscillation, so the tail is long.
      const FilterSettings s = circ_settings(300.0f, 0.8f, 1.0f, variant, kRate);
      const std::unique_ptr<CircuitFilter> unit = circ_unit(type, s);
      std::vector<float> block(16);
      bool finite = true;
      bool subnormal_out = false;
      bool tiny_memory = false;
      // 31,500 blocks, of which the first 1500, half a second, are a square of 1000 that changes
      // sign every 64 samples. The remaining ten seconds are silence.
      const auto blocks = static_cast<std::size_t>(kRate * 10.5f / 16.0f);
      for (std::size_t b = 0; b < blocks; ++b) {
        const bool loud = b < static_cast<std::size_t>(kRate * 0.5f / 16.0f);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = loud ? ((b / 4) % 2 == 0 ? 1000.0f : -1000.0f) : 0.0f;
        // Repeated for each block, as a voice does, because configure is where tiny memories are
        // cleared. They are checked before process runs, which may shrink them below the limit
        // again.
        unit->configure(s);
        // Every configure leaves each memory either 0 or at least 1e-30.
        for (const double m : unit->memories()) tiny_memory = tiny_memory || (m != 0.0 && std::fabs(m) < 1e-30);
        unit->process(block, std::nullopt);
        for (const float v : block) {
          finite = finite && std::isfinite(v);
          subnormal_out = subnormal_out || std::fpclassify(v) == FP_SUBNORMAL;
        }
      }
      EXPECT_TRUE(finite);
      EXPECT_FALSE(subnormal_out);
      EXPECT_FALSE(tiny_memory);
      // Checked after the last process, with no configure to tidy up behind it.
      for (const double m : unit->memories()) EXPECT_NE(std::fpclassify(m), FP_SUBNORMAL) << m;
    }
  }
}

// Allocating can block the audio thread, so the calls made there must not touch the heap at all,
// whatever the mode, offsets or settings.
TEST(CircuitFilterRealTime, ConfigureProcessAndResetAllocateNothing) {
  const std::vector<float> x = circ_noise(256, 0.7f);
  const std::vector<float> fm = circ_noise(256, 3.0f, 5);
  for (const std::uint8_t type : kCircuitTypeCodes) {
    const std::unique_ptr<CircuitFilter> unit = make_circuit_filter(type, 48000.0f);
    std::vector<float> buffer(16);
    // Counting starts after the unit, the signals and the buffer exist, so only the calls inside
    // the loop are measured.
    const engine::test::CountedHeapCalls heap;
    for (std::size_t b = 0; b < x.size() / 16; ++b) {
      // The cutoff rises from 200 to 4700 Hz over 16 blocks while the variant cycles from 0 to 1
      // in steps of 0.2. Every block thus starts a ramp, and mode changes are covered too.
      unit->configure(circ_settings(200.0f + 300.0f * static_cast<float>(b), 0.7f, 0.5f, 0.2f * static_cast<float>(b % 6)));
      std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(16 * b), 16, buffer.begin());
      unit->process(buffer, b % 2 == 0 ? std::optional<std::span<const float>>(std::span(fm).subspan(16 * b, 16))
                                       : std::nullopt);
      (void)unit->take_event_count();
      (void)unit->cost(static_cast<std::uint8_t>(b % 3));
      if (b == 9) unit->reset();
    }
    EXPECT_EQ(heap.calls(), 0u) << "type " << static_cast<int>(type);
  }
}

// Hashes the exact output bits, so even a reordered sum that no ear could tell apart shows up. A
// deliberate change of the arithmetic needs new hashes, and the failure message prints them in
// hex.
TEST(CircuitFilterBits, SameBitsInEveryBuild) {
  const struct {
    std::uint8_t type;
    float variant;
    std::uint64_t hash;
  } cases[] = {
      {0, 0.2f, 0xa5efccb22aa49ca3}, {0, 0.8f, 0xf29217c3870df737}, {1, 0.1f, 0x943c867ad42af3aa},
      {1, 0.6f, 0x4bc45e27fd10fffb}, {2, 0.0f, 0xeb8e9bc31b28f637}, {3, 0.2f, 0xe87148677b7184be},
      {3, 0.8f, 0xc34b44b9a8458183}, {4, 0.4f, 0x1f18fea55d11bf03}, {4, 0.9f, 0x9d15adc5ad36fe6e},
      {5, 0.1f, 0x4211c8abcb0f568c}, {5, 0.6f, 0x612299347fb21dd4},
  };
  // Fixed seeds, different for signal and offsets, keep the input identical between builds.
  const std::vector<float> x = circ_noise(512, 0.9f, 3);
  const std::vector<float> fm = circ_noise(512, 2.0f, 4);
  for (const auto& c : cases) {
    const std::unique_ptr<CircuitFilter> unit = circ_unit(c.type, circ_settings(500.0f, 0.85f, 0.6f, c.variant));
    std::vector<float> y = circ_run(*unit, std::vector<float>(x.begin(), x.begin() + 256));
    // The 256 samples just processed set the ramp length, so the glide to the new settings spans
    // the whole second half while the offsets run on top. The variant stays, which keeps each hash
    // tied to one mode.
    unit->configure(circ_settings(4000.0f, 0.5f, 0.2f, c.variant));
    const std::vector<float> rest(x.begin() + 256, x.end());
    const std::vector<float> tail = circ_run(*unit, rest, &fm);
    y.insert(y.end(), tail.begin(), tail.end());
    EXPECT_EQ(test::bits_hash(y), c.hash) << "type " << static_cast<int>(c.type) << ", variant " << c.variant
                                          << ": 0x" << std::hex << test::bits_hash(y);
  }
}

}  // namespace
}  // namespace pellam
