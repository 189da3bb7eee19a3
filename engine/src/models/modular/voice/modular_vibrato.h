#pragma once
// The character's vibrato as a pitch ratio, sample by sample. The exact
// form takes a sine and a power of two every sample of every voice; the
// running form turns the sine on by a rotation from an exact start each
// block and takes the power of two of a few cents by its series. Both stay
// within 1e-7 of the exact sine and 0.001 cent of the exact ratio.

#include <cstdint>
#include <limits>

namespace engine {

struct ModularVibrato {
  double rate = 44100.0;        // the render's
  double vibrato_rate = 0.0;    // Hz
  double detune_cents = 0.0;    // the character's fixed offset
  double depth_cents = 0.0;     // the sine's swing
  double turn = 0.0;            // radians per sample
  double fixed_ratio = 1.0;     // exp2(detune_cents / 1200)
  double sin_turn = 0.0;
  double cos_turn = 1.0;
  // The sample the running sine stands at, and its sine and cosine there.
  std::uint64_t at = std::numeric_limits<std::uint64_t>::max();
  double sine = 0.0;
  double cosine = 1.0;
};

// The vibrato of `vibrato_rate` Hz and `depth_cents` about `detune_cents`
// at `rate`, for one block (taking four sines and cosines).
ModularVibrato modular_vibrato(double rate, double vibrato_rate, double depth_cents, double detune_cents);

// The ratio at sample `n` as the exact formula gives it.
double modular_vibrato_exact(const ModularVibrato& vibrato, std::uint64_t n);

// The ratio at sample `n`, running on from the last sample asked for (any
// other sample starts again from its exact sine).
double modular_vibrato_next(ModularVibrato& vibrato, std::uint64_t n);

}  // namespace engine
