/*
 * Turns a switch name into a yes or no for a given word, first through the bit table, then through
 * two names that combine several switches.
 */
#include "engine/src/controls/build_features.h"

#include <cstddef>

namespace engine {
namespace {

// These positions must follow kBuildFeatureBitNames: reordering that table alone would change what
// "pages" and "views" test.
constexpr std::size_t kSourcesBit = 2;
constexpr std::size_t kCoreBit = 3;
constexpr std::size_t kModulationBit = 5;

bool bit_on(std::uint32_t word, std::size_t bit) { return ((word >> bit) & 1U) != 0; }

}  // namespace

bool build_feature_on(std::uint32_t word, std::string_view name) {
  for (std::size_t bit = 0; bit < kBuildFeatureBitNames.size(); ++bit) {
    if (name == kBuildFeatureBitNames[bit]) return bit_on(word, bit);
  }
  if (name == "pages") return bit_on(word, kSourcesBit) || bit_on(word, kCoreBit);
  if (name == "views") {
    return bit_on(word, kModulationBit) || build_feature_on(word, "racks") ||
           build_feature_on(word, "sound");
  }
  return false;
}

}  // namespace engine
