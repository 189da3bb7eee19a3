#include "engine/src/models/modular/generic/generic_modules.h"

namespace engine {

GenericDsp generic_state_new(ModuleKind /*kind*/, std::string_view /*id*/, double /*note*/,
                             double /*sample_rate*/) {
  return {};
}

void generic_module_tick(ModuleKind /*kind*/, GenericDsp& /*state*/, const ModuleIo& /*io*/,
                         const SampleContext& /*context*/) {}

}  // namespace engine
