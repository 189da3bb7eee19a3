#include "engine/pellam/pellam-fx/rack_filter_unit.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

constexpr float kRfNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRfInf = std::numeric_limits<float>::infinity();
constexpr std::size_t kRfBlock = 256;
constexpr std::size_t kRfFade = 480;  // 10 ms at 48 kHz

RackFilterUnit make_rack_filter(float rate = 48000.0f) { return RackFilterUnit("filt1", param_table_view(), rate); }

// One block of the unit at a quality level.
void rf_block(RackFilterUnit& unit, const DefaultBank& bank, Stereo& audio, std::size_t at, float rate,
              std::uint8_t quality) {
  const std::size_t len = std::min(kRfBlock, audio.left.size() - at);
  unit.process(bank.view(), FxContext{rate, 120.0f, quality}, std::span(audio.left).subspan(at, len),
               std::span(audio.right).subspan(at, len));
}

// One filter driven by hand as the unit drives its own: built at twice
// the unit's rate, configured with the record the unit sends, fed in steps
// of 16 samples, through its own pair of oversamplers at factor 2.
struct RfPath {
  RfPath(std::uint8_t type, float unit_rate) : filter(make_filter_unit(type, 2.0f * unit_rate)) {}

  void configure(std::uint8_t quality, float rate, float cutoff = 2000.0f, float resonance = 0.0f) {
    filter->configure(rack_filter_settings(quality, rate, cutoff, resonance, 0.0f));
  }

  // The filtered samples [from, to) of x.
  std::vector<float> run(const std::vector<float>& x, std::size_t from, std::size_t to, std::uint32_t factor = 1) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t at = from; at < to; at += kRackFilterStep) {
      const std::size_t len = std::min(kRackFilterStep, to - at);
      std::array<float, 2 * kRackFilterStep> high{};
      const std::span<const float> in = std::span(x).subspan(at, len);
      if (factor == 2) {
        up.upsample(in, high);
        filter->process(std::span(high).first(2 * len), std::nullopt);
        down.downsample(std::span(high).first(2 * len), std::span(y).subspan(at, len));
      } else {
        std::copy(in.begin(), in.end(), high.begin());
        filter->process(std::span(high).first(len), std::nullopt);
        std::copy_n(high.begin(), len, y.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    return y;
  }

  FilterUnitPtr filter;
  HalfbandOversampler up{2};
  HalfbandOversampler down{2};
};

float rf_ramp(std::size_t count_after) {
  return std::min(static_cast<float>(count_after) / static_cast<float>(kRfFade), 1.0f);
}

// The unit's left output against the expected, sample by sample over
// [from, to).
void expect_rf_near(const std::vector<float>& got, const std::vector<float>& want, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) ASSERT_NEAR(got[i], want[i], 1e-6f) << "sample " << i;
}

TEST(RackFilterUnit, MixZeroReturnsTheCleanedDryInputAndNoTail) {
  RackFilterUnit unit = make_rack_filter();
  const DefaultBank bank({{"filt1.mix", 0.0f}, {"filt1.type", 12.0f}, {"filt1.res", 1.0f}});
  Stereo audio{{0.25f, kRfNaN, -0.75f, kRfInf, 1e-3f, -kRfInf}, {-0.5f, 0.125f, kRfNaN, 3.0f, -kRfInf, 0.0f}};
  unit.process(bank.view(), {}, audio.left, audio.right);
  EXPECT_EQ(audio.left, (std::vector<float>{0.25f, 0.0f, -0.75f, 0.0f, 1e-3f, 0.0f}));
  EXPECT_EQ(audio.right, (std::vector<float>{-0.5f, 0.125f, 0.0f, 3.0f, 0.0f, 0.0f}));
  EXPECT_EQ(unit.tail_len(bank.view(), {}), 0u);
  const DefaultBank broken({{"filt1.mix", kRfNaN}, {"filt1.type", 12.0f}, {"filt1.res", 1.0f}});
  EXPECT_EQ(unit.tail_len(broken.view(), {}), 0u);
}

// Circuit types run at twice the rate when the quality and the rate call
// for it, every other type never; the output is the filter's own at that
// rate, a fresh unit's first block included.
TEST(RackFilterUnit, OversamplesByQualityAndRate) {
  struct Case {
    std::uint8_t type;
    float rate;
    std::uint8_t quality;
    std::uint32_t factor;
    float cutoff = 1500.0f;
    float resonance = 0.5f;
  };
  const Case cases[] = {
      {4, 48000.0f, 0, 1},  {4, 48000.0f, 1, 2},  {4, 48000.0f, 2, 2},   {4, 44100.0f, 1, 2},
      {4, 88200.0f, 1, 1},  {4, 96000.0f, 1, 1},  {4, 96000.0f, 2, 2},   {4, 176400.0f, 2, 1},
      {4, 500.0f, 1, 2},    {4, 48000.0f, 7, 2},  {6, 48000.0f, 2, 1},   {12, 48000.0f, 1, 1},
      {17, 44100.0f, 2, 1},
      // Every row at the unit's own starting values: nothing has changed,
      // yet the filters must leave their build rate's factory settings.
      {4, 48000.0f, 0, 1, 2000.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << c.rate << " quality " << int(c.quality));
    EXPECT_EQ(rack_filter_factor(c.type, c.quality, c.rate), c.factor);
    const float rate = fx_unit_rate(c.rate);
    RackFilterUnit unit = make_rack_filter(c.rate);
    const DefaultBank bank({{"filt1.type", float(c.type)}, {"filt1.cut", c.cutoff}, {"filt1.res", c.resonance}});
    Stereo audio = mod_test::noise_pair(2048);
    const std::vector<float> dry = audio.left;
    for (std::size_t at = 0; at < dry.size(); at += kRfBlock) rf_block(unit, bank, audio, at, c.rate, c.quality);
    EXPECT_EQ(unit.oversampling_factor(), c.factor);

    RfPath path(c.type, rate);
    path.configure(std::min<std::uint8_t>(c.quality, 2), static_cast<float>(c.factor) * rate, c.cutoff, c.resonance);
    const std::vector<float> want = path.run(dry, 0, dry.size(), c.factor);
    // A type other than the fresh unit's fades in from that one first.
    const std::size_t from = c.type == 4 ? 0 : static_cast<std::size_t>(std::ceil(rate * 0.01f));
    expect_rf_near(audio.left, want, from, dry.size());
  }
}

// "Ladder" fades to "Comb" over 10 ms; moved on to "Low-pass" halfway, the
// fade starts again, still out of "Ladder".
TEST(RackFilterUnit, TypeChangeCrossfadesAndAChangeDuringItKeepsTheOldType) {
  RackFilterUnit unit = make_rack_filter();
  Stereo audio = mod_test::noise_pair(2048);
  const std::vector<float> dry = audio.left;
  const struct {
    std::size_t from;
    float type;
  } schedule[] = {{0, 0.0f}, {1024, 12.0f}, {1280, 6.0f}};
  for (std::size_t at = 0; at < dry.size(); at += kRfBlock) {
    float type = 0.0f;
    for (const auto& s : schedule) {
      if (at >= s.from) type = s.type;
    }
    rf_block(unit, DefaultBank({{"filt1.type", type}}), audio, at, 48000.0f, 0);
  }

  RfPath morph(4, 48000.0f), ladder(0, 48000.0f), comb(12, 48000.0f), low_pass(6, 48000.0f);
  for (RfPath* path : {&morph, &ladder, &comb, &low_pass}) path->configure(0, 48000.0f);
  const std::vector<float> m = morph.run(dry, 0, kRfFade);
  const std::vector<float> l = ladder.run(dry, 0, 1280 + kRfFade);
  const std::vector<float> c = comb.run(dry, 1024, 1280);
  const std::vector<float> lp = low_pass.run(dry, 1280, dry.size());
  std::vector<float> want(dry.size());
  for (std::size_t i = 0; i < dry.size(); ++i) {
    if (i < kRfFade) {
      want[i] = m[i] + (l[i] - m[i]) * rf_ramp(i + 1);  // the fresh unit's own type fades out first
    } else if (i < 1024) {
      want[i] = l[i];
    } else if (i < 1280) {
      want[i] = l[i] + (c[i] - l[i]) * rf_ramp(i - 1024 + 1);
    } else if (i < 1280 + kRfFade) {
      want[i] = l[i] + (lp[i] - l[i]) * rf_ramp(i - 1280 + 1);
    } else {
      want[i] = lp[i];
    }
  }
  expect_rf_near(audio.left, want, 0, dry.size());
}

// Back to the type being faded out: the fade turns round where it stands,
// each filter still running once per sample.
TEST(RackFilterUnit, ReturningToTheFadedOutTypeTurnsTheFadeRound) {
  RackFilterUnit unit = make_rack_filter();
  Stereo audio = mod_test::noise_pair(2048);
  const std::vector<float> dry = audio.left;
  for (std::size_t at = 0; at < dry.size(); at += kRfBlock) {
    rf_block(unit, DefaultBank({{"filt1.type", at == 1024 ? 12.0f : 0.0f}}), audio, at, 48000.0f, 0);
  }
  RfPath ladder(0, 48000.0f), comb(12, 48000.0f);
  ladder.configure(0, 48000.0f);
  comb.configure(0, 48000.0f);
  const std::vector<float> l = ladder.run(dry, 0, dry.size());
  const std::vector<float> c = comb.run(dry, 1024, 1536);
  std::vector<float> want = l;
  for (std::size_t i = 1024; i < 1280; ++i) want[i] = l[i] + (c[i] - l[i]) * rf_ramp(i - 1024 + 1);
  // 256 samples into the fade the comb had weight 256/480; it now fades
  // out from there.
  for (std::size_t i = 1280; i < 1536; ++i) want[i] = c[i] + (l[i] - c[i]) * rf_ramp(kRfFade - 256 + (i - 1280) + 1);
  expect_rf_near(audio.left, want, kRfFade, dry.size());
}

// A change that also leaves twice the rate hands the type being faded out
// the new rate with the new type.
TEST(RackFilterUnit, TheFadedOutTypeFollowsAChangeOfRate) {
  RackFilterUnit unit = make_rack_filter();
  Stereo audio = mod_test::noise_pair(2048);
  const std::vector<float> dry = audio.left;
  for (std::size_t at = 0; at < dry.size(); at += kRfBlock) {
    rf_block(unit, DefaultBank({{"filt1.type", at < 1024 ? 4.0f : 12.0f}}), audio, at, 48000.0f, 1);
  }
  RfPath morph(4, 48000.0f), comb(12, 48000.0f);
  morph.configure(1, 96000.0f);
  std::vector<float> m = morph.run(dry, 0, 1024, 2);
  morph.configure(1, 48000.0f);
  const std::vector<float> m_after = morph.run(dry, 1024, 1024 + kRfFade);
  comb.configure(1, 48000.0f);
  const std::vector<float> c = comb.run(dry, 1024, dry.size());
  std::vector<float> want(dry.size());
  for (std::size_t i = 0; i < dry.size(); ++i) {
    if (i < 1024) {
      want[i] = m[i];
    } else if (i < 1024 + kRfFade) {
      want[i] = m_after[i] + (c[i] - m_after[i]) * rf_ramp(i - 1024 + 1);
    } else {
      want[i] = c[i];
    }
  }
  expect_rf_near(audio.left, want, 0, dry.size());
}

// A type heard again starts from silence, not from what it held when it
// was last left.
TEST(RackFilterUnit, ATypeComesBackWithoutItsOldSound) {
  RackFilterUnit unit = make_rack_filter();
  Stereo loud = mod_test::noise_pair(4800);
  Stereo quiet{std::vector<float>(9600, 0.0f), std::vector<float>(9600, 0.0f)};
  const DefaultBank comb({{"filt1.type", 12.0f}, {"filt1.cut", 200.0f}, {"filt1.res", 1.0f}});
  const DefaultBank low_pass({{"filt1.type", 6.0f}, {"filt1.cut", 200.0f}, {"filt1.res", 1.0f}});
  for (std::size_t at = 0; at < loud.left.size(); at += kRfBlock) rf_block(unit, comb, loud, at, 48000.0f, 0);
  for (std::size_t at = 0; at < 4800; at += kRfBlock) rf_block(unit, low_pass, quiet, at, 48000.0f, 0);
  for (std::size_t at = 4800; at < 9600; at += kRfBlock) rf_block(unit, comb, quiet, at, 48000.0f, 0);
  EXPECT_GT(mod_test::peak(std::span(quiet.left).first(kRfFade)), 0.01);  // the comb rings out
  EXPECT_EQ(mod_test::peak(std::span(quiet.left).subspan(4800)), 0.0);
  EXPECT_EQ(mod_test::peak(std::span(quiet.right).subspan(4800)), 0.0);
}

TEST(RackFilterUnit, TailFollowsTheTypesDecay) {
  struct Case {
    std::uint8_t type;
    float cutoff;
    float resonance;
    float rate;
    std::uint32_t tail;
  };
  const Case cases[] = {
      {6, 1000.0f, 0.0f, 48000.0f, 12000},     // a short decay still rests for the floor
      {6, 20.0f, 1.0f, 48000.0f, 277169},      // Q 20 at the lowest cutoff
      {6, 5.0f, 1.0f, 48000.0f, 277169},       // the cutoff is held to 20 Hz
      {9, 100.0f, 0.5f, 96000.0f, 20906},
      {13, 500.0f, 0.0f, 48000.0f, 22233},     // the formant's fixed bandwidth
      {17, 100.0f, 0.0f, 48000.0f, 12000},
      {17, 100.0f, 1.0f, 48000.0f, 133074},
      {12, 1000.0f, 1.0f, 48000.0f, 13648},    // 283 periods of 48 samples
      {12, 1000.0f, 0.0f, 48000.0f, 12000},    // no feedback
      {15, 20.0f, 1.0f, 44100.0f, 624079},
      {15, 1000.0f, 0.5f, 48000.0f, 12000},
      {12, 30000.0f, 1.0f, 48000.0f, 12000},
      {0, 20.0f, 1.0f, 48000.0f, 12000},
      {14, 20.0f, 1.0f, 48000.0f, 12000},
      {16, 20.0f, 1.0f, 48000.0f, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " cut " << c.cutoff << " res " << c.resonance);
    EXPECT_EQ(filter_tail_len(c.type, c.cutoff, c.resonance, c.rate), c.tail);
  }
  // Through the unit the rows are clamped first.
  const RackFilterUnit unit = make_rack_filter();
  const DefaultBank bank({{"filt1.type", 12.4f}, {"filt1.cut", 1000.0f}, {"filt1.res", 3.0f}});
  EXPECT_EQ(unit.tail_len(bank.view(), {}), 13648u);
}

TEST(RackFilterUnit, IdleOnceTheInputHasBeenQuietForTheTail) {
  const struct {
    float type;
    float cutoff;
    float resonance;
    std::uint32_t tail;
  } cases[] = {{6.0f, 1000.0f, 0.0f, 12000}, {12.0f, 1000.0f, 1.0f, 13648}, {13.0f, 500.0f, 0.0f, 22233}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    RackFilterUnit unit = make_rack_filter();
    const DefaultBank bank({{"filt1.type", c.type}, {"filt1.cut", c.cutoff}, {"filt1.res", c.resonance}});
    mod_test::expect_tail_and_idle(unit, bank.view(), 48000.0f, c.tail, c.tail);
  }
}

TEST(RackFilterUnit, CostByType) {
  const RackFilterUnit unit = make_rack_filter();
  const struct {
    float type;
    float cost;
  } cases[] = {{0.0f, 219.0f}, {2.0f, 219.0f}, {3.0f, 99.0f},  {4.0f, 99.0f},   {5.0f, 219.0f},
               {6.0f, 9.0f},   {7.0f, 11.0f},  {12.0f, 9.0f},  {15.0f, 6.0f},   {16.0f, 69.0f},
               {17.0f, 45.0f}, {40.0f, 45.0f}, {kRfNaN, 219.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(unit.cost(DefaultBank({{"filt1.type", c.type}}).view()), c.cost) << c.type;
  }
  EXPECT_EQ(unit.kind(), 14);
  EXPECT_FALSE(unit.settings_document(DefaultBank().view()).has_value());
  EXPECT_EQ(make_fx_unit(21, param_table_view(), 48000.0f, 0, nullptr)->kind(), 14);
}

TEST(RackFilterUnit, ResetPlaysLikeAFreshUnitOnceItsFirstFadeIsOver) {
  RackFilterUnit used = make_rack_filter();
  RackFilterUnit fresh = make_rack_filter();
  const DefaultBank bank({{"filt1.type", 12.0f}, {"filt1.cut", 300.0f}, {"filt1.res", 0.9f}});
  // Both start by fading in from the constructor's type; the used one then
  // plays on that type and is reset.
  Stereo warm = mod_test::noise_pair(2000, 5);
  mod_test::run_blocks(used, bank.view(), warm);
  used.reset();
  Stereo a = mod_test::noise_pair(3000, 7);
  Stereo b = a;
  mod_test::run_blocks(used, bank.view(), a, 96);
  mod_test::run_blocks(fresh, bank.view(), b, 96);
  // The fresh unit still fades in from its first type for 10 ms; from then
  // on the two agree.
  expect_rf_near(a.left, b.left, kRfFade, a.left.size());
  expect_rf_near(a.right, b.right, kRfFade, a.right.size());
}

TEST(RackFilterUnit, AudioThreadCallsAllocateNothing) {
  RackFilterUnit unit = make_rack_filter();
  const DefaultBank comb({{"filt1.type", 12.0f}, {"filt1.res", 0.9f}});
  const DefaultBank ladder({{"filt1.type", 0.0f}, {"filt1.cut", 500.0f}});
  const DefaultBank drawn({{"filt1.type", 16.0f}, {"filt1.drive", 0.5f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, comb.view(), ladder.view()), 0u);
  Stereo audio = mod_test::noise_pair(1000);
  engine::test::CountedHeapCalls heap;
  for (std::uint8_t quality : {0, 2, 1}) {
    for (const DefaultBank* bank : {&ladder, &drawn, &comb}) {
      unit.process(bank->view(), FxContext{48000.0f, 120.0f, quality}, audio.left, audio.right);
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
