/*
 * Turns notes, the pad-strike control and the running pattern into strikes on the Console's twelve
 * voices and sums their channels into the output. A render reads the settings once, has
 * console_pattern_events refill the kit's event list, and then has console_render_voices play that
 * list, so the two must run in this order for each block. Notes bypass the list and trigger the
 * pool directly. Start, stop and rewind only change the flag, clock and held column that later
 * renders go by.
 */
#include "engine/src/models/kits/console/console.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace engine {
namespace {

// The engine strikes the pads, and the pattern queues them, at full
// velocity.
constexpr double kConsoleVelocity = 1.0;
constexpr KitStepGrid kConsoleSixteenths{4.0, 0.0};
// Successive sixteenths of a fill: tom3, tom2, tom1, snare.
constexpr std::size_t kConsoleFillRows[] = {4, 3, 2, 1};

}  // namespace

// Infinite and NaN notes are turned away before rounding. The search goes up the rows, so if two
// pads had the same note the lower row would win.
std::optional<std::size_t> console_voice_for_note(double note) {
  if (!std::isfinite(note)) return std::nullopt;
  const std::int64_t key = common::saturating_nearest<std::int64_t>(note);
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    if (kConsoleVoiceTable[r].note == key) return r;
  }
  return std::nullopt;
}

bool console_note_on(ConsoleKit& kit, const ConsoleSettings& settings, double note, double rate, double velocity) {
  const std::optional<std::size_t> row = console_voice_for_note(note);
  if (!row) return false;
  kit_voice_trigger(kit.pool, *row, kConsoleVoiceTable[*row], console_voice_params(settings, *row, velocity), rate);
  return true;
}

void console_pattern_events(ConsoleKit& kit, const ConsoleSettings& settings, std::span<const StoredStep> stored,
                            const KitWindow& window, std::size_t frames) {
  kit.events.clear();
  const bool hold = settings.pattern_hold >= 0.5;
  const bool fill = settings.pattern_fill >= 0.5;
  // A pad sounds once when the control comes to its number, not while it
  // stays there.
  const double strike = common::round_half_away(settings.pad_strike);
  // A control value of 3 strikes row 2 at the block's first sample. This comes before the running
  // check, so the pads also answer while the pattern is stopped.
  if (strike >= 1.0 && strike <= static_cast<double>(kConsoleVoiceCount) && strike != kit.last_pad_strike) {
    kit.events.push({0, common::saturating_trunc<std::uint64_t>(strike) - 1});
  }
  // Stored even when nothing was struck: 3, 0, 3 in successive blocks strikes twice, while 3, 3
  // strikes once.
  kit.last_pad_strike = strike;

  // The negated comparison also turns away NaN beats. Forgetting the last step here means no step
  // from before a pause is carried on, while a captured column survives the pause as long as the
  // hold stays on.
  if (window.running != 1 || !(window.start_beat < window.end_beat) || !kit.running) {
    kit.clock.last_step.reset();
    if (!hold) kit.hold_step.reset();
    return;
  }
  kit_schedule_steps(kit.clock, window.start_beat, window.end_beat, frames, kConsoleSixteenths, kit.steps);
  for (const KitStep& step : kit.steps.view()) {
    const auto pos = static_cast<std::uint64_t>(kit_step_in(step.step, kConsolePatternLength));
    if (!hold) {
      kit.hold_step.reset();
    } else if (!kit.hold_step) {
      // The first sixteenth played with the hold on fixes the column, and later ones repeat it
      // until the hold goes off. This happens under a fill too, so the column is already set when
      // the fill ends.
      kit.hold_step = pos;
    }
    if (fill) {
      // The fill replaces the sixteenth's grid column and stored step; the continue skips both.
      kit.events.push({step.offset, kConsoleFillRows[kit_step_in(step.step, 4)]});
      continue;
    }
    const std::size_t column = static_cast<std::size_t>(hold ? *kit.hold_step : pos);
    for (std::size_t row = 0; row < kConsoleVoiceCount; ++row) {
      if (settings.grid_on(row, column)) kit.events.push({step.offset, row});
    }
    // Leaving here on an empty sequence also keeps the modulo below from dividing by zero. A
    // shorter sequence wraps inside the pattern: with three stored steps, column 7 plays index 7 %
    // 3 = 1.
    if (stored.empty()) continue;
    // A grid step already striking the pad is not doubled.
    const std::optional<std::size_t> row = console_voice_for_note(stored[column % stored.size()].note);
    if (row && !settings.grid_on(*row, column)) kit.events.push({step.offset, *row});
  }
}

std::span<const float> console_render_voices(ConsoleKit& kit, const ConsoleSettings& settings, std::size_t frames) {
  const std::span<const float> planar =
      kit_render_voices(kit.pool, kConsoleVoiceTable, kConsoleVoiceCount, frames, console_gain(settings.out_mix),
                        kit.events.view(), [&settings](std::size_t row, double velocity) {
                          return console_voice_params(settings, row, velocity);
                        });
  kit.pool.meter = kit.pool.peak;
  return planar;
}

ConsoleModel::ConsoleModel(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : binding_(values), rules_(kit_rules(EngineModel::Console)) {
  // The wave grids are built here, off the audio thread, so a strike only
  // reads them.
  (void)console_wave_grid(0);
}

void ConsoleModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  (void)console_note_on(state, binding_.read(context.core.values), note, sample_rate, kConsoleVelocity);
}

void ConsoleModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, rules_, state.running);
  // The scheduler, the voices and the sum all get this one count, so strike offsets, planar
  // channels and output cover the same samples.
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  const ConsoleSettings settings = binding_.read(context.core.values);
  console_pattern_events(state, settings, context.design.document.sequence, window, frames);
  const std::span<const float> planar = console_render_voices(state, settings, frames);
  kit_sum_channels(planar, kConsoleVoiceCount, pass.left.first(frames));
}

std::optional<std::string_view> ConsoleModel::start_sequencer(ModelContext& /*context*/, double /*sample_rate*/) {
  state.running = true;
  return std::nullopt;
}

// Stop parks the clock at step 0 and beat 0, whereas rewind empties both. A captured column moves
// to column 0, but a missing one stays missing.
void ConsoleModel::stop_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.clock.last_step = 0;
  state.clock.window_end = 0.0;
  if (state.hold_step) state.hold_step = 0;
}

void ConsoleModel::rewind_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.clock.last_step.reset();
  state.clock.window_end.reset();
  state.hold_step.reset();
}

void ConsoleModel::write_status(ModelContext& context, nlohmann::json& report) {
  kit_pattern_report(context.core, report, "the Console's twelve lanes on the master clock", state.running,
                     static_cast<std::uint64_t>(kConsolePatternLength), sequencer_step(context.core));
}

// Gives none until a sixteenth has been played, and none after a stop, although stop leaves a last
// step of 0 behind.
std::optional<std::int64_t> ConsoleModel::sequencer_step(const EngineCore& /*core*/) const {
  if (state.clock.last_step && state.running) return kit_step_in(*state.clock.last_step, kConsolePatternLength);
  return std::nullopt;
}

std::size_t console_state_bytes(const ConsoleKit& kit) {
  return sizeof(ConsoleKit) + kit_pool_heap_bytes(kit.pool) + kKitMaxEvents * sizeof(KitEvent);
}

std::size_t console_wave_grid_bytes() {
  std::size_t bytes = 0;
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) bytes += console_wave_grid(r).size_bytes();
  return bytes;
}

}  // namespace engine
