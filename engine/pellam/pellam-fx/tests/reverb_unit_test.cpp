/*
 * Feeds impulses, noise and silence through a reverb unit and checks the samples, tail lengths and
 * idle state that come out. Settings reach the unit through a bank whose keys begin with the place
 * the unit was built for, so a unit for "verb2" needs "verb2." rows. Buffers are processed in
 * place: the test's input is overwritten by the answer and has to be copied first if it is needed
 * again. The unit carries its sound from one call to the next, which is why a test can play noise
 * and then run a silent buffer to collect the tail. Where a test listens to the reverb alone it
 * sets mix to 1.
 */
#include "engine/pellam/pellam-fx/reverb_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-fx/reverb_decay_design.h"
#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using mod_test::DefaultBank;
using mod_test::Stereo;

// The tail length of a frozen unit. It is the largest value the type holds, so it must be compared
// as a marker and not added to or turned into seconds.
constexpr std::uint32_t kVerbEndless = std::numeric_limits<std::uint32_t>::max();
constexpr float kVerbNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kVerbInf = std::numeric_limits<float>::infinity();

// The place picks both the rows the unit answers to and the phases of its line modulation, so two
// units sound identical only if they share place and rate.
ReverbUnit verb_unit(std::string_view place = "verb1", float rate = 48000.0f) {
  return ReverbUnit(place, param_table_view(), rate);
}

// Both sides must have the same length. The buffer comes back holding whatever was still ringing,
// so it serves as input and as recording.
Stereo verb_silence(std::size_t n) { return Stereo{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)}; }

// The comparison with zero is exact, so even the faintest residue counts as sound. If every sample
// is zero the result is the vector's size, which callers must keep apart from a real position.
std::size_t verb_first_sound(const std::vector<float>& x) {
  const auto at = std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; });
  return static_cast<std::size_t>(at - x.begin());
}

// The caller keeps from + count within the vector and count above zero, as neither is checked
// here. Summing in double keeps small late samples from being lost beside large ones.
double verb_rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// Takes a ratio of amplitudes, not of powers: 0.001 gives -60 dB. A ratio of zero gives minus
// infinity.
double verb_db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(ReverbUnit, DrawsAreFixed) {
  const ReverbTapLayout taps = reverb_tap_layout();
  const double left[] = {0.0714, 0.092, 0.160, 0.257, 0.304, 0.388, 0.467,
                         0.528,  0.611, 0.658, 0.751, 0.806, 0.898, 0.955};
  const double right[] = {0.0714, 0.101, 0.195, 0.238, 0.332, 0.403, 0.477,
                          0.533,  0.606, 0.693, 0.742, 0.839, 0.901, 0.973};
  // Both tables hold the left side's fourteen taps first and the right side's after them, so index
  // 14 is the first tap on the right. Positions are fractions of the reflection time and rise
  // along each side.
  for (std::size_t i = 0; i < kReverbTapsPerSide; ++i) {
    EXPECT_NEAR(taps.positions[i], left[i], 1e-3) << i;
    EXPECT_NEAR(taps.positions[kReverbTapsPerSide + i], right[i], 1e-3) << i;
  }
  // The first tap sits on the lower bound exactly.
  EXPECT_EQ(taps.positions[0], 1.0 / 14.0);
  EXPECT_NEAR(taps.gains[0], 0.0952f, 1e-3f);
  EXPECT_NEAR(taps.gains[13], 0.0010f, 1e-3f);
  // Each side's gains fall strictly from tap to tap and add up to 0.6, so neither side's
  // reflections outweigh the other's although the taps stand at different times.
  for (std::size_t side = 0; side < 2; ++side) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < kReverbTapsPerSide; ++i) {
      const float gain = taps.gains[side * kReverbTapsPerSide + i];
      sum += gain;
      if (i > 0) {
        EXPECT_LT(gain, taps.gains[side * kReverbTapsPerSide + i - 1]) << side << " " << i;
      }
    }
    EXPECT_NEAR(sum, 0.6f, 1e-6f) << side;
  }

  // The phases come from the place name alone. The first place is pinned to known values, and the
  // second must differ from it on every line, or two reverbs in one chain would modulate in step.
  const double phases[] = {0.352, 0.027, 0.679, 0.673, 0.968, 0.941, 0.154, 0.565};
  const std::array<double, kReverbLines> first = reverb_line_phases("verb1");
  const std::array<double, kReverbLines> second = reverb_line_phases("verb2");
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    EXPECT_NEAR(first[k], phases[k], 1e-3) << k;
    EXPECT_GT(std::fabs(second[k] - first[k]), 1e-3) << k;
  }
}

// The first sample of an impulse's answer, with no pre-delay and only the
// wet signal: the reflections arrive first in "Room" and "Hall" (the first
// tap lies at a fourteenth of the reflection time), "Plate" has none and is
// first heard when the shortest network line comes round.
TEST(ReverbUnit, ModeAndSizePlaceTheFirstSound) {
  // Positions are cut to whole samples, not rounded: 960 / 14 is 68.57 and sound starts at 68. The
  // "Plate" rows follow 1009 x 2^(2 x size - 1): size 0.45 gives 1009 x 0.933 = 941.4, hence 941,
  // and size 0 gives 504.5, hence 504.
  const struct {
    float mode;
    float size;
    std::size_t first;
  } cases[] = {
      {1.0f, 0.0f, 68},     // 20 ms of reflections: 960 / 14 samples
      {1.0f, 1.0f, 274},    // 80 ms
      {2.0f, 0.0f, 137},    // 40 ms
      {2.0f, 1.0f, 685},    // 200 ms
      {7.0f, 1.0f, 685},    // past the last mode acts as "Hall"
      {0.0f, 0.45f, 941},   // the shortest line, 1009 at size 0.5, shortened
      {0.0f, 0.0f, 504},    // half length
      {0.0f, 1.0f, 2018},   // double length
      {-3.0f, 1.0f, 2018},  // below the first mode acts as "Plate"
      {kVerbNaN, 1.0f, 2018},
  };
  for (const auto& c : cases) {
    ReverbUnit unit = verb_unit();
    const DefaultBank bank(
        {{"verb1.mix", 1.0f}, {"verb1.predelay", 0.0f}, {"verb1.mode", c.mode}, {"verb1.size", c.size}});
    // Longer than the latest expected start, 2018, so that a missing answer shows up as 2500 and
    // cannot pass for a match.
    Stereo s = verb_silence(2500);
    s.left[0] = 1.0f;
    s.right[0] = 1.0f;
    mod_test::run_blocks(unit, bank.view(), s);
    EXPECT_EQ(verb_first_sound(s.left), c.first) << c.mode << " " << c.size;
    EXPECT_EQ(verb_first_sound(s.right), c.first) << c.mode << " " << c.size;
  }
}

TEST(ReverbUnit, SwitchingToPlateFadesTheReflectionsOut) {
  // An impulse right after a switch from "Room" to "Plate", beside one that
  // stays in "Room": its reflections (from 274 samples on, before the
  // network's first return at 2018) meet a gate closing with a 10 ms time
  // constant, and once it has closed only the network is heard.
  const auto run = [](float then, std::size_t wait) {
    ReverbUnit unit = verb_unit();
    DefaultBank bank({{"verb1.mix", 1.0f}, {"verb1.predelay", 0.0f}, {"verb1.mode", 1.0f}, {"verb1.size", 1.0f}});
    // Lets the unit take up "Room" before the mode changes. Without this block the second mode
    // would be the one it starts in, and there would be no switch to fade.
    mod_test::run_silence(unit, bank.view(), 256);
    bank.set("verb1.mode", then);
    mod_test::run_silence(unit, bank.view(), wait);
    Stereo s = verb_silence(2100);
    s.left[0] = 1.0f;
    mod_test::run_blocks(unit, bank.view(), s);
    return s.left;
  };
  // Compares late reflections with early ones inside one run, so the taps' own decline is in both
  // figures and only the gate sets them apart. The windows start 1226 samples apart, about 2.55
  // time constants of 480 samples, which leaves roughly 0.08 of the level, well under the 0.2
  // allowed. Both end before 2018, so the network plays no part.
  const auto fall = [](const std::vector<float>& x) {
    return mod_test::peak(std::span(x).subspan(1500, 400)) / mod_test::peak(std::span(x).subspan(274, 100));
  };
  const std::vector<float> room = run(1.0f, 0);
  const std::vector<float> plate = run(0.0f, 0);
  // Above zero means the reflections fade and are not cut off at the switch.
  EXPECT_GT(fall(plate), 0.0);
  EXPECT_LT(fall(plate), 0.2 * fall(room));
  // After 40000 samples the gate must be shut to exact zero, since a single leftover reflection
  // sample would be found near 274.
  EXPECT_GT(verb_first_sound(run(0.0f, 40000)), 2000u);
}

TEST(ReverbUnit, DecaysInTheTimeTheRowsSet) {
  // Flat bands: every frequency falls 60 dB in `decay`.
  for (const float decay : {0.6f, 1.0f, 3.0f}) {
    ReverbUnit unit = verb_unit();
    DefaultBank bank({{"verb1.mix", 1.0f}, {"verb1.decay", decay}, {"verb1.damp", 0.0f}});
    for (int j = 1; j <= 6; ++j) bank.set("verb1.rate" + std::to_string(j) + ".gain", 0.0f);
    Stereo noise = mod_test::noise_pair(24000);
    mod_test::run_blocks(unit, bank.view(), noise);
    Stereo tail = verb_silence(48000);
    mod_test::run_blocks(unit, bank.view(), tail);
    // The two windows start 24000 samples apart, half a second, so the expected fall is 60 x 0.5 /
    // decay: 50 dB at 0.6 s, 30 dB at 1 s and 10 dB at 3 s. The first window begins 0.2 s in, to
    // leave the early part of the answer out.
    const double fall = verb_db(verb_rms(tail.left, 9600, 4800) / verb_rms(tail.left, 33600, 4800));
    EXPECT_NEAR(fall, 60.0 * 0.5 / decay, 2.5) << decay;
  }
}

TEST(ReverbUnit, FreezeHoldsTheTailAndShutsTheInput) {
  // Frozen from the first block nothing ever enters the network, and
  // "Plate" has no reflections: the wet signal is silence.
  {
    ReverbUnit unit = verb_unit();
    const DefaultBank bank({{"verb1.mix", 1.0f}, {"verb1.freeze", 1.0f}, {"verb1.mode", 0.0f}});
    Stereo s = mod_test::noise_pair(20000);
    mod_test::run_blocks(unit, bank.view(), s);
    EXPECT_EQ(mod_test::peak(s.left), 0.0);
    EXPECT_EQ(mod_test::peak(s.right), 0.0);
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), kVerbEndless);
  }
  // Frozen after sound: the content circulates for seconds on end (only the
  // interpolation's slight loss up high), and the decay resumes on release.
  ReverbUnit unit = verb_unit();
  DefaultBank bank({{"verb1.mix", 1.0f}, {"verb1.decay", 0.5f}});
  Stereo noise = mod_test::noise_pair(24000);
  mod_test::run_blocks(unit, bank.view(), noise);
  bank.set("verb1.freeze", 1.0f);
  Stereo held = verb_silence(5 * 48000);
  mod_test::run_blocks(unit, bank.view(), held);
  // Measured from 0.5 s to 1 s and compared with 4.5 s to 5 s. Unfrozen, a 0.5 s decay would lose
  // about 480 dB between the two. The floor of 0.01 keeps the comparison from passing on silence.
  const double early = verb_rms(held.left, 24000, 24000);
  EXPECT_GT(early, 0.01);
  EXPECT_GT(verb_rms(held.left, 4 * 48000 + 24000, 24000), 0.75 * early);
  EXPECT_FALSE(unit.is_idle());
  bank.set("verb1.freeze", 0.0f);
  Stereo released = verb_silence(48000);
  mod_test::run_blocks(unit, bank.view(), released);
  // By 0.9 s after release a decay of 0.5 s has fallen 108 dB, or about 86 dB with the default
  // bands' stretch of 1.25. Only 60 dB is asked for, which leaves room for either.
  EXPECT_LT(verb_rms(released.left, 43200, 4800), early * 1e-3);
}

TEST(ReverbUnit, TailLength) {
  DecayBandDesign design(48000.0f);
  const float default_stretch = design.stretch({1.0f, 0.5f, 0.0f, -1.0f, -2.5f, -4.0f}, 0.55f);
  EXPECT_GT(default_stretch, 1.1f);
  using Rows = std::vector<std::pair<std::string, float>>;
  // With level bands and no damping the stretch is 1, so the tail is simply decay plus pre-delay:
  // (2.2 + 0.024) x 48000 = 106752.
  const Rows flat = {{"rate1.gain", 0.0f}, {"rate2.gain", 0.0f}, {"rate3.gain", 0.0f}, {"rate4.gain", 0.0f},
                     {"rate5.gain", 0.0f}, {"rate6.gain", 0.0f}, {"damp", 0.0f}};
  const auto with = [](Rows rows, Rows more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  // The rows also pin the limits. Decay 30 with pre-delay 1 gives 588000 samples, 12.25 s in all,
  // and the low ends give 9600, or 0.2 s. The rate is the context's, not the one the unit was
  // built with. Freeze counts as on at 0.5 and is decided before mix, while a NaN mix acts as 0.
  const struct {
    const char* name;
    Rows rows;
    float rate;
    std::uint32_t tail;
  } cases[] = {
      {"the defaults ring past the decay", {}, 48000.0f,
       static_cast<std::uint32_t>(std::lround(48000.0 * (default_stretch * 2.2 + 0.024)))},
      {"flat bands", flat, 48000.0f, 106752},
      {"flat bands at the context's rate", flat, 96000.0f, 213504},
      {"longest decay and pre-delay", with(flat, {{"decay", 30.0f}, {"predelay", 1.0f}}), 48000.0f, 588000},
      {"shortest decay, no pre-delay", with(flat, {{"decay", 0.0f}, {"predelay", -1.0f}}), 48000.0f, 9600},
      {"freeze", {{"freeze", 0.5f}}, 48000.0f, kVerbEndless},
      {"freeze beats mix 0", {{"freeze", 1.0f}, {"mix", 0.0f}}, 48000.0f, kVerbEndless},
      {"mix 0", {{"mix", 0.0f}}, 48000.0f, 0},
      {"mix NaN", {{"mix", kVerbNaN}}, 48000.0f, 0},
  };
  for (const auto& c : cases) {
    ReverbUnit unit = verb_unit();
    DefaultBank bank;
    for (const auto& [key, value] : c.rows) bank.set("verb1." + key, value);
    EXPECT_EQ(unit.tail_len(bank.view(), FxContext{c.rate, 120.0f, 1}), c.tail) << c.name;
  }

  // One band 6 dB up rings about twice the decay.
  ReverbUnit unit = verb_unit();
  DefaultBank bank;
  for (const auto& [key, value] : flat) bank.set("verb1." + key, value);
  // 6 dB is a factor of 1.995 in decay time, of which the fit reaches about 1.98, so the tail is
  // 1.98 x 2.2 + 0.024 = 4.38 s.
  bank.set("verb1.rate1.gain", 6.0f);
  const std::uint32_t doubled = unit.tail_len(bank.view(), FxContext{});
  EXPECT_NEAR(static_cast<double>(doubled) / 48000.0, 1.98 * 2.2 + 0.024, 0.03);
}

TEST(ReverbUnit, TailAskedBeforeABandMovesIsMeasuredAgainAfterIt) {
  // Asked between blocks, before the block that refits the bands, the tail
  // must not keep the stretch of the old band frequencies.
  DefaultBank bank({{"verb1.rate1.gain", 6.0f}, {"verb1.rate1.freq", 40.0f}});
  ReverbUnit asked_first = verb_unit();
  ReverbUnit asked_after = verb_unit();
  (void)asked_first.tail_len(bank.view(), FxContext{});
  // Both units get the same samples and settings, so the early question is the only difference
  // between them and the two lengths must agree exactly.
  mod_test::run_silence(asked_first, bank.view(), 64);
  mod_test::run_silence(asked_after, bank.view(), 64);
  EXPECT_EQ(asked_first.tail_len(bank.view(), FxContext{}), asked_after.tail_len(bank.view(), FxContext{}));
}

TEST(ReverbUnit, IdleAfterTheThresholdOfSilence) {
  const struct {
    float rate;
    std::uint32_t threshold;  // 2 x diffusion + longest line + reflections + pre-delay + 64
  } cases[] = {{48000.0f, 29814}, {44100.0f, 27398}, {96000.0f, 59564}, {0.0f, 29814}};
  for (const auto& c : cases) {
    ReverbUnit unit = verb_unit("verb1", c.rate);
    // Frozen from the start and without reflections, the network stays
    // empty; a sample of 1e-6 is the last that counts as sound, and what
    // the diffusers make of it stays below.
    const DefaultBank bank({{"verb1.freeze", 1.0f}, {"verb1.mode", 0.0f}});
    // A unit built with rate 0 falls back to 48000, so the blocks must be run at that rate and its
    // threshold equals the first row's.
    const float rate = c.rate > 1000.0f ? c.rate : 48000.0f;
    EXPECT_TRUE(unit.is_idle()) << c.rate;
    Stereo tick{{1e-6f}, {0.0f}};
    mod_test::run_blocks(unit, bank.view(), tick, 256, rate);
    EXPECT_FALSE(unit.is_idle()) << c.rate;
    // Stopping one sample short and then adding one pins the count exactly: the unit is still busy
    // after 29813 silent samples and idle after 29814. The tick itself counts as sound and starts
    // the count afresh.
    mod_test::run_silence(unit, bank.view(), c.threshold - 1, rate);
    EXPECT_FALSE(unit.is_idle()) << c.rate;
    mod_test::run_silence(unit, bank.view(), 1, rate);
    EXPECT_TRUE(unit.is_idle()) << c.rate;
  }

  // A ringing network keeps the unit busy however quiet the input.
  ReverbUnit unit = verb_unit();
  const DefaultBank bank;
  Stereo sound = mod_test::noise_pair(2000);
  mod_test::run_blocks(unit, bank.view(), sound);
  // By the input count alone the unit would now be idle. What still rings in the network holds it
  // busy until reset empties it.
  mod_test::run_silence(unit, bank.view(), 29814);
  EXPECT_FALSE(unit.is_idle());
  unit.reset();
  EXPECT_TRUE(unit.is_idle());
}

TEST(ReverbUnit, MixZeroPassesTheCleanedInputExactly) {
  ReverbUnit unit = verb_unit();
  const DefaultBank bank({{"verb1.mix", 0.0f}});
  Stereo s = mod_test::noise_pair(3000);
  s.left[5] = kVerbNaN;
  s.right[9] = -kVerbInf;
  // The expected output needs zeros in these two places because NaN is unequal even to itself.
  // Exact equality elsewhere shows that the dry path leaves samples untouched when mix is 0.
  Stereo want = s;
  want.left[5] = 0.0f;
  want.right[9] = 0.0f;
  mod_test::run_blocks(unit, bank.view(), s, 100);
  EXPECT_EQ(s.left, want.left);
  EXPECT_EQ(s.right, want.right);
  EXPECT_EQ(unit.tail_len(bank.view(), FxContext{}), 0u);
}

TEST(ReverbUnit, NonFiniteInputSoundsLikeSilence) {
  const DefaultBank bank;
  Stereo broken = mod_test::noise_pair(6000);
  broken.left[100] = kVerbNaN;
  broken.right[100] = kVerbInf;
  // Copied before either run, as the runs overwrite their buffers. A NaN that got into the
  // feedback network would keep coming round, so the whole output is compared and not just the
  // samples near the bad one.
  Stereo zeroed = broken;
  zeroed.left[100] = 0.0f;
  zeroed.right[100] = 0.0f;
  ReverbUnit a = verb_unit();
  ReverbUnit b = verb_unit();
  mod_test::run_blocks(a, bank.view(), broken);
  mod_test::run_blocks(b, bank.view(), zeroed);
  EXPECT_EQ(broken.left, zeroed.left);
  EXPECT_EQ(broken.right, zeroed.right);
}

TEST(ReverbUnit, WidthScalesOnlyTheSide) {
  const Stereo input = mod_test::noise_pair(4000);
  const auto run = [&](float width) {
    ReverbUnit unit = verb_unit();
    const DefaultBank bank({{"verb1.mix", 1.0f}, {"verb1.width", width}});
    Stereo s = input;
    mod_test::run_blocks(unit, bank.view(), s);
    return s;
  };
  const Stereo normal = run(1.0f);
  for (const float width : {0.0f, 0.5f, 1.5f, 4.0f}) {
    const Stereo s = run(width);
    // Width stops at 1.5, so 4 must sound like 1.5. The sum of the sides stays as it was and only
    // their difference is scaled: at width 0.5 a difference of 0.2 becomes 0.1, and at 0 both
    // sides are equal.
    const double w = std::min(width, 1.5f);
    for (std::size_t i = 0; i < s.left.size(); i += 7) {
      EXPECT_NEAR(s.left[i] + s.right[i], normal.left[i] + normal.right[i], 1e-6) << width << " " << i;
      EXPECT_NEAR(s.left[i] - s.right[i], w * (normal.left[i] - normal.right[i]), 1e-6) << width << " " << i;
    }
  }
}

TEST(ReverbUnit, DuckingSilencesTheWetSignalUnderLoudInput) {
  const struct {
    float mix;
    float duck;
    float want;  // the output once the envelope has risen, input 0.5
  } cases[] = {{1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.25f}};
  for (const auto& c : cases) {
    ReverbUnit unit = verb_unit();
    const DefaultBank bank({{"verb1.mix", c.mix}, {"verb1.duck", c.duck}, {"verb1.mode", 0.0f}});
    Stereo s{std::vector<float>(9600, 0.5f), std::vector<float>(9600, 0.5f)};
    mod_test::run_blocks(unit, bank.view(), s);
    // The first 2400 samples, 50 ms, are left to the rising envelope. After that the wet part must
    // be exactly zero, so at mix 0.5 only the dry half remains: 0.5 x 0.5 = 0.25.
    for (std::size_t i = 2400; i < s.left.size(); ++i) {
      ASSERT_EQ(s.left[i], c.want) << c.mix << " " << i;
      ASSERT_EQ(s.right[i], c.want) << c.mix << " " << i;
    }
  }
}

TEST(ReverbUnit, SecondPlaceModulatesDifferentlyButDecaysAlike) {
  Stereo first = mod_test::noise_pair(24000);
  Stereo second = first;
  ReverbUnit one = verb_unit("verb1");
  ReverbUnit two = verb_unit("verb2");
  // The temporary bank lives until the end of this statement, so its view is valid for the whole
  // call but must not be kept beyond it.
  mod_test::run_blocks(one, DefaultBank({{"verb1.mix", 1.0f}}).view(), first);
  mod_test::run_blocks(two, DefaultBank({{"verb2.mix", 1.0f}}).view(), second);
  Stereo tail_one = verb_silence(48000);
  Stereo tail_two = verb_silence(48000);
  mod_test::run_blocks(one, DefaultBank({{"verb1.mix", 1.0f}}).view(), tail_one);
  mod_test::run_blocks(two, DefaultBank({{"verb2.mix", 1.0f}}).view(), tail_two);
  double apart = 0.0;
  for (std::size_t i = 0; i < 48000; ++i) apart = std::max(apart, std::fabs(double(tail_one.left[i]) - tail_two.left[i]));
  EXPECT_GT(apart, 0.01);
  // Samples differ because the modulation phases do, yet the level at 0.1, 0.5 and 0.9 s must
  // agree within 1.5 dB: the place may colour the tail but not change its length.
  for (const std::size_t at : {std::size_t{4800}, std::size_t{24000}, std::size_t{43200}}) {
    EXPECT_NEAR(verb_db(verb_rms(tail_one.left, at, 4800) / verb_rms(tail_two.left, at, 4800)), 0.0, 1.5) << at;
  }
}

TEST(ReverbUnit, ResetSoundsLikeANewUnit) {
  // Both need the same place, because the phases depend on it and another place would make even a
  // perfect reset sound different.
  ReverbUnit used = verb_unit();
  ReverbUnit fresh = verb_unit();
  const DefaultBank bank({{"verb1.mix", 0.8f}, {"verb1.mode", 1.0f}});
  mod_test::expect_reset_like_fresh(used, fresh, bank.view());
}

TEST(ReverbUnit, AudioThreadAllocatesNothing) {
  ReverbUnit unit = verb_unit();
  const DefaultBank first;
  // Departs from the defaults in a band's frequency and gain, damping, decay, size, mode and
  // freeze, so the work these changes set off on the audio thread, such as refitting the bands, is
  // counted too.
  const DefaultBank second({{"verb1.rate2.freq", 300.0f},
                            {"verb1.rate4.gain", 4.0f},
                            {"verb1.damp", 0.1f},
                            {"verb1.decay", 5.0f},
                            {"verb1.size", 0.9f},
                            {"verb1.mode", 1.0f},
                            {"verb1.freeze", 1.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

TEST(ReverbUnit, SettingsDocumentAndFigures) {
  for (const std::string_view place : {"verb1", "verb2"}) {
    ReverbUnit unit = verb_unit(place);
    DefaultBank bank;
    // The document's keys drop the place's number, "verb1.rate3.gain" becoming "verb.rate3.gain",
    // so both places give the same keys and differ in name.
    bank.set(std::string(place) + ".rate3.gain", 2.5f);
    bank.set(std::string(place) + ".decay", kVerbNaN);
    const std::optional<nlohmann::json> doc = unit.settings_document(bank.view());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["product"], "velmor-verb");
    EXPECT_EQ((*doc)["name"], place == "verb1" ? "Reverb 1" : "Reverb 2");
    const nlohmann::json& params = (*doc)["params"];
    // Twelve band rows, a frequency and a gain for each of six bands, plus mix, pre-delay, mode,
    // size, decay, damping, freeze, width and duck. A new row changes this count.
    EXPECT_EQ(params.size(), 21u);
    EXPECT_EQ(params["verb.rate3.gain"], 2.5);
    EXPECT_EQ(params["verb.rate6.freq"], 10000.0);
    // JSON has no NaN, so a non-finite setting appears as null and is not replaced by its default.
    EXPECT_TRUE(params["verb.decay"].is_null());
    EXPECT_EQ(params["verb.mode"], 2.0);
    EXPECT_EQ(unit.kind(), 5);
    EXPECT_EQ(unit.cost(bank.view()), 204.0f);
  }
}

}  // namespace
}  // namespace pellam
