/*
 * Checks the level a point curve gives at one position against hand-worked results. Between two
 * points the level follows a power of the distance covered, set by the left point's bend; outside
 * the points the end levels hold. The cases also cover non-finite positions and bends, and lists
 * of one point or none.
 */
#include "engine/pellam/pellam-mod/curve_eval.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pellam {
namespace {

constexpr float kCrvNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kCrvInf = std::numeric_limits<float>::infinity();

TEST(CurvePointsEval, LevelsTable) {
  const std::vector<CurvePoint> straight = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> slow = {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}};
  // A bend b gives the exponent 4^b: -1 takes the fourth root, so 0.5 becomes 0.8409, while 0.5
  // squares and 1 gives the fourth power.
  const std::vector<CurvePoint> quick = {{0.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> square = {{0.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> too_bent = {{0.0f, 0.0f, 3.0f}, {1.0f, 1.0f, 0.0f}};
  // The segment is 2 wide, so x = 0.5 lies a quarter of the way along and a straight line gives
  // 0.25.
  const std::vector<CurvePoint> nan_bend = {{0.0f, 0.0f, kCrvNaN}, {2.0f, 1.0f, 0.0f}};
  const std::vector<CurvePoint> peak = {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  const std::vector<CurvePoint> single = {{0.3f, 0.7f, 1.0f}};
  // At x = 0.8 the second segment is two thirds covered, and (2/3)^4 is the 16/81 in the table. A
  // NaN position reads the first level, -0.4.
  const std::vector<CurvePoint> offset = {{0.2f, -0.4f, 0.0f}, {0.6f, 0.8f, 1.0f}, {0.9f, 0.1f, 0.0f}};
  // Not produced by the compiler: the curve jumps where two points share x.
  const std::vector<CurvePoint> step = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.2f, 0.0f}, {0.5f, 0.8f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  // Without points x comes back unchanged and unlimited, so -4 stays -4.
  const std::vector<CurvePoint> none;

  const struct {
    const char* name;
    // A reference, so the point lists must outlive the table.
    const std::vector<CurvePoint>& points;
    float x;
    float want;
    float tolerance;
  } cases[] = {
      {"identity inside", straight, 0.3f, 0.3f, 0.0f},
      {"identity below", straight, -0.5f, 0.0f, 0.0f},
      {"identity above", straight, 1.5f, 1.0f, 0.0f},
      {"slow start", slow, 0.5f, 0.0625f, 0.0f},
      {"quick start", quick, 0.5f, 0.8408964f, 1e-6f},
      {"bend one half squares", square, 0.5f, 0.25f, 1e-7f},
      {"bend beyond 1 is 1", too_bent, 0.5f, 0.0625f, 0.0f},
      {"bend keeps the ends", slow, 1.0f, 1.0f, 0.0f},
      {"NaN bend is straight", nan_bend, 0.5f, 0.25f, 0.0f},
      {"three points at the middle", peak, 0.5f, 1.0f, 0.0f},
      {"three points down", peak, 0.75f, 0.5f, 0.0f},
      {"three points up", peak, 0.25f, 0.5f, 0.0f},
      {"before the first point", offset, 0.1f, -0.4f, 0.0f},
      {"after the last point", offset, 0.95f, 0.1f, 0.0f},
      {"minus infinity", offset, -kCrvInf, -0.4f, 0.0f},
      {"plus infinity", offset, kCrvInf, 0.1f, 0.0f},
      {"bent segment inside", offset, 0.8f, 0.8f + (0.1f - 0.8f) * (16.0f / 81.0f), 1e-6f},
      {"straight segment inside", offset, 0.4f, 0.2f, 1e-6f},
      {"NaN on a longer curve", offset, kCrvNaN, -0.4f, 0.0f},
      {"one point anywhere", single, -3.0f, 0.7f, 0.0f},
      {"one point, NaN", single, kCrvNaN, 0.7f, 0.0f},
      {"shared x jumps", step, 0.5f, 0.8f, 0.0f},
      {"no points", none, 0.37f, 0.37f, 0.0f},
      {"no points, outside", none, -4.0f, -4.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(curve_points_eval(c.points, c.x), c.want, c.tolerance) << c.name;
  }
}

}  // namespace
}  // namespace pellam
