#pragma once
// A notification for the host that is raised on any thread and delivered on
// the host's UI thread: a kind and eight bytes that the kind may use.

#include <array>
#include <cstdint>

namespace host {

// The host re-reads every parameter value.
inline constexpr std::uint32_t kHostEventParamsChanged = 0;
// The one kind whose payload tells two events apart.
inline constexpr std::uint32_t kHostEventWithPayload = 1;

struct HostEvent {
  std::uint32_t kind = 0;
  std::array<std::uint8_t, 8> payload{};

  bool operator==(const HostEvent&) const = default;
};

// Whether `b` repeats `a` for the pending list: the payload counts only for
// kind 1, so any other kind waits at most once.
inline bool same_pending_host_event(const HostEvent& a, const HostEvent& b) {
  if (a.kind != b.kind) {
    return false;
  }
  return a.kind != kHostEventWithPayload || a.payload == b.payload;
}

}  // namespace host
