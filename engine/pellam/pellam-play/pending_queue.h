#pragma once
// The note-ons and note-offs a pattern player has scheduled but not yet
// emitted, kept sorted by due time. All storage is taken when the queue is
// built; push and pop never allocate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pellam {

inline constexpr std::uint8_t kPatternNoteOn = 0;
inline constexpr std::uint8_t kPatternNoteOff = 1;

struct PatternEvent {
  std::uint8_t kind = kPatternNoteOn;
  std::uint8_t note = 0;       // 0..127
  std::uint8_t reserved = 0;   // always 0
  std::int32_t id = 0;         // shared by a note's on and off; negative
  float velocity = 0.0f;       // 1/127..1 for note-ons, 0 for note-offs
  float fine = 0.0f;           // semitones, -0.5..0.5, added to `note`

  friend bool operator==(const PatternEvent&, const PatternEvent&) = default;
};

// Order among records due at the same sample, by event kind 0..7: a
// note-off (3) leaves before a note-on (4).
std::uint8_t pattern_event_priority(std::uint8_t kind);

struct QueuedEvent {
  PatternEvent event;
  std::int64_t time = 0;     // absolute sample position it is due at
  std::int64_t on_time = 0;  // due time of the note-on it belongs to
  std::uint32_t seq = 0;     // push counter
  std::uint8_t priority = 0;
};

class PendingQueue {
 public:
  static constexpr std::size_t kCapacity = 2048;

  // Takes the storage for kCapacity records: build off the audio thread.
  PendingQueue();

  // Inserts in (time, priority, push order); false when full, then nothing
  // is stored.
  bool push(std::int64_t time, std::int64_t on_time, const PatternEvent& event);

  // The first record in order, or nullptr when empty.
  const QueuedEvent* front() const;
  // Removes the first record; false when empty.
  bool pop(QueuedEvent& out);
  bool pop();

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t free_room() const { return kCapacity - count_; }

  // The live records, in order.
  std::span<const QueuedEvent> records() const;

  // Removes every queued note-on and the note-offs sharing an id with one:
  // what remains are the note-offs of notes already sent, in order.
  void drop_unsent_notes();

  void clear();

 private:
  std::vector<QueuedEvent> records_;
  std::vector<std::int32_t> scratch_ids_;  // for drop_unsent_notes
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint32_t next_seq_ = 0;
};

}  // namespace pellam
