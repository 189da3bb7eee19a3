#pragma once
// The Split's one effect over the sum of its voices: a bucket-brigade line
// played as a chorus, a phase or an ensemble. Its delays are not the
// engine's numbers but the clock periods the Split's manual states for its
// chips: a line of 256 stages delays by 128 clock periods.
//
// The line is built at `split_effect_prepare`, off the audio thread. A
// block at another rate puts that line back in place to its just-built
// state for the new rate (cleared, its sweeps at their start), so neither
// a block nor a rate change allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/dsp/ensemble.h"

namespace engine {

// Delay = 128 clock periods of a 256-stage line.
inline constexpr double kSplitStagesPerDelay = 128.0;

// A figure the manual may state and the clock period, in microseconds,
// used when it does not.
struct SplitClockFigure {
  std::string_view name;  // searched for in the manual's value names
  double fallback_us = 0.0;
};

// In the order of the bounds they fill: the chorus pair, the ensemble pair,
// the phase pair at intensity 0, the phase pair at intensity 10.
inline constexpr std::array<SplitClockFigure, 8> kSplitClockFigures{{
    {"minimum chorus clock cycle", 10.0},
    {"maximum chorus clock cycle", 19.0},
    {"minimum ensemble clock time at intensity 0", 6.0},
    {"maximum bbd clock cycle", 30.0},
    {"maximum phase clock cycle at intensity 0", 10.0},
    {"minimum phase clock cycle at intensity 0", 2.25},
    {"maximum phase clock cycle at intensity 10", 3.0},
    {"minimum phase clock cycle at intensity 10", 1.0},
}};

// One clock period in seconds: the first record whose name contains
// `name` (ASCII case folded), its value text read in its unit ("usec" or
// "µs" micro, "msec" milli, else seconds), "a ~ b" as the middle of the
// two; `fallback_us` microseconds when no record or no number is found.
double split_clock_figure(std::span<const ModelValue> records, std::string_view name,
                          double fallback_us);

// The eight delay bounds in seconds, each pair sorted and scaled by 128.
EnsembleBounds split_clock_figures(const EngineDesign& design);
// The same with every figure at its fallback.
EnsembleBounds split_fallback_bounds();

// The two controls as one block reads them.
struct SplitEffectControls {
  std::uint64_t mode = 0;   // 0 off, 1 chorus, 2 phase, 3 ensemble
  double intensity = 0.0;   // held to 0..1 by each sample step; 1 is the panel's 10

  bool operator==(const SplitEffectControls&) const = default;
};

// What the effect reads of its design, found once per design: the two
// control slots and the delay bounds. The design's manual values do not
// change once it is built, so the bounds read here are the ones every
// build of the line would read.
struct SplitEffectBinding {
  SplitEffectBinding() = default;
  SplitEffectBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::optional<std::size_t> mode;
  std::optional<std::size_t> intensity;
  EnsembleBounds bounds = split_fallback_bounds();
};

// On the bound slots, for the audio thread.
SplitEffectControls split_effect_controls(const SplitEffectBinding& binding, const TrimmedSlots& values);
// On the design and a map of values (tests and tools); the same record.
SplitEffectControls split_effect_controls(const EngineDesign& design, const ControlValues& values);

// The effect of one Octet engine.
struct SplitEffect {
  SplitEffect() = default;
  explicit SplitEffect(SplitEffectBinding bound) : binding(bound) {}

  SplitEffectBinding binding;
  // Present once prepared (or, as a last resort that allocates, once a
  // block with the effect on arrived before any preparing).
  std::optional<EnsembleLine> ensemble;
};

// Builds the line for the rate, or puts an existing one back to its
// just-built state for it; allocates only the first time. Here and in
// `split_effect`, a rate that is not a finite number of at least 1 Hz runs
// the line at 1 Hz.
void split_effect_prepare(SplitEffect& effect, double sample_rate);

// Applies the effect to the block in place. Mode 0 leaves the block and the
// state untouched. Otherwise a line built for a rate that differs from this
// one by 1e-9 or more is first put back to its just-built state for this
// rate, which clears it; then every sample goes through the line. A sample
// that is not finite enters the line, and leaves it, as silence.
void split_effect(SplitEffect& effect, std::span<float> block, double sample_rate,
                  const SplitEffectControls& controls);

}  // namespace engine
