/*
 * Checks the finished table that param_table() and param_table_view() share with all callers: that
 * it exists once, where its blocks lie, and that its keys, ranges, labels and help texts hold
 * together. The Sound-wide rows come first, then layer A, layer B and the effect units. What
 * find() returns is both the bank slot and the index into param_table(), so the tests look a key
 * up in the view and read further fields from the row at that index.
 */
#include "engine/pellam/pellam-params/param_table.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pellam {
namespace {

// Where each block of the table starts; a row's index is its bank slot, so
// these are fixed for every saved Sound.
constexpr std::size_t kLayerAStart = 251;
// Each layer has 218 rows: 251 + 218 = 469, and 469 + 218 = 687.
constexpr std::size_t kLayerBStart = 469;
constexpr std::size_t kUnitStart = 687;
// The effect units take the remaining 436 rows, 687 to 1122.
constexpr std::size_t kRowCount = 1123;

// substr cuts its length at the end of the text, so a text shorter than the prefix compares
// unequal instead of being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// First in the file so that, run alone, it is the one that builds the table.
TEST(ParamTable, ConcurrentCallersShareOneTable) {
  constexpr int kThreads = 8;
  // Each thread writes only its own element, so the arrays need no lock. Null marks an element
  // that was never filled.
  std::array<const std::vector<ParamRow>*, kThreads> tables{};
  std::array<const ParamTableView*, kThreads> views{};
  // A spun start rather than std::latch, whose wait can miss its wake-up in
  // the Windows build's runtime and hang the test.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    // The rest is captured by reference and outlives them, as they are joined below.
    threads.emplace_back([&, i] {
      // Every thread counts itself down and then spins until all eight have arrived, so that the
      // first calls to param_table() overlap as closely as possible.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      tables[static_cast<std::size_t>(i)] = &param_table();
      views[static_cast<std::size_t>(i)] = &param_table_view();
    });
  }
  // The join has to come before the arrays are read: it makes the threads' writes visible here.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(tables[static_cast<std::size_t>(i)], &param_table());
    EXPECT_EQ(views[static_cast<std::size_t>(i)], &param_table_view());
  }
  EXPECT_EQ(param_table().size(), kRowCount);
}

TEST(ParamTable, BlocksSitAtTheirSlots) {
  const std::vector<ParamRow>& rows = param_table();
  ASSERT_EQ(rows.size(), kRowCount);
  const ParamTableView& view = param_table_view();
  EXPECT_EQ(view.len(), kRowCount);

  // Comparing the optional with a number also fails when the key is not found, so no separate
  // has_value() check is needed.
  EXPECT_EQ(view.find("zone.mode"), 0);
  EXPECT_EQ(view.find("mod.1.amount"), 138);
  EXPECT_EQ(view.find("tun.a4"), 227);
  EXPECT_EQ(view.find("fxx.ret"), 243);
  EXPECT_EQ(view.find("fxm.slot3"), kLayerAStart - 1);

  for (std::size_t i = 0; i < kLayerAStart; ++i) {
    EXPECT_EQ(split_layer_key(rows[i].key).first, kScopeSound) << rows[i].key;
  }
  for (std::size_t i = kLayerAStart; i < kLayerBStart; ++i) {
    const ParamRow& a = rows[i];
    // Row 251 is paired with 469 and row 468 with 686.
    const ParamRow& b = rows[i - kLayerAStart + kLayerBStart];
    // Fatal, so that the two characters cut off below are known to be the layer prefix.
    ASSERT_TRUE(starts_with(a.key, "a.")) << a.key;
    ASSERT_TRUE(starts_with(b.key, "b.")) << b.key;
    // Layer B repeats layer A row for row, so a layer's slot is the other's
    // plus a fixed distance.
    EXPECT_EQ(a.key.substr(2), b.key.substr(2));
    // The space after the letter matters: a test for "A" alone would also accept a group such as
    // "Aux rack".
    EXPECT_TRUE(a.group == "A" || starts_with(a.group, "A ")) << a.key << " " << a.group;
    EXPECT_TRUE(b.group == "B" || starts_with(b.group, "B ")) << b.key << " " << b.group;
  }
  EXPECT_TRUE(starts_with(rows[kUnitStart].key, "eq1.")) << rows[kUnitStart].key;
  EXPECT_TRUE(starts_with(rows[kRowCount - 1].key, "util2.")) << rows[kRowCount - 1].key;
  for (std::size_t i = kUnitStart; i < kRowCount; ++i) {
    EXPECT_EQ(split_layer_key(rows[i].key).first, kScopeSound) << rows[i].key;
  }
}

// A layer key without its prefix finds nothing, and neither does "zone.mod", which is only the
// start of zone.mode.
TEST(ParamTable, FindTellsLayersApartAndWantsTheWholeKey) {
  const ParamTableView& view = param_table_view();
  EXPECT_FALSE(view.find("f1.cut").has_value());
  EXPECT_FALSE(view.find("zone.mod").has_value());
  const auto a = view.find("a.f1.cut");
  const auto b = view.find("b.f1.cut");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_GE(*a, kLayerAStart);
  EXPECT_LT(*a, kLayerBStart);
  EXPECT_GE(*b, kLayerBStart);
  EXPECT_LT(*b, kUnitStart);
  // The distance is 218, the size of one layer block; adding it to a layer A slot gives the same
  // parameter on layer B.
  EXPECT_EQ(*b - *a, kLayerBStart - kLayerAStart);
}

TEST(ParamTable, KeysAreUniqueAndRowsKeepTheirInvariants) {
  const std::vector<ParamRow>& rows = param_table();
  std::set<std::string_view> keys;
  for (const ParamRow& row : rows) {
    // insert() reports false in second when the key is already there. The set holds views into the
    // table's own strings, which outlive it.
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
    switch (row.kind) {
      case RowKind::Continuous:
        EXPECT_LE(row.min, row.max) << row.key;
        break;
      case RowKind::Toggle:
        EXPECT_EQ(row.min, 0.0) << row.key;
        EXPECT_EQ(row.max, 1.0) << row.key;
        break;
      case RowKind::Choice:
        EXPECT_EQ(row.min, 0.0) << row.key;
        EXPECT_EQ(row.max, row.positions - 1.0) << row.key;
        // Fewer labels than positions is allowed, more is not: a label past the last position
        // could never be selected.
        EXPECT_LE(row.choices.size(), row.positions) << row.key;
        break;
    }
  }
}

// Rack slots reserve 32 values but name 26, so values 26 to 31 are in range without a label. Code
// that lists the choices has to use choice_count(), while code that clamps a value uses range().
TEST(ParamTable, RackSlotRowsHaveMoreValuesThanLabels) {
  const ParamTableView& view = param_table_view();
  const std::vector<ParamRow>& rows = param_table();
  for (std::string_view rack : {"fxa", "fxb", "fxx", "fxm"}) {
    for (char n : {'1', '2', '3'}) {
      const std::string key = std::string(rack) + ".slot" + n;
      const auto slot = view.find(key);
      ASSERT_TRUE(slot.has_value()) << key;
      EXPECT_EQ(view.choice_count(*slot), 26) << key;
      EXPECT_EQ(rows[*slot].positions, 32) << key;
      EXPECT_EQ(view.range(*slot), (std::pair<float, float>{0.0f, 31.0f})) << key;
    }
    const auto on = view.find(std::string(rack) + ".on");
    ASSERT_TRUE(on.has_value()) << rack;
    EXPECT_EQ(view.choice_count(*on), 0) << rack;
  }
  const auto ret = view.find("fxx.ret");
  ASSERT_TRUE(ret.has_value());
  EXPECT_EQ(view.choice_count(*ret), 0);
  EXPECT_EQ(view.range(*ret), (std::pair<float, float>{-144.0f, 6.0f}));
  // The return is the row right after the switch, ahead of the three slots.
  EXPECT_EQ(view.find("fxx.ret"), *view.find("fxx.on") + 1);
}

// Help texts are written once per family with {n} for the number, which comes from the key:
// b.f2.cut reads "Filter 2" and env.2.a reads "Mod 2". A number written out in the text stays as
// it is, so the tip for lfo.3.rate still says LFO 1.
TEST(ParamTable, HelpIsAttachedWithTheNumberFromTheKey) {
  const ParamTableView& view = param_table_view();
  const std::vector<ParamRow>& rows = param_table();
  const struct {
    std::string_view key;
    std::string_view help;
    std::string_view try_text;
  } cases[] = {
      {"b.f2.cut", "Where Filter 2 starts to cut, 20 Hz to 20.0 kHz.",
       "Drag LFO 1 onto the cutoff to hear it open and close."},
      {"lfo.3.rate", "How fast LFO 3 cycles when it is not synced to the tempo, 0.01 Hz to 100 Hz.",
       "Drag LFO 1 onto a cutoff and set 2.00 Hz for a wobble."},
      {"env.2.a", "How long Mod 2 takes to rise to its peak after a key goes down, 0 ms to 20.0 s.",
       "Send it to a cutoff and give it 4.00 s for a slow swell."},
      {"a.s2.sh1type", "The first shape on Source 2: Off, or a change to its tone such as Sync, Fold or Drive.",
       "Put Drive here at 30% for grit."},
      {"fxa.slot2", "What slot 2 of the Layer A rack holds: Empty or one of 25 effects; it cannot be automated.", ""},
      {"tun.a4", "Concert pitch for the note A, 415.0 to 466.0 Hz; 440.0 Hz is standard.", ""},
      {"a.lay.on", "Turns this layer on or off; a new Sound has Layer A on and Layer B off.",
       "Switch Layer B on to stack a second sound under the first."},
      // Effect-unit rows keep the help their builder gave them.
      {"util1.gain", "Level of the sound, minus infinity to +12.0 dB; 0.0 dB leaves it alone.",
       "Route an envelope to it for a volume swell."},
      {"delay2.tap3.ratio", "Where this tap reads along the loop, x0.125 to x4.00 of the time.",
       "Set taps to x0.50, x1.00 and x1.50 for a swing."},
  };
  for (const auto& c : cases) {
    const auto slot = view.find(c.key);
    ASSERT_TRUE(slot.has_value()) << c.key;
    EXPECT_EQ(rows[*slot].help, c.help) << c.key;
    EXPECT_EQ(rows[*slot].try_text, c.try_text) << c.key;
  }
  // Covers the rows not listed above: a {n} left in any text means its number was not filled in.
  for (const ParamRow& row : rows) {
    EXPECT_EQ(row.help.find("{n}"), std::string::npos) << row.key;
    EXPECT_EQ(row.try_text.find("{n}"), std::string::npos) << row.key;
  }
}

}  // namespace
}  // namespace pellam
