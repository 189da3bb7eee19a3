/*
 * Drives the effect rack through its public calls and checks order claiming, key binding,
 * crossfade shapes, unit replacement, step splitting, sleep, the aux return and heap use. Most
 * tests build a rig whose rack holds simple gain units; each unit writes its calls into a probe
 * kept by the rig, so audio levels and call counts can both be compared with exact numbers. The
 * usual sequence is to set slot rows, call refresh_order to place them without a fade, change a
 * row, and then run blocks in which the rack notices the change itself. The heap test instead uses
 * the process-wide table and the units the rack builds.
 */
#include "engine/pellam/pellam-fx/rack/fx_rack.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a test unit reports to the test that owns the rack it sits in.
struct RackProbe {
  // Factor applied to both channels. A distinct value per unit lets a test read from the output
  // level which unit ran and how far a fade has come; 1 makes the unit transparent.
  float gain = 1.0f;
  // Answer given by is_idle. Setting it to false stands for a unit with sound still inside, which
  // must keep its chain awake.
  bool idle = true;
  int resets = 0;
  int calls = 0;
  // Block length of each process call, in call order, which shows how the rack cut a block into
  // pieces.
  std::vector<std::size_t> lengths;
};

// Multiplies both channels by its probe's gain.
class RackGainUnit final : public FxUnit {
 public:
  // The probe must outlive any call on the unit, since the unit keeps a bare pointer. The reserve
  // happens here so that recording lengths later does not allocate inside the heap test's counted
  // scope.
  explicit RackGainUnit(RackProbe* probe) : probe_(probe) { probe_->lengths.reserve(4096); }

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(FxKind::Utility); }
  void reset() override { ++probe_->resets; }
  void process(const BankView&, const FxContext&, std::span<float> left, std::span<float> right) override {
    ++probe_->calls;
    // Once the reserved space is full, further lengths are dropped rather than growing the vector,
    // because growth would allocate during processing. The calls counter goes on counting past
    // that point.
    if (probe_->lengths.size() < probe_->lengths.capacity()) probe_->lengths.push_back(left.size());
    for (float& x : left) x *= probe_->gain;
    for (float& x : right) x *= probe_->gain;
  }
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override { return probe_->idle; }
  float cost(const BankView&) const override { return 0.0f; }
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

 private:
  RackProbe* probe_;
};

ParamRow rack_test_row(std::string key, double default_value) {
  ParamRow row;
  row.key = std::move(key);
  row.default_value = default_value;
  row.max = 1000.0;
  row.min = -1000.0;
  return row;
}

// Builds the rack's keys in binding order: 4 chain switches, 12 slots, the aux return, then one
// switch per place. With these defaults chains and units are on, slots are empty and the return is
// 0 dB, so a test sets just the rows it is about.
std::vector<ParamRow> rack_test_rows() {
  std::vector<ParamRow> rows;
  const std::array<std::string, 4> chains = {"fxa", "fxb", "fxx", "fxm"};
  for (const std::string& c : chains) rows.push_back(rack_test_row(c + ".on", 1.0));
  for (const std::string& c : chains) {
    for (int p = 1; p <= 3; ++p) rows.push_back(rack_test_row(c + ".slot" + std::to_string(p), 0.0));
  }
  rows.push_back(rack_test_row("fxx.ret", 0.0));
  for (std::string_view place : kFxPlaceNames) rows.push_back(rack_test_row(std::string(place) + ".on", 1.0));
  return rows;
}

// A rack over the rack's own rows with a gain unit in every place.
struct RackRig {
  // Members are initialised in declaration order, not in the order written here: the table reads
  // the rows, and the rack reads the table. The probes are also declared before the rack, so they
  // are destroyed after it and its units.
  explicit RackRig(float rate = 48000.0f) : rows(rack_test_rows()), table(rows), rack(table, rate, 1024, nullptr) {
    for (const ParamRow& row : rows) bank.push_back(static_cast<float>(row.default_value));
    for (std::size_t i = 0; i < kFxPlaceCount; ++i) {
      // No position holds a unit yet, so each replaced unit goes straight to the waiting place.
      // The prepare call must follow each swap, because a unit still waiting there would make the
      // next swap_unit refuse its offer. The first prepare also places the empty default order, so
      // slot rows set later would fade in unless refresh_order is called.
      EXPECT_EQ(rack.swap_unit(i, std::make_unique<RackGainUnit>(&probes[i])), nullptr);
      EXPECT_NE(rack.prepare(view()), nullptr);
    }
  }
  BankView view() const { return BankView{bank, {}}; }
  // The lookup result is dereferenced without a check, so the key has to be one of the rig's rows.
  void set(const std::string& key, float value) { bank[*table.find(key)] = value; }
  // Takes a unit number as the slot rows use it, starting at 1. Number 7 is place 6, so number 0,
  // which means no unit, must not be passed.
  RackProbe& probe_of(int number) { return probes[static_cast<std::size_t>(number - 1)]; }
  // Runs one chain over a block of `n` samples of `level` on both channels.
  std::vector<float> run(std::size_t chain, std::size_t n, float level) {
    // Both channels get the same input and the gain units treat them alike, so returning the left
    // one is enough.
    std::vector<float> left(n, level);
    std::vector<float> right(n, level);
    rack.run_chain(chain, view(), context, left, right);
    return left;
  }

  std::vector<ParamRow> rows;
  RowTableView table;
  std::vector<float> bank;
  std::array<RackProbe, kFxPlaceCount> probes{};
  FxRack rack;
  FxContext context{};
};

TEST(FxRackOrder, SlotAndOnRowsGiveTheWantedOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, float>> rows;
    std::vector<std::pair<std::size_t, int>> expected;  // position, unit number; the rest 0
  };
  // Positions count chain × 3 + position, so fxb.slot1 is 3 and fxm.slot3 is 11. In the
  // switched-off cases the expected order is empty rather than moved on to fxb: the first position
  // keeps its claim even when nothing is placed there.
  const std::vector<Case> cases = {
      {"first position in chain order claims", {{"fxa.slot1", 9}, {"fxb.slot1", 9}}, {{0, 9}}},
      {"a switched-off chain still claims", {{"fxa.slot1", 9}, {"fxb.slot1", 9}, {"fxa.on", 0}}, {}},
      {"a switched-off unit still claims", {{"fxa.slot1", 5}, {"fxb.slot1", 5}, {"mb1.on", 0.4f}}, {}},
      {"a later position of the same chain stays empty", {{"fxa.slot1", 4}, {"fxa.slot3", 4}, {"fxa.slot2", 3}},
       {{0, 4}, {1, 3}}},
      {"halves round away from zero", {{"fxa.slot2", 2.5f}, {"fxb.slot1", 2.49f}}, {{1, 3}, {3, 2}}},
      {"beyond the last place is the last", {{"fxm.slot3", 30}}, {{11, 25}}},
      {"negative and NaN select nothing", {{"fxa.slot1", -3}, {"fxb.slot2", kNaN}, {"fxx.slot3", -0.4f}}, {}},
      {"on rows switch at one half", {{"fxx.slot1", 1}, {"fxx.on", 0.5f}, {"fxm.slot1", 2}, {"eq2.on", kNaN}},
       {{6, 1}}},
  };
  for (const Case& c : cases) {
    RackRig rig;
    for (const auto& [key, value] : c.rows) rig.set(key, value);
    // Starts as zeros, so positions a case does not list are checked to be empty too.
    FxRackOrder expected{};
    for (const auto& [position, number] : c.expected) expected[position] = static_cast<std::uint8_t>(number);
    EXPECT_EQ(rig.rack.read_order(rig.view()), expected) << c.name;

    // The same expectation is checked again after placing. Here fade_left has to be 0, and the
    // owner table, indexed by unit number − 1, has to point back to the position.
    rig.rack.refresh_order(rig.view());
    for (std::size_t position = 0; position < kFxPositionCount; ++position) {
      const RackSlotState& slot = rig.rack.slot_state(position / 3, position % 3);
      EXPECT_EQ(slot.current, expected[position]) << c.name << " position " << position;
      EXPECT_EQ(slot.fade_left, 0u);
      if (expected[position] != 0) {
        EXPECT_EQ(rig.rack.owner(expected[position] - 1u), position) << c.name;
      }
    }
  }
}

TEST(FxRackOrder, RowsBindByKeyWithLiteralsForMissingOnes) {
  // Every key the rack binds is a row of the process-wide table.
  const FxRackRows all = FxRack::bind_rows(param_table_view());
  EXPECT_EQ(all.aux_return.tag, RefTag::Slot);
  for (const ParamRef& ref : all.chain_on) EXPECT_EQ(ref.tag, RefTag::Slot);
  for (const ParamRef& ref : all.slot) EXPECT_EQ(ref.tag, RefTag::Slot);
  for (const ParamRef& ref : all.unit_on) EXPECT_EQ(ref.tag, RefTag::Slot);
  // Index 5 is chain 1 × 3 + position 2, the third slot of fxb. This pins the flattened order that
  // the slot state and the owner table also use.
  EXPECT_EQ(all.slot[5].slot, *param_table_view().find("fxb.slot3"));
  EXPECT_EQ(all.unit_on[24].slot, *param_table_view().find("util2.on"));

  // A table with only one of the rack's rows: that row reads the bank, the
  // others their literals (chains and units on, slots empty, 0 dB return).
  std::vector<ParamRow> rows = {rack_test_row("other", 0.0), rack_test_row("fxa.slot2", 3.0)};
  const RowTableView table(rows);
  const FxRackRows some = FxRack::bind_rows(table);
  EXPECT_EQ(some.slot[1].tag, RefTag::Slot);
  // The key sits in the second row of this small table, so it binds to bank index 1. Its literal
  // holds the row's default of 3, although reads go to the bank.
  EXPECT_EQ(some.slot[1].slot, 1);
  EXPECT_EQ(some.slot[1].literal, 3.0f);
  // A bank with no values is enough here, because the refs read below are literals and never index
  // it.
  const BankView empty{};
  for (const ParamRef& ref : some.chain_on) EXPECT_EQ(ref.read(empty), 1.0f);
  EXPECT_EQ(some.slot[0].read(empty), 0.0f);
  EXPECT_EQ(some.aux_return.read(empty), 0.0f);
  for (const ParamRef& ref : some.unit_on) EXPECT_EQ(ref.read(empty), 1.0f);

  FxRack rack(table, 48000.0f, 1024, nullptr);
  const std::vector<float> bank = {0.0f, 3.0f};
  FxRackOrder expected{};
  expected[1] = 3;
  EXPECT_EQ(rack.read_order(BankView{bank, {}}), expected);
}

TEST(FxRackBuild, RateAndCrossfadeLength) {
  // The length is 10 ms of samples, rounded up: 1001 Hz gives 10.01 and so 11, and 22050 Hz gives
  // 220.5 and so 221. Exactly 1000 Hz is not above the limit, so it falls back to 48 kHz and 480
  // samples.
  const std::vector<std::pair<float, std::uint32_t>> cases = {
      {48000.0f, 480}, {44100.0f, 441}, {96000.0f, 960}, {1000.0f, 480},
      {0.0f, 480},     {kNaN, 480},     {1001.0f, 11},   {22050.0f, 221}};
  for (const auto& [rate, length] : cases) {
    const FxRack rack(param_table_view(), rate, 1024, nullptr);
    EXPECT_EQ(rack.crossfade_length(), length) << rate;
    // A NaN rate compares false here as well, so this expression expects 48000 for it without a
    // case of its own.
    EXPECT_EQ(rack.sample_rate(), rate > 1000.0f ? rate : 48000.0f);
  }
  const FxRack rack(param_table_view(), 48000.0f, 1024, nullptr);
  for (std::size_t i = 0; i < kFxPlaceCount; ++i) EXPECT_EQ(rack.owner(i), kFxNoOwner);
  EXPECT_EQ(rack.unit(23).kind(), static_cast<std::uint8_t>(FxKind::Utility));
  EXPECT_EQ(rack.unit(24).kind(), static_cast<std::uint8_t>(FxKind::Utility));
  EXPECT_EQ(rack.unit(15).kind(), static_cast<std::uint8_t>(FxKind::Chorus));
  EXPECT_FALSE(rack.order_valid());
  // A gain of 1 is the 0 dB default of the return row.
  EXPECT_EQ(rack.return_smoother().current, 1.0);
}

// Order changes crossfade over 480 samples at 48 kHz with a constant input
// of 1: unit 7 doubles, unit 8 triples.
TEST(FxRackFades, OrderChangesCrossfadeAndResetWhatIsNoLongerWanted) {
  struct Case {
    const char* name;
    std::size_t chain;
    const char* key;
    float from;
    float to;
    float (*expected)(float t);
    int resets_of_7;
    float after;
  };
  const std::vector<Case> cases = {
      {"fade out to dry", 0, "fxa.slot2", 7, 0, [](float t) { return 1.0f * t + 2.0f * (1.0f - t); }, 1, 1.0f},
      {"fade in from dry", 1, "fxb.slot1", 0, 7, [](float t) { return 2.0f * t + 1.0f * (1.0f - t); }, 0, 2.0f},
      {"one unit for another", 3, "fxm.slot3", 7, 8, [](float t) { return 3.0f * t + 2.0f * (1.0f - t); }, 1,
       3.0f},
      {"aux fades in from silence", 2, "fxx.slot2", 0, 7, [](float t) { return 2.0f * t; }, 0, 2.0f},
      {"aux fades out to silence", 2, "fxx.slot1", 7, 0, [](float t) { return 2.0f * (1.0f - t); }, 1, 0.0f},
  };
  for (const Case& c : cases) {
    RackRig rig;
    rig.probe_of(7).gain = 2.0f;
    rig.probe_of(8).gain = 3.0f;
    rig.set(c.key, c.from);
    rig.rack.refresh_order(rig.view());
    // Changing the row after refresh_order leaves the placed order as it was, so run_chain finds
    // the difference in its first step and starts the fade at sample 0.
    rig.set(c.key, c.to);
    const std::vector<float> out = rig.run(c.chain, 480 + 32, 1.0f);
    // The aux chain's last fading step ends with no unit left in the chain
    // and is silenced whole.
    const std::size_t checked = c.chain == kFxAuxChain && c.to == 0 ? 464 : 480;
    // The weight is (i + 1) / 480, so the first sample has already moved by 1/480 and sample 479
    // is fully at the target. For the aux fade-out the loop stops at 464 = 480 − 16, before the
    // silenced step.
    for (std::size_t i = 0; i < checked; ++i) {
      const float t = static_cast<float>(i + 1) / 480.0f;
      ASSERT_NEAR(out[i], c.expected(t), 1e-5f) << c.name << " sample " << i;
    }
    // After the fade the comparison is exact: a single unit, or none, must run with no leftover
    // mixing weight. The 32 extra samples cover two full steps.
    for (std::size_t i = 480; i < out.size(); ++i) ASSERT_EQ(out[i], c.after) << c.name << " sample " << i;
    EXPECT_EQ(rig.probe_of(7).resets, c.resets_of_7) << c.name;
    // Character 8 of a key such as "fxm.slot3" is the slot digit, so that key gives 3 × 3 + 2 =
    // 11.
    const std::size_t position = c.chain * 3 + static_cast<std::size_t>(c.key[8] - '1');
    EXPECT_EQ(rig.rack.owner(6), c.to == 7.0f ? position : kFxNoOwner) << c.name;
  }
}

TEST(FxRackFades, AMoveBetweenChainsWaitsForTheReleaseThenFadesIn) {
  RackRig rig;
  rig.probe_of(7).gain = 2.0f;
  rig.set("fxa.slot1", 7);
  rig.rack.refresh_order(rig.view());
  rig.set("fxa.slot1", 0);
  rig.set("fxb.slot1", 7);
  // Chain 1 runs first in each block: it waits while chain 0 holds the unit.
  std::vector<float> b_out;
  // 80 blocks of 16 are 1280 samples: 480 of waiting, 480 of fading in, and the rest at the full
  // gain of 2.
  for (int block = 0; block < 80; ++block) {
    const std::vector<float> b = rig.run(1, 16, 1.0f);
    b_out.insert(b_out.end(), b.begin(), b.end());
    rig.run(0, 16, 1.0f);
  }
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(b_out[i], 1.0f) << i;  // dry while waiting
  // Chain 0 ends its fade in block 29 and must give the unit up in that same step. Chain 1 then
  // finds it free at block 30, which is sample 480; a release one step later would shift this ramp
  // by 16 samples.
  for (std::size_t i = 0; i < 480; ++i) {
    const float t = static_cast<float>(i + 1) / 480.0f;
    ASSERT_NEAR(b_out[480 + i], 2.0f * t + (1.0f - t), 1e-5f) << i;
  }
  EXPECT_EQ(b_out.back(), 2.0f);
  EXPECT_EQ(rig.rack.owner(6), 3);
  EXPECT_EQ(rig.rack.slot_state(0, 0).current, 0);
  EXPECT_EQ(rig.probe_of(7).resets, 0);  // wanted elsewhere all along
}

TEST(FxRackSwap, AReplacedUnitCrossfadesOutThenWaitsToBeHandedOut) {
  RackRig rig;
  rig.probe_of(16).gain = 2.0f;
  rig.set("fxm.slot1", 16);
  rig.rack.refresh_order(rig.view());
  const FxUnit* old_unit = &rig.rack.unit(15);

  // This probe is destroyed before the rig whose rack points to it. That works because the gain
  // unit's destructor does not touch its probe; a destructor that reported to it would break this
  // order.
  RackProbe fresh;
  fresh.gain = 3.0f;
  EXPECT_EQ(rig.rack.swap_unit(15, std::make_unique<RackGainUnit>(&fresh)), nullptr);
  EXPECT_TRUE(rig.rack.swap_pending());
  // While the crossfade runs, a further offer comes back.
  RackProbe later;
  FxUnitPtr offer = std::make_unique<RackGainUnit>(&later);
  const FxUnit* offered = offer.get();
  offer = rig.rack.swap_unit(3, std::move(offer));
  ASSERT_EQ(offer.get(), offered);

  // Exactly one crossfade length, 30 steps of 16. Both units run in each step, the old one at gain
  // 2 and the new one at gain 3.
  const std::vector<float> out = rig.run(3, 480, 1.0f);
  for (std::size_t i = 0; i < 480; ++i) {
    const float t = static_cast<float>(i + 1) / 480.0f;
    ASSERT_NEAR(out[i], 3.0f * t + 2.0f * (1.0f - t), 1e-5f) << i;
  }
  // The fade has used up its samples but the swap is still open; it is closed when the chain next
  // runs. A caller therefore needs one more block before the old unit can be handed out.
  EXPECT_TRUE(rig.rack.swap_pending());
  EXPECT_EQ(rig.run(3, 16, 1.0f)[0], 3.0f);
  EXPECT_FALSE(rig.rack.swap_pending());
  EXPECT_TRUE(rig.rack.has_retired());
  EXPECT_EQ(rig.probe_of(16).calls, 30);  // the old unit ran only inside the fade

  // The stalled replacement: refused while the old unit waits, placed once
  // prepare has handed the waiting unit out.
  offer = rig.rack.swap_unit(3, std::move(offer));
  ASSERT_EQ(offer.get(), offered);
  // Holding the returned pointer keeps the old unit alive, so the address comparison is with a
  // live object.
  const FxUnitPtr handed = rig.rack.prepare(rig.view());
  EXPECT_EQ(handed.get(), old_unit);
  EXPECT_FALSE(rig.rack.has_retired());
  EXPECT_EQ(rig.rack.swap_unit(3, std::move(offer)), nullptr);
  EXPECT_EQ(&rig.rack.unit(3), offered);
  // comp2 stood in no position: its old unit waits at once, no crossfade.
  EXPECT_FALSE(rig.rack.swap_pending());
  EXPECT_TRUE(rig.rack.has_retired());
  EXPECT_NE(rig.rack.prepare(rig.view()), nullptr);
  EXPECT_EQ(rig.rack.prepare(rig.view()), nullptr);

  RackProbe beyond;
  EXPECT_NE(rig.rack.swap_unit(25, std::make_unique<RackGainUnit>(&beyond)), nullptr);
  // A null offer leaves the place as it is: nothing is retired, so the unit already there has not
  // been replaced.
  EXPECT_EQ(rig.rack.swap_unit(2, nullptr), nullptr);
  EXPECT_FALSE(rig.rack.has_retired());
}

TEST(FxRackSteps, BlocksRunInStepsOfSixteen) {
  RackRig rig;
  rig.set("fxa.slot1", 1);
  rig.set("fxa.slot3", 25);
  rig.rack.refresh_order(rig.view());
  rig.run(0, 37, 0.5f);
  // 37 samples split into 16, 16 and a remainder of 5, and both units see the same split although
  // the position between them is empty. That makes 3 steps and 2 × 3 = 6 unit runs.
  EXPECT_EQ(rig.probe_of(1).lengths, (std::vector<std::size_t>{16, 16, 5}));
  EXPECT_EQ(rig.probe_of(25).lengths, (std::vector<std::size_t>{16, 16, 5}));
  EXPECT_EQ(rig.rack.steps_run(), 3u);
  EXPECT_EQ(rig.rack.units_run(), 6u);
  // A block shorter on one side runs over the shorter count; an empty one
  // does nothing.
  std::vector<float> left(20, 0.5f);
  std::vector<float> right(7, 0.5f);
  // The 7 samples both sides share make one short step, taking the count from 3 to 4. The call
  // with an empty left side adds none.
  rig.rack.run_chain(0, rig.view(), rig.context, left, right);
  rig.rack.run_chain(0, rig.view(), rig.context, {}, right);
  EXPECT_EQ(rig.rack.steps_run(), 4u);
  EXPECT_EQ(rig.probe_of(1).lengths.back(), 7u);
}

TEST(FxRackSleep, QuietChainsSleepAndWakeOnSound) {
  struct Case {
    const char* name;
    std::size_t chain;
    bool idle;
    bool sleeps;
  };
  const std::vector<Case> cases = {
      {"idle units sleep", 0, true, true},
      {"a busy unit keeps the chain awake", 0, false, false},
      {"the aux chain sleeps too", 2, true, true},
  };
  const char* keys[] = {"fxa.slot1", "fxb.slot1", "fxx.slot1", "fxm.slot1"};
  for (const Case& c : cases) {
    RackRig rig;
    rig.probe_of(5).idle = c.idle;
    rig.set(keys[c.chain], 5);
    rig.rack.refresh_order(rig.view());
    // Below the silence threshold, but not zero.
    const float hush = 1e-6f;
    // 32 steps are 512 quiet samples, just enough for sleep. The chain falls asleep at the end of
    // the last one, which is why no step counts as slept yet.
    for (int step = 0; step < 32; ++step) rig.run(c.chain, 16, hush);
    EXPECT_EQ(rig.rack.chain_state(c.chain).sleeping, c.sleeps) << c.name;
    EXPECT_EQ(rig.rack.steps_slept(), 0u);
    const int calls_awake = rig.probe_of(5).calls;
    // 64 samples are 4 steps: a sleeping chain counts them as slept and leaves the unit alone,
    // while an awake one calls the unit 4 times.
    const std::vector<float> slept = rig.run(c.chain, 64, hush);
    EXPECT_EQ(rig.rack.steps_slept(), c.sleeps ? 4u : 0u) << c.name;
    EXPECT_EQ(rig.probe_of(5).calls, calls_awake + (c.sleeps ? 0 : 4)) << c.name;
    // A sleeping aux chain writes zeros, since passing its input on would let the dry send
    // through. The other chains leave the quiet input in place.
    const float slept_out = c.chain == kFxAuxChain && c.sleeps ? 0.0f : hush;
    for (float x : slept) ASSERT_EQ(x, slept_out) << c.name;

    // Sound from sample 5 wakes it: a sleeping chain leaves the silent head
    // unprocessed (silence on aux), resets its idle units, then runs the rest.
    std::vector<float> left(16, 0.5f);
    std::vector<float> right(16, 0.5f);
    for (std::size_t i = 0; i < 5; ++i) left[i] = right[i] = hush;
    rig.rack.run_chain(c.chain, rig.view(), rig.context, left, right);
    EXPECT_FALSE(rig.rack.chain_state(c.chain).sleeping) << c.name;
    // The reset comes with idle units after a long silence, so that old state does not colour the
    // new sound. A busy unit still has sound to finish and must not be reset.
    EXPECT_EQ(rig.probe_of(5).resets, c.idle ? 1 : 0) << c.name;
    if (c.sleeps) {
      EXPECT_EQ(rig.probe_of(5).lengths.back(), 11u) << c.name;
      EXPECT_EQ(left[0], c.chain == kFxAuxChain ? 0.0f : hush) << c.name;
    } else {
      // Awake, the head runs through the unit before the rest does.
      const auto& lengths = rig.probe_of(5).lengths;
      EXPECT_EQ(lengths[lengths.size() - 2], 5u) << c.name;
      EXPECT_EQ(lengths.back(), 11u) << c.name;
    }
    EXPECT_EQ(left[15], 0.5f);
  }
}

TEST(FxRackSleep, ShortSilencesNeitherSleepNorReset) {
  RackRig rig;
  rig.set("fxa.slot1", 5);
  rig.rack.refresh_order(rig.view());
  for (int round = 0; round < 4; ++round) {
    // 30 steps are 480 quiet samples, too few for sleep or a reset, and the loud step then has to
    // start the count again. Without that restart the four rounds would add up to 1920 samples.
    for (int step = 0; step < 30; ++step) rig.run(0, 16, 0.0f);
    rig.run(0, 16, 0.5f);
  }
  EXPECT_EQ(rig.probe_of(5).resets, 0);
  EXPECT_EQ(rig.rack.steps_slept(), 0u);
  // An order change wakes a sleeping chain even in silence.
  for (int step = 0; step < 40; ++step) rig.run(0, 16, 0.0f);
  ASSERT_TRUE(rig.rack.chain_state(0).sleeping);
  rig.set("fxa.slot2", 6);
  rig.run(0, 16, 0.0f);
  EXPECT_FALSE(rig.rack.chain_state(0).sleeping);
  EXPECT_EQ(rig.rack.slot_state(0, 1).current, 6);
}

TEST(FxRackChains, EmptyChainsPassOrSilence) {
  RackRig rig;
  // With no unit placed, these three chains must return their input bit for bit, hence the exact
  // comparison.
  for (std::size_t chain : {0u, 1u, 3u}) {
    const std::vector<float> out = rig.run(chain, 40, 0.25f);
    for (float x : out) ASSERT_EQ(x, 0.25f) << chain;
  }
  std::vector<float> send_left(40, 0.25f);
  std::vector<float> send_right(40, -0.25f);
  std::vector<float> out_left(40, 0.5f);
  std::vector<float> out_right(40, 0.5f);
  rig.rack.run_aux(rig.view(), rig.context, send_left, send_right, out_left, out_right);
  // The aux chain works in place on the sends, so they come back as zeros. Adding them leaves the
  // outputs at exactly 0.5; a dry send let through would show as 0.75 on the left and 0.25 on the
  // right.
  for (std::size_t i = 0; i < 40; ++i) {
    ASSERT_EQ(send_left[i], 0.0f);
    ASSERT_EQ(send_right[i], 0.0f);
    ASSERT_EQ(out_left[i], 0.5f);
    ASSERT_EQ(out_right[i], 0.5f);
  }
  EXPECT_EQ(rig.rack.units_run(), 0u);
}

TEST(FxRackChains, AuxReturnIsSmoothedTowardsTheRowsGain) {
  RackRig rig;
  rig.set("fxx.slot1", 24);
  rig.set("fxx.ret", -6.0f);
  rig.rack.refresh_order(rig.view());
  // The unit in the chain has gain 1, the sends are constant 1 and the outputs start at 0, so each
  // output sample is the return gain itself.
  const auto run_aux = [&rig](std::size_t n) {
    std::vector<float> send_left(n, 1.0f);
    std::vector<float> send_right(n, 1.0f);
    std::vector<float> out_left(n, 0.0f);
    std::vector<float> out_right(n, 0.0f);
    rig.rack.run_aux(rig.view(), rig.context, send_left, send_right, out_left, out_right);
    EXPECT_EQ(out_left, out_right);
    return out_left;
  };
  // The first call starts at the row's gain.
  const float start = db_to_gain(-6.0f);
  for (float x : run_aux(64)) ASSERT_NEAR(x, start, 1e-6f);
  // A change moves one-pole with a 3 ms time constant: 1 − 1/e of the way
  // after 144 samples at 48 kHz.
  rig.set("fxx.ret", -26.0f);
  const float end = db_to_gain(-26.0f);
  const std::vector<float> moving = run_aux(1440);
  EXPECT_LT(moving[0], start);
  EXPECT_GT(moving[0], start - 0.01f);
  // From about 0.501 to 0.050, the value after 144 samples is 0.050 + 0.451 × 0.368, about 0.216.
  EXPECT_NEAR(moving[143], end + (start - end) * std::exp(-1.0f), 2e-3f);
  // 1440 samples are ten time constants, which leaves about 0.00002 of the distance, well inside
  // the tolerance.
  EXPECT_NEAR(moving.back(), end, 1e-4f);
  // The gain may not rise at any sample on its way down, so an overshoot or a restart between
  // steps would fail here.
  for (std::size_t i = 1; i < moving.size(); ++i) ASSERT_LE(moving[i], moving[i - 1]);
}

// The process-wide table and the rack's own units, so that what the rack
// builds is what runs.
TEST(FxRackHeap, RunningSwappingAndPreparingAllocateNothing) {
  const ParamTableView& table = param_table_view();
  std::vector<float> bank(table.len());
  for (std::uint16_t i = 0; i < bank.size(); ++i) bank[i] = table.default_value(i);
  const auto set = [&](std::string_view key, float value) { bank[*table.find(key)] = value; };
  const std::uint16_t a_slot1 = *table.find("fxa.slot1");
  const std::uint16_t b_slot2 = *table.find("fxb.slot2");
  set("fxa.slot1", 16);
  set("fxa.slot2", 24);
  set("fxb.slot1", 18);
  set("fxx.slot1", 17);
  set("fxm.slot1", 19);
  set("fxm.slot2", 20);
  FxRack rack(table, 48000.0f, 1024, nullptr);
  const BankView view{bank, {}};
  const FxContext context{};
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<float> out_left(256);
  std::vector<float> out_right(256);
  RackProbe probe;
  // Built before counting starts, since making the unit and reserving its probe's lengths both
  // allocate.
  FxUnitPtr offer = std::make_unique<RackGainUnit>(&probe);
  FxUnitPtr handed;
  // Places the order at once, because a new rack has no valid one. The first counted block
  // therefore runs with the units already in position.
  FxUnitPtr first = rack.prepare(view);
  const auto block = [&](float level) {
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = level * static_cast<float>(i % 7) / 7.0f;
    // The chains run one after another on the same buffers, which then serve as the aux sends. The
    // levels do not matter here, only that each path is run.
    for (std::size_t chain : {0u, 1u, 3u}) rack.run_chain(chain, view, context, left, right);
    rack.run_aux(view, context, left, right, out_left, out_right);
  };
  {
    const engine::test::CountedHeapCalls heap;
    block(0.5f);
    // Clearing one slot and naming unit 16 in another chain makes a move, so both a fade-out and a
    // fade-in run while calls are counted.
    bank[a_slot1] = 0.0f;
    bank[b_slot2] = 16.0f;
    block(0.5f);
    offer = rack.swap_unit(16, std::move(offer));
    // Six blocks of 256 are 1536 samples, more than the 480 the swap fade needs plus the step that
    // closes it. The six silent blocks after them are long enough for a chain with idle units to
    // fall asleep.
    for (int i = 0; i < 6; ++i) block(0.5f);
    for (int i = 0; i < 6; ++i) block(0.0f);
    // The replaced unit moves into a variable declared outside the counted scope, so its
    // destruction happens after counting ends.
    handed = rack.prepare(view);
    EXPECT_EQ(heap.calls(), 0u);
  }
  // An empty offer shows that the swap was accepted, and the probe's calls below show that the new
  // unit really ran.
  EXPECT_EQ(offer, nullptr);
  EXPECT_NE(handed, nullptr);
  EXPECT_EQ(rack.slot_state(1, 1).current, 16);
  EXPECT_EQ(rack.unit(16).kind(), static_cast<std::uint8_t>(FxKind::Utility));
  EXPECT_GT(probe.calls, 0);
}

}  // namespace
}  // namespace pellam
