// The records of the instrument document: stored steps (one and a list),
// the vintage and a trim, each from the same text.

#include <cstdint>

#include "engine/src/commands/instrument_records.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_instrument_records {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  fuzz::require_reason(engine::stored_step_from_text(text));
  fuzz::require_reason(engine::stored_steps_from_text(text));
  fuzz::require_reason(engine::vintage_from_text(text));
  fuzz::require_reason(engine::trim_from_text(text));
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"instrument_records", test_one_input, nullptr});

}  // namespace fuzz_instrument_records
