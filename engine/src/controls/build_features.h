#pragma once
// The build-feature switches: which groups of the Norb44 voice's features
// this build carries. One bit per switch in a 32-bit word that is fixed when
// a design is instantiated and never changes afterwards.

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

// The switch names in bit order: bit 0 is "ears", bit 10 is "sound".
inline constexpr std::array<std::string_view, 11> kBuildFeatureBitNames = {
    "ears",       "quality", "sources", "core", "filter_types", "modulation",
    "voice_modes", "racks",  "arp",     "arp_timing", "sound",
};

// The word every design of this module is instantiated with: "voice_modes"
// and "arp" on, every other switch off.
inline constexpr std::uint32_t kShippedBuildFeatures = 0x140;

// Whether the switch `name` is on in `word`. Two names own no bit: "pages"
// is on with "sources" or "core", "views" with "modulation", "racks" or
// "sound". Names are compared exactly and case-sensitively; any other name
// is off.
bool build_feature_on(std::uint32_t word, std::string_view name);

}  // namespace engine
