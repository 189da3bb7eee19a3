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

// The text of data/vector-v1.json as built in.
std::string_view builtin_vector_table_text();

std::expected<VectorTable, std::string> read_vector_table(std::string_view text);
std::expected<std::array<float, kSoundVectorTerms>, std::string> read_term_array(const common::Node& document,
                                                                                 std::string_view key);

// The built-in table, read once per process (thread-safe), or its error.
const std::expected<VectorTable, std::string>& builtin_vector_table();

std::array<float, kSoundVectorTerms> normalise_terms(const RawVector& raw, const VectorTable& table);

// The whole analysis. Fails only when the built-in table is invalid, with
// "data/vector-v1.json is valid: " and the reader's message.
std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip& audio);

}  // namespace pellam
