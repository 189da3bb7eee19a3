/*
 * Checks how a session entry, made of controller bindings, an editor object and a pending learn,
 * is kept in the process-wide store and carried in a plug-in's saved state. Saving puts the
 * bindings and the editor under "session" in the state's ext; restoring replaces the entry of an
 * instance with what it finds there, dropping what is unusable. The pending learn lives only in
 * the store. Tests that touch the store use fresh instance ids, so they do not see each other's
 * entries.
 */
#include "host/session_store.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "common/ulid.h"

namespace host {
namespace {

// Every test works on instances of its own in the process-wide store.
std::string new_instance() { return common::Ulid::new_ulid().to_lower_string(); }

// Replaces the whole entry, and holds the lock only for this call, so the save and restore
// functions can be called right after it.
void set_entry(const std::string& id, const SessionEntry& entry) {
  auto entries = SessionStore::process().lock();
  SessionStore::entry(*entries, id) = entry;
}

// Returns a copy made under the lock, which a test can go on reading once the lock is released.
SessionEntry entry_of(const std::string& id) {
  auto entries = SessionStore::process().lock();
  return SessionStore::entry(*entries, id);
}

SessionEntry with_binding(std::uint8_t cc, std::string key) {
  SessionEntry entry;
  entry.learn[cc] = LearnSlot{true, std::move(key)};
  return entry;
}

// An editor object whose compact text is exactly `bytes` long.
nlohmann::json editor_of_size(std::size_t bytes) {
  // {"p":"..."} is 8 bytes around the text.
  return nlohmann::json{{"p", std::string(bytes - 8, 'x')}};
}

// Of the values tried, 0, 32, 64, 120 and above are turned away, and so are 128 and 255, which lie
// past the seven-bit controller range. The accepted ones sit right beside those: 1, 31, 33, 63, 65
// and 119.
TEST(SessionStore, LearnableControllers) {
  for (std::uint32_t cc : {0u, 32u, 64u, 120u, 123u, 127u, 128u, 255u}) {
    EXPECT_FALSE(learnable_controller(cc)) << cc;
  }
  for (std::uint32_t cc : {1u, 7u, 31u, 33u, 63u, 65u, 119u}) {
    EXPECT_TRUE(learnable_controller(cc)) << cc;
  }
}

TEST(SessionStore, SessionTravelsThroughTheSavedState) {
  const std::string saver = new_instance();
  SessionEntry entry = with_binding(7, "a_f_cutoff");
  entry.learn[74] = LearnSlot{true, "b_f_cutoff"};
  entry.editor = {{"tab", "mix"}, {"zoomed", true}};
  entry.set_pending("mod_wheel");
  set_entry(saver, entry);

  PluginState state;
  state.params = {{"a_f_cutoff", 12.0}};
  state.preset = "Init";
  // Another member of ext, to show that saving adds the session beside it and does not replace
  // ext.
  state.ext = {{"doc", {{"v", 1}}}};
  const auto bytes = save_state_with_session(saver, state);
  ASSERT_TRUE(bytes);
  const auto read = PluginState::from_json_text(*bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ext["doc"], (nlohmann::json{{"v", 1}}));
  // The pending learn stays behind.
  EXPECT_EQ(read->ext["session"], (nlohmann::json{{"editor", {{"tab", "mix"}, {"zoomed", true}}},
                                                  {"learn", {{"7", "a_f_cutoff"}, {"74", "b_f_cutoff"}}},
                                                  {"v", 1}}));

  const std::string loader = new_instance();
  // The loader starts with a binding on 9 that the saved session lacks. It must be gone
  // afterwards: a restore replaces the bindings and does not merge them.
  set_entry(loader, with_binding(9, "mod_wheel"));
  restore_session_from_state(loader, *read);
  const SessionEntry restored = entry_of(loader);
  EXPECT_EQ(session_get_json(restored),
            (nlohmann::json{{"editor", {{"tab", "mix"}, {"zoomed", true}}},
                            {"learn", {{{"cc", 7}, {"key", "a_f_cutoff"}}, {{"cc", 74}, {"key", "b_f_cutoff"}}}},
                            {"pending", nullptr}}));
}

TEST(SessionStore, NothingToSaveLeavesNoSessionMember) {
  // Null, an empty object and a value that is no object each count as no editor session; the
  // pending learn set below does not count as something to save either.
  for (const nlohmann::json& editor : {nlohmann::json(nullptr), nlohmann::json::object(), nlohmann::json("text")}) {
    const std::string id = new_instance();
    SessionEntry entry;
    entry.editor = editor;
    entry.set_pending("a_f_cutoff");
    set_entry(id, entry);
    PluginState state;
    // A session the state still carries from an earlier restore is stale.
    state.ext = {{"session", {{"learn", {{"7", "a_f_cutoff"}}}, {"v", 1}}}};
    const auto bytes = save_state_with_session(id, state);
    ASSERT_TRUE(bytes);
    const auto read = PluginState::from_json_text(*bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->ext.contains("session")) << editor;
  }
}

TEST(SessionStore, StateThatCannotBeWrittenIsAFailureNotEmptyBytes) {
  const std::string id = new_instance();
  PluginState state;
  state.preset = "Init";
  // Leaves half a text in `out` before it throws, so a save that passed on the buffer in spite of
  // the exception would be caught.
  const auto failing = [](const PluginState&, std::string& out) {
    out = "{\"params\":";
    throw std::length_error("the text would be too long");
  };
  const auto saved = session_detail::save_state_with_session(id, state, failing);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "the state cannot be written: the text would be too long");

  // A session with no place to go in the state is no state to hand over.
  set_entry(id, with_binding(7, "a_f_cutoff"));
  // An array has no named members, so the session cannot be added to it. The binding set above
  // matters: without it there would be no session to place.
  state.ext = nlohmann::json::array();
  const auto misplaced = save_state_with_session(id, state);
  ASSERT_FALSE(misplaced);
  EXPECT_FALSE(misplaced.error().empty());
}

TEST(SessionStore, RestoreKeepsOnlyUsableBindings) {
  // A name may have a plus sign or leading zeros but must be a learnable controller in digits:
  // "256" must not wrap to 0, and the twenty nines do not fit 64 bits. A key must be a string of
  // at most 128 characters, so 11 stays and 10 goes.
  const nlohmann::json learn = {
      {"+7", "plus"},        {"007", "zeros"},     {"7", "plain"},   {"-7", "negative"},   {"256", "too big"},
      {"0", "bank select"},  {"32", "bank lsb"},   {"64", "sustain"}, {"120", "sound off"}, {"", "empty"},
      {"+", "sign only"},    {"1x", "not digits"}, {"9", 5},         {"10", std::string(129, 'k')},
      {"11", std::string(128, 'k')}, {"99999999999999999999", "huge"}};
  const SessionEntry entry = session_entry_from_saved({{"learn", learn}});
  std::vector<std::pair<std::size_t, std::string>> bound;
  for (std::size_t cc = 0; cc < entry.learn.size(); ++cc) {
    if (entry.learn[cc].bound) bound.emplace_back(cc, entry.learn[cc].key);
  }
  // Of "+7", "007" and "7", the last in name order wins.
  EXPECT_EQ(bound, (std::vector<std::pair<std::size_t, std::string>>{{7, "plain"}, {11, std::string(128, 'k')}}));
}

TEST(SessionStore, EditorSessionSizeLimitOnRestore) {
  // 64 KB of compact JSON is kept; one byte more is dropped.
  EXPECT_EQ(common::json_text_size(editor_of_size(65536)), 65536u);
  EXPECT_EQ(session_entry_from_saved({{"editor", editor_of_size(65536)}}).editor, editor_of_size(65536));
  EXPECT_TRUE(session_entry_from_saved({{"editor", editor_of_size(65537)}}).editor.is_null());
  // {1, 2} becomes a JSON array, and an editor session that is no object is dropped whatever its
  // size.
  EXPECT_TRUE(session_entry_from_saved({{"editor", {1, 2}}}).editor.is_null());
}

TEST(SessionStore, RestoreWithoutSessionEmptiesTheEntry) {
  const std::string id = new_instance();
  SessionEntry entry = with_binding(7, "a_f_cutoff");
  entry.editor = {{"tab", "mix"}};
  entry.set_pending("b_f_cutoff");
  set_entry(id, entry);
  // A state without a session clears the bindings, the editor and the pending learn, so nothing of
  // the instance's earlier session outlives the load.
  restore_session_from_state(id, PluginState{});
  EXPECT_EQ(session_get_json(entry_of(id)),
            (nlohmann::json{{"editor", nullptr}, {"learn", nlohmann::json::array()}, {"pending", nullptr}}));
}

TEST(SessionStore, BindingThePendingKeyMovesIt) {
  SessionEntry entry = with_binding(7, "a_f_cutoff");
  entry.learn[8] = LearnSlot{true, "b_f_cutoff"};
  entry.set_pending("a_f_cutoff");
  // The key had controller 7 and is now learned on 9. Slot 7 is released, so the key ends up on
  // one controller, while slot 8 with another key is untouched. Binding also ends the pending
  // learn.
  entry.bind_pending(9);
  EXPECT_FALSE(entry.learn[7].bound);
  EXPECT_TRUE(entry.learn[8].bound);
  EXPECT_EQ(entry.learn[9].key, "a_f_cutoff");
  EXPECT_FALSE(entry.learn_pending);
  EXPECT_EQ(entry.pending_key, "");
}

}  // namespace
}  // namespace host
