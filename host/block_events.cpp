/*
 * Turns the host's events and transport into block records and keeps events in order, both within
 * a block and while they wait for a later one. A converted event starts at offset 0, so its real
 * offset has to be set before the list is sorted. What a block cannot take goes into the held
 * store, which later hands over its oldest events first, at offset 0. When the store is full,
 * events that end notes outlast the others. Nothing here locks, so a list or store must not be
 * used by two threads at once.
 */
#include "host/block_events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"

namespace host {
namespace {

// Above this many events the insertion sort's quadratic moves cost more
// than a general stable sort.
constexpr std::size_t kInsertionSortLimit = 20;

// Clamps before narrowing: a pitch of -1 becomes key 0, where a bare cast would give 255.
std::uint8_t key_of(std::int16_t pitch) { return static_cast<std::uint8_t>(std::clamp<std::int16_t>(pitch, 0, 127)); }

BlockEvent make(BlockEventKind kind, std::uint8_t data1 = 0, std::uint8_t data2 = 0, std::uint8_t data3 = 0) {
  BlockEvent event;
  event.kind = static_cast<std::uint8_t>(kind);
  event.data1 = data1;
  event.data2 = data2;
  event.data3 = data3;
  return event;
}

std::optional<BlockEvent> controller_event(const vst::LegacyMIDICCOutEvent& cc) {
  const auto v = static_cast<std::uint8_t>(static_cast<std::uint8_t>(cc.value) & 0x7F);
  const auto w = static_cast<std::uint8_t>(static_cast<std::uint8_t>(cc.value2) & 0x7F);
  switch (cc.control_number) {
    case 128:
      return make(BlockEventKind::ChannelPressure, v);
    case 129: {
      // Two 7-bit halves, the low one in v: v = 0 and w = 64 give 8192 (0x2000), the centre,
      // stored as data2 0x00 and data3 0x20.
      const auto bend = static_cast<std::uint16_t>((w << 7) | v);
      return make(BlockEventKind::PitchBend, 0, static_cast<std::uint8_t>(bend & 0xFF),
                  static_cast<std::uint8_t>(bend >> 8));
    }
    case 120:
    case 123:
      return make(BlockEventKind::AllNotesOff);
    default:
      // 128 and 129 are handled above, so what passes here is 0 to 127 without 120 and 123.
      if (cc.control_number >= 130) return std::nullopt;
      return make(BlockEventKind::Controller, cc.control_number, v);
  }
}

}  // namespace

bool BlockEventList::push(const BlockEvent& event) {
  if (full()) return false;
  items[count++] = event;
  return true;
}

void BlockEventList::sort_by_offset() {
  const auto first = items.begin();
  const auto last = items.begin() + static_cast<std::ptrdiff_t>(count);
  const auto earlier = [](const BlockEvent& a, const BlockEvent& b) { return a.offset < b.offset; };
  if (count > kInsertionSortLimit) {
    // std::stable_sort may ask for a buffer; the audio thread must not, so
    // the merges run between the list and a second array on the stack.
    std::array<BlockEvent, kMaxBlockEvents> other;
    BlockEvent* from = items.data();
    BlockEvent* to = other.data();
    // Each pass merges sorted runs into runs twice as long, then the arrays swap roles. 21 events
    // take five passes (widths 1 to 16) and end in the second array, hence the copy below; 256
    // take eight and end in the list itself.
    for (std::size_t width = 1; width < count; width *= 2) {
      for (std::size_t lo = 0; lo < count; lo += 2 * width) {
        const std::size_t mid = std::min(lo + width, count);
        const std::size_t hi = std::min(lo + 2 * width, count);
        std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, earlier);
      }
      std::swap(from, to);
    }
    if (from != items.data()) std::copy(from, from + count, items.data());
    return;
  }
  for (auto it = first + (count > 0 ? 1 : 0); it < last; ++it) {
    const BlockEvent moving = *it;
    auto hole = it;
    // Stops at an equal offset, which keeps the sort stable; moving past equals would reverse
    // their order.
    while (hole != first && (hole - 1)->offset > moving.offset) {
      *hole = *(hole - 1);
      --hole;
    }
    *hole = moving;
  }
}

void BlockEventList::keep_notes_at_start() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Relies on the order of the codes: the note kinds are 0 to 2, so a note kind numbered higher
    // would be dropped here.
    if (items[i].kind > static_cast<std::uint8_t>(BlockEventKind::AllNotesOff)) continue;
    items[kept] = items[i];
    items[kept].offset = 0;
    ++kept;
  }
  count = kept;
}

bool ends_notes(const BlockEvent& event) {
  return event.kind == static_cast<std::uint8_t>(BlockEventKind::NoteOff) ||
         event.kind == static_cast<std::uint8_t>(BlockEventKind::AllNotesOff);
}

void HeldEvents::move_into(BlockEventList& list) {
  std::size_t moved = 0;
  // With 254 events in the list and 5 held, two move over and the other three slide to the front.
  while (moved < count && !list.full()) {
    BlockEvent event = items[moved++];
    event.offset = 0;
    list.push(event);
  }
  std::copy(items.begin() + static_cast<std::ptrdiff_t>(moved), items.begin() + static_cast<std::ptrdiff_t>(count),
            items.begin());
  count -= moved;
}

namespace {

// Frees one place in a full store for a note off by dropping the newest
// event that ends no note; false when every held event ends notes.
bool drop_newest_droppable(HeldEvents& held) {
  // Searches from the newest end and closes the gap, so the rest stays oldest first.
  for (std::size_t i = held.count; i-- > 0;) {
    if (ends_notes(held.items[i])) continue;
    std::copy(held.items.begin() + static_cast<std::ptrdiff_t>(i + 1),
              held.items.begin() + static_cast<std::ptrdiff_t>(held.count),
              held.items.begin() + static_cast<std::ptrdiff_t>(i));
    --held.count;
    return true;
  }
  return false;
}

}  // namespace

void HeldEvents::hold(const BlockEvent& event) {
  // The second half matters only when the store is full: an event that ends no note is then
  // dropped, and one that does is dropped only if every held event ends notes too.
  if (count == items.size() && (!ends_notes(event) || !drop_newest_droppable(*this))) return;
  items[count] = event;
  items[count].offset = 0;
  ++count;
}

void HeldEvents::hold_first(std::span<const BlockEvent> events) {
  // The count never exceeds the array, so the subtraction cannot wrap. The shift runs from the
  // back because source and target overlap.
  if (events.size() <= items.size() - count) {
    // The common case, in one move.
    std::copy_backward(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                       items.begin() + static_cast<std::ptrdiff_t>(count + events.size()));
    for (std::size_t k = 0; k < events.size(); ++k) {
      items[k] = events[k];
      items[k].offset = 0;
    }
    count += events.size();
    return;
  }
  // Goes from the newest new event to the oldest, putting each at the front: of A, B first B goes
  // in, then A before it. Stopping halfway therefore loses only the older ones.
  for (std::size_t k = events.size(); k-- > 0;) {
    const BlockEvent& event = events[k];
    if (count == items.size() && !drop_newest_droppable(*this)) {
      // Everything held ends notes: the older events give way.
      return;
    }
    std::copy_backward(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count),
                       items.begin() + static_cast<std::ptrdiff_t>(count + 1));
    items[0] = event;
    items[0].offset = 0;
    ++count;
  }
}

std::optional<BlockEvent> block_event_from_host(const vst::Event& event) {
  switch (event.type) {
    case vst::kNoteOnEvent: {
      const float velocity = event.note_on.velocity;
      // NaN is caught first because a clamp lets it through and converting it to a byte is
      // undefined. A velocity of 0.25 gives 31.75 and so 32.
      const double scaled = std::isnan(velocity) ? 0.0 : common::round_half_away(std::clamp(double{velocity}, 0.0, 1.0) * 127.0);
      const auto byte = static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
      // In MIDI a note on with velocity 0 means note off. Very soft notes land here as well: 0.003
      // scales to 0.381 and rounds to 0.
      if (byte == 0) return make(BlockEventKind::NoteOff, key_of(event.note_on.pitch));
      return make(BlockEventKind::NoteOn, key_of(event.note_on.pitch), byte);
    }
    case vst::kNoteOffEvent:
      return make(BlockEventKind::NoteOff, key_of(event.note_off.pitch));
    case vst::kLegacyMIDICCOutEvent:
      return controller_event(event.midi_cc_out);
    default:
      return std::nullopt;
  }
}

BlockEvent block_event_from_queued_note(std::uint32_t word) {
  // Any nonzero low byte counts as off. 0x00643C00 is a note on for key 60 with velocity 100.
  const bool off = (word & 0xFF) != 0;
  return make(off ? BlockEventKind::NoteOff : BlockEventKind::NoteOn, static_cast<std::uint8_t>((word >> 8) & 0xFF),
              static_cast<std::uint8_t>((word >> 16) & 0xFF));
}

TransportSnapshot transport_from_context(const vst::ProcessContext* context) {
  TransportSnapshot snapshot;
  if (context == nullptr) return snapshot;
  // Tempo and position count only when their state flags are set, so a leftover number is not
  // taken for a valid one; the sample position and rate are copied without a flag.
  snapshot.tempo = (context->state & vst::kTempoValid) != 0 ? context->tempo : 0.0;
  snapshot.position = (context->state & vst::kProjectTimeMusicValid) != 0
                          ? context->project_time_music
                          : std::numeric_limits<double>::quiet_NaN();
  snapshot.sample_position = context->project_time_samples;
  snapshot.sample_rate = context->sample_rate;
  snapshot.has_context = 1;
  snapshot.playing = (context->state & vst::kPlaying) != 0 ? 1 : 0;
  return snapshot;
}

}  // namespace host
