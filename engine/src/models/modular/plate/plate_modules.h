#pragma once
// The touch plate and the low-pass gate of a plate-style patch. Their
// states hold no heap memory, so a voice is reset by assignment.

#include <variant>

#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"

namespace engine {

// TODO(plate): the states' fields.
struct PlateTouchState {};
struct PlateLpgState {};

using PlateDsp = std::variant<PlateTouchState, PlateLpgState>;

PlateDsp plate_state_new(ModuleKind kind);

// One sample of a plate module; the touch plate reads the context's note
// and gate.
void plate_module_tick(ModuleKind kind, PlateDsp& state, const ModuleIo& io,
                       const SampleContext& context);

}  // namespace engine
