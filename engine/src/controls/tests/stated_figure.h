#pragma once
// A behaviour parameter's figure as the manual's text states it, in block
// "b" on page 1 unless the test gives other pages.

#include <optional>
#include <string>
#include <utility>

#include "engine/src/controls/control.h"

namespace engine::test {

inline StatedFigure figure(std::string name, std::string value, std::optional<std::string> unit = {},
                           PageList pages = {1}) {
  return StatedFigure{std::move(name), std::move(value), std::move(unit), std::move(pages),
                      "b", "", "", "behaviour parameter"};
}

}  // namespace engine::test
