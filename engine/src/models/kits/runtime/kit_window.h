#pragma once
// Which beats each kit's patterns see in a block: the one table of how every
// kit takes its clock, and the window a render pass gives by it.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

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

// Whether the kit's window this block is the host's beats: its rules ask
// for them and the host gives a position.
bool kit_follows_host(const ModelContext& context, const KitRules& rules, bool pattern_running);

// The status's "tempoIs" while a kit plays on the host's beats.
inline constexpr std::string_view kKitHostTempo = "the host's tempo";

// Advances the engine's clock over the pass and gives the kit's window by
// its rules; `pattern_running` is whether the kit's own pattern was started
// (read by the kits that follow the host only then).
KitWindow kit_window(ModelContext& context, const RenderPass& pass, const KitRules& rules,
                     bool pattern_running);

// The status of a kit that plays a pattern: the clock's beat and tempo,
// the sentence naming its lanes under "design", whether its pattern was
// started under "lanes", "running" while both the clock and the pattern
// run, its length and the step it is on (null when none).
void kit_pattern_report(const EngineCore& core, nlohmann::json& report, std::string_view lanes, bool running,
                        std::uint64_t length, std::optional<std::int64_t> step);

// A step count's place in a pattern of `length` steps, never negative.
constexpr std::int64_t kit_step_in(std::int64_t step, std::int64_t length) {
  return ((step % length) + length) % length;
}

}  // namespace engine
