// The design's own time-keeping: which designs the host transport may start
// and the transport operations, which the design's model carries out.

#include <string>

#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/engine.h"

namespace engine {

bool Engine::has_sequencer() const { return has_sequencer_; }

void Engine::restart_clock(double sample_rate) {
  const double rate = usable_sample_rate(sample_rate);
  core_.clock = EngineClock{0, 0.0, rate, true};
  ModelContext model_context = context();
  model_->restart_clock(model_context, sample_rate);
}

std::expected<std::string, std::string> Engine::start_sequencer(double sample_rate) {
  // The pattern is read from the document.
  settle_document();
  restart_clock(sample_rate);
  ModelContext model_context = context();
  if (const auto refused = model_->start_sequencer(model_context, sample_rate)) {
    return std::unexpected(std::string(*refused));
  }
  return status_json();
}

void Engine::stop_sequencer() {
  core_.clock.running = false;
  ModelContext model_context = context();
  model_->stop_sequencer(model_context);
}

void Engine::rewind_sequencer() {
  ModelContext model_context = context();
  model_->rewind_sequencer(model_context);
}

}  // namespace engine
