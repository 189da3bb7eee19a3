/*
 * Builds the control values the models read by copying the stored ones and bending them by the
 * vintage trims, and packages a refused command with the unchanged document.
 */
#include "engine/src/trimmed_values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

ControlValues trimmed_control_values(const EngineDesign& design) {
  const InstrumentDocument& document = design.document;
  ControlValues values;
  values.reserve(document.controls.size());
  for (const auto& [name, value] : document.controls) values.emplace(name, value);
  if (!document.vintage) return values;
  for (const auto& [name, trim] : document.vintage->trims) {
    const Control* control = find_control(design.controls, name);
    if (control == nullptr) continue;
    const auto stored = values.find(name);
    double v = stored == values.end() ? control->default_value : stored->second;
    const double span = control->max - control->min;
    if (std::isfinite(v) && span > 0.0) {
      // The first clamp pulls an out-of-range stored value in before trimming. For a range of 0 to
      // 10, value 5, scale 0.5 and offset 0.1, u goes from 0.5 to 0.35 and v becomes 3.5.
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
