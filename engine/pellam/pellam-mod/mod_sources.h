#pragma once
// The 55 modulation sources and their keys. A route names its sources by
// key; everything after the compiler (routes, masks, combiners, the voice's
// own route controls) uses the number. The table is the one place that pairs
// them, so the route rows, the compiler and the voice cannot disagree.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellam {

inline constexpr std::size_t kModSourceCount = 55;
// A route's second source or via when it has none.
inline constexpr std::uint8_t kNoSource = 255;

// First numbers of the families, in the order the table lists them.
inline constexpr std::uint8_t kSourceAmpA = 0;
inline constexpr std::uint8_t kSourceAmpB = 1;
inline constexpr std::uint8_t kSourceEnv1 = 2;
inline constexpr std::uint8_t kSourceLfo1 = 6;
inline constexpr std::uint8_t kSourceRandom1 = 14;
inline constexpr std::uint8_t kSourceCombiner1 = 18;
inline constexpr std::uint8_t kSourceLaneA = 22;
inline constexpr std::uint8_t kSourceLaneB = 23;
inline constexpr std::uint8_t kSourceMacro1 = 24;
inline constexpr std::uint8_t kSourceXyX = 32;
inline constexpr std::uint8_t kSourceXyY = 33;
// The 21 performance sources run from velocity to note random.
inline constexpr std::uint8_t kSourceVelocity = 34;
inline constexpr std::uint8_t kSourceReleaseVelocity = 35;
inline constexpr std::uint8_t kSourceKey = 36;
inline constexpr std::uint8_t kSourceVoiceIndex = 51;
inline constexpr std::uint8_t kSourceAlternate = 52;
inline constexpr std::uint8_t kSourceUnison = 53;
inline constexpr std::uint8_t kSourceNoteRandom = 54;
inline constexpr std::size_t kPerfSourceCount = 21;

// Modulator counts; the six envelopes are held amp A, amp B, env.1 to env.4,
// which is also their source order.
inline constexpr std::size_t kEnvelopeCount = 6;
inline constexpr std::size_t kLfoCount = 8;
inline constexpr std::size_t kRandomCount = 4;
inline constexpr std::size_t kCombinerCount = 4;
inline constexpr std::size_t kMacroCount = 8;

inline constexpr std::array<std::string_view, kModSourceCount> kModSourceKeys = {
    "a.aenv", "b.aenv", "env.1", "env.2", "env.3", "env.4",
    "lfo.1", "lfo.2", "lfo.3", "lfo.4", "lfo.5", "lfo.6", "lfo.7", "lfo.8",
    "rnd.1", "rnd.2", "rnd.3", "rnd.4",
    "cmb.1", "cmb.2", "cmb.3", "cmb.4",
    "a.pat", "b.pat",
    "mac.m1", "mac.m2", "mac.m3", "mac.m4", "mac.m5", "mac.m6", "mac.m7", "mac.m8",
    "xy.x", "xy.y",
    "perf.velocity", "perf.releasevelocity", "perf.key", "perf.modwheel", "perf.pitchbend",
    "perf.pressure", "perf.polypressure", "perf.mpepitch", "perf.mpeslide", "perf.mpepress",
    "perf.sustain", "perf.expression", "perf.breath",
    "perf.cca", "perf.ccb", "perf.ccc", "perf.ccd",
    "perf.voiceindex", "perf.alternate", "perf.unisonindex", "perf.noterandom",
};

// The source whose key equals the text exactly.
std::optional<std::uint8_t> mod_source_of_key(std::string_view key);

// The name the editor shows for a source: its combiner input label.
std::string_view mod_source_display_name(std::uint8_t source);

// LFOs, random sources, combiners and the two mod lanes: the sources whose
// routes the quick control Motion scales.
constexpr bool is_motion_source(std::uint8_t source) {
  return source >= kSourceLfo1 && source <= kSourceLaneB;
}

constexpr bool is_combiner_source(std::uint8_t source) {
  return source >= kSourceCombiner1 && source < kSourceCombiner1 + kCombinerCount;
}

}  // namespace pellam
