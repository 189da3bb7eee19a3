#pragma once
// The engine built as Engine::from_documents builds it, for the targets
// whose input is one of its documents: the input read once, and the
// built-in documents read once per process and copied for each input
// (reading them is most of the time an input takes).

#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/engine.h"
#include "fuzz/fuzz_input.h"

namespace fuzz {

inline const engine::Ir& builtin_ir() {
  static const engine::Ir ir = [] {
    auto read = engine::read_ir(engine::builtin_netlist_text());
    require(read.has_value(), "the built-in netlist reads");
    return *std::move(read);
  }();
  return ir;
}

inline const engine::ManualModel& builtin_manual() {
  static const engine::ManualModel manual = [] {
    auto read = engine::read_manual_model(engine::builtin_manual_model_text());
    require(read.has_value(), "the built-in manual model reads");
    return *std::move(read);
  }();
  return manual;
}

// The design instantiated and the engine made from it; a refusal must say
// why.
inline void build_engine(engine::Ir ir, engine::ManualModel manual, std::optional<engine::DesignModules> modules) {
  auto design = engine::instantiate_design(std::move(ir), std::move(manual), std::move(modules));
  if (!design) {
    require(!design.error().empty(), "a refused design says why");
    return;
  }
  // A model whose built-in tables lack a row it binds is refused by the
  // engine's constructor, with its own message.
  try {
    const engine::Engine built(std::move(*design));
    static_cast<void>(built);
  } catch (const std::runtime_error& error) {
    require(error.what()[0] != '\0', "a refused design says why");
  }
}

}  // namespace fuzz
