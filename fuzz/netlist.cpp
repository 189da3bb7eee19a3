// The circuit netlist reader, and when a text reads, the engine built from
// it with the built-in manual model: the whole way a netlist document goes.

#include <cstdint>
#include <optional>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/documents/ir.h"
#include "engine/src/engine.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  auto ir = engine::read_ir(text);
  fuzz::require_reason(ir);
  if (!ir) return 0;
  auto built = engine::Engine::from_documents(text, engine::builtin_manual_model_text(), std::nullopt);
  if (!built) fuzz::require(!built.error().empty(), "a refused design says why");
  return 0;
}
