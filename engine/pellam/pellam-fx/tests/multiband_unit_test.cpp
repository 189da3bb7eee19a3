/*
 * Checks the multiband compressor from its split arithmetic up to its settings export, mostly with
 * signals whose answers can be worked out by hand. A typical test builds a unit for the place mb1,
 * fills a bank from the parameter table with a few rows changed, and runs audio through it in
 * blocks with the shared rig. Impulses show whether the bands add up flat again, and a pair of
 * tones shows whether reducing one band leaves another alone. Order matters in the tail checks:
 * the filters are designed while a block is processed, and before that the tail is 0.
 */
#include "engine/pellam/pellam-fx/multiband_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::RowValues;
using mod_test::Stereo;

// Has to agree with the rate make_mb gives the unit and with the default rate of run_blocks, or
// the probes would look beside the tones.
constexpr double kMbRate = 48000.0;

MultibandUnit make_mb() { return MultibandUnit("mb1", param_table_view(), 48000.0f); }

double mb_db(double gain) { return 20.0 * std::log10(gain); }

TEST(MultibandSplits, StayAnOctaveApartWithinTheRange) {
  struct Case {
    std::array<float, 3> rows;
    std::array<float, 3> splits;
  };
  // Rows are held to 20 Hz to 20 kHz and each split is raised to at least twice the one below:
  // 1000, 1200, 1500 become 1000, 2000, 4000. When that would carry the third past 20 kHz, all
  // three become 5, 10 and 20 kHz, however low the first row was. A middle row of 10000 just fits;
  // 10001 would need 20002 above it.
  const Case cases[] = {
      {{120.0f, 1200.0f, 6000.0f}, {120.0f, 1200.0f, 6000.0f}},
      {{1000.0f, 1200.0f, 1500.0f}, {1000.0f, 2000.0f, 4000.0f}},
      {{8000.0f, 9000.0f, 12000.0f}, {5000.0f, 10000.0f, 20000.0f}},
      {{5.0f, 30.0f, 50000.0f}, {20.0f, 40.0f, 20000.0f}},
      {{3000.0f, 100.0f, 15000.0f}, {3000.0f, 6000.0f, 15000.0f}},
      {{100.0f, 10000.0f, 20000.0f}, {100.0f, 10000.0f, 20000.0f}},
      {{100.0f, 10001.0f, 20000.0f}, {5000.0f, 10000.0f, 20000.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multiband_splits(c.rows[0], c.rows[1], c.rows[2]), c.splits) << c.rows[0] << " " << c.rows[1];
  }
}

TEST(SectionPairResponseLen, LastSampleAboveAThousandthOfThePeak) {
  // Two one-pole sections at 0.5 ring as (n + 1) / 2^n: 14/8192 is the last
  // value at least 0.001 of the peak of 1.
  BiquadCoeffs half;
  half.a1 = -0.5;
  BiquadCoeffs slow;
  slow.a1 = -0.9999;
  EXPECT_EQ(section_pair_response_len(BiquadCoeffs{}), 0u);
  // The next value, 15/16384 or about 0.0009, is already under the limit, so index 13 is the last
  // that counts.
  EXPECT_EQ(section_pair_response_len(half), 13u);
  // This is the cap of the search, not the end of the ring: with a pole at 0.9999 the pair still
  // stands near a third of its peak at index 32767.
  EXPECT_EQ(section_pair_response_len(slow), 32767u);
}

// The unit's response to a unit impulse on both channels.
std::vector<float> mb_impulse_response(RowValues rows, std::size_t n) {
  MultibandUnit unit = make_mb();
  const DefaultBank bank(rows);
  Stereo audio{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  audio.left[0] = audio.right[0] = 1.0f;
  mod_test::run_blocks(unit, bank.view(), audio);
  EXPECT_EQ(audio.left, audio.right);
  return audio.left;
}

TEST(MultibandUnit, WithoutReductionTheBandsSumFlat) {
  // The second set has splits closer than an octave, so flatness is also checked after they are
  // moved to 1000, 2000 and 4000 Hz.
  for (const RowValues& rows : {RowValues{{"mb1.mix", 0.0f}},
                                RowValues{{"mb1.mix", 0.0f}, {"mb1.xover1.freq", 1000.0f},
                                          {"mb1.xover2.freq", 1200.0f}, {"mb1.xover3.freq", 1500.0f}}}) {
    const std::vector<float> h = mb_impulse_response(rows, 16384);
    for (const double hz : {30.0, 120.0, 500.0, 1200.0, 3000.0, 6000.0, 12000.0, 19000.0}) {
      // bin_amplitude scales by 2/N for a steady sine. Dividing by 2 and multiplying by N undoes
      // that and leaves the plain magnitude response, which is 1, or 0 dB, for a flat unit.
      EXPECT_NEAR(mb_db(mod_test::bin_amplitude(h, hz, kMbRate) / 2.0 * static_cast<double>(h.size())), 0.0, 0.01)
          << hz << " Hz";
    }
  }
  MultibandUnit unit = make_mb();
  const DefaultBank bank({{"mb1.mix", 0.0f}});
  mod_test::run_silence(unit, bank.view(), 64);
  EXPECT_TRUE(unit.is_idle());
}

struct MbTones {
  double low;    // amplitude at 30 Hz, in band 1
  double upper;  // amplitude at 3 kHz, in band 3
};

// Two tones, 30 Hz quiet and 3 kHz loud, each well over an octave inside its
// band of the 100 Hz, 1 kHz and 10 kHz splits; the amplitudes over the last
// half second. Every band's threshold is at 0 dB but band 3's, and band 1
// lifts by 6 dB.
MbTones mb_two_tones(float threshold3, float mix) {
  MultibandUnit unit = make_mb();
  const DefaultBank bank({{"mb1.xover1.freq", 100.0f},
                          {"mb1.xover2.freq", 1000.0f},
                          {"mb1.xover3.freq", 10000.0f},
                          {"mb1.band1.threshold", 0.0f},
                          {"mb1.band2.threshold", 0.0f},
                          {"mb1.band3.threshold", threshold3},
                          {"mb1.band4.threshold", 0.0f},
                          {"mb1.band3.ratio", 4.0f},
                          {"mb1.band3.knee", 0.0f},
                          {"mb1.band1.makeup", 6.0f},
                          {"mb1.mix", mix}});
  // Two seconds, so the filters and gain have settled before the measured part begins.
  constexpr std::size_t kLength = 96000;
  Stereo audio{std::vector<float>(kLength), std::vector<float>(kLength)};
  for (std::size_t i = 0; i < kLength; ++i) {
    const double t = static_cast<double>(i) / kMbRate;
    const auto v = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 30.0 * t) +
                                      0.5 * std::sin(2.0 * std::numbers::pi * 3000.0 * t));
    audio.left[i] = audio.right[i] = v;
  }
  mod_test::run_blocks(unit, bank.view(), audio);
  // 24000 samples hold exactly 15 cycles of 30 Hz and 1500 of 3 kHz, so neither tone leaks into
  // the other's bin.
  const std::span<const float> last = std::span<const float>(audio.left).last(24000);
  return {mod_test::bin_amplitude(last, 30.0, kMbRate), mod_test::bin_amplitude(last, 3000.0, kMbRate)};
}

TEST(MultibandUnit, ALoudBandIsReducedAlone) {
  // Only the 3 kHz tone may move; band 1's make-up lifts the 30 Hz tone
  // whatever the mix.
  const MbTones open = mb_two_tones(0.0f, 1.0f);
  const MbTones reduced = mb_two_tones(-18.0f, 1.0f);
  const MbTones doubled = mb_two_tones(-18.0f, 2.0f);
  const MbTones unmixed = mb_two_tones(-18.0f, 0.0f);

  const double lift = std::pow(10.0, 6.0 / 20.0);
  for (const MbTones& tones : {open, reduced, doubled, unmixed}) EXPECT_NEAR(tones.low / (0.05 * lift), 1.0, 0.01);
  EXPECT_NEAR(open.upper, 0.5, 0.002);
  EXPECT_NEAR(unmixed.upper, 0.5, 0.002);

  // 12 dB over at 4:1 is 9 dB at the sine's peaks, less between them.
  const double cut = mb_db(open.upper / reduced.upper);
  EXPECT_GT(cut, 4.0);
  EXPECT_LT(cut, 9.0);
  // Mix scales the reduction in decibels, not the wet signal: at 2 the cut doubles, and at 0 it
  // vanishes.
  EXPECT_NEAR(mb_db(open.upper / doubled.upper), 2.0 * cut, 0.3);
}

TEST(MultibandUnit, TailIsTheLongestRingOfTheDesigns) {
  MultibandUnit fresh = make_mb();
  const DefaultBank defaults;
  EXPECT_EQ(fresh.tail_len(defaults.view(), FxContext{}), 0u);  // nothing designed yet

  const auto tail_after_a_block = [](RowValues rows) {
    MultibandUnit unit = make_mb();
    const DefaultBank bank(rows);
    // Silence is enough here, because the tail comes from the filter designs and not from the
    // audio.
    mod_test::run_silence(unit, bank.view(), 256);
    return unit.tail_len(bank.view(), FxContext{});
  };
  // The expected figure uses the splits as given, so they must already lie an octave apart and in
  // range.
  const auto longest = [](std::array<float, 3> splits) {
    std::uint32_t most = 0;
    for (const float f : splits) {
      most = std::max({most, section_pair_response_len(BiquadCoeffs::low_pass(f, 0.7071068f, 48000.0f)),
                       section_pair_response_len(BiquadCoeffs::high_pass(f, 0.7071068f, 48000.0f))});
    }
    return most;
  };
  // A RowValues only refers to its pairs, so these lists must stay in scope while they are passed
  // around.
  const RowValues usual = {{"mb1.xover1.freq", 120.0f}, {"mb1.xover2.freq", 1200.0f}, {"mb1.xover3.freq", 6000.0f}};
  const RowValues deep = {{"mb1.xover1.freq", 30.0f}, {"mb1.xover2.freq", 1200.0f}, {"mb1.xover3.freq", 6000.0f}};
  const std::uint32_t usual_tail = tail_after_a_block(usual);
  EXPECT_EQ(usual_tail, longest({120.0f, 1200.0f, 6000.0f}));
  const std::uint32_t deep_tail = tail_after_a_block(deep);
  EXPECT_NEAR(deep_tail, longest({30.0f, 1200.0f, 6000.0f}), 1.0);
  // Ring time grows as the split frequency falls: 120 Hz down to 30 Hz is about four times as
  // long.
  EXPECT_GT(deep_tail, 3 * usual_tail);
}

TEST(MultibandUnit, ResetSoundsLikeAFreshUnit) {
  MultibandUnit used = make_mb();
  MultibandUnit fresh = make_mb();
  const DefaultBank bank({{"mb1.band2.threshold", -40.0f}, {"mb1.band4.ratio", 6.0f}});
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

TEST(MultibandUnit, IdleCostAndDocument) {
  struct Case {
    float mix;
    float makeup4;
    bool idle;
  };
  // Silent input alone does not make the unit idle. A mix of 1 or a make-up of -1 dB in a single
  // band keeps it awake, while the cost stays the same in all three cases.
  for (const Case& c : {Case{0.0f, 0.0f, true}, Case{0.0f, -1.0f, false}, Case{1.0f, 0.0f, false}}) {
    MultibandUnit unit = make_mb();
    const DefaultBank bank({{"mb1.mix", c.mix}, {"mb1.band4.makeup", c.makeup4}});
    mod_test::run_silence(unit, bank.view(), 64);
    EXPECT_EQ(unit.is_idle(), c.idle) << c.mix << " " << c.makeup4;
    EXPECT_EQ(unit.cost(bank.view()), 326.0f);
  }

  MultibandUnit unit = make_mb();
  const DefaultBank bank({{"mb1.band3.release", 0.5f}, {"mb1.xover2.freq", 900.0f}});
  const auto document = unit.settings_document(bank.view());
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["product"], "velmor-mb");
  EXPECT_EQ((*document)["name"], "Multiband 1");
  EXPECT_EQ((*document)["params"].size(), 28u);
  // The export drops the place number, so mb1 rows appear under mb. Both changed values, 0.5 and
  // 900, are exact in float, which lets them be compared with == after widening to double.
  EXPECT_EQ((*document)["params"]["mb.band3.release"], 0.5);
  EXPECT_EQ((*document)["params"]["mb.xover2.freq"], 900.0);
  EXPECT_TRUE((*document)["params"].contains("mb.band4.makeup"));
  EXPECT_TRUE((*document)["params"].contains("mb.mix"));
}

TEST(MultibandUnit, AudioThreadCallsAllocateNothing) {
  MultibandUnit unit = make_mb();
  const DefaultBank first({{"mb1.band1.threshold", -40.0f}});
  // Moving the splits makes the second process call redesign filters while heap calls are being
  // counted; the units and banks are built before the count starts.
  const DefaultBank second({{"mb1.xover1.freq", 40.0f}, {"mb1.xover3.freq", 9000.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

}  // namespace
}  // namespace pellam
