#pragma once
// The reproducible randomness of the Pellam layers: SplitMix64's finaliser,
// the note-on seed chain and the 24-bit draws. Every user mixes in a stream
// constant of its own (stream_constants.h), so two users seeded from the
// same note never share a sequence.

#include <cstdint>

#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {

// SplitMix64's output function, in wrapping 64-bit arithmetic.
constexpr std::uint64_t splitmix_mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

// s0 = mix(id ^ golden), s1 = mix(s0 ^ stream), s2 = mix(s1 ^ salt): the
// state a note seeds a user's generator with.
std::uint64_t seed_chain(std::uint32_t id, std::uint64_t stream, std::uint64_t salt);

// The salt of the analogue, wavetable and harmonic engines: the source slot,
// the part, the note's group and the engine voice packed so that no two of
// them overlap.
constexpr std::uint64_t voice_salt(std::uint8_t source, std::uint8_t part, std::uint8_t group, std::uint32_t voice) {
  return (std::uint64_t{source} << 40) | (std::uint64_t{part} << 32) | (std::uint64_t{group} * 8u) | voice;
}

// The top 24 bits of a mixed output as a value in [0, 1); exact in both f32
// and f64, so callers may keep either.
constexpr double unit_from_bits(std::uint64_t mixed) {
  return static_cast<double>(mixed >> 40) * (1.0 / 16777216.0);
}

// One SplitMix64 step: advances the state and gives a uniform value in [0, 1).
constexpr double draw_uniform(std::uint64_t& state) {
  state += kSplitMixGolden;
  return unit_from_bits(splitmix_mix(state));
}

// 2u - 1 from the next uniform draw: in [-1, 1).
constexpr double draw_bipolar(std::uint64_t& state) { return 2.0 * draw_uniform(state) - 1.0; }

// The n-th draw (n from 1) of a generator whose state is `state`, without
// stepping through the earlier ones.
constexpr double nth_uniform(std::uint64_t state, std::uint64_t n) {
  return unit_from_bits(splitmix_mix(state + n * kSplitMixGolden));
}

}  // namespace pellam
