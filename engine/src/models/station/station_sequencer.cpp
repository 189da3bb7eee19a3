/*
 * Plays the stored steps in time with the audio. Around each sub-block the render calls
 * station_clock_before, runs no more than the frames it returns, then calls station_clock_after
 * with the frames run. The first starts a pending step and finds the distance to the next event;
 * the second moves time on, closes the gate and starts the next step. The sequencer's notes are
 * listed apart from the held and sustained keys, so that releasing them can spare a note the
 * player keeps.
 */
#include "engine/src/models/station/station_sequencer.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace engine {
namespace {

// Both events are reached at the first whole sample at or past them.
constexpr double kStationEventSlack = 1e-9;
constexpr double kStationGateShare = 0.8;

// JSON has no NaN or infinity, so those are written as null.
nlohmann::json station_number(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(nullptr); }

// Back at step 0 with no note of its own.
void station_sequencer_rest(StationState& state, bool running) {
  state.current_note.reset();
  state.step = 0;
  state.step_samples = 0.0;
  state.beats = 0.0;
  state.running = running;
  state.step_started = false;
  state.gate_released = false;
}

}  // namespace

double station_step_samples(const StationState& state, const StationSettings& settings) {
  const double minute = station_rate(state) * 60.0;
  // At 44,100 Hz, 120 beats a minute and 16 steps: 2,646,000 / 120 * 4 / 16 = 5512.5 samples. The
  // settings mapping keeps both divisors at 1 or more.
  return minute / settings.tempo * 4.0 / static_cast<double>(settings.steps_per_measure);
}

void station_start_sequencer(StationState& state, double sample_rate) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  state.sequencer_notes.clear();
  station_sequencer_rest(state, true);
}

void station_release_sequencer_notes(StationState& state) {
  state.scratch.clear();
  std::swap(state.scratch, state.sequencer_notes);
  for (const double note : state.scratch) {
    // Releases go by note number and would also end the voices of a key on the same note. A kept
    // note still leaves the sequencer's list, and its key or the hold then decides when it ends.
    const bool kept = std::find(state.held_keys.begin(), state.held_keys.end(), note) != state.held_keys.end() ||
                      std::find(state.sustained.begin(), state.sustained.end(), note) != state.sustained.end();
    if (!kept) station_release_note(state, note);
  }
  state.scratch.clear();
}

void station_release_keys(StationState& state) {
  station_release_sequencer_notes(state);
  station_sequencer_rest(state, false);
}

void station_queue_note(StationState& state, const StationNoteCall& call, std::span<const StoredStep> sequence) {
  state.step_started = true;
  state.gate_released = false;
  state.step_samples = 0.0;
  // Must come before the new note starts, or a step repeating the same note would release its own
  // voice.
  station_release_sequencer_notes(state);
  state.current_note.reset();
  // A step past the end of the sequence, or one whose value is not above 0, is a rest; its time
  // still runs.
  if (state.step >= sequence.size() || !(sequence[state.step].value > 0.0)) return;
  const double note = sequence[state.step].note;
  state.current_note = note;
  state.sequencer_notes.push_back(note);
  station_start_note(state, call, note, call.settings.velocity);
}

std::size_t station_clock_before(StationState& state, const StationNoteCall& call,
                                 std::span<const StoredStep> sequence, std::size_t frames) {
  if (!state.running) return frames;
  if (!state.step_started) station_queue_note(state, call, sequence);
  const double step = station_step_samples(state, call.settings);
  const double event = state.gate_released ? step : kStationGateShare * step;
  const std::uint64_t until =
      std::max<std::uint64_t>(common::saturating_ceil<std::uint64_t>(event - state.step_samples), 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(frames, until));
}

void station_clock_after(StationState& state, const StationNoteCall& call, std::span<const StoredStep> sequence,
                         std::size_t frames) {
  if (!state.running || !state.step_started) return;
  const auto n = static_cast<double>(frames);
  state.step_samples += n;
  state.beats += n / station_rate(state) * call.settings.tempo / 60.0;
  const double step = station_step_samples(state, call.settings);
  if (!state.gate_released && state.step_samples >= kStationGateShare * step - kStationEventSlack) {
    state.gate_released = true;
    station_release_sequencer_notes(state);
  }
  if (state.step_samples >= step - kStationEventSlack) {
    // The remainder uses the present step count: going from step 10 after a change from 16 steps
    // to 4 gives 11 % 4 = 3.
    state.step = (state.step + 1) % call.settings.steps_per_measure;
    station_queue_note(state, call, sequence);
  }
}

nlohmann::json station_sequencer_status(const StationState& state, const StationSettings& settings) {
  nlohmann::json status = nlohmann::json::object();
  status["running"] = state.running;
  status["step"] = state.step;
  if (!state.running) return status;
  status["beats"] = station_number(state.beats);
  status["tempo"] = station_number(settings.tempo);
  status["length"] = settings.steps_per_measure;
  status["stepSeconds"] = station_number(60.0 / settings.tempo * 4.0 / static_cast<double>(settings.steps_per_measure));
  status["current"] = nlohmann::json::object(
      {{"note", state.current_note ? station_number(*state.current_note) : nlohmann::json(nullptr)}});
  return status;
}

}  // namespace engine
