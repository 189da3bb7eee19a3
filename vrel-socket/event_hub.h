#pragma once
// The broadcast of socket events to every open connection. A send never
// waits for a receiver; a receiver that falls more than the hub's capacity
// behind loses the oldest events it had not taken yet and goes on with the
// oldest one still held.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vrel-socket/socket_frames.h"

namespace vrel {

inline constexpr std::size_t kEventHubCapacity = 1024;

namespace event_hub_detail {
struct HubState;
}

class EventReceiver;

// An event as the hub holds it: written out once, when it is sent, since
// every connection sends the same text.
struct HubEvent : SocketEvent {
  explicit HubEvent(SocketEvent sent) : SocketEvent(std::move(sent)), text(encode_event(*this)) {}
  // The frame's text, or why the event cannot be written.
  std::expected<std::string, WriteError> text;
};

class EventHub {
 public:
  explicit EventHub(std::size_t capacity = kEventHubCapacity);
  // Receivers still open see the hub closed once they have taken what it holds.
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // To every receiver open now; with none the event is dropped. Returns the
  // number of receivers it went to. Callable from any thread.
  std::size_t send(SocketEvent event);

  // A receiver that gets the events sent from now on, none from before.
  EventReceiver subscribe();

  std::size_t receiver_count() const;

 private:
  std::shared_ptr<event_hub_detail::HubState> state_;
};

// The sending operation the handlers and the host use.
inline std::size_t broadcast_event(EventHub& hub, SocketEvent event) { return hub.send(std::move(event)); }

class EventReceiver {
 public:
  using Event = std::shared_ptr<const HubEvent>;

  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  // The next event, or none when nothing is waiting (or the hub closed).
  // Events are shared between receivers, each written out once.
  Event try_recv();
  // The same, waiting up to `timeout` for one.
  Event recv_for(std::chrono::steady_clock::duration timeout);

  // The hub is gone and every event it held has been taken.
  bool closed() const;
  // Events this receiver lost by falling behind, since it subscribed.
  std::uint64_t skipped() const;

  // Called on the sending thread after each event for this receiver and
  // once when the hub closes, so that a connection can schedule its
  // try_recv on its own executor. It may run once more while the receiver is
  // being destroyed, so it must hold what it touches by a shared or weak
  // reference. Replaces the one set before.
  void set_waker(std::function<void()> waker);

 private:
  friend class EventHub;
  EventReceiver(std::shared_ptr<event_hub_detail::HubState> state, std::uint64_t id);
  void leave() noexcept;

  std::shared_ptr<event_hub_detail::HubState> state_;
  std::uint64_t id_ = 0;
};

}  // namespace vrel
