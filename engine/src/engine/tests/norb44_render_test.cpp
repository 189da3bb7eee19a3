/*
 * Checks the left and right gains norb44_part_gains returns for parts A and B, one table row of
 * balance, pan, mute and solo settings at a time.
 */
#include "engine/src/engine/norb44.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/src/engine/tests/norb44_fixture.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// Balance and pan only ever cut: the part or side moved away from loses gain and the other stays
// at 1. A solo silences the part that is not soloed, and a mute beats the part's own solo.
TEST(Norb44Render, PartGainsTable) {
  const struct {
    const char* what;
    double balance, pan_a, pan_b;
    bool mute_a, solo_a, mute_b, solo_b;
    double al, ar, bl, br;  // in units of level · 0.35
  } cases[] = {
      {"centre", 0, 0, 0, false, false, false, false, 1, 1, 1, 1},
      {"balance +1 silences A", 1, 0, 0, false, false, false, false, 0, 0, 1, 1},
      {"balance -1 silences B", -1, 0, 0, false, false, false, false, 1, 1, 0, 0},
      {"balance +0.5", 0.5, 0, 0, false, false, false, false, 0.5, 0.5, 1, 1},
      {"pan +1 is hard right", 0, 1, -0.5, false, false, false, false, 0, 1, 1, 0.5},
      {"mute A", 0, 0, 0, true, false, false, false, 0, 0, 1, 1},
      {"solo B silences A", 0, 0, 0, false, false, false, true, 0, 0, 1, 1},
      {"a muted solo is silent", 0, 0, 0, false, false, true, true, 0, 0, 0, 0},
      {"both soloed", 0, 0, 0, false, true, false, true, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Norb44GlobalSettings g;
    g.a.level = 1.0;
    g.b.level = 1.0;
    g.balance = c.balance;
    g.a.pan = c.pan_a;
    g.b.pan = c.pan_b;
    g.a.mute = c.mute_a;
    g.a.solo = c.solo_a;
    g.b.mute = c.mute_b;
    g.b.solo = c.solo_b;
    const auto [a, b] = norb44_part_gains(g);
    // With balance +0.5 the row expects 0.5 · 0.35 = 0.175 on both sides of A, while B keeps the
    // full 0.35.
    EXPECT_DOUBLE_EQ(a.left, c.al * 0.35);
    EXPECT_DOUBLE_EQ(a.right, c.ar * 0.35);
    EXPECT_DOUBLE_EQ(b.left, c.bl * 0.35);
    EXPECT_DOUBLE_EQ(b.right, c.br * 0.35);
  }
}

}  // namespace
}  // namespace engine
