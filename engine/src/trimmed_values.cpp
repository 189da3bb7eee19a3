#include "engine/src/trimmed_values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {
namespace {

const Control* first_control_named(const EngineDesign& design, std::string_view name) {
  for (const Control& control : design.controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

}  // namespace

ControlValues trimmed_control_values(const EngineDesign& design) {
  const InstrumentDocument& document = design.document;
  ControlValues values;
  values.reserve(document.controls.size());
  for (const auto& [name, value] : document.controls) values.emplace(name, value);
  if (!document.vintage) return values;
  for (const auto& [name, trim] : document.vintage->trims) {
    const Control* control = first_control_named(design, name);
    if (control == nullptr) continue;
    const auto stored = values.find(name);
    double v = stored == values.end() ? control->default_value : stored->second;
    const double span = control->max - control->min;
    if (std::isfinite(v) && span > 0.0) {
      double u = std::clamp((v - control->min) / span, 0.0, 1.0);
      u = std::clamp(u * trim.scale + trim.offset, 0.0, 1.0);
      v = control->min + u * span;
    }
    values.insert_or_assign(name, v);
  }
  return values;
}

CommandOutcome rejected_outcome(const EngineDesign& design, std::string reason) {
  CommandOutcome outcome;
  outcome.result = OutcomeResult::Rejected;
  outcome.reason = std::move(reason);
  outcome.state = design.document;
  return outcome;
}

}  // namespace engine
