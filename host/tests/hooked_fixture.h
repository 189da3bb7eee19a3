#pragma once
// A socket context without its server whose instances carry the test hook
// and a recording product extension, and a way to call one hooked method
// on them directly.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/tests/test_state_ext.h"
#include "host/tests/vrel_fixture.h"
#include "host/vrel_dispatch.h"

namespace host::testing {

struct HookedInstance {
  std::shared_ptr<HostEngine> engine;
  std::shared_ptr<RecordingExtension> extension;
  RegisteredInstance entry;
};

class HookedFixture : public VrelFixture {
 public:
  using Method = MethodAnswer (*)(const MethodCall&);

  HookedInstance add_hooked_instance(StateExtLimits limits = {}) {
    auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3, product_.descriptor.presets());
    auto extension = install_test_state_ext(*engine, limits);
    registry_->register_(engine);
    return HookedInstance{engine, extension, *registry_->find_entry(engine->instance_id())};
  }

  MethodAnswer call_hooked(Method method, std::string_view name, const HookedInstance& instance,
                           nlohmann::json params = nlohmann::json::object()) {
    params["instance"] = instance.engine->instance_id();
    const MethodCall call{context_, name, instance.entry, params};
    return method(call);
  }
};

}  // namespace host::testing
