#include "host/vrel_registry.h"

#include <algorithm>
#include <utility>

#include "common/log.h"
#include "host/host_records.h"

namespace host {

InstanceRegistry::InstanceRegistry(std::shared_ptr<vrel::SocketRuntime> runtime,
                                   std::shared_ptr<vrel::EventHub> events, std::uint16_t port)
    : runtime_(std::move(runtime)), events_(std::move(events)), port_(port) {}

namespace {

// A window long enough to overflow the nanosecond clock would stop the
// publisher for good; this one is already decades.
constexpr std::uint64_t kLongestWindowMs = 1'000'000'000'000;

}  // namespace

void raise_published_revision(SocketLink& link, std::uint64_t revision) {
  auto published = link.published_revision.lock();
  if (*published < revision) *published = revision;
}

void InstanceRegistry::register_(const std::shared_ptr<HostEngine>& engine) {
  engine->set_socket_port(port_);
  const bool hooked = engine->state_ext_enabled();
  auto link = std::make_shared<SocketLink>();
  link->runtime = runtime_;
  link->events = events_;
  link->publisher.lock()->window =
      hooked ? std::chrono::nanoseconds(std::chrono::milliseconds(static_cast<std::int64_t>(
                   std::min(engine->state_ext_limits().publish_interval_ms, kLongestWindowMs))))
             : std::chrono::nanoseconds(kPublishWindow);
  *link->published_revision.lock() = engine->event_seq();
  if (hooked) {
    // Coalesced by the link's change publisher, one event per window.
    engine->attach_socket_link(link);
  } else {
    // Each change goes to every editor at once.
    engine->attach_state_broadcast(events_);
  }
  {
    auto entries = entries_.lock();
    entries->insert_or_assign(engine->instance_id(), RegisteredInstance{engine, std::move(link)});
  }
  const nlohmann::json format = plugin_format_name(static_cast<std::uint8_t>(engine->format()));
  common::log_info(kVrelTarget, kInstanceRegisteredMessage,
                   {{"instance", engine->instance_id()},
                    {"format", format.is_string() ? format.get_ref<const std::string&>() : std::string()}});
}

bool InstanceRegistry::release(std::string_view instance_id) {
  std::optional<RegisteredInstance> released;
  {
    auto entries = entries_.lock();
    auto it = entries->find(instance_id);
    if (it != entries->end()) {
      released = std::move(it->second);
      entries->erase(it);
    }
  }
  // The line is written for every release, found or not: terminate and the
  // last release each log one, so a log shows both ends of an instance.
  if (released && released->engine->state_ext_enabled()) {
    // The instance's open streams end with it; the product hears of each
    // as a close. Without the hook there are none.
    const std::vector<StreamTable::Entry> closed = released->link->streams.lock()->take_all();
    tell_streams_closed(released->engine, closed);
  }
  common::log_info(kVrelTarget, kInstanceReleasedMessage, {{"instance", instance_id}});
  return released.has_value();
}

std::shared_ptr<HostEngine> InstanceRegistry::find(std::string_view instance_id) const {
  auto entries = entries_.lock();
  auto it = entries->find(instance_id);
  return it == entries->end() ? nullptr : it->second.engine;
}

std::optional<RegisteredInstance> InstanceRegistry::find_entry(std::string_view instance_id) const {
  auto entries = entries_.lock();
  auto it = entries->find(instance_id);
  if (it == entries->end()) return std::nullopt;
  return it->second;
}

std::vector<RegisteredInstance> InstanceRegistry::entries() const {
  auto entries = entries_.lock();
  std::vector<RegisteredInstance> copy;
  copy.reserve(entries->size());
  for (const auto& [id, entry] : *entries) copy.push_back(entry);
  return copy;
}

void InstanceRegistry::for_each_locked(
    const std::function<void(const std::string&, const RegisteredInstance&)>& visit) const {
  auto entries = entries_.lock();
  for (const auto& [id, entry] : *entries) visit(id, entry);
}

std::size_t InstanceRegistry::size() const { return entries_.lock()->size(); }

}  // namespace host
