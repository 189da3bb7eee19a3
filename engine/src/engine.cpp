#include "engine/src/engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/src/design_modules.h"
#include "engine/src/ir.h"
#include "engine/src/manual_model.h"
#include "engine/src/trimmed_values.h"

namespace engine {

std::expected<Engine, std::string> Engine::from_documents(
    std::string_view ir, std::string_view manual, std::optional<std::string_view> modules) {
  auto netlist = read_ir(ir);
  if (!netlist) return std::unexpected("the IR is not valid JSON: " + netlist.error().message);
  auto model = read_manual_model(manual);
  if (!model) {
    return std::unexpected("the manual model is not valid JSON: " + model.error().message);
  }
  auto design_modules = read_optional_design_modules(modules);
  if (!design_modules) {
    return std::unexpected("the design modules file does not parse: " +
                           design_modules.error().message);
  }
  auto design = instantiate_design(std::move(*netlist), std::move(*model),
                                   std::move(*design_modules));
  if (!design) return std::unexpected(std::move(design.error()));
  return Engine(std::move(*design));
}

Engine::Engine(EngineDesign design) : design_(std::move(design)) {}

ControlValues Engine::trimmed_values() const { return trimmed_control_values(design_); }

bool Engine::hold_engaged() const {
  if (find_control(design_.controls, "hold") == nullptr) return false;
  const ControlValues values = trimmed_values();
  const auto found = values.find(std::string_view("hold"));
  return found != values.end() && found->second >= 0.5;
}

void Engine::on_document_applied(std::string_view /*control_key*/) {}

double Engine::reference_note() const { return engine::reference_note(design_); }

void mix_into(std::vector<float>& target, const std::vector<float>& source) {
  const std::size_t n = std::min(target.size(), source.size());
  for (std::size_t k = 0; k < n; ++k) target[k] = std::clamp(target[k] + source[k], -1.0F, 1.0F);
}

}  // namespace engine
