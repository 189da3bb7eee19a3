#include "host/vrel_events.h"

#include <atomic>
#include <utility>

#include "host/host_engine.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

namespace host {

namespace {
// Only the samples events carry it: the editor orders a scan's progress
// reports by it, since each is broadcast by its own task.
std::atomic<std::uint64_t> g_samples_seq{0};
}  // namespace

void broadcast_instance_event(vrel::EventHub& events, std::string_view name, std::string_view instance_id,
                              nlohmann::json payload) {
  vrel::broadcast_event(events, vrel::SocketEvent{std::string(name), std::string(instance_id), std::move(payload)});
}

std::uint64_t publish_socket_event(const std::shared_ptr<vrel::EventHub>& events,
                                   const std::shared_ptr<vrel::SocketRuntime>& runtime, const HostEngine& engine,
                                   nlohmann::json payload) {
  const std::uint64_t seq = g_samples_seq.fetch_add(1, std::memory_order_acq_rel);
  if (!payload.is_object()) payload = nlohmann::json::object();
  payload["seq"] = seq;
  runtime->post([events, instance = engine.instance_id(), payload = std::move(payload)]() mutable {
    broadcast_instance_event(*events, kSamplesEvent, instance, std::move(payload));
  });
  return seq;
}

}  // namespace host
