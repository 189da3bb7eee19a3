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

}  // namespace

template <std::size_t N>
float AllpassChain<N>::run(float x) {
  for (std::size_t i = 0; i < N; ++i) {
    const float y = flush_f32((x - y1[i]) * coeff[i] + x1[i]);
    x1[i] = x;
    y1[i] = y;
    x = y;
  }
  return x;
}

template <std::size_t NA, std::size_t NB>
void HalfbandStage<NA, NB>::up(float x, float& first, float& second) {
  const float in = flush_f32(x);
  first = a.run(in);
  second = b.run(in);
}

template <std::size_t NA, std::size_t NB>
float HalfbandStage<NA, NB>::down(float x0, float x1) {
  const float later = a.run(flush_f32(x1));
  const float earlier = b.run(flush_f32(x0));
  return (later + earlier) * 0.5f;
}

HalfbandOversampler::HalfbandOversampler(std::uint32_t requested_factor)
    : factor_(requested_factor < 2 ? 1 : (requested_factor < 4 ? 2 : 4)),
      up7_(make_stage(kSevenBranchA, kSevenBranchB)),
      up4_(make_stage(kFourBranchA, kFourBranchB)),
      down4_(make_stage(kFourBranchA, kFourBranchB)),
      down7_(make_stage(kSevenBranchA, kSevenBranchB)) {}

void HalfbandOversampler::upsample(std::span<const float> in, std::span<float> out) {
  const std::size_t n = std::min(in.size(), out.size() / factor_);
  float* o = out.data();
  switch (factor_) {
    case 2:
      for (std::size_t i = 0; i < n; ++i) up7_.up(in[i], o[2 * i], o[2 * i + 1]);
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        float a = 0.0f;
        float b = 0.0f;
        up7_.up(in[i], a, b);
        up4_.up(a, o[4 * i], o[4 * i + 1]);
        up4_.up(b, o[4 * i + 2], o[4 * i + 3]);
      }
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) o[i] = flush_f32(in[i]);
      break;
  }
}

float HalfbandOversampler::down_frame(const float* x) {
  switch (factor_) {
    case 2:
      return down7_.down(x[0], x[1]);
    case 4: {
      const float p0 = down4_.down(x[0], x[1]);
      const float p1 = down4_.down(x[2], x[3]);
      return down7_.down(p0, p1);
    }
    default:
      return flush_f32(x[0]);
  }
}

void HalfbandOversampler::downsample(std::span<const float> in, std::span<float> out) {
  const std::size_t n = std::min(out.size(), in.size() / factor_);
  for (std::size_t i = 0; i < n; ++i) out[i] = down_frame(in.data() + factor_ * i);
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
