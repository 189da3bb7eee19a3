/*
 * Tests the voice table, the note lookup and each recipe without an engine. The expected samples
 * are worked out from closed formulas for the first one or two calls from rest, where the filter
 * memories are zero or known. GridTestVoice pairs a voice with a second noise seed, so a test can
 * draw the very values the recipe will draw. The last test runs two recipes for 2000 samples
 * against the runtime's own filters and demands equal results.
 */
#include "engine/src/models/kits/grid/grid_voices.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

constexpr double kGridTestRate = 48000.0;
// Leaves room for rounding, since the formulas here are not evaluated in the same order as in the
// recipes.
constexpr double kGridTol = 1e-12;
const double kGridTwoPi = 2.0 * std::numbers::pi;

TEST(GridVoices, TheTableHoldsTheFifteenRowsAsTheKitPrintsThem) {
  struct Row {
    std::string_view id, code, name, label;
    double base_hz, gain, decay;
    std::uint8_t note;
    KitVoiceRender render;
  };
  // The values are written out a second time, so a slip or a swapped row in the real table shows
  // up as a difference.
  const Row rows[] = {
      {"kick", "BD", "BASS DRUM", "BassDrum", 52, 0.62, 0.45, 36, grid_kick_render},
      {"snare", "SD", "SNARE", "Snare", 190, 0.64, 0.22, 38, grid_snare_render},
      {"tom", "TOM", "LOW TOM", "Tom", 100, 0.55, 0.5, 45, grid_tom_render},
      {"rim", "RIM", "SIDE STICK", "SideStick", 800, 0.44, 0.06, 37, grid_rim_render},
      {"clap", "CP", "CLAPS", "Claps", 1050, 0.6, 0.3, 39, grid_clap_render},
      {"chat", "CH", "CLOSED HI HAT", "ClosedHiHat", 1, 0.46, 0.06, 42, grid_chat_render},
      {"ohat", "OH", "OPEN HI HAT", "OpenHiHat", 1, 0.5, 0.45, 46, grid_ohat_render},
      {"bell", "CB", "COWBELL", "Cowbell", 540, 0.52, 0.3, 56, grid_bell_render},
      {"ride", "RD", "RIDE", "Ride", 480, 0.44, 1.6, 51, grid_ride_render},
      {"crash", "CR", "CRASH", "Crash", 420, 0.42, 2.0, 49, grid_crash_render},
      {"shaker", "TB", "TAMBOURINE", "Tambourine", 1, 0.5, 0.25, 54, grid_shaker_render},
      {"tom_mid", "MT", "MIDDLE TOM", "Tom", 140, 0.5, 0.46, 47, grid_tom_render},
      {"tom_hi", "HT", "HIGH TOM", "Tom", 190, 0.48, 0.42, 50, grid_tom_render},
      {"conga", "CG", "CONGA", "Conga", 220, 0.5, 0.35, 64, grid_conga_render},
      {"cabasa", "CAB", "CABASA", "Cabasa", 1, 0.46, 0.3, 69, grid_cabasa_render},
  };
  // This must stop the test on a mismatch, because the loop indexes both tables with the same r.
  ASSERT_EQ(grid_voices.size(), std::size(rows));
  for (std::size_t r = 0; r < grid_voices.size(); ++r) {
    const KitVoiceSpec& spec = grid_voices[r];
    const Row& want = rows[r];
    EXPECT_EQ(spec.id, want.id) << r;
    EXPECT_EQ(spec.code, want.code) << r;
    EXPECT_EQ(spec.name, want.name) << r;
    EXPECT_EQ(spec.label, want.label) << r;
    EXPECT_EQ(spec.base_hz, want.base_hz) << r;
    EXPECT_EQ(spec.gain, want.gain) << r;
    EXPECT_EQ(spec.decay_default, want.decay) << r;
    EXPECT_EQ(spec.note, want.note) << r;
    // Compares function pointers; the three tom rows must share one recipe.
    EXPECT_EQ(spec.render, want.render) << r;
    // What every row shares.
    ASSERT_EQ(spec.controls.size(), 3U) << r;
    EXPECT_EQ(spec.controls[0], "level");
    EXPECT_EQ(spec.controls[1], "pitch");
    EXPECT_EQ(spec.controls[2], "decay");
    EXPECT_EQ(spec.tune_default, 0.0);
    EXPECT_EQ(spec.attack_default, 0.0);
    EXPECT_EQ(spec.decay_min, 0.02);
    EXPECT_EQ(spec.decay_max, 2.0);
    EXPECT_EQ(spec.noise_default, 0.0);
    EXPECT_EQ(spec.finished, kit_done_decay);
    EXPECT_FALSE(spec.second_tune);
    // Only the two hats carry an alias, each naming the other.
    const bool hat = want.id == "chat" || want.id == "ohat";
    EXPECT_EQ(spec.aliases.size(), hat ? 1U : 0U) << r;
  }
  EXPECT_EQ(grid_voices[5].aliases[0], "ohat");
  EXPECT_EQ(grid_voices[6].aliases[0], "chat");
}

TEST(GridVoices, NotesRoundHalfAwayFromZeroToTheRowsNotes) {
  struct Case {
    double note;
    std::optional<std::size_t> row;
  };
  // Both edges of the last row are tried: 68.5 rounds up to 69 and 69.49 down to it, while 69.5
  // becomes 70 and finds nothing. NaN and infinity must find nothing either.
  const Case cases[] = {
      {35.5, 0},  {36.4, 0},     {36.5, 3},  {38, 1},  {45, 2},   {39, 4},  {42, 5},
      {46, 6},    {56, 7},       {51, 8},    {49, 9},  {54, 10},  {47, 11}, {50, 12},
      {64, 13},   {68.5, 14},    {69.49, 14}, {40, {}}, {69.5, {}}, {0, {}},  {-36, {}},
      {std::numeric_limits<double>::quiet_NaN(), {}}, {std::numeric_limits<double>::infinity(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(grid_voice_for_note(c.note), c.row) << c.note;
}

// The kit's noise stream by its formula: the next value of `seed`.
double grid_test_noise(std::uint32_t& seed) {
  // Unsigned arithmetic wraps at 32 bits, which the stream relies on.
  seed = seed * 1664525U + 1013904223U;
  // The upper 24 bits are scaled to 0 up to just below 1 and then spread over -1 to just below 1.
  return static_cast<double>(seed >> 8) * 0x1p-24 * 2.0 - 1.0;
}

// The constant-peak band-pass's first two outputs from rest, by its formula.
struct GridTestBand {
  // Valid from rest only, and without the recipes' limits on the centre, so fc has to lie between
  // 24 Hz and 21600 Hz at this rate.
  double alpha, cos2;
  GridTestBand(double fc, double k) {
    const double w = kGridTwoPi * fc / kGridTestRate;
    alpha = std::sin(w) / k;
    cos2 = 2.0 * std::cos(w);
  }
  // With all memories at zero only the input term is left.
  double first(double x) const { return alpha * x / (1.0 + alpha); }
  // The first input has no term of its own in the second output; it acts through y1 alone.
  double second(double x2, double y1) const { return (alpha * x2 + cos2 * y1) / (1.0 + alpha); }
};

double grid_test_pole(double fc) { return std::exp(-kGridTwoPi * fc / kGridTestRate); }
// At t = d the factor is e^(-6.9078), about 0.001.
double grid_test_decay(double t, double d) { return std::exp(-6.9078 * t / d); }

// The voice's seed and this struct's seed start equal and advance separately. Each noise() call
// therefore gives the value that the matching run() uses, provided noise() is called once for
// every run of a recipe that draws noise.
struct GridTestVoice {
  GridTestVoice(double base_hz, double ratio, double decay) {
    voice.base_hz = base_hz;
    voice.ratio = ratio;
    voice.sample_rate = kGridTestRate;
    voice.seed = kSeed;
    params.decay = decay;
  }
  static constexpr std::uint32_t kSeed = 20240607U;
  KitVoice voice;
  KitVoiceParams params;
  std::uint32_t seed = kSeed;
  double noise() { return grid_test_noise(seed); }
  // t is passed freely and need not follow the sample count: the filters and phases move one step
  // per call whatever t says.
  double run(KitVoiceRender render, double t) { return render(voice, params, t); }
};

TEST(GridVoices, KickSweepsFromItsPhaseFormulaWithItsClick) {
  const double t = 0.05;
  GridTestVoice v(52, 1.25, 0.45);
  const double f0 = 52 * 1.25;
  const double s = std::sin(kGridTwoPi * f0 * (t + 1.9 / 60.0 * (1.0 - std::exp(-60.0 * t))));
  // The first low-pass output from rest is the input times 1 - k.
  const double body = s * (1.0 - grid_test_pole(420));
  // The first high-pass output from rest is the input times the pole.
  const double click = grid_test_pole(2200) * v.noise();
  const double want = 1.1 * std::tanh(1.7 * grid_test_decay(t, 0.45) * body + 0.35 * std::exp(-500.0 * t) * click);
  EXPECT_NEAR(v.run(grid_kick_render, t), want, kGridTol);
}

TEST(GridVoices, SnareAndTomsRimAndCongaFromRest) {
  {  // Snare: both sines start at phase 0, so the noise burst is all.
    GridTestVoice v(190, 1.0, 0.22);
    const double n = GridTestBand(3200, 1.6).first(v.noise());
    // e^(-0.7) is the noise envelope e^(-70t) at t = 0.01.
    EXPECT_NEAR(v.run(grid_snare_render, 0.01), 1.05 * std::tanh(1.25 * std::exp(-0.7) * n), kGridTol);
    // Second sample: the sines at f0 and 1.48 f0 over the rate.
    const double t2 = 0.02;
    // The first call moved the phases by one step, and the second call reads the sines there.
    const double s1 = std::sin(kGridTwoPi * 190 / kGridTestRate);
    const double s2 = std::sin(kGridTwoPi * 1.48 * 190 / kGridTestRate);
    const double n2 = GridTestBand(3200, 1.6).second(v.noise(), n);
    // The tone's decay is 0.55 × 0.22 = 0.121 s.
    const double want = 1.05 * std::tanh(grid_test_decay(t2, 0.55 * 0.22) * (0.55 * s1 + 0.28 * s2) +
                                         1.25 * std::exp(-70.0 * t2) * n2);
    EXPECT_NEAR(v.run(grid_snare_render, t2), want, kGridTol);
  }
  {  // Tom: the body from rest, then the phase stepped by the bent pitch.
    const double t1 = 0.01;
    const double t2 = 0.011;
    GridTestVoice v(140, 1.0, 0.46);
    const double h1 = v.noise() * (1.0 - grid_test_pole(2600));
    // The sine is still 0 on this call, so only the hiss is heard.
    EXPECT_NEAR(v.run(grid_tom_render, t1), std::tanh(0.3 * std::exp(-260.0 * t1) * h1), kGridTol);
    // The phase was stepped during the first call, so the bend is taken at t1 and not at t2.
    const double s = std::sin(kGridTwoPi * 140 * (1.0 + 0.7 * std::exp(-45.0 * t1)) / kGridTestRate);
    const double body = 1.3 * s * (1.0 - grid_test_pole(900));
    // The low-pass goes on from h1, moving by 1 - k of the distance to the new noise value.
    const double h2 = h1 + (v.noise() - h1) * (1.0 - grid_test_pole(2600));
    const double want = std::tanh(grid_test_decay(t2, 0.46) * body + 0.3 * std::exp(-260.0 * t2) * h2);
    EXPECT_NEAR(v.run(grid_tom_render, t2), want, kGridTol);
  }
  {  // Rim: the band-passed noise, then the sine at twice f0.
    GridTestVoice v(800, 1.0, 0.06);
    const GridTestBand band(2400, 2.4);
    const double n1 = band.first(v.noise());
    // At t = 0 the decay factor is 1 and the sine is 0, which leaves 2.0 × 1.7 times the band.
    EXPECT_NEAR(v.run(grid_rim_render, 0.0), std::tanh(2.0 * 1.7 * n1), kGridTol);
    const double n2 = band.second(v.noise(), n1);
    const double s = std::sin(kGridTwoPi * 2.0 * 800 / kGridTestRate);
    EXPECT_NEAR(v.run(grid_rim_render, 0.002), std::tanh(2.0 * grid_test_decay(0.002, 0.06) * (0.25 * s + 1.7 * n2)),
                kGridTol);
  }
  {  // Conga: the sine's phase is stepped by f0 (1 + 1.1 e^(-60t)).
    GridTestVoice v(220, 1.0, 0.35);
    const GridTestBand band(1800, 2.0);
    const double b1 = band.first(v.noise());
    EXPECT_NEAR(v.run(grid_conga_render, 0.01), std::tanh(0.55 * std::exp(-1.6) * b1), kGridTol);
    // e^(-0.6) is the bend e^(-60t) at the first call's t = 0.01, the one that stepped the phase.
    const double s = std::sin(kGridTwoPi * 220 * (1.0 + 1.1 * std::exp(-0.6)) / kGridTestRate);
    const double b2 = band.second(v.noise(), b1);
    // The sine's decay is 0.8 × 0.35 = 0.28 s, and e^(-3.2) is e^(-160t) at t = 0.02.
    const double want = std::tanh(1.2 * grid_test_decay(0.02, 0.8 * 0.35) * s + 0.55 * std::exp(-3.2) * b2);
    EXPECT_NEAR(v.run(grid_conga_render, 0.02), want, kGridTol);
  }
}

TEST(GridVoices, ClapBurstsEveryTenMillisecondsThenItsTailFromTwenty) {
  // The band's centre follows the tune alone: 1100 Hz times the ratio.
  const double ratio = 1.5;
  const double dec = 0.3;
  struct Case {
    double t;
    double envelope;
  };
  // 5 ms into a burst the level is e^(-600 × 0.005) = e^(-3). At 20 ms the third burst and the
  // tail start together, giving 1.6; from 30 ms on only the tail is left, with its decay counted
  // from 20 ms.
  const Case cases[] = {
      {0.0, 1.0},
      {0.005, std::exp(-3.0)},
      {0.01, 1.0},
      {0.015, std::exp(-3.0)},
      {0.02, 1.0 + 0.6},
      {0.025, std::exp(-3.0) + 0.6 * grid_test_decay(0.005, dec)},
      {0.035, 0.6 * grid_test_decay(0.015, dec)},
      {0.2, 0.6 * grid_test_decay(0.18, dec)},
  };
  for (const Case& c : cases) {
    // A new voice for each case keeps the band-pass at its first output, so the cases differ in
    // the envelope alone.
    GridTestVoice v(1050, ratio, dec);
    const double n = GridTestBand(1100 * ratio, 2.8).first(v.noise());
    EXPECT_NEAR(v.run(grid_clap_render, c.t), std::tanh(2.6 * n * c.envelope), 1e-9) << c.t;
  }
}

TEST(GridVoices, CabasaGrainsAndShakerBand) {
  const double ratio = 0.8;
  struct Case {
    double t;
    double grain;
  };
  // The grain repeats every 12 ms and is open for 4.2 ms: 0.0125 is 0.5 ms into the second grain
  // and reads 1, while 0.0171 is 5.1 ms into it and reads 0.18.
  const Case cases[] = {{0.0, 1.0}, {0.003, 1.0}, {0.005, 0.18}, {0.011, 0.18}, {0.0125, 1.0}, {0.0171, 0.18}};
  for (const Case& c : cases) {
    GridTestVoice v(1, ratio, 0.3);
    const double b = GridTestBand(5200 * ratio, 1.8).first(v.noise());
    EXPECT_NEAR(v.run(grid_cabasa_render, c.t), std::tanh(3.4 * grid_test_decay(c.t, 0.3) * b * c.grain), kGridTol)
        << c.t;
  }
  // The shaker: its band follows the tune, the 42 Hz shake does not.
  GridTestVoice v(1, ratio, 0.25);
  // The band's centre is 6800 × 0.8 = 5440 Hz.
  const GridTestBand band(6800 * ratio, 1.6);
  const double b1 = band.first(v.noise());
  // On the first call the shake sine is 0, so its factor is exactly 1.
  EXPECT_NEAR(v.run(grid_shaker_render, 0.0), std::tanh(3.2 * b1), kGridTol);
  const double b2 = band.second(v.noise(), b1);
  const double s = std::sin(kGridTwoPi * 42.0 / kGridTestRate);
  EXPECT_NEAR(v.run(grid_shaker_render, 0.001), std::tanh(3.2 * grid_test_decay(0.001, 0.25) * (1.0 + 0.5 * s) * b2),
              kGridTol);
}

TEST(GridVoices, HatsCymbalsAndBell) {
  // The metallic bank's first value, from rest.
  const auto bank_first = [](double ratio) {
    // A separate voice is used, so the bank of the voice under test stays at rest.
    KitVoice bank;
    bank.sample_rate = kGridTestRate;
    return metallic_bank_tick(bank, ratio);
  };
  const double e = grid_test_pole(6500);
  struct Hat {
    KitVoiceRender render;
    double drive;
  };
  for (const auto& [render, drive] : {Hat{grid_chat_render, 22.0}, Hat{grid_ohat_render, 18.0}}) {
    GridTestVoice v(1, 1.2, 0.06);
    // The bank's value comes from the runtime function itself; this test covers what the hats do
    // with it.
    const double x = bank_first(1.2) + 0.12 * v.noise();
    // Two high-pass stages from rest: e x, then e (e x).
    EXPECT_NEAR(v.run(render, 0.0), std::tanh(drive * (e * (e * x))), kGridTol) << drive;
  }
  {
    const double t = 0.01;
    GridTestVoice v(420, 1.0, 2.0);
    // The crash tunes the bank to 0.8 of its ratio, which is 1 here.
    const double m = bank_first(0.8);
    const double h = grid_test_pole(2200) * GridTestBand(3600, 1.2).first(v.noise());
    const double want =
        std::tanh(1.6 * grid_test_decay(t, 2.0) * (1.2 * h + 0.8 * m) * (1.0 - std::exp(-40.0 * t)));
    EXPECT_NEAR(v.run(grid_crash_render, t), want, kGridTol);
  }
  {  // Ride from rest: the three sines start at phase 0.
    const double t = 0.03;
    GridTestVoice v(480, 1.0, 1.6);
    const double h = grid_test_pole(3000) * GridTestBand(5200, 1.4).first(v.noise());
    EXPECT_NEAR(v.run(grid_ride_render, t), std::tanh(1.5 * grid_test_decay(t, 1.6) * h), kGridTol);
    const double t2 = 0.04;
    const double s1 = std::sin(kGridTwoPi * 480 / kGridTestRate);
    const double s2 = std::sin(kGridTwoPi * 1.51 * 480 / kGridTestRate);
    const double s3 = std::sin(kGridTwoPi * 2.43 * 480 / kGridTestRate);
    // Dividing by the pole undoes the first high-pass step and gives back the band-pass output.
    const double b1 = h / grid_test_pole(3000);
    const double b2 = GridTestBand(5200, 1.4).second(v.noise(), b1);
    // The second high-pass step adds the change in its input to its last output before multiplying
    // by the pole.
    const double h2 = grid_test_pole(3000) * (h + b2 - b1);
    const double want = std::tanh(1.6 * std::exp(-22.0 * t2) * (0.5 * s1 + 0.3 * s2 + 0.18 * s3) +
                                  1.5 * grid_test_decay(t2, 1.6) * h2);
    EXPECT_NEAR(v.run(grid_ride_render, t2), want, kGridTol);
  }
  {  // Bell: both squares read 0 at phase 0, then +1, with no saturation.
    GridTestVoice v(540, 1.0, 0.3);
    // Both squares are exactly 0 here, so an exact comparison is right.
    EXPECT_EQ(v.run(grid_bell_render, 0.0), 0.0);
    const GridTestBand band(1.3 * 540, 4.4);
    // The first input was 0, so the earlier output passed in is 0 too. On the second call both
    // squares are 1, and their mean is 1.
    const double want = grid_test_decay(0.001, 0.3) * (0.2 * 1.0 + 1.5 * band.second(1.0, 0.0));
    EXPECT_NEAR(v.run(grid_bell_render, 0.001), want, kGridTol);
  }
}

TEST(GridVoices, KeptCoefficientsGiveTheRuntimeBlocksValues) {
  // The recipes keep each voice's fixed corners from its first sample; a
  // long run of a filtered voice matches the runtime's own blocks bit for bit.
  KitVoice kept;
  KitVoice plain;
  // Returns both voices to the same state and noise seed. It is called again between the recipes,
  // so that no phase, filter memory or kept coefficient of the tom reaches the cabasa.
  const auto rest = [&] {
    for (KitVoice* v : {&kept, &plain}) {
      *v = KitVoice{};
      v->base_hz = 100;
      v->ratio = 1.3;
      v->sample_rate = kGridTestRate;
      v->seed = 77;
    }
  };
  rest();
  KitVoiceParams params;
  params.decay = 0.5;
  for (int i = 0; i < 2000; ++i) {
    const double t = i / kGridTestRate;
    const double s = kit_sine(kit_phase(plain, 0, plain.base_hz * plain.ratio * (1.0 + 0.7 * std::exp(-45.0 * t)) /
                                                       plain.sample_rate));
    // Slots 8 and 9 are the ones the tom recipe uses for its body and its hiss.
    const double body = kit_lowpass(plain, 8, 1.3 * s, 900.0);
    const double hiss = kit_lowpass(plain, 9, kit_noise(plain), 2600.0);
    const double want = std::tanh(kit_decay(t, params.decay) * body + 0.3 * std::exp(-260.0 * t) * hiss);
    // Exact equality means that even a reordering of the recipe's arithmetic can fail here.
    ASSERT_EQ(grid_tom_render(kept, params, t), want) << i;
  }
  rest();
  // 2000 samples are about 42 ms, which covers three full 12 ms grains and part of a fourth.
  for (int i = 0; i < 2000; ++i) {
    const double t = i / kGridTestRate;
    const double b = kit_bandpass(plain, kit_noise(plain), 5200.0 * plain.ratio, 1.8);
    const double g = std::fmod(t, 0.012) < 0.0042 ? 1.0 : 0.18;
    ASSERT_EQ(grid_cabasa_render(kept, params, t), std::tanh(3.4 * kit_decay(t, params.decay) * b * g)) << i;
  }
}

}  // namespace
}  // namespace engine
