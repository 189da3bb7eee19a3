#include "engine/pellam/pellam-fx/biquad_section.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace pellam {
namespace {

constexpr double kSectionDoubleMax = std::numeric_limits<double>::max();
constexpr double kSectionNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSectionInf = std::numeric_limits<double>::infinity();

// With b0 = a1 = a2 = 0 one step from clear states leaves s1 = b1·x and
// s2 = b2·x, so each case writes the state it names.
TEST(BiquadSection, NewStatesOutsideTheNormalRangeBecomeZero) {
  const struct {
    const char* name;
    float x;
    double b;
    double want;
  } cases[] = {
      {"ordinary value kept", 1.0f, 0.5, 0.5},
      {"1e-200 kept", 1.0f, 1e-200, 1e-200},
      {"just below 1e-200 dropped", 1.0f, 9.99e-201, 0.0},
      {"negative tiny dropped", 1.0f, -1e-250, 0.0},
      {"subnormal dropped", 1.0f, 4e-320, 0.0},
      {"largest finite kept", 1.0f, kSectionDoubleMax, kSectionDoubleMax},
      {"overflow to infinity dropped", 1e30f, 1e300, 0.0},
      {"infinite coefficient dropped", 1.0f, -kSectionInf, 0.0},
      {"NaN dropped", 1.0f, kSectionNaN, 0.0},
      {"NaN input dropped", std::numeric_limits<float>::quiet_NaN(), 1.0, 0.0},
  };
  for (const auto& c : cases) {
    BiquadSection section;
    section.coeffs = BiquadCoeffs{0.0, c.b, c.b, 0.0, 0.0};
    section.run(c.x);
    EXPECT_EQ(section.s1, c.want) << c.name;
    EXPECT_EQ(section.s2, c.want) << c.name;
  }
}

// With b0 = 0 the output is the old s1: each case puts the value there.
TEST(BiquadSection, OutputIsRoundedTo32BitsAndFlushed) {
  const struct {
    const char* name;
    double s1;
    float want;
  } cases[] = {
      {"rounded to the nearest f32", 1.0 + 1e-12, 1.0f},
      {"1e-30 kept", 1e-30, 1e-30f},
      {"below 1e-30 dropped", 9e-31, 0.0f},
      {"largest f32 kept", std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
      {"beyond the f32 range dropped", 1e39, 0.0f},
      {"negative beyond the f32 range dropped", -1e300, 0.0f},
      {"infinity dropped", kSectionInf, 0.0f},
      {"NaN dropped", kSectionNaN, 0.0f},
  };
  for (const auto& c : cases) {
    BiquadSection section;
    section.coeffs = BiquadCoeffs{0.0, 0.0, 0.0, 0.0, 0.0};
    section.s1 = c.s1;
    EXPECT_EQ(section.run(0.0f), c.want) << c.name;
  }
}

// A cascade hands each next section the rounded output: the result is the
// 64-bit recurrence per section with an f32 value between them, and not the
// one that keeps 64 bits throughout.
TEST(BiquadSection, CascadeSeesTheRoundedValueBetweenSections) {
  const BiquadCoeffs first{0.3, -0.21, 0.17, -1.1, 0.42};
  const BiquadCoeffs second{1.0 / 3.0, 0.5, -0.123, 0.6, 0.2};
  BiquadSection a{first};
  BiquadSection b{second};

  struct Reference {
    BiquadCoeffs k;
    double s1 = 0.0;
    double s2 = 0.0;
    double step(double x) {
      const double y = k.b0 * x + s1;
      s1 = k.b1 * x - k.a1 * y + s2;
      s2 = k.b2 * x - k.a2 * y;
      return y;
    }
  };
  Reference rounded_a{first};
  Reference rounded_b{second};
  Reference wide_a{first};
  Reference wide_b{second};

  std::size_t differs_from_wide = 0;
  unsigned seed = 5;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const float got = b.run(a.run(x));
    const auto between = static_cast<float>(rounded_a.step(x));
    const auto want = static_cast<float>(rounded_b.step(between));
    ASSERT_EQ(got, want) << "sample " << i;
    if (static_cast<float>(wide_b.step(wide_a.step(x))) != got) ++differs_from_wide;
  }
  EXPECT_GT(differs_from_wide, 0u);
}

}  // namespace
}  // namespace pellam
