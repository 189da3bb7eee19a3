#pragma once
// The two-panel patch as it comes, nothing patched into it: its units run
// one after another, each over a run of frames, each reading what the
// units before it wrote for the same frame, rather than each unit one
// sample at a time with the voice's outputs gathered again before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"

namespace engine {

// One unit in the panel's order.
struct Ms20PanelUnit {
  Ms20UnitRun run = nullptr;
  Ms20State* state = nullptr;
  Ms20BlockIo io;
  std::span<double> out;  // the voice's outputs, given each run's last frame
  bool hears = false;     // it reads the voice's own last sample
};

// Every unit's outputs over a run: the thirteen roles' output ports.
inline constexpr std::size_t kMs20PanelLanes = 25;

// Laid out once per block over a voice's states and a copy of the block's
// io (nothing is patched into the panel, so it holds for the block). Only
// the panel's roles, each of its own kind, take part: the normalled flow
// runs every one of them after the roles it reads, so a run of one unit
// after another gives each frame what one sample of them all would.
struct Ms20Panel {
  std::array<Ms20PanelUnit, kMs20RoleCount> units{};
  std::size_t count = 0;
  std::size_t lanes_used = 0;
  Ms20Roles roles;
  std::array<bool, kMs20RoleCount> placed{};
  const double* sample = nullptr;  // the output unit's lane
  Ms20Run run;
  std::array<double, kMs20RunFrames> drift_ratio{};
  std::array<bool, kMs20RunFrames> dropout{};
  std::array<double, kMs20PanelLanes * kMs20RunFrames> lanes;  // each written by its unit before it is read
  // What a link of an absent role reads.
  std::array<double, kMs20RunFrames> zero{};
  std::array<double, kMs20RunFrames> note_cv{};
  std::array<double, kMs20RunFrames> voice_gate{};
};

// Starts an empty panel over `roles`; `context` gives the note's values,
// which hold for the block, and `tune` the out module's tune.
void ms20_panel_begin(Ms20Panel& panel, const Ms20Roles& roles, const SampleContext& context, double tune);
// Adds the next unit of the order, module `index` of the patch; false when
// it is no role of the panel, not of its role's kind, or its state is not
// one the kind runs. The panel points into itself: it stays where it was
// begun.
bool ms20_panel_add(Ms20Panel& panel, std::uint32_t index, ModuleKind kind, Ms20State& state, const ModuleIo& io);
// Whether every role of the panel has its unit.
bool ms20_panel_complete(const Ms20Panel& panel);

// Frame i of the next run moves its context as `context` stands.
void ms20_panel_frame(Ms20Panel& panel, std::size_t i, const SampleContext& context);
// The panel's units over the next run's frames, one per sample, up to
// kMs20RunFrames, in the block's `context` moved as each frame was given,
// as ms20_module_tick runs them one by one, but for those that hear the
// voice: the output unit's samples into `samples`.
void ms20_panel_run(Ms20Panel& panel, const SampleContext& context, std::span<double> samples);
// Then those that hear the voice over the same frames: `heard` holds the
// voice's sample before each frame.
void ms20_panel_hear(Ms20Panel& panel, const SampleContext& context, std::span<const double> heard);

}  // namespace engine
