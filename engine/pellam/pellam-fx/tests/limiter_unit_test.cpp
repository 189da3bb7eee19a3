#include "engine/pellam/pellam-fx/limiter_unit.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

constexpr float kLimRate = 48000.0f;
constexpr float kLimNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLimInf = std::numeric_limits<float>::infinity();

LimiterUnit make_limiter() { return LimiterUnit("lim1", param_table_view(), kLimRate); }

// The default ceiling of -1 dB as a gain, with room for the f32 rounding
// of the last multiplication.
const float kLimCeiling = db_to_gain(-1.0f) * (1.0f + 1e-6f);

std::vector<float> lim_sine(double hz, double amplitude, std::size_t n, double phase = 0.0) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kLimRate + phase));
  }
  return x;
}

Stereo lim_render(mod_test::RowValues rows, Stereo audio) {
  return mod_test::render([] { return make_limiter(); }, rows, std::move(audio));
}

double lim_peak_from(const std::vector<float>& x, std::size_t from) {
  return mod_test::peak(std::span(x).subspan(from));
}

TEST(LimiterUnit, FullScaleSineIsHeldUnderTheCeilingFromTheFirstCycle) {
  const Stereo out = lim_render({}, Stereo{lim_sine(1000.0, 1.0, 4800), lim_sine(1000.0, 1.0, 4800)});
  EXPECT_LE(mod_test::peak(out.left), kLimCeiling);
  EXPECT_LE(mod_test::peak(out.right), kLimCeiling);
  // The first cycle (48 samples) already reaches the ceiling.
  EXPECT_GE(mod_test::peak(std::span(out.left).first(48)), db_to_gain(-1.2f));
}

// A quarter-rate sine whose samples fall between its crests: the samples
// stay under the ceiling, the wave between them does not, and the
// oversampled estimate sees it.
TEST(LimiterUnit, PeaksBetweenSamplesAreCaught) {
  const std::vector<float> x = lim_sine(12000.0, 1.2, 4800, std::numbers::pi / 4.0);
  ASSERT_LT(mod_test::peak(x), db_to_gain(-1.0f));
  const Stereo out = lim_render({}, Stereo{x, x});
  const double settled = lim_peak_from(out.left, 480);
  EXPECT_LT(settled, 0.70);  // about 0.85 × (0.891 / 1.2)
  EXPECT_GT(settled, 0.55);
}

// A constant level with one loud sample: the gain drops at once, stays
// down for the hold and then comes back on the release's one-pole curve.
TEST(LimiterUnit, HoldsAfterAPeakThenReleases) {
  constexpr std::size_t kSpike = 1000;
  constexpr std::size_t kHold = 240;  // 5 ms
  std::vector<float> x(kSpike + 8000, 0.1f);
  x[kSpike] = 2.0f;
  const Stereo out = lim_render({}, Stereo{x, x});
  std::vector<double> gain(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) gain[i] = static_cast<double>(out.left[i]) / x[i];
  for (std::size_t i = 0; i < kSpike; ++i) ASSERT_EQ(gain[i], 1.0) << i;

  // The spike itself and the interpolator's ringing after it may each set
  // the gain lower; the hold starts again at the last drop. The gains are
  // measured as output over input, so they agree to the f32 rounding only.
  constexpr double kSame = 1e-6;
  std::size_t drop = kSpike;
  for (std::size_t i = kSpike + 1; i < kSpike + 40; ++i) {
    if (gain[i] < gain[i - 1] * (1.0 - kSame)) drop = i;
  }
  EXPECT_LT(drop - kSpike, 10u);
  EXPECT_LT(gain[drop], 0.5);
  for (std::size_t k = 1; k <= kHold; ++k) ASSERT_NEAR(gain[drop + k], gain[drop], kSame) << k;
  EXPECT_GT(gain[drop + kHold + 1], gain[drop] * (1.0 + 100 * kSame));
  // 80 ms into the release the distance to unity is down by e.
  const double expected = 1.0 - (1.0 - gain[drop]) * std::exp(-1.0);
  EXPECT_NEAR(gain[drop + kHold + 3840], expected, 1e-3);
  // Linked, the right channel follows the same gain.
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out.right[i], out.left[i]) << i;
}

TEST(LimiterUnit, LinkChoosesWhichChannelsAreLimited) {
  const std::vector<float> left = lim_sine(1000.0, 2.0, 4800);
  const std::vector<float> right = lim_sine(1500.0, 4.0, 4800);
  struct Case {
    float link;
    bool left_limited;
    bool right_limited;
  };
  const Case cases[] = {{0.0f, true, true}, {1.0f, true, false}, {2.0f, false, true}, {kLimNaN, true, true},
                        {7.0f, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const Stereo out = lim_render({{"lim1.link", c.link}}, Stereo{left, right});
    const auto check = [](const std::vector<float>& in, const std::vector<float>& y, bool limited) {
      if (limited) {
        EXPECT_LE(mod_test::peak(y), kLimCeiling);
      } else {
        EXPECT_EQ(y, in);
      }
    };
    check(left, out.left, c.left_limited);
    check(right, out.right, c.right_limited);
    if (c.left_limited && c.right_limited) {
      // Linked: one gain for both, sample by sample.
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) > 0.01f && std::fabs(right[i]) > 0.01f) {
          ASSERT_NEAR(out.left[i] / left[i], out.right[i] / right[i], 1e-6f) << i;
        }
      }
    }
  }
}

// A steady level `over` dB above the -1 dB ceiling comes out lowered by
// the knee of the style: none up to half the width below the ceiling.
TEST(LimiterUnit, KneeWidthFollowsTheStyle) {
  struct Case {
    float style;
    float over;
    double reduction_db;
  };
  const Case cases[] = {
      {0.0f, -0.3f, 0.0},   {0.0f, -0.2f, 0.0025},  {0.0f, 0.0f, 0.0625}, {0.0f, 0.25f, 0.25},  {0.0f, 1.0f, 1.0},
      {1.0f, -1.05f, 0.0},  {1.0f, -0.95f, 0.000625}, {1.0f, -0.5f, 0.0625}, {1.0f, 0.0f, 0.25}, {1.0f, 0.5f, 0.5625},
      {1.0f, 1.5f, 1.5},    {2.0f, -0.55f, 0.0},    {2.0f, 0.0f, 0.125},  {2.0f, 0.5f, 0.5},    {5.0f, 0.0f, 0.125},
      {kLimNaN, 0.0f, 0.0625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " over " << c.over);
    const float level = static_cast<float>(std::pow(10.0, (-1.0 + c.over) / 20.0));
    std::vector<float> x(9600, level);
    const Stereo out = lim_render({{"lim1.style", c.style}, {"lim1.release", 0.001f}, {"lim1.hold", 0.0f}}, Stereo{x, x});
    const float y = out.left.back();
    if (c.reduction_db == 0.0) {
      EXPECT_EQ(y, level);
    } else {
      EXPECT_LT(y, level);
      EXPECT_NEAR(20.0 * std::log10(static_cast<double>(level) / y), c.reduction_db, 1e-4);
    }
  }
}

TEST(LimiterUnit, InputGainAndCeilingAreApplied) {
  // +12 dB on a quiet sine stays under the ceiling; a ceiling of -6 dB
  // holds a loud one there.
  const Stereo louder = lim_render({{"lim1.gain", 12.0f}}, Stereo{lim_sine(1000.0, 0.1, 4800), lim_sine(1000.0, 0.1, 4800)});
  EXPECT_NEAR(mod_test::peak(louder.left), 0.1 * std::pow(10.0, 12.0 / 20.0), 1e-3);
  const Stereo lower = lim_render({{"lim1.ceiling", -6.0f}}, Stereo{lim_sine(1000.0, 1.0, 4800), lim_sine(1000.0, 1.0, 4800)});
  EXPECT_LE(mod_test::peak(lower.left), db_to_gain(-6.0f) * (1.0f + 1e-6f));
  EXPECT_GE(mod_test::peak(lower.left), db_to_gain(-6.2f));
}

TEST(LimiterUnit, BrokenInputsComeOutAsSilence) {
  Stereo audio{{kLimNaN, kLimInf, -kLimInf, 3e38f, 0.5f}, {0.25f, kLimNaN, 3e38f, -3e38f, kLimInf}};
  const Stereo out = lim_render({{"lim1.gain", 24.0f}}, audio);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    EXPECT_TRUE(std::isfinite(out.left[i])) << i;
    EXPECT_TRUE(std::isfinite(out.right[i])) << i;
  }
  // A finite sample that the gain carries past the largest float counts
  // as silence rather than as infinity times a zero gain.
  EXPECT_EQ(out.left[0], 0.0f);
  EXPECT_EQ(out.left[3], 0.0f);
  EXPECT_EQ(out.right[2], 0.0f);
  EXPECT_LE(std::fabs(out.left[4]), kLimCeiling);
}

TEST(LimiterUnit, IdleOnceTheGainIsBackAtUnity) {
  struct Case {
    float release;
    float gain_db;
    std::size_t silence;
    bool idle;
  };
  // The slowest release still lands at unity: its f32 state stops moving
  // a little short of 1 and then closes the gap.
  const Case cases[] = {{0.08f, 0.0f, 48000, true}, {1.0f, 0.0f, 480000, true}, {0.08f, 3.0f, 48000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "release " << c.release << " gain " << c.gain_db);
    LimiterUnit unit = make_limiter();
    const DefaultBank bank({{"lim1.release", c.release}, {"lim1.gain", c.gain_db}});
    EXPECT_TRUE(unit.is_idle());
    Stereo loud{lim_sine(1000.0, 2.0, 480), lim_sine(1000.0, 2.0, 480)};
    mod_test::run_blocks(unit, bank.view(), loud);
    EXPECT_FALSE(unit.is_idle());
    mod_test::run_silence(unit, bank.view(), c.silence);
    EXPECT_EQ(unit.is_idle(), c.idle);
  }
}

TEST(LimiterUnit, AnswersItsFixedFigures) {
  LimiterUnit unit = make_limiter();
  const DefaultBank bank;
  EXPECT_EQ(unit.kind(), 3);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
  EXPECT_EQ(unit.cost(bank.view()), 98.0f);
  EXPECT_EQ(make_fx_unit(5, param_table_view(), kLimRate, 0, nullptr)->kind(), 3);
}

TEST(LimiterUnit, TargetIsWrittenToTheDocumentButNeverHeard) {
  const Stereo source{lim_sine(1000.0, 2.0, 2400), lim_sine(700.0, 1.5, 2400)};
  const Stereo a = lim_render({{"lim1.target", 0.0f}}, source);
  const Stereo b = lim_render({{"lim1.target", 2.0f}}, source);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);

  const LimiterUnit unit = make_limiter();
  const DefaultBank bank({{"lim1.target", 2.0f}, {"lim1.ceiling", -3.0f}});
  const std::optional<nlohmann::json> doc = unit.settings_document(bank.view());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["product"], "velmor-limit");
  EXPECT_EQ((*doc)["name"], "Limiter 1");
  const nlohmann::json& params = (*doc)["params"];
  EXPECT_EQ(params.size(), 7u);
  EXPECT_EQ(params["lim.target"], 2.0);
  EXPECT_EQ(params["lim.ceiling"], -3.0);
  for (const char* key : {"lim.style", "lim.link", "lim.gain", "lim.release", "lim.hold"}) {
    EXPECT_TRUE(params.contains(key)) << key;
  }
}

TEST(LimiterUnit, ResetPlaysLikeAFreshUnit) {
  LimiterUnit used = make_limiter();
  LimiterUnit fresh = make_limiter();
  const DefaultBank bank({{"lim1.gain", 18.0f}});
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

TEST(LimiterUnit, AudioThreadCallsAllocateNothing) {
  LimiterUnit unit = make_limiter();
  const DefaultBank first({{"lim1.gain", 20.0f}});
  const DefaultBank second({{"lim1.gain", 0.0f}, {"lim1.link", 1.0f}, {"lim1.style", 2.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

}  // namespace
}  // namespace pellam
