#include "engine/pellam/pellam-fx/delay_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-fx/tests/mod_unit_rig.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::delay_test {
namespace {

using mod_test::Stereo;

constexpr float kDelayNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDelayInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kDelayEndless = std::numeric_limits<std::uint32_t>::max();

using DelayRows = std::vector<std::pair<std::string, float>>;

// The process-wide table at its defaults with the place's rows set by key.
struct DelayBank {
  explicit DelayBank(const DelayRows& rows = {}, std::string_view at = "delay1") : place(at) {
    for (const auto& [key, value] : rows) set(key, value);
  }
  void set(std::string_view key, float value) { bank.set(std::string(place) + "." + std::string(key), value); }
  BankView view() const { return bank.view(); }

  std::string place;
  mod_test::DefaultBank bank;
};

// One tap heard, no feedback, no sweep, no drive, all wet: the output is the
// line read at the tap's distance, which makes echoes exact.
DelayRows delay_clean(int tap, float time, DelayRows extra = {}) {
  DelayRows rows = {{"sync", 0.0f}, {"time", time}, {"fb", 0.0f},  {"mix", 1.0f},
                    {"mod.depth", 0.0f}, {"drive.amount", 0.0f}, {"duck", 0.0f}};
  for (int j = 1; j <= 6; ++j) rows.emplace_back("tap" + std::to_string(j) + ".level", j == tap ? 1.0f : 0.0f);
  for (auto& row : extra) rows.push_back(std::move(row));
  return rows;
}

DelayUnit delay_unit(std::string_view place = "delay1", float rate = 48000.0f) {
  return DelayUnit(place, param_table_view(), rate);
}

void delay_run(DelayUnit& unit, const BankView& bank, Stereo& audio, std::size_t from, std::size_t to,
               std::size_t block = 256, FxContext context = FxContext{}) {
  for (std::size_t at = from; at < to; at += block) {
    const std::size_t len = std::min(block, to - at);
    unit.process(bank, context, std::span(audio.left).subspan(at, len), std::span(audio.right).subspan(at, len));
  }
}

Stereo delay_impulse(std::size_t n, float left, float right) {
  Stereo s{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  s.left[0] = left;
  s.right[0] = right;
  return s;
}

double delay_energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

TEST(DelayUnit, LoopTimeFollowsSyncTempoAndFreeTime) {
  struct Case {
    float sync;
    float time;
    float tempo;
    double seconds;
  };
  const Case cases[] = {
      {3.0f, 0.1f, 120.0f, 0.375},   // 1/8D at 120
      {3.0f, 0.1f, 0.0f, 0.375},     // no tempo: taken as 120
      {3.0f, 0.1f, -5.0f, 0.375},
      {3.0f, 0.1f, kDelayNaN, 0.375},
      {1.0f, 0.1f, 100.0f, 0.6},     // 1/4
      {2.0f, 0.1f, 120.0f, 0.25},    // 1/8
      {4.0f, 0.1f, 120.0f, 0.125},   // 1/16
      {5.0f, 0.1f, 120.0f, 0.1875},  // 1/16D
      {6.0f, 0.1f, 120.0f, 0.0625},  // 1/32
      {40.0f, 0.1f, 120.0f, 0.0625}, // beyond the last acts as 1/32
      {2.6f, 0.1f, 120.0f, 0.375},   // choices round to the nearest
      {1.0f, 0.1f, 20.0f, 2.0},      // three seconds held to two
      {0.0f, 0.5f, 120.0f, 0.5},     // free
      {0.0f, 5.0f, 120.0f, 2.0},
      {0.0f, 0.0f, 120.0f, 0.001},
      {0.0f, kDelayNaN, 120.0f, 0.375},
      {-3.0f, 0.25f, 120.0f, 0.25},  // negative choices read as Free
      {kDelayNaN, 0.25f, 120.0f, 0.25},
  };
  const DelayUnit unit = delay_unit();
  for (const Case& c : cases) {
    const DelayBank bank({{"sync", c.sync}, {"time", c.time}});
    EXPECT_NEAR(unit.loop_time(bank.view(), c.tempo), c.seconds, 1e-12)
        << "sync " << c.sync << " time " << c.time << " tempo " << c.tempo;
  }
}

// The context's tempo sets where the echo lands.
TEST(DelayUnit, SyncedEchoLandsOnTheNoteAtTheContextTempo) {
  struct Case {
    float sync;
    float tempo;
    std::size_t at;
  };
  for (const Case c : {Case{1.0f, 100.0f, 28800}, Case{3.0f, 0.0f, 18000}, Case{4.0f, 125.0f, 5760}}) {
    DelayUnit unit = delay_unit();
    const DelayBank bank(delay_clean(3, 0.1f, {{"sync", c.sync}}));
    Stereo audio = delay_impulse(c.at + 100, 1.0f, -0.5f);
    delay_run(unit, bank.view(), audio, 0, audio.left.size(), 256, FxContext{48000.0f, c.tempo, 1});
    EXPECT_EQ(audio.left[c.at], 1.0f) << c.sync;
    EXPECT_EQ(audio.right[c.at], -0.5f) << c.sync;
    EXPECT_EQ(delay_energy(audio.left, 0, c.at) + delay_energy(audio.left, c.at + 1, c.at + 100), 0.0) << c.sync;
  }
}

TEST(DelayUnit, TailCountsTheFeedbackPassesAndTheLongestTap) {
  struct Case {
    const char* what;
    DelayRows rows;
    FxContext context;
    std::uint32_t tail;
  };
  const std::vector<Case> cases = {
      {"defaults: 10 passes of 0.375 s plus the 1.125 s tap", {}, {48000.0f, 120.0f, 1}, 180000u + 54000u},
      {"no feedback: the longest tap alone", {{"fb", 0.0f}}, {48000.0f, 120.0f, 1}, 54000u},
      {"feedback held to 0.95: 135 passes", {{"fb", 3.0f}}, {48000.0f, 120.0f, 1}, 135u * 18000u + 54000u},
      {"halves round away from zero", {}, {44100.0f, 120.0f, 1}, 16538u * 10u + 49613u},
      {"the tempo of the context", {}, {48000.0f, 60.0f, 1}, 36000u * 10u + 96000u},
      {"taps reach at most 2 s", {{"sync", 0.0f}, {"time", 1.0f}, {"fb", 0.0f}}, {48000.0f, 120.0f, 1}, 96000u},
      {"silent taps are not counted", {{"tap5.level", 0.0f}, {"tap6.level", 0.0f}, {"fb", 0.0f}},
       {48000.0f, 120.0f, 1}, 27000u},
      {"every tap silent", {{"tap1.level", 0.0f}, {"tap2.level", 0.0f}, {"tap3.level", 0.0f},
                            {"tap4.level", 0.0f}, {"tap5.level", 0.0f}, {"tap6.level", 0.0f}},
       {48000.0f, 120.0f, 1}, 0u},
      {"mix 0", {{"mix", 0.0f}}, {48000.0f, 120.0f, 1}, 0u},
      {"mix NaN", {{"mix", kDelayNaN}}, {48000.0f, 120.0f, 1}, 0u},
      {"freeze", {{"freeze", 1.0f}}, {48000.0f, 120.0f, 1}, kDelayEndless},
      {"freeze wins over mix 0", {{"freeze", 0.5f}, {"mix", 0.0f}}, {48000.0f, 120.0f, 1}, kDelayEndless},
  };
  const DelayUnit unit = delay_unit();
  for (const Case& c : cases) {
    const DelayBank bank(c.rows);
    EXPECT_EQ(unit.tail_len(bank.view(), c.context), c.tail) << c.what;
  }
}

// Idle once the farthest read plus the sweep has passed over silent writes.
TEST(DelayUnit, IdleAfterTheFarthestReadOfSilentWrites) {
  DelayUnit unit = delay_unit();
  const DelayBank bank({{"fb", 0.0f}});
  // (0.006 × 0.12 + 1.125) × 48000 + 16, truncated.
  mod_test::expect_tail_and_idle(unit, bank.view(), 48000.0f, 54000u, 54050u);
}

// A change of time under Tape slides the read point a quarter sample per
// sample: the repeats bend by 25 % while it moves, then return to pitch.
TEST(DelayUnit, TapeSlideBendsThePitchUntilTheNewTimeIsReached) {
  struct Case {
    float from;
    float to;
    double bent;  // frequency heard while sliding
  };
  for (const Case c : {Case{0.375f, 0.5f, 750.0}, Case{0.5f, 0.375f, 1250.0}}) {
    DelayUnit unit = delay_unit();
    DelayBank bank(delay_clean(3, c.from, {{"glide", 0.0f}}));
    const std::size_t change = 30000;  // the line is full at either time
    const std::size_t slide = 24000;  // 0.125 s at 0.25/sr seconds per sample
    Stereo audio = mod_test::sine_pair(1000.0, 48000.0, change + slide + 12000, 0.5f);
    delay_run(unit, bank.view(), audio, 0, change, 240);
    bank.set("time", c.to);
    delay_run(unit, bank.view(), audio, change, audio.left.size(), 240);

    const auto amplitude = [&](std::size_t from, double hz) {
      return mod_test::bin_amplitude(std::span(audio.left).subspan(from, 1920), hz, 48000.0);
    };
    EXPECT_NEAR(amplitude(change - 1920, 1000.0), 0.5, 0.01) << c.to;
    for (const std::size_t at : {change + 480, change + slide / 2, change + slide - 1920}) {
      EXPECT_NEAR(amplitude(at, c.bent), 0.5, 0.01) << c.to << " at " << at;
      EXPECT_LT(amplitude(at, 1000.0), 0.02) << c.to << " at " << at;
    }
    EXPECT_NEAR(amplitude(change + slide + 10, 1000.0), 0.5, 0.01) << c.to;
  }
}

// Under Digi a change crossfades from the old time to the new over 20 ms
// with no pitch change; a time that arrives meanwhile waits for the end.
TEST(DelayUnit, DigiCrossfadesAndQueuesTheNextChange) {
  DelayUnit unit = delay_unit();
  DelayBank bank(delay_clean(3, 0.375f, {{"glide", 1.0f}}));
  const std::size_t first = 25600;
  const std::size_t second = first + 256;
  const std::size_t queued = first + 1024;  // the first block after the crossfade
  Stereo input = mod_test::noise_pair(queued + 2000);
  Stereo audio = input;

  delay_run(unit, bank.view(), audio, 0, first);
  EXPECT_EQ(unit.cost(bank.view()), 140.0f);
  bank.set("time", 0.5f);
  EXPECT_EQ(unit.cost(bank.view()), 210.0f);  // due at the next block
  delay_run(unit, bank.view(), audio, first, second);
  EXPECT_EQ(unit.cost(bank.view()), 210.0f);
  bank.set("time", 0.25f);
  delay_run(unit, bank.view(), audio, second, first + 768);
  EXPECT_EQ(unit.cost(bank.view()), 210.0f);
  delay_run(unit, bank.view(), audio, first + 768, queued);
  EXPECT_EQ(unit.cost(bank.view()), 210.0f);  // finished, the queued time is due
  delay_run(unit, bank.view(), audio, queued, audio.left.size());

  // Where the samples should come from: the weights of two whole distances.
  const auto expected = [&](const std::vector<float>& x, std::size_t n) {
    const auto fade = [&](std::size_t start, std::size_t from, std::size_t to) {
      const double w = std::min(static_cast<double>(n - start + 1) / 960.0, 1.0);
      return (1.0 - w) * x[n - from] + w * x[n - to];
    };
    if (n < first) return static_cast<double>(x[n - 18000]);
    if (n < queued) return fade(first, 18000, 24000);
    return fade(queued, 24000, 12000);
  };
  for (std::size_t n = 18000; n < audio.left.size(); ++n) {
    ASSERT_NEAR(audio.left[n], expected(input.left, n), 1e-6) << n;
    ASSERT_NEAR(audio.right[n], expected(input.right, n), 1e-6) << n;
  }
  EXPECT_EQ(unit.cost(bank.view()), 140.0f);
}

TEST(DelayUnit, SwitchingModesCarriesTheTimeTheListenerIsHeadedFor) {
  // Digi to Tape during a crossfade: the slide starts at the destination,
  // so with the time unchanged nothing slides.
  DelayUnit unit = delay_unit();
  DelayBank bank(delay_clean(3, 0.375f, {{"glide", 1.0f}}));
  const Stereo input = mod_test::noise_pair(40000);
  Stereo audio = input;
  delay_run(unit, bank.view(), audio, 0, 25600);
  bank.set("time", 0.5f);
  delay_run(unit, bank.view(), audio, 25600, 25856);
  bank.set("glide", 0.0f);
  EXPECT_EQ(unit.cost(bank.view()), 140.0f);
  delay_run(unit, bank.view(), audio, 25856, 40000);
  for (std::size_t n = 25856; n < 40000; ++n) ASSERT_NEAR(audio.left[n], input.left[n - 24000], 1e-6) << n;

  // Tape to Digi during a slide: the crossfade starts from where the slide
  // stands, not from the time the slide left.
  DelayUnit tape = delay_unit();
  DelayBank tape_bank(delay_clean(3, 0.375f, {{"glide", 0.0f}}));
  Stereo slid = input;
  delay_run(tape, tape_bank.view(), slid, 0, 24000, 240);
  tape_bank.set("time", 0.5f);
  delay_run(tape, tape_bank.view(), slid, 24000, 24240, 240);  // 240 quarter samples: 60 samples on
  tape_bank.set("glide", 1.0f);
  delay_run(tape, tape_bank.view(), slid, 24240, 24480, 240);
  // The first crossfaded sample: 1/960 of the new time over the slide's 18060.
  const double w = 1.0 / 960.0;
  EXPECT_NEAR(slid.left[24240], (1.0 - w) * input.left[24240 - 18060] + w * input.left[24240 - 24000], 1e-6);
}

// A left-only impulse enters the left loop at half level; every pass of the
// loop moves it to the other side.
TEST(DelayUnit, PingPongRepeatsAlternateSides) {
  const DelayRows ping = delay_clean(3, 0.125f, {{"routing", 1.0f}, {"fb", 0.9f}, {"tone.hp", 20.0f}, {"tone.lp", 20000.0f}});
  DelayUnit unit = delay_unit();
  const DelayBank bank(ping);
  Stereo audio = delay_impulse(6000 * 5, 1.0f, 0.0f);
  delay_run(unit, bank.view(), audio, 0, audio.left.size());
  EXPECT_EQ(audio.left[6000], 0.5f);
  for (std::size_t pass = 1; pass <= 4; ++pass) {
    const std::size_t from = pass * 6000 - 10;
    const std::size_t to = pass * 6000 + 400;
    const double heard = delay_energy(pass % 2 == 1 ? audio.left : audio.right, from, to);
    const double other = delay_energy(pass % 2 == 1 ? audio.right : audio.left, from, to);
    EXPECT_GT(heard, 0.01) << pass;
    // Only the far ring of the tone filters crosses over.
    EXPECT_LT(other, 1e-9 * heard) << pass;
  }

  // Stereo keeps every repeat on its own side.
  DelayUnit stereo = delay_unit();
  const DelayBank stereo_bank(delay_clean(3, 0.125f, {{"routing", 0.0f}, {"fb", 0.9f}}));
  Stereo kept = delay_impulse(6000 * 5, 1.0f, 0.0f);
  delay_run(stereo, stereo_bank.view(), kept, 0, kept.left.size());
  EXPECT_EQ(kept.left[6000], 1.0f);
  EXPECT_GT(delay_energy(kept.left, 11990, 12400), 0.01);
  EXPECT_EQ(delay_energy(kept.right, 0, kept.right.size()), 0.0);
}

// Taps 1 and 2 with an impulse of (1, 0.5): how each routing places them.
TEST(DelayUnit, RoutingPlacesTheTaps) {
  struct Case {
    float routing;
    float spread;
    float tap1_left, tap1_right, tap2_left, tap2_right;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.5f},        // Stereo ignores spread
      {1.0f, 1.0f, 0.75f, 0.0f, 0.75f, 0.0f},      // Ping-pong: mono into the left loop
      {2.0f, 0.0f, 0.75f, 0.75f, 0.75f, 0.75f},    // Spread 0: centred mono
      {2.0f, 0.5f, 0.75f, 0.375f, 0.375f, 0.75f},  // odd taps lean left, even right
      {2.0f, 1.0f, 0.75f, 0.0f, 0.0f, 0.75f},      // hard left, hard right
      {7.0f, 1.0f, 0.75f, 0.0f, 0.0f, 0.75f},      // beyond the last acts as Spread
  };
  for (const Case& c : cases) {
    DelayRows rows = delay_clean(1, 0.25f, {{"routing", c.routing}, {"spread", c.spread}, {"tap2.level", 1.0f}});
    DelayUnit unit = delay_unit();
    const DelayBank bank(rows);
    Stereo audio = delay_impulse(6100, 1.0f, 0.5f);
    delay_run(unit, bank.view(), audio, 0, audio.left.size());
    EXPECT_FLOAT_EQ(audio.left[3000], c.tap1_left) << c.routing << " " << c.spread;
    EXPECT_FLOAT_EQ(audio.right[3000], c.tap1_right) << c.routing << " " << c.spread;
    EXPECT_FLOAT_EQ(audio.left[6000], c.tap2_left) << c.routing << " " << c.spread;
    EXPECT_FLOAT_EQ(audio.right[6000], c.tap2_right) << c.routing << " " << c.spread;
  }
}

// Frozen, the loop repeats its content unchanged (no drive, tone or
// feedback loss) and new input stays out.
TEST(DelayUnit, FreezeHoldsTheLoopAndShutsTheInputOut) {
  const DelayRows rows = {{"sync", 0.0f}, {"time", 0.125f}, {"mod.depth", 0.0f}, {"mix", 1.0f}, {"drive.amount", 0.6f}};
  DelayBank bank(rows);
  DelayUnit fed = delay_unit();
  DelayUnit starved = delay_unit();
  const std::size_t freeze_at = 9600;
  const std::size_t apart_at = freeze_at + 1024;  // the freeze level has reached 1
  const std::size_t end = apart_at + 40000;
  Stereo a = mod_test::noise_pair(end);
  Stereo b = a;
  std::fill(b.left.begin() + apart_at, b.left.end(), 0.0f);
  std::fill(b.right.begin() + apart_at, b.right.end(), 0.0f);

  for (auto [unit, audio] : {std::pair{&fed, &a}, std::pair{&starved, &b}}) {
    bank.set("freeze", 0.0f);
    delay_run(*unit, bank.view(), *audio, 0, freeze_at);
    bank.set("freeze", 1.0f);
    delay_run(*unit, bank.view(), *audio, freeze_at, end);
  }
  EXPECT_EQ(fed.tail_len(bank.view(), FxContext{}), kDelayEndless);
  for (std::size_t n = apart_at; n < end; ++n) {
    ASSERT_EQ(a.left[n], b.left[n]) << n;
    ASSERT_EQ(a.right[n], b.right[n]) << n;
  }
  // Once every tap reads frozen content the output repeats with the loop.
  const std::size_t steady = apart_at + 18000 + 6000;
  EXPECT_GT(mod_test::peak(std::span(b.left).subspan(steady)), 0.1);
  for (std::size_t n = steady; n < end; ++n) {
    ASSERT_EQ(b.left[n], b.left[n - 6000]) << n;
    ASSERT_EQ(b.right[n], b.right[n - 6000]) << n;
  }
  EXPECT_FALSE(starved.is_idle());
}

// On a ramp the Lagrange read is exact, so the output shows the sweep of
// the read point: ±6 ms at full depth, delay2 a quarter turn ahead.
TEST(DelayUnit, SweepDepthRateAndTheSecondPlacesQuarterTurn) {
  const double slope = 1e-3;
  for (const auto& [place, start] : {std::pair{"delay1", 0.0}, std::pair{"delay2", 0.25}}) {
    DelayUnit unit = delay_unit(place);
    const DelayBank bank(delay_clean(3, 0.015625f, {{"mod.depth", 1.0f}, {"mod.rate", 10.0f}}), place);
    Stereo audio{std::vector<float>(20000), std::vector<float>(20000)};
    for (std::size_t n = 0; n < audio.left.size(); ++n) {
      audio.left[n] = static_cast<float>(slope * static_cast<double>(n));
      audio.right[n] = audio.left[n];
    }
    delay_run(unit, bank.view(), audio, 0, audio.left.size());
    for (std::size_t n = 1100; n < audio.left.size(); n += 37) {
      const double sweep = static_cast<double>(n) - 750.0 - audio.left[n] / slope;
      const double turns = start + 10.0 * static_cast<double>(n + 1) / 48000.0;
      ASSERT_NEAR(sweep, 288.0 * std::sin(2.0 * std::numbers::pi * turns), 0.05) << place << " " << n;
    }
  }
}

TEST(DelayUnit, InputCleaningAndTheLoopCeiling) {
  Stereo input = mod_test::noise_pair(30000);
  for (std::size_t n = 0; n < input.left.size(); n += 97) input.left[n] = n % 2 == 0 ? kDelayNaN : kDelayInf;
  Stereo cleaned = input;
  for (float& x : cleaned.left) x = std::isfinite(x) ? x : 0.0f;

  // Mix 0 gives the cleaned input back exactly, and no tail.
  DelayUnit dry = delay_unit();
  const DelayBank dry_bank({{"mix", 0.0f}});
  Stereo audio = input;
  delay_run(dry, dry_bank.view(), audio, 0, audio.left.size());
  EXPECT_EQ(audio.left, cleaned.left);
  EXPECT_EQ(audio.right, cleaned.right);
  EXPECT_EQ(dry.tail_len(dry_bank.view(), FxContext{}), 0u);

  // Huge input at the highest feedback and drive saturates at the ceiling.
  DelayUnit hot = delay_unit();
  const DelayBank hot_bank({{"fb", 0.95f}, {"drive.amount", 1.0f}, {"mix", 1.0f}});
  Stereo loud = input;
  for (float& x : loud.right) x *= 1e30f;
  delay_run(hot, hot_bank.view(), loud, 0, loud.left.size());
  const double ceiling = 50.0 * (0.6 + 0.85 + 0.7 + 0.45 + 0.3 + 0.2);
  for (std::size_t n = 0; n < loud.left.size(); ++n) {
    ASSERT_TRUE(std::isfinite(loud.left[n]) && std::isfinite(loud.right[n])) << n;
    ASSERT_LE(std::fabs(loud.right[n]), ceiling * 1.25) << n;  // cubic overshoot
  }
}

// Loud dry signal turns the echoes down; they come back as it fades, at the
// follower's 250 ms release.
TEST(DelayUnit, DuckingFollowsTheDrySignal) {
  for (const float duck : {0.0f, 1.0f}) {
    DelayUnit unit = delay_unit();
    const DelayBank bank(delay_clean(3, 0.5f, {{"duck", duck}}));
    Stereo audio{std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)};
    std::fill(audio.left.begin(), audio.left.begin() + 30000, 0.5f);
    delay_run(unit, bank.view(), audio, 0, audio.left.size());
    const double together = mod_test::peak(std::span(audio.left).subspan(25000, 5000));
    // 12,000 samples after the dry stopped the follower stands near 0.5/e.
    const double gain = duck == 0.0f ? 1.0 : 1.0 - 4.0 * 0.5 * std::exp(-1.0);
    EXPECT_NEAR(audio.left[42000], 0.5 * gain, 2e-3) << duck;
    EXPECT_NEAR(together, duck == 0.0f ? 0.5 : 0.0, 1e-6) << duck;
  }
}

TEST(DelayUnit, SettingsDocumentListsEveryRowUnderTheStem) {
  const DelayUnit unit = delay_unit("delay2");
  const DelayBank bank({{"fb", 0.8f}, {"tap4.ratio", 2.5f}}, "delay2");
  const std::optional<nlohmann::json> doc = unit.settings_document(bank.view());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["product"], "velmor-delay");
  EXPECT_EQ((*doc)["name"], "Delay 2");
  const nlohmann::json& params = (*doc)["params"];
  std::vector<std::string> keys = {"routing", "glide", "time", "sync", "fb", "mix", "spread"};
  for (int j = 1; j <= 6; ++j) {
    keys.push_back("tap" + std::to_string(j) + ".ratio");
    keys.push_back("tap" + std::to_string(j) + ".level");
  }
  for (const char* key : {"drive.amount", "tone.lp", "tone.hp", "mod.depth", "mod.rate", "duck", "freeze"}) {
    keys.emplace_back(key);
  }
  EXPECT_EQ(params.size(), keys.size());
  for (const std::string& key : keys) EXPECT_TRUE(params.contains("delay." + key)) << key;
  EXPECT_FLOAT_EQ(params["delay.fb"].get<float>(), 0.8f);
  EXPECT_FLOAT_EQ(params["delay.tap4.ratio"].get<float>(), 2.5f);
  EXPECT_FLOAT_EQ(params["delay.tap6.level"].get<float>(), 0.2f);
}

TEST(DelayUnit, ResetSoundsLikeAFreshUnit) {
  DelayUnit used = delay_unit("delay2");
  DelayUnit fresh = delay_unit("delay2");
  DelayBank bank({{"sync", 0.0f}, {"duck", 0.5f}, {"freeze", 0.0f}});
  Stereo before = mod_test::noise_pair(30000, 5);
  delay_run(used, bank.view(), before, 0, before.left.size());
  bank.set("time", 0.2f);  // leaves a crossfade running
  bank.set("freeze", 1.0f);
  delay_run(used, bank.view(), before, 0, 256);
  used.reset();
  EXPECT_TRUE(used.is_idle());
  EXPECT_EQ(used.cost(bank.view()), 140.0f);
  Stereo a = mod_test::noise_pair(30000, 9);
  Stereo b = a;
  delay_run(used, bank.view(), a, 0, a.left.size());
  delay_run(fresh, bank.view(), b, 0, b.left.size());
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

TEST(DelayUnit, AudioThreadOperationsAllocateNothing) {
  DelayUnit unit = delay_unit();
  const DelayBank first({{"sync", 0.0f}, {"glide", 1.0f}});
  const DelayBank second({{"sync", 0.0f}, {"glide", 1.0f}, {"time", 0.7f}, {"tone.lp", 900.0f},
                          {"tone.hp", 300.0f}, {"mod.rate", 4.0f}, {"routing", 2.0f}});
  EXPECT_EQ(mod_test::audio_thread_heap_calls(unit, first.view(), second.view()), 0u);
}

TEST(DelayUnit, KindAndFactory) {
  const FxUnitPtr unit = make_fx_unit(11, param_table_view(), 48000.0f, 0, nullptr);
  ASSERT_NE(dynamic_cast<const DelayUnit*>(unit.get()), nullptr);
  EXPECT_EQ(unit->kind(), 6);
  EXPECT_TRUE(unit->is_idle());
}

}  // namespace
}  // namespace pellam::delay_test
