// The circuit netlist reader, and when a text reads, the engine built from
// it with the built-in manual model: the whole way a netlist document goes.

#include <cstdint>
#include <optional>
#include <utility>

#include "fuzz/engine_build.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_netlist {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto ir = engine::read_ir(fuzz::text_of(data, size));
  fuzz::require_reason(ir);
  if (!ir) return 0;
  fuzz::build_engine(std::move(*ir), fuzz::builtin_manual(), std::nullopt);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"netlist", test_one_input, nullptr});

}  // namespace fuzz_netlist
