/*
 * Answers sequencer and rendering calls with nothing: a run yields no events, rendered buffers
 * hold silence, statuses are empty JSON objects, and the one state changed is the station's note
 * list, which is emptied.
 */
#include "engine/src/model_placeholders.h"

#include <algorithm>


namespace engine::placeholder {
void clavseq_record_note_placeholder(ClavSequencer& /*sequencer*/, std::uint8_t /*note*/,
                                     const ClavSequencerSettings& /*settings*/) {}

void clavseq_run_placeholder(ClavSequencer& /*sequencer*/, std::size_t /*frames*/,
                             double /*sample_rate*/, const ClavSequencerSettings& /*settings*/,
                             std::vector<ClavStepEvent>& events) {
  // The vector is the caller's and may hold the events of an earlier run, which would otherwise be
  // taken as this one's.
  events.clear();
}

void mono_render_placeholder(std::span<float> out) { std::fill(out.begin(), out.end(), 0.0F); }

void stereo_render_placeholder(std::span<float> left, std::span<float> right) {
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
}

nlohmann::json strap_sequencer_status_placeholder(const StrapState& /*state*/,
                                                  const EngineDesign& /*design*/) {
  // An empty object, which serialises as {} rather than null.
  return nlohmann::json::object();
}

nlohmann::json station_sequencer_status_placeholder(const StationState& /*state*/,
                                                    const EngineDesign& /*design*/) {
  return nlohmann::json::object();
}

void station_release_keys_placeholder(StationState& state) { state.sequencer.notes.clear(); }

}  // namespace engine::placeholder
