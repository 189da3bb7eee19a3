#pragma once
// Events the host sends to every connection of the control socket from
// outside the socket's own tasks: the sample library's scans, folder picks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vrel {
class EventHub;
class SocketRuntime;
}  // namespace vrel

namespace host {

class HostEngine;

inline constexpr std::string_view kSamplesEvent = "plugin.samples";

// Broadcasts the event, targeted at the instance, to every connection now.
void broadcast_instance_event(vrel::EventHub& events, std::string_view name, std::string_view instance_id,
                              nlohmann::json payload);

// Stamps the payload with the next value of the process's samples sequence
// (its `seq`, replacing one it had; the first event gets 0) and has a task
// of the socket's runtime broadcast it as "plugin.samples" for the engine's
// instance. Returns at once, from any thread; the sequence number taken.
std::uint64_t publish_socket_event(const std::shared_ptr<vrel::EventHub>& events,
                                   const std::shared_ptr<vrel::SocketRuntime>& runtime, const HostEngine& engine,
                                   nlohmann::json payload);

}  // namespace host
