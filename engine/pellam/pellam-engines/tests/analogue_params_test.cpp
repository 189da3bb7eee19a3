/*
 * Checks the path from named parameter rows to the record the analogue engine plays. Binding turns
 * a part and a source number into table slots, or into nothing when a row can't be used; resolving
 * then reads those slots from a bank with an override layer on top, rounds, clamps and filters
 * what it finds, and returns the record. The binding tests work on the table alone. The resolve
 * tests share a fixture whose bank and layer they edit before resolving, and the last one plays
 * the resolved record through an engine.
 */
#include "engine/pellam/pellam-engines/analogue_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/tests/past_end_table.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::analogue_params_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A key that isn't found fails the test but still yields slot 0, so the remaining comparisons run.
std::uint16_t slot_of(std::string_view key) {
  const std::optional<std::uint16_t> slot = param_table_view().find(key);
  EXPECT_TRUE(slot.has_value()) << key;
  return slot.value_or(0);
}

TEST(AnalogueRows, BindsTheNineRowsOfEachSourceOfEitherPart) {
  const ParamTableView& table = param_table_view();
  // Part 0 selects the "a" rows; 1 and 7 both have to land on "b".
  for (const std::uint8_t part : {0, 1, 7}) {
    const std::string letter = part == 0 ? "a" : "b";
    for (std::uint8_t n = 1; n <= 3; ++n) {
      const std::optional<AnalogueRows> rows = bind_analogue_rows(table, part, n);
      ASSERT_TRUE(rows.has_value()) << letter << n;
      const std::string source = letter + ".an" + std::to_string(n) + ".";
      EXPECT_EQ(rows->model, slot_of(source + "model"));
      EXPECT_EQ(rows->subshape, slot_of(source + "subshape"));
      EXPECT_EQ(rows->wave, slot_of(source + "wave"));
      EXPECT_EQ(rows->pw, slot_of(source + "pw"));
      EXPECT_EQ(rows->sublvl, slot_of(source + "sublvl"));
      EXPECT_EQ(rows->mdetune, slot_of(source + "mdetune"));
      // The analogue amount belongs to the part, so its three sources bind the same slot; concert
      // pitch and quality are shared by both parts.
      EXPECT_EQ(rows->ana_amt, slot_of(letter + ".ana.amt"));
      EXPECT_EQ(rows->a4, slot_of("tun.a4"));
      EXPECT_EQ(rows->quality, slot_of("out.quality"));
      // The choice counts set the highest position a resolved choice can take: 3 models end at 2,
      // 6 sub shapes at 5.
      EXPECT_EQ(rows->model_choices, 3);
      EXPECT_EQ(rows->subshape_choices, 6);
    }
  }
  EXPECT_FALSE(bind_analogue_rows(table, 0, 4).has_value());
}

TEST(AnalogueRows, AMissingRowOrASlotPastTheTableLeavesTheSourceUnbound) {
  // One shared row is removed from a local copy. The source's own rows are still there, yet the
  // whole binding has to fail.
  std::vector<ParamRow> rows = param_table();
  std::erase_if(rows, [](const ParamRow& row) { return row.key == "tun.a4"; });
  EXPECT_FALSE(bind_analogue_rows(RowTableView(rows), 0, 1).has_value());

  // A view whose finds answer slots it does not count among its rows: the
  // bank sized by it would not hold them.
  const AnalogueRows bound = *bind_analogue_rows(param_table_view(), 0, 1);
  // The highest bound slot marks the boundary. If it were 40, a table of 40 rows would end at slot
  // 39 and be refused, while 41 rows is the shortest that holds it.
  const std::uint16_t last = std::max({bound.model, bound.wave, bound.pw, bound.sublvl, bound.subshape, bound.mdetune,
                                       bound.ana_amt, bound.a4, bound.quality});
  EXPECT_FALSE(bind_analogue_rows(test::PatchedTable::shortened(last), 0, 1).has_value());
  EXPECT_TRUE(bind_analogue_rows(test::PatchedTable::shortened(last + 1u), 0, 1).has_value());
}

// A bank at the table's defaults with one override layer over it.
class AnalogueResolve : public ::testing::Test {
 protected:
  // The bank is filled in slot order, so a bound slot indexes it directly. Dereferencing the
  // binding needs part 1, source 2 to exist in the table.
  AnalogueResolve() : rows(*bind_analogue_rows(param_table_view(), 1, 2)) {
    for (std::uint16_t slot = 0; slot < param_table_view().len(); ++slot) {
      bank.push_back(param_table_view().default_value(slot));
    }
    // NaN marks a slot without an override, so this layer starts out fully transparent.
    layer.assign(bank.size(), kNaN);
  }
  // Reads the bank and layer as they stand at the call. The fixed arguments are the unison count
  // and the two spreads, which should reach the record unchanged.
  AnalogueParams resolve(std::array<ShapeLane, 2> shapes = {}) const {
    return resolve_source_params(rows, BankView{bank, layer}, shapes, 3, 0.25f, -0.5f);
  }

  AnalogueRows rows;
  std::vector<float> bank;
  std::vector<float> layer;
};

TEST_F(AnalogueResolve, RoundsChoicesAndClampsValues) {
  struct Case {
    std::string label;
    // A pointer to member, so a case can name its row before the fixture's slot numbers are known.
    std::uint16_t AnalogueRows::*slot;
    float value;
    std::function<void(const AnalogueParams&)> check;
  };
  using P = const AnalogueParams&;
  // Halves round up, also from an even number: 2.5 gives 3, where rounding to even would give 2.
  // Infinity clamps to the upper limit and is not treated as unset.
  const Case cases[] = {
      {"model 1.4 is DCO", &AnalogueRows::model, 1.4f, [](P p) { EXPECT_EQ(p.model, 1); }},
      {"model 1.5 is Multisaw", &AnalogueRows::model, 1.5f, [](P p) { EXPECT_EQ(p.model, 2); }},
      {"model 1.6 is Multisaw", &AnalogueRows::model, 1.6f, [](P p) { EXPECT_EQ(p.model, 2); }},
      {"model 7 is Multisaw", &AnalogueRows::model, 7.0f, [](P p) { EXPECT_EQ(p.model, 2); }},
      {"model -3 is Single", &AnalogueRows::model, -3.0f, [](P p) { EXPECT_EQ(p.model, 0); }},
      {"model 0.49 is Single", &AnalogueRows::model, 0.49f, [](P p) { EXPECT_EQ(p.model, 0); }},
      {"subshape 9 is 5", &AnalogueRows::subshape, 9.0f, [](P p) { EXPECT_EQ(p.subshape, 5); }},
      {"subshape 2.5 is 3", &AnalogueRows::subshape, 2.5f, [](P p) { EXPECT_EQ(p.subshape, 3); }},
      {"wave 1.2 is 1", &AnalogueRows::wave, 1.2f, [](P p) { EXPECT_EQ(p.wave, 1.0f); }},
      {"wave -0.1 is 0", &AnalogueRows::wave, -0.1f, [](P p) { EXPECT_EQ(p.wave, 0.0f); }},
      {"pw 0.9 is 0.5", &AnalogueRows::pw, 0.9f, [](P p) { EXPECT_EQ(p.pw, 0.5f); }},
      {"pw 0.01 is 0.05", &AnalogueRows::pw, 0.01f, [](P p) { EXPECT_EQ(p.pw, 0.05f); }},
      {"sub level 3 is 1", &AnalogueRows::sublvl, 3.0f, [](P p) { EXPECT_EQ(p.sublvl, 1.0f); }},
      {"detune 80 is 50", &AnalogueRows::mdetune, 80.0f, [](P p) { EXPECT_EQ(p.mdetune, 50.0f); }},
      {"a4 1000 is 600", &AnalogueRows::a4, 1000.0f, [](P p) { EXPECT_EQ(p.a4, 600.0f); }},
      {"a4 100 is 300", &AnalogueRows::a4, 100.0f, [](P p) { EXPECT_EQ(p.a4, 300.0f); }},
      {"analogue -1 is 0", &AnalogueRows::ana_amt, -1.0f, [](P p) { EXPECT_EQ(p.ana_amt, 0.0f); }},
      {"quality 7 is Render", &AnalogueRows::quality, 7.0f, [](P p) { EXPECT_EQ(p.quality, 2); }},
      {"quality 0.6 is Standard", &AnalogueRows::quality, 0.6f, [](P p) { EXPECT_EQ(p.quality, 1); }},
      {"quality -2 is Draft", &AnalogueRows::quality, -2.0f, [](P p) { EXPECT_EQ(p.quality, 0); }},
      {"infinite a4 is 600", &AnalogueRows::a4, std::numeric_limits<float>::infinity(),
       [](P p) { EXPECT_EQ(p.a4, 600.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Once in the bank, once as an override over the default.
    const std::uint16_t slot = rows.*c.slot;
    // Restoring the default before the layer is written means the second check can only pass
    // through the override, and the next case starts from an unchanged bank.
    const float saved = bank[slot];
    bank[slot] = c.value;
    c.check(resolve());
    bank[slot] = saved;
    layer[slot] = c.value;
    c.check(resolve());
    layer[slot] = kNaN;
  }
}

TEST_F(AnalogueResolve, NaNOverrideFallsBackToTheBank) {
  bank[rows.wave] = 0.7f;
  bank[rows.model] = 1.0f;
  layer[rows.wave] = kNaN;
  layer[rows.model] = kNaN;
  // The contrast to the two NaN slots: a number in the layer wins over the bank's default of 0.5.
  layer[rows.pw] = 0.2f;
  const AnalogueParams p = resolve();
  EXPECT_EQ(p.wave, 0.7f);
  EXPECT_EQ(p.model, 1);
  EXPECT_EQ(p.pw, 0.2f);
}

TEST_F(AnalogueResolve, DefaultsCarryTheVoicesValuesAndNoSegment) {
  const AnalogueParams p = resolve();
  EXPECT_EQ(p.model, 0);
  EXPECT_FLOAT_EQ(p.wave, 1.0f / 3.0f);
  EXPECT_EQ(p.pw, 0.5f);
  EXPECT_EQ(p.mdetune, 15.0f);
  EXPECT_EQ(p.a4, 440.0f);
  EXPECT_EQ(p.quality, 1);
  EXPECT_EQ(p.unison, 3);
  EXPECT_EQ(p.spread1, 0.25f);
  EXPECT_EQ(p.spread2, -0.5f);
  // Zero elapsed and length name no longer segment, so the engine glides across the block it
  // renders.
  EXPECT_EQ(p.elapsed, 0);
  EXPECT_EQ(p.length, 0);
}

TEST_F(AnalogueResolve, OnlyTheEnginesShapeKindsPass) {
  for (std::uint8_t kind = 0; kind <= 12; ++kind) {
    // The lane is switched on with nonzero mode and values, so a refused kind shows up as a reset
    // of each field: kind 0, mode 0, off 1 and zeroed values.
    ShapeLane lane{.mode = 1, .off = 0, .kind = kind};
    lane.values.fill(0.6f);
    const AnalogueParams p = resolve({lane, lane});
    const bool passes = kind >= 1 && kind <= 6;
    for (const ShapeLane* got : {&p.shape1, &p.shape2}) {
      EXPECT_EQ(got->kind, passes ? kind : 0) << int(kind);
      EXPECT_EQ(got->mode, passes ? 1u : 0u) << int(kind);
      EXPECT_EQ(got->off, passes ? 0 : 1) << int(kind);
      EXPECT_EQ(got->values[16], passes ? 0.6f : 0.0f) << int(kind);
    }
  }
}

// A bank shorter than the table it was bound against reads as unset where it
// ends: the choices fall to their first position, the values stay NaN and
// the engine plays its own defaults in their place.
TEST_F(AnalogueResolve, ShortBankGivesNaNsTheEnginePlaysThrough) {
  // Only slot 0 can still be read, and clearing the layer removes the overrides too.
  bank.assign(1, 0.0f);
  layer.clear();
  const AnalogueParams p = resolve();
  EXPECT_EQ(p.model, 0);
  EXPECT_EQ(p.subshape, 0);
  EXPECT_EQ(p.quality, 0);
  for (float value : {p.wave, p.pw, p.sublvl, p.mdetune, p.a4, p.ana_amt}) EXPECT_TRUE(std::isnan(value));

  for (const std::uint8_t model : {0, 1, 2}) {
    AnalogueParams record = p;
    record.model = model;
    // A new engine per model keeps smoothing and phase from one model out of the next.
    AnalogueEngine engine(48000.0f, 1, 0, 0);
    engine.note_on(0, SourceNote{.id = 3});
    std::array<float, 16> out{};
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) {
      engine.render(0, record, PitchLane{}, std::nullopt, out);
      for (float v : out) {
        // Needed before the peak is taken: std::max keeps the old peak when compared with NaN, so
        // a broken sample would go unnoticed.
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
      }
    }
    // The lower bound rules out silence, the upper one a runaway level.
    EXPECT_GT(peak, 0.3f) << int(model);
    EXPECT_LT(peak, 1.5f) << int(model);
  }
}

}  // namespace
}  // namespace pellam::analogue_params_test
