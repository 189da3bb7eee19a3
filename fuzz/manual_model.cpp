// The manual model reader, and when a text reads, the engine built from the
// built-in netlist with it.

#include <cstdint>
#include <optional>

#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/engine.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  auto model = engine::read_manual_model(text);
  fuzz::require_reason(model);
  if (!model) return 0;
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), text, std::nullopt);
  if (!built) fuzz::require(!built.error().empty(), "a refused design says why");
  return 0;
}
