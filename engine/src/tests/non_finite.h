#pragma once
// The values no input may be taken as: the tests feed them and expect the
// code to refuse them or stay finite.

#include <limits>

namespace engine::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace engine::test
