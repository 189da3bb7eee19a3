#include "engine/pellam/pellam-analysis/vector_terms.h"

// Stand-in until the term measurements land: every input reads as silence.
namespace pellam {

RawVector silent_raw_vector() { return {}; }
RawVector vector_terms(std::span<const float>, std::span<const float>, float) { return silent_raw_vector(); }
std::array<double, 13> band_edges() { return {}; }
Adsr envelope_adsr(std::span<const double>, double) { return {}; }
std::vector<double> rms_envelope(std::span<const double>, std::size_t) { return {}; }

}  // namespace pellam
