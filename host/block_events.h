#pragma once
// The shell's side of one block's events: the host's events turned into
// BlockEvent records, the fixed list they are gathered in, and the host
// transport as a TransportSnapshot. Nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/block_records.h"
#include "host/vst3_abi.h"

namespace host {

inline constexpr std::size_t kMaxBlockEvents = 256;

// Up to 256 events in the order they were added.
struct BlockEventList {
  std::array<BlockEvent, kMaxBlockEvents> items{};
  std::size_t count = 0;

  bool full() const { return count == items.size(); }
  // False when the list is full; the event is then not added.
  bool push(const BlockEvent& event);
  std::span<const BlockEvent> view() const { return std::span<const BlockEvent>(items.data(), count); }
  // Stable by offset: equal offsets keep the order they were added in.
  void sort_by_offset();
  // Keeps only the note kinds (note on, note off, all notes off), in order,
  // moved to offset 0: what a block that renders nothing must hand on.
  void keep_notes_at_start();
};

// Events a block could not take, for the blocks after it: those past the
// list's 256, the notes of a block that rendered nothing and controllers
// whose learn lookup had to wait. Oldest first. The host's event list is
// only readable during its process call, so what does not fit is copied
// here; the store is part of the instance and never grows. When even this
// is full, note offs (and all notes off) are kept in preference to every
// other kind, so no note is left hanging.
inline constexpr std::size_t kMaxHeldEvents = 1024;

struct HeldEvents {
  std::array<BlockEvent, kMaxHeldEvents> items{};
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  std::span<const BlockEvent> view() const { return std::span<const BlockEvent>(items.data(), count); }
  // Moves the oldest events into the list while it has room, at offset 0:
  // they are late already.
  void move_into(BlockEventList& list);
  // Holds the event after those held.
  void hold(const BlockEvent& event);
  // Holds the events, in their order, before those held.
  void hold_first(std::span<const BlockEvent> events);
};

// Note off and all notes off: what must never be dropped.
bool ends_notes(const BlockEvent& event);

// The host's event as a block event, offset not yet set; none for the
// kinds and controller numbers the instrument does not take.
std::optional<BlockEvent> block_event_from_host(const vst::Event& event);

// A word of the host engine's queued-note channel: bits 0-7 off (1) or on
// (0), bits 8-15 the key, bits 16-23 the velocity.
BlockEvent block_event_from_queued_note(std::uint32_t word);

// Absent context: tempo 0, no position, rate 0, no context, not playing.
TransportSnapshot transport_from_context(const vst::ProcessContext* context);

}  // namespace host
