/*
 * Brings each registered instance up to date at a fixed period and broadcasts its events. A tick
 * refreshes the extension state first, since later steps depend on it, then ends stale
 * subscriptions and ticks the product, and last sends meter, transport and scope if an editor is
 * attached. Each pass reports whether anything is left to serve, and that answer joined with the
 * connection count decides whether the runtime goes on calling.
 */
#include "host/vrel_ticker.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vrel_events.h"
#include "host/vrel_relays.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

namespace host {

namespace {

// The product's stream closes and its tick: a failure inside the product is
// dropped, and the tick goes on.
void tick_product(const RegisteredInstance& instance, std::chrono::steady_clock::time_point now) {
  const std::shared_ptr<HostEngine>& engine = instance.engine;
  // Taken out under the table's lock, told without it.
  const std::vector<StreamTable::Entry> expired = instance.link->streams.lock()->expire(now);
  tell_streams_closed(engine, expired);
  const bool subscribed = !instance.link->streams.lock()->empty();
  // A subscription alone keeps the product ticking without an editor. The expiry above has run by
  // now, so the last stale stream can end the ticks.
  if (engine->editor_count() == 0 && !subscribed) return;
  const ProductEventEmitter emitter{instance.link->events, engine->instance_id()};
  try {
    engine->product_socket_extension()->tick(engine, emitter);
  } catch (...) {
  }
}

}  // namespace

void run_instance_tick(const RegisteredInstance& instance, vrel::EventHub& events) {
  run_instance_tick(instance, events, std::chrono::steady_clock::now());
}

void run_instance_tick(const RegisteredInstance& instance, vrel::EventHub& events,
                       std::chrono::steady_clock::time_point now) {
  HostEngine& engine = *instance.engine;
  engine.refresh_ext_state();
  // Placed before the editor test below, so that subscriptions also expire on an instance whose
  // editor has gone.
  if (engine.state_ext_enabled()) tick_product(instance, now);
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

bool run_ticker_pass(const InstanceRegistry& registry, vrel::EventHub& events) {
  bool serving = false;
  for (const RegisteredInstance& instance : registry.entries()) {
    run_instance_tick(instance, events);
    // Asked after the tick, so a stream that has just expired no longer counts. The loop does not
    // stop at the first true, because the remaining instances need their tick too.
    if (instance.engine->editor_count() > 0 || !instance.link->streams.lock()->empty()) serving = true;
  }
  return serving;
}

std::function<void()> start_ticker(vrel::SocketRuntime& runtime, std::chrono::milliseconds period,
                                   std::shared_ptr<InstanceRegistry> registry, std::shared_ptr<vrel::EventHub> events,
                                   std::shared_ptr<const std::atomic<std::size_t>> open_connections) {
  // The function holds its own shares of the registry, the hub and the counter, which keeps them
  // alive for as long as the runtime keeps it.
  return runtime.every_while_needed(
      period, [registry = std::move(registry), events = std::move(events), open = std::move(open_connections)] {
        const bool serving = run_ticker_pass(*registry, *events);
        // An open connection keeps the passes coming even when no instance has an editor or a
        // stream.
        return serving || open->load() > 0;
      });
}

}  // namespace host
