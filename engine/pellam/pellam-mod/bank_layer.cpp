#include "engine/pellam/pellam-mod/bank_layer.h"

#include <cmath>
#include <limits>

namespace pellam {

BankLayer::BankLayer(std::size_t row_count) : values(row_count, std::numeric_limits<float>::quiet_NaN()) {
  touched.reserve(kLayerListCapacity);
  sample_rows.reserve(kLayerListCapacity);
  sample_values.reserve(kLayerListCapacity);
}

void BankLayer::clear() {
  constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
  for (const std::uint16_t row : touched) {
    if (row < values.size()) values[row] = kUnset;
  }
  touched.clear();
  sample_rows.clear();
  sample_values.clear();
  spread_count = 0;
}

bool BankLayer::write(std::uint16_t row, float value) {
  if (row >= values.size()) return false;
  // A row that holds a value is listed already (clear unsets every listed
  // row), so listing it again would only fill the list; a full list refuses
  // the value rather than leave one behind that no clear would reset, or grow
  // on the audio thread.
  if (std::isnan(values[row])) {
    if (touched.size() == touched.capacity()) return false;
    touched.push_back(row);
  }
  values[row] = value;
  return true;
}

void BankLayer::write_samples(std::uint16_t row, const ControlLanes& lanes) {
  if (!write(row, lanes[0])) return;
  if (sample_rows.size() < sample_rows.capacity() && sample_values.size() < sample_values.capacity()) {
    sample_rows.push_back(row);
    sample_values.push_back(lanes);
  }
}

void BankLayer::add_spread(std::uint16_t row, float value) {
  if (spread_count >= spread.size()) return;
  spread[spread_count] = LayerSpread{value, row};
  ++spread_count;
}

}  // namespace pellam
