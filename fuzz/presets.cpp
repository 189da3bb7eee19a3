// The presets document of the editor's UI pack.

#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "host/presets_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto presets = host::parse_presets(fuzz::text_of(data, size));
  if (presets) {
    fuzz::require(!presets->empty(), "a usable document lists presets");
  } else {
    fuzz::require(!presets.error().empty(), "a refused document says why");
  }
  return 0;
}
