#include "engine/pellam/pellam-dsp/convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {
namespace {

constexpr std::array<std::uint64_t, kConvolverLevels> kTestPartition = {64, 512, 4096};
constexpr std::array<std::uint64_t, kConvolverLevels> kTestLevelEnd = {512, 4096, kConvolverMaxTaps};

std::vector<float> convolver_noise(std::size_t n, std::uint64_t seed, float amplitude = 1.0f) {
  std::vector<float> v(n);
  for (float& x : v) x = amplitude * static_cast<float>(draw_bipolar(seed));
  return v;
}

// Noise in two short bursts, one from the start and one off every block
// edge, silence elsewhere: each burst travels through every partition of
// every level while the direct reference stays cheap.
std::vector<float> convolver_bursts(std::size_t n, std::size_t second, std::uint64_t seed) {
  std::vector<float> v(n, 0.0f);
  const std::vector<float> burst = convolver_noise(160, seed);
  for (std::size_t i = 0; i < 80 && i < n; ++i) v[i] = burst[i];
  for (std::size_t i = 0; i < 80 && second + i < n; ++i) v[second + i] = burst[80 + i];
  return v;
}

// The convolver run as its owner runs it: the used length set at the start
// of every block of `block` samples, the level blocks due after each sample.
// Gives the outputs; `lengths` holds the length every sample ran under.
std::vector<float> convolver_run(PartitionedConvolver& convolver, const std::vector<float>& input,
                                 std::vector<std::uint64_t>& lengths,
                                 const std::function<std::uint64_t(std::size_t)>& length_at,
                                 std::size_t block = 256) {
  std::vector<float> out(input.size());
  lengths.assign(input.size(), 0);
  std::span<PartitionedConvolver> one(&convolver, 1);
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::uint64_t m = length_at(at);
    convolver.set_length(m);
    const ConvolverPartitions in_use = convolver_partitions_in_use(m);
    const std::size_t end = std::min(input.size(), at + block);
    for (std::size_t t = at; t < end; ++t) {
      out[t] = convolver.push_sample(input[t], m);
      lengths[t] = m;
      run_due_level_blocks(one, t + 1, in_use);
    }
  }
  return out;
}

// What the convolver owes at sample t, in f64: the direct taps under the
// length of t's own block, and each level's taps under the length that held
// when the level's block now playing was computed (the length at the sample
// before the level's last block edge). With one length throughout this is
// the convolution with the first min(m, 98304) taps.
class ConvolverReference {
 public:
  ConvolverReference(const std::vector<float>& taps, const std::vector<float>& input,
                     const std::vector<std::uint64_t>& lengths)
      : taps_(taps), input_(input), lengths_(lengths) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] != 0.0f) sounding_.push_back(i);
    }
  }

  double at(std::size_t t) const {
    std::array<std::uint64_t, kConvolverLevels + 1> limit{};
    limit[0] = std::min<std::uint64_t>(lengths_[t], kConvolverDirectTaps);
    for (std::size_t l = 0; l < kConvolverLevels; ++l) {
      const std::uint64_t edge = t / kTestPartition[l] * kTestPartition[l];
      limit[l + 1] = edge == 0 ? 0 : std::min(lengths_[edge - 1], kTestLevelEnd[l]);
    }
    // Plain pointers keep the sanitizer build's run short.
    const float* h = taps_.data();
    const float* x = input_.data();
    double sum = 0.0;
    if (2 * sounding_.size() > input_.size()) {
      // Steady input: walk the taps band by band.
      constexpr std::array<std::uint64_t, kConvolverLevels + 2> kBandStart = {0, 64, 512, 4096, kConvolverMaxTaps};
      for (std::size_t band = 0; band <= kConvolverLevels; ++band) {
        const std::uint64_t end = std::min({limit[band], kBandStart[band + 1], std::uint64_t{t} + 1,
                                            std::uint64_t{taps_.size()}});
        for (std::uint64_t tau = kBandStart[band]; tau < end; ++tau) sum += static_cast<double>(h[tau]) * x[t - tau];
      }
      return sum;
    }
    // Bursts: walk the few input samples that sound.
    const std::size_t* sounding = sounding_.data();
    const std::size_t count = sounding_.size();
    const std::size_t oldest = t >= kConvolverMaxTaps ? t - kConvolverMaxTaps + 1 : 0;
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(sounding, sounding + count, oldest) - sounding);
    for (std::size_t i = first; i < count && sounding[i] <= t; ++i) {
      const std::uint64_t tau = t - sounding[i];
      if (tau >= taps_.size()) continue;
      const std::size_t band = tau < 64 ? 0 : tau < 512 ? 1 : tau < 4096 ? 2 : 3;
      if (tau < limit[band]) sum += static_cast<double>(h[tau]) * x[sounding[i]];
    }
    return sum;
  }

 private:
  const std::vector<float>& taps_;
  const std::vector<float>& input_;
  const std::vector<std::uint64_t>& lengths_;
  std::vector<std::size_t> sounding_;
};

// f32 transforms round at about 1e-7 of the level they carry; the bound
// follows the taps' energy.
double convolver_tolerance(const std::vector<float>& taps) {
  double energy = 0.0;
  for (const float h : taps) energy += static_cast<double>(h) * h;
  return 5e-7 * std::sqrt(energy) + 1e-6;
}

void expect_matches_reference(const std::vector<float>& taps, const std::vector<float>& input,
                              const std::vector<std::uint64_t>& lengths, const std::vector<float>& out,
                              std::size_t stride, const char* what) {
  const ConvolverReference reference(taps, input, lengths);
  const double tolerance = convolver_tolerance(taps);
  for (std::size_t t = 0; t < out.size(); t += stride) {
    ASSERT_NEAR(out[t], reference.at(t), tolerance) << what << " taps " << taps.size() << " sample " << t;
  }
}

// Impulse lengths either side of every partition edge of the two short
// levels, of the long level's first edges and of the tap limit (taps from
// 98304 on never sound). The long level's inner edges differ only in the
// partition count, and each costs a run of its length, so they are left to
// the table of partitions in use below. The first input burst sets every tap
// ringing once.
TEST(PartitionedConvolver, MatchesDirectConvolutionAcrossThePartitionEdges) {
  std::vector<std::uint64_t> sizes = {1, 2, 63, 64, 65, 100, 447, 448, 449};
  for (std::uint64_t edge = 128; edge <= 4096; edge += edge < 512 ? 64 : 512) {
    sizes.insert(sizes.end(), {edge, edge + 1});
  }
  sizes.insert(sizes.end(), {8192, 8193, 12289, kConvolverMaxTaps + 1});

  for (const std::uint64_t a : sizes) {
    const std::vector<float> taps = convolver_noise(a, a, 0.5f);
    PartitionedConvolver convolver(taps, shared_convolver_plans());
    ASSERT_EQ(convolver.impulse_length(), a);
    const std::uint64_t heard = std::min(a, kConvolverMaxTaps);
    const std::vector<float> input = convolver_bursts(heard + 400, heard / 2 + 333, a + 1);
    std::vector<std::uint64_t> lengths;
    const std::vector<float> out = convolver_run(convolver, input, lengths, [a](std::size_t) { return a; });
    // Every sample while the short levels ring; past them a fault spoils
    // whole blocks, so every fifth sample finds it.
    expect_matches_reference(taps, input, lengths, out, a <= 4097 ? 1 : 5, "bursts");
  }
}

// Steady noise through all three levels, run in blocks that straddle the
// level edges unevenly.
TEST(PartitionedConvolver, MatchesDirectConvolutionOnSteadyNoise) {
  const std::vector<float> taps = convolver_noise(9000, 5, 0.5f);
  PartitionedConvolver convolver(taps, shared_convolver_plans());
  const std::vector<float> input = convolver_noise(9000 + 2 * 4096, 6, 0.5f);
  std::vector<std::uint64_t> lengths;
  const std::vector<float> out =
      convolver_run(convolver, input, lengths, [](std::size_t) { return std::uint64_t{9000}; }, 333);
  expect_matches_reference(taps, input, lengths, out, 7, "noise");
}

// The used length moves during play: each level changes from its next block
// on, the blocks already computed play out, and a length grown again finds
// the history it needs.
TEST(PartitionedConvolver, FollowsLengthChangesDuringPlay) {
  const std::vector<float> taps = convolver_noise(10000, 7, 0.5f);
  PartitionedConvolver convolver(taps, shared_convolver_plans());
  const std::vector<float> input = convolver_noise(40000, 8, 0.5f);
  const auto length_at = [](std::size_t at) -> std::uint64_t {
    if (at < 15104) return 10000;
    if (at < 25088) return 1000;
    if (at < 30208) return 100;
    return 10000;
  };
  std::vector<std::uint64_t> lengths;
  const std::vector<float> out = convolver_run(convolver, input, lengths, length_at);
  expect_matches_reference(taps, input, lengths, out, 13, "changes");
}

// The last partition in use is cut short where the length ends inside it.
TEST(PartitionedConvolver, RecordsThePartialPartitionOfEachLevel) {
  const std::vector<float> taps = convolver_noise(kConvolverMaxTaps + 10, 9, 0.5f);
  PartitionedConvolver convolver(taps, shared_convolver_plans());
  using P = PartitionedConvolver::Partial;
  const struct {
    std::uint64_t m;
    P l0, l1, l2;
    ConvolverPartitions in_use;
  } cases[] = {
      {64, {0, 0}, {0, 0}, {0, 0}, {0, 0, 0}},
      {100, {1, 36}, {0, 0}, {0, 0}, {1, 0, 0}},
      {128, {0, 0}, {0, 0}, {0, 0}, {1, 0, 0}},
      {129, {2, 1}, {0, 0}, {0, 0}, {2, 0, 0}},
      {480, {7, 32}, {0, 0}, {0, 0}, {7, 0, 0}},
      {513, {0, 0}, {1, 1}, {0, 0}, {7, 1, 0}},
      {4097, {0, 0}, {0, 0}, {1, 1}, {7, 7, 1}},
      {8192, {0, 0}, {0, 0}, {0, 0}, {7, 7, 1}},
      {8193, {0, 0}, {0, 0}, {2, 1}, {7, 7, 2}},
      {10000, {0, 0}, {0, 0}, {2, 1808}, {7, 7, 2}},
      {1000, {0, 0}, {1, 488}, {0, 0}, {7, 1, 0}},
      {94208, {0, 0}, {0, 0}, {0, 0}, {7, 7, 22}},
      {94209, {0, 0}, {0, 0}, {23, 1}, {7, 7, 23}},
      {kConvolverMaxTaps + 10, {0, 0}, {0, 0}, {0, 0}, {7, 7, 23}},
  };
  for (const auto& c : cases) {
    convolver.set_length(c.m);
    const P got[] = {convolver.partial(0), convolver.partial(1), convolver.partial(2)};
    const P want[] = {c.l0, c.l1, c.l2};
    for (std::size_t l = 0; l < kConvolverLevels; ++l) {
      EXPECT_EQ(got[l].partition, want[l].partition) << c.m << " level " << l;
      EXPECT_EQ(got[l].taps, want[l].taps) << c.m << " level " << l;
    }
    EXPECT_EQ(convolver_partitions_in_use(c.m), c.in_use) << c.m;
  }
}

// One tap of 1.0 is the identity to the bit, and so is a long response
// whose only non-zero tap is the first: the levels add exact zeros.
TEST(PartitionedConvolver, AUnitFirstTapReproducesTheInputExactly) {
  const std::vector<float> input = convolver_noise(9000, 10);
  for (const std::size_t a : {std::size_t{1}, std::size_t{5000}}) {
    std::vector<float> taps(a, 0.0f);
    taps[0] = 1.0f;
    PartitionedConvolver convolver(taps, shared_convolver_plans());
    std::vector<std::uint64_t> lengths;
    const std::vector<float> out = convolver_run(convolver, input, lengths, [a](std::size_t) { return a; });
    EXPECT_EQ(out, input) << a;
  }
}

// A reset forgets the input and the pending blocks; the response stays.
TEST(PartitionedConvolver, ResetSoundsLikeAFreshConvolver) {
  const std::vector<float> taps = convolver_noise(5000, 11, 0.5f);
  PartitionedConvolver used(taps, shared_convolver_plans());
  PartitionedConvolver fresh(taps, shared_convolver_plans());
  std::vector<std::uint64_t> lengths;
  (void)convolver_run(used, convolver_noise(3000, 12), lengths, [](std::size_t) { return std::uint64_t{700}; });
  used.reset();
  const std::vector<float> input = convolver_noise(6000, 13);
  const auto full = [](std::size_t) { return std::uint64_t{5000}; };
  EXPECT_EQ(convolver_run(used, input, lengths, full), convolver_run(fresh, input, lengths, full));
}

}  // namespace
}  // namespace pellam
