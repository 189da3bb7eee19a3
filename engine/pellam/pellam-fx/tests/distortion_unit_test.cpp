#include "engine/pellam/pellam-fx/distortion_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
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

constexpr float kDistRate = 48000.0f;
constexpr float kDistNaN = std::numeric_limits<float>::quiet_NaN();

DistortionUnit dist_unit(float rate = kDistRate) { return DistortionUnit("dist1", param_table_view(), rate); }

// `seconds` of a sine on both channels (the right at half level).
Stereo dist_sine(double hz, float amplitude, double seconds) {
  return mod_test::sine_pair(hz, kDistRate, static_cast<std::size_t>(seconds * kDistRate), amplitude);
}

// The last second of a 1.5 s run: the 5 Hz blockers have settled.
std::vector<float> dist_settled(std::span<const float> x) {
  return {x.end() - static_cast<std::ptrdiff_t>(kDistRate), x.end()};
}

// Each curve on a 100 Hz sine, its harmonics against the same curve applied
// to the sine directly (no DC: the blockers take it away). The fold and the
// clip at these levels put little above the doubled rate's Nyquist, so the
// oversampling changes the low harmonics by far less than the tolerance.
TEST(DistortionUnit, CurvesByModeAndDrive) {
  const auto soft = [](float g) { return [g](double x) { return std::tanh(g * x) / g; }; };
  const auto hard = [](float g) { return [g](double x) { return std::clamp(g * x, -1.0, 1.0); }; };
  const auto fold = [](double x) {
    const double a = std::fabs(x);
    const double r = std::fmod(a, 2.0);
    return std::copysign(r <= 1.0 ? r : 2.0 - r, x);
  };
  const auto rectify = [](double x) { return std::fabs(x); };
  const struct {
    const char* name;
    float mode;
    float drive_db;
    float amplitude;
    std::function<double(double)> curve;
  } cases[] = {
      {"soft at 0 dB is tanh", 0.0f, 0.0f, 2.0f, soft(1.0f)},
      {"soft at 36 dB peaks at 1/g", 0.0f, 36.0f, 0.5f, soft(db_to_gain(36.0f))},
      {"soft small signals at unity", 0.0f, 24.0f, 0.001f, soft(db_to_gain(24.0f))},
      {"hard at 0 dB leaves the sine below 1", 1.0f, 0.0f, 0.9f, hard(1.0f)},
      {"hard at 0 dB clips beyond 1", 1.0f, 0.0f, 2.0f, hard(1.0f)},
      {"hard with drive", 1.0f, 12.0f, 0.5f, hard(db_to_gain(12.0f))},
      {"fold", 2.0f, 0.0f, 1.5f, fold},
      {"rectify at 0 dB", 3.0f, 0.0f, 0.8f, rectify},
      {"rectify ignores drive", 3.0f, 36.0f, 0.8f, rectify},
      {"mode 7 rectifies", 7.0f, 18.0f, 0.8f, rectify},
      {"mode 2.5 rounds up to rectify", 2.5f, 0.0f, 0.8f, rectify},
      {"mode 1.49 is hard", 1.49f, 0.0f, 2.0f, hard(1.0f)},
      {"negative mode is soft", -4.0f, 0.0f, 2.0f, soft(1.0f)},
      {"NaN mode is soft", kDistNaN, 0.0f, 2.0f, soft(1.0f)},
  };
  for (const auto& c : cases) {
    DistortionUnit unit = dist_unit();
    Stereo audio = dist_sine(100.0, c.amplitude, 1.5);
    const DefaultBank bank({{"dist1.mode", c.mode}, {"dist1.drive", c.drive_db}, {"dist1.mix", 1.0f}});
    mod_test::run_blocks(unit, bank.view(), audio);
    const std::vector<float> out = dist_settled(audio.left);
    std::vector<float> expected(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double x = c.amplitude * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / kDistRate);
      expected[i] = static_cast<float>(c.curve(x));
    }
    const double scale = mod_test::peak(expected);
    for (int h = 1; h <= 5; ++h) {
      const double hz = 100.0 * h;
      EXPECT_NEAR(mod_test::bin_amplitude(out, hz, kDistRate), mod_test::bin_amplitude(expected, hz, kDistRate),
                  0.01 * scale)
          << c.name << ", harmonic " << h;
    }
  }
}

TEST(DistortionUnit, SoftAtFullDriveKeepsItsPeakNearOneOverTheGain) {
  DistortionUnit unit = dist_unit();
  Stereo audio = dist_sine(100.0, 0.8f, 1.5);
  const DefaultBank bank({{"dist1.mode", 0.0f}, {"dist1.drive", 36.0f}});
  mod_test::run_blocks(unit, bank.view(), audio);
  // A square wave of 1/63.1 at the curve, rounded off by the half-band
  // filters: the overshoot stays within a few per cent.
  EXPECT_NEAR(mod_test::peak(dist_settled(audio.left)), 1.0 / db_to_gain(36.0f), 0.002);
}

// Tone tilts around 1200 Hz by the shelves' own response; a small signal
// through Hard at 0 dB shows the tilt alone.
TEST(DistortionUnit, ToneTiltsByTheShelves) {
  const struct {
    float tone;
    double hz;
  } cases[] = {{1.0f, 8000.0}, {1.0f, 100.0}, {-1.0f, 8000.0}, {-1.0f, 100.0}, {0.5f, 1200.0}, {0.0f, 5000.0}};
  for (const auto& c : cases) {
    DistortionUnit unit = dist_unit();
    Stereo audio = dist_sine(c.hz, 0.1f, 1.5);
    const DefaultBank bank({{"dist1.mode", 1.0f}, {"dist1.drive", 0.0f}, {"dist1.tone", c.tone}});
    mod_test::run_blocks(unit, bank.view(), audio);
    const drivefx::Tilt tilt = drivefx::design_tilt(c.tone, kDistRate);
    const double expected_db = tilt.high.response_db(static_cast<float>(c.hz), kDistRate) +
                               tilt.low.response_db(static_cast<float>(c.hz), kDistRate);
    const double got_db =
        20.0 * std::log10(mod_test::bin_amplitude(dist_settled(audio.left), c.hz, kDistRate) / 0.1);
    EXPECT_NEAR(got_db, expected_db, 0.05) << c.tone << " at " << c.hz;
  }
}

// mix 0 is the dry signal to the bit; mix 0.5 the average of dry and the
// fully wet signal.
TEST(DistortionUnit, MixBlendsDryAndWet) {
  const Stereo input = mod_test::noise_pair(6000, 4);
  const Stereo dry = mod_test::render([] { return dist_unit(); }, {{"dist1.mix", 0.0f}}, input);
  EXPECT_EQ(dry.left, input.left);
  EXPECT_EQ(dry.right, input.right);
  const Stereo wet = mod_test::render([] { return dist_unit(); }, {{"dist1.mix", 1.0f}}, input);
  const Stereo half = mod_test::render([] { return dist_unit(); }, {{"dist1.mix", 0.5f}}, input);
  for (std::size_t i = 0; i < input.left.size(); ++i) {
    ASSERT_NEAR(half.left[i], 0.5f * (input.left[i] + wet.left[i]), 1e-6f) << i;
  }
}

TEST(DistortionUnit, ConstantInputIsBlocked) {
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
    DistortionUnit unit = dist_unit();
    Stereo audio{std::vector<float>(48000, 0.4f), std::vector<float>(48000, -0.3f)};
    const DefaultBank bank({{"dist1.mode", mode}, {"dist1.drive", 6.0f}});
    mod_test::run_blocks(unit, bank.view(), audio);
    EXPECT_LT(std::fabs(audio.left.back()), 1e-4f) << mode;
    EXPECT_LT(std::fabs(audio.right.back()), 1e-4f) << mode;
  }
}

// The drive glides from block to block; the first block after construction
// or reset starts at its row.
TEST(DistortionUnit, DriveStartsAtItsRowAndGlidesAfter) {
  DistortionUnit unit = dist_unit();
  const DefaultBank quiet({{"dist1.mode", 1.0f}, {"dist1.drive", 0.0f}});
  const DefaultBank loud({{"dist1.mode", 1.0f}, {"dist1.drive", 36.0f}});
  Stereo first = dist_sine(1000.0, 0.001f, 0.1);
  Stereo reference = first;
  mod_test::run_blocks(unit, loud.view(), first);
  DistortionUnit fresh = dist_unit();
  mod_test::run_blocks(fresh, quiet.view(), reference);
  // From its first sample the loud run is 63 times the quiet one.
  EXPECT_NEAR(first.left[100] / reference.left[100], db_to_gain(36.0f), 0.01);
  // Dropping back: 1 ms in, the gain is still far above 1, yet it falls.
  Stereo next = dist_sine(1000.0, 0.001f, 0.1);
  Stereo next_reference = next;
  mod_test::run_blocks(unit, quiet.view(), next);
  mod_test::run_blocks(fresh, quiet.view(), next_reference);
  const double early = mod_test::peak(std::span<const float>(next.left).subspan(0, 48));
  const double late = mod_test::peak(std::span<const float>(next.left).subspan(2400, 48));
  EXPECT_GT(early, 10.0 * late);
  EXPECT_NEAR(late, mod_test::peak(std::span<const float>(next_reference.left).subspan(2400, 48)), 5e-5);
}

TEST(DistortionUnit, EmptyBlockChangesNothing) {
  const DefaultBank bank({{"dist1.drive", 30.0f}});
  const DefaultBank other({{"dist1.drive", 0.0f}, {"dist1.mix", 0.2f}});
  DistortionUnit touched = dist_unit();
  DistortionUnit untouched = dist_unit();
  std::vector<float> none;
  touched.process(other.view(), FxContext{}, none, none);
  std::vector<float> one(1, 0.5f);
  touched.process(other.view(), FxContext{}, one, none);
  Stereo a = mod_test::noise_pair(2000);
  Stereo b = a;
  mod_test::run_blocks(touched, bank.view(), a);
  mod_test::run_blocks(untouched, bank.view(), b);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(one[0], 0.5f);
}

// A non-finite sample is silence in both the dry and the wet path.
TEST(DistortionUnit, NonFiniteInputCountsAsZero) {
  Stereo bad = mod_test::noise_pair(3000, 9);
  Stereo zeroed = bad;
  for (std::size_t i : {5u, 700u, 701u, 2222u}) {
    bad.left[i] = i % 2 == 0 ? kDistNaN : std::numeric_limits<float>::infinity();
    bad.right[i] = -std::numeric_limits<float>::infinity();
    zeroed.left[i] = 0.0f;
    zeroed.right[i] = 0.0f;
  }
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
    for (float mix : {0.5f, 1.0f}) {
      const mod_test::RowValues rows = {{"dist1.mode", mode}, {"dist1.mix", mix}};
      const Stereo a = mod_test::render([] { return dist_unit(); }, rows, bad);
      const Stereo b = mod_test::render([] { return dist_unit(); }, rows, zeroed);
      EXPECT_EQ(a.left, b.left) << mode << " " << mix;
      EXPECT_EQ(a.right, b.right) << mode << " " << mix;
    }
  }
}

// No tail; idle after 0.45 s of input silence, at whatever rate.
TEST(DistortionUnit, IdleAfterSilenceByRate) {
  const struct {
    float rate;
    std::uint32_t idle_after;
  } cases[] = {{48000.0f, 21600}, {44100.0f, 19845}, {96000.0f, 43200}, {800.0f, 21600}, {kDistNaN, 21600}};
  const DefaultBank bank;
  for (const auto& c : cases) {
    DistortionUnit unit = dist_unit(c.rate);
    mod_test::expect_tail_and_idle(unit, bank.view(), c.rate, 0, c.idle_after);
    EXPECT_EQ(unit.cost(bank.view()), 38.0f);
    EXPECT_EQ(unit.settings_document(bank.view()), std::nullopt);
    EXPECT_EQ(unit.kind(), 7u);
  }
}

TEST(DistortionUnit, ResetSoundsLikeAFreshUnit) {
  for (float mode : {0.0f, 2.0f}) {
    const DefaultBank bank({{"dist1.mode", mode}, {"dist1.tone", 0.7f}, {"dist1.mix", 0.8f}});
    DistortionUnit used = dist_unit();
    DistortionUnit fresh = dist_unit();
    mod_test::expect_reset_like_fresh(used, fresh, bank.view());
  }
}

TEST(DistortionUnit, AudioThreadAllocatesNothing) {
  DistortionUnit unit = dist_unit();
  const DefaultBank first({{"dist1.mode", 2.0f}, {"dist1.tone", -0.5f}});
  const DefaultBank second({{"dist1.mode", 0.0f}, {"dist1.drive", 30.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

}  // namespace
}  // namespace pellam
