#include "engine/pellam/pellam-dsp/convolver.h"

#include <algorithm>

namespace pellam {
namespace {

constexpr std::array<std::size_t, kConvolverLevels> kConvolverPartition = {64, 512, 4096};
constexpr std::array<std::uint32_t, kConvolverLevels> kConvolverMostPartitions = {7, 7, 23};

// Partitions past the first that a level needs for `length` taps: one per
// started partition, up to the level's most. The same rule sizes a level
// from the padded response and picks its partitions in use.
std::uint32_t convolver_level_partitions(std::size_t level, std::uint64_t length) {
  const std::uint64_t n = kConvolverPartition[level];
  if (length <= n) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kConvolverMostPartitions[level], (length - 1) / n));
}

std::uint64_t convolver_round_up(std::uint64_t a, std::uint64_t step) { return (a + step - 1) / step * step; }

// Short responses stay as they are; longer ones are padded to whole
// partitions of the longest level they reach.
std::uint64_t convolver_padded_length(std::uint64_t a) {
  if (a < 65) return a;
  if (a <= 448) return convolver_round_up(a, 64);
  if (a <= 4096) return convolver_round_up(a, 512);
  return convolver_round_up(a, 4096);
}

}  // namespace

ConvolverPlans::ConvolverPlans() : levels{FftPlan(128), FftPlan(1024), FftPlan(8192)} {}

const ConvolverPlans& shared_convolver_plans() {
  static const ConvolverPlans plans;
  return plans;
}

ConvolverPartitions convolver_partitions_in_use(std::uint64_t m) {
  if (m < 65) return {0, 0, 0};
  return {convolver_level_partitions(0, m), convolver_level_partitions(1, m), convolver_level_partitions(2, m)};
}

PartitionedConvolver::PartitionedConvolver(std::span<const float> impulse, const ConvolverPlans& plans)
    : plans_(&plans), length_(impulse.size()), padded_(convolver_padded_length(impulse.size())) {
  // Taps past the longest level are never read.
  const std::uint64_t kept = std::min(length_, kConvolverMaxTaps);
  taps_.assign(std::max<std::uint64_t>(std::min(padded_, kConvolverMaxTaps), 1), 0.0f);
  std::copy_n(impulse.begin(), kept, taps_.begin());
  ring_.assign(kRingLength, 0.0f);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < kConvolverLevels; ++i) {
    Level& level = levels_[i];
    level.partition = kConvolverPartition[i];
    level.built = convolver_level_partitions(i, padded_);
    level.output.assign(level.partition, 0.0f);
    if (level.built == 0) continue;
    const std::size_t floats = spectrum_floats(level);
    level.history.assign(level.built * floats, 0.0f);
    level.spectra.assign(level.built * floats, 0.0f);
    level.partial_spectrum.assign(floats, 0.0f);
    widest = 2 * level.partition;
  }
  work_re_.assign(std::max<std::size_t>(widest, 1), 0.0f);
  work_im_.assign(work_re_.size(), 0.0f);
  for (std::size_t i = 0; i < kConvolverLevels; ++i) {
    Level& level = levels_[i];
    const std::size_t floats = spectrum_floats(level);
    for (std::uint32_t p = 1; p <= level.built; ++p) {
      const std::uint64_t first = p * level.partition;
      const std::uint64_t count = std::min<std::uint64_t>(level.partition, padded_ > first ? padded_ - first : 0);
      transform_taps(level, i, first, count, std::span(level.spectra).subspan((p - 1) * floats, floats));
    }
  }
}

void PartitionedConvolver::transform_taps(const Level& level, std::size_t level_index, std::uint64_t first,
                                          std::uint64_t count, std::span<float> spectrum) {
  const std::size_t size = 2 * level.partition;
  std::fill_n(work_re_.begin(), size, 0.0f);
  std::fill_n(work_im_.begin(), size, 0.0f);
  std::copy_n(taps_.begin() + static_cast<std::ptrdiff_t>(first), count, work_re_.begin());
  plans_->levels[level_index].forward(std::span(work_re_).first(size), std::span(work_im_).first(size));
  for (std::size_t k = 0; k <= level.partition; ++k) {
    spectrum[2 * k] = work_re_[k];
    spectrum[2 * k + 1] = work_im_[k];
  }
}

void PartitionedConvolver::set_length(std::uint64_t m) {
  for (std::size_t i = 0; i < kConvolverLevels; ++i) {
    Level& level = levels_[i];
    const std::uint64_t n = level.partition;
    const std::uint64_t full = convolver_level_partitions(i, m);
    const std::uint64_t last_taps = full > 0 ? std::min(n, m - n * full) : 0;
    // Only a last partition cut short needs a spectrum of its own.
    Partial wanted;
    if (full > 0 && last_taps < n) wanted = {full, last_taps};
    if (wanted.partition == level.partial.partition && wanted.taps == level.partial.taps) continue;
    if (level.built == 0) continue;
    const std::uint64_t first = wanted.partition * n;
    const std::uint64_t count = std::min({wanted.taps, n, padded_ > first ? padded_ - first : 0});
    transform_taps(level, i, first, count, level.partial_spectrum);
    level.partial = {wanted.partition, count};
  }
}

void PartitionedConvolver::run_level_block(std::size_t level_index, std::uint64_t block, std::uint32_t count) {
  Level& level = levels_[level_index];
  // A level the response does not reach never sounds: its output stays
  // silent and no window needs keeping.
  if (level.built == 0) return;
  const std::size_t n = level.partition;
  const std::size_t size = 2 * n;
  const std::size_t floats = spectrum_floats(level);
  const FftPlan& plan = plans_->levels[level_index];

  // The newest 2N - 1 samples, oldest first, and a zero: samples not yet
  // pushed read as the zeros a fresh or reset ring holds.
  const std::size_t oldest = write_ - (size - 1);
  const float* ring = ring_.data();
  float* window = work_re_.data();
  for (std::size_t i = 0; i + 1 < size; ++i) window[i] = ring[(oldest + i) & kRingMask];
  work_re_[size - 1] = 0.0f;
  std::fill_n(work_im_.begin(), size, 0.0f);
  plan.forward(std::span(work_re_).first(size), std::span(work_im_).first(size));
  float* slot = level.history.data() + (block % level.built) * floats;
  for (std::size_t k = 0; k <= n; ++k) {
    slot[2 * k] = work_re_[k];
    slot[2 * k + 1] = work_im_[k];
  }

  const std::uint64_t used = std::min<std::uint64_t>({count, level.built, block + 1});
  if (used == 0) {
    std::fill(level.output.begin(), level.output.end(), 0.0f);
    return;
  }
  std::fill_n(work_re_.begin(), size, 0.0f);
  std::fill_n(work_im_.begin(), size, 0.0f);
  const bool cut_short = level.partial.partition > 0 && level.partial.taps < n;
  for (std::uint64_t j = 0; j < used; ++j) {
    const float* input = level.history.data() + ((block - j) % level.built) * floats;
    const float* taps = cut_short && j + 1 == level.partial.partition
                            ? level.partial_spectrum.data()
                            : level.spectra.data() + j * floats;
    float* re = work_re_.data();
    float* im = work_im_.data();
    for (std::size_t k = 0; k <= n; ++k) {
      const float a = input[2 * k];
      const float b = input[2 * k + 1];
      const float c = taps[2 * k];
      const float d = taps[2 * k + 1];
      re[k] += a * c - b * d;
      im[k] += a * d + b * c;
    }
  }
  // A real window's spectrum: the upper half mirrors the lower, conjugated.
  for (std::size_t k = n + 1; k < size; ++k) {
    work_re_[k] = work_re_[size - k];
    work_im_[k] = -work_im_[size - k];
  }
  plan.inverse(std::span(work_re_).first(size), std::span(work_im_).first(size));
  // The window ends with a zero, so entries N - 1 .. 2N - 2 hold the next N
  // outputs whole: no wrap-around reaches them.
  std::copy_n(work_re_.begin() + static_cast<std::ptrdiff_t>(n - 1), n, level.output.begin());
}

void PartitionedConvolver::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  write_ = 0;
  for (Level& level : levels_) {
    std::fill(level.history.begin(), level.history.end(), 0.0f);
    std::fill(level.output.begin(), level.output.end(), 0.0f);
    level.read = 0;
  }
}

void run_due_level_blocks(std::span<PartitionedConvolver> convolvers, std::uint64_t count,
                          const ConvolverPartitions& in_use) {
  for (std::size_t level = 0; level < kConvolverLevels; ++level) {
    const std::uint64_t n = kConvolverPartition[level];
    if (count % n != 0) return;  // each level's period is a multiple of the one before
    for (PartitionedConvolver& convolver : convolvers) convolver.run_level_block(level, count / n - 1, in_use[level]);
  }
}

}  // namespace pellam
