#include "engine/src/models/modular/voice/modular_panel.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace engine {
namespace {

bool modular_no_cords(const PatchModule& module) {
  const auto empty = [](const std::vector<std::uint32_t>& sources) { return sources.empty(); };
  return std::all_of(module.inputs.begin(), module.inputs.end(), empty) &&
         std::all_of(module.param_sources.begin(), module.param_sources.end(), empty);
}

}  // namespace

bool modular_panel_for(ModularVoice& voice, ModularScratch& scratch, const SampleContext& context, double tune,
                       Ms20Panel& panel) {
  const PatchPrototype& patch = *voice.patch;
  if (!patch.roles) return false;
  ms20_panel_begin(panel, *patch.roles, context, tune);
  // With no cords every input's sum is 0, as a sample of the module by
  // module render would leave it; the panel copies the inputs as it adds
  // each unit.
  std::fill(scratch.block_in.begin(), scratch.block_in.end(), 0.0);
  for (const std::uint32_t index : patch.order) {
    const PatchModule& module = patch.modules[index];
    if (module.family == ModuleFamily::Inert) continue;
    auto* state = std::get_if<Ms20State>(&voice.dsp[index]);
    if (module.family != ModuleFamily::Ms20 || state == nullptr || !modular_no_cords(module)) return false;
    if (!ms20_panel_add(panel, index, module.kind, *state, scratch.block_io[index])) return false;
  }
  return ms20_panel_complete(panel);
}

}  // namespace engine
