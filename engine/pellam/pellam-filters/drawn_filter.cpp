#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

// Stand-in until this family is built: a unit that passes its input.
FilterUnitPtr make_drawn_filter(float) { return std::make_unique<EmptyFilterUnit>(); }

}  // namespace pellam
