/*
 * Lists the steps that fall in one block's beat window, each with the frame it strikes on. The
 * walk resumes after the clock's last step, or from the window's start when the clock holds none.
 * The list is put in frame order at the end.
 */
#include "engine/src/models/kits/runtime/kit_steps.h"

#include <algorithm>
#include <span>
#include <limits>

#include "common/saturating.h"

namespace engine {

std::uint64_t KitFrameWindow::frame_of(double at) const {
  if (at <= start || frames == 0) return 0;
  const double frame_beats = (end - start) / static_cast<double>(frames);
  // With beats 0 to 1 over 4 frames, 0.5 gives 0.5 / 0.25 = frame 2. The cap keeps rounding from
  // giving a frame past the last.
  return std::min<std::uint64_t>(common::saturating_floor<std::uint64_t>((at - start + kSlack) / frame_beats),
                                 frames - 1);
}

void kit_schedule_steps(KitStepClock& clock, double start, double end, std::size_t frames,
                        const KitStepGrid& grid, KitSteps& out) {
  out.clear();
  if (frames == 0 || !(start < end)) return;
  if (clock.window_end && (start < *clock.window_end - 0.000001 || start > *clock.window_end + 1.0)) {
    clock.last_step.reset();
  }
  clock.window_end = end;
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  if (clock.last_step && *clock.last_step == kLast) return;
  // A fresh start at beat 1.1 with 4 steps a beat takes step 4, due at 1.0; as that is before the
  // window, it strikes on frame 0.
  std::int64_t n = clock.last_step ? *clock.last_step + 1
                                   : common::saturating_floor<std::int64_t>(grid.steps_per_beat * start);
  const KitFrameWindow window{start, end, frames};
  while (true) {
    const bool odd = (n % 2) != 0;
    const double at = (static_cast<double>(n) + (odd ? grid.odd_late : 0.0)) / grid.steps_per_beat;
    if (!window.holds(at)) break;
    // A step with no room leaves last_step alone, so the next contiguous window begins with it.
    if (!out.push({window.frame_of(at), n})) break;
    clock.last_step = n;
    // One more increment would overflow the signed count.
    if (n == kLast) break;
    ++n;
  }
  // A late odd step can land after the next even one's frame. An insertion
  // sort keeps equal offsets in step order and, unlike a library stable
  // sort, never asks for a buffer.
  const std::span<KitStep> steps = out.view();
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const KitStep moving = steps[i];
    std::size_t j = i;
    for (; j > 0 && steps[j - 1].offset > moving.offset; --j) steps[j] = steps[j - 1];
    steps[j] = moving;
  }
}

}  // namespace engine
