#pragma once
// The model families' states and routines as the engine front end reaches
// them. Each family's own voices, note maps and renders arrive with that
// model; until then each routine here stands in for it: the renders give
// silence, the note routines start no voice of their own, the status
// reports are empty. The state records carry the fields the front end
// itself sets and reads, at their start values.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/voices/voices.h"

namespace engine::family_state {

// ---- Clav sequencer -----------------------------------------------------------

struct ClavEvent {
  double start = 0.0;
  double end = 0.0;
  std::uint8_t note = 0;
};

struct ClavRecording {
  std::size_t pattern = 0;
  std::size_t step = 0;
  std::size_t event = 0;
  std::uint8_t note = 0;
};

struct ClavSequencerSettings {
  double tempo = 0.0;
  double click = 0.0;
  std::uint64_t track = 0;
  double return_key = 0.0;
  double undo_key = 0.0;
  double merge_key = 0.0;
  bool play = false;
  bool record = false;
  bool dub = false;
  bool loop = false;
};

struct ClavSequencer {
  // Patterns, each a list of steps, each step a list of events.
  std::vector<std::vector<std::vector<ClavEvent>>> patterns =
      std::vector<std::vector<std::vector<ClavEvent>>>(8);
  std::vector<ClavRecording> open;
  double position = 0.0;
};

struct ClavStepEvent {
  std::uint64_t offset = 0;
  std::uint8_t kind = 0;  // 0 note-on, 1 note-off, other values a click
  std::uint8_t note = 0;
};

// Stands in for the Clav sequencer until it exists: it never records and
// plays no events (`events` is emptied, its room kept).
void clavseq_record_note(ClavSequencer& sequencer, std::uint8_t note,
                                     const ClavSequencerSettings& settings);
void clavseq_run(ClavSequencer& sequencer, std::size_t frames, double sample_rate,
                             const ClavSequencerSettings& settings,
                             std::vector<ClavStepEvent>& events);

// ---- model states ---------------------------------------------------------------

// The material slot's two shared records start with one owner and zero
// contents.
struct MaterialRecord {
  std::uint64_t contents = 0;
};

struct MaterialSlot {
  std::shared_ptr<MaterialRecord> first = std::make_shared<MaterialRecord>();
  std::shared_ptr<MaterialRecord> second = std::make_shared<MaterialRecord>();
};

}  // namespace engine::family_state
