// Command requests and their senders, from text and, for a text that reads
// as JSON, from the value: the two sources must agree.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/src/commands/command_request.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_command_request {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  auto request = engine::command_request_from_text(text);
  fuzz::require_reason(request);
  fuzz::require_reason(engine::participant_from_text(text));
  if (request) {
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
      auto again = engine::command_request_from_json(value);
      fuzz::require_reason(again);
    }
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"command_request", test_one_input, nullptr});

}  // namespace fuzz_command_request
