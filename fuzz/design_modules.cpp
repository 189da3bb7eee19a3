// The design-modules reader (present, absent or null), and when a text
// reads, the engine built from the built-in documents with it.

#include <cstdint>
#include <optional>
#include <utility>

#include "fuzz/engine_build.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_design_modules {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  fuzz::require_reason(engine::read_design_modules(text));
  auto modules = engine::read_optional_design_modules(text);
  fuzz::require_reason(modules);
  if (!modules) return 0;
  if (*modules) {
    (void)engine::is_modular(**modules);
    (void)engine::is_ms20_patch(**modules);
  }
  fuzz::build_engine(fuzz::builtin_ir(), fuzz::builtin_manual(), std::move(*modules));
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"design_modules", test_one_input, nullptr});

}  // namespace fuzz_design_modules
