#include "engine/pellam/pellam-dsp/halfband_oversampler.h"

#include <algorithm>

#include "engine/pellam/pellam-core/flush.h"

namespace pellam {
namespace {

// The coefficient sets: 7 for the 1x to 2x stage, 4 for 2x to 4x, whose
// transition band may be wider as the 2x stage already removed the images
// there.
constexpr std::array<float, 4> kSevenBranchA = {0.045728255f, 0.33250165f, 0.66320252f, 0.93385595f};
constexpr std::array<float, 3> kSevenBranchB = {0.16808788f, 0.50448632f, 0.80378121f};
constexpr std::array<float, 2> kFourBranchA = {0.045630056f, 0.40860578f};
constexpr std::array<float, 2> kFourBranchB = {0.18104765f, 0.75563097f};

template <std::size_t NA, std::size_t NB>
HalfbandStage<NA, NB> make_stage(const std::array<float, NA>& a, const std::array<float, NB>& b) {
  HalfbandStage<NA, NB> stage;
  stage.a.coeff = a;
  stage.b.coeff = b;
  return stage;
}

// One input sample raised to `factor` outputs at o. Inlined into the block
// loops, which hold the stages in registers.
template <class S7, class S4>
[[gnu::always_inline]] inline void halfband_raise_sample(std::uint32_t factor, S7& s7, S4& s4, float x, float* o) {
  switch (factor) {
    case 2:
      s7.up(x, o[0], o[1]);
      return;
    case 4: {
      float a = 0.0f;
      float b = 0.0f;
      s7.up(x, a, b);
      s4.up(a, o[0], o[1]);
      s4.up(b, o[2], o[3]);
      return;
    }
    default:
      o[0] = flush_f32(x);
      return;
  }
}

// One frame of `factor` samples at x lowered to one.
template <class S7, class S4>
[[gnu::always_inline]] inline float halfband_lower_frame(std::uint32_t factor, S7& s7, S4& s4, const float* x) {
  switch (factor) {
    case 2:
      return s7.down(x[0], x[1]);
    case 4: {
      const float p0 = s4.down(x[0], x[1]);
      const float p1 = s4.down(x[2], x[3]);
      return s7.down(p0, p1);
    }
    default:
      return flush_f32(x[0]);
  }
}

}  // namespace

HalfbandOversampler::HalfbandOversampler(std::uint32_t requested_factor)
    : factor_(requested_factor < 2 ? 1 : (requested_factor < 4 ? 2 : 4)),
      up7_(make_stage(kSevenBranchA, kSevenBranchB)),
      up4_(make_stage(kFourBranchA, kFourBranchB)),
      down4_(make_stage(kFourBranchA, kFourBranchB)),
      down7_(make_stage(kSevenBranchA, kSevenBranchB)) {}

// The block loops run on copies of the stages: the signal may alias nothing
// of theirs then, so the memories stay in registers for the block instead
// of going through memory after every sample. The same operations in the
// same order: the same bits.
void HalfbandOversampler::upsample(std::span<const float> in, std::span<float> out) {
  const std::size_t n = std::min(in.size(), out.size() / factor_);
  Stage7 s7 = up7_;
  Stage4 s4 = up4_;
  for (std::size_t i = 0; i < n; ++i) halfband_raise_sample(factor_, s7, s4, in[i], out.data() + factor_ * i);
  up7_ = s7;
  up4_ = s4;
}

float HalfbandOversampler::down_frame(const float* x) { return halfband_lower_frame(factor_, down7_, down4_, x); }

void HalfbandOversampler::downsample(std::span<const float> in, std::span<float> out) {
  const std::size_t n = std::min(out.size(), in.size() / factor_);
  Stage7 s7 = down7_;
  Stage4 s4 = down4_;
  for (std::size_t i = 0; i < n; ++i) out[i] = halfband_lower_frame(factor_, s7, s4, in.data() + factor_ * i);
  down7_ = s7;
  down4_ = s4;
}

float HalfbandOversampler::downsample_frame(std::span<const float> frame) {
  return frame.size() < factor_ ? 0.0f : down_frame(frame.data());
}

void HalfbandOversampler::reset() {
  up7_.clear();
  up4_.clear();
  down4_.clear();
  down7_.clear();
}

}  // namespace pellam
