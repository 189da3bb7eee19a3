#pragma once
// Zero-latency convolution of one channel with a long impulse response: the
// first 64 taps summed directly, the rest in three levels of uniformly
// partitioned overlap-save convolution with partitions of 64, 512 and 4096
// taps, each level starting where the shorter one ends. Every buffer is
// allocated at construction; on the audio thread a convolver only takes
// samples and runs the level blocks its owner schedules, and the used length
// may shrink or grow per block without a rebuild.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-dsp/fft_plan.h"

namespace pellam {

inline constexpr std::size_t kConvolverLevels = 3;
// Taps 0..63 are summed directly.
inline constexpr std::uint64_t kConvolverDirectTaps = 64;
// Taps from here on are never used.
inline constexpr std::uint64_t kConvolverMaxTaps = 98304;

// The transforms of the three levels, 128, 1024 and 8192 points.
struct ConvolverPlans {
  ConvolverPlans();
  std::array<FftPlan, kConvolverLevels> levels;
};

// One set for the whole process, built on first use (off the audio thread:
// a convolver's constructor is the place to touch it) and read-only after.
const ConvolverPlans& shared_convolver_plans();

using ConvolverPartitions = std::array<std::uint32_t, kConvolverLevels>;

// The partitions each level runs for the used length m: none below 65 taps,
// then one per started partition past the level's first, up to 7, 7 and 23.
ConvolverPartitions convolver_partitions_in_use(std::uint64_t m);

class PartitionedConvolver {
 public:
  // A level's last partition in use when only its first taps count;
  // (0, 0) when no partition is cut short.
  struct Partial {
    std::uint64_t partition = 0;
    std::uint64_t taps = 0;
  };

  // Takes the taps and transforms every full partition. Buffers are sized
  // to the levels this response reaches. Allocates: build off the audio
  // thread. The plans must outlive the convolver.
  PartitionedConvolver(std::span<const float> impulse, const ConvolverPlans& plans);

  std::uint64_t impulse_length() const { return length_; }
  Partial partial(std::size_t level) const { return levels_[level].partial; }

  // Once per block, before any sample: use taps [0, m) only, m not above
  // the impulse length. Transforms at most one partition per level.
  void set_length(std::uint64_t m);
  // The output for input x under the used length m (that of set_length).
  float push_sample(float x, std::uint64_t m) {
    ring_[write_] = x;
    const std::size_t newest = write_;
    write_ = (write_ + 1) & kRingMask;
    const std::uint64_t direct_taps = m < kConvolverDirectTaps ? m : kConvolverDirectTaps;
    const float* taps = taps_.data();
    const float* ring = ring_.data();
    float y = 0.0f;
    for (std::size_t j = 0; j < direct_taps; ++j) y += taps[j] * ring[(newest - j) & kRingMask];
    for (Level& level : levels_) {
      y += level.output[level.read];
      level.read = level.read + 1 == level.output.size() ? 0 : level.read + 1;
    }
    return y;
  }
  // Block `block` of a level, due once (block + 1) partitions' worth of
  // samples have been pushed, with `count` partitions in use.
  void run_level_block(std::size_t level, std::uint64_t block, std::uint32_t count);
  // Silence in, nothing pending; the impulse spectra and partial records
  // stay.
  void reset();

 private:
  static constexpr std::size_t kRingLength = 8192;
  static constexpr std::size_t kRingMask = kRingLength - 1;

  struct Level {
    std::size_t partition = 0;  // N taps; the transform is 2N points
    std::uint32_t built = 0;    // partitions the impulse reaches
    // Spectra (N + 1 bins, real and imaginary interleaved) of the latest
    // `built` input windows, block b in slot b mod built.
    std::vector<float> history;
    std::vector<float> spectra;  // partition p in slot p - 1
    std::vector<float> partial_spectrum;
    std::vector<float> output;  // N samples, read one per push
    Partial partial;
    std::size_t read = 0;
  };

  std::size_t spectrum_floats(const Level& level) const { return 2 * level.partition + 2; }
  // The taps [first, first + count) of the response, zero-padded to one
  // partition, transformed into `spectrum`.
  void transform_taps(const Level& level, std::size_t level_index, std::uint64_t first, std::uint64_t count,
                      std::span<float> spectrum);

  const ConvolverPlans* plans_;
  std::vector<float> taps_;
  std::uint64_t length_ = 0;  // taps given
  std::uint64_t padded_ = 0;  // the length the partitions are laid out over
  std::vector<float> ring_;
  std::size_t write_ = 0;
  std::array<Level, kConvolverLevels> levels_;
  std::vector<float> work_re_;
  std::vector<float> work_im_;
};

// After the sample that brought the owner's shared sample count to `count`:
// the level blocks due at that count, each level on every convolver in turn.
void run_due_level_blocks(std::span<PartitionedConvolver> convolvers, std::uint64_t count,
                          const ConvolverPartitions& in_use);

}  // namespace pellam
