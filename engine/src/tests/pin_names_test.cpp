// The Pin voice reads a pin's name for every socket of its matrix on every
// render: the names must come without a heap call or a lock.

#include <array>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/src/tables/pin.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

TEST(PinNames, ReadingAllOfThemTakesNoHeapCallAndNoLock) {
  std::array<std::string_view, kPinNameCount> read{};
  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  {
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls waits;
    // Twice over: a table built on first use would show on the first pass,
    // a locked one on both.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t row = 0; row < kPinMatrixSize; ++row) {
        for (std::size_t column = 0; column < kPinMatrixSize; ++column) {
          read[row * kPinMatrixSize + column] = pin_name(row, column);
        }
      }
    }
    heap_calls = heap.calls();
    lock_calls = waits.calls();
  }
  EXPECT_EQ(heap_calls, 0u);
  EXPECT_EQ(lock_calls, 0u);
  for (std::size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(read[k], fmt::format("pm{:02}{:02}", k / kPinMatrixSize, k % kPinMatrixSize)) << k;
  }
  EXPECT_EQ(read[13 * kPinMatrixSize + 12], "pm1312");
  EXPECT_EQ(read[2], "pm0002");
}

}  // namespace
}  // namespace engine
