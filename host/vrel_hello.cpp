/*
 * Answers two kinds of call: without `part` it describes the whole instance, and with `part` it
 * returns one slice of the state's bytes. The two are tied by the revision and by the link's state
 * cache. The full answer names the revision of its snapshot and, when the state goes out in parts,
 * stores the bytes in that cache; a later part read sends the revision back and is looked up
 * through the same cache. A client therefore asks for the full answer first.
 */
#include "host/vrel_hello.h"

#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "host/host_engine.h"
#include "host/host_records.h"
#include "host/state_parts.h"

namespace host {
namespace {

constexpr std::string_view kPartMessage = "part: expected a whole number";
constexpr std::string_view kRevisionMessage = "revision: a part is read for a revision";

// Works in a fixed order, revision, bytes, then the slice, and a failure at any step ends the call
// with an error under the called method's name. The revision is required because the state may
// change between two part reads, and slices of different states would not fit together.
MethodAnswer state_part_answer(const MethodCall& call, const StateExtLimits& limits, std::uint64_t part) {
  const std::optional<std::uint64_t> revision = whole_number(param_member(call.params, "revision"));
  if (!revision) {
    return std::unexpected(command_error_answer(call.method, json_error_invalid(kRevisionMessage)));
  }
  auto bytes = state_bytes_at(*call.instance.engine, call.instance.link->state_cache, *revision);
  if (!bytes) {
    return std::unexpected(command_error_answer(call.method, bytes.error()));
  }
  // Cut with the same `part_bytes` limit that the full answer hands to `write_state_transfer`, so
  // that a part number means the same in both.
  auto answer = state_part_json(*revision, **bytes, part, limits.part_bytes);
  if (!answer) {
    return std::unexpected(command_error_answer(call.method, answer.error()));
  }
  return *std::move(answer);
}

// The product's extra member; a failing product loses only that member.
std::optional<nlohmann::json> hello_extra(const std::shared_ptr<HostEngine>& engine) {
  try {
    std::optional<nlohmann::json> extra = engine->product_socket_extension()->hello_extra(engine);
    // A null counts as no extra, so the answer omits the member instead of carrying a null.
    if (extra && !extra->is_null()) return extra;
  } catch (...) {
  }
  return std::nullopt;
}

nlohmann::json hello_object(const MethodCall& call, const StateExtHook& hook, const StateExtLimits& limits) {
  const std::shared_ptr<HostEngine>& engine = call.instance.engine;
  const ProductDescriptor& descriptor = engine->descriptor();
  // State and revision come from one snapshot: the revision raised on the link, sent to the client
  // and used as the cache key must belong to these very bytes.
  HostEngine::RevisionedState snapshot = stable_state_snapshot(*engine);
  raise_published_revision(*call.instance.link, snapshot.revision);

  nlohmann::json hello = nlohmann::json::object();
  hello["instance"] = engine->instance_id();
  hello["format"] = plugin_format_name(static_cast<std::uint8_t>(engine->format()));
  hello["host"] = engine->host_name();
  hello["product"] = descriptor.id;
  hello["kind"] = plugin_kind_name(descriptor.kind);
  hello["name"] = descriptor.name;
  hello["vendor"] = descriptor.vendor;
  hello["version"] = descriptor.version;
  // The socket's port is a TCP port: its low 16 bits are all there is.
  hello["vrelPort"] = static_cast<std::uint16_t>(engine->socket_port());
  hello["seq"] = engine->revision();
  hello["revision"] = snapshot.revision;
  hello["tableHash"] = hook.table_hash();
  hello["jacks"] = nlohmann::json{{"outputs", json_array_from_strings(descriptor.outputs)},
                                  {"inputs", json_array_from_strings(descriptor.inputs)}};
  nlohmann::json presets = nlohmann::json::array();
  for (const Preset& preset : engine->presets()) presets.push_back(preset.name);
  hello["presets"] = std::move(presets);
  hello["history"] = history_json(engine->history());
  hello["transport"] = engine->transport_json();
  hello["meter"] = engine->meter_json();
  hello["step"] = engine->step();
  hello["editorSize"] = nlohmann::json::array({descriptor.editor_width, descriptor.editor_height});
  if (std::optional<nlohmann::json> extra = hello_extra(engine)) hello["hello_extra"] = *std::move(extra);

  const StateTransfer transfer = state_parts_of(snapshot.state, limits);
  if (std::holds_alternative<WholeState>(transfer)) hello["state"] = snapshot.state.to_json_value();
  write_state_transfer(transfer, limits.part_bytes, hello);
  // An inline state needs no later read and is not cached. If revision 7 goes out in parts, its
  // bytes are stored under 7, the number the client sends back with each part read.
  if (const auto* parts = std::get_if<StateParts>(&transfer)) {
    call.instance.link->state_cache.store(snapshot.revision, parts->data);
  }
  return hello;
}

}  // namespace

MethodAnswer hooked_hello(const MethodCall& call) {
  const std::shared_ptr<StateExtHook> hook = call.instance.engine->state_ext_hook();
  if (hook == nullptr || !call.instance.engine->state_ext_enabled()) {
    return std::unexpected(command_error_answer(call.method, no_ext_error()));
  }
  const StateExtLimits limits = hook->limits();
  const nlohmann::json* part = param_member(call.params, "part");
  // An explicit null is treated as a missing `part` and gets the full answer; a value such as -1
  // is refused.
  if (part != nullptr && !part->is_null()) {
    const std::optional<std::uint64_t> number = whole_number(part);
    if (!number) {
      return std::unexpected(command_error_answer(call.method, json_error_invalid(kPartMessage)));
    }
    return state_part_answer(call, limits, *number);
  }
  return hello_object(call, *hook, limits);
}

}  // namespace host
