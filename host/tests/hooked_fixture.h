#pragma once
// A socket context without its server whose instances carry the test hook
// and a recording product extension, with each instance's registry entry,
// and a way to call one hooked method on them directly.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/tests/test_state_ext.h"
#include "host/tests/vrel_fixture.h"
#include "host/vrel_dispatch.h"

namespace host::testing {

struct HookedEntry {
  std::shared_ptr<HostEngine> engine;
  std::shared_ptr<RecordingExtension> extension;
  RegisteredInstance entry;
};

class HookedFixture : public VrelFixture {
 public:
  using Method = MethodAnswer (*)(const MethodCall&);

  HookedEntry add_hooked_entry(StateExtLimits limits = {}) {
    auto [engine, extension] = add_hooked_instance(limits);
    RegisteredInstance entry = *registry_->find_entry(engine->instance_id());
    return HookedEntry{std::move(engine), std::move(extension), std::move(entry)};
  }

  MethodAnswer call_hooked(Method method, std::string_view name, const HookedEntry& instance,
                           nlohmann::json params = nlohmann::json::object()) {
    params["instance"] = instance.engine->instance_id();
    const MethodCall call{context_, name, instance.entry, params};
    return method(call);
  }
};

}  // namespace host::testing
