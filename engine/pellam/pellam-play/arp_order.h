#pragma once
// Which held note the Arp plays at a step, and the step hash behind every
// random decision of a pattern player (the Random order, the chance lane):
// the same seed plays a pattern the same way every time.

#include <cstdint>

namespace pellam {

enum class ArpOrder : std::uint8_t {
  Up = 0,
  Down = 1,
  UpDown = 2,
  DownUp = 3,
  AsPlayed = 4,
  Random = 5,
  Converge = 6,
  Diverge = 7,
  Chord = 8,
};

inline constexpr std::uint8_t kArpOrderCount = 9;

// A value in [0, 1) with 24 bits, from the seed, a salt naming the decision
// and a word naming the step.
double step_hash(std::uint32_t seed, std::uint64_t salt, std::uint64_t word);

// The index 0..n-1 into the note table of n entries played at step k; 0 when
// n < 2 and for Chord. Orders above Chord count as Chord.
std::int64_t arp_order_index(std::uint8_t order, std::int64_t n, std::int64_t k, std::uint32_t seed,
                             std::uint8_t layer);

}  // namespace pellam
