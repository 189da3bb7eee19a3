#include "engine/src/models/norb44/rig/norb44_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/models/norb44/console/norb44_console.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr float kRigNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kRigRate = 48000.0;
constexpr std::size_t kRigBlock = 512;
// conv1's unit number in the slot rows.
constexpr float kRigConvNumber = static_cast<float>(kNorb44ConvPlace + 1);
constexpr float kRigUtil1Number = 24.0f;
constexpr float kRigUtil2Number = 25.0f;

// The table's defaults, with rows set by key.
struct RigBank {
  RigBank() {
    for (const pellam::ParamRow& row : pellam::param_table()) values.push_back(static_cast<float>(row.default_value));
  }
  void set(std::string_view key, float value) { values[*pellam::param_table_view().find(key)] = value; }
  pellam::BankView view() const { return pellam::BankView{values, {}}; }

  std::vector<float> values;
};

pellam::MaterialHash rig_hash(std::uint8_t first) {
  pellam::MaterialHash hash;
  hash.bytes[0] = first;
  return hash;
}

// A short impulse material, as the materials thread would hand over.
pellam::MaterialRef rig_impulse(float level) {
  pellam::Recording recording;
  recording.samples = {level, level / 2.0f, level / 4.0f, 0.0f};
  auto material = std::make_shared<pellam::Material>();
  material->content_hash = pellam::hash_samples(recording.samples);
  material->payload = std::move(recording);
  return material;
}

void rig_run_chain(Norb44Rig& rig, std::size_t chain, const RigBank& bank, std::size_t n) {
  std::vector<float> left(n, 0.25f);
  std::vector<float> right(n, 0.25f);
  rig.rack.run_chain(chain, bank.view(), norb44_rack_context(rig, bank.values, 120.0), left, right);
}

TEST(Norb44Rig, BuildsForTheVoiceRateWithItsRackFallback) {
  struct Case {
    double rate;
    double voice_rate;
    float rack_rate;
    std::uint32_t crossfade;
  };
  const Case cases[] = {
      {0.0, 44100.0, 44100.0f, 441},     // not above 0: the voice's 44,100
      {-1.0, 44100.0, 44100.0f, 441},
      {1000.0, 1000.0, 48000.0f, 480},   // the rack's own fallback
      {500.0, 500.0, 48000.0f, 480},
      {44100.0, 44100.0, 44100.0f, 441},
      {96000.0, 96000.0, 96000.0f, 960},
  };
  for (const Case& c : cases) {
    const Norb44Rig rig(c.rate);
    EXPECT_EQ(rig.sample_rate, c.voice_rate) << c.rate;
    EXPECT_EQ(rig.rack.sample_rate(), c.rack_rate) << c.rate;
    EXPECT_EQ(rig.rack.crossfade_length(), c.crossfade) << c.rate;
  }

  const Norb44Rig rig(kRigRate);
  EXPECT_EQ(rig.players[0].layer(), 0);
  EXPECT_EQ(rig.players[1].layer(), 1);
  EXPECT_EQ(rig.events.count, 0u);
  EXPECT_FALSE(rig.order_read);
  EXPECT_FALSE(rig.pending_conv);
  EXPECT_FALSE(rig.conv_hash);
  EXPECT_EQ(rig.row_refs[1].slot, *pellam::param_table_view().find("b.pat.slot"));
  EXPECT_EQ(rig.rack.unit(kNorb44ConvPlace).kind(), static_cast<std::uint8_t>(pellam::FxKind::Convolution));
}

TEST(Norb44Rig, ATableWithoutAPatternRowRefusesTheRig) {
  std::vector<pellam::ParamRow> rows;
  for (const pellam::ParamRow& row : pellam::param_table()) {
    if (row.key != "b.pat.latch") rows.push_back(row);
  }
  const pellam::RowTableView table(rows);
  try {
    const Norb44Rig rig(kRigRate, table);
    FAIL() << "built without b.pat.latch";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Pellam's table holds the pattern rows: b.pat.latch");
  }
}

TEST(Norb44Rig, ConvolutionMaterialIsPendingPlacedAndDropped) {
  RigBank bank;
  bank.set("fxa.slot1", kRigConvNumber);
  Norb44Rig rig(kRigRate);
  norb44_rig_prepare(rig, bank.view());
  ASSERT_TRUE(rig.order_read);
  ASSERT_EQ(rig.rack.owner(kNorb44ConvPlace), 0);  // conv1 plays in fxa's first position

  // A new material: its unit is placed and crossfades with the old one.
  pellam::FxUnitPtr first = build_conv_unit(rig_impulse(1.0f), kRigRate);
  const pellam::FxUnit* first_unit = first.get();
  set_conv_material(rig, rig_impulse(1.0f)->content_hash, std::move(first));
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), first_unit);
  EXPECT_TRUE(rig.rack.swap_pending());
  EXPECT_FALSE(rig.pending_conv);

  // The same material again places nothing; the offered unit leaves.
  set_conv_material(rig, rig_impulse(1.0f)->content_hash, build_conv_unit(rig_impulse(1.0f), kRigRate));
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), first_unit);
  EXPECT_FALSE(rig.pending_conv);
  EXPECT_EQ(rig.retired.size(), 1u);

  // Another one while the crossfade runs waits, through prepares too.
  pellam::FxUnitPtr second = build_conv_unit(rig_impulse(0.5f), kRigRate);
  const pellam::FxUnit* second_unit = second.get();
  set_conv_material(rig, rig_impulse(0.5f)->content_hash, std::move(second));
  EXPECT_EQ(rig.pending_conv.get(), second_unit);
  norb44_rig_prepare(rig, bank.view());
  EXPECT_EQ(rig.pending_conv.get(), second_unit);
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), first_unit);

  // The fade (480 samples) ends within one piece; the next prepare places it.
  rig_run_chain(rig, 0, bank, kRigBlock);
  norb44_rig_prepare(rig, bank.view());
  EXPECT_FALSE(rig.pending_conv);
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), second_unit);
  EXPECT_TRUE(rig.rack.swap_pending());
  // The duplicate and the unit the rig was built with.
  EXPECT_EQ(rig.retired.size(), 2u);
  EXPECT_EQ(norb44_rig_drain_retired(rig), 2u);
  EXPECT_EQ(rig.retired.size(), 0u);
  EXPECT_EQ(rig.conv_hash, rig_impulse(0.5f)->content_hash);
}

TEST(Norb44Rig, ConvolutionOutsideEveryChainIsReplacedAtOnce) {
  RigBank bank;
  Norb44Rig rig(kRigRate);
  const pellam::FxUnit* built_with = &rig.rack.unit(kNorb44ConvPlace);

  // No material bound and none offered: nothing changes.
  set_conv_material(rig, std::nullopt, build_conv_unit(nullptr, kRigRate));
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), built_with);
  EXPECT_FALSE(rig.conv_hash);
  EXPECT_EQ(norb44_rig_drain_retired(rig), 1u);  // the unit offered for nothing

  // Before the first prepare as after it: no crossfade, the old unit gone.
  for (int round = 0; round < 2; ++round) {
    pellam::FxUnitPtr unit = build_conv_unit(rig_impulse(1.0f + static_cast<float>(round)), kRigRate);
    const pellam::FxUnit* placed = unit.get();
    set_conv_material(rig, rig_hash(static_cast<std::uint8_t>(round + 1)), std::move(unit));
    EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), placed) << round;
    EXPECT_FALSE(rig.pending_conv) << round;
    EXPECT_FALSE(rig.rack.swap_pending()) << round;
    EXPECT_FALSE(rig.rack.has_retired()) << round;
    EXPECT_EQ(rig.retired.size(), 1u) << round;
    EXPECT_EQ(norb44_rig_drain_retired(rig), 1u) << round;
    norb44_rig_prepare(rig, bank.view());
  }

  // A material whose unit has not come is not bound yet.
  const pellam::FxUnit* playing = &rig.rack.unit(kNorb44ConvPlace);
  set_conv_material(rig, rig_hash(9), nullptr);
  EXPECT_EQ(rig.conv_hash, rig_hash(2));
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), playing);

  // Back to no material: a unit without an impulse takes the place, built
  // in place when none was handed over.
  set_conv_material(rig, std::nullopt, nullptr);
  EXPECT_FALSE(rig.conv_hash);
  EXPECT_FALSE(rig.pending_conv);
  EXPECT_EQ(rig.retired.size(), 1u);

  // The material's own form builds the unit when none comes with it, once.
  const pellam::MaterialRef impulse = rig_impulse(3.0f);
  const pellam::FxUnit* before = &rig.rack.unit(kNorb44ConvPlace);
  set_conv_material(rig, impulse);
  EXPECT_EQ(rig.conv_hash, impulse->content_hash);
  const pellam::FxUnit* built = &rig.rack.unit(kNorb44ConvPlace);
  EXPECT_NE(built, before);
  set_conv_material(rig, impulse);
  EXPECT_EQ(&rig.rack.unit(kNorb44ConvPlace), built);
  EXPECT_EQ(rig.retired.size(), 2u);
}

TEST(Norb44Rig, QualityAndTempoAsTheUnitsTakeThem) {
  const std::uint16_t row = *pellam::param_table_view().find("out.quality");
  struct Case {
    float value;
    std::uint8_t quality;
  };
  const Case cases[] = {
      {0.0f, 0}, {kRigNaN, 0},   {0.4f, 0},  {-0.4f, 0}, {2.0f, 2},
      {1.6f, 2}, {1.0f, 1},      {3.0f, 1},  {-1.0f, 1}, {1e12f, 1},
      {-1e12f, 1}, {std::numeric_limits<float>::infinity(), 1},
  };
  RigBank bank;
  for (const Case& c : cases) {
    bank.values[row] = c.value;
    EXPECT_EQ(norb44_rack_quality(bank.values, row), c.quality) << c.value;
  }
  EXPECT_EQ(norb44_rack_quality(std::span(bank.values).first(row), row), 1);  // beyond the bank
  EXPECT_EQ(norb44_rack_quality({}, pellam::kNoSlot), 1);

  const std::pair<double, float> tempos[] = {{0.0, 120.0f}, {-3.0, 120.0f}, {std::nan(""), 120.0f}, {90.5, 90.5f}};
  for (const auto& [tempo, expected] : tempos) EXPECT_EQ(norb44_rack_tempo(tempo), expected) << tempo;

  const Norb44Rig rig(500.0);
  bank.values[row] = 2.0f;
  const pellam::FxContext context = norb44_rack_context(rig, bank.values, 0.0);
  EXPECT_EQ(context.sample_rate, 500.0f);  // the voice's rate, not the rack's fallback
  EXPECT_EQ(context.tempo, 120.0f);
  EXPECT_EQ(context.quality, 2);
}

TEST(Norb44Rig, PartRackRunsItsChainThenThePartGains) {
  RigBank bank;
  bank.set("fxb.slot1", kRigUtil1Number);
  bank.set("util1.gain", -6.0206f);  // one half
  Norb44Rig rig(kRigRate);
  std::vector<float> left(256, 0.5f);
  std::vector<float> right(256, 0.5f);
  norb44_run_part_rack(rig, 1, bank.view(), norb44_rack_context(rig, bank.values, 120.0), left, right, 0.5, 0.0);
  EXPECT_TRUE(rig.order_read);
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_NEAR(left[i], 0.125f, 1e-6f) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
  // Part A's chain is empty: only the gains.
  std::fill(left.begin(), left.end(), 0.5f);
  norb44_run_part_rack(rig, 0, bank.view(), norb44_rack_context(rig, bank.values, 120.0), left, right, 0.5, 1.0);
  EXPECT_EQ(left[17], 0.25f);
}

// What a rig gives for one run: every chain's samples and the players'
// events, block after block.
struct RigTake {
  std::vector<float> samples;
  std::vector<pellam::BlockEvent> events;
};

// A loud burst, then silence for the tails, through part A's and part B's
// chains, the aux and the master, with part A's arpeggio over three keys.
RigTake rig_play(Norb44Rig& rig, const RigBank& bank, int blocks) {
  constexpr std::size_t kBlock = 256;
  RigTake take;
  const pellam::FxContext context = norb44_rack_context(rig, bank.values, 120.0);
  pellam::PatternSettings arp;
  arp.on = true;
  rig.players[0].apply_settings(arp);
  const std::array<std::uint8_t, 3> held = {48, 55, 60};
  pellam::TransportSnapshot transport;
  transport.sample_rate = kRigRate;
  for (int block = 0; block < blocks; ++block) {
    std::array<std::vector<float>, 4> ch;
    for (auto& c : ch) c.assign(kBlock, 0.0f);
    if (block < blocks / 3) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(block * kBlock + i) / kRigRate;
        ch[0][i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 330.0 * t));
        ch[1][i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 97.0 * t));
        ch[2][i] = ch[0][i] * 0.5f;
        ch[3][i] = ch[1][i] * 0.5f;
      }
    }
    norb44_run_part_rack(rig, 0, bank.view(), context, ch[0], ch[1], 1.0, 1.0);
    norb44_run_part_rack(rig, 1, bank.view(), context, ch[2], ch[3], 1.0, 1.0);
    rig.rack.run_aux(bank.view(), context, ch[2], ch[3], ch[0], ch[1]);
    rig.rack.run_chain(3, bank.view(), context, ch[0], ch[1]);
    for (const auto& c : ch) take.samples.insert(take.samples.end(), c.begin(), c.end());
    rig.events.clear();
    rig.players[0].process(static_cast<std::uint64_t>(block) * kBlock, kBlock, transport, held, rig.events);
    const auto events = rig.events.events();
    take.events.insert(take.events.end(), events.begin(), events.end());
  }
  return take;
}

// A rig that played units with long tails in every chain and a pattern,
// set back without allocating, plays exactly as a new rig does.
TEST(Norb44Rig, AResetRigPlaysAsANewOne) {
  RigBank bank;
  // Reverbs, delays and modulation units keep tails; the master's
  // dynamics keep their envelopes.
  const std::array<std::pair<std::string_view, float>, 12> slots = {{{"fxa.slot1", 9},
                                                                     {"fxa.slot2", 11},
                                                                     {"fxa.slot3", 16},
                                                                     {"fxb.slot1", 10},
                                                                     {"fxb.slot2", 12},
                                                                     {"fxb.slot3", 19},
                                                                     {"fxx.slot1", 17},
                                                                     {"fxx.slot2", 18},
                                                                     {"fxx.slot3", 20},
                                                                     {"fxm.slot1", 3},
                                                                     {"fxm.slot2", 5},
                                                                     {"fxm.slot3", 6}}};
  for (const auto& [key, number] : slots) bank.set(key, number);
  bank.set("fxx.ret", 0.0f);

  Norb44Rig used(kRigRate);
  const RigTake first = rig_play(used, bank, 40);
  ASSERT_TRUE(norb44_rig_resettable(used));
  const std::array<pellam::PatternPlayer, 2> fresh_players = norb44_rig_players();
  std::size_t heap = 0;
  {
    const test::CountedHeapCalls calls;
    norb44_rig_reset(used, fresh_players);
    heap = calls.calls();
  }
  EXPECT_EQ(heap, 0u);

  Norb44Rig fresh(kRigRate);
  const RigTake again = rig_play(used, bank, 40);
  const RigTake expected = rig_play(fresh, bank, 40);
  // The first run left tails and a running arpeggio behind.
  EXPECT_GT(std::ranges::max(first.samples), 0.01f);
  ASSERT_FALSE(expected.events.empty());
  EXPECT_EQ(again.samples, expected.samples);
  ASSERT_EQ(again.events.size(), expected.events.size());
  for (std::size_t k = 0; k < again.events.size(); ++k) {
    EXPECT_EQ(again.events[k].event, expected.events[k].event) << k;
    EXPECT_EQ(again.events[k].offset, expected.events[k].offset) << k;
  }
  // A rig holding a convolution material cannot be set back without
  // building the unit without an impulse: it is left to the worker.
  set_conv_material(used, rig_impulse(0.5f));
  EXPECT_FALSE(norb44_rig_resettable(used));
}

// A state and its rig at 48 kHz; part A plays a quiet tone, part B nothing.
struct RigConsole {
  RigConsole()
      : state(norb44_state_new(kRigRate, kRigBlock)),
        plain(norb44_state_new(kRigRate, kRigBlock)),
        rig(std::make_unique<Norb44Rig>(kRigRate)) {
    state.sample_rate = kRigRate;
    plain.sample_rate = kRigRate;
    DesignComponent stage;
    stage.id = "MODEL_NORB44_CONSOLE";
    design.components.push_back(std::move(stage));
    settings.master = 1.0;
    settings.g_f_cutoff = 18000.0;
    for (auto& part : parts) part.assign(kRigBlock, 0.0f);
    for (std::size_t i = 0; i < kRigBlock; ++i)
      parts[0][i] = parts[1][i] = static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 220.0 * i / kRigRate));
    for (auto* out : {&left, &right, &plain_left, &plain_right}) out->assign(kRigBlock, 0.0f);
  }
  // Renders one block with the feed (or none) into left/right and the same
  // block without racks on the twin state into plain_left/plain_right.
  void render(const ConsoleFeed* feed) {
    const std::array<std::span<const float>, 4> spans{parts[0], parts[1], parts[2], parts[3]};
    norb44_console_render(state, design, settings, spans, kRigBlock, 0.0f, left, right, feed, rig.get());
    norb44_console_render(plain, design, settings, spans, kRigBlock, 0.0f, plain_left, plain_right);
  }
  ConsoleFeed feed(bool aux_on, bool master_on, float send_a) const {
    return ConsoleFeed{bank.view(), 120.0, send_a, 0.0f, aux_on, master_on};
  }
  // The largest |out / plain - ratio| over the block's loud samples.
  double ratio_error(double ratio) const {
    double worst = 0.0;
    for (std::size_t i = 0; i < kRigBlock; ++i) {
      if (std::abs(plain_left[i]) < 1e-3f) continue;
      worst = std::max(worst, std::abs(static_cast<double>(left[i]) / plain_left[i] - ratio));
    }
    return worst;
  }
  bool same_as_plain() const { return left == plain_left && right == plain_right; }

  Norb44State state;
  Norb44State plain;
  std::unique_ptr<Norb44Rig> rig;
  EngineDesign design;
  Norb44GlobalSettings settings;
  RigBank bank;
  std::array<std::vector<float>, 4> parts;
  std::vector<float> left, right, plain_left, plain_right;
};

TEST(Norb44RigConsole, AuxAndMasterChainsRunOnlyWhenTheFeedSaysSo) {
  // fxx holds a utility at 0 dB, fxm one at one half.
  struct Case {
    const char* name;
    bool feed;
    bool rig;
    bool aux_on;
    bool master_on;
    float send_a;
    double ratio;  // of the output to the plain render's
  };
  const Case cases[] = {
      {"no feed", false, true, true, true, 0.5f, 1.0},
      {"no rig", true, false, true, true, 0.5f, 1.0},
      {"both off", true, true, false, false, 0.5f, 1.0},
      {"aux returns half of A into the mix", true, true, true, false, 0.5f, 1.5},
      {"master halves the output", true, true, false, true, 0.0f, 0.5},
      {"both", true, true, true, true, 0.5f, 0.75},
  };
  for (const Case& c : cases) {
    RigConsole console;
    console.bank.set("fxx.slot1", kRigUtil1Number);
    console.bank.set("fxm.slot1", kRigUtil2Number);
    console.bank.set("util2.gain", -6.0206f);
    if (!c.rig) console.rig.reset();
    const ConsoleFeed feed = console.feed(c.aux_on, c.master_on, c.send_a);
    console.render(c.feed ? &feed : nullptr);
    if (c.ratio == 1.0) {
      EXPECT_TRUE(console.same_as_plain()) << c.name;
      if (console.rig) {
        EXPECT_EQ(console.rig->rack.units_run(), 0u) << c.name;
      }
    } else {
      EXPECT_LT(console.ratio_error(c.ratio), 1e-4) << c.name;
      EXPECT_TRUE(console.rig->order_read) << c.name;
    }
  }
}

TEST(Norb44RigConsole, AuxWithoutAUnitOrWithoutASendAddsNothing) {
  // Aux on by the flag alone: an empty fxx returns silence, a send of 0
  // feeds the unit silence.
  const std::pair<bool, float> cases[] = {{false, 1.0f}, {true, 0.0f}};
  for (const auto& [unit, send] : cases) {
    RigConsole console;
    if (unit) console.bank.set("fxx.slot1", kRigUtil1Number);
    const ConsoleFeed feed = console.feed(true, false, send);
    console.render(&feed);
    EXPECT_LT(console.ratio_error(1.0), 1e-6) << unit;
  }
}

TEST(Norb44RigConsole, PreparingRunningAndTheConsoleMakeNoHeapCalls) {
  RigConsole console;
  console.bank.set("fxa.slot1", kRigConvNumber);
  console.bank.set("fxx.slot1", kRigUtil1Number);
  console.bank.set("fxm.slot1", kRigUtil2Number);
  const ConsoleFeed feed = console.feed(true, true, 0.5f);
  console.render(&feed);  // the first block takes the console's stage

  Norb44Rig& rig = *console.rig;
  pellam::FxUnitPtr first = build_conv_unit(rig_impulse(1.0f), kRigRate);
  pellam::FxUnitPtr second = build_conv_unit(rig_impulse(0.5f), kRigRate);
  std::vector<float> bus_left(kRigBlock, 0.1f);
  std::vector<float> bus_right(kRigBlock, 0.1f);
  const std::array<std::span<const float>, 4> spans{console.parts[0], console.parts[1], console.parts[2],
                                                    console.parts[3]};
  std::size_t calls = 0;
  {
    test::CountedHeapCalls heap;
    set_conv_material(rig, rig_hash(1), std::move(first));
    set_conv_material(rig, rig_hash(2), std::move(second));  // pending behind the crossfade
    for (int block = 0; block < 3; ++block) {
      const pellam::FxContext context = norb44_rack_context(rig, console.bank.values, 120.0);
      norb44_run_part_rack(rig, 0, console.bank.view(), context, bus_left, bus_right, 1.0, 1.0);
      norb44_console_render(console.state, console.design, console.settings, spans, kRigBlock, 0.0f,
                            console.left, console.right, &feed, &rig);
    }
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_FALSE(rig.pending_conv);  // placed once the first fade ended
  EXPECT_GT(rig.retired.size(), 0u);
}

}  // namespace
}  // namespace engine
