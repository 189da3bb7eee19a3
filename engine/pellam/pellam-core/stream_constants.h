#pragma once
// Every constant the Pellam sources, modulation and pattern players seed
// their SplitMix64 generators with, named once: a user that picks another
// user's constant would repeat its random sequence note for note.

#include <cstdint>

namespace pellam {

// SplitMix64's increment (the golden ratio in 64 bits); also the first mix
// of every seed chain.
inline constexpr std::uint64_t kSplitMixGolden = 0x9E3779B97F4A7C15ull;

// A note's id is its serial times this (wrapping, 32 bits) with bit 0 set.
inline constexpr std::uint32_t kNoteIdMultiplier = 0x9E3779B1u;

// Oscillator start phases: the band-limited step oscillator, the analogue
// engine's oscillators and the harmonic engine's voice phases.
inline constexpr std::uint64_t kPhaseStream = 0xBBF50763BB047B15ull;
// The analogue engine's per-note drift, shared by all its voices and sources.
inline constexpr std::uint64_t kDriftStream = 0xD1B54A32D192ED03ull;
// The modal engine's strike and bow noise.
inline constexpr std::uint64_t kModalStream = 0x8DAA51968C976818ull;
// The noise source's restart at a note. It is the modal engine's constant
// with the same salt, so a layer's noise and its modal strike draw one
// sequence for a note; kept so that a Sound renders as it was designed.
inline constexpr std::uint64_t kNoiseStream = kModalStream;
// The start state of the noise source's generator and the modal engine's
// per-voice generators before any note seeds them.
inline constexpr std::uint64_t kNoiseInitialState = 0x3F0F7C87084F379Full;

// Modulator streams: the LFOs and random sources of the plan and the voice,
// and the granular engine's random base.
inline constexpr std::uint64_t kModulatorStream = 0x751FDE9874B8C709ull;
// The per-note random value of the voice modulation context.
inline constexpr std::uint64_t kNoteRandomStream = 0x46D528CB464BB40Cull;
// The LFO and random source generators of a fresh voice modulation context.
inline constexpr std::uint64_t kVoiceModInitialState = 0x5193BEEB741D1CDBull;

// The pattern player's step hash salts: the random step order and the
// per-step chance.
inline constexpr std::uint64_t kPatternOrderSalt = 0x188A72FE17DEA10Full;
inline constexpr std::uint64_t kPatternChanceSalt = 0xEA3FBD30E9718E12ull;
// The fixed seeds of layer A's and layer B's pattern players.
inline constexpr std::uint32_t kPatternSeedLayerA = 0x46585243u;
inline constexpr std::uint32_t kPatternSeedLayerB = 0xD308F6C9u;

}  // namespace pellam
