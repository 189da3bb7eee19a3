// Hand-offs from the engine's threads to the host's UI thread: the pending
// host events, and the named events the editor raises.

#include <algorithm>
#include <utility>

#include "host/host_engine.h"

namespace host {

void HostEngine::emit_host_event(const HostEvent& event) {
  std::shared_ptr<const HostEventCallback> callback;
  {
    auto slot = host_event_callback_.lock();
    if (!slot.was_poisoned()) {
      callback = *slot;
    }
  }
  // Called with no lock of the engine held: the callback may well call back.
  if (callback && *callback) {
    (*callback)(event);
    return;
  }
  auto pending = pending_host_events_.lock();
  if (pending.was_poisoned()) {
    // Losing one notification beats stopping a thread that only reports.
    return;
  }
  const auto same = [&](const HostEvent& queued) { return same_pending_host_event(queued, event); };
  if (std::none_of(pending->begin(), pending->end(), same)) {
    pending->push_back(event);
  }
}

std::vector<HostEvent> HostEngine::take_pending_host_events() {
  auto pending = pending_host_events_.lock();
  if (pending.was_poisoned()) {
    return {};
  }
  return std::exchange(*pending, {});
}

void HostEngine::set_host_event_callback(HostEventCallback callback) {
  auto shared = std::make_shared<const HostEventCallback>(std::move(callback));
  auto slot = host_event_callback_.lock();
  *slot = std::move(shared);
  // The slot holds nothing of the failed holder any more.
  host_event_callback_.clear_poison();
}

void HostEngine::notify_ext_event(std::string_view name) {
  // Even without a hook: the editor's "group" event abandons the group.
  if (name == "group") (void)cancel_group();
  if (product_table_ && product_hook_) {
    if (const std::shared_ptr<HostEngine> self = weak_from_this().lock()) product_hook_->event(*self, name);
  }
  if (state_ext_enabled()) {
    // A weak handle: the product must not keep a released instance alive.
    product_socket_extension()->subject_released(weak_from_this(), name);
  }
}

}  // namespace host
