#pragma once
// One spring of the Norb44 console's spring tank: sixteen delay segments
// (eight out, eight back) with dispersion all-passes, a low-pass and a
// gain each. Built here with placeholder timing; the tank's configure
// replaces the timing, dispersion, damping and gains before the first sample.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

inline constexpr std::size_t kSpringSegments = 16;
inline constexpr std::size_t kSpringSectionsMax = 10;  // all-pass states per segment

struct SpringLine {
  // The sixteen segments' rings, each stride samples long, interleaved: the
  // segments' samples of ring place t sit together at t * 16 .. t * 16 + 15.
  // All segments read and write at one place, so a step touches two rows of
  // one cache line each and writes a third, where rings apart would touch
  // forty-eight lines a stride apart.
  std::vector<float> segment_samples;
  // section k of segment j at k * 16 + j
  std::array<double, kSpringSegments * kSpringSectionsMax> allpass_states{};
  // The same states in 32-bit floats, for the chains' fast form: four
  // chains to a vector register where the doubles take two.
  std::array<float, kSpringSegments * kSpringSectionsMax> allpass_states_float{};
  // The chains in doubles (the tests' reference) or in floats.
  bool exact = false;
  std::uint64_t stride = 0;  // a power of two
  std::uint64_t mask = 0;    // stride - 1
  std::array<double, kSpringSegments> lowpass_states{};
  std::array<double, kSpringSegments> current_gains{};
  std::array<double, kSpringSegments> target_gains{};
  std::uint64_t write_position = 0;
  double feedback = 0.0;  // segment 15's output inverted, into segment 0 next sample
  double segment_delay = 300.0;
  double allpass_coefficient = -0.6;
  double lowpass_coefficient = 0.5;
  std::uint64_t sections = 7;  // 2..10
  double output_gain = 1.0;
};

// The stride is the power of two at or above trunc(rate * 0.01875) + 64
// (1024 at 44.1 and 48 kHz). The tank holds its rate to [8000, 768000].
SpringLine line_trio_line_new(double sample_rate);

}  // namespace engine
