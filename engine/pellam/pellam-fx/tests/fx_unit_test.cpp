/*
 * Checks that unit parameters resolve to the right table rows and that the factory turns a place
 * number into a working unit. The tests share a bank filled with the table's defaults, some
 * overwrite a slot found by name, and the result is read back through a BankView, either by a
 * bound reference or by a unit's process call.
 */
#include "engine/pellam/pellam-fx/fx_unit.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// The bank is indexed by slot, as the table is. The counter has 16 bits, so the loop ends only
// while the table has at most 65535 rows.
std::vector<float> fx_unit_default_bank() {
  std::vector<float> bank(param_table_view().len());
  for (std::uint16_t slot = 0; slot < bank.size(); ++slot) bank[slot] = param_table_view().default_value(slot);
  return bank;
}

TEST(BindUnitParam, FindsThePlacesRowOrFallsBackToTheLiteral) {
  const ParamTableView& table = param_table_view();
  const ParamRef found = bind_unit_param(table, "util2", "width", 0.25f);
  EXPECT_EQ(found.tag, RefTag::Slot);
  EXPECT_EQ(found.slot, *table.find("util2.width"));
  // A row that is found brings its own default along; the caller's 0.25 is dropped.
  EXPECT_EQ(found.literal, table.default_value(found.slot));

  std::vector<float> bank = fx_unit_default_bank();
  bank[found.slot] = 1.75f;
  EXPECT_EQ(found.read(BankView{bank, {}}), 1.75f);

  for (const auto& [unit, param] : {std::pair{"util2", "nope"}, std::pair{"util9", "width"}, std::pair{"", ""}}) {
    const ParamRef missing = bind_unit_param(table, unit, param, 0.25f);
    EXPECT_EQ(missing.tag, RefTag::Literal) << unit << "." << param;
    // Without a row the bank plays no part and the caller's literal comes back.
    EXPECT_EQ(missing.read(BankView{bank, {}}), 0.25f);
  }
}

TEST(MakeFxUnit, UtilityPlacesBindTheirOwnRows) {
  std::vector<float> bank = fx_unit_default_bank();
  bank[*param_table_view().find("util1.width")] = 0.0f;
  bank[*param_table_view().find("util2.pan")] = -1.0f;
  // Place 23 reads util1: width 0 folds both sides to their mean, (1 - 0.5) / 2 = 0.25. Place 24
  // reads util2: pan -1 keeps the left at 1 and silences the right.
  const struct {
    std::size_t index;
    float want_l;
    float want_r;
  } cases[] = {{23, 0.25f, 0.25f}, {24, 1.0f, 0.0f}};
  for (const auto& c : cases) {
    const FxUnitPtr unit = make_fx_unit(c.index, param_table_view(), 48000.0f, 0, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->kind(), static_cast<std::uint8_t>(FxKind::Utility));
    std::vector<float> left{1.0f, 1.0f};
    std::vector<float> right{-0.5f, -0.5f};
    unit->process(BankView{bank, {}}, FxContext{}, left, right);
    EXPECT_FLOAT_EQ(left[1], c.want_l) << c.index;
    EXPECT_FLOAT_EQ(right[1], c.want_r) << c.index;
  }
}

TEST(MakeFxUnit, PlacesPastTheLastGiveAnEmptyUtility) {
  const std::vector<float> bank = fx_unit_default_bank();
  for (const std::size_t index : {std::size_t{25}, std::size_t{1000}}) {
    const FxUnitPtr unit = make_fx_unit(index, param_table_view(), 48000.0f, 0, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(dynamic_cast<const EmptyUnit*>(unit.get()), nullptr);
    EXPECT_EQ(unit->kind(), 16);
    std::vector<float> left{0.3f};
    std::vector<float> right{-0.3f};
    unit->process(BankView{bank, {}}, FxContext{}, left, right);
    EXPECT_EQ(left[0], 0.3f);
    EXPECT_EQ(right[0], -0.3f);
    EXPECT_EQ(unit->tail_len(BankView{bank, {}}, FxContext{}), 0u);
    EXPECT_TRUE(unit->is_idle());
    EXPECT_EQ(unit->cost(BankView{bank, {}}), 0.0f);
    EXPECT_FALSE(unit->settings_document(BankView{bank, {}}).has_value());
  }
}

}  // namespace
}  // namespace pellam
