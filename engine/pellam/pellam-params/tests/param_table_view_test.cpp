/*
 * Checks RowTableView on five hand-built rows, small enough to know every index by heart. The
 * fixture pushes them through a RowBuilder and keeps the resulting vector, and each test lays its
 * own view over it to check lookup, narrowing to float and the counting of labels.
 */
#include "engine/pellam/pellam-params/param_table_view.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace pellam {
namespace {

class RowTableViewTest : public ::testing::Test {
 protected:
  static constexpr std::array<std::string_view, 3> kSlotLabels = {"Empty", "EQ", "Reverb"};

  // The push order gives the indexes used below: 0 zone.mode, 1 a.lay.vol, 2 b.lay.vol, 3
  // fxa.slot1, 4 fxa.on.
  RowTableViewTest() {
    RowBuilder builder;
    builder.section = "Layers";
    ParamRow mode = make_param_row("zone.mode", "layer mode", RowKind::Choice, ValueDisplay::Choice);
    mode.max = 4.0;
    mode.positions = 5;
    mode.flags = param_flags::kChoiceRow | param_flags::kNotAutomated;
    push_param_row(builder, mode);

    ParamRow level = make_param_row("lay.vol", "level", RowKind::Continuous, ValueDisplay::Decibel);
    level.min = -144.0;
    level.max = 6.0;
    level.default_value = 0.35;
    level.law = ParamLaw::Decibel;
    level.blend = 2;
    level.flags = param_flags::kLevelPitch;
    // The builder's scope supplies the key prefix, so one and the same row pushed twice becomes
    // a.lay.vol and b.lay.vol.
    builder.scope = kScopeLayerA;
    push_param_row(builder, level);
    builder.scope = kScopeLayerB;
    push_param_row(builder, level);

    // The scope stays until it is changed. Without this line the rack rows would get the layer B
    // prefix too.
    builder.scope = kScopeSound;
    ParamRow slot = make_param_row("fxa.slot1", "slot 1", RowKind::Choice, ValueDisplay::Choice);
    slot.max = 31.0;
    slot.positions = 32;
    // Three labels for 32 positions, so that the two counts cannot be mistaken for each other.
    slot.choices.assign(kSlotLabels.begin(), kSlotLabels.end());
    push_param_row(builder, slot);

    push_param_row(builder, make_param_row("fxa.on", "on", RowKind::Toggle, ValueDisplay::Toggle));
    rows = std::move(builder.rows);
  }

  std::vector<ParamRow> rows;
};

TEST_F(RowTableViewTest, FindMatchesWholeKeysOnly) {
  const RowTableView view(rows);
  EXPECT_EQ(view.len(), 5u);
  EXPECT_EQ(view.find("zone.mode"), 0);
  EXPECT_EQ(view.find("a.lay.vol"), 1);
  EXPECT_EQ(view.find("b.lay.vol"), 2);
  EXPECT_EQ(view.find("fxa.on"), 4);
  // In turn: no layer prefix, too short, too long, wrong case, empty, and a layer key cut by one
  // letter.
  for (std::string_view missing : {"lay.vol", "zone.mod", "zone.modes", "Zone.mode", "", "a.lay.vo"}) {
    EXPECT_FALSE(view.find(missing).has_value()) << missing;
  }
  EXPECT_EQ(view.key(2), "b.lay.vol");
}

TEST_F(RowTableViewTest, FindGivesTheFirstOfEqualKeys) {
  // Added before the view is made, because push_back may move the vector's storage.
  rows.push_back(rows[0]);
  const RowTableView view(rows);
  EXPECT_EQ(view.find("zone.mode"), 0);
}

TEST_F(RowTableViewTest, AttributesNarrowToTheirWidths) {
  const RowTableView view(rows);
  const auto [min, max] = view.range(1);
  EXPECT_EQ(min, -144.0f);
  EXPECT_EQ(max, 6.0f);
  // The row keeps 0.35 as a double, which differs from 0.35f; the two are equal only once the view
  // has narrowed it to float.
  EXPECT_EQ(view.default_value(1), 0.35f);
  EXPECT_EQ(view.law(1), ParamLaw::Decibel);
  EXPECT_EQ(view.blend(1), 2);
  EXPECT_EQ(view.flags(0), param_flags::kChoiceRow | param_flags::kNotAutomated);
  EXPECT_EQ(view.range(0), (std::pair<float, float>{0.0f, 4.0f}));
}

TEST_F(RowTableViewTest, ChoiceCountCountsLabelsNotPositions) {
  const RowTableView view(rows);
  EXPECT_EQ(view.choice_count(3), 3);
  EXPECT_EQ(view.choice_count(0), 0);  // a choice row built without labels
  EXPECT_EQ(view.choice_count(1), 0);
  EXPECT_EQ(view.choice_count(4), 0);
}

TEST(RowTableView, EmptyTableFindsNothing) {
  const RowTableView view(std::span<const ParamRow>{});
  EXPECT_EQ(view.len(), 0u);
  EXPECT_FALSE(view.find("zone.mode").has_value());
}

}  // namespace
}  // namespace pellam
