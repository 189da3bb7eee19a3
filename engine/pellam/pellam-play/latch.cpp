/*
 * Keeps the Arp's note list by comparing each update's held keys with those of the previous one.
 * Without latch the list follows the keys; with latch, lifted keys stay listed: after 60 and 64
 * are released, pressing 67 alone leaves just 67 and asks for a restart.
 */
#include "engine/pellam/pellam-play/latch.h"

#include <algorithm>

namespace pellam {

bool LatchState::update(std::span<const std::uint8_t> held_notes, bool latch) {
  const std::size_t n = std::min(held_notes.size(), kLatchNotes);
  const auto now = held_notes.first(n);
  const auto before_notes = notes;
  const std::uint8_t before_count = count;
  const auto was_held = [this](std::uint8_t note) {
    return std::find(held.begin(), held.begin() + held_count, note) != held.begin() + held_count;
  };

  // The first update with latch on also copies the held keys, so latching starts from what is down
  // now.
  if (!latch || !latched) {
    std::copy(now.begin(), now.end(), notes.begin());
    count = static_cast<std::uint8_t>(n);
  } else if (n > 0) {
    // Only the first new press after silence starts a new list; a chord
    // pressed in one update all joins it.
    bool fresh = held_count == 0;
    for (std::uint8_t note : now) {
      if (was_held(note)) continue;
      if (fresh) {
        count = 0;
        notes[count++] = note;
        restart = true;
        fresh = false;
        continue;
      }
      const bool listed = std::find(notes.begin(), notes.begin() + count, note) != notes.begin() + count;
      if (!listed && count < kLatchNotes) notes[count++] = note;
    }
  }
  if (before_count == 0 && count > 0) restart = true;

  // Stored only now, because was_held above must see the previous keys.
  std::copy(now.begin(), now.end(), held.begin());
  held_count = static_cast<std::uint8_t>(n);
  latched = latch;
  return count != before_count || !std::equal(notes.begin(), notes.begin() + count, before_notes.begin());
}

bool LatchState::take_restart() {
  const bool was = restart;
  restart = false;
  return was;
}

}  // namespace pellam
