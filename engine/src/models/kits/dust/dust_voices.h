#pragma once
// The Dust's twenty-six sources: each is a stored 12-bit sound read out at
// 26,040 words a second. The stored sounds are not recordings: a word
// function gives each source's stored value at a read position, and the
// stored-word scheme plays it, so pitch, start and truncate behave as they
// do on stored data.

#include <array>
#include <cstddef>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kDustVoiceCount = 26;

// The kit's table: row index = source number − 1 = output channel.
extern const std::array<KitVoiceSpec, kDustVoiceCount> kDustVoiceTable;

// Each row's stored length in words (seconds × 26,040; fractional counts are
// kept: a read position at or past one yields 0).
extern const std::array<double, kDustVoiceCount> kDustStoredWords;

// A source's sound at `tau` seconds into it, with `n` the position noise at
// that word; before the 12-bit rounding.
using DustWord = double (*)(double tau, double n);

// The word functions, by row.
extern const std::array<DustWord, kDustVoiceCount> kDustWords;

}  // namespace engine
