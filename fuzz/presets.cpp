// The presets document of the editor's UI pack.

#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/presets_file.h"

namespace fuzz_presets {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto presets = host::parse_presets(fuzz::text_of(data, size));
  if (presets) {
    fuzz::require(!presets->empty(), "a usable document lists presets");
  } else {
    fuzz::require(!presets.error().empty(), "a refused document says why");
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"presets", test_one_input, nullptr});

}  // namespace fuzz_presets
