/*
 * Exercises a queue of timed note events through pushes, pops and its sorted view of the waiting
 * records. A record leaves by time, then by priority, then by the order it was pushed, and the
 * tests tell records apart by the event id. They also pin what happens at the edges: an empty
 * queue, a full one, and a bulk drop of notes that have not started. One test runs the queue
 * beside a simple sorted vector, so both must agree after every round.
 */
#include "engine/pellam/pellam-play/pending_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pellam {
namespace {

PatternEvent queued_on(std::int32_t id, std::uint8_t note = 60) { return {kPatternNoteOn, note, 0, id, 0.5f, 0.0f}; }
PatternEvent queued_off(std::int32_t id, std::uint8_t note = 60) { return {kPatternNoteOff, note, 0, id, 0.0f, 0.0f}; }

// Pops until the queue refuses, so the queue is empty afterwards and the ids stand in leaving
// order.
std::vector<std::int32_t> queue_drain_ids(PendingQueue& q) {
  std::vector<std::int32_t> ids;
  QueuedEvent r;
  while (q.pop(r)) ids.push_back(r.event.id);
  return ids;
}

TEST(PendingQueue, LeavesByTimeThenOffBeforeOnThenPushOrder) {
  PendingQueue q;
  struct Push {
    std::int64_t time;
    PatternEvent event;
  };
  const Push pushes[] = {
      {100, queued_on(-1)}, {50, queued_on(-2)}, {100, queued_off(-3)}, {100, queued_on(-4)},
      {50, queued_off(-5)}, {-7, queued_on(-6)}, {100, queued_off(-7)}, {0, queued_on(-8)},
  };
  for (const Push& p : pushes) ASSERT_TRUE(q.push(p.time, p.time, p.event));
  EXPECT_EQ(q.size(), 8u);
  EXPECT_EQ(q.front()->event.id, -6);
  // Time decides first, so -6 at -7 and -8 at 0 lead. At 50 the off -5 overtakes the on -2 pushed
  // before it. At 100 the offs -3 and -7 go first, then the ons -1 and -4, each pair in push
  // order.
  const std::vector<std::int32_t> want = {-6, -8, -5, -2, -3, -7, -1, -4};
  std::vector<std::int32_t> in_order;
  for (const QueuedEvent& r : q.records()) in_order.push_back(r.event.id);
  EXPECT_EQ(in_order, want);
  EXPECT_EQ(queue_drain_ids(q), want);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.front(), nullptr);
  EXPECT_FALSE(q.pop());
}

TEST(PendingQueue, KeepsRecordFieldsAndCountsPushes) {
  PendingQueue q;
  const PatternEvent on{kPatternNoteOn, 72, 0, -268435458, 100.0f / 127.0f, -0.25f};
  ASSERT_TRUE(q.push(500, 480, on));
  ASSERT_TRUE(q.push(400, 400, queued_off(-9)));
  QueuedEvent r;
  ASSERT_TRUE(q.pop(r));
  // The sequence number counts pushes from 0, not places in the queue: this record was pushed
  // second but leaves first, because 400 is before 500.
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.priority, 3);
  ASSERT_TRUE(q.pop(r));
  EXPECT_EQ(r.event, on);
  EXPECT_EQ(r.time, 500);
  EXPECT_EQ(r.on_time, 480);
  EXPECT_EQ(r.seq, 0u);
  EXPECT_EQ(r.priority, 4);
}

TEST(PendingQueue, AFullQueueStoresNothingMore) {
  PendingQueue q;
  for (std::size_t i = 0; i < PendingQueue::kCapacity; ++i) {
    ASSERT_TRUE(q.push(static_cast<std::int64_t>(i), 0, queued_on(static_cast<std::int32_t>(i))));
  }
  EXPECT_EQ(q.free_room(), 0u);
  // Time -1 would sort ahead of every stored record, so the front still being id 0 shows that a
  // refused push displaces nothing.
  EXPECT_FALSE(q.push(-1, 0, queued_off(-1)));
  EXPECT_EQ(q.size(), PendingQueue::kCapacity);
  EXPECT_EQ(q.front()->event.id, 0);
  ASSERT_TRUE(q.pop());
  EXPECT_EQ(q.free_room(), 1u);
  // Room at the front only: the records move back to make it at the end.
  ASSERT_TRUE(q.push(5000, 0, queued_off(-2)));
  EXPECT_EQ(q.records().back().event.id, -2);
  EXPECT_EQ(q.front()->event.id, 1);
}

// Pushes and pops interleaved far past the array's length, against a plain
// stable sort of the same records.
TEST(PendingQueue, MatchesAStableSortOverLongUse) {
  PendingQueue q;
  std::vector<QueuedEvent> model;
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of this kind of generator repeat after short periods, so only the high 31 are
    // used; the callers take small remainders.
    return static_cast<std::uint32_t>(state >> 33);
  };
  std::int64_t now = 0;
  std::int32_t id = 0;
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t pushes = next() % 40;
    for (std::uint32_t i = 0; i < pushes; ++i) {
      // Times reach up to 63 ahead while the clock moves 16 a round, so new records often land
      // among ones left from earlier rounds.
      const std::int64_t time = now + static_cast<std::int64_t>(next() % 64);
      const PatternEvent e = next() % 2 == 0 ? queued_on(id) : queued_off(id);
      ++id;
      const bool stored = q.push(time, time, e);
      EXPECT_EQ(stored, model.size() < PendingQueue::kCapacity);
      if (stored) {
        // Sequence and priority can stay 0, since the comparison reads only time and kind and the
        // stable sort keeps push order.
        model.push_back({e, time, time, 0, 0});
        std::stable_sort(model.begin(), model.end(), [](const QueuedEvent& a, const QueuedEvent& b) {
          const int pa = a.event.kind == kPatternNoteOff ? 0 : 1;
          const int pb = b.event.kind == kPatternNoteOff ? 0 : 1;
          return a.time != b.time ? a.time < b.time : pa < pb;
        });
      }
    }
    now += 16;
    while (q.front() != nullptr && q.front()->time < now) {
      ASSERT_FALSE(model.empty());
      EXPECT_EQ(q.front()->event.id, model.front().event.id) << "round " << round;
      q.pop();
      model.erase(model.begin());
    }
    ASSERT_EQ(q.size(), model.size());
  }
}

TEST(PendingQueue, DroppingUnsentNotesKeepsTheOffsOfSoundingOnes) {
  PendingQueue q;
  // Note -1 has sounded (its on was taken out); -2 and -3 have not.
  q.push(10, 10, queued_on(-1));
  q.push(90, 10, queued_off(-1));
  q.push(30, 30, queued_on(-2));
  q.push(40, 30, queued_off(-2));
  q.push(60, 60, queued_on(-3));
  q.push(70, 60, queued_off(-3));
  q.push(80, 5, queued_off(-4));
  ASSERT_TRUE(q.pop());  // the on of -1

  q.drop_unsent_notes();
  ASSERT_EQ(q.size(), 2u);
  // The offs of -2 and -3 went with their ons. The off of -4 never had an on in this queue, yet it
  // stays.
  EXPECT_EQ(q.records()[0].event, queued_off(-4));
  EXPECT_EQ(q.records()[0].time, 80);
  EXPECT_EQ(q.records()[1].event, queued_off(-1));
  EXPECT_EQ(q.records()[1].on_time, 10);

  // Nothing left to drop: the offs stay.
  q.drop_unsent_notes();
  EXPECT_EQ(q.size(), 2u);
  q.clear();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.free_room(), PendingQueue::kCapacity);
}

}  // namespace
}  // namespace pellam
