#pragma once
// A named set of parameter values and cables that the editor can load.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_state.h"

namespace host {

struct Preset {
  std::string name;
  std::map<std::string, double> params;
  // None: the preset leaves the cables as they are, which an empty list
  // (remove them all) does not.
  std::optional<std::vector<Cable>> cables;

  bool operator==(const Preset&) const = default;
};

}  // namespace host
