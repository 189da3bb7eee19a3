/*
 * Checks how the core routes two input signals and a direct one through two filters on two
 * channels, and how drive, high-pass, feedback, fades, resets and type changes act around them.
 * Most cases swap the real filters for probe units that only multiply, so an expected output can
 * be worked out by hand from the gains. The four slots alternate filter 1 and filter 2, first for
 * channel 0 and then for channel 1. A core keeps its state between process calls, so cases that
 * must not affect each other build a new one, while fade and decay cases call the same core
 * repeatedly.
 */
#include "engine/pellam/pellam-filters/voice_filter_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kCoreTestNaN = std::numeric_limits<float>::quiet_NaN();

// Multiplies by its gain and remembers what reached it.
class CoreProbeUnit final : public FilterUnit {
 public:
  explicit CoreProbeUnit(float gain) : gain_(gain) {}
  void configure(const FilterSettings& s) override { settings = s; }
  // Only reset() is counted. renew() below leaves the count alone, so the reset test can tell the
  // two calls apart.
  void reset() override { ++resets; }
  void renew() override {}
  // The sizes are added up, so fm_read gives the modulation samples received in total, however
  // many process calls they were spread over. Without modulation it stays as it was.
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override {
    for (float& x : buffer) x *= gain_;
    if (fm) fm_read += fm->size();
  }
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t) const override { return 0.0f; }
  void set_curve(std::span<const float> points) override { curve_points = points.size(); }

  FilterSettings settings;
  int resets = 0;
  std::size_t fm_read = 0;
  std::size_t curve_points = 0;

 private:
  float gain_;
};

// Slots whose units are probes of gain g1 (filter 1) and g2 (filter 2).
FilterCoreSlots core_probe_slots(float g1, float g2) {
  // The slots are built as type 0 for both filters and only their units are replaced. The kinds,
  // rate and fade state stay those of real type 0 slots, which is why a variant change can still
  // start a band switch on probes.
  FilterCoreSlots slots = VoiceFilterCore::build_slots(0x0000, 48000.0f, 1);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Even slots belong to filter 1 and odd slots to filter 2, so slots 0 and 2 get g1, and slots
    // 1 and 3 get g2.
    const float g = i % 2 == 0 ? g1 : g2;
    slots[i].current = std::make_unique<CoreProbeUnit>(g);
    // The standby needs a probe too: a fade exchanges it with the current unit, and core_probe_of
    // is used on both.
    slots[i].standby = std::make_unique<CoreProbeUnit>(g);
  }
  return slots;
}

// The cast is unchecked, so this may only be used on units that came from core_probe_slots, not on
// those a core builds for itself.
CoreProbeUnit& core_probe_of(const FilterUnitPtr& unit) { return static_cast<CoreProbeUnit&>(*unit); }

// Runs one call with constant inputs per channel and returns the outputs.
struct CoreRun {
  // The fill of -1 marks samples the core did not write. It differs from the 0 that mono writes to
  // the right output, so a skipped write cannot pass for silence.
  std::vector<float> left = std::vector<float>(48, -1.0f);
  std::vector<float> right = std::vector<float>(48, -1.0f);
};

// The inputs hold 64 samples and the outputs 48, so n must not exceed 48. The buffers are new on
// each call, but the core is the caller's, so repeated calls continue one steady signal across the
// boundary.
CoreRun core_run_constant(VoiceFilterCore& core, const VoiceFilterBlock& block, std::array<float, 2> a,
                     std::array<float, 2> b, std::array<float, 2> d, std::size_t n = 16,
                     std::optional<std::span<const float>> fm = std::nullopt) {
  std::array<std::vector<float>, 2> va{std::vector<float>(64, a[0]), std::vector<float>(64, a[1])};
  std::array<std::vector<float>, 2> vb{std::vector<float>(64, b[0]), std::vector<float>(64, b[1])};
  std::array<std::vector<float>, 2> vd{std::vector<float>(64, d[0]), std::vector<float>(64, d[1])};
  CoreRun out;
  core.process(block, {va[0], va[1]}, {vb[0], vb[1]}, {vd[0], vd[1]}, fm, out.left, out.right, n);
  return out;
}

VoiceFilterBlock core_test_block() {
  VoiceFilterBlock block;
  // The rate is left at 0 so that any valid rate found in a unit's settings must have been filled
  // in by the core. The cutoff test relies on this when it compares sample_rate.
  block.filter1.sample_rate = 0.0f;
  block.filter2.sample_rate = 0.0f;
  return block;
}

// Filter 1 doubles, filter 2 triples; A = (1, 0.5), B = (0.5, 0.25),
// direct = (0.25, 0.125) on channels 0 and 1. Expected: the first four
// left and right samples (the inputs are constant, so feedback shows as a
// sequence).
struct RoutingRow {
  const char* what;
  // Changes a fresh core_test_block, so each row states just what differs from the defaults. A
  // plain function pointer is enough because the lambdas capture nothing.
  void (*set)(VoiceFilterBlock&);
  std::array<float, 4> left;
  std::array<float, 4> right;
};

constexpr float kCoreCentre = 0.70710677f;  // centre pan gain

TEST(FilterCore, RoutesDriveFreeSignalsThroughBothFilters) {
  // In the channel pan row, 1.4142135 cancels the centre gain, so each side gets its channel at
  // unity: 2 + 1.5 + 0.25 = 3.75 on the left and 1 + 0.75 + 0.125 = 1.875 on the right. In the
  // hard left row the right side hears only filter 2, at the centre gain, and its own direct
  // signal.
  const RoutingRow rows[] = {
      {"blend 0: filter 2 hears B and filter 1's levelled output; P is 0",
       [](VoiceFilterBlock&) {}, {7.75f, 7.75f, 7.75f, 7.75f}, {0, 0, 0, 0}},
      {"blend 1: side by side", [](VoiceFilterBlock& b) { b.blend = 1.0f; }, {3.75f, 3.75f, 3.75f, 3.75f}, {0, 0, 0, 0}},
      {"levels", [](VoiceFilterBlock& b) { b.gain1 = 0.5f; b.gain2 = 2.0f; }, {9.25f, 9.25f, 9.25f, 9.25f}, {0, 0, 0, 0}},
      {"filter 1 off passes A without its level",
       [](VoiceFilterBlock& b) { b.on1 = false; b.gain1 = 0.5f; }, {4.75f, 4.75f, 4.75f, 4.75f}, {0, 0, 0, 0}},
      {"both off, blend 0.5: A + B + direct",
       [](VoiceFilterBlock& b) { b.on1 = b.on2 = false; b.blend = 0.5f; }, {1.75f, 1.75f, 1.75f, 1.75f}, {0, 0, 0, 0}},
      {"non-finite blend and levels: serial at unity",
       [](VoiceFilterBlock& b) { b.blend = kCoreTestNaN; b.gain1 = kCoreTestNaN; b.gain2 = INFINITY; },
       {7.75f, 7.75f, 7.75f, 7.75f}, {0, 0, 0, 0}},
      {"feedback 0.5, both off, blend 1: half the last section output added to A",
       [](VoiceFilterBlock& b) { b.on1 = b.on2 = false; b.blend = 1.0f; b.fb_amt = 0.5f; },
       {1.0f, 1.5f, 1.75f, 1.875f}, {0, 0, 0, 0}},
      {"stereo, pan 1 hard left, pan 2 centre",
       [](VoiceFilterBlock& b) { b.stereo = true; b.blend = 1.0f; b.pan1 = -1.0f; },
       {2.0f + kCoreCentre * 1.5f + 1.0f + kCoreCentre * 0.75f + 0.25f, 0, 0, 0}, {kCoreCentre * 1.5f + kCoreCentre * 0.75f + 0.125f, 0, 0, 0}},
      {"stereo with channel pan: each channel on its own side",
       [](VoiceFilterBlock& b) { b.stereo = true; b.channel_pan = true; b.blend = 1.0f; },
       {1.4142135f * (kCoreCentre * 2.0f + kCoreCentre * 1.5f) + 0.25f, 0, 0, 0},
       {1.4142135f * (kCoreCentre * 1.0f + kCoreCentre * 0.75f) + 0.125f, 0, 0, 0}},
  };
  for (const RoutingRow& row : rows) {
    // A new core for each row keeps the feedback memory of one row out of the next.
    VoiceFilterCore core(48000.0f, 1);
    core.set_types(core_probe_slots(2.0f, 3.0f));
    VoiceFilterBlock block = core_test_block();
    row.set(block);
    const bool feedback = block.fb_amt > 0.0f;
    // With feedback the direct signal stays out of the loop; the row checks
    // the section alone, so direct is 0 there.
    const std::array<float, 2> direct = feedback ? std::array<float, 2>{0.0f, 0.0f} : std::array<float, 2>{0.25f, 0.125f};
    // B is silenced as well, because at blend 1 with both filters off it would be added to the
    // output and enter the loop, and the sequence would no longer start at 1.
    const std::array<float, 2> b = feedback ? std::array<float, 2>{0.0f, 0.0f} : std::array<float, 2>{0.5f, 0.25f};
    const CoreRun out = core_run_constant(core, block, {feedback ? 1.0f : 1.0f, 0.5f}, b, direct);
    // Stereo rows fill in only their first expected sample and leave the other three at 0, so just
    // that one is compared. Mono rows compare all four.
    const std::size_t checked = block.stereo ? 1 : 4;
    for (std::size_t k = 0; k < checked; ++k) {
      EXPECT_NEAR(out.left[k], row.left[k], 1e-5f) << row.what << " " << k;
      EXPECT_NEAR(out.right[k], row.right[k], 1e-5f) << row.what << " " << k;
    }
    if (!block.stereo) {
      // Mono: pans ignored, the right output's rendered samples zeroed.
      for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(out.right[k], 0.0f) << row.what;
    }
    // Only 16 samples are rendered; the rest of each output stays.
    EXPECT_EQ(out.left[16], -1.0f) << row.what;
    EXPECT_EQ(out.right[16], -1.0f) << row.what;
  }
}

// The source has 16 samples per call at the base rate, and a unit should receive 16 x
// oversampling: 32 at 2x and 64 at 4x. A negative depth counts as depth, so -2 still reads, while
// depth 0 means the unit gets no modulation at all.
TEST(FilterCore, FmReachesOnlyFiltersWithDepthAndIsRaisedToTheRate) {
  struct Case {
    float depth1, depth2;
    std::uint32_t oversampling;
    std::size_t fm1_read, fm2_read;
  };
  const Case cases[] = {{0.0f, 0.0f, 1, 0, 0}, {1.0f, 0.0f, 1, 16, 0}, {0.0f, -2.0f, 2, 0, 32}, {0.5f, 0.5f, 4, 64, 64}};
  for (const Case& c : cases) {
    VoiceFilterCore core(48000.0f, c.oversampling);
    core.set_types(core_probe_slots(1.0f, 1.0f));
    VoiceFilterBlock block = core_test_block();
    block.oversampling = c.oversampling;
    block.fm1 = c.depth1;
    block.fm2 = c.depth2;
    // NaN source samples: with depth 0 nothing of them may reach the output.
    std::vector<float> source(16, c.depth1 == 0.0f && c.depth2 == 0.0f ? kCoreTestNaN : 0.25f);
    const CoreRun out = core_run_constant(core, block, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.0f}, 16, std::span<const float>(source));
    EXPECT_EQ(core_probe_of(core.slots()[0].current).fm_read, c.fm1_read) << c.depth1;
    EXPECT_EQ(core_probe_of(core.slots()[1].current).fm_read, c.fm2_read) << c.depth2;
    for (std::size_t k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(out.left[k])) << k;
  }
}

// A fade lasts 10 ms whatever the oversampling: 480 samples at 48 kHz, 960 at 96 kHz. Each call
// renders 16 base samples, so both cases take 30 calls.
TEST(FilterCore, ModeChangeFadesInsideTheSlotsAtTheOversampledRate) {
  struct Case {
    std::uint32_t oversampling;
    std::uint32_t interval;
  };
  for (const Case& c : {Case{1, 480}, Case{2, 960}}) {
    VoiceFilterCore core(48000.0f, c.oversampling);
    core.set_types(VoiceFilterCore::build_slots(0x0000, 48000.0f, c.oversampling));  // Ladder, Ladder
    VoiceFilterBlock block = core_test_block();
    block.oversampling = c.oversampling;
    block.type1 = 0;
    block.filter1.variant = 0.4f;
    core_run_constant(core, block, {0.1f, 0.1f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    // These raw pointers identify the two units. The fade is expected to exchange their owners and
    // not to build new units, so the same addresses must turn up in swapped places afterwards.
    const FilterUnit* four_pole = core.slots()[0].current.get();
    const FilterUnit* two_pole = core.slots()[0].standby.get();
    // Moving from 0.4 to 0.6 crosses the 0.5 boundary between the Ladder's two modes, which starts
    // the fade on the next call.
    block.filter1.variant = 0.6f;
    const std::uint32_t per_call = 16 * c.oversampling;
    // The call that notices the change already renders part of the fade, so after the first pass
    // at 1x the countdown is 480 - 16 = 464. The loop makes 29 calls and stops one short of the
    // end.
    for (std::uint32_t done = per_call; done < c.interval; done += per_call) {
      core_run_constant(core, block, {0.1f, 0.1f}, {0.0f, 0.0f}, {0.0f, 0.0f});
      ASSERT_EQ(core.slots()[0].state, FilterSlotState::BandSwitch) << done;
      EXPECT_EQ(core.slots()[0].countdown, c.interval - done);
      EXPECT_EQ(core.slots()[0].interval, c.interval);
    }
    // The 30th call uses up the countdown, which ends the fade and exchanges the units.
    core_run_constant(core, block, {0.1f, 0.1f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    EXPECT_EQ(core.slots()[0].state, FilterSlotState::Steady);
    EXPECT_EQ(core.slots()[0].current.get(), two_pole);
    EXPECT_EQ(core.slots()[0].standby.get(), four_pole);
    // Filter 1 of channel 1 fades alike, also in mono, so that stereo can
    // start at any call.
    EXPECT_EQ(core.slots()[2].band, 1u);
  }
}

// The drive applies a gain g, shapes with x - x^3 / 3 that flattens at 2/3 past the knee, and
// divides by g again. At 6 dB g is about 1.995, so 0.9 becomes 1.8, is held at 2/3 and comes out
// near 0.334. Near 0 the result is x - g^2 x^3 / 3, as the cubic row expects.
TEST(FilterCore, DriveSaturatesAndTheHighPassBlocksDc) {
  // With both filters off and blend 1 the inputs are simply added, which leaves the drive and the
  // high-pass as the only stages that shape the signal.
  VoiceFilterBlock through = core_test_block();
  through.on1 = through.on2 = false;
  through.blend = 1.0f;
  struct Case {
    float drive, hp, a;
    float expected;  // the 16th output sample, A alone
    float tolerance;
  };
  const float h6 = db_to_gain(6.0f);
  const float h24 = db_to_gain(24.0f);
  const Case cases[] = {
      {0.0f, 0.0f, 0.9f, 0.9f, 0.0f},                        // drive off
      {kCoreTestNaN, kCoreTestNaN, 0.9f, 0.9f, 0.0f},        // NaN: both off
      {6.0f, 0.0f, 0.9f, (2.0f / 3.0f) * (1.0f / h6), 1e-7f},  // past the knee
      {24.0f, 0.0f, -5.0f, (-2.0f / 3.0f) * (1.0f / h24), 1e-7f},
      {6.0f, 0.0f, 0.01f, 0.01f - 0.01f * 0.01f * 0.01f * h6 * h6 / 3.0f, 1e-7f},  // cubic near 0
      // A step through a 100 Hz Butterworth high-pass, 15 samples on:
      // e^(-at) (cos at - sin at) with a = 2 pi 100 / sqrt 2.
      {0.0f, 100.0f, 1.0f, static_cast<float>(std::exp(-0.13884) * (std::cos(0.13884) - std::sin(0.13884))), 0.01f},
  };
  for (const Case& c : cases) {
    VoiceFilterCore core(48000.0f, 1);
    VoiceFilterBlock block = through;
    block.core_drive = c.drive;
    block.hp_cut = c.hp;
    // Sample 15 lies 15 / 48000 s after the step, so the exponent is 444.3 x 15 / 48000 = 0.13884
    // and the expected value is about 0.74. That row has the wide tolerance because the formula
    // describes the analogue filter, not the sampled one.
    const CoreRun out = core_run_constant(core, block, {c.a, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    EXPECT_NEAR(out.left[15], c.expected, c.tolerance) << c.drive << " " << c.hp;
  }

  // The high-pass decays DC to nothing, and its cutoff is held to
  // [20, 2000] Hz: 10 Hz sounds as 20, 5 kHz as 2 kHz.
  const auto dc_after = [&](float hp, std::size_t calls) {
    VoiceFilterCore core(48000.0f, 1);
    VoiceFilterBlock block = through;
    block.hp_cut = hp;
    CoreRun out;
    // Each call adds 16 samples to the same step, so 300 calls are 100 ms and 40 calls about 13
    // ms.
    for (std::size_t i = 0; i < calls; ++i) out = core_run_constant(core, block, {1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f});
    return out.left[15];
  };
  EXPECT_NEAR(dc_after(1000.0f, 300), 0.0f, 1e-6f);
  EXPECT_EQ(dc_after(10.0f, 40), dc_after(20.0f, 40));
  EXPECT_EQ(dc_after(5000.0f, 2), dc_after(2000.0f, 2));
  // Shows that after 40 calls the output still depends on the cutoff. Without this, the equal
  // results for 10 and 20 Hz could just mean that both had decayed to the same value.
  EXPECT_NE(dc_after(20.0f, 40), dc_after(40.0f, 40));
}

TEST(FilterCore, CutoffOffsetsMoveFilterOneAndKeepCrossedBoundsFinite) {
  struct Case {
    float rate;
    float cutoff, offset;
    float expected_cutoff;
  };
  const Case cases[] = {
      {48000.0f, 1000.0f, 1.0f, 2000.0f},
      {48000.0f, 1000.0f, -8.0f, 10.0f},      // lower bound
      {48000.0f, 20000.0f, 2.0f, 23520.0f},   // 0.49 x rate
      {100.0f, 40.0f, -3.0f, 10.0f},
      {16.0f, 1000.0f, -1.0f, 0.49f * 16.0f},  // bounds cross: the upper wins
      {1.0f, 1000.0f, -1.0f, 0.49f},
  };
  for (const Case& c : cases) {
    VoiceFilterCore core(c.rate, 1);
    core.set_types(core_probe_slots(1.0f, 1.0f));
    VoiceFilterBlock block = core_test_block();
    block.filter1.cutoff = c.cutoff;
    block.cut_right = c.offset;
    block.res_right = 2.0f;
    const CoreRun out = core_run_constant(core, block, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    // Slot 0 is channel 0 and must keep the cutoff exactly as given, even where it lies far above
    // the rate, as in the last rows.
    EXPECT_EQ(core_probe_of(core.slots()[0].current).settings.cutoff, c.cutoff) << c.rate;
    EXPECT_NEAR(core_probe_of(core.slots()[2].current).settings.cutoff, c.expected_cutoff, c.expected_cutoff * 1e-6f)
        << c.rate << " " << c.offset;
    // The resonance offset of 2 would go past the top of the range, so the sum is held at 1.
    EXPECT_EQ(core_probe_of(core.slots()[2].current).settings.resonance, 1.0f);
    EXPECT_EQ(core_probe_of(core.slots()[2].current).settings.sample_rate, c.rate);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(out.left[k]));
  }
}

// Codes 0 and 1 must leave the state alone, while 2 and 3 clear the units, the fades and the
// memories. Feedback, tone and high-pass are all switched on first, so that there is something in
// each memory to clear.
TEST(FilterCore, ResetCodesTwoAndThreeClearUnitsFadesAndMemories) {
  for (const std::uint8_t code : {0, 1, 2, 3}) {
    VoiceFilterCore core(48000.0f, 2);
    core.set_types(core_probe_slots(1.0f, 1.0f));
    VoiceFilterBlock block = core_test_block();
    block.oversampling = 2;
    block.fb_amt = 0.5f;
    block.fb_tone = -0.5f;
    block.hp_cut = 100.0f;
    // Type 0 matches the kind the probe slots were built with, so the later variant change is
    // handled as a band switch within one type.
    block.type1 = 0;
    core_run_constant(core, block, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.0f, 0.0f});
    block.filter1.variant = 0.9f;  // a band switch in progress on filter 1
    core_run_constant(core, block, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.0f, 0.0f});
    ASSERT_EQ(core.slots()[0].state, FilterSlotState::BandSwitch);
    core.reset(code);
    const bool clears = code >= 2;
    const auto& mem = core.memories()[0];
    // For codes 2 and 3 each listed memory must be exactly 0. For codes 0 and 1 the check holds as
    // soon as one of them is not.
    EXPECT_EQ(mem.feedback == 0.0f && mem.tone == 0.0f && mem.hp_a[0] == 0.0f && mem.hp_b[1] == 0.0f, clears) << +code;
    EXPECT_EQ(core.slots()[0].state == FilterSlotState::Steady, clears) << +code;
    for (const FilterSlot& slot : core.slots()) {
      // A count of 0 for codes 0 and 1 also shows that neither processing nor the start of the
      // fade calls reset(). For codes 2 and 3 the standby units must be reset along with the
      // current ones.
      EXPECT_EQ(core_probe_of(slot.current).resets, clears ? 1 : 0) << +code;
      EXPECT_EQ(core_probe_of(slot.standby).resets, clears ? 1 : 0) << +code;
    }
  }
}

// The type code packs filter 1 in its low byte and filter 2 in the next, so 0x0C06 means type 6
// and type 12. Slots carry the oversampled rate: 44100 x 4 = 176400 for the core's own, and 44100
// x 2 = 88200 for the new ones.
TEST(FilterCore, SetTypesInstallsNewSlotsAndHandsBackTheOldOnes) {
  VoiceFilterCore core(44100.0f, 4);
  EXPECT_EQ(core.factor(), 4u);
  const std::array<std::uint8_t, 4> start_kinds{4, 0, 4, 0};
  std::array<const FilterUnit*, 4> old_units{};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(core.slots()[i].current_kind, start_kinds[i]);
    EXPECT_EQ(core.slots()[i].sample_rate, 176400.0f);
    old_units[i] = core.slots()[i].current.get();
  }
  FilterCoreSlots fresh = VoiceFilterCore::build_slots(0x0C06, 44100.0f, 3);  // a request of 3 runs at 2x
  FilterCoreSlots old;
  {
    // Only the exchange itself is counted. The new slots are built before this scope, and old is
    // declared outside it, so the replaced units are freed later by the caller and not inside
    // set_types.
    engine::test::CountedHeapCalls heap;
    old = core.set_types(std::move(fresh));
    EXPECT_EQ(heap.calls(), 0u);
  }
  const std::array<std::uint8_t, 4> kinds{6, 12, 6, 12};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(core.slots()[i].current_kind, kinds[i]);
    EXPECT_EQ(core.slots()[i].standby_kind, kinds[i]);
    EXPECT_EQ(core.slots()[i].sample_rate, 88200.0f);
    // The same addresses come back, so the old units were moved out whole and their ownership
    // passed to the caller.
    EXPECT_EQ(old[i].current.get(), old_units[i]);
  }
  // A rate of 0 falls back to 48 kHz. The factor is rounded down to 1, 2 or 4: 0 gives 1, 3 gives
  // 2 and 9 gives 4.
  EXPECT_EQ(VoiceFilterCore(0.0f, 0).sample_rate(), 48000.0f);
  EXPECT_EQ(VoiceFilterCore(0.0f, 0).factor(), 1u);
  EXPECT_EQ(VoiceFilterCore(48000.0f, 3).factor(), 2u);
  EXPECT_EQ(VoiceFilterCore(48000.0f, 9).factor(), 4u);
}

TEST(FilterCore, DrawnCurvesReachBothChannelsOfOneFilter) {
  // Index 2 names no filter. As i % 2 is never 2, the expected count is 0 everywhere, so such a
  // call must change nothing.
  for (const std::size_t index : {0, 1, 2}) {
    VoiceFilterCore core(48000.0f, 1);
    core.set_types(core_probe_slots(1.0f, 1.0f));
    const std::vector<float> points(64, 0.5f);
    core.set_drawn_filter_curve(index, points);
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t expected = i % 2 == index ? 64 : 0;
      EXPECT_EQ(core_probe_of(core.slots()[i].current).curve_points, expected) << index << " " << i;
      // The standby gets the curve as well, so a fade to it does not bring back an older curve.
      EXPECT_EQ(core_probe_of(core.slots()[i].standby).curve_points, expected) << index << " " << i;
    }
  }
}

// The coefficient is 1 - e^(-2 pi f / rate), for example about 0.1227 for 1000 Hz at 48 kHz. A NaN
// cutoff or a rate of 0 gives 1, and a cutoff of 0 gives 0.
TEST(FilterCore, OnePoleCoefficient) {
  EXPECT_EQ(one_pole_coefficient(kCoreTestNaN, 48000.0f), 1.0f);
  EXPECT_EQ(one_pole_coefficient(1000.0f, 0.0f), 1.0f);
  EXPECT_EQ(one_pole_coefficient(0.0f, 48000.0f), 0.0f);
  for (const float f : {300.0f, 1000.0f}) {
    for (const float rate : {48000.0f, 192000.0f}) {
      EXPECT_NEAR(one_pole_coefficient(f, rate), 1.0 - std::exp(-6.283185307179586 * f / rate), 1e-7) << f << " " << rate;
    }
  }
}

// After a loud note and 10 s of silence the feedback, tone and high-pass
// memories have died away without passing through subnormal values (they
// end at 0 or in a rounding cycle just above the flush floor), and no
// output sample is subnormal either.
TEST(FilterCore, MemoriesAndOutputNeverTurnSubnormal) {
  struct Case {
    float hp, drive, tone, feedback;
  };
  // The lifted return (tone 0.9) gains up to 1.9, so its amount stays below
  // a loop gain of 1.
  for (const Case& c : {Case{30.0f, 3.0f, -0.7f, 0.9f}, Case{0.0f, 0.0f, -0.7f, 0.9f}, Case{0.0f, 0.0f, 0.9f, 0.5f}}) {
    VoiceFilterCore core(48000.0f, 1);
    VoiceFilterBlock block = core_test_block();
    // Stereo makes both channels sound, so the checks on the right output and on the second set of
    // memories see real decays.
    block.stereo = true;
    block.fb_amt = c.feedback;
    block.fb_tone = c.tone;
    block.hp_cut = c.hp;
    block.core_drive = c.drive;
    std::vector<float> loud(64);
    for (std::size_t k = 0; k < loud.size(); ++k) loud[k] = k % 2 == 0 ? 1000.0f : -1000.0f;
    const std::vector<float> silent(64, 0.0f);
    std::array<float, 16> left{};
    std::array<float, 16> right{};
    // 1600 loud samples charge the memories. Each call reads only the first 16 of the 64 input
    // samples.
    for (int i = 0; i < 100; ++i) core.process(block, {loud, loud}, {loud, loud}, {silent, silent}, std::nullopt, left, right, 16);
    bool subnormal = false;
    for (int i = 0; i < 48000 * 10 / 16; ++i) {
      core.process(block, {silent, silent}, {silent, silent}, {silent, silent}, std::nullopt, left, right, 16);
      for (std::size_t k = 0; k < 16; ++k) {
        // The flag collects the result over 30000 calls and is checked once at the end, so a
        // failure gives one message per case and not one per sample.
        subnormal = subnormal || std::fpclassify(left[k]) == FP_SUBNORMAL || std::fpclassify(right[k]) == FP_SUBNORMAL;
      }
      for (const auto& mem : core.memories()) {
        for (const float x : {mem.feedback, mem.tone, mem.hp_a[0], mem.hp_a[1], mem.hp_b[0], mem.hp_b[1]}) {
          subnormal = subnormal || std::fpclassify(x) == FP_SUBNORMAL;
        }
      }
    }
    EXPECT_FALSE(subnormal) << c.hp << " " << c.tone;
    for (const auto& mem : core.memories()) {
      for (const float x : {mem.feedback, mem.tone, mem.hp_a[0], mem.hp_a[1], mem.hp_b[0], mem.hp_b[1]}) {
        // The bound is not 0 because a small rounding cycle may remain. 1e-20 is still far above
        // the smallest normal float, about 1.2e-38, so such a cycle can stay clear of the
        // subnormal range.
        EXPECT_LT(std::fabs(x), 1e-20f) << c.hp << " " << c.tone;
      }
    }
  }
}

// Covers the calls made while audio runs: process, curve edits and reset. The slots are built for
// 4x, the highest factor used, and all vectors are allocated before counting starts. There is no
// warm-up, so an allocation in the very first call would be counted too.
TEST(FilterCore, TenThousandCallsWithModeChangesAndCurveEditsAllocateNothing) {
  VoiceFilterCore core(48000.0f, 4);
  core.set_types(VoiceFilterCore::build_slots(0x1000, 48000.0f, 4));  // Ladder, Drawn
  VoiceFilterBlock block = core_test_block();
  block.type1 = 0;
  block.type2 = 16;
  std::vector<float> input(64);
  for (std::size_t k = 0; k < input.size(); ++k) input[k] = static_cast<float>(k % 7) * 0.1f - 0.3f;
  const std::vector<float> fm(16, 0.3f);
  std::vector<float> curve(64, 0.5f);
  std::array<float, 16> left{};
  std::array<float, 16> right{};
  engine::test::CountedHeapCalls heap;
  for (int call = 0; call < 10000; ++call) {
    // The variant holds for 40 calls, then for 57. Both are longer than the 30 calls the fade test
    // measures, so fades can finish as well as start.
    block.filter1.variant = call % 97 < 40 ? 0.2f : 0.8f;
    // The settings change with different periods, such as 97, 1000, 300, 11 and 13 calls, so many
    // combinations meet, including a factor change in the middle of a fade.
    block.oversampling = call % 1000 < 500 ? 4u : (call % 1000 < 800 ? 2u : 1u);
    block.stereo = call % 300 < 150;
    block.fb_amt = call % 200 < 100 ? 0.0f : 0.4f;
    block.fb_tone = call % 3 == 0 ? 0.5f : -0.5f;
    block.fm1 = call % 5 == 0 ? 0.0f : 1.0f;
    block.hp_cut = call % 11 == 0 ? 0.0f : 80.0f;
    block.core_drive = call % 13 == 0 ? 12.0f : 0.0f;
    if (call % 50 == 0) {
      curve[static_cast<std::size_t>(call / 50) % 64] = static_cast<float>(call % 3) * 0.5f;
      // Index 1 is filter 2, the Drawn one here. An edit comes every 50 calls, 200 in all, and
      // changes one point to 0, 0.5 or 1, with the position wrapping after 64.
      core.set_drawn_filter_curve(1, curve);
    }
    if (call % 2500 == 0) core.reset(2);
    core.process(block, {input, input}, {input, input}, {input, input}, std::span<const float>(fm), left, right, 16);
  }
  EXPECT_EQ(heap.calls(), 0u);
  for (const float x : left) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace pellam
