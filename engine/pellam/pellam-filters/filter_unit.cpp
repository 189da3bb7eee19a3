/*
 * Tests the code against rising upper bounds, so 12 to 17 reach the creative family and 18 upwards
 * a pass-through unit.
 */
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

FilterUnitPtr make_filter_unit(std::uint8_t type, float sample_rate) {
  if (type <= 5) return filter_unit_new(type, sample_rate);
  if (type <= 11) return make_clean_filter(type, sample_rate);
  if (type <= 17) return make_creative_filter(type, sample_rate);
  return std::make_unique<EmptyFilterUnit>();
}

}  // namespace pellam
