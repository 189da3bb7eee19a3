/*
 * Picks the beats a kit's pattern plays in one block, from the engine's clock or the host's, and
 * reports the pattern's state as JSON. kit_rules says how a kind of kit is driven,
 * kit_follows_host tests those rules against the host's clock, and kit_window turns the answer
 * into a start and an end beat.
 */
#include "engine/src/models/kits/runtime/kit_window.h"

#include <string>

namespace engine {
namespace {

using Window = KitRules::Window;
using Sequencer = KitRules::Sequencer;

}  // namespace

KitRules kit_rules(EngineModel kind) {
  switch (kind) {
    case EngineModel::Click:
      return {Window::HostWhenRunning, Sequencer::Click};
    case EngineModel::Console:
      return {Window::HostFirst, Sequencer::Console};
    case EngineModel::Song:
      return {Window::HostFirst, Sequencer::None};
    case EngineModel::Steps:
    case EngineModel::Grid:
      return {Window::None, Sequencer::None};
    case EngineModel::Touch:
      return {Window::OwnClock, Sequencer::None};
    default:  // Pads, Dust, Spark
      return {Window::OwnClock, Sequencer::None};
  }
}

bool kit_follows_host(const ModelContext& context, const KitRules& rules, bool pattern_running) {
  const bool host_first = rules.window == Window::HostFirst ||
                          (rules.window == Window::HostWhenRunning && pattern_running);
  const std::optional<HostClock>& host = context.host_clock;
  return host_first && host && host->position_valid;
}

// The kits advance first and then see the clock's beats before and after.
KitWindow kit_window(ModelContext& context, const RenderPass& pass, const KitRules& rules,
                     bool pattern_running) {
  EngineCore& core = context.core;
  const std::size_t frames = pass.left.size();
  // This must come before the clock is read below: the window ends at the beat after the advance
  // and starts at the pass's beat_before. It also runs ahead of the host branch, so the engine's
  // clock moves on even when the host's beats are used.
  core.advance(frames, pass.beats_per_sample);
  const std::optional<HostClock>& host = context.host_clock;
  if (kit_follows_host(context, rules, pattern_running)) {
    // At a tempo of 120, a rate of 48,000 and 480 frames the window is 120 / 60 / 48000 × 480 =
    // 0.02 beats long.
    return {1, host->position,
            host->position + host->tempo / 60.0 / pass.rate * static_cast<double>(frames)};
  }
  if (rules.window != Window::None && core.clock.running) {
    return {1, pass.beat_before, core.clock.beat};
  }
  // Running is 0 here and both beats are 0.
  return {};
}

void kit_pattern_report(const EngineCore& core, nlohmann::json& report, std::string_view lanes, bool running,
                        std::uint64_t length, std::optional<std::int64_t> step) {
  const TempoReading tempo = core.effective_tempo();
  report["beats"] = core.clock.beat;
  report["design"] = lanes;
  report["lanes"] = running;
  report["length"] = length;
  report["running"] = core.clock.running && running;
  report["step"] = step ? nlohmann::json(*step) : nlohmann::json(nullptr);
  report["tempo"] = tempo.tempo;
  report["tempoIs"] = std::string(tempo.source);
}

}  // namespace engine
