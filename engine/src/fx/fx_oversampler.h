#pragma once
// The console effects' oversampler: factor 1, 2 or 4 from half-band stages,
// each the odd branch of a 64-tap Blackman-windowed sinc (the even branch is
// the lone centre tap 0.5). Linear phase: every up stage delays by 16 input
// samples. At factor 4 the stage between twice and four times the rate runs
// in a shorter form (below), its renders within -110 dB of full scale of
// those with the full one. Histories are fixed arrays, so running it never allocates.
// Each stage keeps only the branch whose outputs are kept: an up stage
// convolves its input once per input sample for the point between, a down
// stage once per output sample, and the centre tap is a plain delay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

namespace engine {

inline constexpr std::size_t kFxHalfbandTaps = 32;
// The centre tap's delay, in samples of the stage's lower rate.
inline constexpr std::size_t kFxHalfbandDelay = 16;

// The 32 odd-branch coefficients, in 32-bit floats; they sum to about 0.50001.
const std::array<float, kFxHalfbandTaps>& fx_halfband_coefficients();

// The second stage of factor 4 (2x to 4x and back) in a shorter form. Its
// signal below 24 kHz is kept and what lies from 72 kHz up is removed
// (images of that band up, what would fold onto it down); the band between
// may pass, since the first stage removes it. 16 odd-branch taps fitted to
// a flat response over that band, within 2e-7 (-134 dB) of 1 below 24 kHz
// and of 0 above 72 kHz.
inline constexpr std::size_t kFxShortHalfbandTaps = 16;
const std::array<float, kFxShortHalfbandTaps>& fx_short_halfband_coefficients();

// Four samples of a history, newest first.
using FxLanes = float __attribute__((vector_size(16)));

// One half-band stage of `Taps` odd-branch taps (a multiple of 8): linear
// phase, delaying by Taps / 2 samples of its lower rate.
template <std::size_t Taps>
struct FxHalfband {
  static_assert(Taps % 8 == 0);
  static constexpr std::size_t kDelay = Taps / 2;

  std::array<float, Taps> h{};
  // The reference sum, one tap after another in tap order, for the tests
  // that hold the lanes' sum to it.
  bool exact = false;
  // The newest sample and the Taps - 1 before it, newest first from
  // `position`, written twice (Taps apart) so that they always lie in one
  // run. The newest four are also kept as one lane group, moved on by one in
  // the registers at each push: loading the run's first four would wait on
  // the store of the sample just written, the rest were written pushes ago.
  std::array<float, 2 * Taps> ring{};
  std::size_t position = 0;
  FxLanes newest{};
  std::array<float, 2 * (kDelay + 1)> line{};  // down: the second samples
  std::size_t line_position = 0;

  // The input delayed by Taps / 2 samples, then the point half a sample
  // after it.
  std::pair<float, float> up(float x) {
    push(x);
    const float delayed = ring[position + kDelay];
    return {delayed, 2.0f * convolve()};
  }

  float down(float a, float b) {
    push(a);
    line_position = line_position == 0 ? kDelay : line_position - 1;
    line[line_position] = b;
    line[line_position + kDelay + 1] = b;
    return convolve() + 0.5f * line[line_position + kDelay];
  }

 private:
  void push(float x) {
    position = position == 0 ? Taps - 1 : position - 1;
    ring[position] = x;
    ring[position + Taps] = x;
    // x, then the first three of the group (g++ and clang spell the same
    // shuffle apart).
    const FxLanes carry{0.0f, 0.0f, 0.0f, x};
#if defined(__clang__)
    newest = __builtin_shufflevector(newest, carry, 7, 0, 1, 2);
#else
    using Places = int __attribute__((vector_size(16)));
    newest = __builtin_shuffle(newest, carry, Places{7, 0, 1, 2});
#endif
  }

  // The four samples from the k-th newest on, k a multiple of 4.
  FxLanes group(std::size_t k) const {
    if (k == 0) return newest;
    FxLanes g;
    std::memcpy(&g, ring.data() + position + k, sizeof g);
    return g;
  }

  // Eight partial sums in lanes, every lane taking its taps in order, then
  // added pairwise in a fixed order: the result does not depend on how the
  // compiler would regroup a reduction, and the lanes fill vector registers.
  float convolve() const {
    if (exact) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < Taps; ++k) sum += h[k] * ring[position + k];
      return sum;
    }
    FxLanes low{};
    FxLanes high{};
#pragma GCC unroll 8
    for (std::size_t k = 0; k < Taps; k += 8) {
      FxLanes taps_low;
      FxLanes taps_high;
      std::memcpy(&taps_low, h.data() + k, sizeof taps_low);
      std::memcpy(&taps_high, h.data() + k + 4, sizeof taps_high);
      low += taps_low * group(k);
      high += taps_high * group(k + 4);
    }
    const FxLanes sum = low + high;
    return (sum[0] + sum[2]) + (sum[1] + sum[3]);
  }
};

using FxHalfbandStage = FxHalfband<kFxHalfbandTaps>;
using FxShortHalfbandStage = FxHalfband<kFxShortHalfbandTaps>;

struct FxOversampler {
  std::uint32_t factor = 1;
  // 0 the first (or only) up stage, 1 the last (or only) down stage; 2 and 3
  // the second up and first down stage, used at factor 4 only.
  std::array<FxHalfbandStage, 4> stages{};
  // At factor 4 the second up and first down stage in their shorter form,
  // unless the full ones run (the tests' reference); the base-rate input
  // then waits out the delay the shorter ones lack, so the whole keeps the
  // full stages' delay.
  bool short_second = false;
  std::array<FxShortHalfbandStage, 2> short_stages{};
  // The shorter stages fall short by as many samples of twice the rate
  // each, up and down: that many base samples together.
  static constexpr std::size_t kShortLead = kFxHalfbandDelay - FxShortHalfbandStage::kDelay;
  std::array<float, kShortLead> lead{};
  std::size_t lead_position = 0;

  // One base-rate sample: `f` runs once per oversampled sample, in time
  // order, and may keep state between calls.
  template <class F>
  float run(float x, F&& f) {
    if (factor == 2) {
      const auto [u0, u1] = stages[0].up(x);
      const float y0 = f(u0);
      const float y1 = f(u1);
      return stages[1].down(y0, y1);
    }
    if (factor == 4) {
      const std::array<float, 4> q = up4(x);
      return down4({f(q[0]), f(q[1]), f(q[2]), f(q[3])});
    }
    return f(x);
  }

  // The two halves of run at factor 4, for a caller that processes the four
  // oversampled samples of several oversamplers together: up4 gives them in
  // time order, down4 takes the processed four back to one base sample.
  std::array<float, 4> up4(float x) {
    if (short_second) {
      const float waited = lead[lead_position];
      lead[lead_position] = x;
      lead_position = lead_position + 1 == lead.size() ? 0 : lead_position + 1;
      return up4_through(short_stages[0], waited);
    }
    return up4_through(stages[2], x);
  }

  float down4(const std::array<float, 4>& y) {
    return short_second ? down4_through(short_stages[1], y) : down4_through(stages[3], y);
  }

  // Two oversamplers of one factor side by side: `f(a_sample, b_sample)`
  // answers the pair of processed samples, each side in its own time order,
  // so each comes out as its own run would give it.
  template <class F>
  static std::pair<float, float> run_pair(FxOversampler& a, FxOversampler& b, float xa, float xb, F&& f) {
    if (a.factor == 2) {
      const auto [ua0, ua1] = a.stages[0].up(xa);
      const auto [ub0, ub1] = b.stages[0].up(xb);
      const auto [ya0, yb0] = f(ua0, ub0);
      const auto [ya1, yb1] = f(ua1, ub1);
      return {a.stages[1].down(ya0, ya1), b.stages[1].down(yb0, yb1)};
    }
    if (a.factor == 4) {
      const std::array<float, 4> qa = a.up4(xa);
      const std::array<float, 4> qb = b.up4(xb);
      std::array<float, 4> ya{};
      std::array<float, 4> yb{};
      for (std::size_t k = 0; k < 4; ++k) std::tie(ya[k], yb[k]) = f(qa[k], qb[k]);
      return {a.down4(ya), b.down4(yb)};
    }
    return f(xa, xb);
  }

 private:
  template <class Stage>
  std::array<float, 4> up4_through(Stage& second, float x) {
    const auto [u0, u1] = stages[0].up(x);
    const auto [q0, q1] = second.up(u0);
    const auto [q2, q3] = second.up(u1);
    return {q0, q1, q2, q3};
  }

  template <class Stage>
  float down4_through(Stage& second, const std::array<float, 4>& y) {
    const float w0 = second.down(y[0], y[1]);
    const float w1 = second.down(y[2], y[3]);
    return stages[1].down(w0, w1);
  }
};

// Asked below 2 gives factor 1, below 4 gives 2, anything else 4; all
// histories zero. While exact_formulas is set the stages built sum in tap
// order and factor 4 runs its full second stage (the tests' reference).
FxOversampler fx_oversampler_new(std::uint32_t asked_factor);

}  // namespace engine
