#pragma once
// Small signal routines shared by several voices: the generic voice's naive
// oscillator, the Vector model's wave-table build, Twin voice stealing, the
// Pin reverb's delay lines, the Norb44 console's pair
// mix and sample slice points; the filter slot lives with the Pellam
// filters (engine/pellam/pellam-filters/filter_slot.h). generic_osc_tick
// runs per sample on the audio thread and touches nothing but its state; the
// rest run while voices and stages are built, except console_pair_mix,
// which runs per block (its span form allocates nothing; the list form
// returns a new list).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/src/dsp/reverb.h"

namespace engine {

// ---- generic oscillator ---------------------------------------------------

struct OscState {
  double phase = 0.0;          // [0, 1)
  std::uint64_t waveform = 0;  // modulo 3: saw, pulse, triangle
  double width = 2.0 / 3.0;    // pulse width
};

// The next sample, -1 to 1. `rate` must be positive. The frequency is held
// to rate / 4; a frequency that is not finite holds the phase.
double generic_osc_tick(OscState& state, double frequency, double rate);

// ---- Vector wave tables -----------------------------------------------------

struct Harmonic {
  double amplitude = 0.0;
  double phase = 0.0;  // turns
};

inline constexpr std::size_t kCycleLength = 1024;
using SineCycle = std::array<double, kCycleLength>;
// sin(2*pi*j/1024)
SineCycle sine_cycle();

// Harmonics lo..hi of one cycle x measured over length n: amplitude and
// phase (cosine part first). An empty cycle gives zeros.
std::vector<Harmonic> harmonic_analysis(std::span<const double> cycle, std::size_t length,
                                        std::size_t lo, std::size_t hi);

struct FormantPeak {
  double centre = 0.0;
  double width = 1.0;
  double gain = 0.0;
};

struct HarmonicRecipe {
  double even_level = 1.0;
  double slope = 1.0;
  double rolloff = 1.0;
  double phase_spread = 0.0;
  std::vector<FormantPeak> peaks;
};

// Harmonics lo..hi of a recipe; `state` is the caller's phase generator and
// moves on by one step per harmonic.
std::vector<Harmonic> harmonic_recipe(const HarmonicRecipe& recipe, std::uint32_t& state,
                                      std::size_t lo, std::size_t hi);

// A phase in turns as a step of the 1024-step table.
std::size_t phase_steps(double phase);

// One cycle of the first n harmonics. The lists must hold n entries each.
std::array<double, kCycleLength> additive_cycle(std::span<const Harmonic> harmonics, std::size_t n,
                                                std::span<const std::size_t> steps,
                                                const SineCycle& sine);

inline constexpr std::size_t kVectorFullHarmonics = 200;
using WaveTable = std::array<float, kCycleLength + 1>;  // the cycle and its first sample again

// One table per count; a count of 200 takes `full_cycle` as built.
std::vector<WaveTable> vector_wave_levels(std::span<const Harmonic> harmonics,
                                          std::span<const std::size_t> steps, const SineCycle& sine,
                                          const std::array<double, kCycleLength>& full_cycle,
                                          double gain, std::span<const std::size_t> counts);

// ---- voice choice -------------------------------------------------------------

// Voices need `slot`, `stamp` (larger for later notes) and `gate`.
template <class Voice>
std::optional<std::size_t> twin_oldest_voice(std::span<const Voice> voices,
                                             std::span<const std::uint32_t> avoid, bool free_only) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Voice& v = voices[i];
    bool avoided = false;
    for (const std::uint32_t slot : avoid) avoided = avoided || v.slot == slot;
    if (avoided || (free_only && v.gate)) continue;
    if (!best || v.stamp < voices[*best].stamp) best = i;
  }
  return best;
}

// The ungated voice not in `avoid` that started first.
template <class Voice>
std::optional<std::size_t> twin_free_voice(std::span<const Voice> voices,
                                           std::span<const std::uint32_t> avoid) {
  return twin_oldest_voice(voices, avoid, true);
}

// Any voice not in `avoid` that started first.
template <class Voice>
std::optional<std::size_t> twin_any_voice(std::span<const Voice> voices,
                                          std::span<const std::uint32_t> avoid) {
  return twin_oldest_voice(voices, avoid, false);
}

// ---- delay lines --------------------------------------------------------------

// The Pin reverb's lines, 64-bit like the Stack's (DelayLine and CombLine
// live with the shared reverb): max(1, trunc((spread + n) * factor))
// samples per tuning length n.
std::vector<CombLine> comb_lines(std::span<const std::size_t> lengths, double spread, double factor);
std::vector<DelayLine> allpass_lines(std::span<const std::size_t> lengths, double spread,
                                     double factor);

// ---- console ------------------------------------------------------------------

// B[k + 2][i] * g2 + g1 * B[k][i] for i in [begin, end). A pair index above
// 1 mixes nothing; the range is cut to the shortest buffer of the pair.
std::vector<float> console_pair_mix(const std::array<std::span<const float>, 4>& buffers,
                                    std::size_t pair, float g1, float g2, std::size_t begin,
                                    std::size_t end);
// The same samples written from out[0] on, the range cut to out's length
// too; returns how many were written. Allocates nothing.
std::size_t console_pair_mix(const std::array<std::span<const float>, 4>& buffers, std::size_t pair,
                             float g1, float g2, std::size_t begin, std::size_t end,
                             std::span<float> out);

// ---- sample sources -------------------------------------------------------------

inline constexpr std::size_t kMaxSlicePoints = 64;
// The positions below `frames`, ascending, without repeats, at most 64.
std::vector<std::uint64_t> slice_points(std::span<const std::uint64_t> positions, std::uint64_t frames);

}  // namespace engine
