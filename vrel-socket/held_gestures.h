#pragma once
// What an editor holds open in the host (an edit gesture, a group, an
// audition, a solo, ...) is kept per connection, so that a page that goes
// away mid-gesture still has it closed: the ReleaseHook gets what is left.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vrel-socket/command.h"
#include "vrel-socket/socket_frames.h"

namespace vrel {

struct HeldGesture {
  std::string instance;
  // A parameter key, or "~" and a word ("~group", "~solo", ...) for what
  // is no parameter.
  std::string subject;

  friend bool operator==(const HeldGesture&, const HeldGesture&) = default;
  friend auto operator<=>(const HeldGesture&, const HeldGesture&) = default;
};

enum class HoldKind { Begin, End, Set, Clear };

struct HoldChange {
  std::string instance;
  HoldKind kind = HoldKind::Begin;
  std::string subject;

  friend bool operator==(const HoldChange&, const HoldChange&) = default;
};

// Closes each pair in the host. Shared by every connection and called on
// the connection's own thread, several connections possibly at once.
using ReleaseHook = std::function<void(const std::vector<HeldGesture>&)>;

// What the command would change in the held set; none for a method that
// holds nothing or params without a text `instance` (or, for the parameter
// gestures, without a text `key`).
std::optional<HoldChange> hold_change_of(const TrelkCommand& command);

inline constexpr std::size_t kMaxHeldGestures = 256;

// The distinct pairs one connection holds, at most kMaxHeldGestures.
class HeldSet {
 public:
  // After the command's reply is made and before it is sent: a Begin holds
  // only what the host answered with `opened` true, a Set what it did not
  // refuse; End and Clear let go whatever the reply. A pair that finds the
  // set full goes to the hook at once.
  void update(const HoldChange& change, const SocketReply& reply, const ReleaseHook& hook);

  // At the connection's end: every held pair to the hook in one call, if
  // any; the set is empty afterwards.
  void release_all(const ReleaseHook& hook);

  bool contains(const HeldGesture& gesture) const;
  std::size_t size() const { return held_.size(); }
  bool empty() const { return held_.empty(); }
  const std::vector<HeldGesture>& pairs() const { return held_; }

 private:
  void hold(HeldGesture gesture, const ReleaseHook& hook);

  std::vector<HeldGesture> held_;
};

}  // namespace vrel
