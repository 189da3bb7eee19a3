/*
 * Turns named cables into rows of bits by finding each end's position among the jack names.
 */
#include "host/patch_matrix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace host {

PatchMatrix patch_matrix(std::span<const std::string> outputs, std::span<const std::string> inputs,
                         std::span<const Cable> cables) {
  if (outputs.size() > 64 || inputs.size() > 64) {
    std::fputs("a patch matrix holds at most 64 jacks a side\n", stderr);
    std::abort();
  }
  PatchMatrix matrix{};
  for (const Cable& cable : cables) {
    const auto s = std::find(outputs.begin(), outputs.end(), cable.from);
    const auto r = std::find(inputs.begin(), inputs.end(), cable.to);
    if (s != outputs.end() && r != inputs.end()) {
      // A cable from output 3 to input 2 sets bit 3, value 8, in row 2; repeating the cable
      // changes nothing.
      matrix[static_cast<std::size_t>(r - inputs.begin())] |= std::uint64_t{1} << (s - outputs.begin());
    }
  }
  return matrix;
}

}  // namespace host
