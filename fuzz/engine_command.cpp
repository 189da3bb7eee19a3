// The engine's command entry: one engine built from the built-in documents
// for the process, then every input as one command text.

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/engine.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_engine_command {

namespace {

engine::Engine& the_engine() {
  static engine::Engine built = [] {
    auto made = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                               std::nullopt);
    fuzz::require(made.has_value(), "the built-in documents build an engine");
    return std::move(*made);
  }();
  return built;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto answer = the_engine().run_command_json(fuzz::text_of(data, size));
  if (!answer) fuzz::require(!answer.error().empty(), "a refused command says why");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"engine_command", test_one_input, nullptr});

}  // namespace fuzz_engine_command
