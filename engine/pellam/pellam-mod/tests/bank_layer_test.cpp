/*
 * Checks how a layer collects modulated row values: NaN marks an unset row, the touched list
 * records what a clear must reset, and sample-accurate rows also store a full set of lanes. Each
 * test fills a layer, compares its values and lists, then clears it and looks for leftovers.
 * Storage is bounded, so some tests go past the row count or the list capacity and expect the
 * surplus to be dropped.
 */
#include "engine/pellam/pellam-mod/bank_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>

namespace pellam {
namespace {

// Lane i holds start + i, so a swapped or shifted lane shows up in a comparison.
ControlLanes layer_test_ramp(float start) {
  ControlLanes lanes{};
  for (std::size_t i = 0; i < lanes.size(); ++i) lanes[i] = start + static_cast<float>(i);
  return lanes;
}

TEST(BankLayer, ANewLayerIsUnsetAndAClearUnsetsExactlyTheWrittenRows) {
  BankLayer layer(10);
  ASSERT_EQ(layer.values.size(), 10u);
  for (const float value : layer.values) EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(layer.touched.empty());
  EXPECT_EQ(layer.spread_count, 0u);
  for (const std::size_t capacity : {layer.touched.capacity(), layer.sample_rows.capacity(),
                                     layer.sample_values.capacity()}) {
    // The room must exist from construction on, so that later writes need not grow the lists.
    EXPECT_GE(capacity, kLayerListCapacity);
  }

  layer.write(3, 0.25f);
  layer.write(7, -2.0f);
  layer.write(3, 0.5f);  // a second write replaces the value and is cleared once
  EXPECT_EQ(layer.values[3], 0.5f);
  EXPECT_EQ(layer.values[7], -2.0f);
  EXPECT_EQ(layer.touched.size(), 2u);

  // Rows at or past the length are neither written nor listed.
  layer.write(10, 1.0f);
  layer.write(0xFFFF, 1.0f);
  layer.write_samples(12, layer_test_ramp(1.0f));
  EXPECT_EQ(layer.touched.size(), 2u);
  EXPECT_TRUE(layer.sample_rows.empty());

  layer.clear();
  for (const float value : layer.values) EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(layer.touched.empty());

  // The layer takes values again after a clear.
  layer.write(7, 4.0f);
  EXPECT_EQ(layer.values[7], 4.0f);
  EXPECT_EQ(layer.touched.size(), 1u);
}

TEST(BankLayer, SampleAccurateRowsListTheirLanesInOrderAndSetLaneZero) {
  BankLayer layer(8);
  layer.write_samples(5, layer_test_ramp(10.0f));
  layer.write_samples(2, layer_test_ramp(-3.0f));

  ASSERT_EQ(layer.sample_rows.size(), 2u);
  ASSERT_EQ(layer.sample_values.size(), 2u);
  EXPECT_EQ(layer.sample_rows[0], 5u);
  EXPECT_EQ(layer.sample_rows[1], 2u);
  EXPECT_EQ(layer.sample_values[0], layer_test_ramp(10.0f));
  EXPECT_EQ(layer.sample_values[1], layer_test_ramp(-3.0f));
  // Lane 0 doubles as the row's plain value: the ramp from 10 leaves 10 in values[5].
  EXPECT_EQ(layer.values[5], 10.0f);
  EXPECT_EQ(layer.values[2], -3.0f);

  layer.clear();
  EXPECT_TRUE(layer.sample_rows.empty());
  EXPECT_TRUE(layer.sample_values.empty());
  EXPECT_TRUE(std::isnan(layer.values[5]));
  EXPECT_TRUE(std::isnan(layer.values[2]));
}

TEST(BankLayer, SpreadsPastTheEighthAreDroppedUntilTheNextClear) {
  BankLayer layer(4);
  // Rows 0 to 10 are offered; 0 to 7 are kept in order and the last three are dropped.
  for (std::uint16_t n = 0; n < 11; ++n) layer.add_spread(n, static_cast<float>(n) * 0.5f);
  ASSERT_EQ(layer.spread_count, kLayerSpreadCount);
  for (std::uint16_t n = 0; n < kLayerSpreadCount; ++n) {
    EXPECT_EQ(layer.spread[n].row, n);
    EXPECT_EQ(layer.spread[n].value, static_cast<float>(n) * 0.5f);
  }

  layer.clear();
  EXPECT_EQ(layer.spread_count, 0u);
  layer.add_spread(3, 9.0f);
  EXPECT_EQ(layer.spread_count, 1u);
  EXPECT_EQ(layer.spread[0].row, 3u);
  EXPECT_EQ(layer.spread[0].value, 9.0f);
}

// More rows than the lists hold in one period cannot come from a plan; the
// layer must still neither grow nor keep a value that no clear would reset.
TEST(BankLayer, FullListsRefuseFurtherRowsWithoutGrowingOrLeavingValuesBehind) {
  constexpr std::size_t kRows = 100;
  BankLayer layer(kRows);
  const std::size_t touched_capacity = layer.touched.capacity();
  const std::size_t sample_capacity = layer.sample_rows.capacity();
  for (std::uint16_t row = 0; row < kRows; ++row) layer.write_samples(row, layer_test_ramp(row));

  EXPECT_EQ(layer.touched.capacity(), touched_capacity);
  EXPECT_EQ(layer.sample_rows.capacity(), sample_capacity);
  // The list must be completely full, which needs kRows to be at least its capacity; a larger
  // capacity calls for more rows here.
  EXPECT_EQ(layer.touched.size(), touched_capacity);
  EXPECT_LE(layer.sample_rows.size(), sample_capacity);
  // The two sample lists run in parallel, entry i of one belonging to entry i of the other.
  EXPECT_EQ(layer.sample_rows.size(), layer.sample_values.size());

  layer.clear();
  // A value stored without a touched entry would survive the clear and fail here.
  for (const float value : layer.values) EXPECT_TRUE(std::isnan(value));
}

}  // namespace
}  // namespace pellam
