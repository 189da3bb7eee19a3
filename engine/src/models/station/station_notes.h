#pragma once
// The Station's state and its notes: which parts a key sounds, the voice
// start with the oscillator budget and fade-out steals, releases, the hold
// and the list upkeep after each block. Every list is reserved when the
// state is made, so none of this allocates on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/design/design_queries.h"
#include "engine/src/models/station/station_fx.h"
#include "engine/src/models/station/station_settings.h"
#include "engine/src/models/station/station_specs.h"
#include "engine/src/models/station/station_voice.h"

namespace engine {

// The most voices after a note start, and the room a start needs before
// its steals and the cap have run: every part may add one.
inline constexpr std::size_t kStationMaxVoices = 48;
inline constexpr std::size_t kStationVoiceRoom = kStationMaxVoices + kStationPartCount;
inline constexpr std::size_t kStationKeyRoom = 128;
// Voices younger than this stay even when silent and released.
inline constexpr std::uint64_t kStationMinimumAge = 64;

struct StationState {
  // The sequencer.
  std::optional<double> current_note;
  std::vector<double> sequencer_notes;
  std::uint64_t step = 0;
  double step_samples = 0.0;
  double beats = 0.0;
  bool running = false;
  bool step_started = false;
  bool gate_released = false;

  std::vector<StationVoice> voices;  // oldest first
  std::vector<double> held_keys;     // in the order struck
  std::vector<double> sustained;     // released while hold was on
  StationSpecs specs;
  StationFigures figures;
  std::uint64_t note_serial = 0;
  double sample_rate = 0.0;  // 44,100 is used while it is not above 0
  StationFx fx;
  double lfo_phase = 0.0;
  double pitch_factor = 1.0;
  std::uint64_t steal_count = 0;
  // A list being walked while its own is emptied.
  std::vector<double> scratch;
};

// The state with its lists reserved and its specs read from the design's
// stated values; the effect section is built for `sample_rate`.
StationState station_state_new(const EngineDesign& design, double sample_rate);

double station_rate(const StationState& state);

// Up to eight part indices, in order.
struct StationPartList {
  std::array<std::size_t, kStationPartCount> index{};
  std::size_t count = 0;
};

StationPartList station_parts_in_range(double note, const StationParts& parts);
StationPartList station_parts_for_note(double note, const StationSettings& settings, const StationParts& parts);
// A part sounds unless muted; while any part is soloed, only soloed ones.
bool station_part_audible(const StationParts& parts, std::size_t part);

// What one note event reads once.
struct StationNoteCall {
  const StationSettings& settings;
  const StationParts& parts;
  const VoiceBinding& pitch;
  const TrimmedSlots& values;
};

void station_start_note(StationState& state, const StationNoteCall& call, double note, double velocity);
void station_release_note(StationState& state, double note);
// The engine's note-on and note-off for the Station.
void station_note_on(StationState& state, const StationNoteCall& call, double note, double sample_rate);
void station_note_off(StationState& state, const StationSettings& settings, double note);
void station_all_notes_off(StationState& state, const StationSettings& settings);
// With the hold off: every sustained note whose key is up is released.
void station_release_unheld(StationState& state, const StationSettings& settings);
// Drops the voices whose fade ended, and the released ones gone silent.
void station_voices_prune(std::vector<StationVoice>& voices);

}  // namespace engine
