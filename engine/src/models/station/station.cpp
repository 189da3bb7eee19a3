#include "engine/src/models/station/station.h"

#include <cmath>

namespace engine {

void StationModel::note_on(ModelContext& /*context*/, double note, double sample_rate,
                           bool /*accent*/) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  remove_value(state.sustained, note);
  remove_value(state.held_keys, note);
  state.held_keys.push_back(note);
  // The note's voices across the parts arrive with the Station model.
}

void StationModel::note_off(ModelContext& context, double note) {
  remove_value(state.held_keys, note);
  if (context.core.values.value(hold_) >= 0.5) {
    add_once(state.sustained, note);
    return;
  }
  for (family_state::ModelVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) release_model_voice(voice);
  }
}

std::uint64_t StationModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void StationModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  family_state::silent_stereo_render(pass.left, pass.right);
  fold_to_mono(pass.left, pass.right);
}

std::optional<std::string_view> StationModel::start_sequencer(ModelContext& context,
                                                              double sample_rate) {
  if (!context.core.sequencer_feature) return Model::start_sequencer(context, sample_rate);
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  state.sequencer = family_state::StationSequencer{};
  state.sequencer.running = true;
  return std::nullopt;
}

void StationModel::stop_sequencer(ModelContext& /*context*/) {
  family_state::station_release_keys(state);
}

void StationModel::rewind_sequencer(ModelContext& /*context*/) {
  family_state::station_release_keys(state);
}

void StationModel::write_status(ModelContext& context, nlohmann::json& report) {
  report = family_state::station_sequencer_status(state, context.design);
  if (report.is_object()) report["beats"] = context.core.clock.beat;
}

std::optional<std::int64_t> StationModel::sequencer_step(const EngineCore& /*core*/) const {
  // The stand-in status reports no step.
  return std::nullopt;
}

}  // namespace engine
