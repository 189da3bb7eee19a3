/*
 * Builds the filter unit for a type from 12 to 17 and hands over its ownership; another type
 * yields an EmptyFilterUnit rather than null.
 */
#include "engine/pellam/pellam-filters/creative_filter.h"

#include <memory>

#include "engine/pellam/pellam-filters/comb_filter.h"
#include "engine/pellam/pellam-filters/formant_filter.h"
#include "engine/pellam/pellam-filters/phaser_filter.h"
#include "engine/pellam/pellam-filters/resonator_filter.h"

namespace pellam {

FilterUnitPtr make_creative_filter(std::uint8_t type, float sample_rate) {
  // A NaN rate fails the comparison and takes the default too.
  const float rate = sample_rate > 0.0f ? sample_rate : creative::kDefaultRate;
  switch (type) {
    case 12:
      return std::make_unique<CombFilter>(rate, false);
    case 13:
      return std::make_unique<FormantFilter>(rate);
    case 14:
      return std::make_unique<PhaserFilter>(rate);
    case 15:
      // Shares its class with type 12; the flag selects the flanger behaviour.
      return std::make_unique<CombFilter>(rate, true);
    case 16:
      return make_drawn_filter(rate);
    case 17:
      return std::make_unique<ResonatorFilter>(rate);
    default:
      return std::make_unique<EmptyFilterUnit>();
  }
}

}  // namespace pellam
