#include "engine/src/model_placeholders.h"

#include <algorithm>

#include "engine/src/trimmed_values.h"

namespace engine::placeholder {
namespace {

bool on(const EngineDesign& design, std::string_view name, const ControlValues& values) {
  return control_value(design.controls, name, values) >= 0.5;
}

}  // namespace

void clavseq_record_note_placeholder(ClavSequencer& /*sequencer*/, std::uint8_t /*note*/,
                                     const ClavSequencerSettings& /*settings*/) {}

std::vector<ClavStepEvent> clavseq_run_placeholder(ClavSequencer& /*sequencer*/,
                                                   std::size_t /*frames*/,
                                                   double /*sample_rate*/,
                                                   const ClavSequencerSettings& /*settings*/) {
  return {};
}

std::vector<float> mono_render_placeholder(std::size_t frames) {
  return std::vector<float>(frames, 0.0F);
}

std::pair<std::vector<float>, std::vector<float>> stereo_render_placeholder(std::size_t frames) {
  return {std::vector<float>(frames, 0.0F), std::vector<float>(frames, 0.0F)};
}

StackSettings stack_settings(const EngineDesign& design, const ControlValues& values) {
  return StackSettings{on(design, "hold", values), on(design, "gate_mode", values),
                       on(design, "gate_run", values), on(design, "gate_latch", values)};
}

StationSettings station_settings(const EngineDesign& design, const ControlValues& values) {
  return StationSettings{
      on(design, "hold", values),
      std::clamp(control_value(design.controls, "velocity", values), 0.0, 1.0)};
}

bool twin_hold(const EngineDesign& design, const ControlValues& values) {
  return on(design, "hold", values);
}

bool vector_mono(const EngineDesign& design, const ControlValues& values) {
  return std::round(control_value(design.controls, "voice_mode", values)) >= 1.0;
}

nlohmann::json strap_sequencer_status_placeholder(const StrapState& /*state*/,
                                                  const EngineDesign& /*design*/) {
  return nlohmann::json::object();
}

nlohmann::json station_sequencer_status_placeholder(const StationState& /*state*/,
                                                    const EngineDesign& /*design*/) {
  return nlohmann::json::object();
}

void station_release_keys_placeholder(StationState& state) { state.sequencer.notes.clear(); }

}  // namespace engine::placeholder
