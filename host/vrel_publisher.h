#pragma once
// The change publisher of a hooked instance: its change events become
// "plugin.state" events for every editor, at most one per window of the
// link. The first change after a quiet window goes out at once; later ones
// inside the window wait, each replacing the one before, and the newest is
// sent when the window has passed. A large state is announced by its size
// and checksums and kept in the link for part reads.

#include <chrono>
#include <memory>
#include <string_view>

#include "host/host_records.h"
#include "host/vrel_registry.h"

namespace host {

class HostEngine;

inline constexpr std::string_view kStateEvent = "plugin.state";

// Called with every change event of the engine, on the thread that made
// the change; never waits on an editor and never calls the engine under
// the publisher's lock.
void change_publisher_step(const std::shared_ptr<SocketLink>& link, const std::weak_ptr<HostEngine>& engine,
                           const ChangeEvent& event);

// After `delay`, on the link's timers: sends the pending event once its
// window has passed, or waits out the rest of it; ends when nothing waits.
void publish_pending_later(std::chrono::nanoseconds delay, std::shared_ptr<SocketLink> link,
                           std::weak_ptr<HostEngine> engine);

// Builds the event's "plugin.state" and broadcasts it, raising the link's
// published revision under the same lock; nothing when the engine is gone.
void publish_state_event(SocketLink& link, const std::weak_ptr<HostEngine>& engine, const ChangeEvent& event);

}  // namespace host
