// The editor session as saved in the state: any JSON value restored into an
// instance's entry, then saved again; what is saved must read back.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/plugin_state.h"
#include "host/session_store.h"

namespace fuzz_session {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  // The host's bytes reach the session through the strict reader.
  const auto root = common::parse_json(fuzz::text_of(data, size));
  if (!root) return 0;
  const nlohmann::json saved = common::node_to_json(*root);

  const host::SessionEntry entry = host::session_entry_from_saved(saved);
  (void)host::session_get_json(entry);
  (void)host::saved_session_json(entry);

  host::PluginState state;
  state.ext["session"] = saved;
  host::restore_session_from_state("fuzz-session", state);
  auto bytes = host::save_state_with_session("fuzz-session", state);
  if (bytes) {
    auto reread = host::PluginState::from_json_text(*bytes);
    fuzz::require(reread.has_value(), "a saved state reads back");
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"session", test_one_input, nullptr});

}  // namespace fuzz_session
