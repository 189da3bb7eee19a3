/*
 * Answers the editor's session, learn, preferences and about methods with JSON, through a chain of
 * name comparisons in handle_session_command. Session and learn methods work on the instance's
 * entry in the process-wide SessionStore while holding its lock; the zoom preference lives in a
 * file under the per-user folder. A new editor object or a learn is first tried on a copy of the
 * entry by check_saved_size, and the real entry is written only after the size has passed. Trial
 * and write take the lock separately.
 */
#include "host/session_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/json_write.h"
#include "host/host_engine.h"
#include "host/json_fields.h"
#include "host/prefs.h"
#include "host/product_info.h"
#include "host/session_store.h"
#include "host/user_dirs.h"

namespace host {
namespace {

// Returning std::unexpected instead of a full result lets functions with different value types,
// void in check_saved_size and JSON in the methods, all end with `return refuse(...)`.
std::unexpected<SessionCommandError> refuse(std::string message) {
  return std::unexpected(SessionCommandError{SessionCommandErrorKind::Refused, std::move(message)});
}

// The member, or null when the parameters are no object or lack it.
const nlohmann::json& param(const nlohmann::json& params, std::string_view name) {
  // Static because the function returns a reference, which must outlive the call. Being null, it
  // fails the callers' is_object, is_string and is_number tests just as a wrongly typed member
  // does.
  static const nlohmann::json kAbsent;
  if (!params.is_object()) {
    return kAbsent;
  }
  const auto found = params.find(name);
  return found != params.end() ? *found : kAbsent;
}


// The session travels inside the saved state, which must stay one the host
// can hand back: a change that would carry the state past its limit is
// refused as the restore would refuse that state. A product table writes the
// state itself, without the session.
std::expected<void, SessionCommandError> check_saved_size(HostEngine& engine, const SessionChange& change) {
  if (engine.product_table() != nullptr) {
    return {};
  }
  // The change runs on a copy of the stored entry, so a refusal here leaves the session as it was.
  const auto bytes = save_state_with_session_change(engine.instance_id(), engine.reported_state(), change);
  if (!bytes) {
    return refuse(bytes.error());
  }
  // A state of exactly the limit still passes.
  if (bytes->size() > HostEngine::kSavedStateLimit) {
    return refuse(HostEngine::saved_state_over_limit(bytes->size()));
  }
  return {};
}

// A learn completes on the audio thread, which cannot check the state's size:
// the binding is tried here, at the widest learnable controller number.
constexpr std::uint8_t kWidestLearnableController = 119;

nlohmann::json session_get(const HostEngine& engine) {
  // The guard lives until the reply is built, and the reply holds copies, so nothing refers to the
  // entry once the lock is released. Asking for an instance without an entry makes a default one.
  auto entries = SessionStore::process().lock();
  return session_get_json(SessionStore::entry(*entries, engine.instance_id()));
}

std::expected<nlohmann::json, SessionCommandError> session_set(HostEngine& engine,
                                                               const nlohmann::json& params) {
  const nlohmann::json& editor = param(params, "editor");
  if (!editor.is_object()) {
    return refuse("missing object param `editor`");
  }
  // Measured as compact JSON text; exactly 65536 bytes pass. The restore applies the same limit,
  // so an editor object accepted here is not dropped for its size later.
  if (common::json_text_size(editor) > kEditorSessionLimit) {
    return refuse("the editor's session is over 64 KB");
  }
  if (auto fits = check_saved_size(engine, [&editor](SessionEntry& entry) { entry.editor = editor; }); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  auto entries = SessionStore::process().lock();
  SessionStore::entry(*entries, engine.instance_id()).editor = editor;
  return nlohmann::json{{"ok", true}};
}

// Only marks the parameter as waiting for a controller. The real entry's bindings stay as they are
// until bind_pending runs.
std::expected<nlohmann::json, SessionCommandError> learn_start(HostEngine& engine,
                                                               const nlohmann::json& params) {
  const nlohmann::json& key = param(params, "key");
  if (!key.is_string()) {
    return refuse("missing param `key`");
  }
  const auto& text = key.get_ref<const std::string&>();
  const ParamDesc* row = find_param_row(engine.rows(), text);
  if (row == nullptr) {
    return refuse("no parameter " + text);
  }
  if (row->group == kServiceGroup) {
    return refuse(text + " is a service of the plug-in, not a control a controller moves");
  }
  // In the saved form the controller number is a member name, so "119" takes three characters
  // where "7" takes one.
  const auto bind_widest = [&text](SessionEntry& entry) {
    entry.set_pending(text);
    entry.bind_pending(kWidestLearnableController);
  };
  if (auto fits = check_saved_size(engine, bind_widest); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  {
    auto entries = SessionStore::process().lock();
    // Replaces the key of an earlier learn that is still waiting. The pending key is not part of
    // the saved form.
    SessionStore::entry(*entries, engine.instance_id()).set_pending(text);
  }
  return nlohmann::json{{"pending", text}};
}

nlohmann::json learn_cancel(const HostEngine& engine) {
  {
    auto entries = SessionStore::process().lock();
    SessionStore::entry(*entries, engine.instance_id()).clear_pending();
  }
  return nlohmann::json{{"pending", nullptr}};
}

// Both parameters are optional and act independently: `cc` frees one controller, `key` frees every
// controller bound to that parameter. With neither, the call just returns the session.
nlohmann::json learn_clear(const HostEngine& engine, const nlohmann::json& params) {
  const nlohmann::json& key = param(params, "key");
  const std::optional<std::uint64_t> cc = non_negative_integer(param(params, "cc"));
  {
    auto entries = SessionStore::process().lock();
    SessionEntry& entry = SessionStore::entry(*entries, engine.instance_id());
    // For example 263 & 0xFF is 7, so slot 7 is cleared, while 200 stays 200, lies past the 128
    // slots and is ignored by unbind_controller.
    if (cc) {
      // Controller numbers are one byte: the editor's number counts modulo 256.
      entry.unbind_controller(static_cast<std::uint32_t>(*cc & 0xFFu));
    }
    if (key.is_string()) {
      entry.unbind_key(key.get_ref<const std::string&>());
    }
  }
  // The block above has released its guard by now; session_get takes the same lock again.
  return session_get(engine);
}

std::optional<std::filesystem::path> prefs_file(const HostEngine& engine) {
  if (!is_safe_product_id(engine.descriptor().id)) {
    return std::nullopt;
  }
  const auto base = patch_base_dir();
  if (!base) {
    return std::nullopt;
  }
  return prefs_file_in(*base, engine.descriptor().id);
}

nlohmann::json prefs_get(const HostEngine& engine) {
  const auto file = prefs_file(engine);
  // Reading never refuses: without a usable product id or a per-user folder the reply is the
  // default zoom.
  return nlohmann::json{{"zoom", file ? read_zoom(*file) : kZoomDefault}};
}

std::expected<nlohmann::json, SessionCommandError> prefs_set(const HostEngine& engine,
                                                             const nlohmann::json& params) {
  const nlohmann::json& zoom = param(params, "zoom");
  // Integers count as numbers too and are converted to double below.
  if (!zoom.is_number()) {
    return refuse("missing number param `zoom`");
  }
  // prefs_file folds these two conditions into one empty result; here they are tested apart so
  // that each gets its own message. Keep both ahead of the write, which dereferences the path.
  if (!is_safe_product_id(engine.descriptor().id)) {
    return refuse("unsafe product id");
  }
  const auto base = patch_base_dir();
  if (!base) {
    return refuse("cannot make the preferences folder: no per-user folder was found");
  }
  const auto stored = write_zoom(*prefs_file_in(*base, engine.descriptor().id), zoom.get<double>());
  if (!stored) {
    return refuse(stored.error());
  }
  // The reply carries the value write_zoom returned, not the one requested.
  return nlohmann::json{{"zoom", *stored}};
}

}  // namespace

std::expected<nlohmann::json, SessionCommandError> handle_session_command(HostEngine& engine, std::string_view method,
                                                                         const nlohmann::json& params) {
  if (method == "session-get") {
    return session_get(engine);
  }
  if (method == "session-set") {
    return session_set(engine, params);
  }
  if (method == "learn-start") {
    return learn_start(engine, params);
  }
  if (method == "learn-cancel") {
    return learn_cancel(engine);
  }
  if (method == "learn-clear") {
    return learn_clear(engine, params);
  }
  if (method == "prefs-get") {
    return prefs_get(engine);
  }
  if (method == "prefs-set") {
    return prefs_set(engine, params);
  }
  if (method == "about-get") {
    return product_info_json(engine.descriptor());
  }
  // Puts the prefix back for the message: an unmatched "foo" is reported as "plugin.foo".
  return std::unexpected(SessionCommandError{SessionCommandErrorKind::UnknownMethod, "plugin." + std::string(method)});
}

}  // namespace host
