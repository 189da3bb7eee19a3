/*
 * Tests the 1x, 2x and 4x resampler for its factor rule, the number of samples it moves, its
 * handling of constant and unusable input, and its heap use. Blocks go up through upsample and
 * come back through downsample or, one frame at a time, downsample_frame. Filter memories carry
 * over from call to call, so tests that compare two streams feed two objects in step.
 */
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// The factor rounds down to 1, 2 or 4, so 3 gives 2 and 100 gives 4; 0 is raised to 1.
TEST(HalfbandOversampler, FactorRule) {
  const struct {
    std::uint32_t asked, factor;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {100, 4}, {0xFFFFFFFFu, 4}};
  for (const auto& c : cases) EXPECT_EQ(HalfbandOversampler(c.asked).factor(), c.factor) << c.asked;
}

TEST(HalfbandOversampler, ConsumesAndWritesWhatFits) {
  // Only whole frames that fit both spans are moved. Up at x2, 17 output samples hold 8 frames, so
  // 16 are written although 10 frames came in; down at x4, 3 input samples make no frame and
  // nothing is written.
  const struct {
    std::uint32_t factor;
    std::size_t in, out;
    std::size_t written;  // samples written; the rest of the output untouched
  } up_cases[] = {{2, 10, 16, 16}, {2, 10, 17, 16}, {4, 10, 16, 16}, {4, 3, 16, 12}, {1, 10, 6, 6}, {1, 4, 6, 4}, {2, 0, 8, 0}},
    down_cases[] = {{2, 16, 10, 8}, {2, 17, 10, 8}, {4, 16, 10, 4}, {4, 16, 2, 2}, {1, 4, 6, 4}, {4, 3, 4, 0}};
  for (const auto& c : up_cases) {
    HalfbandOversampler o(c.factor);
    const std::vector<float> in(c.in, 1.0f);
    // -7.0f marks an unwritten sample, which relies on the filtered ones not landing on exactly
    // that value.
    std::vector<float> out(c.out, -7.0f);
    o.upsample(in, out);
    for (std::size_t i = 0; i < c.out; ++i) {
      // One comparison checks both sides: samples before c.written must have lost the mark, and
      // those from there on must still carry it.
      EXPECT_EQ(out[i] == -7.0f, i >= c.written) << "up x" << c.factor << " " << c.in << "->" << c.out << " at " << i;
    }
  }
  for (const auto& c : down_cases) {
    HalfbandOversampler o(c.factor);
    const std::vector<float> in(c.in, 1.0f);
    std::vector<float> out(c.out, -7.0f);
    o.downsample(in, out);
    for (std::size_t i = 0; i < c.out; ++i) {
      EXPECT_EQ(out[i] == -7.0f, i >= c.written) << "down x" << c.factor << " " << c.in << "->" << c.out << " at " << i;
    }
  }
}

// The all-pass branches have unity gain at DC: a constant comes back as
// itself after going up and down at every factor.
TEST(HalfbandOversampler, ConstantSettlesThroughUpAndDown) {
  for (std::uint32_t factor : {1u, 2u, 4u}) {
    HalfbandOversampler o(factor);
    const std::vector<float> in(16, 0.6f);
    std::vector<float> up(16 * factor);
    std::vector<float> down(16);
    // The filters start from empty memories and approach the constant gradually, so 200 blocks run
    // first and only the last one is compared.
    for (int block = 0; block < 200; ++block) {
      o.upsample(in, up);
      o.downsample(up, down);
    }
    for (float u : up) EXPECT_NEAR(u, 0.6f, 1e-5f) << factor;
    for (float d : down) EXPECT_NEAR(d, 0.6f, 1e-5f) << factor;
  }
}

// Denormal and non-finite inputs enter the filters as 0: the output is what
// silence gives, and nothing poisons the memories for the samples after.
TEST(HalfbandOversampler, DenormalAndNonFiniteInputsEnterAsZero) {
  // 1e-35f is still a normal float, as the smallest normal is near 1.2e-38, so the flush to 0 has
  // to begin above the true denormal range.
  const float bad[] = {1e-35f, -1e-35f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()};
  for (std::uint32_t factor : {1u, 2u, 4u}) {
    for (float b : bad) {
      HalfbandOversampler with_bad(factor);
      HalfbandOversampler with_zero(factor);
      // Ordinary samples follow each bad one, so a bad value that stayed in a filter memory would
      // show in the later outputs.
      std::vector<float> in_bad = {0.5f, -0.25f, b, 0.125f, b, 0.75f, 0.0f, -0.5f};
      std::vector<float> in_zero = in_bad;
      for (float& x : in_zero) {
        // NaN is unequal even to itself, so x == b cannot find it and x != x is needed as well.
        if (x == b || x != x) x = 0.0f;
      }
      std::vector<float> up_bad(8 * factor);
      std::vector<float> up_zero(8 * factor);
      with_bad.upsample(in_bad, up_bad);
      with_zero.upsample(in_zero, up_zero);
      // A NaN in either output would fail this too, since it never compares equal.
      EXPECT_EQ(up_bad, up_zero) << factor << " " << b;
      // Down from a stream carrying the bad value at every other sample.
      std::vector<float> down_in(8 * factor);
      for (std::size_t i = 0; i < down_in.size(); ++i) down_in[i] = i % 2 ? b : 0.3f;
      std::vector<float> down_zero_in = down_in;
      for (std::size_t i = 1; i < down_zero_in.size(); i += 2) down_zero_in[i] = 0.0f;
      std::vector<float> down_bad(8);
      std::vector<float> down_zero(8);
      with_bad.downsample(down_in, down_bad);
      with_zero.downsample(down_zero_in, down_zero);
      EXPECT_EQ(down_bad, down_zero) << factor << " " << b;
      // Two equal infinities would pass the comparison above, so finiteness is checked on its own.
      for (float y : down_bad) EXPECT_TRUE(std::isfinite(y));
    }
  }
}

TEST(HalfbandOversampler, ResetClearsMemoriesAndKeepsTheFactor) {
  HalfbandOversampler used(4);
  HalfbandOversampler fresh(4);
  const std::vector<float> in = {0.9f, -0.4f, 0.3f, 0.0f};
  std::vector<float> out(16);
  used.upsample(in, out);
  // Output and input overlap in out; the values are dropped, as the call only serves to fill the
  // memories before the reset.
  used.downsample(out, std::span<float>(out.data(), 4));
  used.reset();
  EXPECT_EQ(used.factor(), 4u);
  std::vector<float> a(16);
  std::vector<float> b(16);
  used.upsample(in, a);
  fresh.upsample(in, b);
  // A fresh object starts with cleared memories, so equal output means the way up kept nothing of
  // the earlier block.
  EXPECT_EQ(a, b);
}

// Lowering one frame at a time gives the same bits as lowering the block,
// so a unit that works sample by sample sounds like one that works in blocks.
TEST(HalfbandOversampler, FrameByFrameEqualsTheBlockForm) {
  for (std::uint32_t factor : {1u, 2u, 4u}) {
    std::vector<float> high(300 * factor);
    for (std::size_t i = 0; i < high.size(); ++i) {
      // Every eleventh sample is scaled by 3.0 instead of 0.8, which adds sudden jumps and peaks
      // above 1 to the smooth sine.
      high[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * (i % 11 == 0 ? 3.0 : 0.8));
    }
    // The NaN and the tiny value make sure that both forms replace unusable input in the same way.
    high[17] = std::numeric_limits<float>::quiet_NaN();
    high[40] = 1e-35f;
    HalfbandOversampler block(factor);
    HalfbandOversampler frames(factor);
    std::vector<float> expected(300);
    block.downsample(high, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Frame i is the factor samples from i * factor on: at x4, frame 2 is samples 8 to 11.
      const float got = frames.downsample_frame(std::span<const float>(high).subspan(i * factor, factor));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected[i]))
          << "x" << factor << " frame " << i;
    }
  }
}

// A frame shorter than the factor is no frame: 0 out, memories untouched.
TEST(HalfbandOversampler, ShortFrameGivesZeroAndChangesNothing) {
  HalfbandOversampler touched(4);
  HalfbandOversampler fresh(4);
  const float three[] = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(touched.downsample_frame(three), 0.0f);
  const float frame[] = {0.5f, -0.25f, 0.125f, 1.0f};
  // Both objects now take the same full frame, and the results agree only if the refused short
  // frame left no trace.
  EXPECT_EQ(touched.downsample_frame(frame), fresh.downsample_frame(frame));
}

TEST(HalfbandOversampler, AudioPathAllocatesNothing) {
  HalfbandOversampler x2(2);
  HalfbandOversampler x4(4);
  std::vector<float> in(16, 0.25f);
  std::vector<float> up(64);
  std::vector<float> down(16);
  // The counter is created after the vectors and resamplers, so their own allocations stay out of
  // the count.
  engine::test::CountedHeapCalls heap;
  for (int i = 0; i < 10000; ++i) {
    in[static_cast<std::size_t>(i) % 16] = static_cast<float>(i % 7) * 0.1f;
    // up is sized for x4, so the x2 calls get a span of the 32 samples that 16 frames need.
    x2.upsample(in, std::span<float>(up.data(), 32));
    x2.downsample(std::span<const float>(up.data(), 32), down);
    x4.upsample(in, up);
    x4.downsample(up, down);
    down[0] = x4.downsample_frame(std::span<const float>(up.data(), 4));
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
