#pragma once
// The Drawn filter: a magnitude response drawn as up to 64 points on a
// logarithmic axis from 20 Hz to 20 kHz, turned into a 64-tap minimum-phase
// kernel and convolved with the signal, blended with the dry signal by
// `variant`. The kernel is redesigned when the curve or the rate changes,
// on the audio thread, inside buffers the constructor made.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

inline constexpr std::size_t kDrawnTaps = 64;
inline constexpr std::size_t kDrawnPointLimit = 64;

class DrawnFilter final : public FilterUnit {
 public:
  // Flat (every point 1) with mix 1, so the kernel is the unit impulse. A
  // rate not above 0 builds for 48 kHz.
  explicit DrawnFilter(float sample_rate);

  // A new rate (above 0) redesigns the kernel; `variant` is the mix.
  void configure(const FilterSettings& settings) override;
  void reset() override;
  // As make_filter_unit leaves it: flat, with the factory settings' mix of
  // 0. Keeps the transform plan, which depends on nothing the unit changes.
  void renew() override;
  // The fm slice is not used.
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override;
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t tier) const override;
  // The first 64 values, each held to [0, 1] (NaN and the infinities read
  // as 1); no values give the flat response.
  void set_curve(std::span<const float> points) override;

  // The kernel, taps[j] weighing the input j samples ago.
  std::span<const float> taps() const { return taps_; }
  // The input memory, for tests that look for denormals.
  std::span<const float> history() const { return line_; }
  float rate() const { return rate_; }
  float mix() const { return mix_; }

 private:
  static constexpr std::size_t kDesignSize = 128;
  static constexpr std::size_t kChunk = 16;

  DrawnFilter(Fft plan, float sample_rate);

  void rebuild();
  // The kernel's output over 64 inputs in time order from `oldest`.
  float convolve(const float* oldest) const;

  Fft plan_;
  std::array<double, kDesignSize> work_re_{};
  std::array<double, kDesignSize> work_im_{};
  std::array<float, kDrawnTaps> taps_{};
  // The kernel back to front, so that it runs forward over the inputs.
  std::array<float, kDrawnTaps> reversed_{};
  // The last 63 inputs, oldest first, then room for one chunk of new ones:
  // a chunk is written once and read as plain runs, with no ring to wrap
  // and no store waiting to be read back on every sample.
  std::array<float, kDrawnTaps - 1 + kChunk> line_{};
  std::array<float, kDrawnPointLimit> points_{};
  std::size_t count_ = 0;
  float rate_ = 48000.0f;
  float mix_ = 1.0f;
  float built_rate_;
};

}  // namespace pellam
