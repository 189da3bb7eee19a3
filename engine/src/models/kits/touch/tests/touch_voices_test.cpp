/*
 * These tests check the band table, the mapping from notes to rows, the limits put on a strike's
 * params, and the tick that makes one sample. Expected values are written out or recomputed from
 * the formulas, with a separate copy of the noise generator, so a changed constant in the engine
 * shows up as a mismatch. The tick tests read the voice's state slots directly: 0 is the phase, 8
 * the smoothed tone and 10 the smoothed noise. Moving a slot in the engine therefore means
 * changing the numbers here.
 */
#include "engine/src/models/kits/touch/touch_voices.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include <gtest/gtest.h>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// The pitches equal the rows' base frequencies and an osc_tune of 240 is a factor of 1, so an
// unchanged copy gives a tune of exactly 0.
TouchSettings touch_defaults() {
  TouchSettings s;
  s.osc_tune = 240.0;
  s.osc_width = 0.5;
  s.noise_mix = 0.3;
  s.noise_colour = 0.35;
  s.out_level = 1.0;
  s.pitch = {60.0, 300.0, 2000.0};
  s.decay = {0.4, 0.18, 0.09};
  return s;
}

TEST(TouchVoices, TheTableHoldsTheThreeBands) {
  struct Row {
    const char* id;
    const char* code;
    const char* name;
    const char* label;
    std::uint8_t note;
    double base_hz, gain, decay_default, decay_min, decay_max;
  };
  const Row rows[] = {
      {"low", "LOW", "LOW BAND", "LowBand", 36, 60, 0.95, 0.4, 0.02, 2.0},
      {"mid", "MID", "MID BAND", "MidBand", 45, 300, 0.8, 0.18, 0.01, 1.2},
      {"high", "HIGH", "HIGH BAND", "HighBand", 51, 2000, 0.6, 0.09, 0.005, 0.4},
  };
  // ASSERT, not EXPECT, because the loop below indexes three rows and must not run on a shorter
  // table.
  ASSERT_EQ(touch_voice_table().size(), 3U);
  for (std::size_t r = 0; r < 3; ++r) {
    const KitVoiceSpec& row = touch_voice_table()[r];
    EXPECT_EQ(row.id, rows[r].id);
    EXPECT_EQ(row.code, rows[r].code);
    EXPECT_EQ(row.name, rows[r].name);
    EXPECT_EQ(row.label, rows[r].label);
    EXPECT_EQ(row.note, rows[r].note);
    EXPECT_EQ(row.base_hz, rows[r].base_hz);
    EXPECT_EQ(row.gain, rows[r].gain);
    EXPECT_EQ(row.decay_default, rows[r].decay_default);
    EXPECT_EQ(row.decay_min, rows[r].decay_min);
    EXPECT_EQ(row.decay_max, rows[r].decay_max);
    EXPECT_TRUE(row.aliases.empty());
    ASSERT_EQ(row.controls.size(), 2U);
    EXPECT_EQ(row.controls[0], "pitch");
    EXPECT_EQ(row.controls[1], "decay");
    EXPECT_EQ(row.tune_default, 0.0);
    EXPECT_EQ(row.attack_default, 0.0);
    EXPECT_EQ(row.noise_default, 0.0);
    // Comparing the function pointers shows that each row is wired to the band tick and to the
    // decay-based end test.
    EXPECT_EQ(row.render, &touch_band_tick);
    EXPECT_EQ(row.finished, &kit_done_decay);
    EXPECT_FALSE(row.second_tune);
  }
}

// The limit is strict: 35.5 and 36.5 are both exactly 0.5 from 36 and strike nothing. NAN fails
// every comparison, so it also falls through to no row.
TEST(TouchVoices, NotesWithinHalfASemitoneStrikeTheirBand) {
  const struct {
    double note;
    std::optional<std::size_t> row;
  } cases[] = {
      {36, 0}, {35.6, 0}, {36.49, 0}, {35.5, std::nullopt}, {36.5, std::nullopt}, {45, 1}, {44.7, 1},
      {51, 2}, {51.4, 2}, {40, std::nullopt}, {0, std::nullopt}, {NAN, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(touch_voice_for_note(c.note), c.row) << c.note;
}

TEST(TouchVoices, TheTuneScalesEveryBandsPitch) {
  TouchSettings s = touch_defaults();
  EXPECT_EQ(touch_voice_params(s, 0, 1.0).tune, 0.0);
  s.osc_tune = 480.0;
  // 480 / 240 doubles each band's frequency, which is one octave or 12 semitones whatever the
  // row's base.
  for (std::size_t row = 0; row < 3; ++row) EXPECT_DOUBLE_EQ(touch_voice_params(s, row, 1.0).tune, 12.0) << row;
  // A tune of nothing is the factor 0.05: the low band at 3 Hz.
  s.osc_tune = 0.0;
  EXPECT_DOUBLE_EQ(touch_voice_params(s, 0, 1.0).tune, 12.0 * std::log2(3.0 / 60.0));
  // Twenty times 6,000 Hz is held to 20,000 Hz before the tune is taken.
  s.osc_tune = 4800.0;
  s.pitch[2] = 6000.0;
  EXPECT_DOUBLE_EQ(touch_voice_params(s, 2, 1.0).tune, 12.0 * std::log2(20000.0 / 2000.0));
  // The factor was already at its cap of 20, so a larger tune still asks for 120,000 Hz and ends
  // at the same 20,000 Hz.
  s.osc_tune = 1e9;
  EXPECT_DOUBLE_EQ(touch_voice_params(s, 2, 1.0).tune, 12.0 * std::log2(20000.0 / 2000.0));
}

TEST(TouchVoices, ParamsTakeTheRowsGainAndHoldTheRest) {
  TouchSettings s = touch_defaults();
  s.noise_mix = 1.7;
  s.noise_colour = -0.2;
  s.osc_width = 0.01;
  s.decay = {0.0, 0.5, 0.001};
  // An output level of 0 must leave the params' level at the row's gain, since the output level is
  // applied to the whole block and not to a strike.
  s.out_level = 0.0;
  const double levels[] = {0.95, 0.8, 0.6};
  for (std::size_t row = 0; row < 3; ++row) {
    const KitVoiceParams p = touch_voice_params(s, row, 0.5);
    EXPECT_EQ(p.level, levels[row]);
    EXPECT_EQ(p.velocity, 0.5);
    EXPECT_EQ(p.attack, 0.0);
    EXPECT_EQ(p.noise, 1.0);
    EXPECT_EQ(p.tone, 0.0);
    EXPECT_EQ(p.width, 0.02);
    EXPECT_EQ(p.start, 0.0);
  }
  // The floor is 0.005 s for each row. The low row's own decay_min of 0.02 is not applied here.
  EXPECT_EQ(touch_voice_params(s, 0, 1.0).decay, 0.005);
  EXPECT_EQ(touch_voice_params(s, 1, 1.0).decay, 0.5);
  EXPECT_EQ(touch_voice_params(s, 2, 1.0).decay, 0.005);
  s.osc_width = 0.99;
  EXPECT_EQ(touch_voice_params(s, 0, 7.0).width, 0.98);
  EXPECT_EQ(touch_voice_params(s, 0, 7.0).velocity, 1.0);
  EXPECT_EQ(touch_voice_params(s, 0, -1.0).velocity, 0.0);
}

// The state slots are left at 0, which makes the first tick work out the voice's fixed values and
// start at phase 0.
KitVoice touch_voice(double base_hz, double ratio, double rate, std::uint32_t seed) {
  KitVoice v;
  v.base_hz = base_hz;
  v.ratio = ratio;
  v.sample_rate = rate;
  v.seed = seed;
  return v;
}

// The values are positional: level, tune, attack, decay, velocity, noise, tone, width, start.
// Level and velocity can stay 0 without silencing the result, because the tick does not read them.
KitVoiceParams touch_tick_params(double width, double noise, double tone, double decay) {
  return KitVoiceParams{0.0, 0.0, 0.0, decay, 0.0, noise, tone, width, 0.0};
}

// Advances `seed` in 32-bit arithmetic that wraps, then scales its upper 24 bits to the range from
// -1 up to but not including 1. Each call consumes one draw, so it must be called exactly once per
// tick to stay in step with the voice.
double touch_noise_at(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<double>(seed >> 8) * 0x1p-24 * 2.0 - 1.0;
}

TEST(TouchVoices, BandTickFollowsItsFormulaFrameByFrame) {
  // The low band at 60 Hz and 48 kHz: step 0.00125; tone corner 210 Hz;
  // noise corner 210 × 10^-0.3 Hz; decay 0.4 s.
  KitVoice v = touch_voice(60.0, 1.0, 48000.0, 12345u);
  const KitVoiceParams p = touch_tick_params(0.5, 0.3, 0.35, 0.4);
  const double a_tone = std::exp(-2.0 * std::numbers::pi * 210.0 / 48000.0);
  const double a_noise = std::exp(-2.0 * std::numbers::pi * (210.0 * std::pow(10.0, -0.3)) / 48000.0);
  std::uint32_t seed = 12345u;
  // Frame 0 at phase 0: the rising edge's correction leaves the pulse at 0.
  const double n0 = touch_noise_at(seed);
  double noise_lp = n0 * (1.0 - a_noise);
  // At t = 0 both fades are 1 and the smoothed tone is still 0, so only the noise share of 0.3 is
  // heard.
  EXPECT_DOUBLE_EQ(touch_band_tick(v, p, 0.0), 0.3 * noise_lp);
  EXPECT_EQ(v.seed, seed);
  // The tick plays the phase it finds and then advances it, so slot 0 already holds the phase of
  // frame 1.
  EXPECT_EQ(v.state[0], 0.00125);
  // Frame 1 at phase 0.00125: past the edge, the pulse is +1.
  const double t1 = 1.0 / 48000.0;
  const double tone_lp = 1.0 * (1.0 - a_tone);
  noise_lp += (touch_noise_at(seed) - noise_lp) * (1.0 - a_noise);
  // The tone fades over 0.7 × 0.4 = 0.28 s and the noise over the full 0.4 s. Each is down to
  // about a thousandth at the end of its own time, as exp(-6.9078) is about 0.001.
  const double want1 = 0.7 * std::exp(-6.9078 * t1 / 0.28) * tone_lp + 0.3 * std::exp(-6.9078 * t1 / 0.4) * noise_lp;
  EXPECT_DOUBLE_EQ(touch_band_tick(v, p, t1), want1);
  EXPECT_DOUBLE_EQ(v.state[8], tone_lp);
  EXPECT_DOUBLE_EQ(v.state[10], noise_lp);
  // Frame 2: the pulse is still +1.
  const double t2 = 2.0 / 48000.0;
  const double tone_lp2 = tone_lp + (1.0 - tone_lp) * (1.0 - a_tone);
  noise_lp += (touch_noise_at(seed) - noise_lp) * (1.0 - a_noise);
  const double want2 =
      0.7 * std::exp(-6.9078 * t2 / 0.28) * tone_lp2 + 0.3 * std::exp(-6.9078 * t2 / 0.4) * noise_lp;
  EXPECT_DOUBLE_EQ(touch_band_tick(v, p, t2), want2);
  EXPECT_DOUBLE_EQ(v.state[0], 0.00375);
}

TEST(TouchVoices, BandTickHoldsItsPitchAndWidth) {
  const double rate = 48000.0;
  // {base × ratio, width, expected step}: below the 20 Hz floor, above
  // 0.45 of the rate, and in between.
  const struct {
    double hz;
    double width;
    double step;
  } cases[] = {{3.0, 0.5, 20.0 / rate}, {1e6, 0.5, 0.45}, {300.0, 0.5, 300.0 / rate}};
  // The phase starts at 0, so after one tick slot 0 is the phase step itself. The 1e6 Hz case is
  // held to 0.45 × 48,000 = 21,600 Hz.
  for (const auto& c : cases) {
    KitVoice v = touch_voice(c.hz, 1.0, rate, 1u);
    (void)touch_band_tick(v, touch_tick_params(c.width, 0.0, 0.5, 0.2), 0.0);
    EXPECT_DOUBLE_EQ(v.state[0], c.step) << c.hz;
  }
  // A width below 0.02 plays as 0.02: at phase 0.5 the pulse is low in
  // both, with its mean of 2 × 0.02 − 1 taken out.
  for (const double width : {0.0, 0.02, -3.0}) {
    KitVoice v = touch_voice(60.0, 1.0, rate, 1u);
    // Presetting the phase is allowed before the first tick, because working out the fixed values
    // leaves slot 0 alone. Phase 0.5 is many steps away from both edges, so no edge correction
    // enters the result.
    v.state[0] = 0.5;
    (void)touch_band_tick(v, touch_tick_params(width, 0.0, 0.5, 0.2), 0.0);
    const double tone = (-1.0 - (2.0 * 0.02 - 1.0)) / (std::abs(2.0 * 0.02 - 1.0) + 1.0);
    const double fc = 3.5 * 60.0;
    EXPECT_DOUBLE_EQ(v.state[8], tone * (1.0 - std::exp(-2.0 * std::numbers::pi * fc / rate))) << width;
  }
  for (const double width : {1.0, 0.98}) {
    KitVoice v = touch_voice(60.0, 1.0, rate, 1u);
    // Phase 0.99 lies after the falling edge at 0.98 and eight steps before the wrap, so the pulse
    // is a plain -1. With the mean of 0.96 removed and the division by 1.96, the tone is exactly
    // -1.
    v.state[0] = 0.99;
    (void)touch_band_tick(v, touch_tick_params(width, 0.0, 0.5, 0.2), 0.0);
    const double tone = (-1.0 - (2.0 * 0.98 - 1.0)) / (std::abs(2.0 * 0.98 - 1.0) + 1.0);
    EXPECT_DOUBLE_EQ(v.state[8], tone * (1.0 - std::exp(-2.0 * std::numbers::pi * 210.0 / rate))) << width;
  }
}

// The draw happens even at a noise mix of 0, so a voice's noise sequence depends on its frame
// count and not on the mix.
TEST(TouchVoices, NoNoiseStillAdvancesTheSeed) {
  KitVoice v = touch_voice(60.0, 1.0, 48000.0, 0u);
  std::uint32_t seed = 0u;
  for (int i = 0; i < 5; ++i) {
    (void)touch_band_tick(v, touch_tick_params(0.5, 0.0, 0.5, 0.2), i / 48000.0);
    (void)touch_noise_at(seed);
    EXPECT_EQ(v.seed, seed);
  }
  // From seed 0 the next seed is the increment alone, 1013904223, whose upper 24 bits are 3960563.
  // This pins the engine's generator to a written number.
  EXPECT_DOUBLE_EQ(lcg_signed(lcg_next(0u)), 3960563.0 * 0x1p-23 - 1.0);
}

TEST(TouchVoices, ARateTooLowForTheFloorsPlaysAtItsTop) {
  // At 100 Hz the top, 45 Hz, lies under the 80 Hz and 60 Hz floors of the
  // smoothing corners: the top wins and every value stays finite.
  KitVoice v = touch_voice(2000.0, 1.0, 100.0, 7u);
  for (int i = 0; i < 64; ++i) {
    const double y = touch_band_tick(v, touch_tick_params(0.5, 0.5, 1.0, 0.2), i / 100.0);
    ASSERT_TRUE(std::isfinite(y));
    // The mix weights sum to 1 and neither fade exceeds 1, so the output stays within ±1 while
    // both smoothed inputs do.
    ASSERT_LE(std::abs(y), 1.0);
  }
  KitVoice first = touch_voice(2000.0, 1.0, 100.0, 7u);
  const KitVoiceParams p = touch_tick_params(0.5, 0.0, 0.5, 0.2);
  (void)touch_band_tick(first, p, 0.0);
  EXPECT_DOUBLE_EQ(first.state[0], 0.45);
  // At phase 0.45 the falling edge's correction at (0.45 − 0.5) mod 1 =
  // 0.95 is (x + 1)² with x = −0.05 / 0.45; the tone corner is the 45 Hz top.
  (void)touch_band_tick(first, p, 0.01);
  const double x = (0.95 - 1.0) / 0.45;
  // With x about -0.111 the correction is about 0.790 and the pulse about 0.210. Frame 0 left the
  // smoothed tone at 0, so slot 8 is this pulse times one smoothing share.
  const double pulse = 1.0 - (x * x + 2.0 * x + 1.0);
  EXPECT_NEAR(first.state[8], pulse * (1.0 - std::exp(-2.0 * std::numbers::pi * 45.0 / 100.0)), 1e-12);
}

}  // namespace
}  // namespace engine
