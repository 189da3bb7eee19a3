/*
 * Checks the way from a source value to a row value in two stages. A route shapes, smooths and
 * scales its source, multiplies it by its depth and adds it to its target's sum in the plan; the
 * target then moves the base by that sum and writes to the layer, or to the drawn offsets in the
 * plan. The first tests call route_transfer directly with a local smoothing memory. The later ones
 * use XferRig, where targets are added before routes, and a pass is reset_accumulators, eval, then
 * apply; without the reset, sums of an earlier pass would carry on.
 */
#include "engine/pellam/pellam-mod/route_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/row_mod_info.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// Serves both as a bad input and, in the expected columns, as the mark for nothing written. NaN
// never equals itself, so the tests look for that mark with std::isnan.
constexpr float kXferTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kXferTestPeriod = 16.0f / 48000.0f;

CompiledRoute xfer_test_route(std::uint8_t curve = kRouteCurveLinear, std::uint8_t polarity = 0,
                              std::uint8_t mode = 0) {
  CompiledRoute route;
  route.curve = curve;
  route.polarity = polarity;
  route.mode = mode;
  return route;
}

MatrixTarget xfer_test_row_target(std::uint16_t row, float min, float max, ParamLaw law = ParamLaw::Linear) {
  MatrixTarget target;
  target.row = row;
  target.min = min;
  target.max = max;
  target.law = static_cast<std::uint8_t>(law);
  // The span is derived from the law and both ends, so those must not change on the returned
  // target. The tests set just discrete and sample_accurate afterwards, which the span does not
  // depend on.
  target.span = log2_span(target.law, min, max);
  return target;
}

// Owner a, point or stage b (0-based), c 1 for y or level.
MatrixTarget xfer_test_drawn_target(TargetKind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  MatrixTarget target;
  target.kind = kind;
  target.a = a;
  target.b = b;
  target.c = c;
  return target;
}

// A plan with hand-made compiled routes: the route functions read nothing
// else of it.
struct XferRig {
  // The index that add_target returns also picks the target's entry in target_state and
  // target_samples. The one from add_route picks the route's entry in route_values, route_hashes
  // and route_cache.
  ModPlan plan;
  CompiledRoutes routes;
  // Eight rows, which is what puts row 20 in RowPastTheLayerWritesNothing outside the layer.
  BankLayer layer{8};

  XferRig() { plan.sample_rate = 48000.0f; }

  std::size_t add_target(const MatrixTarget& target) {
    routes.targets.push_back(target);
    return routes.targets.size() - 1;
  }
  // The route is taken by value and its target field is overwritten here, so one prepared route
  // can be added several times for different targets.
  std::size_t add_route(CompiledRoute route, std::size_t target) {
    route.target = static_cast<std::uint16_t>(target);
    routes.routes.push_back(route);
    return routes.routes.size() - 1;
  }
  // Evaluates route r with the sound-wide smoothing entry.
  void eval(std::size_t r, const RouteInput& input, bool cache = false, float dt = kXferTestPeriod) {
    // The value and hash entries are handed over to be updated, so smoothing carries from one eval
    // of r to the next. The target's sum is not cleared here: two evals of the same route in one
    // pass contribute twice.
    eval_route(plan, routes, r, input, plan.route_values[r], plan.route_hashes[r], dt, cache);
  }
  void apply(std::size_t j, float base, bool spread = false) {
    apply_target(plan, routes.targets[j], j, base, layer, spread);
  }
};

RouteInput xfer_test_input(float source, float depth, bool bipolar = false) {
  RouteInput input;
  input.source = source;
  input.depth = depth;
  input.source_bipolar = bipolar;
  return input;
}

// x, s and v are the readings of the main source, the second source and the via. The flags tell
// which of them are bipolar; without its flag a reading counts as 0..1.
struct XferTransferCase {
  const char* what;
  std::uint8_t curve;
  std::uint8_t polarity;
  std::uint8_t mode;
  bool has_via;
  float via_amount;
  float x, s, v;
  std::uint32_t flags;
  float expected;
};

// Polarity 1 asks for -1..1 and polarity 0 for 0..1, so a source of the other kind is converted
// first: 0.75 becomes 2 * 0.75 - 1 = 0.5, and -0.5 becomes (-0.5 + 1) / 2 = 0.25. The curves then
// fit x * x for exp with the sign kept, 1 - (1 - x)^2 for log, x * x * (3 - 2x) for s, and 2x
// minus that for invs: at 0.25 s gives 0.15625 and invs 0.5 - 0.15625 = 0.34375.
TEST(RouteTransfer, PolarityCurvesMorphAndVia) {
  // Steps of n cut 0..1 into n equal parts but spread the outputs so that the last is 1: 0.7 * 4
  // falls in part 2, giving 2 / 3. In add mode the via scales by 1 - amount + amount * via, so via
  // 0 at amount 0.5 leaves half. In morph mode amount * via is the way from the first source to
  // the second: 0.2 + (0.6 - 0.2) * 0.5 = 0.4, with no scaling on top.
  const XferTransferCase cases[] = {
      {"unipolar 0.75 through bi", kRouteCurveLinear, 1, 0, false, 0, 0.75f, 0, 0, 0, 0.5f},
      {"bipolar -0.5 through uni", kRouteCurveLinear, 0, 0, false, 0, -0.5f, 0, 0, kSourceBipolar, 0.25f},
      {"bipolar -0.5 through bi", kRouteCurveLinear, 1, 0, false, 0, -0.5f, 0, 0, kSourceBipolar, -0.5f},
      {"unipolar 0.3 through uni", kRouteCurveLinear, 0, 0, false, 0, 0.3f, 0, 0, 0, 0.3f},
      {"exp keeps the sign", kRouteCurveExp, 1, 0, false, 0, -0.5f, 0, 0, kSourceBipolar, -0.25f},
      {"log", kRouteCurveLog, 0, 0, false, 0, 0.5f, 0, 0, 0, 0.75f},
      {"s", kRouteCurveS, 0, 0, false, 0, 0.25f, 0, 0, 0, 0.15625f},
      {"invs", kRouteCurveInvS, 0, 0, false, 0, 0.25f, 0, 0, 0, 0.34375f},
      {"steps4 at 0.7", kRouteCurveSteps4, 0, 0, false, 0, 0.7f, 0, 0, 0, 0.6666667f},
      {"steps4 at 0.99", kRouteCurveSteps4, 0, 0, false, 0, 0.99f, 0, 0, 0, 1.0f},
      {"steps8 below 0.875", kRouteCurveSteps8, 0, 0, false, 0, 0.874f, 0, 0, 0, 6.0f * 0.14285715f},
      {"steps8 at 0.875", kRouteCurveSteps8, 0, 0, false, 0, 0.875f, 0, 0, 0, 1.0f},
      {"unknown curve is linear", 42, 0, 0, false, 0, 0.4f, 0, 0, 0, 0.4f},
      {"input past 1 is limited", kRouteCurveExp, 1, 0, false, 0, -3.0f, 0, 0, kSourceBipolar, -1.0f},
      {"NaN source gives 0", kRouteCurveLog, 1, 0, false, 0, kXferTestNaN, 0, 0, kSourceBipolar, 0.0f},
      {"add, via 0 at amount 1 silences", kRouteCurveLinear, 0, 0, true, 1.0f, 0.8f, 0, 0.0f, 0, 0.0f},
      {"add, via 0 at amount 0.5 halves", kRouteCurveLinear, 0, 0, true, 0.5f, 0.8f, 0, 0.0f, 0, 0.4f},
      {"add, bipolar via -1 is 0", kRouteCurveLinear, 0, 0, true, 1.0f, 0.8f, 0, -1.0f, kViaBipolar, 0.0f},
      {"add, NaN via counts as 0", kRouteCurveLinear, 0, 0, true, 1.0f, 0.8f, 0, kXferTestNaN, 0, 0.0f},
      {"add, via above 1 is 1", kRouteCurveLinear, 0, 0, true, 1.0f, 0.8f, 0, 3.0f, 0, 0.8f},
      {"add, second source ignored", kRouteCurveLinear, 0, 0, false, 1.0f, 0.2f, 0.9f, 0, 0, 0.2f},
      {"morph without via ignores second", kRouteCurveLinear, 0, 1, false, 1.0f, 0.2f, 0.9f, 0, 0, 0.2f},
      {"morph, full via takes second", kRouteCurveLinear, 0, 1, true, 1.0f, 0.2f, 0.9f, 1.0f, 0, 0.9f},
      {"morph halfway, unscaled", kRouteCurveLinear, 0, 1, true, 0.5f, 0.2f, 0.6f, 1.0f, 0, 0.4f},
      {"morph, second made bipolar", kRouteCurveLinear, 1, 1, true, 1.0f, 0.5f, 0.25f, 1.0f, 0, -0.5f},
      {"morph, bipolar second kept", kRouteCurveLinear, 1, 1, true, 1.0f, 0.5f, -0.25f, 1.0f,
       kSecondBipolar, -0.25f},
      {"morph, bipolar via at 0 is half", kRouteCurveLinear, 0, 1, true, 1.0f, 0.2f, 0.6f, 0.0f, kViaBipolar,
       0.4f},
  };
  for (const XferTransferCase& c : cases) {
    CompiledRoute route = xfer_test_route(c.curve, c.polarity, c.mode);
    // The index tells that the route has a via at all; the via's reading comes in separately as
    // c.v.
    route.via = c.has_via ? std::uint8_t{24} : kNoSource;
    route.via_amount = c.via_amount;
    // Starts at 0 for each case and no reset is asked for, so the expected values also show that a
    // route with default smoothing times jumps straight to its output.
    float smoothing = 0.0f;
    const float y = route_transfer(route, c.x, c.s, c.v, c.flags, smoothing, false, kXferTestPeriod, {});
    EXPECT_NEAR(y, c.expected, 1e-6f) << c.what;
  }
}

TEST(RouteTransfer, DrawnCurve) {
  CompiledRoute route = xfer_test_route(kRouteCurveDrawn, 1);
  float smoothing = 0.0f;
  // Without points the curve is the identity.
  EXPECT_FLOAT_EQ(route_transfer(route, -0.3f, 0, 0, kSourceBipolar, smoothing, false, 0.0f, {}), -0.3f);

  // A line from 0 to 0.5, read by the size of the input with the sign put back afterwards: 0.5
  // gives 0.25 and -0.5 gives -0.25. The points cover 0..1 although the route is bipolar.
  const std::vector<CurvePoint> half = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}};
  EXPECT_FLOAT_EQ(route_transfer(route, 0.5f, 0, 0, kSourceBipolar, smoothing, false, 0.0f, half), 0.25f);
  EXPECT_FLOAT_EQ(route_transfer(route, -0.5f, 0, 0, kSourceBipolar, smoothing, false, 0.0f, half), -0.25f);
  // Levels beyond 0..1 are held to it.
  const std::vector<CurvePoint> wild = {{0.0f, -2.0f, 0.0f}, {0.5f, 3.0f, 0.0f}};
  // Input 0 sits on the first point, whose level -2 becomes 0. Input 0.8 lies past the last point
  // at 0.5 and takes that point's level, 3 held to 1.
  EXPECT_FLOAT_EQ(route_transfer(route, 0.0f, 0, 0, kSourceBipolar, smoothing, false, 0.0f, wild), 0.0f);
  EXPECT_FLOAT_EQ(route_transfer(route, 0.8f, 0, 0, kSourceBipolar, smoothing, false, 0.0f, wild), 1.0f);
}

// The times are seconds for a full unit, so one call may move the output by dt divided by the time
// for its direction, and a time of 0 means no limit. The memory is passed by reference and set by
// hand between the steps to choose the starting point.
TEST(RouteTransfer, RiseAndFallSmoothing) {
  CompiledRoute route = xfer_test_route();
  route.smooth_rise = 1.0f;
  route.smooth_fall = 0.0f;
  float smoothing = 0.0f;
  // One second to rise a full unit: 1/3000 per 16-sample period at 48 kHz.
  float previous = 0.0f;
  // Ten equal steps show that the rise is a straight ramp: a filter that closes a share of the gap
  // would take smaller steps as it came nearer.
  for (int i = 1; i <= 10; ++i) {
    const float y = route_transfer(route, 1.0f, 0, 0, 0, smoothing, false, kXferTestPeriod, {});
    EXPECT_NEAR(y - previous, 1.0f / 3000.0f, 1e-7f);
    EXPECT_EQ(smoothing, y);
    previous = y;
  }
  // Never past the input.
  smoothing = 0.9999f;
  // A full step from 0.9999 would land near 1.00023, so the last step has to be cut short at the
  // input.
  EXPECT_EQ(route_transfer(route, 1.0f, 0, 0, 0, smoothing, false, kXferTestPeriod, {}), 1.0f);
  // No fall time: a falling value jumps.
  smoothing = 0.5f;
  EXPECT_EQ(route_transfer(route, 0.1f, 0, 0, 0, smoothing, false, kXferTestPeriod, {}), 0.1f);

  // A fall time slows the fall alone.
  route.smooth_rise = 0.0f;
  route.smooth_fall = 0.5f;
  smoothing = 0.5f;
  // Half a second per unit doubles the step: (1 / 3000) / 0.5 = 1 / 1500.
  EXPECT_NEAR(route_transfer(route, 0.1f, 0, 0, 0, smoothing, false, kXferTestPeriod, {}), 0.5f - 1.0f / 1500.0f,
              1e-7f);
  smoothing = 0.2f;
  EXPECT_EQ(route_transfer(route, 0.9f, 0, 0, 0, smoothing, false, kXferTestPeriod, {}), 0.9f);
  // A reset starts from the new output and remembers it.
  smoothing = 0.5f;
  // The fall time of 0.5 still applies to this route, so without the reset the result would be
  // about 0.4993 instead of 0.1.
  EXPECT_EQ(route_transfer(route, 0.1f, 0, 0, 0, smoothing, true, kXferTestPeriod, {}), 0.1f);
  EXPECT_EQ(smoothing, 0.1f);

  // The smoothing runs before the via scaling: the memory holds the curve's
  // output, the result is scaled.
  route.smooth_fall = 0.0f;
  route.smooth_rise = 1.0f;
  route.via = 24;
  route.via_amount = 1.0f;
  smoothing = 0.0f;
  // The curve's output climbs one step to 1 / 3000 and the via at 0.5 halves the result alone.
  // Were the scaled value remembered, the via would be fed back into the next period's ramp.
  EXPECT_NEAR(route_transfer(route, 1.0f, 0, 0.5f, 0, smoothing, false, kXferTestPeriod, {}), 0.5f / 3000.0f, 1e-8f);
  EXPECT_NEAR(smoothing, 1.0f / 3000.0f, 1e-7f);
}

// The hash stored beside a smoothing value says which route that value belongs to. When the
// compiled routes change, an entry may come to hold another route, and gliding on from the old
// route's value would be wrong.
TEST(RouteEval, NewHashRestartsSmoothing) {
  XferRig rig;
  const std::size_t j = rig.add_target(xfer_test_row_target(0, 0.0f, 1.0f));
  CompiledRoute route = xfer_test_route();
  route.smooth_rise = 1.0f;
  route.hash = 7;
  const std::size_t r = rig.add_route(route, j);
  // The entry must already hold the route's hash, or the first eval would count as a new route and
  // start at 1 rather than one step above 0.
  rig.plan.route_hashes[r] = 7;
  rig.plan.route_values[r] = 0.0f;

  rig.eval(r, xfer_test_input(1.0f, 1.0f));
  EXPECT_NEAR(rig.plan.target_state[j].block_sum, 1.0f / 3000.0f, 1e-7f);
  EXPECT_EQ(rig.plan.route_hashes[r], 7u);

  // Another route in the same entry: starts from its own output.
  rig.routes.routes[r].hash = 8;
  reset_accumulators(rig.plan, rig.routes);
  rig.eval(r, xfer_test_input(1.0f, 1.0f));
  EXPECT_EQ(rig.plan.target_state[j].block_sum, 1.0f);
  EXPECT_EQ(rig.plan.route_hashes[r], 8u);
  // The restart has to store the new output along with the new hash, as the next eval with hash 8
  // smooths from this value.
  EXPECT_EQ(rig.plan.route_values[r], 1.0f);

  // Same hash again: smoothed from there.
  reset_accumulators(rig.plan, rig.routes);
  rig.eval(r, xfer_test_input(0.0f, 1.0f));
  EXPECT_EQ(rig.plan.target_state[j].block_sum, 0.0f);  // no fall time
}

TEST(RouteEval, DepthMotionAndCache) {
  XferRig rig;
  const std::size_t j = rig.add_target(xfer_test_row_target(0, 0.0f, 1.0f));
  CompiledRoute moved = xfer_test_route();
  moved.motion = true;
  const std::size_t a = rig.add_route(moved, j);
  const std::size_t b = rig.add_route(xfer_test_route(), j);

  // The results fit depth * (1 + motion) held to -1..1. Depth 0.4 at motion 1 gives 0.8, 0.75
  // gives 1.5 and is held to 1, and -0.8 at motion 0.5 gives -1.2 and is held to -1. Motion -1
  // silences the route, and a NaN depth counts as 0.
  struct Case {
    float motion;
    float depth;
    float expected;  // route a's contribution at output 1
  };
  for (const Case c : {Case{0.0f, 0.4f, 0.4f}, Case{1.0f, 0.4f, 0.8f}, Case{1.0f, 0.75f, 1.0f}, Case{-1.0f, 0.9f, 0.0f},
                       Case{0.5f, -0.8f, -1.0f}, Case{0.0f, kXferTestNaN, 0.0f}}) {
    rig.plan.motion = c.motion;
    reset_accumulators(rig.plan, rig.routes);
    rig.eval(a, xfer_test_input(1.0f, c.depth));
    EXPECT_FLOAT_EQ(rig.plan.target_state[j].block_sum, c.expected) << c.motion << " " << c.depth;
  }

  // A route without the motion flag ignores it; contributions add up.
  rig.plan.motion = 1.0f;
  reset_accumulators(rig.plan, rig.routes);
  rig.eval(a, xfer_test_input(1.0f, 0.25f));
  rig.eval(b, xfer_test_input(1.0f, 0.25f));
  // Route a brings 0.25 * 2 and route b, without the flag, a plain 0.25.
  EXPECT_FLOAT_EQ(rig.plan.target_state[j].block_sum, 0.75f);
  EXPECT_TRUE(rig.plan.target_state[j].block_touched);

  // Cached: every lane of the route's slot, the target left alone.
  reset_accumulators(rig.plan, rig.routes);
  rig.eval(b, xfer_test_input(0.5f, 0.5f), true);
  EXPECT_FALSE(rig.plan.target_state[j].block_touched);
  // A block-wide input has one value for the period, 0.5 * 0.5 = 0.25, yet all lanes are filled,
  // so that a reader of the cache need not know which kind of input made it.
  for (const float lane : rig.plan.route_cache[b]) EXPECT_EQ(lane, 0.25f);
}

// Target examples: a route's output times depth summed in control-position
// units and mapped back through the target's law.
struct XferTargetCase {
  // Each contribution is used as the depth of one eval whose output is 1, so the list gives
  // directly what is added to the target's sum.
  const char* what;
  float min, max;
  ParamLaw law;
  bool discrete;
  float base;
  std::vector<float> contributions;  // none: untouched
  float expected;                    // NaN: nothing written
};

TEST(ApplyTarget, BlockTargets) {
  // A linear base of 20 in 0..100 sits at position 0.2, so two halves reach 1.2 and are held to 1.
  // In the log range 100..400 half the way is 100 * 4^0.5 = 200. Discrete rows round halves away
  // from zero: in -10..10 position 0.5 + 0.125 is 2.5 and gives 3, while 0.5 + 0.124 is 2.48 and
  // gives 2.
  const XferTargetCase cases[] = {
      {"two halves from 20 clamp to the top", 0, 100, ParamLaw::Linear, false, 20.0f, {0.5f, 0.5f}, 100.0f},
      {"-0.3 from 20 clamps to the bottom", 0, 100, ParamLaw::Linear, false, 20.0f, {-0.3f}, 0.0f},
      {"a plain move", 0, 100, ParamLaw::Linear, false, 20.0f, {0.25f}, 45.0f},
      {"sum 0 keeps the base", 0, 100, ParamLaw::Log, false, 37.123457f, {0.25f, -0.25f}, 37.123457f},
      {"sum 0 keeps a log base", 20, 20000, ParamLaw::Log, false, 1234.5677f, {0.0f}, 1234.5677f},
      {"sum 0 clamps a base out of range", 0, 100, ParamLaw::Linear, false, 150.0f, {0.0f}, 100.0f},
      {"untouched writes nothing", 0, 100, ParamLaw::Linear, false, 20.0f, {}, kXferTestNaN},
      {"discrete, half away up", -10, 10, ParamLaw::Linear, true, 0.0f, {0.125f}, 3.0f},
      {"discrete, half away down", -10, 10, ParamLaw::Linear, true, 0.0f, {-0.125f}, -3.0f},
      {"discrete below half", -10, 10, ParamLaw::Linear, true, 0.0f, {0.124f}, 2.0f},
      {"discrete base rounded at sum 0", -10, 10, ParamLaw::Linear, true, 2.5f, {0.0f}, 3.0f},
      {"log law octave", 100, 400, ParamLaw::Log, false, 100.0f, {0.5f}, 200.0f},
      {"NaN depth counts as 0", 0, 100, ParamLaw::Linear, false, 20.0f, {kXferTestNaN}, 20.0f},
  };
  for (const XferTargetCase& c : cases) {
    XferRig rig;
    MatrixTarget target = xfer_test_row_target(3, c.min, c.max, c.law);
    target.discrete = c.discrete;
    const std::size_t j = rig.add_target(target);
    // Polarity 1 goes with the bipolar source of 1 below, so no conversion takes place and the
    // output is exactly 1.
    const std::size_t r = rig.add_route(xfer_test_route(kRouteCurveLinear, 1), j);
    reset_accumulators(rig.plan, rig.routes);
    for (const float contribution : c.contributions) {
      rig.eval(r, xfer_test_input(1.0f, contribution, true));
    }
    rig.apply(j, c.base);
    // Untouched differs from a sum of 0: with no eval the layer keeps NaN in the row and does not
    // list it, while a 0 or NaN contribution still touches the target and writes the base.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(rig.layer.values[3])) << c.what;
      EXPECT_TRUE(rig.layer.touched.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rig.layer.touched.size(), 1u) << c.what;
    EXPECT_EQ(rig.layer.touched[0], 3u) << c.what;
    // A single contribution of 0 must hand back the base itself. Going to a position and back
    // through the law could change its last bits, so a continuous base within its range is
    // compared bit for bit here; the other cases get a tolerance.
    if (c.contributions.size() == 1 && c.contributions[0] == 0.0f && c.min <= c.base && c.base <= c.max &&
        !c.discrete) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(rig.layer.values[3]), std::bit_cast<std::uint32_t>(c.base)) << c.what;
    } else {
      EXPECT_NEAR(rig.layer.values[3], c.expected, std::fabs(c.expected) * 1e-6f + 1e-5f) << c.what;
    }
  }
}

TEST(ApplyTarget, RowPastTheLayerWritesNothing) {
  XferRig rig;
  const std::size_t j = rig.add_target(xfer_test_row_target(20, 0, 1));
  const std::size_t r = rig.add_route(xfer_test_route(), j);
  reset_accumulators(rig.plan, rig.routes);
  // The target does get a sum of 0.5, so it is the row index alone that keeps apply from writing.
  rig.eval(r, xfer_test_input(1.0f, 0.5f));
  rig.apply(j, 0.0f);
  EXPECT_TRUE(rig.layer.touched.empty());
}

// With no per-sample input and no smoothing, every lane of a
// sample-accurate target takes what the same route gives a block target.
TEST(RouteEval, UnsmoothedBlockInputsFillEveryLaneAlike) {
  // The cases take in a plain source, a signed one through a curve, a morph with a second source,
  // and a NaN. In the first, with a unipolar via, the scale is 1 - 0.6 + 0.6 * 0.25 = 0.55, so
  // both targets should get 0.4 * 0.55 * -0.8 = -0.176.
  const struct {
    std::uint8_t curve;
    std::uint8_t polarity;
    std::uint8_t mode;
    float source;
    bool bipolar;
  } cases[] = {
      {kRouteCurveLinear, 0, 0, 0.4f, false}, {kRouteCurveExp, 1, 0, -0.7f, true},
      {kRouteCurveS, 1, 1, 0.3f, false},      {kRouteCurveSteps8, 0, 0, std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    XferRig rig;
    MatrixTarget lanes_target = xfer_test_row_target(0, 0.0f, 1.0f);
    lanes_target.sample_accurate = true;
    const std::size_t block_j = rig.add_target(xfer_test_row_target(1, 0.0f, 1.0f));
    const std::size_t lanes_j = rig.add_target(lanes_target);
    CompiledRoute route = xfer_test_route(c.curve, c.polarity, c.mode);
    route.via = 3;
    route.via_amount = 0.6f;
    // The same route is added twice, once for each target, so that each copy has its own smoothing
    // entry and the block result can serve as the reference for the lanes.
    const std::size_t block_r = rig.add_route(route, block_j);
    const std::size_t lanes_r = rig.add_route(route, lanes_j);
    RouteInput input = xfer_test_input(c.source, -0.8f, c.bipolar);
    input.second = 0.9f;
    input.via = 0.25f;
    reset_accumulators(rig.plan, rig.routes);
    rig.eval(block_r, input);
    rig.eval(lanes_r, input);
    const float want = rig.plan.target_state[block_j].block_sum;
    for (std::size_t i = 0; i < kControlPeriod; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(rig.plan.target_samples[lanes_j][i]), std::bit_cast<std::uint32_t>(want))
          << int{c.curve} << " lane " << i;
    }
    // The memories must agree too, or a route would start its next period from a different value
    // depending on the kind of target it feeds.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rig.plan.route_values[lanes_r]),
              std::bit_cast<std::uint32_t>(rig.plan.route_values[block_r]));
  }
}

// Every moved lane of a sample-accurate row is the row's value at its own
// control position, to the bit, whatever the law: positions inside, at and
// past the ends, at a log-off row's floor, and NaN.
TEST(ApplyTarget, SampleAccurateLanesTakeEachLanesOwnValue) {
  const MatrixTarget targets[] = {
      xfer_test_row_target(1, 0.0f, 100.0f),
      xfer_test_row_target(1, 20.0f, 20000.0f, ParamLaw::Log),
      xfer_test_row_target(1, 0.001f, 20.0f, ParamLaw::LogOff),
      xfer_test_row_target(1, 5.0f, 5.0f, ParamLaw::Log),
  };
  // One sum for each of the 16 lanes. None is exactly 0, because a lane with a 0 sum takes the
  // clamped base and not the value mapped from its position, which is what the test compares with.
  const float sums[] = {0.3f,  -0.3f, 0.7f, -2.0f, 2.0f, 1e-7f, -0.499f, 0.2f, std::numeric_limits<float>::quiet_NaN(),
                        0.05f, -0.05f, 0.9f, 0.011f, -0.8f, 0.123f, 0.6f};
  for (MatrixTarget target : targets) {
    SCOPED_TRACE(static_cast<int>(target.law));
    target.sample_accurate = true;
    XferRig rig;
    const std::size_t j = rig.add_target(target);
    const ParamLaw law = static_cast<ParamLaw>(target.law);
    for (const float base : {target.min, 0.5f * (target.min + target.max), target.max * 0.01f + target.min}) {
      reset_accumulators(rig.plan, rig.routes);
      rig.layer.clear();
      std::copy(std::begin(sums), std::end(sums), rig.plan.target_samples[j].begin());
      // The sums are planted without an eval, so the flag that eval would have set is set by hand;
      // it tells apply that the lanes hold something.
      rig.plan.target_state[j].samples_touched = true;
      rig.apply(j, base);
      ASSERT_EQ(rig.layer.sample_values.size(), 1u);
      // The position stays in double and each lane's float sum is added to it, in the same
      // precision as the code under test must use for the bits to match.
      const double u0 = plain_to_unit(law, base, target.min, target.max);
      for (std::size_t i = 0; i < kControlPeriod; ++i) {
        const float want = target_unit_to_plain(target, sums[i] + u0);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rig.layer.sample_values[0][i]), std::bit_cast<std::uint32_t>(want))
            << base << " lane " << i;
      }
    }
  }
}

TEST(ApplyTarget, SampleAccurateLanes) {
  XferRig rig;
  MatrixTarget target = xfer_test_row_target(2, 0.0f, 100.0f);
  target.sample_accurate = true;
  const std::size_t j = rig.add_target(target);
  const std::size_t r = rig.add_route(xfer_test_route(), j);

  ControlLanes source{};
  for (std::size_t i = 0; i < kControlPeriod; ++i) source[i] = i % 2 == 0 ? 0.0f : 0.5f;
  // The scalar source of 0 is not what counts here: the lanes set below take its place, and the
  // odd lanes would not move if it were used. The input keeps just a pointer, so source has to
  // outlive the evals, including the cached one at the end.
  RouteInput input = xfer_test_input(0.0f, 0.5f);
  input.source_lanes = &source;

  // 150 lies above the range, so its unmoved lanes come out at 100 and the moved ones cannot go
  // higher.
  for (const float base : {20.0f, 150.0f}) {
    reset_accumulators(rig.plan, rig.routes);
    rig.layer.clear();
    rig.eval(r, input);
    EXPECT_TRUE(rig.plan.target_state[j].samples_touched);
    EXPECT_FALSE(rig.plan.target_state[j].block_touched);
    rig.apply(j, base);
    ASSERT_EQ(rig.layer.sample_rows.size(), 1u);
    EXPECT_EQ(rig.layer.sample_rows[0], 2u);
    const ControlLanes& lanes = rig.layer.sample_values[0];
    const float clamped = std::min(base, 100.0f);
    for (std::size_t i = 0; i < kControlPeriod; ++i) {
      // Lanes with a 0 sum: the clamped base; the others moved by 0.25.
      const float expected = i % 2 == 0 ? clamped : std::min(base + 25.0f, 100.0f);
      EXPECT_FLOAT_EQ(lanes[i], expected) << base << " lane " << i;
    }
    // Code that reads one value per period gets the first lane for a sample-accurate row.
    EXPECT_EQ(rig.layer.values[2], lanes[0]);
  }

  // Per-sample smoothing: one sample's time step per lane, carried lane to
  // lane, and a block-wide value where an input has no lanes.
  rig.routes.routes[r].smooth_rise = 1.0f / 48000.0f * 16.0f;
  // The earlier evals have stored this route's hash in the entry, so the 0 planted here is taken
  // as its memory. A rise time of 16 samples then moves each lane by 1 / 16: lane 0 gives 0.0625
  // and lane 15 reaches 1.
  rig.plan.route_values[r] = 0.0f;
  reset_accumulators(rig.plan, rig.routes);
  rig.eval(r, xfer_test_input(1.0f, 1.0f));
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    EXPECT_NEAR(rig.plan.target_samples[j][i], static_cast<float>(i + 1) / 16.0f, 1e-5f) << i;
  }

  // Cached: the 16 outputs go to the route's slot.
  reset_accumulators(rig.plan, rig.routes);
  rig.routes.routes[r].smooth_rise = 0.0f;
  rig.eval(r, input, true);
  EXPECT_FALSE(rig.plan.target_state[j].samples_touched);
  for (std::size_t i = 0; i < kControlPeriod; ++i) EXPECT_EQ(rig.plan.route_cache[r][i], source[i] * 0.5f);
}

TEST(ApplyTarget, DrawnPointAndStageOffsets) {
  XferRig rig;
  // LFO 2's point 3 y, LFO 2's point 3 x, envelope 1's stage 1 time and
  // stage 2 level.
  const MatrixTarget point = xfer_test_drawn_target(TargetKind::LfoPoint, 1, 2, 1);
  const MatrixTarget point_x = xfer_test_drawn_target(TargetKind::LfoPoint, 1, 2, 0);
  const MatrixTarget time = xfer_test_drawn_target(TargetKind::EnvStage, 0, 0, 0);
  const MatrixTarget level = xfer_test_drawn_target(TargetKind::EnvStage, 0, 1, 1);
  const std::size_t jp = rig.add_target(point);
  const std::size_t jx = rig.add_target(point_x);
  const std::size_t jt = rig.add_target(time);
  const std::size_t jl = rig.add_target(level);
  // reset_accumulators finds the drawn offsets to clear through these lists, so a target has to be
  // entered here as well as in targets.
  rig.routes.lfo_point_targets[1] = {static_cast<std::uint16_t>(jp), static_cast<std::uint16_t>(jx)};
  rig.routes.env_stage_targets[0] = {static_cast<std::uint16_t>(jt), static_cast<std::uint16_t>(jl)};
  const std::size_t rp = rig.add_route(xfer_test_route(kRouteCurveLinear, 1), jp);
  const std::size_t rt = rig.add_route(xfer_test_route(kRouteCurveLinear, 1), jt);
  const std::size_t rl = rig.add_route(xfer_test_route(kRouteCurveLinear, 1), jl);
  // An offset no route names is none of the reset's business.
  rig.plan.lfo_points[1].dy[5] = 0.75f;

  reset_accumulators(rig.plan, rig.routes);
  rig.eval(rp, xfer_test_input(1.0f, 0.25f, true));
  rig.eval(rt, xfer_test_input(-1.0f, 0.5f, true));
  rig.eval(rl, xfer_test_input(0.5f, 0.2f, true));
  // With a base of 0 the sum itself is the offset: 1 * 0.25 for the point, -1 * 0.5 for the stage
  // time and 0.5 * 0.2 for the level. Target jx has no route and stays untouched.
  for (const std::size_t j : {jp, jx, jt, jl}) rig.apply(j, 0.0f);

  // A reference into the plan, as is stages below, so the checks after the second reset see the
  // cleared state.
  const LfoPointBlock& points = rig.plan.lfo_points[1];
  EXPECT_TRUE(points.live);
  EXPECT_EQ(points.dy[2], 0.25f);
  EXPECT_EQ(points.dx[2], 0.0f);  // untouched x target writes nothing
  EXPECT_FALSE(rig.plan.lfo_points[0].live);
  const EnvStageBlock& stages = rig.plan.env_stages[0];
  EXPECT_TRUE(stages.live);
  EXPECT_EQ(stages.time[0], -0.5f);
  EXPECT_FLOAT_EQ(stages.level[1], 0.1f);
  // Drawn targets write their offsets into the plan and must leave the layer's rows alone.
  EXPECT_TRUE(rig.layer.touched.empty());

  // The next pass starts from nothing for the listed points only.
  reset_accumulators(rig.plan, rig.routes);
  EXPECT_FALSE(points.live);
  EXPECT_FALSE(stages.live);
  EXPECT_EQ(points.dy[2], 0.0f);
  EXPECT_EQ(stages.time[0], 0.0f);
  EXPECT_EQ(stages.level[1], 0.0f);
  EXPECT_EQ(points.dy[5], 0.75f);
}

// Spread is a second sum that goes on top of the block sum and ends up in a list of its own in the
// layer. From base 20 in 0..100, a block sum of 0.2 and a spread of 0.1 give position 0.5 and so
// 50.
TEST(ApplyTarget, SpreadRule) {
  struct Case {
    const char* what;
    bool discrete;
    float block;  // NaN: block sum untouched
    float spread_sum;
    float base;
    float expected;  // NaN: no spread
  };
  const Case cases[] = {
      {"spread from the base", false, kXferTestNaN, 0.1f, 20.0f, 30.0f},
      {"spread after the block sum", false, 0.2f, 0.1f, 20.0f, 50.0f},
      {"spread clamped", false, 0.2f, 0.9f, 20.0f, 100.0f},
      {"zero spread keeps the base", false, kXferTestNaN, 0.0f, 20.0f, 20.0f},
      {"zero spread clamps a base out of range", false, kXferTestNaN, 0.0f, -5.0f, 0.0f},
      {"discrete targets get none", true, kXferTestNaN, 0.1f, 20.0f, kXferTestNaN},
  };
  for (const Case& c : cases) {
    XferRig rig;
    MatrixTarget target = xfer_test_row_target(1, 0.0f, 100.0f);
    target.discrete = c.discrete;
    const std::size_t j = rig.add_target(target);
    const std::size_t r = rig.add_route(xfer_test_route(kRouteCurveLinear, 1), j);
    reset_accumulators(rig.plan, rig.routes);
    if (!std::isnan(c.block)) rig.eval(r, xfer_test_input(1.0f, c.block, true));
    // Planted after the reset, which would clear it, and by hand because eval in this rig feeds
    // the block or sample sums.
    rig.plan.target_state[j].spread_sum = c.spread_sum;
    rig.plan.target_state[j].spread_touched = true;
    rig.apply(j, c.base, true);
    if (std::isnan(c.expected)) {
      EXPECT_EQ(rig.layer.spread_count, 0u) << c.what;
      continue;
    }
    ASSERT_EQ(rig.layer.spread_count, 1u) << c.what;
    EXPECT_EQ(rig.layer.spread[0].row, 1u) << c.what;
    EXPECT_NEAR(rig.layer.spread[0].value, c.expected, 1e-4f) << c.what;
  }

  // Only in the voice pass, and at most eight a period.
  XferRig rig;
  const std::size_t j = rig.add_target(xfer_test_row_target(1, 0.0f, 100.0f));
  rig.plan.target_state[j].spread_sum = 0.1f;
  rig.plan.target_state[j].spread_touched = true;
  rig.apply(j, 20.0f, false);
  EXPECT_EQ(rig.layer.spread_count, 0u);
  // The layer is not cleared between calls, so each apply adds another entry for the same row
  // until the list is full; the calls after that must leave the count as it is.
  for (int i = 0; i < 10; ++i) rig.apply(j, 20.0f, true);
  EXPECT_EQ(rig.layer.spread_count, kLayerSpreadCount);
  // Untouched spread sum: nothing.
  rig.layer.clear();
  rig.plan.target_state[j].spread_touched = false;
  rig.apply(j, 20.0f, true);
  EXPECT_EQ(rig.layer.spread_count, 0u);
}

TEST(ApplyTarget, PositionCacheHoldsOnlyTheSameBase) {
  XferRig rig;
  const std::size_t j = rig.add_target(xfer_test_row_target(0, 0.0f, 100.0f));
  const std::size_t r = rig.add_route(xfer_test_route(), j);
  rig.plan.compiled = std::make_unique<CompiledRoutes>();
  // One full pass with a sum of 0.1, so the result is the position used times 100, plus 10. That
  // lets the checks below tell a cached position from a fresh one.
  const auto move = [&](float base) {
    rig.layer.clear();
    reset_accumulators(rig.plan, rig.routes);
    rig.eval(r, xfer_test_input(1.0f, 0.1f));
    rig.apply(j, base);
    return rig.layer.values[0];
  };
  EXPECT_FLOAT_EQ(move(20.0f), 30.0f);
  TargetAccumulator& acc = rig.plan.target_state[j];
  EXPECT_TRUE(acc.cached_valid);
  EXPECT_EQ(acc.cached_base, 20.0f);
  EXPECT_DOUBLE_EQ(acc.cached_position, 0.2);

  // A stale position planted for the same base is believed ...
  acc.cached_position = 0.5;
  // A planted 0.5 gives 60 where the true position of 20 would give 30, which proves that the law
  // is not worked out again for an unchanged base.
  EXPECT_FLOAT_EQ(move(20.0f), 60.0f);
  // ... but not for a base one bit away, nor after an install.
  acc.cached_position = 0.5;
  EXPECT_NEAR(move(std::nextafter(20.0f, 21.0f)), 30.0f, 1e-4f);
  acc.cached_position = 0.5;
  rig.plan.install(std::make_unique<CompiledRoutes>());
  EXPECT_FALSE(acc.cached_valid);
  // The base equals the one of the last move, so the install is the sole reason for a fresh
  // position; had the cache survived, the planted 0.5 would give about 60.
  EXPECT_FLOAT_EQ(move(std::nextafter(20.0f, 21.0f)), 30.0f);
}

TEST(TargetUnitToPlain, MatchesTheLawOverASweep) {
  struct LawCase {
    ParamLaw law;
    float min, max;
  };
  const LawCase laws[] = {
      {ParamLaw::Linear, -100.0f, 100.0f}, {ParamLaw::Linear, 0.0f, 1.0f},   {ParamLaw::Log, 20.0f, 20000.0f},
      {ParamLaw::Log, 0.001f, 20.0f},      {ParamLaw::LogOff, 0.5f, 8000.0f}, {ParamLaw::Decibel, -144.0f, 6.0f},
      {ParamLaw::Decibel, -60.0f, 0.0f},   {ParamLaw::Log, 0.0f, 10.0f},      {ParamLaw::Log, 5.0f, 5.0f},
  };
  const auto ulps = [](float a, float b) {
    // Turns the float's bits into an integer that grows with its value, so that subtracting two
    // keys counts the floats between them. Negative floats have bits that run the other way and
    // are mirrored, which puts -0 and +0 both at 0. The key is 64 bits wide because a difference
    // across zero can overflow 32.
    const auto key = [](float f) {
      const std::int32_t i = std::bit_cast<std::int32_t>(f);
      return i < 0 ? std::int64_t{INT32_MIN} - i : std::int64_t{i};
    };
    return std::llabs(key(a) - key(b));
  };
  for (const LawCase& c : laws) {
    const MatrixTarget target = xfer_test_row_target(0, c.min, c.max, c.law);
    // Positions run from -0.02 to 1.02 in steps of 0.001, so both ends are passed and the holding
    // to the range is compared as well.
    for (int i = -20; i <= 1020; ++i) {
      const double p = i / 1000.0;
      const float expected = static_cast<float>(unit_to_plain(c.law, p, c.min, c.max));
      const float got = target_unit_to_plain(target, p);
      // The target version works with the span computed beforehand and may round differently from
      // unit_to_plain, hence two units in the last place and not equality.
      EXPECT_LE(ulps(got, expected), 2) << static_cast<int>(c.law) << " " << c.min << " " << p;
    }
  }
  // A NaN position gives the bottom of the range.
  for (const LawCase& c : {LawCase{ParamLaw::Linear, -100.0f, 100.0f}, LawCase{ParamLaw::Log, 20.0f, 20000.0f},
                           LawCase{ParamLaw::LogOff, 0.5f, 8000.0f}}) {
    EXPECT_EQ(target_unit_to_plain(xfer_test_row_target(0, c.min, c.max, c.law), std::nan("")), c.min);
  }
}

TEST(RouteEval, TransferAndTargetsAllocateNothing) {
  XferRig rig;
  MatrixTarget lanes = xfer_test_row_target(0, 0.0f, 100.0f);
  lanes.sample_accurate = true;
  const std::size_t j0 = rig.add_target(lanes);
  const std::size_t j1 = rig.add_target(xfer_test_row_target(1, 20.0f, 20000.0f, ParamLaw::Log));
  const std::size_t r0 = rig.add_route(xfer_test_route(kRouteCurveS, 1), j0);
  const std::size_t r1 = rig.add_route(xfer_test_route(kRouteCurveExp), j1);
  // Counting begins once the rig is built, as adding targets and routes grows vectors. There is no
  // warm-up pass, so the layer must have its storage from the start.
  engine::test::CountedHeapCalls heap;
  for (int i = 0; i < 10000; ++i) {
    rig.layer.clear();
    reset_accumulators(rig.plan, rig.routes);
    const float x = static_cast<float>(i % 100) / 100.0f;
    rig.eval(r0, xfer_test_input(x, 0.5f));
    rig.eval(r1, xfer_test_input(x, -0.5f));
    rig.apply(j0, 50.0f);
    // The base changes from one pass to the next, so the cached position does not fit and the log
    // law is worked out inside the counted loop.
    rig.apply(j1, 440.0f + x, true);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
