#include "engine/pellam/pellam-analysis/sound_vector.h"

// Stand-in until the entry and its table land.
namespace pellam {

const std::array<TermInfo, kSoundVectorTerms> TERMS{};
std::string_view builtin_vector_table_text() { return {}; }
std::expected<VectorTable, std::string> read_vector_table(std::string_view) { return VectorTable{}; }
std::expected<std::array<float, kSoundVectorTerms>, std::string> read_term_array(const common::Node&, std::string_view) {
  return std::array<float, kSoundVectorTerms>{};
}
const std::expected<VectorTable, std::string>& builtin_vector_table() {
  static const std::expected<VectorTable, std::string> table = VectorTable{};
  return table;
}
std::array<float, kSoundVectorTerms> normalise_terms(const RawVector&, const VectorTable&) { return {}; }
std::expected<SoundAnalysis, std::string> sound_vector(const AudioClip&) { return SoundAnalysis{}; }

}  // namespace pellam
