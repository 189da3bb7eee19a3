#pragma once
// A resampler by 1, 2 or 4 from polyphase IIR half-band filters: per 2x
// stage two parallel chains of first-order all-pass sections. Sources, the
// noise path, the filter core and the effects raise their signal to the
// oversampled rate with it around non-linear stages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-core/flush.h"

namespace pellam {

// One chain of first-order all-pass sections, y = (x - y1) c + x1, with
// every output flushed so that no denormal or non-finite value stays in a
// memory.
template <std::size_t N>
struct AllpassChain {
  std::array<float, N> coeff{};
  std::array<float, N> x1{};
  std::array<float, N> y1{};

  // Defined here so that the block loops inline it and keep the memories
  // in registers.
  float run(float x) {
    for (std::size_t i = 0; i < N; ++i) {
      const float y = flush_f32((x - y1[i]) * coeff[i] + x1[i]);
      x1[i] = x;
      y1[i] = y;
      x = y;
    }
    return x;
  }
  void clear() {
    x1.fill(0.0f);
    y1.fill(0.0f);
  }
};

// A 2x stage: branch A and branch B.
template <std::size_t NA, std::size_t NB>
struct HalfbandStage {
  AllpassChain<NA> a;
  AllpassChain<NB> b;

  // One sample in, two out (A's first).
  void up(float x, float& first, float& second) {
    const float in = flush_f32(x);
    first = a.run(in);
    second = b.run(in);
  }
  // Two consecutive samples in, one out.
  float down(float x0, float x1) {
    const float later = a.run(flush_f32(x1));
    const float earlier = b.run(flush_f32(x0));
    return (later + earlier) * 0.5f;
  }
  void clear() {
    a.clear();
    b.clear();
  }
};

class HalfbandOversampler {
 public:
  // Asked below 2 gives 1, below 4 gives 2, anything else 4.
  explicit HalfbandOversampler(std::uint32_t requested_factor);

  std::uint32_t factor() const { return factor_; }

  // Consumes n = min(in, out / factor) samples and writes factor x n.
  void upsample(std::span<const float> in, std::span<float> out);
  // Writes n = min(out, in / factor) samples, each from factor inputs.
  void downsample(std::span<const float> in, std::span<float> out);
  // One frame of factor samples at the high rate in, one sample out, the
  // memories carried as `downsample` carries them: for callers that raise
  // and lower one sample at a time. A frame shorter than the factor gives 0
  // and leaves the memories alone.
  float downsample_frame(std::span<const float> frame);
  // Clears every memory; the factor stays.
  void reset();

 private:
  using Stage7 = HalfbandStage<4, 3>;
  using Stage4 = HalfbandStage<2, 2>;

  // The frame's first sample at x; x holds at least factor samples.
  float down_frame(const float* x);

  std::uint32_t factor_ = 1;
  Stage7 up7_;
  Stage4 up4_;
  Stage4 down4_;
  Stage7 down7_;
};

}  // namespace pellam
