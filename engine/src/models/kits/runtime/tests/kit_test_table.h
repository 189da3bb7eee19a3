/*
 * Pairs plain value functions with end tests in a constant table, which the tests index by the
 * names of the row enum. Five rows use an end test that is false whatever the time, so their level
 * stays constant under a strike; the time and not-a-number rows end by the shared decay test
 * instead. The params helper supplies a matching strike at full level.
 */
#pragma once
// A small voice table for the runtime's tests: rows of plain constant
// values whose sums are easy to read, a hat pair that chokes each other,
// a row that renders its own time and rows whose values are not finite.

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine::test {

inline double kit_test_half(KitVoice&, const KitVoiceParams&, double) { return 0.5; }
inline double kit_test_minus_half(KitVoice&, const KitVoiceParams&, double) { return -0.5; }
inline double kit_test_quarter(KitVoice&, const KitVoiceParams&, double) { return 0.25; }
inline double kit_test_time(KitVoice&, const KitVoiceParams&, double t) { return t; }
inline double kit_test_nan(KitVoice&, const KitVoiceParams&, double t) {
  return t < 0.01 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
}
inline bool kit_test_never(const KitVoiceParams&, double) { return false; }

// Each hat lists the other's name, so the two arrays must change together if a hat is renamed.
inline constexpr std::array<std::string_view, 1> kKitTestChatAliases = {"ohat"};
inline constexpr std::array<std::string_view, 1> kKitTestOhatAliases = {"chat"};
inline constexpr std::array<std::string_view, 3> kKitTestControls = {"level", "tune", "decay"};

enum KitTestRow : std::size_t {
  kKitTestHalf = 0,
  kKitTestChat = 1,
  kKitTestOhat = 2,
  kKitTestMinus = 3,
  kKitTestQuarter = 4,
  kKitTestTime = 5,
  kKitTestNan = 6,
  // Sizes the table, so it stays last and equal to the number of rows; an entry added without a
  // row would leave the final spec with no values of its own.
  kKitTestRows = 7,
};

inline constexpr std::array<KitVoiceSpec, kKitTestRows> kKitTestTable = {{
    {"half", "HLF", "HALF", "Half", {}, kKitTestControls, 1.0, 0.5, 0, 0, 0.1, 0.01, 1, 0,
     kit_test_half, kit_test_never, 36, false},
    {"chat", "CH", "CLOSED HAT", "ClosedHat", kKitTestChatAliases, kKitTestControls, 1.0, 0.5, 0, 0,
     0.1, 0.01, 1, 0, kit_test_half, kit_test_never, 42, false},
    {"ohat", "OH", "OPEN HAT", "OpenHat", kKitTestOhatAliases, kKitTestControls, 1.0, 0.5, 0, 0, 0.1,
     0.01, 1, 0, kit_test_half, kit_test_never, 46, false},
    {"minus", "MIN", "MINUS", "Minus", {}, kKitTestControls, 1.0, 0.5, 0, 0, 0.1, 0.01, 1, 0,
     kit_test_minus_half, kit_test_never, 0, false},
    {"quarter", "QTR", "QUARTER", "Quarter", {}, kKitTestControls, 1.0, 0.5, 0, 0, 0.1, 0.01, 1, 0,
     kit_test_quarter, kit_test_never, 0, false},
    {"time", "TIM", "TIME", "Time", {}, kKitTestControls, 1.0, 0.5, 0, 0, 0.1, 0.01, 1, 0,
     kit_test_time, kit_done_decay, 0, false},
    {"nan", "NAN", "NOT A NUMBER", "NotANumber", {}, kKitTestControls, 1.0, 0.5, 0, 0, 0.1, 0.01, 1,
     0, kit_test_nan, kit_done_decay, 0, false},
}};

// Full level and velocity, a long decay.
inline KitVoiceParams kit_test_params(double decay = 10.0) {
  // Fields not set here keep what KitVoiceParams gives them.
  KitVoiceParams params;
  params.level = 1.0;
  params.velocity = 1.0;
  params.decay = decay;
  return params;
}

}  // namespace engine::test
