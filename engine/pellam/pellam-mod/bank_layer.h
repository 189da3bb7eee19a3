#pragma once
// An override layer over the parameter bank: modulation never changes a
// row's stored value but writes the modulated value here, where NaN means
// "not set, read further down". The plan owns one sound-wide layer, every
// voice one of its own. The lists are reserved when the layer is built, so
// writing and clearing during a control period allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellam {

// Modulation runs once every this many samples; sample-accurate rows take
// one value per sample of the period.
inline constexpr std::size_t kControlPeriod = 16;
using ControlLanes = std::array<float, kControlPeriod>;
// A period's values in 64 bits, as the series are worked per lane.
using SeriesLanes = std::array<double, kControlPeriod>;

// More than the targets a plan can have (71), so the lists never fill up in
// a period of a well-formed plan.
inline constexpr std::size_t kLayerListCapacity = 78;
inline constexpr std::size_t kLayerSpreadCount = 8;

struct LayerSpread {
  float value = 0.0f;
  std::uint16_t row = 0;
};

struct BankLayer {
  // One per table row; NaN unset.
  std::vector<float> values;
  // Rows holding a value, so that a clear touches only those.
  std::vector<std::uint16_t> touched;
  // Rows that received sample-accurate values this period, with their lanes
  // in the same order.
  std::vector<std::uint16_t> sample_rows;
  std::vector<ControlLanes> sample_values;
  // The unison spreads of this period.
  std::array<LayerSpread, kLayerSpreadCount> spread{};
  std::uint64_t spread_count = 0;

  // Every row unset, the lists empty with their capacities reserved. Builds
  // allocate: off the audio thread.
  explicit BankLayer(std::size_t row_count);
  BankLayer() : BankLayer(0) {}
  // A copy would not keep the reserved capacities; layers move. Assigning
  // one over another keeps the storage the target has, and allocates
  // nothing while that holds the source's lists.
  BankLayer(const BankLayer&) = delete;
  BankLayer& operator=(const BankLayer&) = default;
  BankLayer(BankLayer&&) noexcept = default;
  BankLayer& operator=(BankLayer&&) noexcept = default;

  // Unsets the rows written since the last clear and empties the lists.
  void clear();

  // Sets a row's value; a row at or past the layer's length is ignored.
  // False when the value was not stored.
  bool write(std::uint16_t row, float value);
  // A sample-accurate row: its lanes are listed and lane 0 is the row's
  // value. Ignored for a row past the layer's length.
  void write_samples(std::uint16_t row, const ControlLanes& lanes);
  // A unison spread; past the eighth in a period it is dropped.
  void add_spread(std::uint16_t row, float value);
};

}  // namespace pellam
