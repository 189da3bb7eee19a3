#pragma once
// Stand-in until the unit lands: passes audio unchanged.

#include <cstddef>
#include <string_view>

#include "engine/pellam/pellam-fx/stand_in_unit.h"

namespace pellam {

class ConvolutionUnit final : public StandInUnit {
 public:
  ConvolutionUnit(std::string_view, const ParamTableView&, float, std::size_t, MaterialRef)
      : StandInUnit(FxKind::Convolution) {}
};

}  // namespace pellam
