/*
 * Each input is XORed into the state before another mix, so swapping two inputs changes the seed.
 */
#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {

std::uint64_t seed_chain(std::uint32_t id, std::uint64_t stream, std::uint64_t salt) {
  const std::uint64_t s0 = splitmix_mix(std::uint64_t{id} ^ kSplitMixGolden);
  const std::uint64_t s1 = splitmix_mix(s0 ^ stream);
  return splitmix_mix(s1 ^ salt);
}

}  // namespace pellam
