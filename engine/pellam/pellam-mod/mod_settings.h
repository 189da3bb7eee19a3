#pragma once
// The modulators' settings as a pass resolves them from the plan's bindings
// every control period, clamped to the ranges the modulators rely on.

#include <cstdint>
#include <span>

#include "engine/pellam/pellam-mod/combiner.h"
#include "engine/pellam/pellam-mod/envelope.h"
#include "engine/pellam/pellam-mod/lfo.h"
#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/quick_controls.h"
#include "engine/pellam/pellam-mod/random_source.h"
#include "engine/pellam/pellam-params/param_bank.h"

namespace pellam {

// Where a pass reads a binding: the voice layer, the plan's sound-wide
// layer, the extra layer, then the base bank; an empty span is skipped. The
// sound-wide pass leaves `voice` empty; reads for scope decisions leave both
// modulation layers empty.
struct LayeredRead {
  std::span<const float> voice;
  std::span<const float> sound;
  std::span<const float> extra;
  std::span<const float> base;

  float operator()(const BoundValue& value) const {
    return bound_read(value, voice, sound, BankView{base, extra});
  }
};

EnvSettings resolve_env_settings(const EnvKeys& keys, const LayeredRead& read);
LfoSettings resolve_lfo_settings(const LfoKeys& keys, const LayeredRead& read);
RandomSettings resolve_random_settings(const RandomKeys& keys, const LayeredRead& read);
QuickValues resolve_quick_values(const QuickKeys& keys, const LayeredRead& read);

// A combiner input after decoding its row: none, one of the 55 sources, or
// one of the Follower's level inputs.
enum class CombinerInputKind : std::uint8_t { None, Source, LayerA, LayerB, Sidechain };
struct CombinerInput {
  CombinerInputKind kind = CombinerInputKind::None;
  std::uint8_t source = 0;
};

struct ResolvedCombiner {
  CombinerSettings settings;
  CombinerInput a;
  CombinerInput b;
};

// The plan's clamped copy of a Follower level input (Layer A, Layer B,
// Sidechain); 0 for any other kind.
float follower_level(const ModPlan& plan, CombinerInputKind kind);

// `combiner` is the combiner's own number 0..3: a source input naming it or
// a later combiner counts as none.
ResolvedCombiner resolve_combiner(const CombinerKeys& keys, const LayeredRead& read, std::uint8_t combiner);

// LFO k's input for this control period: its settings read through `read`,
// the plan's bar and clock, its drawn shape and point block, and its rate.
LfoInput lfo_period_input(const ModPlan& plan, const CompiledRoutes& routes, std::size_t k, const LayeredRead& read);

// Cycles per second: the synced length by `div` at the tempo and bar length
// when `sync` is set, else `rate`; 0 when that is not finite.
float lfo_effective_rate(const LfoSettings& settings, double tempo, double beats_per_bar);

}  // namespace pellam
