/*
 * Turns key events into voices and decides which voices must go. A note-on chooses parts, skips
 * the inaudible ones and starts a voice for each of the rest, marking older voices to fade when
 * the oscillator budget runs short. A note-off releases the voices of that note or, under hold,
 * moves the note to the sustained list until the hold is let go. Voices leave the list only at the
 * size cap after a start and in the prune. The scratch list is shared with the sequencer, so
 * nothing called during a walk over it may use it too.
 */
#include "engine/src/models/station/station_notes.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/models/core/model.h"

namespace engine {
namespace {

constexpr double kStationDefaultRate = 44100.0;
constexpr double kStationSilence = 1e-4;

bool station_contains(const std::vector<double>& list, double note) {
  return std::find(list.begin(), list.end(), note) != list.end();
}

// A stolen voice stays in the list while it fades, but it no longer counts towards the budget and
// cannot be chosen as a victim again.
bool station_stolen(const StationVoice& voice) { return voice.fade.has_value(); }

// The voice a start takes room from: the quietest released one not already
// fading, else the oldest not fading; none when every voice fades.
std::optional<std::size_t> station_victim(const std::vector<StationVoice>& voices) {
  std::optional<std::size_t> pick;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const StationVoice& v = voices[i];
    if (station_stolen(v) || v.held) continue;
    if (!pick || v.last_level < voices[*pick].last_level) pick = i;
  }
  if (pick) return pick;
  // Reached only when every voice not fading is still held, so from here a steal cuts into a note
  // that is being kept.
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const StationVoice& v = voices[i];
    if (station_stolen(v)) continue;
    if (!pick || v.serial < voices[*pick].serial) pick = i;
  }
  return pick;
}

std::uint64_t station_used(const std::vector<StationVoice>& voices) {
  std::uint64_t used = 0;
  for (const StationVoice& v : voices) {
    if (!station_stolen(v)) used = common::saturating_add_u64(used, v.oscillator_cost);
  }
  return used;
}

// The first voice to go at the cap: a stolen one before one not stolen,
// then the lowest serial.
std::size_t station_cap_victim(const std::vector<StationVoice>& voices) {
  // The list must not be empty; the one caller asks only above 48 voices.
  std::size_t pick = 0;
  for (std::size_t i = 1; i < voices.size(); ++i) {
    const StationVoice& v = voices[i];
    const StationVoice& p = voices[pick];
    if (station_stolen(v) != station_stolen(p)) {
      if (station_stolen(v)) pick = i;
    } else if (v.serial < p.serial) {
      pick = i;
    }
  }
  return pick;
}

}  // namespace

StationState station_state_new(const EngineDesign& design, double sample_rate) {
  StationState state;
  state.sequencer_notes.reserve(kStationKeyRoom);
  state.held_keys.reserve(kStationKeyRoom);
  state.sustained.reserve(kStationKeyRoom);
  state.scratch.reserve(kStationKeyRoom);
  state.voices.reserve(kStationVoiceRoom);
  state.specs = station_specs(design.manual.values);
  state.figures = station_figures(state.specs);
  // The order counts: the specs give the figures, and the figures give the converter bits.
  // state.sample_rate is left at 0 here, so station_rate answers 44,100 until a note-on or a
  // sequencer start stores a rate.
  state.fx = station_fx_new(sample_rate, state.figures.dac_bits);
  return state;
}

double station_rate(const StationState& state) {
  return state.sample_rate > 0.0 ? state.sample_rate : kStationDefaultRate;
}

StationPartList station_parts_in_range(double note, const StationParts& parts) {
  StationPartList list;
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    // Both ends are included, so low equal to high gives one key, and low above high gives none.
    if (parts[p].low <= note && note <= parts[p].high) list.index[list.count++] = p;
  }
  return list;
}

StationPartList station_parts_for_note(double note, const StationSettings& settings, const StationParts& parts) {
  StationPartList list;
  // Mode 1 comes before layer, split and the key ranges: the edited part sounds on every key.
  if (settings.mode == 1) {
    list.index[0] = static_cast<std::size_t>(std::min<std::uint64_t>(settings.edit_part, kStationPartCount - 1));
    list.count = 1;
    return list;
  }
  if (!settings.layer && !settings.split) return station_parts_in_range(note, parts);
  // Layer wins over split, and neither looks at the parts' key ranges. With a split point of 60,
  // note 59 takes parts 0 to 3 and note 60 takes parts 4 to 7.
  const bool upper = !settings.layer && !(note < settings.split_point);
  const std::size_t first = upper ? 4 : 0;
  const std::size_t count = settings.layer ? kStationPartCount : 4;
  for (std::size_t p = 0; p < count; ++p) list.index[list.count++] = first + p;
  return list;
}

bool station_part_audible(const StationParts& parts, std::size_t part) {
  // A part that is both soloed and muted still counts here, so it silences the others while
  // staying silent itself.
  const bool any_solo = std::any_of(parts.begin(), parts.end(), [](const StationPart& p) { return p.solo; });
  const StationPart& p = parts[part];
  return !p.mute && (!any_solo || p.solo);
}

void station_start_note(StationState& state, const StationNoteCall& call, double note, double velocity) {
  const StationPartList chosen = station_parts_for_note(note, call.settings, call.parts);
  const double rate = station_rate(state);
  const double frequency = note_frequency(call.pitch, call.values, note);
  const std::uint64_t budget = station_oscillator_budget(state.figures);
  for (std::size_t c = 0; c < chosen.count; ++c) {
    const std::size_t p = chosen.index[c];
    if (!station_part_audible(call.parts, p)) continue;
    ++state.note_serial;
    StationVoice voice =
        station_voice_init(note, p, call.parts[p], state.figures, rate, state.note_serial, velocity, frequency);
    std::uint64_t used = station_used(state.voices);
    // With a budget of 16 all in use by voices costing 1, a new voice costing 2 marks two of them:
    // 16 + 2, then 15 + 2, then 14 + 2 fits. Each pass marks one more voice, so the loop ends;
    // with no victim left the new voice starts over budget.
    while (budget < common::saturating_add_u64(used, voice.oscillator_cost)) {
      const std::optional<std::size_t> victim = station_victim(state.voices);
      if (!victim) break;
      StationVoice& v = state.voices[*victim];
      v.fade = kStationStealFade;
      // No longer held, the voice is passed over by a later note-off, which leaves its fade to run
      // out.
      v.held = false;
      ++state.steal_count;
      used = station_used(state.voices);
    }
    // Added only after the steals, so a voice cannot be its own victim, though a later part of the
    // same note may take it.
    state.voices.push_back(voice);
  }
  while (state.voices.size() > kStationMaxVoices) {
    state.voices.erase(state.voices.begin() + static_cast<std::ptrdiff_t>(station_cap_victim(state.voices)));
  }
}

void station_release_note(StationState& state, double note) {
  for (StationVoice& voice : state.voices) {
    if (voice.held && voice.note == note) station_voice_release(voice);
  }
}

void station_note_on(StationState& state, const StationNoteCall& call, double note, double sample_rate) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  remove_value(state.sustained, note);
  // Removing before adding keeps the list free of duplicates and moves a key struck again to the
  // end. Voices of the earlier strike go on, and one note-off releases them together with the new
  // ones.
  remove_value(state.held_keys, note);
  state.held_keys.push_back(note);
  // The engine brings no velocity: the panel's strike stands for it.
  station_start_note(state, call, note, call.settings.velocity);
}

void station_note_off(StationState& state, const StationSettings& settings, double note) {
  remove_value(state.held_keys, note);
  if (settings.hold) {
    add_once(state.sustained, note);
    return;
  }
  station_release_note(state, note);
}

void station_all_notes_off(StationState& state, const StationSettings& settings) {
  state.scratch.clear();
  // Swapping empties held_keys without giving up the reserved storage of either list.
  std::swap(state.scratch, state.held_keys);
  for (const double note : state.scratch) {
    if (settings.hold) {
      add_once(state.sustained, note);
    } else {
      station_release_note(state, note);
    }
  }
  state.scratch.clear();
}

void station_release_unheld(StationState& state, const StationSettings& settings) {
  if (settings.hold || state.sustained.empty()) return;
  state.scratch.clear();
  std::swap(state.scratch, state.sustained);
  for (const double note : state.scratch) {
    if (!station_contains(state.held_keys, note)) station_release_note(state, note);
  }
  state.scratch.clear();
}

void station_voices_prune(std::vector<StationVoice>& voices) {
  std::erase_if(voices, [](const StationVoice& v) {
    if (v.fade) return *v.fade == 0;
    // The negated comparison also drops a released voice whose level is NaN. The age test spares a
    // voice released so soon that its level has not yet risen.
    return !v.held && !(v.last_level > kStationSilence) && v.age >= kStationMinimumAge;
  });
}

}  // namespace engine
