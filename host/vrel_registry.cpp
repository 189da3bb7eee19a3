#include "host/vrel_registry.h"

#include <utility>

#include "common/log.h"
#include "host/host_records.h"

namespace host {

InstanceRegistry::InstanceRegistry(std::shared_ptr<vrel::SocketRuntime> runtime,
                                   std::shared_ptr<vrel::EventHub> events, std::uint16_t port)
    : runtime_(std::move(runtime)), events_(std::move(events)), port_(port) {}

void InstanceRegistry::register_(const std::shared_ptr<HostEngine>& engine) {
  engine->set_socket_port(port_);
  auto link = std::make_shared<SocketLink>();
  link->runtime = runtime_;
  link->events = events_;
  *link->published_revision.lock() = engine->event_seq();
  // A hooked instance's changes would go through the link's change
  // publisher; no instance of this product has the hook, so each change
  // goes to every editor at once.
  engine->attach_state_broadcast(events_);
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
  bool found = false;
  {
    auto entries = entries_.lock();
    auto it = entries->find(instance_id);
    if (it != entries->end()) {
      entries->erase(it);
      found = true;
    }
  }
  // The hooked release also closes the instance's open streams; without the
  // hook there are none.
  if (found) common::log_info(kVrelTarget, kInstanceReleasedMessage, {{"instance", instance_id}});
  return found;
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
