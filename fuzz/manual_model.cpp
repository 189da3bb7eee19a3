// The manual model reader, and when a text reads, the engine built from the
// built-in netlist with it.

#include <cstdint>
#include <optional>
#include <utility>

#include "fuzz/engine_build.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto model = engine::read_manual_model(fuzz::text_of(data, size));
  fuzz::require_reason(model);
  if (!model) return 0;
  fuzz::build_engine(fuzz::builtin_ir(), std::move(*model), std::nullopt);
  return 0;
}
