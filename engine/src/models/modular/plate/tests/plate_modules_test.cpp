/*
 * Drives the touch plate and the low-pass gate one sample at a time over small local arrays and
 * checks their outputs and states. Rig shapes the arrays into a ModuleIo, while Touch and Gate
 * join it to a state and a rate, so one tick carries on from the last. The plate's tests work
 * through threshold, key pad, hold, glide and pulse; the gate's check the level directly and the
 * filter by its answer to a sine or a steady input.
 */
#include "engine/src/models/modular/plate/plate_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace engine {
namespace {

namespace touch = plate_touch_port;
namespace lpg = plate_lpg_port;

// A handy rate for the cases below: 5 ms is a whole 240 samples and 0.01 s is 480.
constexpr double kRate = 48000.0;

// One module's inputs, parameters and outputs over local arrays, shaped
// as the render shapes them for the kind.
template <std::size_t Params, std::size_t Outs>
struct Rig {
  std::array<double, 2> in{};
  std::array<std::uint8_t, 2> connected{};
  std::array<double, Params> param{};
  std::array<std::uint8_t, Params> has{};
  std::array<double, Outs> out{};
  // How many of the two inputs the module appears to have; cases lower it to see that a missing
  // input is left unread.
  std::size_t inputs = 2;

  // The value and its flag go together, so that a parameter set to 0 still differs from one never
  // set.
  void set(std::size_t name, double value) {
    param[name] = value;
    has[name] = 1;
  }
  void feed(std::size_t port, double value) {
    in[port] = value;
    connected[port] = 1;
  }
  // The spans point into this rig, so the result must not outlive it. Building it anew for each
  // tick also lets a copied rig refer to its own arrays.
  ModuleIo io() {
    ModuleIo io;
    io.in = std::span<const double>(in.data(), inputs);
    io.connected = std::span<const std::uint8_t>(connected.data(), inputs);
    io.param = param;
    io.has = has;
    io.slot_count = Params;
    io.out = out;
    return io;
  }
};

using TouchRig = Rig<15, 10>;
using LpgRig = Rig<4, 1>;

// The gate starts off, so only the pressure parameters touch pads until a test raises it.
struct Touch {
  PlateTouchState state;
  TouchRig rig;
  double rate = kRate;
  double note = 60.0;
  double gate = 0.0;
  void tick() { plate_touch_tick(state, rate, rig.io(), note, gate); }
};

TEST(PlateTouch, SensitivitySetsTheTouchThreshold) {
  struct Case {
    double sens;
    double pressure;
    bool touched;
  };
  // The threshold is 0.6 - 0.5 * sens with sens held to 0..1, so 0.5 gives 0.35.
  const Case cases[] = {
      {1.0, 0.1001, true},  {1.0, 0.0999, false},  // threshold 0.1
      {0.0, 0.6001, true},  {0.0, 0.5999, false},  // threshold 0.6
      {0.0, 0.6, false},                           // strictly above
      {0.5, 0.3501, true},  {0.5, 0.3499, false},
      {2.0, 0.1001, true},  {2.0, 0.0999, false},  // sensitivity held to 0..1
      {-1.0, 0.6001, true}, {-1.0, 0.5999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sens " << c.sens << " pressure " << c.pressure);
    Touch t;
    t.rig.set(touch::param::kSens, c.sens);
    t.rig.set(touch::param::kP1 + 2, c.pressure);
    // A pad gives twice its voltage parameter, hence the 0.6 expected below.
    t.rig.set(touch::param::kV1 + 2, 0.3);
    t.tick();
    EXPECT_EQ(t.rig.out[touch::out::kO3], c.touched ? 0.6 : 0.0);
    EXPECT_EQ(t.rig.out[touch::out::kGat], c.touched ? 1.0 : 0.0);
    EXPECT_EQ(t.rig.out[touch::out::kPls], c.touched ? 1.0 : 0.0);
    // The pressure output ignores the threshold: it shows a press too light to count as a touch.
    EXPECT_EQ(t.rig.out[touch::out::kPrs], c.pressure);
  }
}

TEST(PlateTouch, AHeldKeyPressesThePadOfItsNote) {
  struct Case {
    double note;
    double gate;
    int pad;  // -1: none
  };
  // The note is rounded and then taken modulo 6, with negative remainders wrapped: 65.5 becomes 66
  // and pad 0, and -1 becomes pad 5. A gate of 0.4 is not above 0.5 and presses nothing.
  const Case cases[] = {
      {59.0, 1.0, 5}, {60.0, 1.0, 0}, {61.0, 1.0, 1}, {65.0, 1.0, 5}, {66.0, 1.0, 0},
      {54.0, 1.0, 0}, {53.0, 1.0, 5}, {0.0, 1.0, 0},  {-1.0, 1.0, 5}, {59.6, 1.0, 0},
      {60.4, 1.0, 0}, {65.5, 1.0, 0}, {64.5, 1.0, 5}, {60.0, 0.0, -1}, {59.0, 0.4, -1},
      {std::numeric_limits<double>::quiet_NaN(), 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << " gate " << c.gate);
    // Goes through plate_state_new and plate_module_tick, so the context's note and gate are also
    // shown to reach the plate.
    PlateDsp state = plate_state_new(ModuleKind::PlateTouch);
    TouchRig rig;
    // A different voltage for each pad, so the outputs tell which one was pressed.
    for (std::size_t i = 0; i < kPlatePads; ++i) rig.set(touch::param::kV1 + i, 0.1 * static_cast<double>(i + 1));
    SampleContext context;
    context.sample_rate = kRate;
    context.note = c.note;
    context.gate = c.gate;
    plate_module_tick(ModuleKind::PlateTouch, state, rig.io(), context);
    for (std::size_t i = 0; i < kPlatePads; ++i) {
      const double expected = static_cast<int>(i) == c.pad ? 0.2 * static_cast<double>(i + 1) : 0.0;
      EXPECT_DOUBLE_EQ(rig.out[touch::out::kO1 + i], expected) << "pad " << i;
    }
    // No pressure parameter is set, so the key alone accounts for the full 1.0.
    EXPECT_EQ(rig.out[touch::out::kPrs], c.pad >= 0 ? 1.0 : 0.0);
    EXPECT_EQ(rig.out[touch::out::kGat], c.pad >= 0 ? 1.0 : 0.0);
  }
}

TEST(PlateTouch, AnotherNoteOnTheSameStatePressesItsOwnPad) {
  // The pad is kept for the note it was found for: a new note must move it.
  Touch t;
  for (std::size_t i = 0; i < kPlatePads; ++i) t.rig.set(touch::param::kV1 + i, 0.1 * static_cast<double>(i + 1));
  t.gate = 1.0;
  // The repeated 60 takes the kept pad. 67 follows 61 on the same pad 1, and 64.4 rounds to 64 and
  // pad 4.
  const struct {
    double note;
    std::size_t pad;
  } cases[] = {{60.0, 0}, {60.0, 0}, {61.0, 1}, {67.0, 1}, {59.0, 5}, {64.4, 4}, {62.0, 2}};
  for (const auto& c : cases) {
    t.note = c.note;
    t.tick();
    for (std::size_t i = 0; i < kPlatePads; ++i) {
      // Nothing is holding, so the pad of the previous note must also have gone back to 0.
      EXPECT_EQ(t.rig.out[touch::out::kO1 + i] != 0.0, i == c.pad) << "note " << c.note << " pad " << i;
    }
  }
}

TEST(PlateTouch, NotesAtTheEndsOfTheRangePressOnePad) {
  // These saturate at the ends of the 64-bit range, where taking 60 off the lowest value would
  // overflow. Only the count of pressed pads is fixed here, not which pad it is.
  for (const double note : {1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    Touch t;
    for (std::size_t i = 0; i < kPlatePads; ++i) t.rig.set(touch::param::kV1 + i, 1.0);
    t.note = note;
    t.gate = 1.0;
    t.tick();
    int lit = 0;
    for (std::size_t i = 0; i < kPlatePads; ++i) lit += t.rig.out[touch::out::kO1 + i] == 2.0 ? 1 : 0;
    EXPECT_EQ(lit, 1) << "note " << note;
  }
}

TEST(PlateTouch, ReleasedPadsHoldByModeOrHoldInput) {
  struct Case {
    double mode;
    double hld;
    std::size_t inputs;
    bool holds;
  };
  // The two limits differ at 0.5: as a mode it holds, as a hold input it does not. The hold input
  // still works when it is the only one, and the mode needs no input at all.
  const Case cases[] = {
      {0.0, 0.0, 2, false}, {1.0, 0.0, 2, true},  {0.5, 0.0, 2, true},  {0.49, 0.0, 2, false},
      {0.0, 0.6, 2, true},  {0.0, 0.5, 2, false}, {0.0, 1.0, 1, true},  {0.0, 1.0, 0, false},
      {1.0, 0.0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " hld " << c.hld << " inputs " << c.inputs);
    Touch t;
    t.rig.inputs = c.inputs;
    t.rig.set(touch::param::kMode, c.mode);
    t.rig.feed(touch::in::kHld, c.hld);
    t.rig.set(touch::param::kV1 + 1, 0.35);
    t.rig.set(touch::param::kV1 + 4, 0.25);
    t.rig.set(touch::param::kP1 + 1, 1.0);
    t.tick();
    // The later steps look for this same voltage, so they mean nothing unless the first touch gave
    // it.
    ASSERT_EQ(t.rig.out[touch::out::kO2], 0.7);

    // Another pad touched while the first is released, then both released.
    t.rig.set(touch::param::kP1 + 1, 0.0);
    t.rig.set(touch::param::kP1 + 4, 1.0);
    t.tick();
    // Holding goes pad by pad: a touch elsewhere neither clears nor changes the released pad's
    // voltage.
    EXPECT_EQ(t.rig.out[touch::out::kO2], c.holds ? 0.7 : 0.0);
    EXPECT_EQ(t.rig.out[touch::out::kO5], 0.5);
    t.rig.set(touch::param::kP1 + 4, 0.0);
    t.tick();
    EXPECT_EQ(t.rig.out[touch::out::kO2], c.holds ? 0.7 : 0.0);
    EXPECT_EQ(t.rig.out[touch::out::kO5], c.holds ? 0.5 : 0.0);
    // Pads never touched hold nothing, and a held pad is no touch.
    EXPECT_EQ(t.rig.out[touch::out::kO1], 0.0);
    EXPECT_EQ(t.rig.out[touch::out::kGat], 0.0);
  }
}

TEST(PlateTouch, SumGlidesTowardsThePads) {
  struct Case {
    double glide;
    double gld;
    std::size_t inputs;
    double rate;
    // The share of the remaining distance the sum covers in one sample, 1 - exp(-1 / (seconds *
    // rate)).
    double coefficient;
  };
  // A glide of 1e-6 s is 0.048 samples, which is raised to one, giving about 0.632 and not a jump.
  const double one_sample = 1.0 - std::exp(-1.0);
  // Three rows reach the same 480 samples: 0.01 s directly, 0.025 V * 0.4 = 0.01 s, and 0.005 s +
  // 0.0125 V * 0.4.
  const Case cases[] = {
      {0.0, 0.0, 2, kRate, 1.0},
      {0.01, 0.0, 2, kRate, 1.0 - std::exp(-1.0 / 480.0)},
      {0.0, 0.025, 2, kRate, 1.0 - std::exp(-1.0 / 480.0)},  // 0.4 s per volt
      {0.005, 0.0125, 2, kRate, 1.0 - std::exp(-1.0 / 480.0)},
      {0.0, -1.0, 2, kRate, 1.0},      // a negative glide input adds nothing
      {0.0, 0.025, 1, kRate, 1.0},     // nor one the module lacks
      {-0.5, 0.0, 2, kRate, 1.0},      // the time is at least 0
      {0.001, 0.0, 2, 44100.0, 1.0 - std::exp(-1.0 / 44.1)},
      {1e-6, 0.0, 2, kRate, one_sample},  // at least one sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "glide " << c.glide << " gld " << c.gld << " inputs " << c.inputs);
    Touch t;
    t.rate = c.rate;
    t.rig.inputs = c.inputs;
    t.rig.set(touch::param::kGlide, c.glide);
    t.rig.feed(touch::in::kGld, c.gld);
    t.rig.set(touch::param::kV1, 0.5);
    t.rig.set(touch::param::kV1 + 3, 0.25);
    t.rig.set(touch::param::kP1, 1.0);
    t.rig.set(touch::param::kP1 + 3, 1.0);
    t.tick();  // pads total 1.5
    EXPECT_NEAR(t.rig.out[touch::out::kSum], 1.5 * c.coefficient, 1e-12);
    t.tick();
    // The second sample starts from the sum kept in the state and covers the same share of what is
    // left.
    const double after_two = 1.5 * c.coefficient + (1.5 - 1.5 * c.coefficient) * c.coefficient;
    EXPECT_NEAR(t.rig.out[touch::out::kSum], after_two, 1e-12);
  }
}

TEST(PlateTouch, PressureIsTheLargestPad) {
  struct Case {
    std::array<double, kPlatePads> pressures;
    double prs;
  };
  // Pressures are held to 0..1 before the largest is taken, so a row of negatives gives 0 and 3.0
  // gives 1.
  const Case cases[] = {
      {{0.2, 0.7, 0.3, 0.0, 0.1, 0.05}, 0.7},
      {{0.0, 0.0, 0.0, 0.0, 0.0, 0.4}, 0.4},
      {{-0.5, -0.2, -1.0, -0.3, -0.9, -0.1}, 0.0},
      {{0.2, 3.0, 0.0, 0.0, 0.0, 0.0}, 1.0},
  };
  for (const Case& c : cases) {
    Touch t;
    for (std::size_t i = 0; i < kPlatePads; ++i) t.rig.set(touch::param::kP1 + i, c.pressures[i]);
    t.tick();
    EXPECT_EQ(t.rig.out[touch::out::kPrs], c.prs);
  }
}

// Samples from the first of a touch with pls at 1, and whether they all
// come first.
struct PulseRun {
  int high = 0;
  bool at_start = true;
};

// Holds the first pad down for the whole run. The pad must be released on the sample before, or
// there is no new touch and no new pulse.
PulseRun plate_pulse_run(Touch& t, int samples) {
  PulseRun run;
  t.rig.set(touch::param::kP1, 1.0);
  for (int n = 0; n < samples; ++n) {
    t.tick();
    if (t.rig.out[touch::out::kPls] == 1.0) {
      // While no low sample has come, the count of high ones equals n; a high sample after a gap
      // finds it smaller.
      if (run.high != n) run.at_start = false;
      ++run.high;
    }
    EXPECT_EQ(t.rig.out[touch::out::kGat], 1.0);
  }
  return run;
}

TEST(PlateTouch, ANewTouchGivesAFiveMillisecondPulse) {
  Touch t;
  // A full second with the pad held, long enough to show that the pulse does not repeat.
  PulseRun run = plate_pulse_run(t, 48000);
  EXPECT_EQ(run.high, 240);
  EXPECT_TRUE(run.at_start);

  // Released for a sample, then touched again: a new pulse.
  t.rig.set(touch::param::kP1, 0.0);
  // One sample without a touch is enough to clear state.touched, which the next pulse depends on.
  t.tick();
  EXPECT_EQ(t.rig.out[touch::out::kGat], 0.0);
  EXPECT_EQ(t.rig.out[touch::out::kPls], 0.0);
  run = plate_pulse_run(t, 1000);
  EXPECT_EQ(run.high, 240);
  EXPECT_TRUE(run.at_start);

  Touch at_44k;
  at_44k.rate = 44100.0;
  EXPECT_EQ(plate_pulse_run(at_44k, 1000).high, 221);  // ceil(220.5)
}

TEST(PlateTouch, PulseCounterSaturatesForAnyRate) {
  struct Case {
    double rate;
    // Read after the first tick, which has already used one sample of the pulse: a saturated count
    // leaves kMax - 1.
    std::uint32_t left_after_first;
    double pls;
  };
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // A NaN, zero or negative rate gives a pulse of no samples, yet the touch itself still counts
  // and the gate output is 1.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0, 0.0},
      {1e300, kMax - 1, 1.0},
      {std::numeric_limits<double>::infinity(), kMax - 1, 1.0},
      {-48000.0, 0, 0.0},
      {0.0, 0, 0.0},
      {100.0, 0, 1.0},  // ceil(0.5): one sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    Touch t;
    t.rate = c.rate;
    t.rig.set(touch::param::kP1, 1.0);
    t.tick();
    EXPECT_EQ(t.state.pulse, c.left_after_first);
    EXPECT_EQ(t.rig.out[touch::out::kPls], c.pls);
    EXPECT_EQ(t.rig.out[touch::out::kGat], 1.0);
  }
}

// The kept note and the kept opening level are not among these: they start as NaN, which equals
// nothing, so their first use works the pad and the opening out.
TEST(PlateState, NewStatesStartAtZero) {
  const PlateDsp touch_state = plate_state_new(ModuleKind::PlateTouch);
  const PlateDsp lpg_state = plate_state_new(ModuleKind::PlateLpg);
  ASSERT_TRUE(std::holds_alternative<PlateTouchState>(touch_state));
  ASSERT_TRUE(std::holds_alternative<PlateLpgState>(lpg_state));
  const auto& t = std::get<PlateTouchState>(touch_state);
  for (const double v : t.last_voltage) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(t.sum, 0.0);
  EXPECT_EQ(t.pulse, 0u);
  EXPECT_FALSE(t.touched);
  const auto& g = std::get<PlateLpgState>(lpg_state);
  EXPECT_EQ(g.level, 0.0);
  EXPECT_EQ(g.first.y1, 0.0);
  EXPECT_EQ(g.second.x1, 0.0);
}

// The state lasts from tick to tick, so level and filter memory build up over a run.
struct Gate {
  PlateLpgState state;
  LpgRig rig;
  double rate = kRate;
  double tick(double x) {
    rig.feed(lpg::in::kIn, x);
    plate_lpg_tick(state, rate, rig.io());
    return rig.out[lpg::out::kOut];
  }
};

TEST(PlateLpg, LevelFollowsTheControlVoltage) {
  struct Case {
    double cv;
    double cv_in;
    std::size_t inputs;
    double level;
  };
  // The level is 2 * cv * input held to 0..1: 0.25 * 1.0 * 2 = 0.5, and a negative input gives 0.
  const Case cases[] = {
      {0.5, 1.0, 2, 1.0},  {0.25, 1.0, 2, 0.5},  {1.0, 1.0, 2, 1.0},  // held to 1
      {1.0, 0.3, 2, 0.6},  {0.5, -1.0, 2, 0.0},  {0.5, 1.0, 1, 0.0},  // no cv input
      {0.0, 1.0, 2, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cv " << c.cv << " input " << c.cv_in << " inputs " << c.inputs);
    Gate g;
    g.rig.inputs = c.inputs;
    g.rig.set(lpg::param::kCv, c.cv);
    g.rig.feed(lpg::in::kCv, c.cv_in);
    double y = 0.0;
    // No response time is set, so the level is there on the first sample; the rest let the filter
    // settle.
    for (int n = 0; n < 200; ++n) y = g.tick(0.5);
    EXPECT_DOUBLE_EQ(g.state.level, c.level);
    // Mode 0 leaves the filter open: a steady input passes at the level.
    EXPECT_NEAR(y, 0.5 * c.level, 1e-9);
  }
}

TEST(PlateLpg, LevelRisesAtOnceAndFallsWithTheResponseTime) {
  Gate g;
  g.rig.set(lpg::param::kCv, 0.5);
  g.rig.set(lpg::param::kResp, 0.1);
  g.rig.feed(lpg::in::kCv, 1.0);
  g.tick(0.0);
  EXPECT_EQ(g.state.level, 1.0);

  g.rig.feed(lpg::in::kCv, 0.0);
  for (int n = 0; n < 4800; ++n) g.tick(0.0);  // 0.1 s
  // Each sample multiplies the level by exp(-1 / (rate * response)), and 4800 of them at 0.1 s
  // make e^-1.
  EXPECT_NEAR(g.state.level, std::exp(-1.0), 1e-9);
  for (int n = 0; n < 4800; ++n) g.tick(0.0);
  EXPECT_NEAR(g.state.level, std::exp(-2.0), 1e-9);

  // A fall that stops above the decaying level waits for it; a rise is at once.
  g.rig.feed(lpg::in::kCv, 0.1);  // target 0.1, below e^-2
  g.tick(0.0);
  // Only the distance to the target decays, so the level nears 0.1 from above without dropping to
  // it.
  EXPECT_LT(g.state.level, std::exp(-2.0));
  EXPECT_GT(g.state.level, 0.1);
  g.rig.feed(lpg::in::kCv, 0.8);
  g.tick(0.0);
  EXPECT_DOUBLE_EQ(g.state.level, 0.8);

  // Without a response time the level falls at once.
  g.rig.set(lpg::param::kResp, 0.0);
  g.rig.feed(lpg::in::kCv, 0.0);
  g.tick(0.0);
  EXPECT_EQ(g.state.level, 0.0);
}

TEST(PlateLpg, AFallingLevelClosesTheFilterSampleBySample) {
  // The opening the level gives is kept while the level holds: a level
  // that rises, holds and falls must move the filter with it every sample.
  Gate g;
  g.rig.set(lpg::param::kCv, 0.5);
  // 48 samples long, so the level is still on its way down during the run of zero inputs.
  g.rig.set(lpg::param::kResp, 0.001);
  g.rig.set(lpg::param::kMode, 1.0);
  g.rig.set(lpg::param::kCut, 700.0);
  // The repeated 1.0 and 0.7 let the kept opening be reused, and the falls after them must replace
  // it.
  const double cv_inputs[] = {1.0, 1.0, 0.4, 0.0, 0.0, 0.0, 0.7, 0.7, 0.0};
  for (const double cv_in : cv_inputs) {
    g.rig.feed(lpg::in::kCv, cv_in);
    g.tick(0.25);
    const double top = 0.45 * kRate;
    const double cutoff = std::min(top, std::max(10.0, std::exp2(3.0 * g.state.level) * 700.0));
    // An exact comparison: the expected value is worked out with the same operations in the same
    // order as plate_lpg_tick, so regrouping the arithmetic there can fail this. At level 1 the
    // cutoff is 8 * 700 = 5600 Hz.
    EXPECT_EQ(g.state.designed_w, 2.0 * std::numbers::pi * cutoff / kRate) << cv_in << " " << g.state.level;
  }
}

// The steady amplitude of the gate's answer to a unit sine at `hz`.
double plate_sine_gain(Gate& g, double hz) {
  // One second to let the filter's start die away, then one second of measuring. This also lets a
  // test measure the same gate again after changing it.
  const int settle = static_cast<int>(g.rate);
  const int window = static_cast<int>(g.rate);
  const double step = 2.0 * std::numbers::pi * hz / g.rate;
  for (int n = 0; n < settle; ++n) g.tick(std::sin(step * n));
  double re = 0.0;
  double im = 0.0;
  // n runs on from the settling loop, so the sine has no jump where measuring starts.
  for (int n = settle; n < settle + window; ++n) {
    const double y = g.tick(std::sin(step * n));
    re += y * std::sin(step * n);
    im += y * std::cos(step * n);
  }
  // An answer A * sin(wt + p) sums to about A/2 * cos(p) and A/2 * sin(p) per sample; hypot drops
  // the phase and the 2 restores A.
  return 2.0 * std::hypot(re, im) / window;
}

TEST(PlateLpg, ModesSetTheFilterAndTheLevel) {
  // The two sections give 1/sqrt(2) each at their cutoff: 0.5 there.
  struct Case {
    double mode;
    double level;
    double cut;
    double hz;
    double gain;
  };
  const double octave_and_half = 1000.0 * std::exp2(1.5);  // level 0.5 opens by 1.5 octaves
  // The cutoff is cut * 2^(3 * level), so 500 Hz at full level is 4000 Hz. Each row measures right
  // at its cutoff, where the filter gives 0.5, and modes 0 and 1 multiply that by the level.
  const Case cases[] = {
      {2.0, 0.5, 1000.0, octave_and_half, 0.5},   // filter only: not scaled
      {1.0, 0.5, 1000.0, octave_and_half, 0.25},  // filter and level
      {1.0, 1.0, 500.0, 4000.0, 0.5},             // three octaves at full level
      {1.4, 1.0, 500.0, 4000.0, 0.5},             // modes are rounded
      {1.6, 0.5, 1000.0, octave_and_half, 0.5},
      {1.0, 1.0, 0.0, 10.0, 0.5},                 // the cutoff is at least 10 Hz
      {1.0, 1.0, 1e6, 21600.0, 0.5},              // and at most 0.45 x rate
      {0.0, 0.5, 1000.0, 21600.0, 0.25},          // level only, open at 0.45 x rate
      {-0.4, 0.5, 1000.0, 21600.0, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " level " << c.level << " cut " << c.cut);
    Gate g;
    g.rig.set(lpg::param::kMode, c.mode);
    g.rig.set(lpg::param::kCut, c.cut);
    g.rig.set(lpg::param::kCv, 1.0);
    // Halved because the gate doubles the product of parameter and input.
    g.rig.feed(lpg::in::kCv, c.level / 2.0);
    EXPECT_NEAR(plate_sine_gain(g, c.hz), c.gain, 2e-3);
  }
}

TEST(PlateLpg, LowLevelClosesTheFilter) {
  Gate closing;
  closing.rig.set(lpg::param::kMode, 1.0);
  closing.rig.set(lpg::param::kCut, 100.0);
  closing.rig.set(lpg::param::kCv, 1.0);
  closing.rig.feed(lpg::in::kCv, 0.05);  // level 0.1
  // Copied before any tick, so both gates start from the same silent state and differ in mode
  // alone.
  Gate open = closing;
  open.rig.set(lpg::param::kMode, 0.0);
  const double closed_gain = plate_sine_gain(closing, 5000.0);
  const double open_gain = plate_sine_gain(open, 5000.0);
  EXPECT_NEAR(open_gain, 0.1, 2e-3);
  // The closing gate's cutoff is 100 * 2^0.3, about 123 Hz. 5000 Hz lies some 40 times above it,
  // where two second-order sections pass far less than this bound.
  EXPECT_LT(closed_gain, 1e-4 * open_gain);
}

TEST(PlateLpg, AMovedCutoffRedesignsTheFilter) {
  Gate g;
  // Mode 2 leaves the output unscaled, so the filter can be measured even at level 0.
  g.rig.set(lpg::param::kMode, 2.0);
  g.rig.set(lpg::param::kCv, 1.0);
  g.rig.set(lpg::param::kCut, 1000.0);
  g.rig.feed(lpg::in::kCv, 0.0);  // level 0: the cutoff is "cut" itself
  EXPECT_NEAR(plate_sine_gain(g, 1000.0), 0.5, 2e-3);
  g.rig.set(lpg::param::kCut, 4000.0);
  // The coefficients for 1000 Hz would give only about 0.004 here, so a filter that was not
  // redesigned fails clearly.
  EXPECT_NEAR(plate_sine_gain(g, 4000.0), 0.5, 2e-3);
  // Sections are kept by angular frequency and not by hertz: doubling the rate halves it, which
  // forces a new design.
  g.rate = 96000.0;  // the same cutoff at another rate
  EXPECT_NEAR(plate_sine_gain(g, 4000.0), 0.5, 2e-3);
}

TEST(PlateLpg, TheFilterHasUnityGainAtZeroHertz) {
  for (const double cut : {10.0, 100.0, 5000.0}) {
    Gate g;
    g.rig.set(lpg::param::kMode, 2.0);
    g.rig.set(lpg::param::kCut, cut);
    double y = 0.0;
    // Two seconds, so that even the 10 Hz filter has settled to within the tolerance.
    for (int n = 0; n < 96000; ++n) y = g.tick(0.75);
    EXPECT_NEAR(y, 0.75, 1e-9) << "cut " << cut;
    const VoiceBiquad& s = g.state.first;
    // The gain of a section at 0 Hz is the sum of its b's over one plus the sum of its a's.
    EXPECT_NEAR((s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2), 1.0, 1e-12) << "cut " << cut;
    // Both sections come from the same design and must stay alike, or the gain at the cutoff is no
    // longer 0.5.
    EXPECT_EQ(g.state.second.b0, s.b0);
    EXPECT_EQ(g.state.second.a2, s.a2);
  }
}

}  // namespace
}  // namespace engine
