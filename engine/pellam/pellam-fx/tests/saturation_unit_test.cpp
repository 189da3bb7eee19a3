#include "engine/pellam/pellam-fx/saturation_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/drive_channel.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

constexpr float kSatTestRate = 48000.0f;
constexpr float kSatTestNaN = std::numeric_limits<float>::quiet_NaN();

SaturationUnit sat_unit(std::string_view place = "sat1", float rate = kSatTestRate) {
  return SaturationUnit(place, param_table_view(), rate);
}

Stereo sat_sine(double hz, float amplitude, double seconds) {
  return mod_test::sine_pair(hz, kSatTestRate, static_cast<std::size_t>(seconds * kSatTestRate), amplitude);
}

std::vector<float> sat_last_second(std::span<const float> x) {
  return {x.end() - static_cast<std::ptrdiff_t>(kSatTestRate), x.end()};
}

double sat_shelves_db(const BiquadCoeffs& a, const BiquadCoeffs& b, double hz) {
  return a.response_db(static_cast<float>(hz), kSatTestRate) + b.response_db(static_cast<float>(hz), kSatTestRate);
}

// Mode by its row: rounded half away from zero, negative and NaN give Tape,
// anything past 2 is Tube, which plays no tape stages even with the tape
// rows up.
TEST(SaturationUnit, ModeRowSelectsTheCurve) {
  const struct {
    float row;
    float same_as;
  } cases[] = {{-3.0f, 0.0f}, {kSatTestNaN, 0.0f}, {0.49f, 0.0f}, {0.5f, 1.0f}, {1.4f, 1.0f},
               {1.5f, 2.0f},  {2.5f, 2.0f},        {3.0f, 2.0f},  {40.0f, 2.0f}};
  const Stereo input = mod_test::noise_pair(4000, 2);
  const auto play = [&input](float mode) {
    return mod_test::render([] { return sat_unit(); },
                            {{"sat1.mode", mode}, {"sat1.tape.hiss", 1.0f}, {"sat1.tape.wow", 1.0f},
                             {"sat1.drive", 12.0f}},
                            input);
  };
  const Stereo tape = play(0.0f);
  const Stereo console = play(1.0f);
  const Stereo tube = play(2.0f);
  EXPECT_NE(tape.left, console.left);
  EXPECT_NE(console.left, tube.left);
  for (const auto& c : cases) {
    const Stereo& expected = c.same_as == 0.0f ? tape : (c.same_as == 1.0f ? console : tube);
    const Stereo got = play(c.row);
    EXPECT_EQ(got.left, expected.left) << c.row;
    EXPECT_EQ(got.right, expected.right) << c.row;
  }
}

// Small signals: Console and Tube pass the drive gain on (no level
// compensation), Tape adds its two emphasis pairs and the arctangent's slope
// 2/pi; the tone tilt comes on top in every mode.
TEST(SaturationUnit, SmallSignalGainByModeDriveAndTone) {
  const drivefx::Tilt flat = drivefx::design_tilt(0.0f, kSatTestRate);
  const struct {
    float mode;
    float drive_db;
    float tone;
    float speed;
    double hz;
  } cases[] = {{1.0f, 0.0f, 0.0f, 22.5f, 1000.0},  {1.0f, 12.0f, 0.0f, 22.5f, 1000.0},
               {1.0f, 24.0f, 1.0f, 22.5f, 8000.0}, {1.0f, 6.0f, -1.0f, 22.5f, 8000.0},
               {1.0f, 6.0f, 1.0f, 22.5f, 200.0},   {0.0f, 0.0f, 0.0f, 22.5f, 1000.0},
               {0.0f, 12.0f, 0.5f, 15.0f, 60.0},   {0.0f, 6.0f, 0.0f, 30.0f, 40.0}};
  for (const auto& c : cases) {
    const bool tape = c.mode == 0.0f;
    const float amplitude = 1e-3f;
    Stereo audio = sat_sine(c.hz, amplitude, 1.5);
    const DefaultBank bank({{"sat1.mode", c.mode},
                            {"sat1.drive", c.drive_db},
                            {"sat1.tone", c.tone},
                            {"sat1.tape.speed", c.speed},
                            {"sat1.tube.bias", 0.0f}});
    SaturationUnit unit = sat_unit();
    mod_test::run_blocks(unit, bank.view(), audio);
    const drivefx::Tilt tilt = drivefx::design_tilt(c.tone, kSatTestRate);
    double expected_db = 20.0 * std::log10(db_to_gain(c.drive_db)) + sat_shelves_db(tilt.high, tilt.low, c.hz) -
                         sat_shelves_db(flat.high, flat.low, c.hz);
    if (tape) {
      const float corner = 2.0f * c.speed;
      const BiquadCoeffs high = BiquadCoeffs::high_shelf(corner, 0.7071068f, 3.0f, kSatTestRate);
      const BiquadCoeffs low = BiquadCoeffs::low_shelf(corner, 0.7071068f, -3.0f, kSatTestRate);
      expected_db += 2.0 * sat_shelves_db(high, low, c.hz) + 20.0 * std::log10(2.0 / std::numbers::pi);
    }
    // The two 5 Hz blockers, which matter at the lowest frequencies.
    expected_db += 2.0 * 10.0 * std::log10(1.0 / (1.0 + std::pow(5.0 / c.hz, 2.0)));
    const double got_db =
        20.0 * std::log10(mod_test::bin_amplitude(sat_last_second(audio.left), c.hz, kSatTestRate) / amplitude);
    // The hiss of Tape sits 60 dB below this sine; it blurs the bin a little.
    EXPECT_NEAR(got_db, expected_db, tape ? 0.1 : 0.03)
        << "mode " << c.mode << " drive " << c.drive_db << " tone " << c.tone << " at " << c.hz;
  }
}

// Silence in gives silence out of the Tube and Tape curves whatever the
// bias: the curve's value at the bias alone is taken away. Tape's hiss is
// then all there is.
TEST(SaturationUnit, BiasKeepsSilenceSilent) {
  const Stereo quiet{std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f)};
  const Stereo hiss_alone = mod_test::render([] { return sat_unit(); }, {{"sat1.mode", 0.0f}}, quiet);
  for (float bias : {-1.0f, -0.3f, 0.3f, 1.0f}) {
    const Stereo tube =
        mod_test::render([] { return sat_unit(); }, {{"sat1.mode", 2.0f}, {"sat1.tube.bias", bias}}, quiet);
    EXPECT_EQ(mod_test::peak(tube.left) + mod_test::peak(tube.right), 0.0) << bias;
    const Stereo tape =
        mod_test::render([] { return sat_unit(); }, {{"sat1.mode", 0.0f}, {"sat1.tape.bias", bias}}, quiet);
    EXPECT_EQ(tape.left, hiss_alone.left) << bias;
    EXPECT_EQ(tape.right, hiss_alone.right) << bias;
  }
}

// A biased curve makes even harmonics and an offset; the blocker after the
// curve takes the offset away again.
TEST(SaturationUnit, BiasedTubeLeavesNoOffset) {
  SaturationUnit unit = sat_unit();
  Stereo audio = sat_sine(200.0, 0.8f, 1.5);
  const DefaultBank bank({{"sat1.mode", 2.0f}, {"sat1.tube.bias", 1.0f}, {"sat1.drive", 18.0f}});
  mod_test::run_blocks(unit, bank.view(), audio);
  const std::vector<float> out = sat_last_second(audio.left);
  double sum = 0.0;
  for (float v : out) sum += v;
  EXPECT_LT(std::fabs(sum / static_cast<double>(out.size())), 1e-4);
  EXPECT_GT(mod_test::bin_amplitude(out, 400.0, kSatTestRate), 0.02);
}

// Tape hisses even with the control at 0: uniform noise of peak -58 dB,
// -57 dB at full hiss, the same draws for both places.
TEST(SaturationUnit, TapeHissLevels) {
  const Stereo quiet{std::vector<float>(96000, 0.0f), std::vector<float>(96000, 0.0f)};
  const Stereo low = mod_test::render([] { return sat_unit(); }, {{"sat1.mode", 0.0f}}, quiet);
  const Stereo high =
      mod_test::render([] { return sat_unit(); }, {{"sat1.mode", 0.0f}, {"sat1.tape.hiss", 1.0f}}, quiet);
  EXPECT_LE(mod_test::peak(low.left), db_to_gain(-58.0f));
  EXPECT_GT(mod_test::peak(low.left), 0.999 * db_to_gain(-58.0f));
  EXPECT_LE(mod_test::peak(high.right), db_to_gain(-57.0f));
  EXPECT_GT(mod_test::peak(high.right), 0.999 * db_to_gain(-57.0f));
  EXPECT_NE(low.left, low.right);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_NEAR(high.left[i], low.left[i] * db_to_gain(1.0f), 1e-9) << i;
  }
  // The hiss goes through the mix and the output level like the rest.
  const Stereo mixed = mod_test::render([] { return sat_unit(); },
                                        {{"sat1.mode", 0.0f}, {"sat1.mix", 0.5f}, {"sat1.output", 6.0f}}, quiet);
  EXPECT_NEAR(mixed.left[500], low.left[500] * 0.5f * db_to_gain(6.0f), 1e-9);
  const Stereo other = mod_test::render([] { return sat_unit("sat2"); }, {{"sat2.mode", 0.0f}}, quiet);
  EXPECT_EQ(other.left, low.left);
}

// At wow 0 the line still sits in the Tape path: read at 1 and 2 samples,
// it hands the lower stage the newer sample of each pair first. Built here
// from the stages by hand, hiss taken away.
TEST(SaturationUnit, TapeAtRestLowersEachPairNewerFirst) {
  const Stereo input = mod_test::noise_pair(4000, 21);
  const mod_test::RowValues rows = {{"sat1.mode", 0.0f}, {"sat1.drive", 6.0f}, {"sat1.tape.speed", 20.0f}};
  const Stereo out = mod_test::render([] { return sat_unit(); }, rows, input);
  const Stereo quiet{std::vector<float>(4000, 0.0f), std::vector<float>(4000, 0.0f)};
  const Stereo hiss = mod_test::render([] { return sat_unit(); }, rows, quiet);

  drivefx::Channel stages(kSatTestRate);
  BiquadSection pre_high;
  BiquadSection pre_low;
  pre_high.coeffs = BiquadCoeffs::high_shelf(40.0f, 0.7071068f, 3.0f, kSatTestRate);
  pre_low.coeffs = BiquadCoeffs::low_shelf(40.0f, 0.7071068f, -3.0f, kSatTestRate);
  BiquadSection post_low = pre_low;
  BiquadSection post_high = pre_high;
  const float g = db_to_gain(6.0f);
  for (std::size_t i = 0; i < input.left.size(); ++i) {
    const std::array<float, 2> up = stages.raise(pre_low.run(pre_high.run(stages.block_in(input.left[i]))));
    const auto curve = [g](float s) { return static_cast<float>(2.0 / std::numbers::pi * std::atan(s * g)); };
    const float lowered = stages.lower({curve(up[1]), curve(up[0])});
    const float expected = stages.tilt(post_high.run(post_low.run(lowered)));
    ASSERT_NEAR(out.left[i] - hiss.left[i], expected, 2e-6f) << i;
  }
}

// The phase of a 1 kHz tone against the input, 10 ms at a time: still with
// wow 0, swinging by the deepest delay, 0.42 ms, at full wow.
TEST(SaturationUnit, WowSwingsTheDelay) {
  const auto delay_swing_ms = [](float wow) {
    SaturationUnit unit = sat_unit();
    const Stereo input = sat_sine(1000.0, 0.3f, 2.0);
    Stereo audio = input;
    const DefaultBank bank({{"sat1.mode", 0.0f}, {"sat1.drive", 0.0f}, {"sat1.tape.wow", wow}});
    mod_test::run_blocks(unit, bank.view(), audio);
    double low = 1e9;
    double high = -1e9;
    for (std::size_t at = 9600; at + 480 <= audio.left.size(); at += 480) {
      std::complex<double> in_bin;
      std::complex<double> out_bin;
      for (std::size_t i = at; i < at + 480; ++i) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(i) / 48.0);
        in_bin += static_cast<double>(input.left[i]) * w;
        out_bin += static_cast<double>(audio.left[i]) * w;
      }
      const double lag_ms = std::arg(in_bin / out_bin) / (2.0 * std::numbers::pi);
      low = std::min(low, lag_ms);
      high = std::max(high, lag_ms);
    }
    return high - low;
  };
  EXPECT_LT(delay_swing_ms(0.0f), 0.002);
  EXPECT_NEAR(delay_swing_ms(1.0f), 0.42, 0.03);
  EXPECT_NEAR(delay_swing_ms(0.5f), 0.21, 0.02);
}

// mix 0 at 0 dB is the input to the bit and the unit reports idle; a NaN mix
// reads as 0; the output level applies to the dry signal too.
TEST(SaturationUnit, MixAndOutputLevel) {
  const Stereo input = mod_test::noise_pair(5000, 6);
  const struct {
    float mode;
    float mix;
    float output_db;
    bool idle;
  } cases[] = {{0.0f, 0.0f, 0.0f, true},          {1.0f, 0.0f, 0.0f, true},  {2.0f, 0.0f, 0.0f, true},
               {1.0f, kSatTestNaN, 0.0f, true},   {1.0f, 0.0f, -6.0f, false}, {0.0f, 0.0f, 12.0f, false},
               {1.0f, 0.0f, kSatTestNaN, true}};
  for (const auto& c : cases) {
    SaturationUnit unit = sat_unit();
    Stereo audio = input;
    const DefaultBank bank({{"sat1.mode", c.mode}, {"sat1.mix", c.mix}, {"sat1.output", c.output_db}});
    mod_test::run_blocks(unit, bank.view(), audio);
    const float g = std::isnan(c.output_db) ? 1.0f : db_to_gain(c.output_db);
    for (std::size_t i = 0; i < input.left.size(); ++i) {
      ASSERT_EQ(audio.left[i], input.left[i] * g) << c.mode << " " << c.mix << " " << c.output_db << " at " << i;
      ASSERT_EQ(audio.right[i], input.right[i] * g) << i;
    }
    EXPECT_EQ(unit.is_idle(), c.idle) << c.mode << " " << c.mix << " " << c.output_db;
  }
  // The default rows (mix 1) are never idle.
  SaturationUnit unit = sat_unit();
  EXPECT_FALSE(unit.is_idle());
}

// The output level starts at its row on the first block and glides when it
// changes.
TEST(SaturationUnit, LevelStartsAtItsRowAndGlidesAfter) {
  SaturationUnit unit = sat_unit();
  const DefaultBank low({{"sat1.mix", 0.0f}, {"sat1.output", -18.0f}});
  const DefaultBank unity({{"sat1.mix", 0.0f}, {"sat1.output", 0.0f}});
  std::vector<float> ones(960, 1.0f);
  std::vector<float> also(960, 1.0f);
  unit.process(low.view(), FxContext{}, ones, also);
  EXPECT_EQ(ones[0], db_to_gain(-18.0f));
  std::fill(ones.begin(), ones.end(), 1.0f);
  std::fill(also.begin(), also.end(), 1.0f);
  unit.process(unity.view(), FxContext{}, ones, also);
  EXPECT_GT(ones[0], db_to_gain(-18.0f));
  EXPECT_LT(ones[0], 0.2f);
  // 10 ms into the 20 ms glide the level is about -18 dB × e^-0.5.
  EXPECT_NEAR(ones[479], db_to_gain(-18.0f * 0.6065f), 0.01f);
  unit.reset();
  std::fill(ones.begin(), ones.end(), 1.0f);
  unit.process(low.view(), FxContext{}, ones, also);
  EXPECT_EQ(ones[0], db_to_gain(-18.0f));
}

TEST(SaturationUnit, EmptyBlockChangesNothing) {
  const DefaultBank bank({{"sat1.mode", 0.0f}, {"sat1.tape.wow", 0.8f}, {"sat1.drive", 20.0f}});
  const DefaultBank other({{"sat1.mode", 2.0f}, {"sat1.mix", 0.1f}});
  SaturationUnit touched = sat_unit();
  SaturationUnit untouched = sat_unit();
  std::vector<float> none;
  std::vector<float> one(1, 0.25f);
  touched.process(other.view(), FxContext{}, none, none);
  touched.process(other.view(), FxContext{}, one, none);
  Stereo a = mod_test::noise_pair(3000);
  Stereo b = a;
  mod_test::run_blocks(touched, bank.view(), a);
  mod_test::run_blocks(untouched, bank.view(), b);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(one[0], 0.25f);
  // Midway too: an empty block between two full ones leaves no trace.
  touched.process(other.view(), FxContext{}, none, none);
  Stereo c = mod_test::noise_pair(1000, 5);
  Stereo d = c;
  mod_test::run_blocks(touched, bank.view(), c);
  mod_test::run_blocks(untouched, bank.view(), d);
  EXPECT_EQ(c.left, d.left);
}

// The band rows are written into the document and never heard.
TEST(SaturationUnit, BandRowsOnlyReachTheDocument) {
  const Stereo input = mod_test::noise_pair(3000, 8);
  const mod_test::RowValues plain = {{"sat1.mode", 1.0f}};
  const mod_test::RowValues bands = {{"sat1.mode", 1.0f},         {"sat1.band", 2.0f},
                                     {"sat1.band.freq", 500.0f},  {"sat1.band1.drive", 36.0f},
                                     {"sat1.band2.mix", 0.0f},    {"sat1.band3.output", -18.0f}};
  const Stereo a = mod_test::render([] { return sat_unit(); }, plain, input);
  const Stereo b = mod_test::render([] { return sat_unit(); }, bands, input);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  const DefaultBank bank(bands);
  const nlohmann::json doc = *sat_unit().settings_document(bank.view());
  EXPECT_EQ(doc["params"]["sat.band"], 2.0);
  EXPECT_EQ(doc["params"]["sat.band.freq"], 500.0);
  EXPECT_EQ(doc["params"]["sat.band1.drive"], 36.0);
  EXPECT_EQ(doc["params"]["sat.band3.output"], -18.0);
}

TEST(SaturationUnit, SettingsDocument) {
  DefaultBank bank({{"sat2.drive", 9.5f}, {"sat2.tube.bias", kSatTestNaN}});
  const nlohmann::json doc = *sat_unit("sat2").settings_document(bank.view());
  EXPECT_EQ(doc["product"], "velmor-sat");
  EXPECT_EQ(doc["name"], "Saturation 2");
  EXPECT_EQ(doc["kind"], "preset");
  const std::vector<std::string> keys = {
      "mode",         "drive",       "tone",         "mix",          "output",     "band",      "band.freq",
      "band1.drive",  "band1.mix",   "band1.output", "band2.drive",  "band2.mix",  "band2.output",
      "band3.drive",  "band3.mix",   "band3.output", "tape.speed",   "tape.bias",  "tape.hiss", "tape.wow",
      "tube.bias"};
  ASSERT_EQ(doc["params"].size(), keys.size());
  for (const std::string& key : keys) EXPECT_TRUE(doc["params"].contains("sat." + key)) << key;
  EXPECT_EQ(doc["params"]["sat.drive"], 9.5);
  EXPECT_TRUE(doc["params"]["sat.tube.bias"].is_null());
  const auto rows = sat_unit("sat2").document_rows();
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(rows[i].name, keys[i]);
}

// The tail is what one 5 Hz blocker takes to fall by 60 dB, by the rate the
// unit was built for.
TEST(SaturationUnit, TailByRate) {
  const struct {
    float rate;
    std::uint32_t tail;
  } cases[] = {{48000.0f, 10551}, {500.0f, 10551},   {kSatTestNaN, 10551},
               {44100.0f, 9694},  {96000.0f, 21106}, {192000.0f, 42214}};
  const DefaultBank bank;
  for (const auto& c : cases) {
    EXPECT_EQ(sat_unit("sat1", c.rate).tail_len(bank.view(), FxContext{c.rate, 120.0f, 1}), c.tail) << c.rate;
  }
}

TEST(SaturationUnit, CostByMode) {
  const struct {
    float mode;
    float cost;
  } cases[] = {{0.0f, 79.0f}, {-2.0f, 79.0f}, {kSatTestNaN, 79.0f}, {0.4f, 79.0f},
               {0.5f, 43.0f}, {1.0f, 43.0f},  {2.0f, 43.0f},        {9.0f, 43.0f}};
  SaturationUnit unit = sat_unit();
  for (const auto& c : cases) EXPECT_EQ(unit.cost(DefaultBank({{"sat1.mode", c.mode}}).view()), c.cost) << c.mode;
  EXPECT_EQ(unit.kind(), 4u);
}

TEST(SaturationUnit, NonFiniteInputCountsAsZero) {
  Stereo bad = mod_test::noise_pair(3000, 12);
  Stereo zeroed = bad;
  for (std::size_t i : {3u, 1000u, 1001u, 2900u}) {
    bad.left[i] = kSatTestNaN;
    bad.right[i] = i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    zeroed.left[i] = 0.0f;
    zeroed.right[i] = 0.0f;
  }
  for (float mode : {0.0f, 1.0f, 2.0f}) {
    const mod_test::RowValues rows = {{"sat1.mode", mode}, {"sat1.mix", 0.7f}, {"sat1.tape.wow", 0.5f}};
    const Stereo a = mod_test::render([] { return sat_unit(); }, rows, bad);
    const Stereo b = mod_test::render([] { return sat_unit(); }, rows, zeroed);
    EXPECT_EQ(a.left, b.left) << mode;
    EXPECT_EQ(a.right, b.right) << mode;
  }
}

// Huge samples saturate like any loud signal rather than breaking the
// curves: the output stays bounded by what a full-scale input gives.
TEST(SaturationUnit, HugeInputStaysBounded) {
  Stereo audio{std::vector<float>(4000, 0.0f), std::vector<float>(4000, 0.0f)};
  for (std::size_t i = 0; i < audio.left.size(); ++i) {
    audio.left[i] = (i / 20) % 2 == 0 ? 3e37f : -3e37f;
    audio.right[i] = (i / 20) % 2 == 0 ? 1e20f : -1e20f;
  }
  for (float mode : {0.0f, 1.0f, 2.0f}) {
    Stereo out = audio;
    SaturationUnit unit = sat_unit();
    const DefaultBank bank({{"sat1.mode", mode}, {"sat1.drive", 36.0f}});
    mod_test::run_blocks(unit, bank.view(), out);
    EXPECT_LT(mod_test::peak(out.left), 5.0) << mode;
    EXPECT_LT(mod_test::peak(out.right), 5.0) << mode;
    EXPECT_GT(mod_test::peak(out.right), 0.5) << mode;
  }
}

// Reset restarts filters, lines and the wow's clock; Console and Tube,
// which draw no hiss, then sound like a fresh unit.
TEST(SaturationUnit, ResetSoundsLikeAFreshUnit) {
  for (float mode : {1.0f, 2.0f}) {
    const DefaultBank bank({{"sat1.mode", mode}, {"sat1.tone", -0.4f}, {"sat1.mix", 0.9f}, {"sat1.drive", 15.0f}});
    SaturationUnit used = sat_unit();
    SaturationUnit fresh = sat_unit();
    mod_test::expect_reset_like_fresh(used, fresh, bank.view());
  }
}

TEST(SaturationUnit, AudioThreadAllocatesNothing) {
  SaturationUnit unit = sat_unit();
  const DefaultBank first({{"sat1.mode", 0.0f}, {"sat1.tape.wow", 1.0f}, {"sat1.tape.hiss", 0.5f}});
  const DefaultBank second({{"sat1.mode", 2.0f}, {"sat1.drive", 30.0f}, {"sat1.tone", 0.5f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

}  // namespace
}  // namespace pellam
