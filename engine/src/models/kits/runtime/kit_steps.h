#pragma once
// The step player the pattern kits share: from the block's beat window and
// the position kept between blocks, which steps of a pattern fall in the
// block and at which frames. Each step plays once across contiguous
// blocks; a window that starts a little late or up to a beat ahead plays
// the skipped steps at once, a larger jump or a jump back starts again from
// the step that holds the window's start.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {

// A block's beats [start, end) over its frames, as the kits place steps
// in them. The beats come from a clock summed block by block, or from the
// host's beat for each block, so they carry rounding that depends on where
// the blocks fell: a step due on a frame's first instant could land a
// frame early at one block size and not at another. A step within the
// slack before a frame's start is placed on that frame, and one within the
// slack before the window's end is left to the next window, whose first
// frame it is.
struct KitFrameWindow {
  static constexpr double kSlack = 1e-9;  // beats; far below a frame at any rate

  double start = 0.0;
  double end = 0.0;
  std::size_t frames = 0;

  // The earliest beat a step of this window may fall at.
  double first_beat() const { return start - kSlack; }
  // A step at `at` (not before first_beat) falls in this window.
  bool holds(double at) const { return at < end - kSlack; }
  // The frame a step of this window at `at` strikes on.
  std::uint64_t frame_of(double at) const;
};

// What a pattern kit keeps between blocks.
struct KitStepClock {
  std::optional<std::int64_t> last_step;  // the last step scheduled
  std::optional<double> window_end;       // end beat of the last window played
};

struct KitStep {
  std::uint64_t offset = 0;  // frame within the block
  std::int64_t step = 0;     // absolute step count
};

// One block's steps in ascending offset order (equal offsets in step
// order), with their room made up front.
class KitSteps {
 public:
  void clear() { size_ = 0; }
  bool push(KitStep step) {
    if (size_ == steps_.size()) return false;
    steps_[size_++] = step;
    return true;
  }
  std::span<const KitStep> view() const { return {steps_.data(), size_}; }
  std::span<KitStep> view() { return {steps_.data(), size_}; }

 private:
  std::array<KitStep, kKitMaxEvents> steps_{};
  std::size_t size_ = 0;
};

// How a kit's steps fall on the beat.
struct KitStepGrid {
  double steps_per_beat = 4.0;  // 4 for sixteenths, 2 for eighths
  double odd_late = 0.0;        // fraction of a step an odd step falls late
};

// Schedules the steps of the window [start, end) over `frames` frames into
// `out` and moves `clock` on; the caller plays only windows with start
// below end. No frames, no steps and nothing moves. The walk stops at the
// room of `out`, which no playable tempo reaches.
void kit_schedule_steps(KitStepClock& clock, double start, double end, std::size_t frames,
                        const KitStepGrid& grid, KitSteps& out);

}  // namespace engine
