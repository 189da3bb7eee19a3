#include "engine/src/models/modular/ms20/ms20_panel.h"

namespace engine {

void ms20_panel_begin(Ms20Panel& panel, const Ms20NormalLinks& links, std::span<const double> outputs,
                      const SampleContext& context, double tune) {
  panel.count = 0;
  panel.links = links;
  panel.normals = ms20_normals(links, outputs, context, 0.0, tune);
}

bool ms20_panel_add(Ms20Panel& panel, ModuleKind kind, Ms20State& state, const ModuleIo& io,
                    std::span<const double> outputs, std::size_t output_base, std::size_t output_count) {
  if (panel.count == panel.units.size() || !ms20_state_runs(kind, state)) return false;
  Ms20PanelUnit& unit = panel.units[panel.count++];
  unit.kind = kind;
  unit.state = &state;
  unit.io = &io;
  unit.supply_count = 0;
  // A value read of another role is the output as it stands: it changes
  // only when the unit owning that output runs, so that is when it is read
  // again. The keyboard's two stand for the note's without one.
  for (std::size_t k = 0; k < kMs20LinkCount; ++k) {
    const std::int32_t at = panel.links.at[k];
    const bool keyboard = k == static_cast<std::size_t>(Ms20Link::KbdCv) ||
                          k == static_cast<std::size_t>(Ms20Link::KbdGate);
    if (at < 0 || (keyboard && !panel.links.has_kbd)) continue;
    const auto index = static_cast<std::size_t>(at);
    if (index >= output_base && index - output_base < output_count) {
      unit.supplies[unit.supply_count++] = {&(panel.normals.*kMs20LinkField[k]), &outputs[index]};
    }
  }
  return true;
}

double ms20_panel_tick(Ms20Panel& panel, const SampleContext& context, double last_sample) {
  Ms20Normals& normals = panel.normals;
  normals.last_sample = last_sample;
  double sample = 0.0;
  for (std::size_t u = 0; u < panel.count; ++u) {
    const Ms20PanelUnit& unit = panel.units[u];
    const double y = ms20_unit_tick(unit.kind, *unit.state, *unit.io, context, normals);
    if (unit.kind == ModuleKind::Ms20Output) sample = y;
    for (std::size_t s = 0; s < unit.supply_count; ++s) *unit.supplies[s].value = *unit.supplies[s].output;
  }
  return sample;
}

}  // namespace engine
