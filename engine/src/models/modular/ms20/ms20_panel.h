#pragma once
// The two-panel patch as it comes, nothing patched into it: its units run
// straight through in the render order, and what each reads of the others
// is kept current as each one writes, rather than gathered again from the
// voice's outputs before every unit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine {

// A normalled value and the output it is read of.
struct Ms20PanelSupply {
  double* value = nullptr;
  const double* output = nullptr;
};

// One unit in the panel's order, with the normalled values its outputs
// supply.
struct Ms20PanelUnit {
  ModuleKind kind = ModuleKind::Inert;
  Ms20State* state = nullptr;
  const ModuleIo* io = nullptr;
  std::array<Ms20PanelSupply, kMs20LinkCount> supplies{};
  std::size_t supply_count = 0;
};

// Laid out once per block over a voice's states and the block's io. The
// normalled values carry over from sample to sample: between two units'
// runs the outputs they are read of stand still.
struct Ms20Panel {
  std::array<Ms20PanelUnit, kMs20RoleCount> units{};
  std::size_t count = 0;
  Ms20NormalLinks links;
  Ms20Normals normals;
};

// Starts an empty panel reading the normalled values through `links` from
// `outputs` as they stand; `context` gives the note's values, which hold
// for the block, and `tune` the out module's tune.
void ms20_panel_begin(Ms20Panel& panel, const Ms20NormalLinks& links, std::span<const double> outputs,
                      const SampleContext& context, double tune);
// Adds the next unit of the order, whose outputs sit at
// [output_base, output_base + output_count) of the voice's flat `outputs`;
// false when the panel is full or the state is not one the kind runs.
// The panel points into itself: it stays where it was begun.
bool ms20_panel_add(Ms20Panel& panel, ModuleKind kind, Ms20State& state, const ModuleIo& io,
                    std::span<const double> outputs, std::size_t output_base, std::size_t output_count);

// One sample of every unit of the panel, as ms20_module_tick runs them one
// by one; the output unit's sample (0 without one).
double ms20_panel_tick(Ms20Panel& panel, const SampleContext& context, double last_sample);

}  // namespace engine
