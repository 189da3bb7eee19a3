#include "engine/src/models/stack/stack.h"

#include <cmath>

namespace engine {

StackModel::StackModel(const TrimmedSlots& values)
    : hold_(values.slot("hold")),
      gate_mode_(values.slot("gate_mode")),
      gate_run_(values.slot("gate_run")),
      gate_latch_(values.slot("gate_latch")) {}

StackModel::Settings StackModel::settings(const TrimmedSlots& values) const {
  return Settings{values.value(hold_) >= 0.5, values.value(gate_mode_) >= 0.5,
                  values.value(gate_run_) >= 0.5, values.value(gate_latch_) >= 0.5};
}

void StackModel::note_on(ModelContext& context, double note, double sample_rate,
                         bool /*accent*/) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  const Settings flags = settings(context.core.values);
  if (flags.gate_latch && !flags.hold && state.held_keys.empty()) {
    for (const double latched : state.latched) {
      for (family_state::ModelVoice& voice : state.voices) {
        if (voice.gate && voice.note == latched) release_model_voice(voice);
      }
    }
    state.latched.clear();
  }
  remove_value(state.latched, note);
  remove_value(state.held_keys, note);
  state.held_keys.push_back(note);
  // Unless the step gate plays the held keys, the note starts its voices;
  // those arrive with the Stack model.
}

void StackModel::note_off(ModelContext& context, double note) {
  const Settings flags = settings(context.core.values);
  remove_value(state.held_keys, note);
  if (flags.hold || flags.gate_latch) {
    add_once(state.latched, note);
    return;
  }
  for (family_state::ModelVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) release_model_voice(voice);
  }
}

std::uint64_t StackModel::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void StackModel::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  core.advance(pass.left.size(), pass.beats_per_sample);
  if (const auto& host = context.host_clock) {
    state.transport = family_state::StackTransport{host->position_valid, host->position, host->tempo};
  } else if (core.clock.running) {
    state.transport = family_state::StackTransport{true, core.clock.beat, core.effective_tempo().tempo};
  } else {
    state.transport.reset();
  }
  family_state::silent_stereo_render(pass.left, pass.right);
  fold_to_mono(pass.left, pass.right);
}

}  // namespace engine
