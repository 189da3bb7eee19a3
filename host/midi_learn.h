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

enum class LearnOutcome : std::uint8_t {
  // Not a learn event: it goes on to the instrument.
  Passed,
  // It set a parameter and goes no further.
  Applied,
  // The learn map was busy: the caller offers the event again in a later
  // block, so that neither a learned value nor an armed learn is lost.
  Busy,
};

// Audio thread. The session store's lock is tried once, never waited for;
// with a poisoned store the event passes on unmapped.
LearnOutcome apply_midi_learn(HostEngine& engine, const BlockEvent& event);

}  // namespace host
