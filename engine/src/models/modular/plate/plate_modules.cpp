#include "engine/src/models/modular/plate/plate_modules.h"

namespace engine {

PlateDsp plate_state_new(ModuleKind kind) {
  if (kind == ModuleKind::PlateLpg) return PlateLpgState{};
  return PlateTouchState{};
}

void plate_module_tick(ModuleKind /*kind*/, PlateDsp& /*state*/, const ModuleIo& /*io*/,
                       const SampleContext& /*context*/) {}

}  // namespace engine
