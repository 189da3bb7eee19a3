#pragma once
// Stand-in until the unit lands: passes audio unchanged.

#include <string_view>

#include "engine/pellam/pellam-fx/stand_in_unit.h"

namespace pellam {

class RackFilterUnit final : public StandInUnit {
 public:
  RackFilterUnit(std::string_view, const ParamTableView&, float) : StandInUnit(FxKind::Filter) {}
};

}  // namespace pellam
