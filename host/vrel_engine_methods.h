#pragma once
// The socket methods of the general dispatcher that act on one instance's
// engine: notes, undo and redo, hello, the document and the journal,
// parameter edits with their gestures, presets and cables. Each reads its
// params in order, stops at the first wrong one, makes one engine call and
// answers a small object. Edits carry the editor's origin.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vrel_answers.h"
#include "vrel-socket/held_gestures.h"

namespace host {

// The velocity of a note without a usable `velocity`.
inline constexpr std::uint8_t kDefaultNoteVelocity = 100;
// The cable tag's ceiling.
inline constexpr std::uint64_t kMaxCableTag = 255;

MethodAnswer note_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer undo_method(HostEngine& engine);
MethodAnswer redo_method(HostEngine& engine);
// `hello` and `state` alike.
MethodAnswer hello_method(HostEngine& engine);
MethodAnswer doc_get_method(HostEngine& engine);
MethodAnswer journal_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer param_set_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer param_begin_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer param_end_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer preset_load_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer cable_connect_method(HostEngine& engine, const nlohmann::json& params);
MethodAnswer cable_disconnect_method(HostEngine& engine, const nlohmann::json& params);

// Closes what a connection that went away still held: a parameter key's
// gesture is ended (committed as if param-end had come), a "~subject" is
// handed to the engine as a released product gesture. Instances no longer
// registered are skipped; nothing is answered.
void release_gestures(const InstanceRegistry& registry, const std::vector<vrel::HeldGesture>& held);
// The socket's ReleaseHook over the registry.
vrel::ReleaseHook make_release_hook(std::shared_ptr<InstanceRegistry> registry);

}  // namespace host
