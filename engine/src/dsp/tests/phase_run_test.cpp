#include "engine/src/dsp/phase_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
namespace {

// One step as a phase clock takes it: add, and wrap into [0, 1).
double single_step(double phase, double increment) {
  phase += increment;
  if (phase >= 1.0) phase -= std::floor(phase);
  return phase;
}

// `steps` steps asked for in chunks, as an owner of a clock walks them: in
// runs where phase_run takes some and one at a time where it takes none;
// every phase landed on is kept. The reference (`singles`) lands on the
// same counts of steps by taking each of them one at a time.
std::vector<double> landings(double phase, double increment, std::size_t steps, std::size_t chunk, bool singles) {
  std::vector<double> landed;
  while (steps > 0) {
    const std::size_t asked = std::min(chunk, steps);
    const PhaseRun run = phase_run(phase, increment, asked);
    EXPECT_LE(run.steps, asked);
    const std::size_t count = run.steps == 0 ? 1 : run.steps;
    if (singles || run.steps == 0) {
      for (std::size_t i = 0; i < count; ++i) phase = single_step(phase, increment);
    } else {
      phase = run.phase;
    }
    steps -= count;
    landed.push_back(phase);
  }
  return landed;
}

// Runs land bit for bit on the phase of the same number of single steps,
// over the LFO rates a panel reaches at the host rates, increments whose
// remainder on a grid is exactly half a spacing (the ties), increments too
// small to move the phase and too large to fit a run, from phases at rest,
// just below a power of two and just below 1, for a minute of blocks.
TEST(PhaseRun, RunsLandWhereTheSingleStepsWould) {
  const double tie = 0x1p-53 * 3.5;  // a tie on [0.5, 1)
  const std::vector<double> increments = {
      5.0 / 48000.0, 0.05 / 48000.0, 40.0 / 48000.0, 50.0 / 44100.0, 4.1 / 96000.0, 0.1 / 192000.0,
      1.0 / 3.0,     tie,            tie * 0.5,      0x1p-54,        0x1p-60,       0.0,
      0.999,         0.5,            0x1p-20 + 0x1p-73,
  };
  const std::vector<double> starts = {0.0, 1e-300, 0.25, std::nextafter(0.5, 0.0), std::nextafter(1.0, 0.0), 0.6180339887};
  for (const double increment : increments) {
    for (const double start : starts) {
      const std::size_t steps = 48000 * 2;
      const std::vector<double> runs = landings(start, increment, steps, 256, false);
      const std::vector<double> singles = landings(start, increment, steps, 256, true);
      ASSERT_EQ(runs.size(), singles.size()) << increment << " from " << start;
      for (std::size_t k = 0; k < runs.size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(runs[k]), std::bit_cast<std::uint64_t>(singles[k]))
            << "increment " << increment << " from " << start << ", landing " << k;
      }
    }
  }
}

// The runs are the point: at a slow LFO a 256-sample block is one run
// almost every time, and a tie or a phase at rest is left to single steps.
TEST(PhaseRun, ABlockIsOneRunAwayFromTheEdgesAndTiesStepOneByOne) {
  const double increment = 5.0 / 48000.0;
  EXPECT_EQ(phase_run(0.6, increment, 256).steps, 256u);
  EXPECT_EQ(phase_run(0.3, increment, 256).steps, 256u);
  // Up to the step that would reach 0.5, and none from just below it.
  const PhaseRun edge = phase_run(0.49, increment, 256);
  EXPECT_GT(edge.steps, 90u);
  EXPECT_LT(edge.phase, 0.5);
  EXPECT_GE(edge.phase + increment, 0.5);
  EXPECT_EQ(phase_run(std::nextafter(0.5, 0.0), increment, 256).steps, 0u);
  EXPECT_EQ(phase_run(0.75, 0x1p-53 * 3.5, 256).steps, 0u);
  EXPECT_EQ(phase_run(0.0, increment, 256).steps, 0u);
  // An increment that rounds away on the phase's grid leaves it where it is.
  const PhaseRun still = phase_run(0.75, 0x1p-55, 256);
  EXPECT_EQ(still.steps, 256u);
  EXPECT_EQ(still.phase, 0.75);
}

}  // namespace
}  // namespace engine
