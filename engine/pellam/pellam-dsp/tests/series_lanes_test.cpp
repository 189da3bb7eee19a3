#include "engine/pellam/pellam-dsp/series_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

// Values where a lane could part from the one-value routine: the clamps,
// NaN and the infinities, the huge turns with no fraction left, and
// ordinary values of both signs.
constexpr double kLanesInf = std::numeric_limits<double>::infinity();
constexpr double kLanesNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::array<double, 32> kLanesInputs = {
    0.0,     -0.0,      0.5,       -0.5,       1.0,        -1.0,   0.25,    0.75,
    -7.2134752, 3.999999, 1023.0,  1023.5,     -1022.0,    -1030.0, 2000.0, kLanesNaN,
    kLanesInf, -kLanesInf, 4e15,   -4e15,      3.9e15,     1e-300, -1e-300, 12.345,
    -8.125,  0.33333333, 0.9999999, 100.3,     -55.55,     7.0,    1e9 + 0.25, -1.4426950408889634,
};

TEST(SeriesLanes, EveryLaneHasTheBitsOfTheOneValueRoutine) {
  std::array<double, 32> power{};
  exp2_series_lanes(kLanesInputs, power);
  std::array<float, 32> turns{};
  for (std::size_t l = 0; l < turns.size(); ++l) turns[l] = static_cast<float>(kLanesInputs[l]);
  std::array<float, 32> sines{};
  sin_turns_f32_lanes(turns, sines);
  for (std::size_t l = 0; l < kLanesInputs.size(); ++l) {
    SCOPED_TRACE(kLanesInputs[l]);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(power[l]), std::bit_cast<std::uint64_t>(exp2_series(kLanesInputs[l])));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sines[l]), std::bit_cast<std::uint32_t>(sin_turns_f32(turns[l])));
  }
}

}  // namespace
}  // namespace pellam
