#pragma once
// The handler of the socket's "plugin" namespace: `instances` and every
// command for an instance without the state-extension hook go to the
// general dispatcher; an instance with the hook installed and enabled goes
// to the hooked dispatcher (no product of this build installs the hook).

#include <memory>

#include <nlohmann/json.hpp>

#include "host/vrel_answers.h"
#include "host/vrel_registry.h"
#include "vrel-socket/command.h"
#include "vrel-socket/router.h"

namespace host {

inline constexpr std::string_view kPluginNamespace = "plugin";

MethodAnswer handle_plugin_namespace(const VrelContext& context, vrel::TrelkCommand command);

std::shared_ptr<vrel::NamespaceHandler> make_plugin_namespace(VrelContext context);

}  // namespace host
