#include "host/vrel_publisher.h"

#include <exception>
#include <utility>
#include <variant>

#include "host/host_engine.h"
#include "host/state_parts.h"
#include "host/vrel_answers.h"
#include "host/vrel_events.h"
#include "vrel-socket/runtime.h"

namespace host {
namespace {

PacingClock::time_point link_now(const SocketLink& link) { return link.clock ? link.clock() : PacingClock::now(); }

void link_post_after(const SocketLink& link, std::chrono::nanoseconds delay, SocketLink::Task task) {
  if (link.post_after) {
    link.post_after(delay, std::move(task));
  } else if (link.runtime) {
    link.runtime->post_after(delay, std::move(task));
  }
}

void act_on(const std::shared_ptr<SocketLink>& link, const std::weak_ptr<HostEngine>& engine,
            PacingDecision<ChangeEvent> decision) {
  switch (decision.action) {
    case PacingAction::Send:
      publish_state_event(*link, engine, *decision.event);
      break;
    case PacingAction::StartTimer:
      publish_pending_later(decision.delay, link, engine);
      break;
    case PacingAction::Wait:
      break;
  }
}

}  // namespace

void change_publisher_step(const std::shared_ptr<SocketLink>& link, const std::weak_ptr<HostEngine>& engine,
                           const ChangeEvent& event) {
  const PacingClock::time_point now = link_now(*link);
  // Copied before the lock: the state may be large.
  ChangeEvent copy = event;
  PacingDecision<ChangeEvent> decision;
  {
    auto coalescer = link->publisher.lock();
    // Two threads' changes reach the publisher in either order once the
    // engine lock is let go; an older one must not take the place of a
    // newer one that waits, or the editors would be left on the old state.
    if (coalescer->pending && coalescer->pending->revision > copy.revision) {
      return;
    }
    decision = coalesce_change_event(*coalescer, std::move(copy), now);
  }
  act_on(link, engine, std::move(decision));
}

void publish_pending_later(std::chrono::nanoseconds delay, std::shared_ptr<SocketLink> link,
                           std::weak_ptr<HostEngine> engine) {
  SocketLink& target = *link;
  link_post_after(target, delay, [link = std::move(link), engine = std::move(engine)] {
    const PacingClock::time_point now = link_now(*link);
    PacingDecision<ChangeEvent> decision;
    {
      auto coalescer = link->publisher.lock();
      decision = flush_pending_change(*coalescer, now);
    }
    act_on(link, engine, std::move(decision));
  });
}

void publish_state_event(SocketLink& link, const std::weak_ptr<HostEngine>& engine, const ChangeEvent& event) {
  const std::shared_ptr<HostEngine> alive = engine.lock();
  if (!alive) {
    return;
  }
  const StateExtLimits limits = alive->state_ext_limits();
  nlohmann::json payload;
  try {
    payload = event.to_json_value();
  } catch (const std::exception&) {
    payload = nullptr;
  }
  if (payload.is_object()) {
    payload["history"] = history_json(event.history);
  }
  const StateTransfer transfer = state_parts_of(event.state, limits);
  write_state_transfer(transfer, limits.part_bytes, payload);
  if (const auto* parts = std::get_if<StateParts>(&transfer)) {
    // The editor that skips the parts still sees the value it moved.
    if (event.changed && payload.is_object()) {
      if (const auto value = event.state.params.find(*event.changed); value != event.state.params.end()) {
        payload["value"] = value->second;
      }
    }
    link.state_cache.store(event.revision, parts->data);
  }
  // Under the lock a hello raises it with. An event older than what was
  // published already (one sent at once whose building outlasted the
  // timer of a newer one) would take the editors back; the newer one has
  // been or will be sent.
  auto published = link.published_revision.lock();
  if (event.revision < *published) {
    return;
  }
  *published = event.revision;
  broadcast_instance_event(*link.events, kStateEvent, event.instance, std::move(payload));
}

}  // namespace host
