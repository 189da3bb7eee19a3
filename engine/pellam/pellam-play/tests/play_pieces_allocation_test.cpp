// The pieces a player calls per step and per block take no heap memory.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/pellam/pellam-play/arp_order.h"
#include "engine/pellam/pellam-play/latch.h"
#include "engine/pellam/pellam-play/pending_queue.h"
#include "engine/pellam/pellam-play/scale_quantiser.h"
#include "engine/pellam/pellam-play/step_grid.h"
#include "engine/pellam/pellam-play/step_pattern.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// Each pass varies its arguments with the loop counter, so the count covers many branches and not
// one repeated call.
TEST(PlayPiecesAllocation, TenThousandCallsOfEachAllocateNothing) {
  const ScaleQuantiser q = scale_pitch_mask(2, 6, 0);
  const StepGrid grid = make_step_grid(0.0, 4.0, 1.5, 0.6);
  LatchState latch;
  PendingQueue queue;  // built before the watch, as a player builds it
  StepPattern pattern;
  std::array<std::uint8_t, 40> held{};
  double sink = 0.0;

  const engine::test::CountedHeapCalls heap;
  for (int i = 0; i < 10000; ++i) {
    const float pitch = static_cast<float>(i % 97) * 0.37f;
    sink += q.snap(pitch) + q.snap_offset(pitch, 1.3f);
    // Runs from step -5000 to 4999, so bars on both sides of the origin are computed.
    const StepTime t = grid.step_time(i - 5000);
    sink += t.start + t.length;
    sink += static_cast<double>(arp_order_index(static_cast<std::uint8_t>(i % 10), 1 + i % 40, i, kPatternSeedLayerA, 1));
    for (std::size_t k = 0; k < held.size(); ++k) held[k] = static_cast<std::uint8_t>((i + k * 7) % 128);
    // The span views the first 0 to 40 entries of the array without copying them, so the empty set
    // of keys is covered too.
    sink += latch.update(std::span(held).first(static_cast<std::size_t>(i % 41)), i % 3 != 0) ? 1.0 : 0.0;
    const PatternEvent e{static_cast<std::uint8_t>(i % 2), 60, 0, -i, 0.5f, 0.0f};
    queue.push(i % 300, i % 300, e);
    // Two pops for every three pushes let the queue grow, so later pushes meet a longer queue; the
    // regular drop then works on a filled one. A push result is ignored because a refusal is fine
    // here.
    if (i % 3 != 0) queue.pop();
    if (i % 1000 == 999) queue.drop_unsent_notes();
    pattern.clamp();
    sink += dice_step_lane(static_cast<std::uint8_t>(i % 8), 0.7f, static_cast<std::uint64_t>(i), 0x10u)[3];
    sink += step_lane_from_name(i % 2 ? "ratchet" : "len").has_value() ? 1.0 : 0.0;
  }
  EXPECT_EQ(heap.calls(), 0u);
  // Fails only if some result was NaN, and gives the summed results a use.
  EXPECT_TRUE(sink == sink);
}

}  // namespace
}  // namespace pellam
