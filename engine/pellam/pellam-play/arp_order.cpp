/*
 * Maps a step number to an index into the Arp's note table, and supplies the repeatable hash
 * behind random choices. Each result depends on the arguments alone, so any step, negative ones
 * included, can be computed without playing those before it.
 */
#include "engine/pellam/pellam-play/arp_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {
namespace {

// k mod g into 0..g-1, for any k and g >= 1.
std::uint64_t arp_floor_mod(std::int64_t k, std::uint64_t g) {
  // Negative steps continue the cycle backwards: with g = 4, k = -1 gives 3 and k = -4 gives 0.
  if (k >= 0) return static_cast<std::uint64_t>(k) % g;
  // -(k + 1) cannot overflow, unlike -k.
  return g - 1 - static_cast<std::uint64_t>(-(k + 1)) % g;
}

// The end notes are not repeated: n = 4 has period 6 and runs 0, 1, 2, 3, 2, 1. Needs n of at
// least 2, or the period would be 0.
std::int64_t arp_up_down(std::int64_t n, std::int64_t k) {
  const std::uint64_t g = 2 * static_cast<std::uint64_t>(n) - 2;
  const std::uint64_t q = arp_floor_mod(k, g);
  return static_cast<std::int64_t>(q < static_cast<std::uint64_t>(n) ? q : g - q);
}

// 0, n-1, 1, n-2, ...: outside in.
std::int64_t arp_converge(std::int64_t n, std::int64_t r) { return r % 2 == 0 ? r / 2 : n - 1 - (r - 1) / 2; }

}  // namespace

double step_hash(std::uint32_t seed, std::uint64_t salt, std::uint64_t word) {
  std::uint64_t h = splitmix_mix(static_cast<std::uint64_t>(seed) ^ kSplitMixGolden);
  h = splitmix_mix(h ^ salt);
  h = splitmix_mix(h ^ word);
  return unit_from_bits(splitmix_mix(h + kSplitMixGolden));
}

std::int64_t arp_order_index(std::uint8_t order, std::int64_t n, std::int64_t k, std::uint32_t seed,
                             std::uint8_t layer) {
  if (n < 2) return 0;
  const auto r = static_cast<std::int64_t>(arp_floor_mod(k, static_cast<std::uint64_t>(n)));
  switch (static_cast<ArpOrder>(std::min<std::uint8_t>(order, kArpOrderCount - 1))) {
    case ArpOrder::Up:
    case ArpOrder::AsPlayed:
      return r;
    case ArpOrder::Down:
      return n - 1 - r;
    case ArpOrder::UpDown:
      return arp_up_down(n, k);
    case ArpOrder::DownUp:
      return n - 1 - arp_up_down(n, k);
    case ArpOrder::Random: {
      // The layer fills the upper half, so layers sharing a seed draw separately.
      const std::uint64_t word = (static_cast<std::uint64_t>(layer) << 32) | (static_cast<std::uint64_t>(k) & 0xFFFFFFFFu);
      const float u = static_cast<float>(step_hash(seed, kPatternOrderSalt, word));
      // The product is taken in f32, as the order was designed.
      const float scaled = u * static_cast<float>(n);
      return std::min(n - 1, common::saturating_floor<std::int64_t>(scaled));
    }
    case ArpOrder::Converge:
      return arp_converge(n, r);
    case ArpOrder::Diverge:
      return arp_converge(n, n - 1 - r);
    case ArpOrder::Chord:
      break;
  }
  return 0;
}

}  // namespace pellam
