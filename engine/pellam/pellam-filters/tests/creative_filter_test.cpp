/*
 * Drives the Comb, Formant, Phaser, Flanger and Resonator units through the common FilterUnit
 * interface and compares the results with numbers worked out by hand. Most tests build settings,
 * configure a unit, feed it a single impulse in place and read the result, either sample by sample
 * for echoes or as a frequency response for bands, partials and phase. The tests at the end loop
 * over a shared table of the five kinds and look at finite output, denormals, heap calls and
 * pinned output bits. A unit carries its memory from block to block, so each measurement starts
 * from a freshly built one.
 */
#include "engine/pellam/pellam-filters/creative_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-filters/comb_filter.h"
#include "engine/pellam/pellam-filters/formant_filter.h"
#include "engine/pellam/pellam-filters/phaser_filter.h"
#include "engine/pellam/pellam-filters/resonator_filter.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// Type codes as make_creative_filter takes them. make_filter_unit accepts 12 as well and must also
// give a CombFilter for it.
constexpr std::uint8_t kCreativeComb = 12;
constexpr std::uint8_t kCreativeFormant = 13;
constexpr std::uint8_t kCreativePhaser = 14;
constexpr std::uint8_t kCreativeFlanger = 15;
constexpr std::uint8_t kCreativeResonator = 17;
constexpr double kCreativePi = 3.141592653589793;

// Starts from the factory settings for the rate, so whatever is not set here keeps its factory
// value. Values go in unclamped, and tests pass NaN, zero and huge numbers on purpose to see the
// unit hold them in range.
FilterSettings creative_settings(float rate, float cutoff, float resonance, float variant) {
  FilterSettings s = factory_filter_settings(rate);
  s.cutoff = cutoff;
  s.resonance = resonance;
  s.variant = variant;
  return s;
}

// Builds and configures at the same rate. A test that needs the two rates to differ, such as one
// for a rate of 0 keeping the old one, has to construct the unit itself.
FilterUnitPtr configured_creative(std::uint8_t type, const FilterSettings& settings) {
  FilterUnitPtr unit = make_creative_filter(type, settings.sample_rate);
  unit->configure(settings);
  return unit;
}

// The impulse response in blocks of 16, as the voice runs its units.
std::vector<float> creative_impulse_response(FilterUnit& unit, std::size_t length) {
  // One buffer serves as input and output, since process works in place. The length must be at
  // least 1 because the impulse is written to the first sample.
  std::vector<float> out(length, 0.0f);
  out[0] = 1.0f;
  for (std::size_t at = 0; at < length; at += 16) {
    // The last block is cut to what is left: 145 samples run as nine blocks of 16 and one of 1.
    unit.process(std::span<float>(out).subspan(at, std::min<std::size_t>(16, length - at)), std::nullopt);
  }
  return out;
}

// The frequency response at f Hz from an impulse response, by a rotating
// phasor in double precision.
std::complex<double> creative_response_at(const std::vector<float>& impulse, double f, double rate) {
  // The turn of the phasor from one sample to the next. At f = rate / 4 that is a quarter turn
  // clockwise.
  const std::complex<double> step = std::polar(1.0, -2.0 * kCreativePi * f / rate);
  std::complex<double> phasor = 1.0;
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < impulse.size(); ++n) {
    // The phasor is set afresh from its exact angle every 1024 samples. Without this the rounding
    // of each multiplication would pile up over responses as long as 96,000 samples.
    if (n % 1024 == 0) phasor = std::polar(1.0, -2.0 * kCreativePi * f * static_cast<double>(n) / rate);
    sum += static_cast<double>(impulse[n]) * phasor;
    phasor *= step;
  }
  // The plain sum, unscaled, so its magnitude is the filter's gain at f: a lone impulse of 1 gives
  // exactly 1 at any frequency.
  return sum;
}

// The frequency of the largest magnitude within [low, high]: a 1 Hz grid,
// then a 0.02 Hz grid around its best point.
double creative_peak_between(const std::vector<float>& impulse, double rate, double low, double high) {
  // Starting from -1 lets the first finite magnitude win, and the strict comparison keeps the
  // lower frequency on a tie. Each grid point sums the whole impulse response, which is why the
  // fine grid covers 2 Hz and not the full range.
  auto best_on = [&](double from, double to, double step) {
    double best_f = from;
    double best_m = -1.0;
    for (double f = from; f <= to; f += step) {
      const double m = std::abs(creative_response_at(impulse, f, rate));
      if (m > best_m) {
        best_m = m;
        best_f = f;
      }
    }
    return best_f;
  };
  const double coarse = best_on(low, high, 1.0);
  // The fine search may step up to 1 Hz outside [low, high] when the coarse best lies at an edge.
  return best_on(coarse - 1.0, coarse + 1.0, 0.02);
}

// Exact zero has a class of its own, FP_ZERO, so true silence does not count as subnormal.
bool creative_subnormal(float v) { return std::fpclassify(v) == FP_SUBNORMAL; }

// Calls `visit` with each memory of a creative unit, whatever its kind.
template <class Visit>
void creative_memories(const FilterUnit& unit, Visit&& visit) {
  // CombFilter stands for both the Comb and the Flanger, so four casts cover five kinds. A kind
  // without a line here would have no memory visited, and a count taken through this function
  // would stay 0 for it.
  if (const auto* comb = dynamic_cast<const CombFilter*>(&unit)) comb->for_each_memory(visit);
  if (const auto* formant = dynamic_cast<const FormantFilter*>(&unit)) formant->for_each_memory(visit);
  if (const auto* phaser = dynamic_cast<const PhaserFilter*>(&unit)) phaser->for_each_memory(visit);
  if (const auto* resonator = dynamic_cast<const ResonatorFilter*>(&unit)) resonator->for_each_memory(visit);
}

TEST(CreativeFactory, BuildsEachKindAndTakes48kHzForARateNotAbove0) {
  // NaN compares false with everything, so it has to land on the same fallback as 0 and negative
  // rates.
  for (const float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const FilterUnitPtr unit = make_creative_filter(kCreativeComb, rate);
    const auto* comb = dynamic_cast<const CombFilter*>(unit.get());
    ASSERT_NE(comb, nullptr);
    // 9604 is 200 ms at 48 kHz, 9600 samples, plus 4 spare ones. It shows which rate was taken
    // without asking the unit for it.
    EXPECT_EQ(comb->ring_length(), 9604u) << rate;
  }
  const FilterUnitPtr through_factory = make_filter_unit(kCreativeComb, 0.0f);
  // Must stop the test on failure, because the next line reads through the same cast.
  ASSERT_NE(dynamic_cast<const CombFilter*>(through_factory.get()), nullptr);
  EXPECT_EQ(dynamic_cast<const CombFilter*>(through_factory.get())->ring_length(), 9604u);
  EXPECT_NE(dynamic_cast<CombFilter*>(make_creative_filter(kCreativeFlanger, 48000.0f).get()), nullptr);
  EXPECT_NE(dynamic_cast<FormantFilter*>(make_creative_filter(kCreativeFormant, 48000.0f).get()), nullptr);
  EXPECT_NE(dynamic_cast<PhaserFilter*>(make_creative_filter(kCreativePhaser, 48000.0f).get()), nullptr);
  EXPECT_NE(dynamic_cast<ResonatorFilter*>(make_creative_filter(kCreativeResonator, 48000.0f).get()), nullptr);
  // The ring is 200 ms at the construction rate, plus the interpolation's
  // spare samples.
  EXPECT_EQ(CombFilter(192000.0f, false).ring_length(), 38404u);
  // 200 ms at 1 Hz is a fifth of a sample and adds nothing, so just the 4 spare samples remain.
  EXPECT_EQ(CombFilter(1.0f, false).ring_length(), 4u);
  for (const std::uint8_t other : {std::uint8_t{11}, std::uint8_t{18}, std::uint8_t{255}}) {
    // The result is dereferenced unchecked: a code outside the creative kinds still has to give a
    // unit, one that costs 0, and not a null pointer.
    EXPECT_EQ(make_creative_filter(other, 48000.0f)->cost(0), 0.0f);
  }
}

// Echoes of an impulse with full feedback: the first at one period of the
// cutoff, each 0.95 of the one before, nothing in between.
TEST(CombFilter, RepeatsAnImpulseOncePerPeriodOfTheCutoff) {
  struct Case {
    // Fixes the size of the ring. Configuring a higher rate later does not make it longer, which
    // the 200 kHz case relies on.
    float built_rate;
    float configured_rate;
    float cutoff;
    // Rate over cutoff, after both are held in range: 48,000 / 20 = 2400 and 40,000 / 20,000 = 2.
    // At 200 kHz a 20 Hz period would take 10,000 samples, but the ring of 9604 built at 48 kHz
    // stops at 9602.
    std::size_t delay;
  };
  const Case cases[] = {
      {48000.0f, 48000.0f, 1000.0f, 48},
      {48000.0f, 48000.0f, 20.0f, 2400},
      {48000.0f, 48000.0f, 8.0f, 2400},      // raised to 20 Hz
      {0.0f, 0.0f, 1000.0f, 48},             // 48 kHz stands in at both steps
      {96000.0f, 0.0f, 1000.0f, 96},         // a rate of 0 keeps the rate held
      {48000.0f, 200000.0f, 20.0f, 9602},    // the ring's longest delay
      {40000.0f, 40000.0f, 1.0e6f, 2},       // cutoff held at 20 kHz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cutoff << " Hz at " << c.configured_rate);
    CombFilter comb(c.built_rate, false);
    comb.configure(creative_settings(c.configured_rate, c.cutoff, 1.0f, 0.0f));
    // The extra sample brings in the third echo, which falls exactly at 3 x delay.
    const std::vector<float> out = creative_impulse_response(comb, 3 * c.delay + 1);
    float echo = 1.0f;
    for (std::size_t n = 0; n < out.size(); ++n) {
      if (n % c.delay == 0) {
        // Sample 0 checks that the dry impulse passes at gain 1. The echoes after it are 0.95,
        // 0.9025 and 0.857375.
        EXPECT_FLOAT_EQ(out[n], echo) << n;
        echo *= 0.95f;
      } else {
        // Exact equality holds because these delays are whole numbers, so interpolation gives the
        // neighbouring sample no weight.
        EXPECT_EQ(out[n], 0.0f) << n;
      }
    }
  }
}

TEST(CombFilter, ReadsAFractionalDelayBetweenTheTwoSamplesAroundIt) {
  // 47,500 / 1000 = 47.5 samples exactly.
  CombFilter comb(48000.0f, false);
  // The ring is built for 48 kHz and configured for 47.5 kHz, since no whole delay comes from this
  // pair. The 60 samples read below end well before the second echo, near sample 95.
  comb.configure(creative_settings(47500.0f, 1000.0f, 1.0f, 0.0f));
  const std::vector<float> out = creative_impulse_response(comb, 60);
  EXPECT_FLOAT_EQ(out[47], 0.95f * 0.5f);
  EXPECT_FLOAT_EQ(out[48], 0.95f * 0.5f);
  EXPECT_EQ(out[46], 0.0f);
  EXPECT_EQ(out[49], 0.0f);
}

TEST(CombFilter, ModulationInOctavesScalesTheDelayForItsSamplesOnly) {
  struct Case {
    // Offset in octaves, held for the whole slice. It acts on the frequency, so the delay becomes
    // 48 / 2^fm: 24 for 1 and 96 for -1.
    float fm;
    // The slice has to reach the sample where the echo is read. For a delay of 96 it therefore
    // covers all 128 samples, while a slice of 10 has run out long before sample 48, which then
    // reads with the unmodulated delay.
    std::size_t fm_length;
    std::size_t echo_at;
  };
  const Case cases[] = {
      {1.0f, 64, 24},   // an octave up halves the delay
      {-1.0f, 128, 96}, // an octave down doubles it
      {1.0f, 10, 48},   // beyond the slice, no offset
      {0.0f, 64, 48},
      {20.0f, 64, 1},   // clamped to the shortest delay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fm);
    CombFilter comb(48000.0f, false);
    comb.configure(creative_settings(48000.0f, 1000.0f, 1.0f, 0.0f));
    std::vector<float> out(128, 0.0f);
    out[0] = 1.0f;
    const std::vector<float> fm(c.fm_length, c.fm);
    // The block goes in whole, not in sixteens, because the modulation slice is indexed from the
    // start of the block.
    comb.process(out, std::span<const float>(fm));
    EXPECT_FLOAT_EQ(out[c.echo_at], 0.95f);
    // Starts after the impulse itself. Samples beyond the first echo are left alone, as a delay of
    // 1 repeats on each of them.
    for (std::size_t n = 1; n < c.echo_at; ++n) EXPECT_EQ(out[n], 0.0f) << n;
  }
}

TEST(CombFilter, DampingSoftensTheEchoesAndTheFlangerIgnoresIt) {
  CombFilter damped(48000.0f, false);
  damped.configure(creative_settings(48000.0f, 1000.0f, 1.0f, 1.0f));
  const std::vector<float> soft = creative_impulse_response(damped, 200);
  EXPECT_GT(soft[48], 0.0f);
  // At full damping the first echo keeps less than 0.57 of the impulse, against 0.95 undamped.
  EXPECT_LT(soft[48], 0.95f * 0.6f);
  EXPECT_GT(soft[49], 0.0f);  // smeared over the following samples

  // The second constructor argument selects the flanger, for which a variant of 1 sets the
  // feedback's sign and not the damping.
  CombFilter flanger(48000.0f, true);
  flanger.configure(creative_settings(48000.0f, 1000.0f, 1.0f, 1.0f));
  const std::vector<float> sharp = creative_impulse_response(flanger, 200);
  EXPECT_FLOAT_EQ(sharp[48], 0.95f);
  EXPECT_EQ(sharp[49], 0.0f);
}

TEST(CombFilter, FlangerTakesTheSignOfItsFeedbackFromVariant) {
  struct Case {
    float variant;
    float sign;
  };
  // The switch lies at exactly 0.5, which already counts as positive. NaN falls on the negative
  // side, like 0.
  const Case cases[] = {{0.0f, -1.0f}, {0.3f, -1.0f}, {0.4999f, -1.0f}, {0.5f, 1.0f}, {0.7f, 1.0f}, {1.0f, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const FilterUnitPtr flanger = configured_creative(kCreativeFlanger, creative_settings(48000.0f, 1000.0f, 0.5f, c.variant));
    const std::vector<float> out = creative_impulse_response(*flanger, 100);
    // Resonance 0.5 gives a feedback of 0.475. The first echo carries its sign, while the second
    // carries its square, 0.225625, and so is positive either way.
    EXPECT_FLOAT_EQ(out[48], c.sign * 0.5f * 0.95f);
    EXPECT_FLOAT_EQ(out[96], 0.5f * 0.95f * 0.5f * 0.95f);
  }
  // The Comb stays positive whatever its variant.
  const FilterUnitPtr comb = configured_creative(kCreativeComb, creative_settings(48000.0f, 1000.0f, 0.5f, 0.3f));
  // A variant of 0.3 turns the flanger's feedback negative. Here it also sets damping, so the test
  // asks for the sign and not for a level.
  EXPECT_GT(creative_impulse_response(*comb, 100)[48], 0.0f);
}

// An all-pass chain of n stages turns the phase by n half turns from DC to
// Nyquist, and by half of that at the cutoff, the centre of its spread.
TEST(PhaserFilter, StageCountFollowsVariant) {
  struct Case {
    float variant;
    int stages;
  };
  // The counts fit 1 + 5 x variant rounded to the nearest whole number, with 3.5 going up to 4.
  // NaN counts as 0.
  const Case cases[] = {{0.0f, 1}, {0.2f, 2}, {0.5f, 4}, {0.8f, 5}, {1.0f, 6}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  constexpr double kRate = 48000.0;
  constexpr double kCutoff = 1000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const FilterUnitPtr phaser = configured_creative(kCreativePhaser, creative_settings(48000.0f, 1000.0f, 0.0f, c.variant));
    // Cost grows by 2 per stage over a base of 1, so 4 stages cost 9. It gives the stage count
    // directly, before the phase confirms it.
    EXPECT_EQ(phaser->cost(0), 2.0f * static_cast<float>(c.stages) + 1.0f);
    const std::vector<float> impulse = creative_impulse_response(*phaser, 8192);
    // Unwrap the phase on a fine grid from near DC to near Nyquist.
    double previous = std::arg(creative_response_at(impulse, 1.0, kRate));
    double turned = 0.0;
    double at_cutoff = 0.0;
    for (double f = 11.0; f < 23990.0; f += 10.0) {
      const std::complex<double> h = creative_response_at(impulse, f, kRate);
      // At resonance 0 the chain must leave every magnitude at 1. Only then does the phase alone
      // tell the stages apart.
      EXPECT_NEAR(std::abs(h), 1.0, 1e-3) << f;
      double step = std::arg(h) - previous;
      // Takes whole turns out of the difference. A jump from -3.1 to 3.1 is 6.2, which becomes
      // about -0.083. This holds as long as the true phase moves by less than half a turn in 10
      // Hz.
      step -= 2.0 * kCreativePi * std::round(step / (2.0 * kCreativePi));
      turned += step;
      previous = std::arg(h);
      // The grid runs 11, 21, 31 and so on, so it meets 1001 and not 1000. These are whole numbers
      // that a double holds exactly, which makes the equality reliable. With another start or step
      // at_cutoff could stay 0.
      if (f == kCutoff + 1.0) at_cutoff = turned;
    }
    EXPECT_NEAR(std::fabs(turned), c.stages * kCreativePi, 0.05);
    EXPECT_NEAR(std::fabs(at_cutoff), c.stages * kCreativePi / 2.0, 0.06);
  }
}

TEST(FormantFilter, PlacesItsThreeBandsByVowelPositionAndCutoff) {
  struct Case {
    float variant;
    float cutoff;
    // Bands scale with cutoff / 8000. At 4000 Hz, 800 becomes 400; a cutoff held at 20 kHz gives a
    // factor of 2.5, hence 2000, 2875 and 7250.
    double bands[3];
  };
  const Case cases[] = {
      {0.0f, 8000.0f, {800.0, 1150.0, 2900.0}},
      {0.0f, 4000.0f, {400.0, 575.0, 1450.0}},
      {1.0f, 8000.0f, {325.0, 700.0, 2530.0}},
      {0.0f, 100000.0f, {2000.0, 2875.0, 7250.0}},  // cutoff held at 20 kHz
  };
  constexpr double kRate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << ", " << c.cutoff);
    const FilterUnitPtr formant = configured_creative(kCreativeFormant, creative_settings(48000.0f, c.cutoff, 1.0f, c.variant));
    const std::vector<float> impulse = creative_impulse_response(*formant, 24000);
    for (const double band : c.bands) {
      // The search spans 7 % to either side, wide enough to notice a band out of place, while the
      // peak must lie within 0.4 %, which is 3.2 Hz at 800 Hz.
      EXPECT_NEAR(creative_peak_between(impulse, kRate, band * 0.93, band * 1.07), band, band * 0.004) << band;
    }
  }
  // Each band peaks near its own level: 0, -4 and -20 dB at position 0.
  const FilterUnitPtr formant = configured_creative(kCreativeFormant, creative_settings(48000.0f, 8000.0f, 1.0f, 0.0f));
  const std::vector<float> impulse = creative_impulse_response(*formant, 24000);
  // The levels are gains of the whole filter with all three bands summed: -4 dB is about 0.63 and
  // -20 dB is 0.1.
  EXPECT_NEAR(20.0 * std::log10(std::abs(creative_response_at(impulse, 800.0, kRate))), 0.0, 0.5);
  EXPECT_NEAR(20.0 * std::log10(std::abs(creative_response_at(impulse, 1150.0, kRate))), -4.0, 0.5);
  EXPECT_NEAR(20.0 * std::log10(std::abs(creative_response_at(impulse, 2900.0, kRate))), -20.0, 1.0);
}

TEST(ResonatorFilter, RingsSixPartialsStretchedByVariant) {
  struct Case {
    float variant;
    float cutoff;
  };
  const Case cases[] = {{0.0f, 100.0f}, {1.0f, 100.0f}, {0.5f, 440.0f}};
  constexpr double kRate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << ", " << c.cutoff);
    const FilterUnitPtr resonator = configured_creative(kCreativeResonator, creative_settings(48000.0f, c.cutoff, 1.0f, c.variant));
    // Two seconds at 48 kHz, so that the slowly fading partials are long enough to give sharp
    // peaks.
    const std::vector<float> impulse = creative_impulse_response(*resonator, 96000);
    for (int n = 1; n <= 6; ++n) {
      // Variant 0 leaves plain multiples of the cutoff. At variant 1 and 100 Hz the first partial
      // moves to about 101.5 Hz and the higher ones move further, as n enters squared.
      const double partial = n * c.cutoff * std::sqrt(1.0 + 0.03 * c.variant * n * n);
      EXPECT_NEAR(creative_peak_between(impulse, kRate, partial * 0.97, partial * 1.03), partial, partial * 0.002) << n;
      // Each partial peaks at the same gain of 0.5, whatever its number.
      EXPECT_NEAR(std::abs(creative_response_at(impulse, partial, kRate)), 0.5, 0.05) << n;
    }
  }
  // The sixth partial at full stretch: 600 x sqrt(2.08).
  EXPECT_NEAR(600.0 * std::sqrt(2.08), 865.3, 0.1);
}

struct CreativeKind {
  std::uint8_t type;
  const char* name;
};
// The order matters: the pinned hashes further down pick their kinds by index into this table.
constexpr CreativeKind kCreativeKinds[] = {
    {kCreativeComb, "Comb"}, {kCreativeFormant, "Formant"}, {kCreativePhaser, "Phaser"}, {kCreativeFlanger, "Flanger"}, {kCreativeResonator, "Resonator"}};

// At rates so low that the units' own bounds cross (the Comb's damping
// range below about 22 Hz), every setting still gives finite output.
TEST(CreativeFilters, VeryLowRatesGiveFiniteOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cutoffs[] = {nan, 0.0f, 20.0f, 1000.0f, 1.0e6f};
  const float knobs[] = {nan, 0.0f, 0.5f, 1.0f};
  // The empty slice stands for no modulation at all. The six take turns over 48 blocks, so each
  // one meets noise, square and silence at least twice.
  const std::vector<float> fms[] = {{},
                                   std::vector<float>(16, 7.0f),
                                   std::vector<float>(16, -7.0f),
                                   std::vector<float>(16, 100.0f),
                                   std::vector<float>(16, -100.0f),
                                   std::vector<float>(16, nan)};
  for (const float rate : {1.0f, 16.0f, 100.0f}) {
    for (const CreativeKind& kind : kCreativeKinds) {
      for (const float cutoff : cutoffs) {
        for (const float knob : knobs) {
          SCOPED_TRACE(testing::Message() << kind.name << " at " << rate << " Hz, cutoff " << cutoff << ", knob " << knob);
          const FilterUnitPtr unit = make_creative_filter(kind.type, rate);
          // One knob value drives both resonance and variant, which keeps the sweep to 300 units.
          unit->configure(creative_settings(rate, cutoff, knob, knob));
          // Seeded again for each unit, so a failing combination can be run alone with the same
          // input.
          std::uint64_t noise = 7;
          for (std::size_t block = 0; block < 48; ++block) {
            const std::vector<float>& fm = fms[block % std::size(fms)];
            std::vector<float> buffer(16, 0.0f);
            for (std::size_t i = 0; i < buffer.size(); ++i) {
              // Noise, then a square of +-1000, then silence.
              buffer[i] = block < 16 ? static_cast<float>(draw_bipolar(noise)) : (block < 32 ? ((i / 4) % 2 ? 1000.0f : -1000.0f) : 0.0f);
            }
            unit->process(buffer, fm.empty() ? std::nullopt : std::optional<std::span<const float>>(fm));
            for (const float v : buffer) ASSERT_TRUE(std::isfinite(v)) << block;
          }
        }
      }
    }
  }
}

// After a loud note and 10 s of silence no output sample and no memory sits
// in the denormal range, where it would slow a silent voice down.
TEST(CreativeFilters, LeaveNoSubnormalAfterLoudInputAndTenSecondsOfSilence) {
  struct Case {
    float cutoff;
    float variant;
  };
  const Case cases[] = {{20.0f, 0.0f}, {1000.0f, 0.5f}, {8000.0f, 1.0f}};
  for (const CreativeKind& kind : kCreativeKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << " at " << c.cutoff << " Hz, variant " << c.variant);
      // Full resonance makes the tail fall slowly through the small numbers. A Flanger echo of
      // 1000 losing 5 % per repeat would pass the smallest normal float after about 1840 repeats,
      // under 2 s at 1000 Hz.
      const FilterUnitPtr unit = configured_creative(kind.type, creative_settings(48000.0f, c.cutoff, 1.0f, c.variant));
      std::uint64_t noise = 11;
      std::vector<float> buffer(16);
      // 3000 blocks of 16 are one second at 48 kHz; the 30,000 silent ones below are ten.
      for (std::size_t block = 0; block < 3000; ++block) {
        for (float& v : buffer) v = 1000.0f * static_cast<float>(draw_bipolar(noise));
        unit->process(buffer, std::nullopt);
      }
      std::size_t subnormal_outputs = 0;
      for (std::size_t block = 0; block < 30000; ++block) {
        // The buffer holds the previous output, so it must be cleared before each block or the
        // unit would be fed its own tail.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        unit->process(buffer, std::nullopt);
        for (const float v : buffer) subnormal_outputs += creative_subnormal(v) ? 1 : 0;
      }
      EXPECT_EQ(subnormal_outputs, 0u);
      std::size_t subnormal_memories = 0;
      // A memory can hold a subnormal that never shows in the output, so the state is checked on
      // its own.
      creative_memories(*unit, [&](float v) { subnormal_memories += creative_subnormal(v) ? 1 : 0; });
      EXPECT_EQ(subnormal_memories, 0u);
    }
  }
}

TEST(CreativeFilters, ConfigureProcessAndResetAllocateNothing) {
  std::vector<FilterUnitPtr> units;
  for (const CreativeKind& kind : kCreativeKinds) units.push_back(make_creative_filter(kind.type, 96000.0f));
  std::vector<float> buffer(16, 0.0f);
  const std::vector<float> fm(8, 0.5f);
  std::uint64_t noise = 3;
  // Counting starts here, after the units, buffer and modulation have made their allocations.
  // Anything created above this line is free to use the heap.
  engine::test::CountedHeapCalls heap;
  for (int block = 0; block < 200; ++block) {
    for (FilterUnitPtr& unit : units) {
      // Every other block passes a rate of 0, while cutoff climbs from 100 to 10,050 Hz and
      // variant steps through 0 to 1 in tenths.
      unit->configure(creative_settings(block % 2 ? 96000.0f : 0.0f, 100.0f + 50.0f * static_cast<float>(block), 0.9f,
                                        static_cast<float>(block % 11) / 10.0f));
      for (float& v : buffer) v = static_cast<float>(draw_bipolar(noise));
      // The slice is half a block long and absent in every third block, so both ways through
      // process are taken.
      unit->process(buffer, block % 3 ? std::optional<std::span<const float>>(fm) : std::nullopt);
      if (block % 50 == 49) unit->reset();
      (void)unit->take_event_count();
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
}

// The bits of a processed block, pinned so that every build proves it
// computes the same ones.
TEST(CreativeFilters, GiveTheSameBitsInEveryBuild) {
  struct Case {
    CreativeKind kind;
    float cutoff;
    float resonance;
    float variant;
    std::uint64_t hash;
  };
  // Each hash belongs to its whole row plus the rate, seed, modulation and block count below.
  // Changing any of these, or the order of the arithmetic in a unit, changes the value.
  const Case cases[] = {
      {kCreativeKinds[0], 700.0f, 0.8f, 0.6f, 10618066106025905428ull},
      {kCreativeKinds[1], 6000.0f, 0.7f, 0.3f, 8408659743891046056ull},
      {kCreativeKinds[2], 1500.0f, 0.6f, 0.9f, 3549532413270940300ull},
      {kCreativeKinds[3], 2500.0f, 0.9f, 0.2f, 15145215530758703131ull},
      {kCreativeKinds[4], 180.0f, 0.8f, 0.7f, 9779555019542238572ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    const FilterUnitPtr unit = configured_creative(c.kind.type, creative_settings(44100.0f, c.cutoff, c.resonance, c.variant));
    std::uint64_t noise = 19;
    std::vector<float> fm(12);
    // Cycles through -0.5, -0.25, 0, 0.25 and 0.5, all exact in binary. At 12 values it leaves the
    // last four samples of a block unmodulated.
    for (std::size_t i = 0; i < fm.size(); ++i) fm[i] = 0.25f * static_cast<float>(i % 5) - 0.5f;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<float> buffer(16);
    for (int block = 0; block < 64; ++block) {
      for (float& v : buffer) v = static_cast<float>(draw_bipolar(noise));
      unit->process(buffer, block % 2 ? std::optional<std::span<const float>>(fm) : std::nullopt);
      // The previous hash seeds the next, so one number covers all 1024 samples and their order.
      hash = test::bits_hash(buffer, hash);
    }
    EXPECT_EQ(hash, c.hash);
  }
}

}  // namespace
}  // namespace pellam
