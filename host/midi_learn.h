#pragma once
// MIDI learn on the audio thread: controllers, pitch bend and channel
// pressure from the host are offered to the instance's learn map before the
// instrument sees them.

#include <cstdint>
#include <optional>
#include <span>

#include "host/block_records.h"
#include "host/param_desc.h"
#include "host/session_store.h"

namespace host {

class HostEngine;

// A parameter row id and the normalised value to give it.
struct LearnTarget {
  std::uint32_t id = 0;
  double value = 0.0;

  bool operator==(const LearnTarget&) const = default;
};

// What the event does to a parameter given the instance's entry, which a
// control change may change (completing a pending learn). Notes and the
// other kinds map to nothing. Allocates nothing.
std::optional<LearnTarget> map_learn_event(SessionEntry& entry, std::span<const ParamDesc> rows,
                                           const BlockEvent& event);

// Audio thread. True when the event set a parameter (and so goes no
// further). The session store's lock is tried once: while anyone else holds
// it, or when it is poisoned, the event passes on unmapped.
bool apply_midi_learn(HostEngine& engine, const BlockEvent& event);

}  // namespace host
