#include "host/vrel_ticker.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vrel_events.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

namespace host {

void run_instance_tick(const RegisteredInstance& instance, vrel::EventHub& events) {
  HostEngine& engine = *instance.engine;
  engine.refresh_ext_state();
  if (engine.state_ext_enabled()) {
    // A hooked instance would expire its stale stream subscriptions here and
    // let the product produce its stream values; no instance has the hook.
  }
  if (engine.editor_count() == 0) return;

  const std::string& id = engine.instance_id();
  nlohmann::json meter = engine.meter_json();
  meter["instance"] = id;
  if (engine.state_ext_enabled()) {
    // Under the lock, so that no newer revision is published in between.
    auto revision = instance.link->published_revision.lock();
    meter["revision"] = *revision;
    broadcast_instance_event(events, kMeterEvent, id, std::move(meter));
  } else {
    broadcast_instance_event(events, kMeterEvent, id, std::move(meter));
  }

  nlohmann::json transport = engine.transport_json();
  transport["instance"] = id;
  broadcast_instance_event(events, kTransportEvent, id, std::move(transport));

  if (engine.descriptor().scope) {
    const std::vector<float> recent = engine.recent_values(kScopeValues);
    nlohmann::json samples = nlohmann::json::array();
    for (const float value : recent) samples.push_back(static_cast<double>(value));
    broadcast_instance_event(events, kScopeEvent, id,
                             nlohmann::json{{"instance", id}, {"step", engine.step()}, {"samples", std::move(samples)}});
  }
}

void run_ticker_pass(const InstanceRegistry& registry, vrel::EventHub& events) {
  for (const RegisteredInstance& instance : registry.entries()) run_instance_tick(instance, events);
}

void start_ticker(vrel::SocketRuntime& runtime, std::chrono::milliseconds period,
                  std::shared_ptr<InstanceRegistry> registry, std::shared_ptr<vrel::EventHub> events) {
  runtime.every(period, [registry = std::move(registry), events = std::move(events)] {
    run_ticker_pass(*registry, *events);
  });
}

}  // namespace host
