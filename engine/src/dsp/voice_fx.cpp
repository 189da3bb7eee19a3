/*
 * Builds a voice's effect state and resets it for reuse. Building sizes the lines from the rate
 * and allocates them; resetting keeps those buffers and their rate, and both derive the detune
 * from the seed in the same way.
 */
#include "engine/src/dsp/voice_fx.h"

#include <algorithm>
#include <utility>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::array<double, 3> kCombTunings{1116.0, 1356.0, 1557.0};

// (h >> 8) / 2^24 * 2 - 1 of h = seed * 2654435761 + 40503 * i (mod 2^32).
double slop_factor(std::uint32_t seed, std::uint32_t i) {
  // Unsigned arithmetic wraps modulo 2^32 by definition, so large seeds are well defined.
  const std::uint32_t h = seed * 2654435761u + 40503u * i;
  return static_cast<double>(h >> 8) / 16777216.0 * 2.0 - 1.0;
}

}  // namespace

VoiceFx voice_fx_new(double sample_rate, std::uint32_t seed) {
  // A NaN rate fails this comparison and so becomes 8000.
  const double e = sample_rate > 8000.0 ? sample_rate : 8000.0;
  VoiceFx fx;
  fx.mod_line.assign(saturating_u64(0.03 * e) + 8, 0.0f);
  const std::uint64_t echo = saturating_u64(0.3 * e);
  fx.delay_line.assign(echo > 1 ? echo : 1, 0.0f);
  for (std::size_t k = 0; k < kCombTunings.size(); ++k) {
    fx.comb_lines[k].assign(saturating_u64(kCombTunings[k] * e / 44100.0) + 1, 0.0f);
  }
  fx.slop = {slop_factor(seed, 1), slop_factor(seed, 2)};
  fx.line_rate = e;
  return fx;
}

void voice_fx_reset(VoiceFx& fx, std::uint32_t seed) {
  // Starting from a default record returns the phases, filter memories and positions to zero
  // without naming them; what must survive is moved or copied across.
  VoiceFx fresh;
  fresh.mod_line = std::move(fx.mod_line);
  fresh.delay_line = std::move(fx.delay_line);
  fresh.comb_lines = std::move(fx.comb_lines);
  std::fill(fresh.mod_line.begin(), fresh.mod_line.end(), 0.0f);
  std::fill(fresh.delay_line.begin(), fresh.delay_line.end(), 0.0f);
  for (std::vector<float>& line : fresh.comb_lines) std::fill(line.begin(), line.end(), 0.0f);
  fresh.slop = {slop_factor(seed, 1), slop_factor(seed, 2)};
  fresh.line_rate = fx.line_rate;
  fx = std::move(fresh);
}

}  // namespace engine
