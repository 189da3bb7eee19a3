#pragma once
// The process-wide store of what the editor keeps per instance beyond one
// page load: its session object and the MIDI learn map, with the pending
// learn. Both travel inside the saved state under ext "session".

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/poison_mutex.h"
#include "host/plugin_state.h"

namespace host {

// Compact JSON bytes of an editor session, at most.
inline constexpr std::size_t kEditorSessionLimit = 65536;
// Bytes of a parameter key restored into the learn map, at most.
inline constexpr std::size_t kLearnKeyLimit = 128;
// Controllers 0..127 have a slot; only learnable ones are ever bound.
inline constexpr std::size_t kControllerSlots = 128;

// Not bank select (0, 32), not sustain (64), and none of the channel mode
// messages (120..127): those keep their meaning for the instrument.
bool learnable_controller(std::uint32_t cc);

struct LearnSlot {
  bool bound = false;
  std::string key;
};

struct SessionEntry {
  // A learn waits for its controller while learn_pending is set.
  bool learn_pending = false;
  std::string pending_key;
  // The page's session object; null until the page sets one.
  nlohmann::json editor;
  // Indexed by controller number. An unbound slot keeps its text's memory,
  // so that the audio thread binds a controller without allocating.
  std::array<LearnSlot, kControllerSlots> learn{};

  void clear_pending();
  void set_pending(std::string_view key);
  void unbind_controller(std::uint32_t cc);
  void unbind_key(std::string_view key);
  // Binds the controller to the pending key and clears the pending learn,
  // moving the text rather than copying it.
  void bind_pending(std::uint8_t cc);
  bool has_bindings() const;
};

using SessionEntries = std::map<std::string, SessionEntry, std::less<>>;

class SessionStore {
 public:
  using Guard = common::PoisonMutex<SessionEntries>::Guard;

  // The one store of the process.
  static SessionStore& process();

  // Waits. A poisoned lock is disregarded: the entries are used as found.
  Guard lock();
  // One attempt, never waiting; none when the lock is busy or poisoned.
  std::optional<Guard> try_lock();
  bool is_poisoned() const { return entries_.is_poisoned(); }

  // The instance's entry, made with defaults the first time.
  static SessionEntry& entry(SessionEntries& entries, std::string_view instance_id);

 private:
  common::PoisonMutex<SessionEntries> entries_;
};

// Drops the instance's entry: the instance is gone.
void forget_session(std::string_view instance_id);

// The reply of "session-get": {"editor", "learn": [{"cc", "key"}...],
// "pending": key or null}.
nlohmann::json session_get_json(const SessionEntry& entry);

// The saved form {"editor", "learn", "v": 1}; none when there is nothing to
// save (no binding, and no editor object with members).
std::optional<nlohmann::json> saved_session_json(const SessionEntry& entry);

// The entry a saved form restores: an editor object within the size limit,
// and the bindings of learnable controllers named in decimal; everything
// else is dropped. A value that is not an object restores an empty entry.
SessionEntry session_entry_from_saved(const nlohmann::json& saved);

// The saved-state bytes for the host: the state with the instance's session
// put into ext "session" (or removed from it when there is nothing to save),
// written as the saved-state text. An error means the host must keep the
// state it had: nothing usable was written.
std::expected<std::string, std::string> save_state_with_session(std::string_view instance_id, PluginState state);

// The same bytes as they would be after `change` on a copy of the
// instance's entry, the entry itself left as it is: what a new editor object
// or a new binding would make of the saved state.
using SessionChange = std::function<void(SessionEntry& entry)>;
std::expected<std::string, std::string> save_state_with_session_change(std::string_view instance_id,
                                                                       PluginState state,
                                                                       const SessionChange& change);

// Replaces the instance's entry by the session of a state just read from the
// host (an empty one when the state has none); a pending learn ends.
void restore_session_from_state(std::string_view instance_id, const PluginState& state);

namespace session_detail {
// save_state_with_session with its writer given: a writer that throws is a
// state that cannot be written.
using StateWriter = std::function<void(const PluginState&, std::string&)>;
std::expected<std::string, std::string> save_state_with_session(std::string_view instance_id, PluginState state,
                                                                const StateWriter& write);
std::expected<std::string, std::string> save_state_with_session_change(std::string_view instance_id,
                                                                       PluginState state,
                                                                       const SessionChange& change,
                                                                       const StateWriter& write);
}  // namespace session_detail

}  // namespace host
