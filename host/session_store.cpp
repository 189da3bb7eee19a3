/*
 * Holds one entry per instance id in a map behind a single lock, and converts entries to and from
 * JSON: one form for the editor's reply, another for the saved state. Saving copies the session
 * out under the lock and writes the state text after releasing it; restoring builds the new entry
 * first and takes the lock only to swap it in. A learn has two steps, set_pending storing the key
 * and bind_pending moving it into a controller's slot.
 */
#include "host/session_store.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "common/json_write.h"

namespace host {
namespace {

// The ext member that saving writes and restoring reads; both must use the same name.
constexpr std::string_view kSessionKey = "session";
// Written as "v". session_entry_from_saved does not read it, so raising the number alone does not
// change how a saved form is restored.
constexpr std::uint64_t kSavedSessionVersion = 1;
constexpr std::uint32_t kMaxControllerNumber = 255;

bool editor_fits(const nlohmann::json& editor) {
  return editor.is_object() && common::json_text_size(editor) <= kEditorSessionLimit;
}

// Decimal with an optional leading '+', digits only, at most 255; leading
// zeros allowed ("007" is 7).
std::optional<std::uint32_t> controller_number(std::string_view name) {
  // Just one sign is taken off: "++7" fails at the second '+', and a lone "+" is empty afterwards
  // and gives none.
  if (!name.empty() && name.front() == '+') {
    name.remove_prefix(1);
  }
  if (name.empty()) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // Checking after each digit keeps the number at 255 or less before the next multiplication, so
    // it never exceeds 2559 and cannot overflow, however long the text. "300" runs 3, 30, 300 and
    // is rejected at the last digit.
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number > kMaxControllerNumber) {
      return std::nullopt;
    }
  }
  return number;
}

void write_saved_state(const PluginState& state, std::string& out) { state.write_json(out); }

}  // namespace

// The bound of 120 also makes every accepted number a valid index into the 128 slots, which
// session_entry_from_saved relies on.
bool learnable_controller(std::uint32_t cc) { return cc != 0 && cc != 32 && cc != 64 && cc < 120; }

// ---- SessionEntry ------------------------------------------------------------

void SessionEntry::clear_pending() {
  learn_pending = false;
  pending_key.clear();
}

void SessionEntry::set_pending(std::string_view key) {
  learn_pending = true;
  // The text is copied here, where an allocation may happen, so that bind_pending only has to swap
  // buffers.
  pending_key.assign(key);
}

void SessionEntry::unbind_controller(std::uint32_t cc) {
  // learn-clear can pass numbers up to 255, so those past the last slot are ignored here.
  if (cc < learn.size()) {
    learn[cc].bound = false;
    learn[cc].key.clear();
  }
}

void SessionEntry::unbind_key(std::string_view key) {
  // Goes through every slot instead of stopping at the first match, because a restored map may
  // bind one key to several controllers.
  for (LearnSlot& slot : learn) {
    if (slot.bound && slot.key == key) {
      slot.bound = false;
      slot.key.clear();
    }
  }
}

void SessionEntry::bind_pending(std::uint8_t cc) {
  // Without a pending learn the slot would be bound to an empty key. learnable_controller is not
  // asked here, so the caller must filter the number first.
  if (!learn_pending || cc >= learn.size()) {
    return;
  }
  // Must come before the swap, while pending_key still holds the new key. If "cutoff" sits on 7
  // and is learned on 20, where "gain" was, slot 7 is freed, slot 20 gets "cutoff", and "gain"
  // ends up in pending_key, is cleared and has no controller.
  unbind_key(pending_key);
  LearnSlot& slot = learn[cc];
  // Swapping hands the slot the key's buffer and leaves the old buffer to
  // the pending text, which is cleared, not freed.
  slot.key.swap(pending_key);
  slot.bound = true;
  clear_pending();
}

bool SessionEntry::has_bindings() const {
  return std::any_of(learn.begin(), learn.end(), [](const LearnSlot& slot) { return slot.bound; });
}

// ---- SessionStore --------------------------------------------------------------

SessionStore& SessionStore::process() {
  static SessionStore store;
  return store;
}

SessionStore::Guard SessionStore::lock() { return entries_.lock(); }

std::optional<SessionStore::Guard> SessionStore::try_lock() {
  auto guard = entries_.try_lock();
  // An attempt can succeed on a poisoned lock, so the flag is asked once a guard is in hand.
  if (guard && guard->was_poisoned()) {
    return std::nullopt;
  }
  return guard;
}

// The caller must hold the guard for as long as it uses the reference, since forget_session can
// erase the entry once the lock is free.
SessionEntry& SessionStore::entry(SessionEntries& entries, std::string_view instance_id) {
  auto found = entries.find(instance_id);
  if (found == entries.end()) {
    found = entries.emplace(std::string(instance_id), SessionEntry{}).first;
  }
  return found->second;
}

void forget_session(std::string_view instance_id) {
  auto entries = SessionStore::process().lock();
  // An id without an entry is ignored, so forgetting twice is harmless.
  if (const auto found = entries->find(instance_id); found != entries->end()) {
    entries->erase(found);
  }
}

// ---- JSON forms ----------------------------------------------------------------

nlohmann::json session_get_json(const SessionEntry& entry) {
  // Bindings are listed in controller order with a numeric cc, as {"cc": 7, "key": "gain"}; the
  // saved form has {"7": "gain"} instead.
  nlohmann::json learn = nlohmann::json::array();
  for (std::size_t cc = 0; cc < entry.learn.size(); ++cc) {
    if (entry.learn[cc].bound) {
      learn.push_back(nlohmann::json{{"cc", cc}, {"key", entry.learn[cc].key}});
    }
  }
  return nlohmann::json{{"editor", entry.editor},
                        {"learn", std::move(learn)},
                        {"pending", entry.learn_pending ? nlohmann::json(entry.pending_key) : nlohmann::json(nullptr)}};
}

std::optional<nlohmann::json> saved_session_json(const SessionEntry& entry) {
  const bool has_editor = entry.editor.is_object() && !entry.editor.empty();
  // A pending learn does not count: an entry holding nothing else has nothing to save.
  if (!has_editor && !entry.has_bindings()) {
    return std::nullopt;
  }
  nlohmann::json learn = nlohmann::json::object();
  for (std::size_t cc = 0; cc < entry.learn.size(); ++cc) {
    if (entry.learn[cc].bound) {
      learn[std::to_string(cc)] = entry.learn[cc].key;
    }
  }
  // With bindings but no editor object, "editor" is written as {}, so an editor that was null
  // comes back from a restore as an empty object.
  return nlohmann::json{{"editor", has_editor ? entry.editor : nlohmann::json::object()},
                        {"learn", std::move(learn)},
                        {"v", kSavedSessionVersion}};
}

SessionEntry session_entry_from_saved(const nlohmann::json& saved) {
  SessionEntry entry;
  if (!saved.is_object()) {
    return entry;
  }
  // An oversized or non-object editor is dropped by itself; the bindings below are still restored.
  if (const auto editor = saved.find("editor"); editor != saved.end() && editor_fits(*editor)) {
    entry.editor = *editor;
  }
  const auto learn = saved.find("learn");
  if (learn == saved.end() || !learn->is_object()) {
    return entry;
  }
  // Members come in name order, so of "+7", "007" and "7" the last wins.
  for (const auto& [name, key] : learn->items()) {
    const std::optional<std::uint32_t> cc = controller_number(name);
    // A bad member is skipped without losing the others. Names up to 255 parse, but only learnable
    // numbers below 120 get through.
    if (!cc || !learnable_controller(*cc) || !key.is_string()) {
      continue;
    }
    const auto& text = key.get_ref<const std::string&>();
    if (text.size() > kLearnKeyLimit) {
      continue;
    }
    entry.learn[*cc].bound = true;
    entry.learn[*cc].key = text;
  }
  return entry;
}

// ---- saved state ------------------------------------------------------------------

namespace session_detail {

namespace {

// The state with the session put into ext (or a stale one taken out), as
// saved-state text.
std::expected<std::string, std::string> state_with_session_bytes(PluginState state,
                                                                 std::optional<nlohmann::json> session,
                                                                 const StateWriter& write) {
  if (session) {
    // Tested only when there is a session to place; without one, an ext that is no object is
    // written as it is.
    if (!state.ext.is_object()) {
      return std::unexpected(std::string("the state's ext is not an object, so the editor session has no place"));
    }
    state.ext[std::string(kSessionKey)] = std::move(*session);
  } else if (state.ext.is_object()) {
    // A session the state brought from an earlier restore is no longer the
    // instance's: saving it would bring back what the user has cleared.
    state.ext.erase(std::string(kSessionKey));
  }
  std::string bytes;
  try {
    write(state, bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return std::unexpected(std::string("the state cannot be written: ") + failure.what());
  }
  return bytes;
}

}  // namespace

std::expected<std::string, std::string> save_state_with_session(std::string_view instance_id, PluginState state,
                                                                const StateWriter& write) {
  std::optional<nlohmann::json> session;
  {
    // Saving makes no entry: an instance without one has nothing to save.
    auto entries = SessionStore::process().lock();
    if (const auto found = entries->find(instance_id); found != entries->end()) {
      session = saved_session_json(found->second);
    }
  }
  return state_with_session_bytes(std::move(state), std::move(session), write);
}

std::expected<std::string, std::string> save_state_with_session_change(std::string_view instance_id,
                                                                       PluginState state,
                                                                       const SessionChange& change,
                                                                       const StateWriter& write) {
  std::optional<nlohmann::json> session;
  {
    auto entries = SessionStore::process().lock();
    SessionEntry trial;
    if (const auto found = entries->find(instance_id); found != entries->end()) {
      trial = found->second;
    }
    // Runs with the store's lock held, so the change should touch only the entry it is given.
    change(trial);
    session = saved_session_json(trial);
  }
  return state_with_session_bytes(std::move(state), std::move(session), write);
}

}  // namespace session_detail

std::expected<std::string, std::string> save_state_with_session(std::string_view instance_id, PluginState state) {
  return session_detail::save_state_with_session(instance_id, std::move(state), &write_saved_state);
}

std::expected<std::string, std::string> save_state_with_session_change(std::string_view instance_id,
                                                                       PluginState state,
                                                                       const SessionChange& change) {
  return session_detail::save_state_with_session_change(instance_id, std::move(state), change, &write_saved_state);
}

void restore_session_from_state(std::string_view instance_id, const PluginState& state) {
  // Starts empty, so a state without a session also clears what the instance had before.
  SessionEntry restored;
  if (state.ext.is_object()) {
    if (const auto saved = state.ext.find(kSessionKey); saved != state.ext.end()) {
      restored = session_entry_from_saved(*saved);
    }
  }
  auto entries = SessionStore::process().lock();
  SessionStore::entry(*entries, instance_id) = std::move(restored);
}

}  // namespace host
