#pragma once
// The plug-in instances the control socket serves, by instance id, with
// what the socket keeps for each (its SocketLink). The shell registers an
// instance when it is initialised and releases it when it is terminated;
// the dispatchers, the ticker and the editor find instances here.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/poison_mutex.h"
#include "host/change_pacing.h"
#include "host/host_engine.h"
#include "host/host_records.h"
#include "host/product_handlers.h"
#include "host/state_parts.h"
#include "host/vrel_streams.h"

namespace vrel {
class EventHub;
class SocketRuntime;
}  // namespace vrel

namespace host {

// The window within which a hooked instance's changes are coalesced into
// one "plugin.state"; an instance without the hook publishes each at once.
inline constexpr std::chrono::milliseconds kPublishWindow{33};

// What the socket keeps per registered instance. Shared by the registry,
// the engine's listener and the socket's tasks; each field that changes has
// a lock of its own, held only around its own reads and writes.
struct SocketLink {
  using Clock = std::function<PacingClock::time_point()>;
  using Task = std::function<void()>;
  using Timer = std::function<void(std::chrono::nanoseconds delay, Task task)>;

  std::shared_ptr<vrel::SocketRuntime> runtime;
  std::shared_ptr<vrel::EventHub> events;
  // A hooked instance's stream subscriptions.
  common::PoisonMutex<StreamTable> streams;
  // A hooked instance's change publisher; its window is settled at
  // registration.
  common::PoisonMutex<ChangeCoalescer<ChangeEvent>> publisher;
  // The state revision last published, shown in "plugin.meter" of hooked
  // instances; it only grows.
  common::PoisonMutex<std::uint64_t> published_revision{0};
  // The bytes of the last split state announced or read in parts.
  StateBytesCache state_cache;
  // The change publisher's clock and timers: the steady clock and the
  // runtime's, unless a test sets its own before the link is in use.
  Clock clock;
  Timer post_after;
};

// Raises the link's published revision to `revision` when it is lower.
void raise_published_revision(SocketLink& link, std::uint64_t revision);

struct RegisteredInstance {
  std::shared_ptr<HostEngine> engine;
  std::shared_ptr<SocketLink> link;
};

inline constexpr std::string_view kVrelTarget = "trelk_plugin_host::vrel";
inline constexpr std::string_view kInstanceRegisteredMessage = "plug-in instance registered";
inline constexpr std::string_view kInstanceReleasedMessage = "plug-in instance released";

class InstanceRegistry {
 public:
  InstanceRegistry(std::shared_ptr<vrel::SocketRuntime> runtime, std::shared_ptr<vrel::EventHub> events,
                   std::uint16_t port);
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;

  // Sets the engine's socket port, installs its change listener and enters
  // it under its id, replacing an entry of the same id. The listener is
  // installed before the registry lock is taken, never under it.
  void register_(const std::shared_ptr<HostEngine>& engine);
  // Removes the entry and logs the release, found or not; false when the id
  // was not registered.
  bool release(std::string_view instance_id);

  std::shared_ptr<HostEngine> find(std::string_view instance_id) const;
  std::optional<RegisteredInstance> find_entry(std::string_view instance_id) const;
  // Copies of every entry, in the registry's order, taken under the lock.
  std::vector<RegisteredInstance> entries() const;
  // Calls `visit` for each entry with the registry locked (the instance
  // list reads each engine's host name there); `visit` must not call back
  // into the registry.
  void for_each_locked(const std::function<void(const std::string&, const RegisteredInstance&)>& visit) const;
  std::size_t size() const;

  std::uint16_t port() const { return port_; }

 private:
  const std::shared_ptr<vrel::SocketRuntime> runtime_;
  const std::shared_ptr<vrel::EventHub> events_;
  const std::uint16_t port_;
  mutable common::PoisonMutex<std::map<std::string, RegisteredInstance, std::less<>>> entries_;
};

// What the socket's "plugin" namespace handler and its ticker hold: built
// once by the start, shared by every call.
struct VrelContext {
  std::shared_ptr<vrel::SocketRuntime> runtime;
  std::shared_ptr<InstanceRegistry> registry;
  // Open WebSocket connections, counted by the server.
  std::shared_ptr<std::atomic<std::size_t>> open_connections;
  std::shared_ptr<vrel::EventHub> events;
  std::uint16_t port = 0;
  // The product's handlers that the hooked dispatcher calls.
  std::shared_ptr<ProductHandlerTable> product_handlers = process_product_handlers();
};

}  // namespace host
