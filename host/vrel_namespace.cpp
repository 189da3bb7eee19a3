/*
 * Routes the commands of the namespace to one of two dispatchers. The handler object holds the
 * context and passes each command to a free function, which resolves the addressed instance and
 * picks the hooked dispatcher if that instance has the extension enabled.
 */
#include "host/vrel_namespace.h"

#include <utility>

#include "host/host_engine.h"
#include "host/vrel_dispatch.h"
#include "host/vrel_hooked_dispatch.h"

namespace host {
namespace {

class PluginNamespace final : public vrel::NamespaceHandler {
 public:
  explicit PluginNamespace(VrelContext context) : context_(std::move(context)) {}

  std::string namespace_() const override { return std::string(kPluginNamespace); }

  std::expected<nlohmann::json, vrel::RouteError> handle(vrel::TrelkCommand command,
                                                         std::shared_ptr<vrel::EventHub> /*events*/) override {
    return handle_plugin_namespace(context_, std::move(command));
  }

 private:
  const VrelContext context_;
};

}  // namespace

MethodAnswer handle_plugin_namespace(const VrelContext& context, vrel::TrelkCommand command) {
  // `instances` is not about a single instance, so none is resolved for it.
  if (command.action() != "instances") {
    auto instance = resolve_instance(*context.registry, command.params);
    if (instance && instance->engine->state_ext_enabled()) {
      // `instance` and `command` are locals passed on by reference; that holds because the answer
      // is returned by value.
      return dispatch_hooked_method(context, *instance, command.action(), command.params);
    }
  }
  // Every other case, a missing or unknown instance included, goes to the
  // general dispatcher, which reports those itself.
  return dispatch_general_method(context, command);
}

std::shared_ptr<vrel::NamespaceHandler> make_plugin_namespace(VrelContext context) {
  return std::make_shared<PluginNamespace>(std::move(context));
}

}  // namespace host
