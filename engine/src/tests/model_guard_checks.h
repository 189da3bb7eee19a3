#pragma once
// The real-time check every instrument model makes on engine renders: with
// keys sounding, moving every control the render reads and toggling every
// switch between blocks allocates nothing and takes no lock.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine::test {

// Binds every control of `design` (off the counted region, as the audio
// object binds its controls), strikes `keys` and renders a block; then,
// counting, moves each control to the top of its range, the bottom and the
// middle, a block after each move (every first move of a control the render
// reads, and every switch and mode toggled on and off again), striking a key
// every sixteen moves, with a note-off, all notes off and the keys struck
// again after each pass.
inline void expect_control_sweep_allocates_nothing(Engine& engine, const EngineDesign& design,
                                                   std::span<const double> keys, double rate) {
  ASSERT_FALSE(keys.empty());
  std::vector<std::size_t> bound;
  std::vector<std::pair<double, double>> ranges;
  for (const Control& control : design.controls) {
    bound.push_back(engine.bind_value(control.name));
    ranges.emplace_back(control.min, control.max);
  }
  std::vector<float> left(256);
  std::vector<float> right(256);
  for (const double key : keys) (void)engine.note_on(key, rate, false);
  engine.render(left, right);
  const CountedHeapCalls heap;
  const CountedLockCalls locks;
  for (const double share : {1.0, 0.0, 0.5}) {
    for (std::size_t c = 0; c < bound.size(); ++c) {
      const auto [lo, hi] = ranges[c];
      const double value = std::isfinite(lo) && std::isfinite(hi) ? lo + (hi - lo) * share : share;
      engine.set_value(bound[c], value, "test");
      engine.render(left, right);
      if (c % 16 == 0) (void)engine.note_on(keys[c / 16 % keys.size()], rate, false);
    }
    engine.note_off(keys[keys.size() > 1 ? 1 : 0]);
    engine.all_notes_off();
    engine.render(left, right);
    for (const double key : keys) (void)engine.note_on(key, rate, false);
    engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

}  // namespace engine::test
