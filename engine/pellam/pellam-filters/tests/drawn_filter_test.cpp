/*
 * Checks a filter whose 64-tap kernel is designed from a drawn curve of magnitudes. A curve enters
 * through set_curve, and configure brings the sample rate and the dry/wet share; a change of
 * either curve or rate designs the kernel again, while process runs the block in place and keeps a
 * history between calls. Some tests read the taps and transform them to compare magnitudes with
 * the curve, others compare output samples exactly. The closing ones cover finite output,
 * denormals, heap calls and pinned bits.
 */
#include "engine/pellam/pellam-filters/drawn_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kDrawnNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDrawnInf = std::numeric_limits<float>::infinity();

// The seed is taken by value, so two calls with the same seed and length give the same noise.
std::vector<float> drawn_noise(std::size_t n, float scale, std::uint64_t seed = 7) {
  std::vector<float> out(n);
  for (float& v : out) v = scale * static_cast<float>(draw_bipolar(seed));
  return out;
}

FilterSettings drawn_settings(float rate, float variant) {
  FilterSettings s = factory_filter_settings(rate);
  s.variant = variant;
  return s;
}

// |H| of the kernel at the bins 0..64 of a 128-point transform.
std::vector<double> drawn_kernel_magnitudes(const DrawnFilter& unit) {
  // Twice the kernel length, the rest being zeros, so the bins fall between the kernel's own
  // frequencies too. They lie rate / 128 apart, 375 Hz at 48 kHz.
  Fft plan(128);
  std::vector<double> re(128, 0.0);
  std::vector<double> im(128, 0.0);
  for (std::size_t j = 0; j < unit.taps().size(); ++j) re[j] = unit.taps()[j];
  plan.forward(re, im);
  std::vector<double> mags(65);
  // Bin 64 is Nyquist. The taps are real, so the bins above it would mirror those below.
  for (std::size_t i = 0; i <= 64; ++i) mags[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
  return mags;
}

TEST(DrawnFilter, FlatCurvesPassTheSignalUnchanged) {
  const std::vector<float> input = drawn_noise(300, 0.8f);
  // An empty curve counts as flat at 1, the same as curves of 1, 3 or 64 points at 1.
  const std::vector<std::vector<float>> flat_curves = {{}, {1.0f}, std::vector<float>(64, 1.0f), {1.0f, 1.0f, 1.0f}};
  // The new unit first, then each flat curve handed over.
  for (std::size_t k = 0; k <= flat_curves.size(); ++k) {
    DrawnFilter unit(48000.0f);
    if (k > 0) unit.set_curve(flat_curves[k - 1]);
    // Variant 1 takes the output wholly from the kernel, so an unchanged signal shows the kernel
    // to be a lone 1 without delay and not the dry path at work.
    unit.configure(drawn_settings(48000.0f, 1.0f));
    std::vector<float> buffer = input;
    unit.process(buffer, std::nullopt);
    EXPECT_EQ(buffer, input) << "curve " << k;
  }
}

TEST(DrawnFilter, AnAllZeroCurveLiesAHundredAndTwentyDecibelsDown) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
    DrawnFilter unit(48000.0f);
    unit.set_curve(std::vector<float>(count, 0.0f));
    // A drawn 0 is held at a floor of 1e-6, which is -120 dB, and does not silence the signal
    // altogether.
    for (const double m : drawn_kernel_magnitudes(unit)) EXPECT_NEAR(m, 1e-6, 1e-9) << count;
  }
}

TEST(DrawnFilter, TheKernelFollowsTheDrawnMagnitudeOnTheLogAxis) {
  // The points lie evenly on the octaves from 20 Hz to 20 kHz, straight in
  // between. 64 taps hold smooth curves to within a couple of per cent.
  struct Case {
    // At 2560 Hz the bins lie 20 Hz apart and end at 1280 Hz, six octaves above 20 Hz. The curve
    // from 1 to 0.5 is then reached only to about 0.70.
    float rate;
    std::vector<float> curve;
    double tolerance;
  };
  const Case cases[] = {
      {48000.0f, {1.0f, 1.0f, 0.3f}, 0.01},
      {48000.0f, {0.6f, 0.6f, 1.0f, 0.6f}, 0.01},
      {2560.0f, {1.0f, 0.5f}, 0.01},
  };
  for (const Case& c : cases) {
    DrawnFilter unit(c.rate);
    unit.set_curve(c.curve);
    const std::vector<double> mags = drawn_kernel_magnitudes(unit);
    const double last = static_cast<double>(c.curve.size() - 1);
    for (std::size_t i = 0; i <= 64; ++i) {
      const double f = static_cast<double>(i) * c.rate / 128.0;
      // The inner limit of 0.5 keeps DC away from the logarithm of 0. Bins below 20 Hz then take
      // the first point and bins above 20 kHz the last.
      const double octave = std::min(std::max(std::log2(std::max(f, 0.5)), std::log2(20.0)), std::log2(20000.0));
      // Position along the curve in points. For three points, 3000 Hz lies 7.23 of 9.97 octaves
      // up, so e is about 1.45; between 1.0 and 0.3 that gives 0.684.
      const double e = (octave - std::log2(20.0)) / std::log2(1000.0) * last;
      const auto j = static_cast<std::size_t>(e);
      // At e equal to last there is no next point to read, so the final value is taken directly.
      const double want =
          e < last ? c.curve[j] + (c.curve[j + 1] - c.curve[j]) * (e - static_cast<double>(j)) : c.curve.back();
      EXPECT_NEAR(mags[i], want, c.tolerance * want) << c.rate << " bin " << i;
    }
    // Least delay: the first tap carries the most weight.
    for (std::size_t j = 1; j < kDrawnTaps; ++j) EXPECT_GT(std::fabs(unit.taps()[0]), std::fabs(unit.taps()[j]));
  }
}

TEST(DrawnFilter, SetCurveTakesSixtyFourPointsHeldToTheUnitRange) {
  std::vector<float> sixty_four(64);
  for (std::size_t i = 0; i < 64; ++i) sixty_four[i] = static_cast<float>(i % 9) / 8.0f;
  std::vector<float> seventy = sixty_four;
  // Six more points that differ from a flat ending, so using them would change the kernel. Points
  // past the 64th must be dropped, not squeezed in.
  seventy.insert(seventy.end(), {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f});
  struct Case {
    std::vector<float> given, same_as;
  };
  // Finite values are clamped, so 1.7 becomes 1 and -0.3 becomes 0. NaN and both infinities read
  // as 1, even the negative one, so they have to be sorted out before the clamp.
  const Case cases[] = {
      {seventy, sixty_four},
      {{}, std::vector<float>(64, 1.0f)},
      {{1.7f, -0.3f, kDrawnNaN, 0.5f, kDrawnInf, -kDrawnInf}, {1.0f, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    DrawnFilter given(48000.0f);
    DrawnFilter same_as(48000.0f);
    given.set_curve(c.given);
    same_as.set_curve(c.same_as);
    EXPECT_TRUE(std::ranges::equal(given.taps(), same_as.taps())) << c.given.size();
  }
  // A drawn curve does change the kernel, and a flat one restores it.
  DrawnFilter unit(48000.0f);
  // Copied out, so the comparisons below see the kernel as it was before set_curve.
  const std::vector<float> impulse(unit.taps().begin(), unit.taps().end());
  unit.set_curve(sixty_four);
  EXPECT_FALSE(std::ranges::equal(unit.taps(), impulse));
  unit.set_curve({});
  EXPECT_TRUE(std::ranges::equal(unit.taps(), impulse));
}

TEST(DrawnFilter, VariantBlendsDryAndDrawn) {
  const std::vector<float> input = drawn_noise(200, 1.0f, 11);
  const std::vector<float> curve = {0.0f, 1.0f, 0.2f, 0.7f};
  // Never configured: a unit built directly starts fully wet, which makes this output the
  // reference for the drawn share.
  DrawnFilter drawn(48000.0f);
  drawn.set_curve(curve);
  std::vector<float> wet = input;
  drawn.process(wet, std::nullopt);
  struct Case {
    float variant;
    float wet_share;
  };
  // Variant is held to 0 to 1 and NaN counts as 0, the dry signal.
  const Case cases[] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.0f, 0.0f}, {-2.0f, 0.0f},
                        {kDrawnNaN, 0.0f}, {1.0f, 1.0f}, {1.3f, 1.0f}};
  for (const Case& c : cases) {
    DrawnFilter unit(48000.0f);
    unit.set_curve(curve);
    unit.configure(drawn_settings(48000.0f, c.variant));
    EXPECT_EQ(unit.mix(), c.wet_share);
    std::vector<float> buffer = input;
    unit.process(buffer, std::nullopt);
    for (std::size_t i = 0; i < input.size(); ++i) {
      const float want = c.wet_share >= 1.0f   ? wet[i]
                         : c.wet_share > 0.0f ? c.wet_share * wet[i] + (1.0f - c.wet_share) * input[i]
                                              : input[i];
      // Equality is exact, so the blend in the unit must round as the formula above does.
      // Rearranging it into dry + share x (wet - dry) could fail here.
      ASSERT_EQ(buffer[i], want) << c.variant << " at " << i;
    }
  }
}

TEST(DrawnFilter, ImpulseResponseIsTheKernelAndResetClearsTheHistory) {
  DrawnFilter unit(44100.0f);
  unit.set_curve(std::vector<float>{0.2f, 1.0f, 0.5f, 0.05f, 0.8f});
  std::vector<float> noise = drawn_noise(100, 1.0f);
  // Fills the history. If reset left any of it, the noise would leak into the impulse response
  // below.
  unit.process(noise, std::nullopt);
  unit.reset();
  std::vector<float> buffer(80, 0.0f);
  buffer[0] = 1.0f;
  unit.process(buffer, std::nullopt);
  for (std::size_t j = 0; j < kDrawnTaps; ++j) EXPECT_EQ(buffer[j], unit.taps()[j]) << j;
  // The 16 samples past the kernel must be exactly 0, as the response is finite.
  for (std::size_t j = kDrawnTaps; j < buffer.size(); ++j) EXPECT_EQ(buffer[j], 0.0f) << j;
}

TEST(DrawnFilter, BlockLengthsDoNotChangeTheOutput) {
  const std::vector<float> curve = {0.9f, 0.1f, 1.0f, 0.4f};
  const std::vector<float> input = drawn_noise(400, 1.0f, 5);
  for (const float variant : {1.0f, 0.4f, 0.0f}) {
    DrawnFilter whole(48000.0f);
    DrawnFilter pieces(48000.0f);
    for (DrawnFilter* unit : {&whole, &pieces}) {
      unit->set_curve(curve);
      unit->configure(drawn_settings(48000.0f, variant));
    }
    std::vector<float> once = input;
    whole.process(once, std::nullopt);
    std::vector<float> split = input;
    std::size_t at = 0;
    // The lengths include an empty block, one as long as the kernel and one longer. They add up to
    // 246, and the call after the loop takes the remaining 154.
    for (const std::size_t length : {1, 5, 16, 17, 0, 40, 3, 64, 100}) {
      pieces.process(std::span<float>(split).subspan(at, length), std::nullopt);
      at += length;
    }
    pieces.process(std::span<float>(split).subspan(at), std::nullopt);
    // Exact equality means each sample must sum its products in the same order wherever the block
    // boundaries fall.
    EXPECT_EQ(split, once) << variant;
  }
}

TEST(DrawnFilter, ARateChangeRedesignsAndARateNotAboveZeroKeepsTheOldOne) {
  const std::vector<float> curve = {1.0f, 0.3f, 0.9f, 0.0f, 0.6f};
  DrawnFilter unit(48000.0f);
  unit.set_curve(curve);
  DrawnFilter at_96k(96000.0f);
  at_96k.set_curve(curve);
  // No curve is handed over again, so the unit has to keep the drawn points and not just the taps
  // made from them.
  unit.configure(drawn_settings(96000.0f, 1.0f));
  EXPECT_EQ(unit.rate(), 96000.0f);
  EXPECT_TRUE(std::ranges::equal(unit.taps(), at_96k.taps()));
  for (const float kept : {0.0f, -1.0f, kDrawnNaN}) {
    unit.configure(drawn_settings(kept, 1.0f));
    EXPECT_EQ(unit.rate(), 96000.0f);
    EXPECT_TRUE(std::ranges::equal(unit.taps(), at_96k.taps()));
  }
  // The constructor has no earlier rate to keep, so it falls back to 48 kHz where configure would
  // hold the old one.
  EXPECT_EQ(DrawnFilter(0.0f).rate(), 48000.0f);
  EXPECT_EQ(DrawnFilter(-5.0f).rate(), 48000.0f);
}

TEST(DrawnFilter, FactoryUnitCostAndEvents) {
  const FilterUnitPtr made = make_drawn_filter(44100.0f);
  // A cast to a reference throws if the factory made another type, which fails the test at once.
  const auto& unit = dynamic_cast<const DrawnFilter&>(*made);
  // The factory settings' variant 0: the dry signal until a block says else.
  EXPECT_EQ(unit.mix(), 0.0f);
  EXPECT_EQ(unit.rate(), 44100.0f);
  EXPECT_EQ(make_drawn_filter(0.0f)->cost(0), 66.0f);
  struct Case {
    std::uint8_t tier;
    float cost;
  };
  // Cost doubles with each tier up to 2, from 66 to 264, and tier 7 is held at the cost of tier 2.
  for (const Case c : {Case{0, 66.0f}, Case{1, 132.0f}, Case{2, 264.0f}, Case{7, 264.0f}}) {
    EXPECT_EQ(made->cost(c.tier), c.cost) << int(c.tier);
  }
  std::vector<float> buffer = drawn_noise(32, 1.0f);
  made->process(buffer, std::nullopt);
  EXPECT_EQ(made->take_event_count(), 0u);
}

TEST(DrawnFilter, EveryRateGivesFiniteOutput) {
  // At 1 Hz every bin lies below 20 Hz and takes the first point; an
  // infinite rate puts every bin but DC at the last.
  const std::vector<float> curve = {0.0f, 1.0f, 0.0f, 1.0f, 0.3f};
  for (const float rate : {1.0f, 16.0f, 100.0f, 22050.0f, 768000.0f, kDrawnInf}) {
    DrawnFilter unit(48000.0f);
    unit.set_curve(curve);
    for (const float variant : {1.0f, 0.6f}) {
      unit.configure(drawn_settings(rate, variant));
      std::vector<float> buffer = drawn_noise(500, 1000.0f);
      // Non-finite input must be replaced before it enters the history, or it would spoil the next
      // 63 samples too. At variant 0.6 the dry share has to use the replaced sample as well.
      buffer[3] = kDrawnNaN;
      buffer[9] = kDrawnInf;
      unit.process(buffer, std::nullopt);
      for (const float v : buffer) ASSERT_TRUE(std::isfinite(v)) << rate;
      for (const float t : unit.taps()) ASSERT_TRUE(std::isfinite(t)) << rate;
    }
  }
}

TEST(DrawnFilter, NoDenormalsAfterLoudInputThenTenSecondsOfSilence) {
  DrawnFilter unit(48000.0f);
  unit.set_curve(std::vector<float>{0.0f, 0.001f, 1.0f, 0.0f});
  unit.configure(drawn_settings(48000.0f, 0.7f));
  std::vector<float> loud(4800);
  for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 50) % 2 == 0 ? 1000.0f : -1000.0f;
  unit.process(loud, std::nullopt);
  std::vector<float> block(16);
  // 30,000 blocks of 16 samples, ten seconds at 48 kHz.
  for (int b = 0; b < 48000 * 10 / 16; ++b) {
    block.assign(16, 0.0f);
    if (b == 0) block[5] = 1e-35f;  // a denormal input enters as 0
    unit.process(block, std::nullopt);
    for (const float v : block) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << b;
  }
  // State and kernel are checked apart from the output, since a subnormal in either could be
  // rounded away in the sum.
  for (const float h : unit.history()) EXPECT_NE(std::fpclassify(h), FP_SUBNORMAL);
  for (const float t : unit.taps()) EXPECT_NE(std::fpclassify(t), FP_SUBNORMAL);
}

TEST(DrawnFilter, ConfigureSetCurveAndProcessAllocateNothing) {
  DrawnFilter unit(48000.0f);
  std::vector<float> curve = drawn_noise(64, 1.0f);
  std::vector<float> buffer = drawn_noise(16, 1.0f);
  const float rates[] = {44100.0f, 48000.0f, 0.0f, 96000.0f};
  // Counting begins once the three inputs exist. Designing a kernel must then get by without
  // temporary heap buffers.
  engine::test::CountedHeapCalls heap;
  for (int i = 0; i < 200; ++i) {
    // The rate differs at almost each step, which forces a new design; the 0 among them keeps the
    // one before.
    unit.configure(drawn_settings(rates[i % 4], 0.25f * static_cast<float>(i % 5)));
    if (i % 3 == 0) {
      curve[static_cast<std::size_t>(i) % 64] = 0.5f;
      // The lengths run from an empty curve up to all 64 points, and the noise brings values below
      // 0 to be clamped.
      unit.set_curve(std::span<const float>(curve).first(static_cast<std::size_t>(i) % 65));
    }
    unit.process(buffer, std::nullopt);
    if (i % 50 == 0) unit.reset();
  }
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(DrawnFilter, SameBitsInEveryBuild) {
  DrawnFilter unit(44100.0f);
  std::vector<float> curve(64);
  // 37 shares no factor with 64, so each level from 0 to 63 appears once, in a jumping order: 0,
  // 37, 10, 47 and so on.
  for (std::size_t i = 0; i < 64; ++i) curve[i] = static_cast<float>((i * 37) % 64) / 63.0f;
  unit.set_curve(curve);
  unit.configure(drawn_settings(44100.0f, 0.75f));
  std::vector<float> buffer = drawn_noise(512, 0.9f, 2024);
  unit.process(buffer, std::nullopt);
  std::uint64_t hash = test::bits_hash(unit.taps());
  // Seeded with the hash of the taps, so the one number pins both the kernel design and the
  // filtering.
  hash = test::bits_hash(buffer, hash);
  EXPECT_EQ(hash, 0x7c45621dd18b3fe3ull) << std::hex << "0x" << hash;
}

}  // namespace
}  // namespace pellam
