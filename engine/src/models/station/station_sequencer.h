#pragma once
// The Station's one-measure step sequencer: four beats at its tempo cut into
// 1 to 16 steps, each playing the stored step of its index through the
// parts, held for eight tenths of the step. Its clock runs inside the block
// render, which cuts its sub-blocks at the sequencer's events.

#include <cstddef>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/models/station/station_notes.h"

namespace engine {

// Samples to a step: a bar of four beats over the steps.
double station_step_samples(const StationState& state, const StationSettings& settings);

// Starts from step 0; the first render plays it.
void station_start_sequencer(StationState& state, double sample_rate);
// Lets go of the sequencer's notes that no key or hold keeps.
void station_release_sequencer_notes(StationState& state);
// The rewind: the sequencer's notes released and the sequencer at rest at 0.
void station_release_keys(StationState& state);
// The start of a step.
void station_queue_note(StationState& state, const StationNoteCall& call, std::span<const StoredStep> sequence);

// Before a sub-block of at most `frames`: the frames it may run before the
// next event.
std::size_t station_clock_before(StationState& state, const StationNoteCall& call,
                                 std::span<const StoredStep> sequence, std::size_t frames);
// After a sub-block of `frames`.
void station_clock_after(StationState& state, const StationNoteCall& call, std::span<const StoredStep> sequence,
                         std::size_t frames);

// The status object; `settings` read from the design's own values.
nlohmann::json station_sequencer_status(const StationState& state, const StationSettings& settings);

}  // namespace engine
