#include "host/change_pacing.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace host {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

PacingClock::time_point at(nanoseconds offset) { return PacingClock::time_point{} + std::chrono::hours(1) + offset; }

// One step of a timeline: an offered event, or (no event) the flush timer
// firing.
struct Step {
  nanoseconds when;
  std::optional<int> offered;
  PacingAction action;
  std::optional<int> sent = std::nullopt;
  nanoseconds delay{0};
};

void run(const char* name, std::initializer_list<Step> steps) {
  SCOPED_TRACE(name);
  ChangeCoalescer<int> pacing;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    const PacingDecision<int> d = step.offered ? coalesce_change_event(pacing, *step.offered, at(step.when))
                                               : flush_pending_change(pacing, at(step.when));
    EXPECT_EQ(d.action, step.action);
    EXPECT_EQ(d.event, step.sent);
    if (step.action == PacingAction::StartTimer) {
      EXPECT_EQ(d.delay, step.delay);
    }
  }
}

TEST(ChangePacing, DecisionsOverTime) {
  const auto ms = [](long long n) { return nanoseconds(milliseconds(n)); };
  run("first event goes at once", {{ms(0), 1, PacingAction::Send, 1}});
  run("a burst keeps only its newest event, sent when the timer fires",
      {{ms(0), 1, PacingAction::Send, 1},
       {ms(10), 2, PacingAction::StartTimer, std::nullopt, ms(23)},
       {ms(15), 3, PacingAction::Wait},
       {ms(33), std::nullopt, PacingAction::Send, 3},
       // The send at 33 ms starts the next window.
       {ms(40), 4, PacingAction::StartTimer, std::nullopt, ms(26)}});
  run("exactly one window later is on time",
      {{ms(0), 1, PacingAction::Send, 1}, {ms(33), 2, PacingAction::Send, 2}});
  run("less than a millisecond left still waits one",
      {{ms(0), 1, PacingAction::Send, 1},
       {ms(33) - nanoseconds(500'000), 2, PacingAction::StartTimer, std::nullopt, ms(1)},
       {ms(33) - nanoseconds(1'000'000), std::nullopt, PacingAction::StartTimer, std::nullopt, ms(1)}});
  run("a timer that fires early asks for the rest of the window",
      {{ms(0), 1, PacingAction::Send, 1},
       {ms(5), 2, PacingAction::StartTimer, std::nullopt, ms(28)},
       {ms(20), std::nullopt, PacingAction::StartTimer, std::nullopt, ms(13)},
       {ms(34), std::nullopt, PacingAction::Send, 2},
       {ms(80), std::nullopt, PacingAction::Wait}});
  run("a clock that goes back counts as no time passed",
      {{ms(50), 1, PacingAction::Send, 1}, {ms(10), 2, PacingAction::StartTimer, std::nullopt, ms(33)}});
}

TEST(ChangePacing, TimerEndsWhenNothingWaits) {
  ChangeCoalescer<std::string> pacing;
  pacing.armed = true;
  EXPECT_EQ(flush_pending_change(pacing, at(nanoseconds(0))).action, PacingAction::Wait);
  EXPECT_FALSE(pacing.armed);
}

}  // namespace
}  // namespace host
