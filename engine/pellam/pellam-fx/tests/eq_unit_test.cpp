/*
 * Checks EqUnit by playing tones and seeded noise through it and comparing the output with a
 * filter design's computed response, with a second unit, or with the input itself. A test fills a
 * DefaultBank with rows, makes a unit, and hands both to run_blocks, which drives the audio in
 * place block by block. Tone tests measure one frequency after the filters have settled. The
 * comparison tests ask for exact equality, so the two units must see the same sample count, the
 * same rows and the same noise seed. Coefficients are redesigned every 16 samples and rows glide,
 * which is why several history lengths here are multiples of 16.
 */
#include "engine/pellam/pellam-fx/eq_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;
using mod_test::bin_amplitude;
using mod_test::noise_pair;
using mod_test::run_blocks;

constexpr float kEqTestRate = 48000.0f;
// Stands in both for broken row values and for broken samples. It compares unequal to itself, so
// an output that still held one would fail the EXPECT_EQ comparisons of whole channels.
constexpr float kEqTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kEqTestInf = std::numeric_limits<float>::infinity();
// Long enough for every band here to settle; the window holds whole cycles
// of every probe (multiples of 10 Hz).
constexpr std::size_t kEqSettle = 14400;
// 0.1 s at 48 kHz, after 0.3 s of settling. A 1 kHz probe fits exactly 100 cycles, so no partial
// cycle leaks into the measured bin; a probe at 1005 Hz would leave half a cycle over.
constexpr std::size_t kEqWindow = 4800;

// Each call gives a unit with no history, which the tests rely on when they need a reference.
// `place` selects the rows the unit reads, so it must match the prefix of the keys set in the
// bank.
EqUnit eq_make(std::string_view place = "eq1", float rate = kEqTestRate) {
  return EqUnit(place, param_table_view(), rate);
}

// Bands count from 1, and the place is fixed: band 3 with "freq" gives "eq1.band3.freq". A unit
// made at another place does not read these rows.
std::string eq_key(int band, std::string_view suffix) {
  return "eq1.band" + std::to_string(band) + "." + std::string(suffix);
}

// Switches band `band` on with the given settings.
void eq_band(DefaultBank& bank, int band, float type, float freq, float q = 1.0f, float gain = 0.0f) {
  // Writes five rows and leaves the band's others (dyn, threshold, chan, release) as they were.
  // Tests that need those set them separately, in either order.
  bank.set(eq_key(band, "on"), 1.0f);
  bank.set(eq_key(band, "type"), type);
  bank.set(eq_key(band, "freq"), freq);
  bank.set(eq_key(band, "q"), q);
  bank.set(eq_key(band, "gain"), gain);
}

// Middle on one tone, sides on another (silent when `side_amp` is 0).
Stereo eq_tones(double mid_hz, float mid_amp, double side_hz, float side_amp, std::size_t n) {
  // Left is middle plus side and right is middle minus side, so half the sum of the channels gives
  // back the middle and half their difference the side. With `side_amp` 0 both channels are
  // identical. The peak can reach the sum of the two amplitudes, 0.5 for 0.25 and 0.25.
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kEqTestRate;
    const double m = mid_amp * std::sin(2.0 * std::numbers::pi * mid_hz * t);
    const double sd = side_amp * std::sin(2.0 * std::numbers::pi * side_hz * t);
    s.left[i] = static_cast<float>(m + sd);
    s.right[i] = static_cast<float>(m - sd);
  }
  return s;
}

// For amplitude ratios: 0.5 gives about -6.02 dB. The ratio must be above 0, since 0 gives minus
// infinity.
double eq_db(double ratio) { return 20.0 * std::log10(ratio); }

// The gain in dB a fresh unit gives a tone in the middle, once settled.
double eq_tone_gain_db(const DefaultBank& bank, double hz, float amplitude = 0.5f) {
  // The sides are silent, so the left channel alone carries the middle and is enough to measure.
  // The amplitude is divided out again below; it matters for dynamic bands, whose gain depends on
  // the level.
  Stereo tone = eq_tones(hz, amplitude, 0.0, 0.0f, kEqSettle + kEqWindow);
  EqUnit unit = eq_make();
  run_blocks(unit, bank.view(), tone);
  return eq_db(bin_amplitude(std::span(tone.left).subspan(kEqSettle), hz, kEqTestRate) / amplitude);
}

// Stages in series multiply their gains, so their decibels add. Types with a single stage pass a
// default-constructed second one, which has to contribute 0 dB for the sum to hold.
double eq_response_db(const BiquadCoeffs& stage1, const BiquadCoeffs& stage2, double hz) {
  return static_cast<double>(stage1.response_db(static_cast<float>(hz), kEqTestRate)) +
         static_cast<double>(stage2.response_db(static_cast<float>(hz), kEqTestRate));
}

TEST(EqUnit, AnsweredConstants) {
  EqUnit unit = eq_make();
  const DefaultBank bank;
  EXPECT_EQ(unit.kind(), 0);
  EXPECT_EQ(unit.cost(bank.view()), 72.0f);
}

// Equality is exact: with the bands off and the other rows at their defaults, even a
// multiplication that rounds would fail. is_idle takes no rows, so what it answers comes from the
// blocks already processed.
TEST(EqUnit, WithEveryBandOffTheSoundIsUnchangedAndTheUnitIdle) {
  EqUnit unit = eq_make();
  DefaultBank bank;
  const Stereo input = eq_tones(440.0, 0.3f, 1234.5, 0.2f, 3000);
  Stereo audio = input;
  EXPECT_TRUE(unit.is_idle());
  run_blocks(unit, bank.view(), audio, 100);
  EXPECT_EQ(audio.left, input.left);
  EXPECT_EQ(audio.right, input.right);
  EXPECT_TRUE(unit.is_idle());
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);

  eq_band(bank, 3, 0.0f, 1000.0f, 1.0f, 6.0f);
  run_blocks(unit, bank.view(), audio, 100);
  EXPECT_FALSE(unit.is_idle());
  // A switch row of 0.4 counts as off, while 1.0 counts as on. The input here is not silent, so
  // the unit becomes idle because no band is on and not because the sound has stopped.
  bank.set(eq_key(3, "on"), 0.4f);
  run_blocks(unit, bank.view(), audio, 100);
  EXPECT_TRUE(unit.is_idle());
}

// Bands on, mix 0: the output is the input with non-finite samples as 0.
TEST(EqUnit, MixZeroGivesTheCleanedInputAndNoTail) {
  EqUnit unit = eq_make();
  // The +12 dB output gain and the two bands switched on below would each change the sound if the
  // dry signal passed through them, so an exact match shows that mix 0 skips both.
  DefaultBank bank({{"eq1.mix", 0.0f}, {"eq1.out.gain", 12.0f}});
  eq_band(bank, 1, 0.0f, 1000.0f, 1.0f, 12.0f);
  eq_band(bank, 2, 1.0f, 300.0f);
  Stereo audio = noise_pair(2000, 9);
  audio.left[10] = kEqTestNaN;
  audio.right[11] = -kEqTestInf;
  // Copied with the bad samples in place, then only those two are set to 0. Each channel is
  // cleaned by itself: right[10] and left[11] must come through unchanged although the other
  // channel is broken at that index.
  Stereo want = audio;
  want.left[10] = 0.0f;
  want.right[11] = 0.0f;
  run_blocks(unit, bank.view(), audio);
  EXPECT_EQ(audio.left, want.left);
  EXPECT_EQ(audio.right, want.right);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
}

TEST(EqUnit, OutputGainAndMixWithTheBandsOff) {
  // The factor is mix * gain + (1 - mix). Half wet at -6 dB gives 0.5 * 0.501 + 0.5, about 0.751.
  // A gain row of 30 is held to 18 dB, a factor of about 7.94.
  const struct {
    const char* name;
    float out_gain;
    float mix;
    double factor;
  } cases[] = {
      {"defaults", 0.0f, 1.0f, 1.0},
      {"+6 dB", 6.0f, 1.0f, db_to_gain(6.0f)},
      {"gain above the range acts as +18 dB", 30.0f, 1.0f, db_to_gain(18.0f)},
      {"half wet at -6 dB", -6.0f, 0.5f, 0.5 * db_to_gain(-6.0f) + 0.5},
      {"mix 0 ignores the gain", 12.0f, 0.0f, 1.0},
      {"NaN mix reads as 0", 12.0f, kEqTestNaN, 1.0},
      {"mix above 1 acts as 1", -6.0f, 4.0f, db_to_gain(-6.0f)},
  };
  for (const auto& c : cases) {
    EqUnit unit = eq_make();
    const DefaultBank bank({{"eq1.out.gain", c.out_gain}, {"eq1.mix", c.mix}});
    const Stereo input = noise_pair(500, 2);
    Stereo audio = input;
    run_blocks(unit, bank.view(), audio);
    // Compared from sample 0 on, so a fresh unit must start at its rows. A glide up from some
    // initial value would miss the tolerance in the first samples.
    for (std::size_t i = 0; i < input.left.size(); ++i) {
      ASSERT_NEAR(audio.left[i], input.left[i] * c.factor, 1e-6) << c.name << " sample " << i;
      ASSERT_NEAR(audio.right[i], input.right[i] * c.factor, 1e-6) << c.name << " sample " << i;
    }
  }
}

// A non-finite sample plays as 0 through the bands, the detector and the dry
// path alike, and leaves nothing behind.
TEST(EqUnit, NonFiniteInputPlaysAsZero) {
  // A mix of 0.7 puts the dry and the filtered signal in the output together, and band 1 is
  // dynamic, so one run covers both paths and the level detector.
  DefaultBank bank({{"eq1.mix", 0.7f}});
  eq_band(bank, 1, 0.0f, 1000.0f, 2.0f, 12.0f);
  bank.set(eq_key(1, "dyn"), 1.0f);
  bank.set(eq_key(1, "threshold"), -40.0f);
  eq_band(bank, 2, 2.0f, 200.0f);
  Stereo broken = noise_pair(3000, 6);
  Stereo clean = broken;
  // 5 and 701 put NaN on the left, 700 and 2100 infinity; 700 and 701 are neighbours, so two bad
  // samples in a row are covered. A NaN that entered a filter's feedback would stay there and
  // spoil every later sample, which the exact comparison would show.
  for (std::size_t at : {5u, 700u, 701u, 2100u}) {
    broken.left[at] = at % 2 ? kEqTestNaN : kEqTestInf;
    broken.right[at] = -kEqTestInf;
    clean.left[at] = 0.0f;
    clean.right[at] = 0.0f;
  }
  EqUnit a = eq_make();
  EqUnit b = eq_make();
  run_blocks(a, bank.view(), broken);
  run_blocks(b, bank.view(), clean);
  EXPECT_EQ(broken.left, clean.left);
  EXPECT_EQ(broken.right, clean.right);
}

TEST(EqUnit, EachTypeFollowsItsDesign) {
  const float sr = kEqTestRate;
  // Stands for the unused second stage of the types that run one filter. The cut types need both
  // stages, with Q values of their own, so the q of 3 and the gain of 6 in their rows must have no
  // effect.
  const BiquadCoeffs none;
  const struct {
    const char* name;
    float type;
    float q;
    float gain;
    BiquadCoeffs stage1;
    BiquadCoeffs stage2;
  } cases[] = {
      {"Bell", 0.0f, 2.0f, 6.0f, BiquadCoeffs::peak(1000.0f, 2.0f, 6.0f, sr), none},
      {"Low Cut runs the low-pass pair", 1.0f, 3.0f, 6.0f, BiquadCoeffs::low_pass(1000.0f, 0.5411961f, sr),
       BiquadCoeffs::low_pass(1000.0f, 1.306563f, sr)},
      {"High Cut runs the high-pass pair", 2.0f, 3.0f, 6.0f, BiquadCoeffs::high_pass(1000.0f, 0.5411961f, sr),
       BiquadCoeffs::high_pass(1000.0f, 1.306563f, sr)},
      {"Low Shelf", 3.0f, 0.7f, -9.0f, BiquadCoeffs::low_shelf(1000.0f, 0.7f, -9.0f, sr), none},
      {"High Shelf", 4.0f, 0.7f, 9.0f, BiquadCoeffs::high_shelf(1000.0f, 0.7f, 9.0f, sr), none},
      {"Notch", 5.0f, 4.0f, 6.0f, BiquadCoeffs::notch(1000.0f, 4.0f, sr), none},
      {"Band Pass", 6.0f, 1.5f, 6.0f, BiquadCoeffs::band_pass(1000.0f, 1.5f, sr), none},
      {"All Pass", 7.0f, 1.5f, 6.0f, BiquadCoeffs::all_pass(1000.0f, 1.5f, sr), none},
      {"type row 6.5 rounds to All Pass", 6.5f, 1.5f, 6.0f, BiquadCoeffs::all_pass(1000.0f, 1.5f, sr), none},
      {"type row beyond the last is the last", 99.0f, 1.5f, 6.0f, BiquadCoeffs::all_pass(1000.0f, 1.5f, sr),
       none},
      {"NaN type row is Bell", kEqTestNaN, 2.0f, 6.0f, BiquadCoeffs::peak(1000.0f, 2.0f, 6.0f, sr), none},
      {"negative type row is Bell", -3.0f, 2.0f, 6.0f, BiquadCoeffs::peak(1000.0f, 2.0f, 6.0f, sr), none},
      {"Q and gain held to their ranges", 0.0f, 40.0f, -30.0f, BiquadCoeffs::peak(1000.0f, 18.0f, -18.0f, sr),
       none},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    eq_band(bank, 5, c.type, 1000.0f, c.q, c.gain);
    // Probes below, at and above the 1 kHz design frequency tell the types apart. All Pass is 0 dB
    // at each of them, so this checks its level but says nothing about its phase.
    for (double hz : {250.0, 700.0, 1000.0, 1500.0, 6000.0}) {
      const double want = eq_response_db(c.stage1, c.stage2, hz);
      // The Low Cut pair at 6 kHz is skipped here as well: about 2.6 octaves above 1 kHz at 24 dB
      // per octave is some 62 dB down.
      if (want < -60.0) continue;  // the notch's centre: nothing left to measure
      EXPECT_NEAR(eq_tone_gain_db(bank, hz), want, 0.02) << c.name << " at " << hz << " Hz";
    }
  }
}

// "Low Cut" keeps the lows and "High Cut" the highs; both fall 24 dB per
// octave (a little more near Nyquist) whatever the Q row says.
TEST(EqUnit, CutPairsFallTwentyFourDecibelsPerOctaveWhateverTheQ) {
  // The stop probes lie about three octaves past the corner, where the slope has straightened out:
  // 250 Hz to 2 kHz is three octaves, about 72 dB down, well under the -60 dB limit checked below.
  const struct {
    const char* name;
    float type;
    float freq;
    double pass_hz;
    double stop_hz;  // the slope is taken from here to the octave further out
    double stop_next_hz;
    double slope_db;
  } cases[] = {
      {"Low Cut at 250 Hz", 1.0f, 250.0f, 50.0, 2000.0, 4000.0, 24.66},
      {"High Cut at 1 kHz", 2.0f, 1000.0f, 8000.0, 120.0, 60.0, 24.0},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    eq_band(bank, 1, c.type, c.freq, 1.0f);
    EXPECT_NEAR(eq_tone_gain_db(bank, c.pass_hz), 0.0, 0.05) << c.name;
    const double stop = eq_tone_gain_db(bank, c.stop_hz);
    EXPECT_LT(stop, -60.0) << c.name;
    EXPECT_NEAR(stop - eq_tone_gain_db(bank, c.stop_next_hz), c.slope_db, 0.3) << c.name;

    // Noise reaches the whole spectrum at once, so an exact match with the Q 1 run rules out an
    // influence of Q at frequencies the tones do not probe.
    Stereo reference = noise_pair(2000, 8);
    EqUnit reference_unit = eq_make();
    run_blocks(reference_unit, bank.view(), reference);
    for (float q : {0.1f, 18.0f}) {
      bank.set(eq_key(1, "q"), q);
      Stereo audio = noise_pair(2000, 8);
      EqUnit unit = eq_make();
      run_blocks(unit, bank.view(), audio);
      EXPECT_EQ(audio.left, reference.left) << c.name << " Q " << q;
    }
  }
}

// A +12 dB band at 1 kHz probed at 1 kHz. The level the detector follows is
// the instantaneous one, which dips at every zero crossing: each dip lets the
// envelope release a little, so even far above the threshold a sine keeps
// about 0.2 % of the gain back.
TEST(EqUnit, DynamicBandsFollowTheLevel) {
  const float sr = kEqTestRate;
  // Amplitude 0.01 is -40 dB, below the -24 dB threshold; 0.5 is about -6 dB, 18 dB above it.
  // Below the threshold the gain left is 12 * (1 - dyn), so dyn 0.5 gives 6 dB. Holding back 0.2 %
  // of 12 dB costs 0.024 dB, inside the 0.03 tolerance. The High Shelf is probed at its own
  // corner, where it has not reached 12 dB, so its target comes from the design.
  const struct {
    const char* name;
    float type;
    float dyn;
    float threshold;
    float amplitude;
    double want_db;
    double tolerance_db;
  } cases[] = {
      {"Bell below the threshold is flat", 0.0f, 1.0f, -24.0f, 0.01f, 0.0, 0.001},
      {"Bell 18 dB above the threshold has nearly its full gain", 0.0f, 1.0f, -24.0f, 0.5f, 12.0, 0.1},
      {"Bell far above the threshold has its full gain", 0.0f, 1.0f, -60.0f, 0.5f, 12.0, 0.03},
      {"half the dynamics leaves half the gain below it", 0.0f, 0.5f, -24.0f, 0.01f, 6.0, 0.001},
      {"no dynamics: the full gain even when quiet", 0.0f, 0.0f, -24.0f, 0.01f, 12.0, 0.001},
      {"Low Shelf below the threshold is flat", 3.0f, 1.0f, -24.0f, 0.01f, 0.0, 0.001},
      {"High Shelf far above it has its gain", 4.0f, 1.0f, -60.0f, 0.5f,
       BiquadCoeffs::high_shelf(1000.0f, 1.0f, 12.0f, sr).response_db(1000.0f, sr), 0.03},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    eq_band(bank, 2, c.type, 1000.0f, 1.0f, 12.0f);
    bank.set(eq_key(2, "dyn"), c.dyn);
    bank.set(eq_key(2, "threshold"), c.threshold);
    EXPECT_NEAR(eq_tone_gain_db(bank, 1000.0, c.amplitude), c.want_db, c.tolerance_db) << c.name;
  }
}

// Middle on 3 kHz, sides on 5 kHz, a Low Cut band at 300 Hz: a filtered path
// is gone, an untouched one keeps its tone.
TEST(EqUnit, RoutingByUnitChannelAndBandChannel) {
  // `mid` and `side` tell which paths the band filters: those allowed by both the unit's channel
  // and the band's own (0 both, 1 middle, 2 sides). Unit 1 with band 2 share none, so nothing is
  // filtered. A unit row of 7 acts as 2, and NaN as 0.
  const struct {
    float unit;
    float band;
    bool mid;
    bool side;
  } cases[] = {
      {0.0f, 0.0f, true, true},   {0.0f, 1.0f, true, false},  {0.0f, 2.0f, false, true},
      {1.0f, 0.0f, true, false},  {1.0f, 1.0f, true, false},  {1.0f, 2.0f, false, false},
      {2.0f, 0.0f, false, true},  {2.0f, 1.0f, false, false}, {2.0f, 2.0f, false, true},
      {7.0f, 0.0f, false, true},  {kEqTestNaN, 2.0f, false, true},
  };
  for (const auto& c : cases) {
    DefaultBank bank({{"eq1.channel", c.unit}});
    eq_band(bank, 4, 1.0f, 300.0f);
    bank.set(eq_key(4, "chan"), c.band);
    Stereo audio = eq_tones(3000.0, 0.25f, 5000.0, 0.25f, kEqSettle + kEqWindow);
    EqUnit unit = eq_make();
    run_blocks(unit, bank.view(), audio);
    std::vector<float> mid(kEqWindow);
    std::vector<float> side(kEqWindow);
    // Undoes the mix made by eq_tones, after the settling time. A filtered 3 kHz tone lies a
    // decade above the 300 Hz corner, about 80 dB down: 0.25 falls to some 0.000025, under the
    // 0.0001 limit.
    for (std::size_t i = 0; i < kEqWindow; ++i) {
      mid[i] = (audio.left[kEqSettle + i] + audio.right[kEqSettle + i]) * 0.5f;
      side[i] = (audio.left[kEqSettle + i] - audio.right[kEqSettle + i]) * 0.5f;
    }
    const double mid_amp = bin_amplitude(mid, 3000.0, kEqTestRate);
    const double side_amp = bin_amplitude(side, 5000.0, kEqTestRate);
    const std::string name = "unit " + std::to_string(c.unit) + " band " + std::to_string(c.band);
    if (c.mid) {
      EXPECT_LT(mid_amp, 1e-4) << name;
    } else {
      EXPECT_NEAR(mid_amp, 0.25, 1e-5) << name;
    }
    if (c.side) {
      EXPECT_LT(side_amp, 1e-4) << name;
    } else {
      EXPECT_NEAR(side_amp, 0.25, 1e-5) << name;
    }
  }
}

// After the change the band sounds as in a fresh unit: its memory went at
// the block start (the history is a whole number of redesign periods).
TEST(EqUnit, TypeOrChannelChangeClearsTheBand) {
  const struct {
    const char* name;
    const char* suffix;
    float before;
    float after;
  } cases[] = {
      {"Bell to Notch", "type", 0.0f, 5.0f},
      {"Low Cut to High Cut", "type", 1.0f, 2.0f},
      {"Stereo to Mid", "chan", 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    // Frequency, Q and gain stay the same across the change, so nothing is left gliding that could
    // tell the two units apart. The narrow +12 dB Bell leaves plenty of ringing in the memory,
    // which would show if it were not cleared.
    eq_band(bank, 6, 0.0f, 1000.0f, 4.0f, 12.0f);
    bank.set(eq_key(6, c.suffix), c.before);
    EqUnit changed = eq_make();
    // 4096 is 256 * 16, so the used unit redesigns on the same samples of the next buffer as the
    // fresh one, which starts counting at 0.
    Stereo history = noise_pair(4096, 1);
    run_blocks(changed, bank.view(), history, 100);

    bank.set(eq_key(6, c.suffix), c.after);
    Stereo a = noise_pair(2000, 2);
    Stereo b = a;
    run_blocks(changed, bank.view(), a, 100);
    EqUnit fresh = eq_make();
    run_blocks(fresh, bank.view(), b, 100);
    EXPECT_EQ(a.left, b.left) << c.name;
    EXPECT_EQ(a.right, b.right) << c.name;
  }
}

// For a complex pole pair a2 is the squared radius, so the tail is the first whole n at which a2^n
// is no more than 1e-6. For a2 = 0.9 that is 13.816 / 0.10536 = 131.1, rounded up to 132. Outside
// 0 to 1 the logarithm gives no usable length, and the stage counts as 0.
std::uint32_t eq_expected_tail(std::initializer_list<BiquadCoeffs> stages) {
  double longest = 0.0;
  for (const BiquadCoeffs& s : stages) {
    if (s.a2 > 0.0 && s.a2 < 1.0) longest = std::max(longest, std::ceil(std::log(1e-6) / std::log(s.a2)));
  }
  return static_cast<std::uint32_t>(longest);
}

TEST(EqUnit, TailFromTheSlowestPolePair) {
  const float sr = kEqTestRate;
  const auto bell = [](DefaultBank& b) { eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f); };
  const std::uint32_t bell_tail = eq_expected_tail({BiquadCoeffs::peak(1000.0f, 1.0f, 6.0f, sr)});
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; that is why the
    // Bell's rows are written out again instead of calling `bell`.
    void (*rows)(DefaultBank&);
    std::uint32_t want;
  } cases[] = {
      {"a Bell", [](DefaultBank& b) { eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f); }, bell_tail},
      {"Low Cut: the slower of its sections", [](DefaultBank& b) { eq_band(b, 2, 1.0f, 1000.0f); },
       eq_expected_tail({BiquadCoeffs::low_pass(1000.0f, 0.5411961f, kEqTestRate),
                         BiquadCoeffs::low_pass(1000.0f, 1.306563f, kEqTestRate)})},
      {"the longest of two bands",
       [](DefaultBank& b) {
         eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f);
         // A low frequency and a high Q put the poles nearer the unit circle, so this band rings
         // far longer than the 1 kHz Bell and alone sets the result. Tails of parallel settings
         // are not added up.
         eq_band(b, 8, 0.0f, 60.0f, 4.0f, -6.0f);
       },
       eq_expected_tail({BiquadCoeffs::peak(60.0f, 4.0f, -6.0f, kEqTestRate)})},
      {"a wide band pass high up has a2 below 0", [](DefaultBank& b) { eq_band(b, 1, 6.0f, 10000.0f, 0.1f); },
       0},
      {"band off", [](DefaultBank& b) { b.set("eq1.band1.freq", 100.0f); }, 0},
      {"mix 0",
       [](DefaultBank& b) {
         eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f);
         b.set("eq1.mix", 0.0f);
       },
       0},
      {"NaN mix",
       [](DefaultBank& b) {
         eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f);
         b.set("eq1.mix", kEqTestNaN);
       },
       0},
      {"a Side band under Mid",
       [](DefaultBank& b) {
         // The band works on the sides while the unit lets just the middle be filtered, so the
         // band never sounds and its ringing must not count.
         eq_band(b, 1, 0.0f, 1000.0f, 1.0f, 6.0f);
         b.set("eq1.band1.chan", 2.0f);
         b.set("eq1.channel", 1.0f);
       },
       0},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    c.rows(bank);
    EqUnit unit = eq_make();
    // The tail is read from designed coefficients, so some blocks have to run first; silence is
    // enough for that.
    mod_test::run_silence(unit, bank.view(), 256);
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), c.want) << c.name;
  }

  // The rows that say whether a band sounds are read now; the coefficients
  // are the ones last designed.
  DefaultBank bank;
  bell(bank);
  EqUnit unit = eq_make();
  mod_test::run_silence(unit, bank.view(), 256);
  // At 50 Hz the tail would be much longer, but no block runs after this line, so the old design
  // still answers. The switch and channel rows changed below take effect without a block.
  bank.set("eq1.band1.freq", 50.0f);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), bell_tail);
  bank.set("eq1.band1.on", 0.0f);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
  bank.set("eq1.band1.on", 1.0f);
  bank.set("eq1.channel", 2.0f);
  bank.set("eq1.band1.chan", 1.0f);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
}

// A jump of a row reaches the sound over the smoothing time: the first
// samples after it stay close to what the old value gave.
TEST(EqUnit, RowChangesGlide) {
  const struct {
    const char* name;
    const char* key;
    float after;
  } cases[] = {
      {"output gain", "eq1.out.gain", 12.0f},
      {"band gain", "eq1.band1.gain", 18.0f},
      {"band frequency", "eq1.band1.freq", 8000.0f},
      {"mix", "eq1.mix", 0.0f},
  };
  for (const auto& c : cases) {
    DefaultBank bank;
    eq_band(bank, 1, 0.0f, 1000.0f, 1.0f, -12.0f);
    EqUnit moved = eq_make();
    EqUnit kept = eq_make();
    // 4800 is a multiple of 16, so a redesign falls on the first sample after the change. Without
    // one inside the 16 samples compared, the frequency and gain cases could show no difference at
    // all.
    Stereo history = noise_pair(4800, 1);
    Stereo twin = history;
    run_blocks(moved, bank.view(), history);
    run_blocks(kept, bank.view(), twin);
    // Taken before the row is changed, so `kept` goes on with the old value while `moved` gets the
    // new one.
    const DefaultBank unchanged = bank;
    bank.set(c.key, c.after);
    Stereo a = noise_pair(16, 2);
    Stereo b = a;
    moved.process(bank.view(), FxContext{}, a.left, a.right);
    kept.process(unchanged.view(), FxContext{}, b.left, b.right);
    double largest = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i) largest = std::max(largest, std::fabs(double{a.left[i]} - b.left[i]));
    // The change must already be heard within these 16 samples, yet stay under 5 % of the peak: a
    // jump applied at once would exceed it, and a change held back would give 0.
    EXPECT_GT(largest, 0.0) << c.name;
    EXPECT_LT(largest, 0.05 * mod_test::peak(b.left)) << c.name;
  }
}

// Rows change between blocks only; where the blocks fall otherwise does not
// matter, gliding and dynamic bands included.
TEST(EqUnit, BlockSizeDoesNotChangeTheSound) {
  DefaultBank first({{"eq1.out.gain", -3.0f}});
  eq_band(first, 1, 0.0f, 800.0f, 2.0f, 9.0f);
  first.set(eq_key(1, "dyn"), 0.8f);
  first.set(eq_key(1, "threshold"), -30.0f);
  eq_band(first, 2, 3.0f, 200.0f, 0.7f, -6.0f);
  first.set(eq_key(2, "chan"), 2.0f);
  eq_band(first, 7, 1.0f, 9000.0f);
  DefaultBank second = first;
  second.set(eq_key(1, "freq"), 2500.0f);
  second.set(eq_key(1, "threshold"), -10.0f);
  second.set(eq_key(2, "gain"), 12.0f);
  second.set("eq1.mix", 0.6f);

  // Both buffers are played to their end in separate calls, so the rows change at sample 2048
  // whatever the block size. A size of 7 makes redesigns fall in the middle of blocks, and 1
  // exposes any smoothing that advances per block instead of per sample.
  const auto play = [&](std::size_t block) {
    EqUnit unit = eq_make();
    Stereo one = noise_pair(2048, 3);
    Stereo two = noise_pair(3000, 4);
    run_blocks(unit, first.view(), one, block);
    run_blocks(unit, second.view(), two, block);
    one.left.insert(one.left.end(), two.left.begin(), two.left.end());
    one.right.insert(one.right.end(), two.right.begin(), two.right.end());
    return one;
  };
  const Stereo reference = play(256);
  for (std::size_t block : {1u, 7u, 16u, 1000u}) {
    const Stereo got = play(block);
    EXPECT_EQ(got.left, reference.left) << "block " << block;
    EXPECT_EQ(got.right, reference.right) << "block " << block;
  }
}

TEST(EqUnit, ResetSoundsLikeAFreshUnit) {
  DefaultBank bank;
  eq_band(bank, 1, 0.0f, 1000.0f, 3.0f, 9.0f);
  eq_band(bank, 4, 2.0f, 150.0f);
  eq_band(bank, 5, 4.0f, 5000.0f, 0.8f, -6.0f);
  bank.set(eq_key(5, "chan"), 2.0f);
  // Both units play the same bank because a reset keeps the coefficients: a unit used with other
  // settings would start from its old design and differ from a fresh one.
  EqUnit used = eq_make();
  EqUnit fresh = eq_make();
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

// A reset keeps the coefficients and the sample count: new settings sound
// from the next multiple of 16 samples on.
TEST(EqUnit, NewSettingsArriveWithTheNextRedesign) {
  DefaultBank before;
  eq_band(before, 3, 0.0f, 1000.0f, 1.0f, 12.0f);
  DefaultBank after = before;
  after.set(eq_key(3, "freq"), 4000.0f);
  EqUnit moved = eq_make();
  EqUnit kept = eq_make();
  for (EqUnit* unit : {&moved, &kept}) {
    // 4105 samples leave the count 9 past a multiple of 16. The next redesign is at 4112, 7
    // samples into the new buffer, hence the index expected at the end. Had the reset cleared the
    // count, the first difference would come at 0.
    Stereo history = noise_pair(4096 + 9, 1);
    run_blocks(*unit, before.view(), history);
    unit->reset();
  }
  Stereo a = noise_pair(32, 2);
  Stereo b = a;
  run_blocks(moved, after.view(), a);
  run_blocks(kept, before.view(), b);
  // Stops at the end of the buffer if the two never differ; the result is then 32 and the check
  // fails.
  std::size_t first_difference = 0;
  while (first_difference < a.left.size() && a.left[first_difference] == b.left[first_difference]) ++first_difference;
  EXPECT_EQ(first_difference, 7u);
}

TEST(EqUnit, SlowSampleRatesRunAt48k) {
  DefaultBank bank;
  eq_band(bank, 1, 1.0f, 2000.0f);
  const auto play = [&](float rate) {
    EqUnit unit = eq_make("eq1", rate);
    Stereo audio = noise_pair(1000, 5);
    run_blocks(unit, bank.view(), audio);
    return audio.left;
  };
  const std::vector<float> at48k = play(48000.0f);
  EXPECT_EQ(play(1000.0f), at48k);
  EXPECT_EQ(play(kEqTestNaN), at48k);
  // Guards the comparisons above: if the rate were ignored altogether, they would pass as well.
  EXPECT_NE(play(96000.0f), at48k);
}

TEST(EqUnit, SettingsDocument) {
  DefaultBank bank({{"eq2.band8.release", 1.5f}, {"eq2.channel", 2.0f}});
  const EqUnit unit = eq_make("eq2");
  // The unit writes the rows of its own place with the number dropped, so "eq2.band8.release"
  // becomes "eq.band8.release"; the number goes into the name instead. Rows never set appear with
  // their defaults, such as the threshold of -24.
  const std::optional<nlohmann::json> document = unit.settings_document(bank.view());
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["product"], "velmor-eq");
  EXPECT_EQ((*document)["name"], "EQ 2");
  const nlohmann::json& params = (*document)["params"];
  EXPECT_EQ(params.size(), 83u);
  EXPECT_EQ(params["eq.band8.release"], 1.5);
  EXPECT_EQ(params["eq.channel"], 2.0);
  EXPECT_EQ(params["eq.band1.threshold"], -24.0);
  EXPECT_EQ(eq_make("eq1").settings_document(bank.view()).value()["name"], "EQ 1");
}

TEST(EqUnit, AudioThreadAllocatesNothing) {
  DefaultBank first;
  // Bands 1 to 8 take types 0 to 7, so each type runs once, all with dynamics on. The second bank
  // then changes a type, a band channel, a frequency and the unit channel, which brings clearing
  // and redesign into the counted calls. An allocation there could block the audio thread past its
  // deadline.
  for (int band = 1; band <= 8; ++band) {
    eq_band(first, band, static_cast<float>(band - 1), 100.0f * static_cast<float>(band), 1.0f, 6.0f);
    first.set(eq_key(band, "dyn"), 1.0f);
  }
  DefaultBank second = first;
  second.set(eq_key(1, "type"), 5.0f);
  second.set(eq_key(2, "chan"), 1.0f);
  second.set(eq_key(3, "freq"), 5000.0f);
  second.set("eq1.channel", 2.0f);
  EqUnit unit = eq_make();
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

}  // namespace
}  // namespace pellam
