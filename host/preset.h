#pragma once
// A named set of parameter values and cables that the editor can load.

#include <map>
#include <string>
#include <vector>

#include "host/plugin_state.h"

namespace host {

struct Preset {
  std::string name;
  std::map<std::string, double> params;
  std::vector<Cable> cables;

  bool operator==(const Preset&) const = default;
};

}  // namespace host
