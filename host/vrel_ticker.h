#pragma once
// The socket's steady flow of instance events: every 33 ms each registered
// instance is brought up to date, a hooked instance's stale stream
// subscriptions end and its product ticks, and, while an editor is attached
// to it, its meter, transport and scope go to every connection. While no
// client is connected and nothing is left for a pass to do, the ticker
// sleeps until the next connection.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "host/vrel_registry.h"

namespace vrel {
class EventHub;
class SocketRuntime;
}  // namespace vrel

namespace host {

inline constexpr std::string_view kMeterEvent = "plugin.meter";
inline constexpr std::string_view kTransportEvent = "plugin.transport";
inline constexpr std::string_view kScopeEvent = "plugin.scope";
// Values of one scope event: enough for a drawn period of a low note at
// the editor's frame rate, small enough for 30 events a second.
inline constexpr std::size_t kScopeValues = 600;

// One instance's tick; `now` is the instant its stream subscriptions are
// aged against.
void run_instance_tick(const RegisteredInstance& instance, vrel::EventHub& events);
void run_instance_tick(const RegisteredInstance& instance, vrel::EventHub& events,
                       std::chrono::steady_clock::time_point now);

// One pass over the registry: its entries are copied under its lock, then
// ticked one after the other without it. True while an instance still has
// an editor attached or a stream subscribed, which later passes serve.
bool run_ticker_pass(const InstanceRegistry& registry, vrel::EventHub& events);

// A pass every `period` on the runtime, the first at once, for the life of
// the runtime; after a pass that leaves nothing to serve with no
// connection open (`open_connections`), none until the wake it gives is
// called, which the server calls at each connection.
std::function<void()> start_ticker(vrel::SocketRuntime& runtime, std::chrono::milliseconds period,
                                   std::shared_ptr<InstanceRegistry> registry, std::shared_ptr<vrel::EventHub> events,
                                   std::shared_ptr<const std::atomic<std::size_t>> open_connections);

}  // namespace host
