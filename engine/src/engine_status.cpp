// The status report: where the design's own time-keeping stands, as one
// compact JSON object with its keys in byte order; the model fills it.

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/src/engine.h"

namespace engine {

std::string Engine::status_json() {
  settle_document();
  nlohmann::json report = nlohmann::json::object();
  ModelContext model_context = context();
  model_->write_status(model_context, report);
  return common::to_json_text(report);
}

std::optional<std::int64_t> Engine::sequencer_step() const {
  return model_->sequencer_step(core_);
}

}  // namespace engine
