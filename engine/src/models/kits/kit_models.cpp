/*
 * Keeps the running flag and step count behind start, stop, rewind and status for two separate kit
 * models. KitModel asks its rules first: a kit without a sequencer hands start, stop, status and
 * step to the base Model, the others work on the state record here. SongKitModel has no such
 * branch and also zeroes a clock of its own. Stop leaves a step of 0 in place while rewind leaves
 * none, and the step readers depend on that difference.
 */
#include "engine/src/models/kits/kit_models.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {
namespace {

using Sequencer = KitRules::Sequencer;

template <class Kit>
std::uint64_t active_kit_voices(const Kit& kit) {
  return static_cast<std::uint64_t>(
      std::count_if(kit.pool.begin(), kit.pool.end(),
                    [](const family_state::KitVoice& voice) { return voice.active; }));
}

// The Song's step, 0 to 10, from its signed count.
std::optional<std::int64_t> song_step(const family_state::SongKitState& kit) {
  if (!kit.last_step) return std::nullopt;
  // The C++ remainder keeps the count's sign, so 11 is added and the remainder taken again: -1
  // gives -1, then 10, then 10; 25 gives 3, 14, 3.
  return ((*kit.last_step % 11) + 11) % 11;
}

}  // namespace

std::uint64_t KitModel::active_voices(const EngineCore& /*core*/) const {
  return active_kit_voices(state);
}

void KitModel::render(ModelContext& context, const RenderPass& pass) {
  (void)kit_window(context, pass, rules_, state.running);
  family_state::kit_render(state, pass.left);
}

std::optional<std::string_view> KitModel::start_sequencer(ModelContext& context,
                                                          double sample_rate) {
  if (rules_.sequencer == Sequencer::None) return Model::start_sequencer(context, sample_rate);
  // The step stays as stop or rewind left it: started after a stop the kit reports step 0 at once,
  // after a rewind none until a step is set.
  state.running = true;
  return std::nullopt;
}

void KitModel::stop_sequencer(ModelContext& context) {
  if (rules_.sequencer == Sequencer::None) {
    Model::stop_sequencer(context);
    return;
  }
  state.running = false;
  state.last_step = 0;
  state.window_end = 0.0;
  // Tests for presence, not for a nonzero value: a kit that holds no such step stays without one
  // instead of gaining a 0.
  if (state.hold_step) state.hold_step = 0;
}

void KitModel::rewind_sequencer(ModelContext& /*context*/) {
  if (rules_.sequencer == Sequencer::None) return;
  state.running = false;
  state.last_step.reset();
  state.window_end.reset();
  if (rules_.sequencer == Sequencer::Console) state.hold_step.reset();
}

void KitModel::write_status(ModelContext& context, nlohmann::json& report) {
  if (rules_.sequencer == Sequencer::None) {
    Model::write_status(context, report);
    return;
  }
  const std::optional<std::int64_t> step = sequencer_step(context.core);
  kit_pattern_report(context.core, report,
                     rules_.sequencer == Sequencer::Click ? "the Click's four lanes on the master clock"
                                                          : "the Console's twelve lanes on the master clock",
                     state.running, 16, step);
}

std::optional<std::int64_t> KitModel::sequencer_step(const EngineCore& core) const {
  if (rules_.sequencer == Sequencer::None) return Model::sequencer_step(core);
  // A stopped kit reports no step, even though stop leaves a 0 behind. While running the count
  // wraps at 16, so 18 reads 2.
  if (state.last_step && state.running) return static_cast<std::int64_t>(*state.last_step % 16);
  return std::nullopt;
}

std::uint64_t SongKitModel::active_voices(const EngineCore& /*core*/) const {
  return active_kit_voices(state);
}

void SongKitModel::render(ModelContext& context, const RenderPass& pass) {
  (void)kit_window(context, pass, kit_rules(EngineModel::Song), state.running);
  family_state::kit_render(state, pass.left);
}

// Unlike start_sequencer, which only raises the flag, this puts the step, window end and clock at
// 0 as well.
void SongKitModel::restart_clock(ModelContext& /*context*/, double /*sample_rate*/) {
  state.last_step = 0;
  state.window_end = 0.0;
  state.clock = 0;
  state.running = true;
}

std::optional<std::string_view> SongKitModel::start_sequencer(ModelContext& /*context*/,
                                                              double /*sample_rate*/) {
  state.running = true;
  return std::nullopt;
}

void SongKitModel::stop_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.last_step = 0;
  state.window_end = 0.0;
  state.clock = 0;
}

void SongKitModel::rewind_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.last_step.reset();
  state.window_end.reset();
  state.clock = 0;
}

void SongKitModel::write_status(ModelContext& context, nlohmann::json& report) {
  const std::optional<std::int64_t> step = song_step(state);
  kit_pattern_report(context.core, report, "the Song's four lanes on the master clock", state.running, 11,
                     step);
}

std::optional<std::int64_t> SongKitModel::sequencer_step(const EngineCore& /*core*/) const {
  // Not gated on running: a stopped Song reports 0, a rewound one none.
  return song_step(state);
}

}  // namespace engine
