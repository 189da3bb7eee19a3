#pragma once
// Compiling a Sound's routes and drawn modulator shapes for a parameter
// table. It allocates the whole result, so it runs off the audio thread; the
// plan installs the result there.

#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"
#include "engine/pellam/pellam-mod/sound_route.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The compiled routes, or the first refusal; a refusal leaves nothing behind.
std::expected<std::unique_ptr<CompiledRoutes>, CompileError> compile_mod_plan(std::span<const SoundRoute> routes,
                                                                             const ParamTableView& table,
                                                                             const CurveSet& curves);

// Finite points only, clamped (x to 0..1, or 0..kCycleXMax for a bipolar
// cyclic shape; level 0..1 or -1..1; bend -1..1), sorted by x with the first
// of equal x kept, at most 64.
std::vector<CurvePoint> drawn_points(std::span<const CurvePoint> points, bool bipolar);

EnvShape compile_env_shape(const DocEnvelope& envelope);

}  // namespace pellam
