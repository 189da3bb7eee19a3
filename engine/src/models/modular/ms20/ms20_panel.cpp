#include "engine/src/models/modular/ms20/ms20_panel.h"

namespace engine {

void ms20_panel_begin(Ms20Panel& panel, const Ms20NormalLinks& links, std::span<const double> outputs,
                      const SampleContext& context, double tune) {
  panel.count = 0;
  panel.normals.reset();
  panel.normals.emplace(links, outputs, context, tune);
}

bool ms20_panel_add(Ms20Panel& panel, ModuleKind kind, Ms20State& state, const ModuleIo& io) {
  if (panel.count == panel.units.size() || !ms20_state_runs(kind, state)) return false;
  panel.units[panel.count++] = {kind, ms20_unit_tick_of(kind), &state, ms20_block_io(io)};
  return true;
}

double ms20_panel_tick(Ms20Panel& panel, const SampleContext& context, double last_sample) {
  Ms20LiveNormals& normals = *panel.normals;
  normals.last_sample = last_sample;
  double sample = 0.0;
  for (std::size_t u = 0; u < panel.count; ++u) {
    const Ms20PanelUnit& unit = panel.units[u];
    const double y = unit.tick(*unit.state, unit.io, context, normals);
    if (unit.kind == ModuleKind::Ms20Output) sample = y;
  }
  return sample;
}

}  // namespace engine
