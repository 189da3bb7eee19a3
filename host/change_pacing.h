#pragma once
// Pacing of an instance's change events towards the editor: at most one
// event per window, and while one waits a newer one takes its place, so the
// editor always ends up with the latest state without being flooded. The
// caller owns the lock, the clock and the timer; this is only the rule.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace host {

using PacingClock = std::chrono::steady_clock;

inline constexpr std::chrono::nanoseconds kDefaultChangeWindow = std::chrono::milliseconds(33);
// A timer shorter than this would spin.
inline constexpr std::chrono::nanoseconds kMinFlushDelay = std::chrono::milliseconds(1);

template <class Event>
struct ChangeCoalescer {
  std::optional<Event> pending;
  std::chrono::nanoseconds window = kDefaultChangeWindow;
  std::optional<PacingClock::time_point> last_sent;
  // A flush timer for the pending event is running.
  bool armed = false;
};

enum class PacingAction : std::uint8_t {
  // Send `event` now.
  Send,
  // Start a flush timer of `delay`; the event waits.
  StartTimer,
  // The event waits behind the timer already running.
  Wait,
};

template <class Event>
struct PacingDecision {
  PacingAction action = PacingAction::Wait;
  // Only with Send.
  std::optional<Event> event;
  // Only with StartTimer.
  std::chrono::nanoseconds delay{0};
};

namespace pacing_detail {

// A clock that reads earlier than the last send counts as no time passed.
inline std::chrono::nanoseconds elapsed_since(const std::optional<PacingClock::time_point>& last,
                                              PacingClock::time_point now) {
  if (!last || now <= *last) {
    return std::chrono::nanoseconds(0);
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last);
}

}  // namespace pacing_detail

// Offers a new event at `now`.
template <class Event>
PacingDecision<Event> coalesce_change_event(ChangeCoalescer<Event>& c, Event event, PacingClock::time_point now) {
  using pacing_detail::elapsed_since;
  if (!c.pending) {
    if (!c.last_sent || elapsed_since(c.last_sent, now) >= c.window) {
      c.last_sent = now;
      return {PacingAction::Send, std::move(event), {}};
    }
  }
  c.pending = std::move(event);
  if (c.armed) {
    return {PacingAction::Wait, std::nullopt, {}};
  }
  c.armed = true;
  const std::chrono::nanoseconds elapsed = elapsed_since(c.last_sent, now);
  if (!c.last_sent || elapsed > c.window) {
    return {PacingAction::StartTimer, std::nullopt, kMinFlushDelay};
  }
  return {PacingAction::StartTimer, std::nullopt, std::max(c.window - elapsed, kMinFlushDelay)};
}

// The flush timer fired at `now`: sends the pending event once a whole
// window has passed since the last send, or asks for the timer again for the
// rest of the window; Wait means nothing is pending and the timer ends.
template <class Event>
PacingDecision<Event> flush_pending_change(ChangeCoalescer<Event>& c, PacingClock::time_point now) {
  if (!c.pending) {
    c.armed = false;
    return {PacingAction::Wait, std::nullopt, {}};
  }
  const std::chrono::nanoseconds elapsed = pacing_detail::elapsed_since(c.last_sent, now);
  if (c.last_sent && elapsed < c.window) {
    return {PacingAction::StartTimer, std::nullopt, std::max(c.window - elapsed, kMinFlushDelay)};
  }
  c.armed = false;
  c.last_sent = now;
  std::optional<Event> event = std::exchange(c.pending, std::nullopt);
  return {PacingAction::Send, std::move(event), {}};
}

}  // namespace host
