/*
 * Keeps the live records as one contiguous sorted run inside a fixed array, starting at head_ and
 * count_ long. Popping only advances head_, and a push slides the run back to index 0 once it
 * touches the end of the array. Insertion finds its place by binary search and shifts the later
 * records up by one.
 */
#include "engine/pellam/pellam-play/pending_queue.h"

#include <algorithm>
#include <array>

namespace pellam {
namespace {

constexpr std::array<std::uint8_t, 8> kPatternPriorities = {4, 3, 5, 2, 2, 2, 0, 1};
// Kinds the table does not know leave after every known kind.
constexpr std::uint8_t kUnknownKindPriority = 6;

bool queued_before(const QueuedEvent& a, std::int64_t time, std::uint8_t priority) {
  return a.time < time || (a.time == time && a.priority < priority);
}

}  // namespace

std::uint8_t pattern_event_priority(std::uint8_t kind) {
  return kind < kPatternPriorities.size() ? kPatternPriorities[kind] : kUnknownKindPriority;
}

// Both vectors are sized, not just reserved, because records and ids are assigned into existing
// slots.
PendingQueue::PendingQueue() : records_(kCapacity), scratch_ids_(kCapacity) {}

bool PendingQueue::push(std::int64_t time, std::int64_t on_time, const PatternEvent& event) {
  if (count_ >= kCapacity) return false;
  if (head_ + count_ >= kCapacity) {
    // head_ is above 0 here, since count_ is below kCapacity, so the slide always frees the slot
    // at `last` that the shift below writes to.
    std::move(records_.begin() + static_cast<std::ptrdiff_t>(head_),
              records_.begin() + static_cast<std::ptrdiff_t>(head_ + count_), records_.begin());
    head_ = 0;
  }
  const QueuedEvent record{event, time, on_time, next_seq_++, pattern_event_priority(event.kind)};
  const auto first = records_.begin() + static_cast<std::ptrdiff_t>(head_);
  const auto last = first + static_cast<std::ptrdiff_t>(count_);
  // Every live record was pushed earlier, so going after all records that
  // do not sort after it in (time, priority) keeps push order at ties.
  const auto at = std::partition_point(first, last, [&](const QueuedEvent& q) {
    return !queued_before(record, q.time, q.priority);
  });
  // With a note-on queued at 100, a note-off for 100 lands ahead of it (3 before 4), while a
  // second note-on for 100 lands behind.
  std::move_backward(at, last, last + 1);
  *at = record;
  ++count_;
  return true;
}

const QueuedEvent* PendingQueue::front() const { return count_ == 0 ? nullptr : &records_[head_]; }

bool PendingQueue::pop(QueuedEvent& out) {
  if (count_ == 0) return false;
  out = records_[head_];
  return pop();
}

bool PendingQueue::pop() {
  if (count_ == 0) return false;
  ++head_;
  if (--count_ == 0) head_ = 0;
  return true;
}

std::span<const QueuedEvent> PendingQueue::records() const { return {records_.data() + head_, count_}; }

void PendingQueue::drop_unsent_notes() {
  // Ids are gathered in a separate pass because a note-off due at the same sample as its note-on
  // sorts ahead of it.
  std::size_t ids = 0;
  for (const QueuedEvent& q : records()) {
    if (q.event.kind == kPatternNoteOn) scratch_ids_[ids++] = q.event.id;
  }
  if (ids == 0) return;
  const auto id_begin = scratch_ids_.begin();
  const auto id_end = id_begin + static_cast<std::ptrdiff_t>(ids);
  std::sort(id_begin, id_end);
  const auto first = records_.begin() + static_cast<std::ptrdiff_t>(head_);
  const auto kept = std::remove_if(first, first + static_cast<std::ptrdiff_t>(count_), [&](const QueuedEvent& q) {
    if (q.event.kind == kPatternNoteOn) return true;
    return q.event.kind == kPatternNoteOff && std::binary_search(id_begin, id_end, q.event.id);
  });
  count_ = static_cast<std::size_t>(kept - first);
  if (count_ == 0) head_ = 0;
}

void PendingQueue::clear() {
  head_ = 0;
  count_ = 0;
}

}  // namespace pellam
