#pragma once
// The two-panel patch as it comes, nothing patched into it: its units run
// straight through in the render order, each reading what the others wrote
// where it stands, rather than gathered again from the voice's outputs
// before every unit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine {

// One unit in the panel's order.
struct Ms20PanelUnit {
  ModuleKind kind = ModuleKind::Inert;
  Ms20UnitTick tick = nullptr;
  Ms20State* state = nullptr;
  Ms20BlockIo io;
};

// Laid out once per block over a voice's states and a copy of the block's
// io (nothing is patched into the panel, so it holds for the block). Each
// unit reads the others' outputs where they stand, which between two runs
// of the unit owning one is what a copy taken after its run would hold.
struct Ms20Panel {
  std::array<Ms20PanelUnit, kMs20RoleCount> units{};
  std::size_t count = 0;
  std::optional<Ms20LiveNormals> normals;
};

// Starts an empty panel reading the normalled values through `links` of
// `outputs` where they stand; `context` gives the note's values, which hold
// for the block, and `tune` the out module's tune.
void ms20_panel_begin(Ms20Panel& panel, const Ms20NormalLinks& links, std::span<const double> outputs,
                      const SampleContext& context, double tune);
// Adds the next unit of the order; false when the panel is full or the
// state is not one the kind runs. The panel points into itself and into
// the outputs it was begun over: it stays where it was begun.
bool ms20_panel_add(Ms20Panel& panel, ModuleKind kind, Ms20State& state, const ModuleIo& io);

// One sample of every unit of the panel, as ms20_module_tick runs them one
// by one; the output unit's sample (0 without one).
double ms20_panel_tick(Ms20Panel& panel, const SampleContext& context, double last_sample);

}  // namespace engine
