#include "engine/pellam/pellam-fx/convolution_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-engines/tests/sample_fixture.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

constexpr float kConvNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kConvInf = std::numeric_limits<float>::infinity();

MaterialRef conv_recording(std::vector<float> samples, std::uint8_t channels, float rate = 48000.0f) {
  return test::recording_material(std::move(samples), "impulse", rate, channels);
}

// Frames of noise, each channel its own.
std::vector<float> conv_noise(std::size_t values, unsigned seed, float amplitude) {
  const Stereo s = mod_test::noise_pair(values, seed);
  std::vector<float> v(values);
  for (std::size_t i = 0; i < values; ++i) v[i] = 2.0f * amplitude * s.left[i];
  return v;
}

ConvolutionUnit conv_unit(MaterialRef material, float rate = 48000.0f) {
  return ConvolutionUnit("conv1", param_table_view(), rate, 1024, std::move(material));
}

DefaultBank conv_bank(std::initializer_list<std::pair<std::string_view, float>> rows) {
  DefaultBank bank;
  for (const auto& [param, value] : rows) bank.set("conv1." + std::string(param), value);
  return bank;
}

// One channel of the response: every `stride`-th value from `offset`.
std::vector<float> conv_channel(const std::vector<float>& interleaved, std::size_t stride, std::size_t offset) {
  std::vector<float> taps;
  for (std::size_t i = offset; i < interleaved.size(); i += stride) taps.push_back(interleaved[i]);
  return taps;
}

// The wet signal in f64: the input delayed by `pre`, convolved with the
// first `m` taps.
double conv_wet(const std::vector<float>& taps, std::uint64_t m, const std::vector<float>& x, std::size_t pre,
                std::size_t t) {
  if (t < pre) return 0.0;
  const std::size_t at = t - pre;
  const std::size_t end = std::min({static_cast<std::size_t>(m), taps.size(), at + 1});
  // Plain pointers keep the sanitizer build's run short.
  const float* h = taps.data();
  const float* input = x.data();
  double sum = 0.0;
  for (std::size_t tau = 0; tau < end; ++tau) sum += static_cast<double>(h[tau]) * input[at - tau];
  return sum;
}

std::vector<float> conv_cleaned(std::vector<float> x) {
  for (float& v : x) v = std::isfinite(v) ? v : 0.0f;
  return x;
}

// Without a Recording that holds a whole frame the unit passes the sound
// through, whatever its rows say: only non-finite samples become 0.
TEST(ConvolutionUnit, PassesAudioThroughWithoutAUsableRecording) {
  auto table_material = std::make_shared<Material>();
  table_material->payload = Table{};
  auto zones = std::make_shared<Material>();
  zones->payload = ZoneSet{};
  const struct {
    const char* what;
    MaterialRef material;
  } cases[] = {
      {"none", nullptr},
      {"table", table_material},
      {"zone set", zones},
      {"empty recording", conv_recording({}, 1)},
      {"half a stereo frame", conv_recording({0.5f}, 2)},
  };
  const DefaultBank bank = conv_bank({{"mix", 1.0f}, {"pre", 0.1f}, {"len", 1.0f}, {"tone", 1.0f}});
  for (const auto& c : cases) {
    ConvolutionUnit unit = conv_unit(c.material);
    Stereo audio = mod_test::noise_pair(700, 4);
    audio.left[3] = kConvNaN;
    audio.right[5] = -kConvInf;
    const Stereo want{conv_cleaned(audio.left), conv_cleaned(audio.right)};
    mod_test::run_blocks(unit, bank.view(), audio);
    EXPECT_EQ(audio.left, want.left) << c.what;
    EXPECT_EQ(audio.right, want.right) << c.what;
    EXPECT_EQ(unit.cost(bank.view()), 0.0f) << c.what;
    ConvolutionUnit fresh = conv_unit(c.material);
    mod_test::expect_tail_and_idle(fresh, bank.view(), 48000.0f, 0, 8);
  }
}

// The wet sound is the pre-delayed input convolved with the Recording's
// channels as they are: no resampling from the Recording's rate, no
// normalising, no cross-feed; a mono Recording serves both sides. Non-finite
// input counts as 0 in both paths.
TEST(ConvolutionUnit, ConvolvesEachChannelWithItsOwnResponse) {
  const struct {
    const char* what;
    std::uint8_t channels;
    std::size_t frames;
    float mix, pre, len;
    std::size_t pre_samples;
    std::uint64_t used;
  } cases[] = {
      {"stereo, pre-delayed", 2, 1500, 1.0f, 0.001f, 2.0f, 48, 1500},
      {"mono, half mixed", 1, 1500, 0.5f, 0.0f, 2.0f, 0, 1500},
      {"cut to 10 ms", 2, 5000, 1.0f, 0.0f, 0.01f, 0, 480},
      {"longer than 2 s", 1, 100000, 0.25f, 0.0f, 2.0f, 0, 96000},
  };
  for (const auto& c : cases) {
    const std::vector<float> recording = conv_noise(c.frames * c.channels, 21, 2.0f);
    ConvolutionUnit unit = conv_unit(conv_recording(recording, c.channels, 44100.0f));
    const DefaultBank bank = conv_bank({{"mix", c.mix}, {"pre", c.pre}, {"len", c.len}, {"tone", 0.0f}});
    Stereo audio = mod_test::noise_pair(c.used > 5000 ? 6000 : c.used + 1200, 22);
    audio.left[10] = kConvNaN;
    audio.right[11] = kConvInf;
    const Stereo dry{conv_cleaned(audio.left), conv_cleaned(audio.right)};
    mod_test::run_blocks(unit, bank.view(), audio, 300);
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), c.used + c.pre_samples) << c.what;

    const std::vector<float> taps_left = conv_channel(recording, c.channels, 0);
    const std::vector<float> taps_right = conv_channel(recording, c.channels, c.channels - 1u);
    // f32 transforms round at about 1e-7 of the level they carry.
    double energy = 0.0;
    for (std::size_t tau = 0; tau < c.used; ++tau) energy += static_cast<double>(taps_left[tau]) * taps_left[tau];
    const double tolerance = 5e-7 * std::sqrt(energy) + 1e-6;
    // A fault spoils whole blocks or every sample: a sample in three finds it.
    for (std::size_t t = 0; t < audio.left.size(); t += c.used > 5000 ? 7 : 3) {
      const double want_left = dry.left[t] * (1.0 - c.mix) + c.mix * conv_wet(taps_left, c.used, dry.left, c.pre_samples, t);
      const double want_right =
          dry.right[t] * (1.0 - c.mix) + c.mix * conv_wet(taps_right, c.used, dry.right, c.pre_samples, t);
      ASSERT_NEAR(audio.left[t], want_left, tolerance) << c.what << " sample " << t;
      ASSERT_NEAR(audio.right[t], want_right, tolerance) << c.what << " sample " << t;
    }
  }
}

// A Recording of one frame at 1.0 makes the wet path a plain delay: the
// pre-delay in whole samples, at least one for any positive row.
TEST(ConvolutionUnit, PreDelayInWholeSamples) {
  const struct {
    float pre;
    std::size_t samples;
  } cases[] = {{0.0f, 0},      {1e-9f, 1},       {0.0001f, 5},  {0.01f, 480},
               {0.25f, 12000}, {0.4f, 12000},    {-1.0f, 0},    {kConvNaN, 0}};
  for (const auto& c : cases) {
    ConvolutionUnit unit = conv_unit(conv_recording({1.0f}, 1));
    const DefaultBank bank = conv_bank({{"mix", 1.0f}, {"pre", c.pre}, {"tone", 0.0f}});
    Stereo audio = mod_test::noise_pair(c.samples + 300, 5);
    const Stereo dry = audio;
    mod_test::run_blocks(unit, bank.view(), audio);
    for (std::size_t t = 0; t < audio.left.size(); ++t) {
      const float want_left = t < c.samples ? 0.0f : dry.left[t - c.samples];
      const float want_right = t < c.samples ? 0.0f : dry.right[t - c.samples];
      ASSERT_EQ(audio.left[t], want_left) << c.pre << " sample " << t;
      ASSERT_EQ(audio.right[t], want_right) << c.pre << " sample " << t;
    }
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), c.samples + 1) << c.pre;
  }
}

// The tilt lifts the highs and lowers the lows of the wet sound by the
// shelves' design, mirrored for a negative row; 0 leaves it alone.
TEST(ConvolutionUnit, ToneTiltsTheWetSound) {
  const struct {
    float tone;
    double hz;
  } cases[] = {{1.0f, 100.0}, {1.0f, 6000.0}, {-1.0f, 100.0}, {-1.0f, 6000.0}, {0.0f, 1200.0}, {0.5f, 6000.0}};
  for (const auto& c : cases) {
    ConvolutionUnit unit = conv_unit(conv_recording({1.0f}, 1));
    const DefaultBank bank = conv_bank({{"mix", 1.0f}, {"tone", c.tone}});
    Stereo audio = mod_test::sine_pair(c.hz, 48000.0, 9600);
    mod_test::run_blocks(unit, bank.view(), audio);
    const BiquadCoeffs high = BiquadCoeffs::high_shelf(1200.0f, 0.7071068f, 3.0f * c.tone, 48000.0f);
    const BiquadCoeffs low = BiquadCoeffs::low_shelf(1200.0f, 0.7071068f, -3.0f * c.tone, 48000.0f);
    const double want_db = high.response_db(static_cast<float>(c.hz), 48000.0f) +
                           low.response_db(static_cast<float>(c.hz), 48000.0f);
    const std::span<const float> settled = std::span(audio.left).subspan(4800);
    const double got_db = 20.0 * std::log10(mod_test::bin_amplitude(settled, c.hz, 48000.0) / 0.5);
    EXPECT_NEAR(got_db, want_db, 0.02) << c.tone << " at " << c.hz;
    if (c.tone != 0.0f) {
      EXPECT_GT(std::fabs(want_db), 1.0) << c.tone << " at " << c.hz;
    }
  }
}

TEST(ConvolutionUnit, MixZeroIsTheDrySoundAndHasNoTail) {
  ConvolutionUnit unit = conv_unit(conv_recording(conv_noise(2000, 6, 1.0f), 2));
  const DefaultBank bank = conv_bank({{"mix", 0.0f}, {"tone", 0.7f}, {"pre", 0.01f}});
  Stereo audio = mod_test::noise_pair(5000, 7);
  const Stereo dry = audio;
  mod_test::run_blocks(unit, bank.view(), audio);
  EXPECT_EQ(audio.left, dry.left);
  EXPECT_EQ(audio.right, dry.right);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
}

// Tail and cost follow the used length from the rows, the pre-delay adds to
// the tail; a response is cut to 2 s at the unit's rate. The tail counts the
// taps the unit took, even those past the convolver's reach.
TEST(ConvolutionUnit, TailAndCostFromTheRows) {
  const ConvolutionUnit long48 = conv_unit(conv_recording(std::vector<float>(100000, 0.25f), 1));
  const ConvolutionUnit short48 = conv_unit(conv_recording(std::vector<float>(1000, 0.25f), 1));
  const ConvolutionUnit long96 = conv_unit(conv_recording(std::vector<float>(100000, 0.25f), 1), 96000.0f);
  const ConvolutionUnit low_rate = conv_unit(conv_recording(std::vector<float>(30000, 0.25f), 1), 500.0f);
  const struct {
    const ConvolutionUnit& unit;
    float mix, len, pre;
    std::uint32_t tail;
    float cost;
  } cases[] = {
      {long48, 0.3f, 2.0f, 0.0f, 96000, 512.0f},
      {long48, 0.3f, 5.0f, 0.0f, 96000, 512.0f},
      {long48, 0.3f, 1.0f, 0.0001f, 48005, 256.0f},
      {long48, 0.3f, 0.001f, 0.0f, 480, 2.56f},
      {long48, 0.3f, kConvNaN, 0.25f, 12000, 0.0f},
      {long48, 0.0f, 2.0f, 0.0f, 0, 512.0f},
      {long48, kConvNaN, 2.0f, 0.0f, 0, 512.0f},
      {short48, 1.0f, 2.0f, 0.01f, 1480, 512.0f * 1000.0f / 96000.0f},
      {long96, 1.0f, 2.0f, 0.0f, 100000, 512.0f * 100000.0f / 192000.0f},
      {low_rate, 1.0f, 0.5f, 0.0f, 24000, 128.0f},
  };
  for (const auto& c : cases) {
    const DefaultBank bank = conv_bank({{"mix", c.mix}, {"len", c.len}, {"pre", c.pre}});
    EXPECT_EQ(c.unit.tail_len(bank.view(), FxContext{}), c.tail) << c.tail << " " << c.len;
    EXPECT_FLOAT_EQ(c.unit.cost(bank.view()), c.cost) << c.tail << " " << c.len;
  }
}

// Idle once the input has been silent for the used length and pre-delay
// of the latest block, plus 8.
TEST(ConvolutionUnit, IdleAfterTheResponseHasRungOut) {
  ConvolutionUnit unit = conv_unit(conv_recording(conv_noise(20000, 8, 1.0f), 1));
  const DefaultBank bank = conv_bank({{"len", 0.01f}, {"pre", 0.0001f}});
  mod_test::expect_tail_and_idle(unit, bank.view(), 48000.0f, 485, 493);
}

TEST(ConvolutionUnit, ResetSoundsLikeAFreshUnit) {
  const MaterialRef material = conv_recording(conv_noise(10000, 9, 1.0f), 2);
  ConvolutionUnit used = conv_unit(material);
  ConvolutionUnit fresh = conv_unit(material);
  const DefaultBank bank = conv_bank({{"mix", 0.7f}, {"pre", 0.001f}, {"len", 0.05f}, {"tone", 0.5f}});
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

// A 2 s stereo response in one call long enough for every level's burst,
// rows that move the used length, a reset and the queries: no heap call.
TEST(ConvolutionUnit, AudioThreadAllocatesNothing) {
  ConvolutionUnit unit = conv_unit(conv_recording(conv_noise(2 * 96000, 10, 0.5f), 2));
  const DefaultBank first = conv_bank({{"mix", 0.5f}, {"pre", 0.01f}, {"tone", 0.3f}});
  const DefaultBank second = conv_bank({{"mix", 0.8f}, {"len", 0.3f}, {"tone", -0.4f}});
  Stereo audio = mod_test::noise_pair(8192 + 100);
  const FxContext context{};
  engine::test::CountedHeapCalls heap;
  unit.process(first.view(), context, audio.left, audio.right);
  unit.process(second.view(), context, audio.left, audio.right);
  (void)unit.is_idle();
  (void)unit.tail_len(second.view(), context);
  (void)unit.cost(second.view());
  unit.reset();
  unit.process(first.view(), context, audio.left, audio.right);
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
