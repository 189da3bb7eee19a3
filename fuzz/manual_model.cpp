// The manual model reader, and when a text reads, the engine built from the
// built-in netlist with it.

#include <cstdint>
#include <optional>
#include <utility>

#include "fuzz/engine_build.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_manual_model {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto model = engine::read_manual_model(fuzz::text_of(data, size));
  fuzz::require_reason(model);
  if (!model) return 0;
  fuzz::build_engine(fuzz::builtin_ir(), std::move(*model), std::nullopt);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"manual_model", test_one_input, nullptr});

}  // namespace fuzz_manual_model
