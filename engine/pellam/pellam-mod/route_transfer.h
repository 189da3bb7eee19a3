#pragma once
// From source values to modulated parameter values: a route's transfer
// (polarity, morph, curve, smoothing, via), its contribution to a target's
// accumulators or to the route cache, and the writing of a target into a
// layer or a drawn-point block. Both passes use these.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-core/curve_point.h"
#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"
#include "engine/pellam/pellam-mod/sound_route.h"

namespace pellam {

struct ModPlan;

// Bits of the flags word: which inputs are bipolar.
inline constexpr std::uint32_t kSourceBipolar = 1u << 0;
inline constexpr std::uint32_t kSecondBipolar = 1u << 8;
inline constexpr std::uint32_t kViaBipolar = 1u << 16;

struct RouteInput {
  float source = 0.0f;
  float second = 0.0f;
  float via = 0.0f;
  float depth = 0.0f;  // clamped to -1..1 by the caller
  bool source_bipolar = false;
  bool second_bipolar = false;
  bool via_bipolar = false;
  // Per-sample values of an input feeding a sample-accurate target, or null.
  const ControlLanes* source_lanes = nullptr;
  const ControlLanes* second_lanes = nullptr;
  const ControlLanes* via_lanes = nullptr;
};

// The route's output in -1..1; `smoothing` is its memory, which `reset`
// restarts from this output.
float route_transfer(const CompiledRoute& route, float x, float s, float v, std::uint32_t flags, float& smoothing,
                     bool reset, float dt, std::span<const CurvePoint> drawn);

// Route `index` of `routes` into its target's accumulators, or with `cache`
// into its slot of the plan's route cache. `value` and `hash` are the route's
// smoothing entry (sound-wide or the voice's).
void eval_route(ModPlan& plan, const CompiledRoutes& routes, std::size_t index, const RouteInput& input, float& value,
                std::uint32_t& hash, float dt, bool cache);

// Clears every target's touched flags and zeroes the drawn-point offsets the
// routes write, at the start of a pass.
void reset_accumulators(ModPlan& plan, const CompiledRoutes& routes);

// Writes target `index` from its base value into `layer` (or a drawn-point
// block); `spread` in the voice pass only.
void apply_target(ModPlan& plan, const MatrixTarget& target, std::size_t index, float base, BankLayer& layer,
                  bool spread);

// The plain value of a control position for the target, with the
// logarithm of its range taken once at compile time.
float target_unit_to_plain(const MatrixTarget& target, double position);

}  // namespace pellam
