/*
 * Turns host notes and a swung pattern into strikes on one shared voice pool. A note goes straight
 * to the pool through pads_note_on. Pattern strikes are first queued with their frame offsets by
 * pads_pattern_events, then struck while the same render call plays the voices. PadsState carries
 * the pattern's place from one window to the next, so windows must come in order for the pattern
 * to continue; a step back or a long jump makes it find its place again.
 */
#include "engine/src/models/kits/pads/pads.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_steps.h"

namespace engine {
namespace {

// The host strikes the pads at full velocity.
constexpr double kPadsVelocity = 1.0;
// A window starting within this of a step's beat still strikes the step.
constexpr double kPadsStepTolerance = 1e-9;
// A window starting further than this past the last struck step jumped
// (the clock was moved on): the pattern starts afresh there rather than
// striking every sixteenth it skipped.
constexpr double kPadsJumpBeats = 1.0;


// The rows step `index` strikes, as a mask.
std::uint8_t pads_step_mask(std::span<const StoredStep> stored, const PadsPattern& pattern, std::size_t index) {
  // A built-in step can strike several rows at once, a stored step one at most; a stored note that
  // matches no row is a rest.
  if (stored.empty()) return pattern[index];
  const std::optional<std::size_t> row = pads_note_row(stored[index].note);
  return row ? static_cast<std::uint8_t>(1U << *row) : std::uint8_t{0};
}

}  // namespace

double pads_step_beat(std::int64_t step, double swing) {
  // Swing 0.5 gives no delay and 0.75 gives 0.125 beat, half a sixteenth: step 3 then falls at
  // 0.75 + 0.125 = 0.875.
  const double late = (2.0 * swing - 1.0) * 0.25;
  return 0.25 * static_cast<double>(step) + (step % 2 != 0 ? late : 0.0);
}

void pads_pattern_events(PadsState& state, const PadsSettings& settings, std::span<const StoredStep> stored,
                         const KitWindow& window, std::size_t frames, KitEvents& events) {
  events.clear();
  const double b0 = window.start_beat;
  const double b1 = window.end_beat;
  // The comparisons are negated so that a NaN source or beat also ends here. Dropping the flag
  // makes the next playing window look up its place from the beat.
  if (!(settings.source > 1.5) || window.running == 0 || !(b0 < b1) || frames == 0) {
    state.sequencer = false;
    return;
  }
  // Within this range an odd step is at most 0.125 beat late, so step beats keep rising with k and
  // the loop below can stop at the first one outside the window.
  const double swing = std::clamp(settings.swing, 0.5, 0.75);
  const auto beat = [swing](std::int64_t k) { return pads_step_beat(k, swing); };
  const std::int64_t pattern_number =
      std::clamp<std::int64_t>(common::saturating_nearest<std::int64_t>(settings.pattern), 1, 8);
  const PadsPattern& pattern = pads_patterns()[static_cast<std::size_t>(pattern_number - 1)];
  const auto steps = static_cast<std::int64_t>(stored.empty() ? kPadsPatternSteps : stored.size());

  std::int64_t k = 0;
  const double last = beat(state.last_step);
  if (state.sequencer && b0 > last && !(b0 > last + kPadsJumpBeats)) {
    k = state.last_step + 1;
  } else {
    state.sequencer = false;
    // Takes the sixteenth at or before b0 and moves on if its beat has passed. With swing 0.5, b0
    // = 1.3 gives k = 5 at 1.25, so 6. With swing 0.75, b0 = 0.3 keeps k = 1, whose late beat
    // 0.375 is still ahead.
    k = common::saturating_floor<std::int64_t>(4.0 * b0);
    if (b0 - kPadsStepTolerance > beat(k) && k < std::numeric_limits<std::int64_t>::max()) ++k;
  }
  const KitFrameWindow frame_window{b0, b1, frames};
  while (frame_window.holds(beat(k))) {
    const std::uint64_t offset = frame_window.frame_of(beat(k));
    // Wraps negative steps too: of 16 steps, k = -1 plays index 15. The length follows the stored
    // steps, so 12 of them repeat every three beats.
    const auto index = static_cast<std::size_t>(((k % steps) + steps) % steps);
    const std::uint8_t mask = pads_step_mask(stored, pattern, index);
    for (std::size_t row = 0; row < kPadsRowCount; ++row) {
      if ((mask >> row) & 1U) events.push({offset, row});
    }
    // Rests move the place as well; otherwise a long silent stretch would look like a jump.
    state.sequencer = true;
    state.last_step = k;
    // Stepping past the largest value would overflow a signed integer, which is undefined.
    if (k == std::numeric_limits<std::int64_t>::max()) break;
    ++k;
  }
}

bool pads_note_on(PadsState& state, const PadsSettings& settings, double note, double rate, double velocity) {
  const std::optional<std::size_t> row = pads_note_row(note);
  if (!row || settings.source >= 2.5) return false;
  kit_voice_trigger(state.pool, *row, pads_voice_table()[*row], pads_voice_params(settings, *row, velocity, true),
                    rate);
  return true;
}

PadsModel::PadsModel(const EngineDesign& /*design*/, const TrimmedSlots& values) : binding_(values) {}

void PadsModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  (void)pads_note_on(state, pads_settings(binding_, context.core.values), note, sample_rate, kPadsVelocity);
}

void PadsModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, kit_rules(EngineModel::Pads), state.sequencer);
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  // Read once per call, so the event search and the strikes in this block see the same controls.
  const PadsSettings settings = pads_settings(binding_, context.core.values);
  pads_pattern_events(state, settings, context.design.document.sequence, window, frames, events_);
  const std::span<const float> planar =
      kit_render_voices(state.pool, pads_voice_table(), kPadsRowCount, frames, std::clamp(settings.out_level, 0.0, 2.0),
                        events_.view(), [&settings](std::size_t row, double velocity) {
                          return pads_voice_params(settings, row, velocity, false);
                        });
  kit_sum_channels(planar, kPadsRowCount, pass.left.first(frames));
  state.pool.meter = state.pool.peak;
}

std::size_t pads_state_bytes(const PadsState& state) {
  return sizeof(PadsState) + kit_pool_heap_bytes(state.pool);
}

}  // namespace engine
