#include "engine/pellam/pellam-filters/filter_unit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-filters/tests/filter_test_signals.h"

namespace pellam {
namespace {

constexpr std::uint8_t kFactoryDrawnType = 16;

// Every code a unit can be asked for: the 18 types and two unknown ones.
std::vector<std::uint8_t> factory_every_code() {
  std::vector<std::uint8_t> codes;
  for (std::uint8_t type = 0; type < kFilterTypeCount; ++type) codes.push_back(type);
  codes.push_back(18);
  codes.push_back(255);
  return codes;
}

std::vector<float> factory_processed(FilterUnit& unit, std::vector<float> buffer) {
  unit.process(buffer, std::nullopt);
  return buffer;
}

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

// The cost of each type at tiers 0, 1 and 2 under a variant: the circuit
// models by mode (not scaled by the tier), the others by type and, for the
// clean ones, by slope, times the oversampling factor.
struct FilterCostRow {
  std::uint8_t type;
  float variant;
  std::array<float, 3> cost;
};

constexpr float kCostNan = std::numeric_limits<float>::quiet_NaN();

constexpr FilterCostRow kFilterCostRows[] = {
    // Ladder: four-pole and, from 0.5, two-pole cost the same.
    {0, 0.0f, {77, 236, 561}},
    {0, 0.7f, {77, 236, 561}},
    // Cascade: modes at 0.25, 0.5 and 0.75.
    {1, 0.0f, {47, 105, 312}},
    {1, 0.25f, {33, 69, 138}},
    {1, 0.5f, {47, 105, 312}},
    {1, 0.75f, {33, 69, 138}},
    {1, 1.0f, {33, 69, 138}},
    {2, 0.0f, {61, 260, 652}},
    {2, 1.0f, {61, 260, 652}},
    // Sallen-Key: low-pass below 0.5, high-pass from it.
    {3, 0.49f, {27, 61, 131}},
    {3, 0.5f, {19, 61, 130}},
    {4, 0.0f, {25, 92, 188}},
    {4, 0.6f, {25, 92, 188}},
    // OTA: mode 0 apart, modes 1 to 3 alike; 1.0 is mode 3.
    {5, 0.0f, {46, 140, 308}},
    {5, 0.25f, {23, 88, 180}},
    {5, 0.6f, {23, 88, 180}},
    {5, 1.0f, {23, 88, 180}},
    // Clean: doubled at 24 dB from 0.5; the Peak never runs at 24 dB.
    {6, 0.0f, {6, 12, 24}},
    {6, 0.49f, {6, 12, 24}},
    {6, 0.5f, {12, 24, 48}},
    {6, kCostNan, {6, 12, 24}},
    {7, 0.0f, {8, 16, 32}},
    {7, 1.0f, {16, 32, 64}},
    {8, 0.0f, {6, 12, 24}},
    {8, 0.75f, {12, 24, 48}},
    {9, 0.25f, {7, 14, 28}},
    {9, 0.5f, {14, 28, 56}},
    {10, 0.0f, {7, 14, 28}},
    {10, 1.0f, {7, 14, 28}},
    {11, 0.0f, {8, 16, 32}},
    {11, 0.5f, {16, 32, 64}},
    // Creative.
    {12, 0.5f, {6, 12, 24}},
    {13, 0.5f, {21, 42, 84}},
    // Phaser: 2 x stages + 1, stages 1 to 6 by variant.
    {14, 0.0f, {3, 6, 12}},
    {14, 0.25f, {5, 10, 20}},
    {14, 0.49f, {7, 14, 28}},
    {14, 0.5f, {9, 18, 36}},
    {14, 0.75f, {11, 22, 44}},
    {14, 1.0f, {13, 26, 52}},
    {14, kCostNan, {3, 6, 12}},
    {15, 0.7f, {3, 6, 12}},
    {16, 1.0f, {66, 132, 264}},
    {17, 0.5f, {42, 84, 168}},
    {18, 0.5f, {0, 0, 0}},
    {255, 0.5f, {0, 0, 0}},
};

void expect_cost_row(const FilterCostRow& row) {
  const FilterUnitPtr unit = make_filter_unit(row.type, 48000.0f);
  FilterSettings settings = factory_filter_settings(48000.0f);
  settings.variant = row.variant;
  unit->configure(settings);
  for (std::uint8_t tier = 0; tier < 3; ++tier) {
    EXPECT_EQ(unit->cost(tier), row.cost[tier]) << "type " << int{row.type} << " variant " << row.variant << " tier "
                                                << int{tier};
  }
  // Only the circuit table stops at three columns; the rest read any higher
  // tier as 2.
  if (row.type >= 6) {
    for (const std::uint8_t tier : {std::uint8_t{3}, std::uint8_t{7}, std::uint8_t{255}}) {
      EXPECT_EQ(unit->cost(tier), row.cost[2]) << "type " << int{row.type} << " tier " << int{tier};
    }
  }
}

TEST(FilterFactory, CostTableOfTheCleanTypes) {
  for (const FilterCostRow& row : kFilterCostRows) {
    if (row.type >= 6 && row.type <= 11) expect_cost_row(row);
  }
}

TEST(FilterFactory, CostTableOfEveryFamily) {
  for (const FilterCostRow& row : kFilterCostRows) expect_cost_row(row);
}

// A unit fresh from the factory behaves as one configured with the factory
// settings; a rate not above 0 builds it at 48 kHz.
TEST(FilterFactory, NewUnitsStartFromTheFactorySettings) {
  const std::vector<float> input = test::filter_test_noise(512);
  for (const std::uint8_t type : factory_every_code()) {
    // The creative types other than Drawn keep their built state until their
    // holder's first configure.
    const bool waits_for_holder = type >= 12 && type <= 17 && type != kFactoryDrawnType;
    for (const float rate : {44100.0f, 96000.0f}) {
      if (waits_for_holder) break;
      const FilterUnitPtr fresh = make_filter_unit(type, rate);
      const FilterUnitPtr configured = make_filter_unit(type, rate);
      configured->configure(factory_filter_settings(rate));
      EXPECT_EQ(factory_processed(*fresh, input), factory_processed(*configured, input)) << int{type} << " at " << rate;
    }
    const FilterUnitPtr without_rate = make_filter_unit(type, 0.0f);
    const FilterUnitPtr at_48k = make_filter_unit(type, 48000.0f);
    EXPECT_EQ(factory_processed(*without_rate, input), factory_processed(*at_48k, input))
        << int{type} << " without a rate";
  }
}

TEST(FilterFactory, TakingTheEventCountClearsIt) {
  std::vector<float> loud = test::filter_test_noise(2048);
  for (float& v : loud) v *= 8.0f;
  for (const std::uint8_t type : factory_every_code()) {
    const FilterUnitPtr unit = make_filter_unit(type, 48000.0f);
    FilterSettings settings = factory_filter_settings(48000.0f);
    settings.max_iterations = 1;
    settings.tolerance = 1e-9f;
    settings.resonance = 1.0f;
    settings.drive = 1.0f;
    unit->configure(settings);
    factory_processed(*unit, loud);
    unit->take_event_count();
    EXPECT_EQ(unit->take_event_count(), 0u) << int{type};
  }
}

TEST(FilterFactory, OnlyTheDrawnTypeReadsACurve) {
  const std::vector<float> input = test::filter_test_noise(512);
  std::vector<float> curve(80);
  for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = i % 3 == 0 ? 0.0f : 1.0f;
  curve[5] = kCostNan;
  for (const std::uint8_t type : factory_every_code()) {
    if (type == kFactoryDrawnType) continue;
    const FilterUnitPtr plain = make_filter_unit(type, 48000.0f);
    const FilterUnitPtr shown = make_filter_unit(type, 48000.0f);
    shown->set_curve(curve);
    shown->set_curve(std::span<const float>(curve).first(64));
    EXPECT_EQ(factory_processed(*plain, input), factory_processed(*shown, input)) << int{type};
  }
}

}  // namespace
}  // namespace pellam
