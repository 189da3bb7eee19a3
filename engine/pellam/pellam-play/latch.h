#pragma once
// The set of notes an Arp plays: the held keys, or with latch on, the notes
// last pressed together, kept after the keys lift until a new press after
// silence starts a new list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pellam {

inline constexpr std::size_t kLatchNotes = 32;

struct LatchState {
  std::array<std::uint8_t, kLatchNotes> held{};  // notes held at the previous update
  std::uint8_t held_count = 0;
  std::array<std::uint8_t, kLatchNotes> notes{};  // the list the Arp plays
  std::uint8_t count = 0;
  bool latched = false;  // the latch flag of the previous update
  bool restart = false;  // the list started afresh; the player reads and clears it

  // Takes the held note numbers (beyond the 32nd ignored) and the latch flag;
  // true when `notes` changed in count or content.
  bool update(std::span<const std::uint8_t> held_notes, bool latch);

  // `restart`, cleared.
  bool take_restart();
};

}  // namespace pellam
