// The engine's side of the control socket: the editor count and the
// broadcast of its change events.

#include <memory>
#include <utility>

#include "host/host_engine.h"
#include "host/vrel_publisher.h"
#include "vrel-socket/event_hub.h"

namespace host {

namespace {
// One broadcast listener per engine, whichever socket attaches it.
constexpr std::string_view kStateBroadcastOwner = "vrel-socket state broadcast";
constexpr std::string_view kChangePublisherOwner = "vrel-socket change publisher";
}  // namespace

void HostEngine::lower_editor_count() {
  std::uint64_t count = editor_count_.load(std::memory_order_acquire);
  while (count > 0 && !editor_count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
}

void HostEngine::attach_state_broadcast(std::shared_ptr<vrel::EventHub> hub) {
  add_listener(
      [hub = std::move(hub)](const ChangeEvent& event) {
        nlohmann::json payload;
        try {
          payload = event.to_json_value();
        } catch (const nlohmann::json::exception&) {
          payload = nullptr;
        }
        vrel::broadcast_event(*hub, vrel::SocketEvent{std::string(kStateEvent), event.instance, std::move(payload)});
      },
      true, kStateBroadcastOwner);
}

void HostEngine::attach_socket_link(std::shared_ptr<SocketLink> link) {
  add_listener(
      [link = std::move(link), engine = weak_from_this()](const ChangeEvent& event) {
        change_publisher_step(link, engine, event);
      },
      true, kChangePublisherOwner);
}

}  // namespace host
