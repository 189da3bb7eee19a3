#include "engine/pellam/pellam-filters/filter_unit.h"

#include <gtest/gtest.h>

#include <array>

namespace pellam {
namespace {

TEST(FilterFactory, UnknownCodesGiveAUnitThatLeavesTheBufferAndCostsNothing) {
  for (const std::uint8_t type : {std::uint8_t{18}, std::uint8_t{255}}) {
    const FilterUnitPtr unit = make_filter_unit(type, 48000.0f);
    std::array<float, 4> buffer{1.0f, -0.5f, 0.25f, 0.0f};
    unit->process(buffer, std::nullopt);
    EXPECT_EQ(buffer, (std::array<float, 4>{1.0f, -0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(unit->take_event_count(), 0u);
    EXPECT_EQ(unit->cost(0), 0.0f);
  }
}

}  // namespace
}  // namespace pellam
