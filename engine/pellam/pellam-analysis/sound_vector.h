#pragma once
// The analysis entry: spectra, partials, pitch and the normalised sound
// vector of one material's decoded audio. It runs on the material loader's
// thread, never on the audio thread.

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "common/json_read.h"
#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-analysis/vector_terms.h"

namespace pellam {

struct TermInfo {
  std::string_view name;
  std::string_view unit;
  double lowest = 0.0;
  double highest = 0.0;
};

// The terms in vector order with their ranges; a raw term is clamped to its
// range before it is normalised.
extern const std::array<TermInfo, kSoundVectorTerms> TERMS;

// The means and deviations of the terms.
struct VectorTable {
  std::array<float, kSoundVectorTerms> mean{};
  std::array<float, kSoundVectorTerms> sd{};
};

// What sound_vector answers when the table does not read; the reader's
// message follows after ": ".
inline constexpr std::string_view kVectorTableInvalid = "data/vector-v1.json is valid";

// The text of data/vector-v1.json as built in (vector_table_text.cpp,
// written by tools/make_vector_table.py).
std::string_view builtin_vector_table_text();

// Any table text: the parser's message for a syntax error, then the errors
// of `mean`, of `sd`, and the first deviation that is not positive.
std::expected<VectorTable, std::string> read_vector_table(std::string_view text);
// The array under `key`: exactly 32 finite numbers, narrowed to f32.
std::expected<std::array<float, kSoundVectorTerms>, std::string> read_term_array(const common::Node& document,
                                                                                 std::string_view key);

// The built-in table, read once per process (thread-safe), or its error.
const std::expected<VectorTable, std::string>& builtin_vector_table();

// Each term clamped to its range (NaN to the lowest), then (x - mean) / sd.
std::array<float, kSoundVectorTerms> normalise_terms(const RawVector& raw, const VectorTable& table);

// The whole analysis. Too low or an infinite rate, or no whole frame, gives
// no frames, partials or pitch and the vector of silence. Fails only when
// the table is invalid, with kVectorTableInvalid, ": " and the reader's
// message.
std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip& audio);
// The same against a table read elsewhere (or its error).
std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip& audio,
                                                       const std::expected<VectorTable, std::string>& table);

}  // namespace pellam
