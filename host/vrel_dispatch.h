#pragma once
// The general dispatcher of the socket's "plugin" namespace: the method
// `instances`, every method addressed to an instance without the
// state-extension hook, and the cable methods handed on for hooked ones. It
// routes by the method's name after "plugin.", then by the prefixes of the
// patch and session stores.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/vrel_answers.h"
#include "host/vrel_registry.h"
#include "vrel-socket/command.h"

namespace host {

// One call of an instance's method: what every method family receives
// once the instance is resolved.
struct MethodCall {
  const VrelContext& context;
  // The routed name, without "plugin.".
  std::string_view method;
  const RegisteredInstance& instance;
  const nlohmann::json& params;
};

inline HostEngine& engine_of(const MethodCall& call) { return *call.instance.engine; }

MethodAnswer dispatch_general_method(const VrelContext& context, const vrel::TrelkCommand& command);

// One element of the `instances` answer: instance, format, host, editorOpen.
nlohmann::json instance_entry_json(const std::string& instance_id, const RegisteredInstance& entry);

}  // namespace host
