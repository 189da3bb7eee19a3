#pragma once
// The Station's state with the records one note event reads, for the tests
// of its notes and its sequencer.

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/station/station_notes.h"
#include "engine/src/models/station/tests/station_test_design.h"

namespace engine::test {

struct StationStateRig {
  StationStateRig() : design(station_test_design()), slots(design), pitch(design, slots) {
    state = station_state_new(design, 44100.0);
    state.sample_rate = 44100.0;
  }
  StationNoteCall call() const { return StationNoteCall{settings, parts, pitch, slots}; }
  EngineDesign design;
  TrimmedSlots slots;
  VoiceBinding pitch;
  StationState state;
  StationSettings settings;
  StationParts parts{};
};

}  // namespace engine::test
