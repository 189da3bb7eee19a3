#pragma once
// Sines of phases that each advance by a fixed step a sample, as unit
// phasors turned by their step's angle every sample: four multiplies and two
// adds a lane instead of a library call. The turns' rounding would build up,
// so every Interval samples the owner sets each phasor again from the exact
// sine and cosine of its running phase (reseed_due says when), and the
// frequency stays the phase's own. The owner chooses the sine and cosine it
// reseeds from, and when the step's own sine and cosine are set.

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

template <std::size_t Lanes, std::uint32_t Interval>
struct ReseededPhasors {
  static_assert(Interval > 0);

  static constexpr std::array<double, Lanes> ones() {
    std::array<double, Lanes> a{};
    a.fill(1.0);
    return a;
  }

  std::array<double, Lanes> sine{};
  std::array<double, Lanes> cosine = ones();
  std::array<double, Lanes> step_sine{};
  std::array<double, Lanes> step_cosine = ones();
  std::uint32_t until_reseed = 0;  // samples left before the phasors are set again

  // Whether this sample is one whose phasors are to be set again from the
  // exact sine and cosine (the first, then every Interval-th); counts the
  // sample.
  bool reseed_due() {
    const bool due = until_reseed == 0;
    if (due) until_reseed = Interval;
    --until_reseed;
    return due;
  }

  // The first `count` lanes one step on.
  void turn(std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      const double turned_sine = sine[k] * step_cosine[k] + cosine[k] * step_sine[k];
      cosine[k] = cosine[k] * step_cosine[k] - sine[k] * step_sine[k];
      sine[k] = turned_sine;
    }
  }
};

}  // namespace engine
