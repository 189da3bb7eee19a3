#include "engine/src/models/kits/click/click.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {

// The engine strikes the Click's voices, and its pattern queues them, at
// full velocity.
constexpr double kClickVelocity = 1.0;
constexpr KitStepGrid kClickGrid{4.0, 0.0};
constexpr KitStepGrid kClickShuffleGrid{4.0, 1.0 / 3.0};

}  // namespace

bool click_note_on(ClickKit& kit, const KitRowControls& controls, double note, double rate, double velocity) {
  const std::optional<std::size_t> row = click_voice_for_note(note);
  if (!row) return false;
  kit_voice_trigger(kit.pool, *row, click_voices[*row], kit_voice_params(click_voices[*row], controls, velocity),
                    rate);
  return true;
}

void click_pattern_events(ClickKit& kit, const ClickSettings& settings, const KitWindow& window,
                          std::size_t frames) {
  kit.events.clear();
  kit.steps.clear();
  if (!kit.running || window.running == 0 || !(window.start_beat < window.end_beat)) return;
  kit_schedule_steps(kit.clock, window.start_beat, window.end_beat, frames,
                     settings.shuffle ? kClickShuffleGrid : kClickGrid, kit.steps);
  for (const KitStep& step : kit.steps.view()) {
    const auto bit = static_cast<unsigned>(kit_step_in(step.step, static_cast<std::int64_t>(kClickLaneSteps)));
    for (const ClickLaneReading& lane : settings.lanes) {
      if (lane.row && ((lane.steps >> bit) & 1u) != 0) kit.events.push({step.offset, *lane.row, kClickVelocity});
    }
  }
}

std::span<const float> click_render_voices(ClickKit& kit, const ClickSettings& settings, const KitWindow& window,
                                           std::size_t frames) {
  click_pattern_events(kit, settings, window, frames);
  const std::span<const float> planar =
      kit_render_voices(kit.pool, click_voices, kClickVoiceCount, frames, settings.gain, kit.events.view(),
                        [&settings](std::size_t row, double velocity) {
                          return click_strike_params(settings, row, velocity);
                        });
  kit.pool.meter = kit.pool.peak;
  return planar;
}

void click_render(ClickKit& kit, const ClickSettings& settings, const KitWindow& window, std::span<float> out) {
  const std::span<const float> planar = click_render_voices(kit, settings, window, out.size());
  if (settings.wired) {
    std::fill(out.begin(), out.end(), 0.0f);
  } else {
    kit_sum_channels(planar, kClickVoiceCount, out);
  }
}

ClickModel::ClickModel(const EngineDesign& /*design*/, const TrimmedSlots& values) : binding_(values) {}

void ClickModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const std::optional<std::size_t> row = click_voice_for_note(note);
  if (!row) return;
  (void)click_note_on(state, binding_.read_row(*row, context.core.values), note, sample_rate, kClickVelocity);
}

void ClickModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, kit_rules(EngineModel::Click), state.running);
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  click_render(state, binding_.read(context.core.values), window, pass.left.first(frames));
}

// A start restarts the clock from beat 0, and the first block must strike
// step 0 there: the place a stop kept would have it resume after step 0.
void ClickModel::restart_clock(ModelContext& /*context*/, double /*sample_rate*/) { state.clock = {}; }

std::optional<std::string_view> ClickModel::start_sequencer(ModelContext& /*context*/, double /*sample_rate*/) {
  state.running = true;
  return std::nullopt;
}

// A stop keeps a known place at the start, so the next start plays on from
// there unless its first window jumps.
void ClickModel::stop_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.clock.last_step = 0;
  state.clock.window_end = 0.0;
}

// A rewind forgets the place: the next start plays from the step that holds
// its first window's start.
void ClickModel::rewind_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.clock.last_step.reset();
  state.clock.window_end.reset();
}

void ClickModel::write_status(ModelContext& context, nlohmann::json& report) {
  kit_pattern_report(context.core, report, "the Click's four lanes on the master clock", state.running,
                     kClickLaneSteps, sequencer_step(context.core));
  // On the host's beats the pattern plays at the host's tempo, whatever the
  // design states.
  if (kit_follows_host(context, kit_rules(EngineModel::Click), state.running)) {
    report["tempo"] = context.host_clock->tempo;
    report["tempoIs"] = std::string(kKitHostTempo);
  }
}

std::optional<std::int64_t> ClickModel::sequencer_step(const EngineCore& /*core*/) const {
  if (!state.clock.last_step || !state.running) return std::nullopt;
  return kit_step_in(*state.clock.last_step, static_cast<std::int64_t>(kClickLaneSteps));
}

std::size_t click_state_bytes(const ClickKit& kit) {
  return sizeof(ClickKit) + kit_pool_heap_bytes(kit.pool) + kKitMaxEvents * sizeof(KitEvent);
}

}  // namespace engine
