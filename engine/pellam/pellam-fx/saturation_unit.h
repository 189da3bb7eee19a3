#pragma once
// Stand-in until the unit lands: passes audio unchanged.

#include <string_view>

#include "engine/pellam/pellam-fx/stand_in_unit.h"

namespace pellam {

class SaturationUnit final : public StandInUnit {
 public:
  SaturationUnit(std::string_view, const ParamTableView&, float) : StandInUnit(FxKind::Saturation) {}
};

}  // namespace pellam
