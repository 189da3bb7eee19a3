/*
 * Checks the voice table and the four render functions on their own, without an engine. The
 * central test runs each voice beside a second version of its formula that works out the filter
 * poles afresh at every frame, and demands identical results, which shows that holding a pole in a
 * state slot changes nothing. Both start from copies of one triggered voice, so they share the
 * noise seed and must draw noise in the same order. Other tests cover the pitch and corner limits,
 * the clap's bursts and very low sample rates.
 */
#include "engine/src/models/kits/spark/spark_voices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {
namespace {

constexpr double kSparkTestRate = 48000.0;

TEST(SparkVoices, TheFourRowsHoldTheirFigures) {
  struct Row {
    std::string_view id, code, name, label;
    std::uint8_t note;
    double base_hz, gain, decay_default, decay_min, decay_max;
    KitVoiceRender render;
  };
  const Row rows[] = {
      {"bass", "BD", "BASS DRUM", "BassDrum", 36, 62.5, 0.4, 0.1, 0.02, 0.25, spark_bass_render},
      {"snare", "SD", "SNARE", "Snare", 38, 340, 0.4, 0.06, 0.012, 0.15, spark_snare_render},
      {"rim", "RS", "RIM SHOT", "RimShot", 37, 1480, 0.8, 0.005, 0.001, 0.012, spark_rim_render},
      {"clap", "CL", "CLAP", "Clap", 39, 0, 0.4, 0.02, 0.004, 0.05, spark_clap_render},
  };
  ASSERT_EQ(kSparkVoiceTable.size(), 4U);
  for (std::size_t r = 0; r < 4; ++r) {
    const KitVoiceSpec& spec = kSparkVoiceTable[r];
    const Row& want = rows[r];
    EXPECT_EQ(spec.id, want.id) << r;
    EXPECT_EQ(spec.code, want.code) << r;
    EXPECT_EQ(spec.name, want.name) << r;
    EXPECT_EQ(spec.label, want.label) << r;
    EXPECT_EQ(spec.note, want.note) << r;
    EXPECT_EQ(spec.base_hz, want.base_hz) << r;
    EXPECT_EQ(spec.gain, want.gain) << r;
    EXPECT_EQ(spec.decay_default, want.decay_default) << r;
    EXPECT_EQ(spec.decay_min, want.decay_min) << r;
    EXPECT_EQ(spec.decay_max, want.decay_max) << r;
    EXPECT_EQ(spec.render, want.render) << r;
    // The common ending ties a voice's life to its decay parameter, so changing this function for
    // one row would also change when its voice leaves the pool.
    EXPECT_EQ(spec.finished, &kit_done_decay) << r;
    EXPECT_TRUE(spec.aliases.empty()) << r;
    ASSERT_EQ(spec.controls.size(), 1U) << r;
    EXPECT_EQ(spec.controls[0], "level") << r;
    EXPECT_EQ(spec.tune_default, 0.0) << r;
    EXPECT_EQ(spec.attack_default, 0.0) << r;
    EXPECT_EQ(spec.noise_default, 0.0) << r;
    EXPECT_FALSE(spec.second_tune) << r;
  }
}

TEST(SparkVoices, TheLowerBoundGivesWayToTheTop) {
  struct Case {
    double hz, lowest, nyq, want;
  };
  // The third figure is 0.45 of a rate: 21,600 for 48 kHz, 180 for 400 Hz and 90 for 200 Hz. In
  // the last two cases the lower bound exceeds it, where std::clamp would be undefined; applying
  // the lower bound first and the upper one second gives a definite answer.
  const Case cases[] = {
      {62.5, 20, 21600, 62.5},  // inside
      {10, 20, 21600, 20},      // below
      {30000, 200, 21600, 21600},
      {340, 40, 180, 180},  // 400 Hz: the snare's pitch is held to the top
      {1200, 200, 180, 180},  // crossed bounds: the top wins
      {5, 300, 90, 90},
  };
  for (const Case& c : cases) EXPECT_EQ(spark_limit(c.hz, c.lowest, c.nyq), c.want) << c.hz << " " << c.nyq;
}

// Goes through the real trigger so that the seed, ratio and state are what the runtime sets up.
// The voice is returned by copy, as its pool ends with this function.
KitVoice spark_test_voice(std::size_t row, double tone, double decay, double rate) {
  KitVoicePool pool = make_kit_voice_pool(kSparkVoiceCount);
  KitVoiceParams params;
  params.level = 1.0;
  params.velocity = 1.0;
  params.decay = decay;
  params.tone = tone;
  kit_voice_trigger(pool, row, kSparkVoiceTable[row], params, rate);
  return pool.voices.front();
}

// The recipes as written, with the runtime's own blocks, which work out
// every pole at every frame; the voices hold theirs.
double spark_test_recipe(KitVoice& v, const KitVoiceParams& p, double t) {
  const double rate = v.sample_rate;
  const double tone = std::clamp(p.tone, 0.0, 1.0);
  const double nyq = 0.45 * rate;
  // The same order of bounds as spark_limit, written out separately so that the recipe does not
  // depend on the code it checks.
  const auto limit = [&](double x, double lo) { return std::min(std::max(x, lo), nyq); };
  switch (v.row) {
    case 0: {
      const double s = kit_sine(kit_phase(v, 0, limit(62.5 * v.ratio, 20) / rate));
      // Slots 1 and 2 hold the high-pass's output and last input, and the low-pass further down
      // uses slot 3; sharing one between stages would mix their histories.
      const double click = kit_highpass(v, 1, 2, kit_noise(v), limit(1200 * std::pow(5.0, tone), 200));
      return kit_decay(t, p.decay) * s + kit_decay(t, 0.003) * click * 0.25;
    }
    case 1: {
      const double s = kit_sine(kit_phase(v, 0, limit(340 * v.ratio, 40) / rate));
      const double d = std::max(p.decay, 0.002);
      const double y = kit_highpass(v, 1, 2, kit_noise(v), limit(700 * std::pow(9.0, tone), 200));
      return 0.7 * kit_decay(t, d) * s + 0.4 * kit_decay(t, 0.8 * d) * y;
    }
    case 2: {
      const double s = kit_sine(kit_phase(v, 0, limit(1480 * v.ratio, 80) / rate));
      const double ring = kit_lowpass(v, 3, s, limit(700 * std::pow(12.0, tone), 200));
      const double tick = kit_highpass(v, 1, 2, kit_noise(v), 3000);
      // The number is 2π × 3000, which pins the pole to e^(-2π·fc/rate), about 0.675 at 48 kHz.
      // The tick's corner is fixed and does not pass through the limit, even at 400 Hz.
      EXPECT_EQ(kit_pole(v, 3000), std::exp(-18849.55592153876 / rate));
      return kit_decay(t, p.decay) * ring + kit_decay(t, 0.0012) * tick * 0.3;
    }
    default: {
      const double d = std::max(p.decay, 0.002);
      // Squeezes the spacing of the bursts for short decays: 0.02 s gives 1, and 0.004 s or less
      // gives 0.2. Longer decays stay at 1, so the bursts never spread further apart.
      const double o = std::clamp(d / 0.02, 0.2, 1.0);
      // At the tightest spacing 0.004 × 0.2 would be 0.8 ms, and the floor raises it to 1 ms.
      const double r = std::max(0.004 * o, 0.001);
      const double fc = limit(900 * std::pow(4.0, tone), 300);
      double acc = kit_decay(t, r) * kit_bandpass(v, kit_noise(v), fc, 2.2);
      // The noise is drawn only once the burst is due, so the number of draws per frame depends on
      // t. Drawing it earlier would shift all the noise that follows, the tail's included.
      if (t >= 0.0055 * o) acc += 0.75 * kit_decay(t - 0.0055 * o, r) * kit_bandpass(v, kit_noise(v), fc, 2.2);
      if (t >= 0.011 * o) acc += 0.55 * kit_decay(t - 0.011 * o, r) * kit_bandpass(v, kit_noise(v), fc, 2.2);
      const double tail = kit_lowpass(v, 3, kit_noise(v), 4000);
      EXPECT_EQ(kit_pole(v, 4000), std::exp(-25132.741228718343 / rate));
      return (kit_decay(t, d) * tail * 0.12 + acc) * 3.2;
    }
  }
}

TEST(SparkVoices, EachVoicePlaysItsRecipeExactly) {
  for (const double rate : {48000.0, 44100.0, 400.0}) {
    for (const double tone : {0.0, 0.5, 1.0}) {
      for (std::size_t row = 0; row < kSparkVoiceCount; ++row) {
        const double decay = kSparkVoiceTable[row].decay_default;
        KitVoice voice = spark_test_voice(row, tone, decay, rate);
        // Copied before the first frame, so each side advances its own phase, filters and seed
        // from the same start.
        KitVoice recipe = voice;
        const KitVoiceSpec& spec = kSparkVoiceTable[row];
        for (int f = 0; f < 3000; ++f) {
          const double t = static_cast<double>(f) / rate;
          const double want = spark_test_recipe(recipe, recipe.params, t);
          // Exact equality holds only while both sides do the same arithmetic in the same order;
          // regrouping a product in a voice can fail this. The check stops at the first
          // difference, since the states drift apart from there.
          ASSERT_EQ(spec.render(voice, voice.params, t), want) << row << " " << rate << " " << tone << " " << f;
        }
      }
    }
  }
}

TEST(SparkVoices, TheClapRunsItsBandPassOncePerDueBurst) {
  // With the default decay the bursts start at 0, 5.5 ms and 11 ms; at the
  // shortest they start five times sooner. Each burst runs the band-pass on
  // a fresh noise value, and the tail takes one more.
  struct Case {
    double decay, t;
    int bursts;
  };
  // At a decay of 0.004 s the spacing factor is 0.2, so the bursts start at 0, 1.1 and 2.2 ms. A
  // decay of 0.001 s is raised to 0.002 s and keeps that factor, which is why 2.1 ms still finds
  // two.
  const Case cases[] = {{0.02, 0.0, 1},     {0.02, 0.0054, 1}, {0.02, 0.0055, 2}, {0.02, 0.0109, 2},
                        {0.02, 0.011, 3},   {0.02, 0.2, 3},    {0.004, 0.0, 1},   {0.004, 0.0011, 2},
                        {0.004, 0.0022, 3}, {0.001, 0.0021, 2}};
  for (const Case& c : cases) {
    KitVoice voice = spark_test_voice(3, 0.5, c.decay, kSparkTestRate);
    std::uint32_t seed = voice.seed;
    (void)spark_clap_render(voice, voice.params, c.t);
    int draws = 0;
    // Counts the draws by stepping the generator from the old seed until it meets the voice's new
    // one; the cap of 8 ends the loop if it never does.
    while (seed != voice.seed && draws < 8) {
      seed = lcg_next(seed);
      ++draws;
    }
    EXPECT_EQ(draws, c.bursts + 1) << c.decay << " " << c.t;
  }
}

TEST(SparkVoices, LowRatesStayFiniteAndBounded) {
  // The upper limits here are 180, 45 and 3.6 Hz, so even the bass's lower bound of 20 Hz is
  // overruled at the lowest rate.
  for (const double rate : {400.0, 100.0, 8.0}) {
    for (std::size_t row = 0; row < kSparkVoiceCount; ++row) {
      for (const double tone : {0.0, 1.0}) {
        KitVoice voice = spark_test_voice(row, tone, kSparkVoiceTable[row].decay_max, rate);
        for (int f = 0; f < 400; ++f) {
          const double y = kSparkVoiceTable[row].render(voice, voice.params, static_cast<double>(f) / rate);
          ASSERT_TRUE(std::isfinite(y)) << row << " " << rate << " " << f;
          // A loose ceiling, well above the voices' normal size, meant to catch a filter whose
          // output keeps growing rather than to measure loudness.
          ASSERT_LT(std::abs(y), 16.0) << row << " " << rate << " " << f;
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
