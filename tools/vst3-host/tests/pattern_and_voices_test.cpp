// The built module's pattern player and voice modes as a host hears them:
// notes played through the render command, their starts and pitches read
// off the output.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/tests/signal_measures.h"
#include "tools/vst3-host/tests/test_module.h"

namespace vst3host {
namespace {

constexpr double kPatternRate = 48000.0;  // RenderOptions' rate
// The render command's transport plays at 120 bpm from the song's start,
// so a sixteenth lasts an eighth of a second.
constexpr std::size_t kPatternStep = 6000;
constexpr std::size_t kPatternMs = 48;

// Part A alone (SINGLE), as a plain sine: one pitch per voice, so a second
// voice shows in the zero crossings.
const std::vector<ParamSetting> kPatternSinePartA = {
    {"manual Mode", 0.0},
    {"manual Part A OSC1 Wave", 4.0},
    {"manual Part A OSC2 Level", 0.0},
};

double pattern_note_period(int note) { return kPatternRate / (440.0 * std::pow(2.0, (note - 69) / 12.0)); }

class PatternAndVoicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::loaded().module.has_value()) << testing::loaded().module.error(); }

  std::vector<float> render(std::vector<ParamSetting> extra, std::vector<RenderNote> notes, double seconds) {
    RenderOptions options;
    options.params = kPatternSinePartA;
    options.params.insert(options.params.end(), extra.begin(), extra.end());
    options.notes = std::move(notes);
    options.seconds = seconds;
    std::ostringstream report;
    const auto rendered = render_samples(*testing::loaded().module, options, report);
    EXPECT_TRUE(rendered.has_value()) << report.str();
    return rendered ? rendered->interleaved : std::vector<float>{};
  }
};

// Three held keys with part A's pattern on play an Up arpeggio of
// sixteenths on the host's grid: each step's note starts on the step (its
// 10 ms attack after it) and sounds the next key up.
TEST_F(PatternAndVoicesTest, HeldKeysPlayAnUpArpeggioOnTheHostsSixteenths) {
  const std::vector<float> out =
      render({{"manual Part A A Pattern On", 1.0}}, {{60, 0, 1.5, 0.8}, {64, 0, 1.5, 0.8}, {67, 0, 1.5, 0.8}}, 1.5);
  ASSERT_EQ(out.size(), 2u * 72000u);
  const std::vector<double> change = testing::stereo_change(out);
  constexpr int kUp[] = {60, 64, 67};
  for (std::size_t k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    const std::size_t step = k * kPatternStep;
    // The first step starts with the render: nothing before it to rise from.
    if (k > 0) {
      const std::size_t rise =
          testing::steepest_rise(change, step - kPatternStep / 2, step + kPatternStep / 2, 10 * kPatternMs);
      EXPECT_GE(rise + kPatternMs, step);
      EXPECT_LE(rise, step + 10 * kPatternMs);
    }
    // The middle of the step, past the attack: the released notes before it
    // still ring, quieter, so the mean span is the step's own pitch.
    const testing::Periods p = testing::zero_crossing_periods(out, 0, step + 1500, step + 4500);
    EXPECT_NEAR(p.mean, pattern_note_period(kUp[k % 3]), 0.005 * pattern_note_period(kUp[k % 3]));
  }
}

// A second key over a held one: Poly adds a voice; Mono moves the one
// voice to the new key, at once or, with a glide time, gradually.
TEST_F(PatternAndVoicesTest, MonoMovesOneVoiceToTheNewKeyAndGlideMakesTheMoveGradual) {
  struct Case {
    const char* what;
    double voice_mode;  // 0 Poly, 1 Mono
    double glide;       // seconds
    bool one_voice;
    bool glides;
  };
  const Case cases[] = {
      {"poly", 0.0, 0.0, false, false},
      {"mono", 1.0, 0.0, true, false},
      {"mono with glide", 1.0, 0.2, true, true},
  };
  const double from = pattern_note_period(57);
  const double to = pattern_note_period(69);
  const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kPatternRate); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> out =
        render({{"manual Voices Voice Mode", c.voice_mode}, {"manual Voices Glide Time", c.glide}},
               {{57, 0.0, 1.0, 0.8}, {69, 0.4, 0.6, 0.8}}, 1.0);
    ASSERT_EQ(out.size(), 2u * 48000u);
    const testing::Periods first = testing::zero_crossing_periods(out, 0, at(0.1), at(0.3));
    EXPECT_NEAR(first.mean, from, 0.002 * from);
    // Well after the second key (and past any glide).
    const testing::Periods late = testing::zero_crossing_periods(out, 0, at(0.7), at(0.9));
    EXPECT_NEAR(late.mean, to, 0.01 * to);
    const double spread = (late.longest - late.shortest) / late.mean;
    if (c.one_voice) {
      EXPECT_LT(spread, 0.005) << "a second voice still sounds";
    } else {
      EXPECT_GT(spread, 0.02) << "the first key's voice is gone";
    }
    if (!c.one_voice) continue;
    // Just after the second key, and a while later.
    const testing::Periods early = testing::zero_crossing_periods(out, 0, at(0.405), at(0.45));
    const testing::Periods middle = testing::zero_crossing_periods(out, 0, at(0.5), at(0.55));
    if (c.glides) {
      EXPECT_GT(early.mean, 1.4 * to);
      EXPECT_LT(early.mean, 0.98 * from);
      EXPECT_GT(middle.mean, 1.05 * to);
      EXPECT_LT(middle.mean, 0.9 * early.mean);
    } else {
      EXPECT_NEAR(early.mean, to, 0.005 * to);
      EXPECT_LT((early.longest - early.shortest) / early.mean, 0.005);
    }
  }
}

}  // namespace
}  // namespace vst3host
