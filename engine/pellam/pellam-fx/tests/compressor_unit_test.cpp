/*
 * Checks the compressor's gain curve by itself, then the whole unit through audio run in blocks.
 * The unit tests share one pattern: build a unit for a place, fill a bank with rows named after
 * that place, run a stereo buffer in place and look at its samples. Level tests read the end of a
 * long buffer, where the detector has settled, while tests of reset, feedback and bad input read
 * the first samples. The style test depends on its order, since the unit reacts to rows that moved
 * since earlier blocks.
 */
#include "engine/pellam/pellam-fx/compressor_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/dynamics_core.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::RowValues;
using mod_test::Stereo;

// The place must match the prefix of the rows a test sets: a unit at comp1 goes with rows such as
// comp1.ratio.
CompressorUnit make_comp(std::string_view place = "comp1") {
  return CompressorUnit(place, param_table_view(), 48000.0f);
}

Stereo comp_steady(float level, std::size_t n) { return Stereo{std::vector<float>(n, level), std::vector<float>(n, level)}; }

// Every other sample at `level`, the rest silent: peak and RMS detectors
// hear it differently.
Stereo comp_pulses(float level, std::size_t n) {
  // Pulses fall on even indices. At level 0.5 the peak stays 0.5, while the RMS over an even
  // stretch is about 0.354, some 3 dB lower.
  Stereo s{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  for (std::size_t i = 0; i < n; i += 2) s.left[i] = s.right[i] = level;
  return s;
}

// Meant for positive gains: 0 would give minus infinity and a negative value NaN.
double comp_db(double gain) { return 20.0 * std::log10(gain); }

TEST(CompressorGainComputer, AroundTheKnee) {
  struct Case {
    double x, threshold, knee, ratio, y;
  };
  // Above the knee the output is threshold + (x - threshold) / ratio, so -10 gives -20 + 10 / 4 =
  // -17.5. The hard-knee rows also guard the knee width of 0, which must not end in a division by
  // zero.
  const Case cases[] = {
      {-30.0, -20.0, 10.0, 4.0, -30.0},     // below the knee
      {-25.0, -20.0, 10.0, 4.0, -25.0},     // at its lower edge
      {-20.0, -20.0, 10.0, 4.0, -20.9375},  // the middle: 0.75 × 25 / 20 below
      {-15.0, -20.0, 10.0, 4.0, -18.75},    // the upper edge meets the ratio line
      {-10.0, -20.0, 10.0, 4.0, -17.5},     // above the knee
      {-20.001, -20.0, 0.0, 4.0, -20.001},  // hard knee, just under
      {-20.0, -20.0, 0.0, 4.0, -20.0},
      {-8.0, -20.0, 0.0, 4.0, -17.0},
      {-8.0, -20.0, 0.0, 1.0, -8.0},  // ratio 1 changes nothing
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(dynamics::gain_computer(c.x, c.threshold, c.knee, c.ratio), c.y, 1e-12)
        << c.x << " knee " << c.knee << " ratio " << c.ratio;
  }
}

TEST(CompressorUnit, SteadyLevelSettlesOnTheRatioLine) {
  // 12 dB over a -20 dB threshold at 4:1 comes out 3 dB over.
  const float level = static_cast<float>(std::pow(10.0, -8.0 / 20.0));
  // With a hard knee and no makeup, the -8 dB input should settle at -20 + 12 / 4 = -17 dB, a
  // reduction of 9 dB.
  const RowValues hard = {{"comp1.knee", 0.0f}, {"comp1.ratio", 4.0f}, {"comp1.threshold", -20.0f},
                          {"comp1.makeup", 0.0f}};
  struct Case {
    float mix;
    float makeup;
    double out_db;
  };
  // Mix scales the reduction in dB and does not blend dry and wet samples. Mix 2 doubles the 9 dB
  // to 18, giving -26, and 3 dB of makeup lifts that to -23. Mix 0.5 takes off 4.5 dB, giving
  // -12.5.
  const Case cases[] = {{1.0f, 0.0f, -17.0}, {2.0f, 0.0f, -26.0}, {2.0f, 3.0f, -23.0}, {0.5f, 0.0f, -12.5}};
  for (const Case& c : cases) {
    CompressorUnit unit = make_comp();
    DefaultBank bank(hard);
    bank.set("comp1.mix", c.mix);
    bank.set("comp1.makeup", c.makeup);
    // One second at 48 kHz leaves the envelope time to settle within the 0.001 dB tolerance.
    Stereo audio = comp_steady(level, 48000);
    mod_test::run_blocks(unit, bank.view(), audio);
    EXPECT_NEAR(comp_db(audio.left.back()), c.out_db, 1e-3) << "mix " << c.mix;
    EXPECT_EQ(audio.left.back(), audio.right.back());
  }
}

TEST(CompressorUnit, NoReductionLeavesInputTimesMakeup) {
  // Mix 0 over a loud signal, and a quiet signal under the knee.
  struct Case {
    float mix;
    float amplitude;
    float makeup;
  };
  // An amplitude of 0.01 peaks at -40 dB, well below the knee's lower edge at -18 - 3 = -21 dB.
  // The 0.9 rows lie far above the threshold, so there only mix 0 prevents a reduction.
  const Case cases[] = {{0.0f, 0.9f, 6.0f}, {0.0f, 0.9f, -12.0f}, {1.0f, 0.01f, -3.0f}, {2.0f, 0.01f, 0.0f}};
  for (const Case& c : cases) {
    CompressorUnit unit = make_comp();
    const DefaultBank bank({{"comp1.mix", c.mix}, {"comp1.makeup", c.makeup}, {"comp1.threshold", -18.0f},
                            {"comp1.knee", 6.0f}, {"comp1.ratio", 8.0f}});
    const Stereo in = mod_test::sine_pair(441.0, 48000.0, 4800, c.amplitude);
    Stereo out = in;
    mod_test::run_blocks(unit, bank.view(), out);
    const float gain = db_to_gain(c.makeup);
    // The comparison is exact from the first sample, so makeup has to apply at once, without a
    // ramp, and an unreduced signal must not pick up even a rounding error from the gain path.
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      ASSERT_EQ(out.left[i], in.left[i] * gain) << i;
      ASSERT_EQ(out.right[i], in.right[i] * gain) << i;
    }
  }
}

TEST(CompressorUnit, NonFiniteInputPlaysAsSilence) {
  CompressorUnit unit = make_comp();
  const DefaultBank bank({{"comp1.makeup", 6.0f}});
  // Each bad value is checked on its own channel. The last frame pairs a good left sample with a
  // NaN on the right, and a finite, positive left output there shows that neither the earlier
  // values nor the other channel spoiled the detector.
  Stereo audio{{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f},
               {-std::numeric_limits<float>::infinity(), 0.5f, std::numeric_limits<float>::quiet_NaN()}};
  mod_test::run_blocks(unit, bank.view(), audio);
  EXPECT_EQ(audio.left[0], 0.0f);
  EXPECT_EQ(audio.left[1], 0.0f);
  EXPECT_EQ(audio.right[0], 0.0f);
  EXPECT_EQ(audio.right[2], 0.0f);
  EXPECT_TRUE(std::isfinite(audio.left[2]) && audio.left[2] > 0.0f);
}

// The settled output of a fresh unit whose rows spell out Glue's preset
// but for the ratio: a first block takes the rows as they stand.
std::vector<float> comp_settled_glue(float ratio, std::size_t n) {
  // The bank leaves the style row at its default, so the sound comes from the spelled-out rows
  // alone and can serve as a reference for the preset.
  CompressorUnit unit = make_comp();
  const DefaultBank bank({{"comp1.ratio", ratio},
                          {"comp1.knee", 24.0f},
                          {"comp1.attack", 0.03f},
                          {"comp1.release", 0.25f},
                          {"comp1.detect", 1.0f},
                          {"comp1.threshold", -30.0f}});
  Stereo audio = comp_pulses(0.5f, n);
  mod_test::run_blocks(unit, bank.view(), audio);
  // For an even n the 256 samples start on a pulse, so index 0 holds a loud sample. The style test
  // relies on this when it compares the first elements.
  return {audio.left.end() - 256, audio.left.end()};
}

void comp_expect_close(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
  // A size mismatch ends this helper before the loop could read past b, but the calling test still
  // runs on.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tolerance) << i;
}

TEST(CompressorUnit, StyleSetsAStartingPointEachMovedRowOverrides) {
  // Two seconds at 48 kHz is eight times Glue's 0.25 s release, enough for the state left by the
  // previous settings to fade below the 1e-5 tolerance.
  constexpr std::size_t kLong = 96000;
  const RowValues clean_rows = {{"comp1.style", 0.0f},   {"comp1.ratio", 2.0f},    {"comp1.knee", 6.0f},
                                {"comp1.attack", 0.01f}, {"comp1.release", 0.12f}, {"comp1.detect", 0.0f},
                                {"comp1.threshold", -30.0f}};
  CompressorUnit unit = make_comp();
  DefaultBank bank(clean_rows);
  Stereo audio = comp_pulses(0.5f, kLong);

  // First block: the rows as they stand.
  mod_test::run_blocks(unit, bank.view(), audio);
  const std::vector<float> clean(audio.left.end() - 256, audio.left.end());

  // Glue chosen: its ratio, knee, times and RMS detection, rows untouched.
  bank.set("comp1.style", 2.0f);
  audio = comp_pulses(0.5f, kLong);
  mod_test::run_blocks(unit, bank.view(), audio);
  const std::vector<float> glue = comp_settled_glue(8.0f, kLong);
  comp_expect_close({audio.left.end() - 256, audio.left.end()}, glue, 1e-5f);
  // Guards the comparison above: if both settings sounded alike, a style change that did nothing
  // would pass as well.
  EXPECT_GT(std::fabs(glue[0] - clean[0]), 1e-3f);

  // The ratio row moved: the ratio alone follows it.
  bank.set("comp1.ratio", 4.0f);
  audio = comp_pulses(0.5f, kLong);
  mod_test::run_blocks(unit, bank.view(), audio);
  const std::vector<float> glue_at_4 = comp_settled_glue(4.0f, kLong);
  comp_expect_close({audio.left.end() - 256, audio.left.end()}, glue_at_4, 1e-5f);
  EXPECT_GT(std::fabs(glue_at_4[0] - glue[0]), 1e-3f);

  // After a reset the rows rule again, style or not: exactly a fresh unit.
  unit.reset();
  audio = comp_pulses(0.5f, 4096);
  Stereo fresh_audio = audio;
  mod_test::run_blocks(unit, bank.view(), audio);
  CompressorUnit fresh = make_comp();
  mod_test::run_blocks(fresh, bank.view(), fresh_audio);
  // The bank still says Glue, with its ratio row at 4 and its knee row at 6. Exact equality shows
  // that reset drops the preset along with the detector state.
  EXPECT_EQ(audio.left, fresh_audio.left);

  // Back to Clean: its preset ratio of 2, although the row still reads 4.
  bank.set("comp1.style", 0.0f);
  audio = comp_pulses(0.5f, kLong);
  mod_test::run_blocks(unit, bank.view(), audio);
  comp_expect_close({audio.left.end() - 256, audio.left.end()}, clean, 1e-5f);
}

TEST(CompressorUnit, FeedbackHearsThePreviousOutput) {
  struct Case {
    float topology;
    bool first_reduced;
  };
  // The values between and beyond the two choices show how the row is read: 0.4 acts as
  // feedforward like 0, and 3 as feedback like 1.
  const Case cases[] = {{0.0f, true}, {0.4f, true}, {1.0f, false}, {3.0f, false}};
  for (const Case& c : cases) {
    CompressorUnit unit = make_comp();
    const DefaultBank bank({{"comp1.topology", c.topology}, {"comp1.threshold", -60.0f}, {"comp1.ratio", 20.0f},
                            {"comp1.knee", 0.0f}, {"comp1.attack", 0.0001f}, {"comp1.makeup", 0.0f},
                            {"comp1.mix", 1.0f}});
    // In feedback the first sample hears a previous output of 0 and passes at 1.0, and the second
    // hears that 1.0 and is reduced. The second round repeats this after a reset, which must
    // therefore clear the remembered output.
    for (int round = 0; round < 2; ++round) {
      Stereo audio = comp_steady(1.0f, 4);
      mod_test::run_blocks(unit, bank.view(), audio);
      EXPECT_EQ(audio.left[0] < 1.0f, c.first_reduced) << "topology " << c.topology << " round " << round;
      EXPECT_LT(audio.left[1], 1.0f);
      unit.reset();
    }
  }
}

TEST(CompressorUnit, IdleOnlyWithoutMixAndMakeup) {
  struct Case {
    float mix;
    float makeup;
    bool idle;
  };
  // Mix 0 with makeup still changes the level, and a mix of 0.001 still counts as compressing, so
  // neither may report idle.
  const Case cases[] = {{0.0f, 0.0f, true}, {0.0f, 1.0f, false}, {1.0f, 0.0f, false}, {0.001f, 0.0f, false}};
  for (const Case& c : cases) {
    CompressorUnit unit = make_comp();
    const DefaultBank bank({{"comp1.mix", c.mix}, {"comp1.makeup", c.makeup}});
    // is_idle takes no bank, so a block has to run first for the unit to see these rows.
    mod_test::run_silence(unit, bank.view(), 64);
    EXPECT_EQ(unit.is_idle(), c.idle) << c.mix << " " << c.makeup;
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
    EXPECT_EQ(unit.cost(bank.view()), 50.0f);
  }
}

TEST(CompressorUnit, SettingsDocument) {
  // The second place shows that the number goes into the display name only: rows read as
  // comp2.ratio appear in the document as comp.ratio. 7.5 and 3 are exact in float, so they
  // compare equal after widening.
  CompressorUnit unit = make_comp("comp2");
  const DefaultBank bank({{"comp2.ratio", 7.5f}, {"comp2.style", 3.0f}});
  const auto document = unit.settings_document(bank.view());
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["product"], "velmor-comp");
  EXPECT_EQ((*document)["name"], "Compressor 2");
  EXPECT_EQ((*document)["params"].size(), 10u);
  EXPECT_EQ((*document)["params"]["comp.ratio"], 7.5);
  EXPECT_EQ((*document)["params"]["comp.style"], 3.0);
  EXPECT_TRUE((*document)["params"].contains("comp.topology"));
}

TEST(CompressorUnit, AudioThreadCallsAllocateNothing) {
  CompressorUnit unit = make_comp();
  // One bank asks for RMS detection and the other for feedback, each with its own style, so the
  // check also covers switching between presets.
  const DefaultBank rms({{"comp1.detect", 1.0f}, {"comp1.style", 2.0f}});
  const DefaultBank feedback({{"comp1.topology", 1.0f}, {"comp1.style", 4.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, rms.view(), feedback.view()), 0u);
}

}  // namespace
}  // namespace pellam
