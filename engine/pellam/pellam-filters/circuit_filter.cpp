#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

// Stand-in until this family is built: a unit that passes its input.
FilterUnitPtr filter_unit_new(std::uint8_t, float) { return std::make_unique<EmptyFilterUnit>(); }

}  // namespace pellam
