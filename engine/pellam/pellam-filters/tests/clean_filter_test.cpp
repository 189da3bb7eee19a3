/*
 * Exercises CleanFilter through its public calls and judges it by what comes out. The response
 * tests turn an impulse response into a level in dB, while most others run the same input through
 * two units set up in different ways and compare the buffers, often for exact equality. process
 * overwrites the buffer it is given and takes an optional span of cutoff offsets in octaves, so
 * inputs are copied before a run. A unit carries memories from one call to the next, which is why
 * comparisons start from newly built units and the dB measurement resets first. The closing tests
 * check that memories die out to zero, that the heap stays untouched and that the output bits
 * match a pinned hash.
 */
#include "engine/pellam/pellam-filters/clean_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-filters/tests/filter_test_signals.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// Comparisons with NaN are false, so a range check written with < or > can let it through; the
// tests feed it in as cutoff, resonance, variant, rate, offset and sample.
constexpr float kCleanNan = std::numeric_limits<float>::quiet_NaN();

// Starts from the factory record and overwrites three fields, so anything else in the record keeps
// its factory value. The rate goes in unchecked, which lets a test pass 0 or NaN here on purpose.
FilterSettings clean_test_settings(float cutoff, float resonance, float variant, float rate = 48000.0f) {
  FilterSettings settings = factory_filter_settings(rate);
  settings.cutoff = cutoff;
  settings.resonance = resonance;
  settings.variant = variant;
  return settings;
}

// Gives the constructor and the record the same rate. A test that needs the two to differ has to
// build the unit by hand.
CleanFilter clean_test_unit(std::uint8_t type, float cutoff, float resonance, float variant,
                            float rate = 48000.0f) {
  CleanFilter unit(type, rate);
  unit.configure(clean_test_settings(cutoff, resonance, variant, rate));
  return unit;
}

// Magnitude in dB at freq, from the transform of the unit's impulse response.
double clean_response_db(FilterUnit& unit, double rate, double freq) {
  // Clears what an earlier run left behind, so one unit can be measured at several frequencies in
  // a row with its settings kept.
  unit.reset();
  // The response is cut off after 32768 samples, about 0.68 s at 48 kHz and 0.17 s at 192 kHz.
  // Ringing that lasted longer would be missing from the sum and shift the measured level.
  std::vector<float> ir(32768, 0.0f);
  ir[0] = 1.0f;
  unit.process(ir, std::nullopt);
  double re = 0.0;
  double im = 0.0;
  for (std::size_t n = 0; n < ir.size(); ++n) {
    // The sum is taken at exactly freq rather than at the nearest bin of an FFT, so marks such as
    // 990 Hz need no rounding. Doubles keep the phase accurate at large n.
    const double w = 2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate;
    re += ir[n] * std::cos(w);
    im -= ir[n] * std::sin(w);
  }
  return 20.0 * std::log10(std::hypot(re, im));
}

// One row sets up one unit and states the level expected at freq, either absolute or relative to
// reference_freq.
struct CleanResponseCase {
  const char* what;
  std::uint8_t type;
  // From 0.5 up this selects the 24 dB mode and below it the 12 dB mode, which the rows at 0.49
  // and 0.5 pin from both sides. The peak stays one section even at 1.
  float variant;
  float resonance;
  float cutoff;
  float rate;
  double freq;
  double reference_freq;  // when not 0: the level relative to this frequency
  double expected_db;
  double tolerance_db;
};

// The expected levels follow from Q: Butterworth gives 20 log10(0.7071) = -3.0103 dB at the
// cutoff, and Q 20 gives 26.0206 dB. In the 24 dB mode both section Qs grow by 20 / 0.7071 =
// 28.28, so their product goes from 0.7071 to 565.7, or 55.05 dB. A damping k of 50 is a gain of
// 1/50, or -33.98 dB. The notch's depth at its centre depends on rounding, so that row accepts -60
// to -140 dB.
TEST(CleanFilter, ResponsesAtTheirMarks) {
  // Slopes are measured an octave apart far from the cutoff at 192 kHz, where
  // the bilinear warping adds little to the asymptote.
  const CleanResponseCase cases[] = {
      {"low-pass 12 dB: Butterworth at the cutoff", kCleanLowPass, 0.0f, 0.0f, 1000.0f, 48000.0f, 1000.0, 0.0, -3.0103, 0.01},
      {"low-pass 24 dB: Butterworth at the cutoff", kCleanLowPass, 0.5f, 0.0f, 1000.0f, 48000.0f, 1000.0, 0.0, -3.0103, 0.01},
      {"low-pass at 0.49: 12 dB per octave", kCleanLowPass, 0.49f, 0.0f, 500.0f, 192000.0f, 4000.0, 2000.0, -12.0, 0.25},
      {"low-pass at 0.5: 24 dB per octave", kCleanLowPass, 0.5f, 0.0f, 500.0f, 192000.0f, 4000.0, 2000.0, -24.0, 0.5},
      {"high-pass 12 dB per octave", kCleanHighPass, 0.0f, 0.0f, 8000.0f, 192000.0f, 250.0, 500.0, -12.0, 0.25},
      {"high-pass 24 dB per octave", kCleanHighPass, 1.0f, 0.0f, 8000.0f, 192000.0f, 250.0, 500.0, -24.0, 0.5},
      {"high-pass 24 dB: Butterworth at the cutoff", kCleanHighPass, 1.0f, 0.0f, 1000.0f, 48000.0f, 1000.0, 0.0, -3.0103, 0.01},
      {"band-pass 12 dB: 6 dB per octave skirt", kCleanBandPass, 0.0f, 0.0f, 500.0f, 192000.0f, 4000.0, 2000.0, -6.0, 0.25},
      {"band-pass 24 dB: 12 dB per octave skirt", kCleanBandPass, 0.5f, 0.0f, 500.0f, 192000.0f, 4000.0, 2000.0, -12.0, 0.25},
      {"band-pass unity at the cutoff, resonance 0", kCleanBandPass, 0.0f, 0.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 0.0, 0.01},
      {"band-pass unity at the cutoff, resonance 0.5", kCleanBandPass, 0.0f, 0.5f, 1000.0f, 48000.0f, 1000.0, 0.0, 0.0, 0.01},
      {"band-pass unity at the cutoff, resonance 1", kCleanBandPass, 0.0f, 1.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 0.0, 0.01},
      {"band-pass 24 dB unity at the cutoff, resonance 1", kCleanBandPass, 0.5f, 1.0f, 3000.0f, 48000.0f, 3000.0, 0.0, 0.0, 0.01},
      {"notch at its cutoff", kCleanNotch, 0.0f, 0.0f, 1000.0f, 48000.0f, 1000.0, 0.0, -100.0, 40.0},
      {"notch two octaves below its cutoff", kCleanNotch, 0.0f, 0.0f, 1000.0f, 48000.0f, 250.0, 0.0, -0.577, 0.02},
      {"peak at resonance 1: +24 dB at the cutoff", kCleanPeak, 0.0f, 1.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 24.0, 0.02},
      {"peak at resonance 0.5: +12 dB at the cutoff", kCleanPeak, 0.0f, 0.5f, 1000.0f, 48000.0f, 1000.0, 0.0, 12.0, 0.02},
      {"peak at variant 1 stays one section", kCleanPeak, 1.0f, 1.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 24.0, 0.02},
      {"peak leaves far frequencies", kCleanPeak, 0.0f, 1.0f, 1000.0f, 48000.0f, 20.0, 0.0, 0.0, 0.1},
      {"low-pass 12 dB at full resonance: Q 20", kCleanLowPass, 0.0f, 1.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 26.0206, 0.01},
      {"low-pass 24 dB at full resonance: both Qs widened", kCleanLowPass, 0.5f, 1.0f, 1000.0f, 48000.0f, 1000.0, 0.0, 55.0515, 0.02},
      {"a NaN resonance damps the section to k 50", kCleanLowPass, 0.0f, kCleanNan, 1000.0f, 48000.0f, 1000.0, 0.0, -33.9794, 0.01},
      {"a NaN resonance on the peak boosts nothing", kCleanPeak, 0.0f, kCleanNan, 1000.0f, 48000.0f, 1000.0, 0.0, 0.0, 1e-4},
      {"a NaN variant is the 12 dB mode", kCleanLowPass, kCleanNan, 0.0f, 500.0f, 192000.0f, 4000.0, 2000.0, -12.0, 0.25},
  };
  for (const CleanResponseCase& c : cases) {
    CleanFilter unit = clean_test_unit(c.type, c.cutoff, c.resonance, c.variant, c.rate);
    double level = clean_response_db(unit, c.rate, c.freq);
    // Subtracting the level at the reference leaves the slope between the two: 4000 Hz against
    // 2000 Hz is one octave, so a 12 dB low-pass gives about -12.
    if (c.reference_freq > 0.0) level -= clean_response_db(unit, c.rate, c.reference_freq);
    EXPECT_NEAR(level, c.expected_db, c.tolerance_db) << c.what;
  }
}

// An all-pass changes phase only, so its level must be 0 dB below, near and above the 1000 Hz
// cutoff. The tolerance of 0.005 dB is about 0.06 % in amplitude.
TEST(CleanFilter, AllPassHasUnitMagnitudeEverywhere) {
  for (const float variant : {0.0f, 1.0f}) {
    for (const float resonance : {0.0f, 0.5f, 1.0f}) {
      CleanFilter unit = clean_test_unit(kCleanAllPass, 1000.0f, resonance, variant);
      for (const double freq : {30.0, 300.0, 990.0, 1000.0, 3000.0, 12000.0, 22000.0}) {
        EXPECT_NEAR(clean_response_db(unit, 48000.0, freq), 0.0, 0.005)
            << "variant " << variant << " resonance " << resonance << " at " << freq << " Hz";
      }
    }
  }
}

// The peak's boost is 24 dB at resonance 1 and 12 dB at 0.5, so at 0 nothing may be added. Exact
// equality demands that the boost term vanishes altogether instead of leaving a rounding residue.
TEST(CleanFilter, PeakWithoutResonancePassesTheInputBitForBit) {
  const std::vector<float> input = test::filter_test_noise(512);
  for (const float variant : {0.0f, 1.0f}) {
    CleanFilter unit = clean_test_unit(kCleanPeak, 1000.0f, 0.0f, variant);
    std::vector<float> buffer = input;
    unit.process(buffer, std::nullopt);
    EXPECT_EQ(buffer, input) << variant;
  }
}

// The modulated path: an offset in octaves lands on the cutoff a plain
// configure at the shifted frequency gives, held between 1 Hz and 0.45 of
// the rate.
TEST(CleanFilter, FmOffsetsMatchTheShiftedCutoff) {
  struct Case {
    std::uint8_t type;
    float variant;
    float resonance;
    float cutoff;
    float fm;
    // cutoff * 2^fm after the limits: 1000 Hz at -2 gives 250, 50 Hz at -7 gives 0.39 and is held
    // at 1, and 5000 Hz at 7 is held at 0.45 * 48000 = 21600. The offset itself stops at -7
    // octaves, so -100 gives 1000 / 128 = 7.8125.
    float equivalent_cutoff;
  };
  const Case cases[] = {
      {kCleanLowPass, 0.0f, 0.0f, 1000.0f, 1.0f, 2000.0f},
      {kCleanHighPass, 0.5f, 0.3f, 1000.0f, -2.0f, 250.0f},
      {kCleanBandPass, 0.0f, 0.8f, 1000.0f, 0.5f, 1414.2135f},
      {kCleanNotch, 0.0f, 0.0f, 50.0f, -7.0f, 1.0f},
      {kCleanPeak, 0.0f, 1.0f, 1000.0f, 1.0f, 2000.0f},
      {kCleanAllPass, 1.0f, 0.5f, 5000.0f, 7.0f, 21600.0f},
      {kCleanLowPass, 0.0f, 0.0f, 1000.0f, 100.0f, 21600.0f},
      {kCleanLowPass, 0.0f, 0.0f, 1000.0f, -100.0f, 7.8125f},
      {kCleanLowPass, 0.0f, 0.0f, 1000.0f, std::numeric_limits<float>::infinity(), 21600.0f},
      // Above 0.45 of the rate the modulation starts from 0.45 pi.
      {kCleanLowPass, 0.0f, 0.0f, 30000.0f, -1.0f, 10800.0f},
  };
  const std::vector<float> input = test::filter_test_noise(1024);
  for (const Case& c : cases) {
    CleanFilter modulated = clean_test_unit(c.type, c.cutoff, c.resonance, c.variant);
    CleanFilter plain = clean_test_unit(c.type, c.equivalent_cutoff, c.resonance, c.variant);
    std::vector<float> a = input;
    std::vector<float> b = input;
    const std::vector<float> fm(input.size(), c.fm);
    modulated.process(a, std::span<const float>(fm));
    plain.process(b, std::nullopt);
    float largest = 0.0f;
    float difference = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
      largest = std::max(largest, std::fabs(b[i]));
      difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    // The modulated path may round differently from configure, so the outputs are compared within
    // a tolerance scaled to the loudest sample; the small constant covers output close to silence.
    // The type is widened to int because a uint8_t would print as a character.
    EXPECT_LE(difference, 1e-4f * largest + 1e-6f) << int{c.type} << " fm " << c.fm << " at " << c.cutoff;
  }
}

TEST(CleanFilter, FmOfZeroNanOrPastItsEndKeepsTheStoredCoefficients) {
  const std::vector<float> input = test::filter_test_noise(64);
  // Walks the types as consecutive numbers. A type numbered above kCleanAllPass would be left out
  // of this loop and the others like it.
  for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) {
    for (const float variant : {0.0f, 1.0f}) {
      CleanFilter reference = clean_test_unit(type, 700.0f, 0.6f, variant);
      std::vector<float> expected = input;
      reference.process(expected, std::nullopt);
      // Equality has to be exact here: recomputing the coefficients for a zero offset could differ
      // in the last bit, so the stored ones must be used.
      for (const float offset : {0.0f, -0.0f, kCleanNan}) {
        CleanFilter unit = clean_test_unit(type, 700.0f, 0.6f, variant);
        std::vector<float> buffer = input;
        const std::vector<float> fm(input.size(), offset);
        unit.process(buffer, std::span<const float>(fm));
        EXPECT_EQ(buffer, expected) << int{type} << " fm " << offset;
      }
      // An fm shorter than the buffer modulates only its own samples.
      CleanFilter split = clean_test_unit(type, 700.0f, 0.6f, variant);
      CleanFilter short_fm = clean_test_unit(type, 700.0f, 0.6f, variant);
      // Eight offsets for 64 samples: the first 8 run at 700 * 2^1.5, about 1980 Hz, and the other
      // 56 return to the stored 700 Hz coefficients.
      const std::vector<float> fm(8, 1.5f);
      std::vector<float> whole = input;
      short_fm.process(whole, std::span<const float>(fm));
      std::vector<float> parts = input;
      // Splitting the same work over two calls must give identical samples, which also shows that
      // the memories carry over between calls.
      split.process(std::span<float>(parts).first(8), std::span<const float>(fm));
      split.process(std::span<float>(parts).subspan(8), std::nullopt);
      EXPECT_EQ(whole, parts) << int{type};
    }
  }
}

TEST(CleanFilter, ARecordWithoutAUsableRateKeepsTheRateHeld) {
  const std::vector<float> input = test::filter_test_noise(256);
  CleanFilter reference = clean_test_unit(kCleanLowPass, 5000.0f, 0.4f, 0.0f, 96000.0f);
  std::vector<float> expected = input;
  reference.process(expected, std::nullopt);
  for (const float rate : {0.0f, -44100.0f, kCleanNan, std::numeric_limits<float>::infinity()}) {
    // The constructor supplies 96 kHz and the record an unusable rate. The record's cutoff and
    // resonance must still take effect, as the reference has them.
    CleanFilter unit(kCleanLowPass, 96000.0f);
    unit.configure(clean_test_settings(5000.0f, 0.4f, 0.0f, rate));
    std::vector<float> buffer = input;
    unit.process(buffer, std::nullopt);
    EXPECT_EQ(buffer, expected) << rate;
  }
  // Built without a rate, the unit runs at 48 kHz.
  for (const float rate : {0.0f, -1.0f, kCleanNan}) {
    // Neither unit is configured, so this compares the state the constructor alone leaves behind.
    CleanFilter built(kCleanBandPass, rate);
    CleanFilter at_48k(kCleanBandPass, 48000.0f);
    std::vector<float> a = input;
    std::vector<float> b = input;
    built.process(a, std::nullopt);
    at_48k.process(b, std::nullopt);
    EXPECT_EQ(a, b) << rate;
  }
}

TEST(CleanFilter, OutOfRangeAndNanCutoffsDesignAtTheirBounds) {
  struct Case {
    float cutoff;
    // Also lies beyond the bound, so both units are clamped to the same design. At 48 kHz the
    // bounds are 0.96 Hz and 23995.2 Hz: 0.5 and 0 fall below the lower one, 40000 and 30000 above
    // the upper.
    float same_as;
  };
  // 2e-5 and 0.4999 of the rate bound the plain design; NaN takes the lower.
  const Case cases[] = {{kCleanNan, 0.0f}, {-50.0f, 0.0f}, {0.5f, 0.0f}, {40000.0f, 30000.0f},
                        {std::numeric_limits<float>::infinity(), 30000.0f}};
  const std::vector<float> input = test::filter_test_noise(256);
  for (const Case& c : cases) {
    CleanFilter a = clean_test_unit(kCleanHighPass, c.cutoff, 0.2f, 0.0f);
    CleanFilter b = clean_test_unit(kCleanHighPass, c.same_as, 0.2f, 0.0f);
    std::vector<float> out_a = input;
    std::vector<float> out_b = input;
    a.process(out_a, std::nullopt);
    b.process(out_b, std::nullopt);
    EXPECT_EQ(out_a, out_b) << c.cutoff;
  }
}

// At 1 Hz the lower bound of the modulated angle (the angle of 1 Hz, pi)
// lies above the upper (0.45 pi): the upper wins, so every offset gives the
// same coefficients, those of 0.45 of the rate. 16 and 100 Hz keep their
// bounds apart.
TEST(CleanFilter, VeryLowRatesGiveFiniteOutput) {
  const std::vector<float> input = test::filter_test_noise(512);
  for (const float rate : {1.0f, 16.0f, 100.0f}) {
    for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) {
      for (const float variant : {0.0f, 1.0f}) {
        std::vector<std::vector<float>> outputs;
        // These offsets reach both ends of the range. At a rate of 16 Hz modulation starts from
        // 7.2 Hz: -7 is held at 1 Hz, -0.5 gives about 5.1 Hz, and 3 and 7 stay at 7.2 Hz.
        for (const float offset : {-7.0f, -0.5f, 3.0f, 7.0f}) {
          CleanFilter unit = clean_test_unit(type, 1000.0f, 1.0f, variant, rate);
          std::vector<float> buffer = input;
          const std::vector<float> fm(buffer.size(), offset);
          unit.process(buffer, std::span<const float>(fm));
          for (const float v : buffer) ASSERT_TRUE(std::isfinite(v)) << rate << " " << int{type};
          outputs.push_back(buffer);
        }
        if (rate == 1.0f) {
          for (const std::vector<float>& out : outputs) EXPECT_EQ(out, outputs.front()) << int{type};
          // ... and that is the angle of 0.45 of the rate.
          CleanFilter plain = clean_test_unit(type, 0.45f, 1.0f, variant, rate);
          std::vector<float> expected = input;
          plain.process(expected, std::nullopt);
          // Resonance 1 this close to Nyquist magnifies the last bit of g.
          const float largest = std::ranges::max(expected, {}, [](float v) { return std::fabs(v); });
          for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(outputs.front()[i], expected[i], 1e-3f * std::fabs(largest)) << int{type} << " " << i;
          }
        }
      }
    }
  }
}

TEST(CleanFilter, NonFiniteSamplesRestartFromSilence) {
  const std::vector<float> input = test::filter_test_noise(128);
  for (const float bad : {kCleanNan, std::numeric_limits<float>::infinity()}) {
    for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) {
      CleanFilter unit = clean_test_unit(type, 2000.0f, 0.7f, 1.0f);
      std::vector<float> buffer = input;
      buffer[64] = bad;
      unit.process(buffer, std::nullopt);
      // The bad sample comes out as 0 and must leave nothing in the memories, since a NaN kept
      // there would spread to all later output.
      EXPECT_EQ(buffer[64], 0.0f) << int{type};
      // From the next sample on it is a fresh unit fed the rest.
      CleanFilter fresh = clean_test_unit(type, 2000.0f, 0.7f, 1.0f);
      std::vector<float> rest(input.begin() + 65, input.end());
      fresh.process(rest, std::nullopt);
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), buffer.begin() + 65)) << int{type} << " " << bad;
    }
  }
}

// Loud input, then ten seconds of silence: the memories pass the flush floor
// on their way down and end at exactly 0, never subnormal.
TEST(CleanFilter, MemoriesDecayToZeroWithoutSubnormals) {
  // FP_NORMAL rules out subnormals, infinities and NaN, but also zero, which is therefore admitted
  // separately. Subnormals matter because arithmetic on them is much slower on many processors.
  const auto is_clean = [](float v) { return v == 0.0f || std::fpclassify(v) == FP_NORMAL; };
  for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) {
    for (const float variant : {0.0f, 1.0f}) {
      CleanFilter unit = clean_test_unit(type, 200.0f, 0.9f, variant);
      std::vector<float> block(64);
      for (int n = 0; n < 100; ++n) {
        // A square wave with a period of 32 samples, 1500 Hz at 48 kHz. A block holds two whole
        // periods, so the wave continues without a break from block to block.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / 16) % 2 == 0 ? 1000.0f : -1000.0f;
        unit.process(block, std::nullopt);
      }
      for (int n = 0; n < 48000 * 10 / 64; ++n) {
        // process writes its output into the block, so without this refill the filter would be fed
        // its own tail instead of silence.
        std::ranges::fill(block, 0.0f);
        unit.process(block, std::nullopt);
        for (const float v : block) ASSERT_TRUE(is_clean(v)) << int{type};
        for (const float m : unit.memories()) ASSERT_TRUE(is_clean(m)) << int{type};
      }
      EXPECT_EQ(unit.memories(), (std::array<float, 4>{})) << int{type} << " " << variant;
    }
  }
}

TEST(CleanFilter, ConfigureAndProcessAllocateNothing) {
  std::vector<CleanFilter> units;
  for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) units.emplace_back(type, 48000.0f);
  // The vectors are filled before the heap counter is created, so their own allocations stay out
  // of the measured stretch.
  std::vector<float> buffer = test::filter_test_noise(64);
  const std::vector<float> fm = test::filter_test_noise(32, 11);
  engine::test::CountedHeapCalls heap;
  for (int n = 0; n < 1000; ++n) {
    for (CleanFilter& unit : units) {
      // The variant flips between the 12 dB and 24 dB modes on alternate rounds, while the offsets
      // come on each third round, so both modes run with and without them. The 32 offsets cover
      // half the buffer, which takes in the short fm case too.
      unit.configure(clean_test_settings(200.0f + static_cast<float>(n), 0.5f, n % 2 == 0 ? 0.2f : 0.8f));
      unit.process(buffer, n % 3 == 0 ? std::optional<std::span<const float>>(fm) : std::nullopt);
      if (n % 100 == 0) unit.reset();
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(CleanFilter, SameBitsInEveryBuild) {
  const std::vector<float> input = test::filter_test_noise(256, 3);
  const std::vector<float> fm = test::filter_test_noise(128, 5);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t type = kCleanLowPass; type <= kCleanAllPass; ++type) {
    for (const float variant : {0.2f, 0.7f}) {
      CleanFilter unit = clean_test_unit(type, 1300.0f, 0.6f, variant, 44100.0f);
      std::vector<float> buffer = input;
      unit.process(buffer, std::span<const float>(fm));
      // Each buffer's hash seeds the next, so the result depends on the order of types and
      // variants as well as on the samples. Adding a type or changing the inputs changes the final
      // value.
      hash = test::bits_hash(buffer, hash);
    }
  }
  // A failure prints the computed hash in hex, in the same form as the constant.
  EXPECT_EQ(hash, 0x5ca98f8bc61f1572ull) << std::hex << "0x" << hash;
}

}  // namespace
}  // namespace pellam
