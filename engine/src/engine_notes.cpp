// Note entry: the design's model takes the notes; also the note velocity
// and the count of sounding voices.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/engine.h"

namespace engine {

std::expected<void, std::string_view> Engine::note_on(double note, double sample_rate,
                                                      bool accent) {
  if (!std::isfinite(note)) return std::unexpected("a note must be a finite number");
  ModelContext model_context = context();
  model_->note_on(model_context, note, sample_rate, accent);
  return {};
}

void Engine::note_off(double note) {
  ModelContext model_context = context();
  model_->note_off(model_context, note);
}

void Engine::all_notes_off() {
  ModelContext model_context = context();
  model_->all_notes_off(model_context);
}

void Engine::prepare(double sample_rate) {
  const double rate = usable_sample_rate(sample_rate);
  // The blocks are timed at the rate the engine runs at from the first
  // render, not only once a sequencer start restarts the clock.
  core_.clock.sample_rate = rate;
  core_.build_voice_pool(rate);
  // A table chosen later only switches to a set built here: building one in
  // the block would allocate and lock on the audio thread.
  if (core_.wave_library) build_every_wave(*core_.wave_library);
  core_.rate_prepared = true;
  model_->prepare(rate);
}

void Engine::set_velocity(double velocity) {
  model_->set_velocity(std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 1.0);
}

std::uint64_t Engine::active_voices() const { return model_->active_voices(core_); }

}  // namespace engine
