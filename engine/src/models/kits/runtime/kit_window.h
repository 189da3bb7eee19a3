#pragma once
// Which beats each kit's patterns see in a block: the one table of how every
// kit takes its clock, and the window a render pass gives by it.

#include <cstdint>

#include "engine/src/design/design_detection.h"
#include "engine/src/models/core/model.h"

namespace engine {

// How one kit is driven.
struct KitRules {
  enum class Window : std::uint8_t {
    None,           // no beat window
    OwnClock,       // the engine clock's beats while it runs
    HostFirst,      // the host's beats when it gives a position, else the clock's
    HostWhenRunning // the host's beats while the kit's pattern runs, else the clock's
  };
  enum class Sequencer : std::uint8_t { None, Click, Console };

  Window window = Window::None;
  Sequencer sequencer = Sequencer::None;
};

KitRules kit_rules(EngineModel kind);

// The beats of one block a kit's pattern plays: consecutive blocks of a
// running clock have contiguous windows.
struct KitWindow {
  std::uint32_t running = 0;  // 1 while the clock the kit follows runs
  double start_beat = 0.0;
  double end_beat = 0.0;
};

// Advances the engine's clock over the pass and gives the kit's window by
// its rules; `pattern_running` is whether the kit's own pattern was started
// (read by the kits that follow the host only then).
KitWindow kit_window(ModelContext& context, const RenderPass& pass, const KitRules& rules,
                     bool pattern_running);

}  // namespace engine
