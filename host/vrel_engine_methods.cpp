/*
 * Turns socket params into calls on one HostEngine and its results into JSON answers. A bad param
 * is returned with the error its reader made; what the engine refuses is wrapped as an
 * invalid-params error, except for undo and redo, which have their own error kind. Edits answer
 * the sequence number the engine gave them together with the state read afterwards. A second path,
 * release_gestures, has no caller to answer: the hook from make_release_hook runs it to end
 * gestures a connection left open, through the same engine call that param_end_method uses.
 */
#include "host/vrel_engine_methods.h"

#include <algorithm>
#include <utility>

#include "host/host_engine.h"

namespace host {
namespace {

nlohmann::json state_of(HostEngine& engine) { return engine.reported_state().to_json_value(); }

// The number belongs to the caller's own edit, while the state is read as the answer is built, so
// call this only after the edit has succeeded.
nlohmann::json seq_and_state(HostEngine& engine, std::uint64_t seq) {
  return nlohmann::json{{"seq", seq}, {"state", state_of(engine)}};
}

// State and history are read after the step, so the answer shows where the step led.
MethodAnswer step_method(HostEngine& engine, bool undo) {
  auto stepped = undo ? engine.undo() : engine.redo();
  if (!stepped) {
    return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, std::move(stepped.error())});
  }
  return nlohmann::json{{"state", state_of(engine)}, {"history", engine.history().to_json_value()}};
}

struct CableJacks {
  std::string from;
  std::string to;
};

// `from`, then `to`: the first missing one is the error.
std::expected<CableJacks, vrel::RouteError> cable_jacks(const nlohmann::json& params) {
  auto from = string_param(params, "from");
  if (!from) {
    return std::unexpected(std::move(from.error()));
  }
  auto to = string_param(params, "to");
  if (!to) {
    return std::unexpected(std::move(to.error()));
  }
  return CableJacks{*std::move(from), *std::move(to)};
}

}  // namespace

MethodAnswer note_method(HostEngine& engine, const nlohmann::json& params) {
  const std::optional<std::uint64_t> note = whole_number(param_member(params, "note"));
  // The bound also makes the later cast to 8 bits lossless.
  if (!note || *note > 127) {
    return std::unexpected(note_number_error());
  }
  // Only a boolean switches a note off: `on: 0` still plays it.
  const nlohmann::json* on_member = param_member(params, "on");
  const bool on = on_member != nullptr && on_member->is_boolean() ? on_member->get<bool>() : true;
  std::uint8_t velocity = kDefaultNoteVelocity;
  if (const auto v = whole_number(param_member(params, "velocity"))) {
    // Clamping comes before narrowing: 300 becomes 127, where the bare cast would give 44, and 0
    // becomes 1.
    velocity = static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*v, 1, 127));
  }
  // A full note queue drops the note; the editor is not kept waiting.
  (void)engine.send_note(static_cast<std::uint8_t>(*note), on, velocity);
  // The answer says that the params were accepted, not that the note was queued.
  return nlohmann::json{{"ok", true}};
}

MethodAnswer undo_method(HostEngine& engine) { return step_method(engine, true); }

MethodAnswer redo_method(HostEngine& engine) { return step_method(engine, false); }

MethodAnswer hello_method(HostEngine& engine) { return engine.hello_json(); }

MethodAnswer doc_get_method(HostEngine& engine) {
  return nlohmann::json{{"doc", engine.doc_json()}, {"revision", engine.event_seq()}};
}

MethodAnswer journal_method(HostEngine& engine, const nlohmann::json& params) {
  // A limit that yields no whole number falls back to the default and is not an error.
  const std::uint64_t limit =
      whole_number(param_member(params, "limit")).value_or(HostEngine::kJournalListDefault);
  // Starting from an array makes an empty journal answer [] and not null.
  nlohmann::json entries = nlohmann::json::array();
  for (nlohmann::json& row : engine.journal_entries(limit)) {
    entries.push_back(std::move(row));
  }
  return entries;
}

MethodAnswer param_set_method(HostEngine& engine, const nlohmann::json& params) {
  auto key = string_param(params, "key");
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  // The value is read after the key, so when both are wrong the key is the one reported.
  const auto value = value_param(params);
  if (!value) {
    return std::unexpected(value.error());
  }
  const auto seq = engine.set_param(*key, *value, Source::Ui);
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  return nlohmann::json{{"seq", *seq}, {"revision", engine.event_seq()}, {"state", state_of(engine)}};
}

MethodAnswer param_begin_method(HostEngine& engine, const nlohmann::json& params) {
  auto key = string_param(params, "key");
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  const auto opened = engine.begin_param_gesture(*key);
  if (!opened) {
    return std::unexpected(invalid_params_error(opened.error()));
  }
  // "ok" is true whatever "opened" holds; a refusal by the engine has already returned as an
  // error.
  return nlohmann::json{{"ok", true}, {"opened", *opened}};
}

MethodAnswer param_end_method(HostEngine& engine, const nlohmann::json& params) {
  auto key = string_param(params, "key");
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  if (auto ended = engine.end_param_gesture(*key); !ended) {
    return std::unexpected(invalid_params_error(std::move(ended.error())));
  }
  return nlohmann::json{{"ok", true}};
}

MethodAnswer preset_load_method(HostEngine& engine, const nlohmann::json& params) {
  auto name = string_param(params, "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  const auto seq = engine.load_preset(*name);
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  return seq_and_state(engine, *seq);
}

MethodAnswer cable_connect_method(HostEngine& engine, const nlohmann::json& params) {
  auto jacks = cable_jacks(params);
  if (!jacks) {
    return std::unexpected(std::move(jacks.error()));
  }
  // A missing tag counts as 0. The ceiling is applied before the cast, so 256 becomes 255 instead
  // of wrapping to 0.
  const std::uint64_t c = std::min(whole_number(param_member(params, "c")).value_or(0), kMaxCableTag);
  const auto seq = engine.connect_cable(jacks->from, jacks->to, static_cast<std::uint8_t>(c), Source::Ui);
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  return seq_and_state(engine, *seq);
}

MethodAnswer cable_disconnect_method(HostEngine& engine, const nlohmann::json& params) {
  auto jacks = cable_jacks(params);
  if (!jacks) {
    return std::unexpected(std::move(jacks.error()));
  }
  // A cable is named by its two jacks alone; a "c" among the params is not read here.
  const auto seq = engine.disconnect_cable(jacks->from, jacks->to, Source::Ui);
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  return seq_and_state(engine, *seq);
}

void release_gestures(const InstanceRegistry& registry, const std::vector<vrel::HeldGesture>& held) {
  // The shared pointer keeps the engine alive through its call, even if the instance is
  // unregistered in the meantime.
  for (const vrel::HeldGesture& gesture : held) {
    // The registry is locked only for the lookup, never across an engine call.
    const std::shared_ptr<HostEngine> engine = registry.find(gesture.instance);
    if (!engine) {
      continue;
    }
    // The mark picks the route and is cut off before the engine sees the subject: "~pad" arrives
    // as "pad". A subject without it is taken as a parameter key.
    if (gesture.subject.starts_with('~')) {
      try {
        engine->notify_ext_event(std::string_view(gesture.subject).substr(1));
      } catch (...) {
        // One failing release must not keep the others open.
      }
      continue;
    }
    // An abandoned drag is committed as if its param-end had come.
    (void)engine->end_param_gesture(gesture.subject);
  }
}

vrel::ReleaseHook make_release_hook(std::shared_ptr<InstanceRegistry> registry) {
  // The hook holds its own share of the registry, so the registry lives at least as long as the
  // hook does.
  return [registry = std::move(registry)](const std::vector<vrel::HeldGesture>& held) {
    release_gestures(*registry, held);
  };
}

}  // namespace host
