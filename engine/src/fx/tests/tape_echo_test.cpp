#include "engine/src/fx/tape_echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "common/trig.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr float kEchoTestRate = 48000.0f;
constexpr float kRe101Input = 2.8183827f;
constexpr float kRe150Input = 10.0f;

// Writes a control's plain value through its normalised value, as the
// effects stage does.
void set_echo_plain(TapeEcho& echo, std::string_view key, float plain) {
  const std::optional<std::size_t> index = find_panel_control(echo.controls.controls, key);
  ASSERT_TRUE(index.has_value()) << key;
  const PanelControl& control = echo.controls.controls[*index];
  echo.controls.values[*index] = (plain - control.min) / (control.max - control.min);
}

void set_echo_value(TapeEcho& echo, std::string_view key, float normalised) {
  const std::optional<std::size_t> index = find_panel_control(echo.controls.controls, key);
  ASSERT_TRUE(index.has_value()) << key;
  echo.controls.values[*index] = normalised;
}

float echo_soft_limited(float y) {
  const float magnitude = std::fabs(y);
  return magnitude > 2.0f ? std::copysign(2.0f + std::tanh(magnitude - 2.0f), y) : y;
}

TEST(TapeEchoPanels, UnitControlsOfBothModels) {
  struct Expected {
    const char* key;
    float min;
    float max;
    float default_value;
    ControlKind kind;
  };
  const std::vector<Expected> shared = {
      {"mic_volume", 0, 10, 0, ControlKind::Continuous},
      {"mic_volume_2", 0, 10, 0, ControlKind::Continuous},
      {"instrument_volume", 0, 10, 10, ControlKind::Continuous},
      {"mode_selector", 0, 5, 0, ControlKind::Selector},
      {"repeat_rate", 0, 10, 5, ControlKind::Continuous},
      {"intensity", 0, 10, 3, ControlKind::Continuous},
      {"echo_volume", 0, 10, 5, ControlKind::Continuous},
  };
  std::vector<Expected> re101 = shared;
  re101.push_back({"echo_normal", 0, 1, 0, ControlKind::Selector});
  re101.push_back({"h_m_l", 0, 2, 0, ControlKind::Selector});
  re101.push_back({"power", 0, 1, 0, ControlKind::Selector});
  std::vector<Expected> re150 = shared;
  re150.push_back({"output_level", 0, 2, 0, ControlKind::Selector});
  re150.push_back({"power", 0, 1, 0, ControlKind::Selector});

  for (const auto& [model, expected] :
       {std::pair<std::uint8_t, std::vector<Expected>>{0, re101}, {1, re150}, {7, re150}}) {
    const std::vector<PanelControl> controls = echo_unit_controls(model);
    ASSERT_EQ(controls.size(), expected.size()) << int(model);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const Expected& e = expected[i];
      EXPECT_EQ(controls[i].key, e.key) << int(model);
      EXPECT_EQ(controls[i].min, e.min) << e.key;
      EXPECT_EQ(controls[i].max, e.max) << e.key;
      EXPECT_EQ(controls[i].default_value, e.default_value) << e.key;
      EXPECT_EQ(controls[i].kind, e.kind) << e.key;
      EXPECT_EQ(controls[i].unit, "") << e.key;
      EXPECT_EQ(controls[i].source, kSourceOther) << e.key;  // from photos
    }
  }

  // The RE-150's output slide is a three-position selector in place of the
  // switch its panel item would give.
  const std::vector<PanelControl> re150_panel = echo_panel_controls("roland-re-150");
  EXPECT_EQ(re150_panel[7].kind, ControlKind::Switch);
  const PanelControl output = echo_unit_controls(1)[7];
  EXPECT_EQ(output.label, "(output level)");
  EXPECT_EQ(output.positions, (std::vector<std::string>{"H", "M", "L"}));

  // The panel itself keeps every knob at the middle.
  for (const PanelControl& control : echo_panel_controls("roland-re-101")) {
    if (control.kind == ControlKind::Continuous) {
      EXPECT_EQ(control.default_value, 5.0f) << control.key;
    }
  }
  EXPECT_TRUE(echo_panel_controls("roland-re-301").empty());
  EXPECT_TRUE(echo_panel_controls("").empty());
}

TEST(TapeEcho, StartsFromThePanelDefaults) {
  const TapeEcho echo = tape_echo_new(0, kEchoTestRate);
  // instrument 10 of 10, intensity 3, echo volume 5, H, on, ECHO.
  EXPECT_FLOAT_EQ(echo.instrument_gain.current, kRe101Input);
  EXPECT_EQ(echo.microphone_gain.current, 0.0f);
  EXPECT_FLOAT_EQ(echo.feedback.current, 3.0f / 8.5f);
  EXPECT_FLOAT_EQ(echo.echo_level.current, 0.5f);
  EXPECT_EQ(echo.record_gate.current, 1.0f);
  EXPECT_EQ(echo.direct_level.current, 1.0f);
  EXPECT_EQ(echo.output_level.current, 1.0f);
  EXPECT_EQ(echo.tape.samples.size(), 31700u);  // 0.66 s + 20 at 48 kHz
  // Repeat rate 5: tape speed 26, head 3 alone at 7.2 / 26 s.
  EXPECT_NEAR(echo.tape.heads[2].current_delay, 7.2 / 26.0 * 48000.0, 0.01);
  EXPECT_FLOAT_EQ(echo.tape.corner, 26.0f / 40.0f * 10000.0f);
}

TEST(TapeEcho, HeadDelaysAndGainsForEveryModeAtBothRepeatRateEnds) {
  // Seconds of heads 1..3 at repeat rates 0 and 10.
  struct Timing {
    std::uint8_t model;
    float repeat_rate;
    double heads[3];
  };
  const Timing timings[] = {
      {0, 0.0f, {0.2, 0.4, 0.6}},      // tape speed 12
      {0, 10.0f, {0.06, 0.12, 0.18}},  // tape speed 40
      {1, 0.0f, {0.210, 0.405, 0.59999996}},
      {1, 10.0f, {0.060, 0.11571428, 0.17142856}},
  };
  const bool mode_heads[6][3] = {
      {false, false, true}, {false, true, false}, {true, false, false},
      {false, true, true},  {true, false, true},  {true, true, false},
  };
  for (const Timing& t : timings) {
    for (int mode = 0; mode < 6; ++mode) {
      TapeEcho echo = tape_echo_new(t.model, kEchoTestRate);
      set_echo_plain(echo, "repeat_rate", t.repeat_rate);
      set_echo_plain(echo, "mode_selector", static_cast<float>(mode));
      echo.apply_controls(true);
      const int count = mode_heads[mode][0] + mode_heads[mode][1] + mode_heads[mode][2];
      for (int h = 0; h < 3; ++h) {
        const auto where = ::testing::Message()
                           << "model " << int(t.model) << " rate " << t.repeat_rate << " mode "
                           << mode << " head " << h + 1;
        EXPECT_NEAR(echo.tape.heads[h].target_delay, t.heads[h] * kEchoTestRate, 0.02) << where;
        const float gain = mode_heads[mode][h] ? 1.0f / std::sqrt(static_cast<float>(count)) : 0.0f;
        EXPECT_FLOAT_EQ(echo.tape.head_gains[h], gain) << where;
        if (gain != 0.0f) {
          EXPECT_EQ(echo.tape.heads[h].current_delay, echo.tape.heads[h].target_delay) << where;
        }
      }
      EXPECT_EQ(echo.tape.head_gains[3], 0.0f);
    }
  }
}

TEST(TapeEcho, AnImpulseReturnsAtTheHeadDelay) {
  // Model 0, head 1 alone at repeat rate 10: 0.06 s. The wow moves the head
  // by a few samples at most this early.
  TapeEcho echo = tape_echo_new(0, kEchoTestRate);
  set_echo_plain(echo, "mode_selector", 2);
  set_echo_plain(echo, "repeat_rate", 10);
  set_echo_plain(echo, "intensity", 0);
  set_echo_plain(echo, "echo_volume", 10);
  echo.apply_controls(true);
  std::size_t loudest = 0;
  float loudest_value = 0.0f;
  for (std::size_t i = 0; i < 4000; ++i) {
    const float y = echo.process(i == 0 ? 0.3f : 0.0f, 0.0f);
    if (i > 100 && std::fabs(y) > loudest_value) {
      loudest_value = std::fabs(y);
      loudest = i;
    }
  }
  EXPECT_NEAR(static_cast<double>(loudest), 2880.0, 8.0);
  EXPECT_GT(loudest_value, 0.02f);
}

TEST(TapeEcho, HeadsGlideWhileSoundingAndJumpWhenTheyStart) {
  TapeEcho echo = tape_echo_new(0, kEchoTestRate);  // mode 0: head 3 at repeat rate 5
  const float before = echo.tape.heads[2].current_delay;
  set_echo_plain(echo, "repeat_rate", 10);
  set_echo_plain(echo, "mode_selector", 3);  // heads 2 and 3
  echo.apply_controls(false);
  EXPECT_EQ(echo.tape.heads[2].current_delay, before);
  EXPECT_NEAR(echo.tape.heads[1].current_delay, 0.12 * kEchoTestRate, 0.02);
  // 300 ms later head 3 has covered all but 1/e of the way.
  for (int i = 0; i < 14400; ++i) echo.process(0.0f, 0.0f);
  const float target = echo.tape.heads[2].target_delay;
  EXPECT_NEAR(echo.tape.heads[2].current_delay - target, (before - target) * std::exp(-1.0f), 2.0f);
}

TEST(TapeEcho, IntensityMapping) {
  const std::pair<float, float> cases[] = {
      {0.0f, 0.0f}, {4.25f, 0.5f}, {8.5f, 1.0f}, {9.25f, 1.1f}, {10.0f, 1.2f},
  };
  for (const auto& [intensity, amount] : cases) {
    EXPECT_FLOAT_EQ(echo_feedback_amount(intensity), amount) << intensity;
    TapeEcho echo = tape_echo_new(1, kEchoTestRate);
    set_echo_plain(echo, "intensity", intensity);
    echo.apply_controls(false);
    EXPECT_FLOAT_EQ(echo.feedback.target, amount) << intensity;
  }
  EXPECT_EQ(echo_feedback_amount(8.5f), 1.0f);
}

TEST(TapeEcho, DirectPathAtEchoVolumeZero) {
  struct Case {
    std::uint8_t model;
    float echo_normal;  // RE-101: 1 is NORMAL
    float position;     // H, M, L
    float gain;         // input gain x direct level x output level
  };
  const Case cases[] = {
      {0, 0, 0, kRe101Input},
      {0, 0, 1, kRe101Input * 0.3857143f},
      {0, 0, 2, kRe101Input * 0.1f},
      {0, 1, 0, kRe101Input * 1.3335215f},
      {1, 0, 0, kRe150Input},
      {1, 0, 1, kRe150Input * 0.3157303f},
      {1, 0, 2, kRe150Input * 0.099999994f},
  };
  for (const Case& c : cases) {
    TapeEcho echo = tape_echo_new(c.model, kEchoTestRate);
    set_echo_plain(echo, "echo_volume", 0);
    set_echo_plain(echo, "intensity", 10);
    if (c.model == 0) set_echo_plain(echo, "echo_normal", c.echo_normal);
    set_echo_plain(echo, c.model == 0 ? "h_m_l" : "output_level", c.position);
    echo.apply_controls(true);
    for (int i = 0; i < 2000; ++i) {
      const float x = 0.1f * std::sin(0.01f * static_cast<float>(i));
      const float y = echo.process(x, 0.0f);
      ASSERT_NEAR(y, x * c.gain, 1e-6f)
          << int(c.model) << " " << c.echo_normal << " " << c.position;
    }
  }
}

TEST(TapeEcho, NormalPositionRecordsNothing) {
  TapeEcho echo = tape_echo_new(0, kEchoTestRate);
  set_echo_plain(echo, "echo_normal", 1);
  echo.apply_controls(true);
  for (int i = 0; i < 1000; ++i) echo.process(0.5f, 0.0f);
  float loudest = 0.0f;
  for (const float s : echo.tape.samples) loudest = std::max(loudest, std::fabs(s));
  EXPECT_LT(loudest, 0.01f);  // hiss only
}

TEST(TapeEcho, PowerOffFadesOutOverTenMillisecondsWhileTheTapeRuns) {
  for (const std::uint8_t model : {0, 1}) {
    TapeEcho echo = tape_echo_new(model, kEchoTestRate);
    set_echo_plain(echo, "echo_volume", 0);
    echo.apply_controls(true);
    const float on = echo.process(0.2f, 0.0f);
    set_echo_plain(echo, "power", 1);
    echo.apply_controls(false);
    const std::uint64_t write_before = echo.tape.write_index;
    float y = 0.0f;
    for (int i = 0; i < 480; ++i) y = echo.process(0.2f, 0.0f);
    EXPECT_NEAR(y / on, std::exp(-1.0f), 0.01f) << int(model);
    for (int i = 0; i < 9600; ++i) y = echo.process(0.2f, 0.0f);
    EXPECT_LT(std::fabs(y), 1e-6f) << int(model);
    EXPECT_EQ(echo.tape.write_index, write_before + 10080) << int(model);
    // The tape still records what comes in.
    EXPECT_GT(std::fabs(echo.tape.samples[echo.tape.write_index]), 0.1f) << int(model);
  }
}

TEST(TapeEcho, SoftLimitBendsLoudOutputBelowThree) {
  for (const float x : {0.5f, 0.7f, 1.0f, -1.0f, 5.0f, -40.0f, 1e6f}) {
    TapeEcho echo = tape_echo_new(0, kEchoTestRate);
    set_echo_plain(echo, "echo_volume", 0);
    echo.apply_controls(true);
    const float y = echo.process(x, 0.0f);
    EXPECT_FLOAT_EQ(y, echo_soft_limited(x * kRe101Input)) << x;
    EXPECT_LE(std::fabs(y), 3.0f) << x;
  }
  // Loud echoes run past unity loop gain stay bounded.
  TapeEcho echo = tape_echo_new(0, kEchoTestRate);
  set_echo_plain(echo, "intensity", 10);
  set_echo_plain(echo, "echo_volume", 10);
  set_echo_plain(echo, "mode_selector", 5);
  set_echo_plain(echo, "repeat_rate", 10);
  echo.apply_controls(true);
  float loudest = 0.0f;
  for (int i = 0; i < 5 * 48000; ++i) {
    const float y =
        echo.process(i < 48000 ? 3.0f * std::sin(0.05f * static_cast<float>(i)) : 0.0f, 0.0f);
    ASSERT_TRUE(std::isfinite(y)) << i;
    loudest = std::max(loudest, std::fabs(y));
  }
  EXPECT_LE(loudest, 3.0f);
  EXPECT_GT(loudest, 2.0f);
}

TEST(TapeLoop, ReadCubicIsExactAtWholeDelays) {
  TapeLoop loop = tape_loop_new(kEchoTestRate, 0.66f, 300.0f, 0.002f, 0.00025f);
  const std::uint64_t length = loop.samples.size();
  for (std::uint64_t i = 0; i < length; ++i) {
    loop.samples[i] = std::sin(0.37f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 7);
  }
  for (const std::uint64_t write : {std::uint64_t{0}, std::uint64_t{3}, length / 2, length - 1}) {
    loop.write_index = write;
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{4},
                                  std::uint64_t{1000}, length - 6, length - 5}) {
      const float expected = loop.samples[(write + length - n) % length];
      EXPECT_EQ(loop.read_cubic(static_cast<double>(n)), expected) << write << " " << n;
    }
    // Delays are held to 1 .. length - 5.
    EXPECT_EQ(loop.read_cubic(0.2), loop.read_cubic(1.0));
    EXPECT_EQ(loop.read_cubic(-5.0), loop.read_cubic(1.0));
    EXPECT_EQ(loop.read_cubic(1e9), loop.read_cubic(static_cast<double>(length - 5)));
  }
  // Between samples a straight line is read back exactly: the newer sample
  // lies at the smaller delay.
  for (std::uint64_t i = 0; i < length; ++i) loop.samples[i] = static_cast<float>(i % 64);
  loop.write_index = 40;
  EXPECT_NEAR(loop.read_cubic(10.25), 29.75f, 1e-5f);
}

// With no head sounding the loop gives its hiss alone: uniform noise of the
// asked RMS, 0.00025 for the echo, so peaks reach sqrt(3) times that.
TEST(TapeLoop, HissHasTheAskedRms) {
  TapeLoop loop = tape_loop_new(kEchoTestRate, 0.66f, 300.0f, 0.002f, 0.00025f);
  double energy = 0.0;
  double peak = 0.0;
  constexpr int kSamples = 96000;
  for (int i = 0; i < kSamples; ++i) {
    const double y = loop.process(0.0f, 0.0f);
    energy += y * y;
    peak = std::max(peak, std::fabs(y));
  }
  EXPECT_NEAR(std::sqrt(energy / kSamples), 0.00025, 0.00025 * 0.01);
  EXPECT_LE(peak, 0.00025 * std::sqrt(3.0) * 1.0001);
  EXPECT_GT(peak, 0.00025 * std::sqrt(3.0) * 0.999);
}

// The wow and flutter move the read point by the delay excursions that give
// a 0.002 speed deviation, two thirds at 0.8 Hz and one third at 9 Hz: pulses
// sent every 25 ms over two wow cycles come back a head's delay later, moved
// by that excursion at the moment they are read.
TEST(TapeLoop, WowAndFlutterMoveTheReadPoint) {
  TapeLoop loop = tape_loop_new(kEchoTestRate, 0.66f, 300.0f, 0.002f, 0.0f);
  constexpr double kHead = 2400.0;
  loop.heads[0] = TapeHead{static_cast<float>(kHead), static_cast<float>(kHead), 1.0f};
  loop.head_gains[0] = 1.0f;
  constexpr std::size_t kEvery = 1200;
  constexpr std::size_t kPulse = 65;  // Hann, centre at 32
  const double rate = kEchoTestRate;
  const auto excursion = [rate](double k) {
    const double wow = (2.0 / 3.0 * 0.002) / (2.0 * std::numbers::pi * 0.8);
    const double flutter = (1.0 / 3.0 * 0.002) / (2.0 * std::numbers::pi * 9.0);
    return (std::sin(2.0 * std::numbers::pi * 0.8 * k / rate) * wow +
            std::sin(2.0 * std::numbers::pi * 9.0 * k / rate) * flutter) *
           rate;
  };
  std::vector<float> out(static_cast<std::size_t>(2.6 * rate));
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::size_t at = k % kEvery;
    const double w = at < kPulse ? std::sin(std::numbers::pi * static_cast<double>(at) / (kPulse - 1)) : 0.0;
    out[k] = loop.process(static_cast<float>(0.2 * w * w), 0.0f);
  }
  // The band limit (two one-poles at the starting 5 kHz) delays each pulse by
  // the same amount; what moves is the excursion.
  std::vector<double> residuals;
  double largest_excursion = 0.0;
  for (std::size_t sent = 0; sent + kEvery + 3000 < out.size(); sent += kEvery) {
    double expected = static_cast<double>(sent) + 32.0 + kHead;
    for (int i = 0; i < 8; ++i) expected = static_cast<double>(sent) + 32.0 + kHead + excursion(expected);
    double weight = 0.0;
    double moment = 0.0;
    for (auto k = static_cast<std::size_t>(expected - 100.0); k < static_cast<std::size_t>(expected + 100.0); ++k) {
      weight += static_cast<double>(out[k]) * out[k];
      moment += static_cast<double>(out[k]) * out[k] * static_cast<double>(k);
    }
    residuals.push_back(moment / weight - expected);
    largest_excursion = std::max(largest_excursion, std::fabs(excursion(expected)));
  }
  ASSERT_GT(residuals.size(), 80u);
  EXPECT_GT(largest_excursion, 10.0);
  const double mean = std::accumulate(residuals.begin(), residuals.end(), 0.0) / static_cast<double>(residuals.size());
  EXPECT_GT(mean, 0.0);
  EXPECT_LT(mean, 3.0);
  for (std::size_t i = 0; i < residuals.size(); ++i) EXPECT_NEAR(residuals[i], mean, 0.1) << "pulse " << i;
}

// The wow and flutter oscillators over ten minutes at 48 kHz: within 1e-7
// of full scale of the exact sine of their phase (checked at every 97th
// sample, which walks through every place between two settings of the
// phasor, and at every sample of the last second), and their frequency,
// read from the phasor's angle at the end, within 0.001 cent of 0.8 and
// 9 Hz. A low rate, where an increment passes a whole cycle, keeps the
// bound too.
TEST(TapeWobble, StaysOnTheExactSineForTenMinutes) {
  struct Case {
    double hz;
    double rate;
  };
  for (const Case c : {Case{0.8, 48000.0}, Case{9.0, 48000.0}, Case{9.0, 7.0}}) {
    TapeWobble wobble;
    wobble.increment = c.hz / c.rate;
    const auto samples = static_cast<std::uint64_t>(600.0 * c.rate);
    const auto last_second = samples - static_cast<std::uint64_t>(c.rate);
    double worst = 0.0;
    for (std::uint64_t n = 0; n < samples; ++n) {
      const double phase = wobble.phase;
      const double value = wobble.next();
      if (n % 97 == 0 || n >= last_second)
        worst = std::max(worst, std::fabs(value - common::sin(2.0 * std::numbers::pi * phase)));
    }
    EXPECT_LT(worst, 1e-7) << c.hz << " Hz at " << c.rate;

    // The cycles run, as the phasor's angle says, against hz * seconds.
    const double turned = std::atan2(wobble.phasor.sine[0], wobble.phasor.cosine[0]) / (2.0 * std::numbers::pi);
    const double cycles = c.hz * static_cast<double>(samples) / c.rate;
    double off = turned - (cycles - std::floor(cycles));
    off -= std::round(off);
    const double cent = std::pow(2.0, 0.001 / 1200.0) - 1.0;
    EXPECT_LT(std::fabs(off), cent * cycles) << c.hz << " Hz at " << c.rate;
  }
}

// The exact switch takes the exact sine at every sample.
TEST(TapeWobble, ExactSwitchTakesTheSineOfThePhase) {
  TapeWobble wobble;
  wobble.exact = true;
  wobble.increment = 9.0 / 48000.0;
  for (int n = 0; n < 1000; ++n) {
    const double phase = wobble.phase;
    EXPECT_EQ(wobble.next(), common::sin(2.0 * std::numbers::pi * phase)) << n;
  }
}

TEST(TapeEcho, StaysFiniteAtLowRates) {
  for (const float rate : {1000.0f, 4000.0f, 100.0f, 1.0f}) {
    for (const std::uint8_t model : {0, 1}) {
      TapeEcho echo = tape_echo_new(model, rate);
      set_echo_plain(echo, "intensity", 10);
      set_echo_plain(echo, "echo_volume", 10);
      set_echo_plain(echo, "mode_selector", 5);
      echo.apply_controls(false);
      EXPECT_LE(echo.tape.corner_target, 0.45f * rate) << rate;
      for (int h = 0; h < 3; ++h) {
        EXPECT_LE(echo.tape.heads[h].target_delay,
                  static_cast<float>(echo.tape.samples.size()) - 12.0f);
      }
      const int samples = static_cast<int>(std::max(4.0f * rate, 400.0f));
      for (int i = 0; i < samples; ++i) {
        const float y = echo.process(i % 50 == 0 ? 1.0f : 0.0f, 0.0f);
        ASSERT_TRUE(std::isfinite(y)) << rate << " model " << int(model) << " sample " << i;
        ASSERT_LE(std::fabs(y), 3.0f);
      }
    }
  }
}

TEST(TapeEcho, ControlsThatAreNotFiniteLeaveTheUnitAsItWas) {
  TapeEcho poisoned = tape_echo_new(0, kEchoTestRate);
  TapeEcho twin = tape_echo_new(0, kEchoTestRate);
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i < poisoned.controls.values.size(); ++i)
    poisoned.controls.values[i] = bad[i % 3];
  poisoned.apply_controls(false);
  poisoned.apply_controls(true);
  for (int i = 0; i < 20000; ++i) {
    const float x = 0.4f * std::sin(0.003f * static_cast<float>(i));
    const float y = poisoned.process(x, 0.0f);
    ASSERT_EQ(y, twin.process(x, 0.0f)) << i;
  }
  // A finite value written later takes effect again.
  set_echo_plain(poisoned, "echo_volume", 0);
  poisoned.apply_controls(true);
  EXPECT_EQ(poisoned.echo_level.current, 0.0f);
  // One bad control keeps its own quantities and lets the others through.
  set_echo_value(poisoned, "repeat_rate", std::numeric_limits<float>::quiet_NaN());
  set_echo_plain(poisoned, "mode_selector", 2);
  set_echo_plain(poisoned, "intensity", 8.5f);
  const TapeLoop before = poisoned.tape;
  poisoned.apply_controls(true);
  EXPECT_EQ(poisoned.tape.head_gains, before.head_gains);
  EXPECT_EQ(poisoned.tape.corner_target, before.corner_target);
  EXPECT_FLOAT_EQ(poisoned.feedback.current, 1.0f);
}

TEST(TapeEcho, ProcessAndControlChangesAllocateNothing) {
  TapeEcho echo = tape_echo_new(1, kEchoTestRate);
  std::size_t calls = 0;
  {
    test::CountedHeapCalls counted;
    for (int i = 0; i < 4800; ++i) {
      if (i % 480 == 0) {
        set_echo_plain(echo, "repeat_rate", static_cast<float>(i % 11));
        set_echo_plain(echo, "mode_selector", static_cast<float>(i % 6));
        echo.apply_controls(false);
      }
      echo.process(0.3f * std::sin(0.02f * static_cast<float>(i)), 0.1f);
    }
    calls = counted.calls();
  }
  EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace engine
