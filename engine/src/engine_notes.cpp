// Note entry: note-on, note-off and all-notes-off walk the dispatch order and
// hand the note to the design's model, or allocate a generic or modular
// voice; also the note velocity and the count of sounding voices.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/src/engine.h"
#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

using placeholder::ModelVoice;

bool has_control(const EngineDesign& design, std::string_view name) {
  return find_control(design.controls, name) != nullptr;
}

// A note as the Clav sequencer records it: rounded and held to 0..`top`.
std::uint8_t clav_note(double note, double top) {
  const double rounded = std::round(note);
  if (!(rounded > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(rounded, top));
}

// The voices of the generic and modular paths that may sound together.
std::uint64_t polyphony(const EngineDesign& design, const ControlValues& values) {
  if (!has_control(design, "voices")) return 1;
  if (has_control(design, "solo") && control_value(design.controls, "solo", values) >= 0.5) {
    return 1;
  }
  return std::max<std::uint64_t>(
      saturating_u64(std::round(control_value(design.controls, "voices", values))), 1);
}

void remove_value(std::vector<double>& list, double value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

void add_once(std::vector<double>& list, double value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void release_model_voice(ModelVoice& voice) {
  voice.gate = false;
  envelope_release(voice.env1);
  envelope_release(voice.env2);
}

// Stands in for the kits' voice trigger until the kits exist: the struck
// voice is marked active and, being silent, ends at the next render.
void kit_voice_trigger_placeholder(placeholder::KitState& kit) {
  kit.pool.push_back(placeholder::KitVoice{true});
}

template <class Kit>
std::uint64_t active_kit_voices(const Kit& kit) {
  return static_cast<std::uint64_t>(
      std::count_if(kit.pool.begin(), kit.pool.end(),
                    [](const placeholder::KitVoice& voice) { return voice.active; }));
}

}  // namespace

placeholder::ClavSequencerSettings Engine::clav_sequencer_settings() const {
  const ControlValues values = trimmed_values();
  const auto read = [&](std::string_view name) {
    return control_value(design_.controls, name, values);
  };
  placeholder::ClavSequencerSettings settings;
  settings.tempo = read("seq_tempo");
  settings.click = read("seq_click") / 100.0;
  settings.track = saturating_u64(std::round(read("seq_track")));
  settings.return_key = read("seq_return");
  settings.undo_key = read("seq_undo");
  settings.merge_key = read("seq_merge");
  settings.play = read("seq_play") >= 0.5;
  settings.record = read("seq_rec") >= 0.5;
  settings.dub = read("seq_dub") >= 0.5;
  settings.loop = read("seq_loop") >= 0.5;
  return settings;
}

void Engine::note_on(double note, double sample_rate, bool accent) {
  if (has_feature(design_, "clav") && !in_clav_event_) {
    if (sample_rate > 0.0) clav_rate_ = sample_rate;
    placeholder::clavseq_record_note_placeholder(clav_sequencer_, clav_note(note, 127.0),
                                                 clav_sequencer_settings());
  }
  const ControlValues values = trimmed_values();
  switch (engine_model(design_)) {
    // The kits strike the voice their note map gives; the maps arrive with
    // the kits, so only the Touch kit's three notes strike anything yet.
    case EngineModel::Click:
    case EngineModel::Song:
    case EngineModel::Steps:
    case EngineModel::Grid:
    case EngineModel::Console:
    case EngineModel::Pads:
    case EngineModel::Dust:
    case EngineModel::Spark:
      return;
    case EngineModel::Touch:
      touch_note_on(note, sample_rate, values);
      return;
    case EngineModel::Stack:
      stack_note_on(note, sample_rate);
      return;
    case EngineModel::Station:
      station_note_on(note, sample_rate);
      return;
    // Their own voices arrive with the models.
    case EngineModel::Copy:
    case EngineModel::Operator:
    case EngineModel::Vector:
    case EngineModel::Twin:
    case EngineModel::Table:
    case EngineModel::Strap:
    case EngineModel::Strain:
    case EngineModel::Norb44:
    case EngineModel::Octet:
      return;
    case EngineModel::Modular:
      modular_note_on(note, sample_rate, values);
      return;
    case EngineModel::Generic:
      generic_note_on(note, sample_rate, accent, values);
      return;
  }
}

void Engine::touch_note_on(double note, double /*sample_rate*/, const ControlValues& /*values*/) {
  constexpr double kNotes[] = {36.0, 45.0, 51.0};
  for (const double voice_note : kNotes) {
    if (std::abs(note - voice_note) < 0.5) {
      kit_voice_trigger_placeholder(touch_kit_);
      return;
    }
  }
}

void Engine::stack_note_on(double note, double sample_rate) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) stack_.sample_rate = sample_rate;
  const ControlValues values = trimmed_values();
  const placeholder::StackSettings settings = placeholder::stack_settings(design_, values);
  if (settings.gate_latch && !settings.hold && stack_.held_keys.empty()) {
    for (const double latched : stack_.latched) {
      for (ModelVoice& voice : stack_.voices) {
        if (voice.gate && voice.note == latched) release_model_voice(voice);
      }
    }
    stack_.latched.clear();
  }
  remove_value(stack_.latched, note);
  remove_value(stack_.held_keys, note);
  stack_.held_keys.push_back(note);
  // Unless the step gate plays the held keys, the note starts its voices;
  // those arrive with the Stack model.
}

void Engine::station_note_on(double note, double sample_rate) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) station_.sample_rate = sample_rate;
  remove_value(station_.sustained, note);
  remove_value(station_.held_keys, note);
  station_.held_keys.push_back(note);
  // The note's voices across the parts arrive with the Station model.
}

void Engine::generic_note_on(double note, double sample_rate, bool accent,
                             const ControlValues& values) {
  const std::uint64_t voices = polyphony(design_, values);
  std::optional<double> glide_from;
  if (voice_ && legato_glide(design_, voice_->gate, values)) glide_from = voice_->current_hz;

  const auto start_voice = [&] {
    GenericVoice fresh = generic_voice(design_, note, sample_rate);
    fresh.accent = accent;
    if (glide_from) set_voice_glide(design_, fresh, *glide_from);
    voice_ = std::move(fresh);
  };

  if (voices >= 2) {
    if (articulator_mode_first(design_, values)) {
      generic_voices_keep_gated(voices_);
      if (voice_ && !voice_->gate) voice_.reset();
    }
    if (titan_voice_mode_poly(design_)) {
      for (GenericVoice& held : voices_) voice_release(design_, held);
      if (voice_) {
        voice_release(design_, *voice_);
        voices_.push_back(std::move(*voice_));
        voice_.reset();
      }
    }
    generic_voices_drop_note(voices_, note);
    if (voice_) {
      if (voice_->note != note) voices_.push_back(std::move(*voice_));
      voice_.reset();
    }
    while (voices_.size() >= voices) voices_.erase(voices_.begin());
    start_voice();
    return;
  }

  voices_.clear();
  if (pilot_legato_on(design_, values) && voice_ && voice_->gate) {
    pilot_legato_retarget(design_, *voice_, note);
    return;
  }
  start_voice();
}

void Engine::modular_note_on(double note, double sample_rate, const ControlValues& trimmed) {
  const std::uint64_t voices = polyphony(design_, trimmed);
  std::optional<double> glide_pitch;
  if (voices >= 2) {
    if (articulator_mode_first(design_, trimmed)) modular_voices_keep_gated_or_held(modular_voices_);
    modular_voices_drop_note(modular_voices_, note);
    const auto free_count = [this] {
      return static_cast<std::uint64_t>(
          std::count_if(modular_voices_.begin(), modular_voices_.end(),
                        [](const ModularVoice& voice) { return !voice.held; }));
    };
    while (free_count() + 1 > voices) {
      const auto oldest = std::find_if(modular_voices_.begin(), modular_voices_.end(),
                                       [](const ModularVoice& voice) { return !voice.held; });
      modular_voices_.erase(oldest);
    }
    for (auto it = modular_voices_.rbegin(); it != modular_voices_.rend(); ++it) {
      if (!it->held) {
        glide_pitch = modular_voice_pitch(*it);
        break;
      }
    }
  } else {
    modular_voices_keep_held(modular_voices_);
  }
  ModularVoice fresh = modular_voice_new_placeholder(design_, note, sample_rate, ControlValues{});
  if (glide_pitch) set_modular_voice_pitch(fresh, *glide_pitch);
  modular_voices_.push_back(std::move(fresh));
}

void Engine::clav_close_recording(double note) {
  const std::uint8_t byte = clav_note(note, 255.0);
  auto& open = clav_sequencer_.open;
  const auto found = std::find_if(open.begin(), open.end(),
                                  [byte](const placeholder::ClavRecording& recording) {
                                    return recording.note == byte;
                                  });
  if (found == open.end()) return;
  const placeholder::ClavRecording recording = *found;
  open.erase(found);
  auto& patterns = clav_sequencer_.patterns;
  if (recording.pattern >= patterns.size()) return;
  auto& steps = patterns[recording.pattern];
  if (recording.step >= steps.size()) return;
  auto& events = steps[recording.step];
  if (recording.event >= events.size()) return;
  placeholder::ClavEvent& event = events[recording.event];
  const double earliest = event.start + 0.02;
  const double position = clav_sequencer_.position;
  event.end = !std::isnan(position) && position > earliest ? position : earliest;
}

void Engine::release_generic_and_modular(std::optional<double> note) {
  if (hold_engaged()) return;
  for (ModularVoice& voice : modular_voices_) {
    if (!voice.held && (!note || voice.note == *note)) voice.gate = false;
  }
  if (voice_ && (!note || voice_->note == *note)) voice_release(design_, *voice_);
  for (GenericVoice& voice : voices_) {
    if (!note || voice.note == *note) voice_release(design_, voice);
  }
}

void Engine::note_off(double note) {
  if (has_feature(design_, "clav") && !in_clav_event_) {
    clav_close_recording(static_cast<double>(clav_note(note, 127.0)));
  }
  const EngineModel model = engine_model(design_);
  if (is_kit_model(model)) return;  // kit voices end by themselves
  switch (model) {
    case EngineModel::Operator:
      for (placeholder::OperatorVoice& voice : operator_.voices) {
        if (voice.gate && voice.note == note) {
          voice.gate = false;
          std::fill(std::begin(voice.env_stages), std::end(voice.env_stages), std::uint8_t{4});
          break;
        }
      }
      return;
    case EngineModel::Vector:
      vector_note_off(note);
      return;
    case EngineModel::Stack:
      stack_note_off(note);
      return;
    case EngineModel::Station:
      station_note_off(note);
      return;
    case EngineModel::Twin:
      twin_note_off(note);
      return;
    // Their note-offs arrive with the models.
    case EngineModel::Table:
    case EngineModel::Strap:
    case EngineModel::Strain:
    case EngineModel::Norb44:
    case EngineModel::Octet:
      return;
    case EngineModel::Copy:
    case EngineModel::Modular:
    case EngineModel::Generic:
      release_generic_and_modular(note);
      return;
    default:
      return;
  }
}

void Engine::vector_note_off(double note) {
  const ControlValues values = trimmed_values();
  remove_value(vector_.held_keys, note);
  if (placeholder::vector_mono(design_, values) && !vector_.held_keys.empty()) {
    for (ModelVoice& voice : vector_.voices) {
      if (voice.gate && voice.note == note) {
        voice.note = vector_.held_keys.back();
        return;
      }
    }
    return;
  }
  for (ModelVoice& voice : vector_.voices) {
    if (voice.gate && voice.note == note) {
      release_model_voice(voice);
      voice.released = true;
    }
  }
}

void Engine::stack_note_off(double note) {
  const ControlValues values = trimmed_values();
  const placeholder::StackSettings settings = placeholder::stack_settings(design_, values);
  remove_value(stack_.held_keys, note);
  if (settings.hold || settings.gate_latch) {
    add_once(stack_.latched, note);
    return;
  }
  for (ModelVoice& voice : stack_.voices) {
    if (voice.gate && voice.note == note) release_model_voice(voice);
  }
}

void Engine::twin_note_off(double note) {
  const ControlValues values = trimmed_values();
  remove_value(twin_.held_keys, note);
  if (placeholder::twin_hold(design_, values)) {
    add_once(twin_.sustained, note);
    return;
  }
  for (placeholder::TwinVoice& voice : twin_.voices) {
    if (!voice.gate || voice.note != note) continue;
    voice.gate = false;
    if (voice.stage != 4 && voice.stage != 5) {
      voice.stage = 4;
      voice.release_from = voice.level;
    }
  }
}

void Engine::station_note_off(double note) {
  const ControlValues values = trimmed_values();
  const placeholder::StationSettings settings = placeholder::station_settings(design_, values);
  remove_value(station_.held_keys, note);
  if (settings.hold) {
    add_once(station_.sustained, note);
    return;
  }
  for (ModelVoice& voice : station_.voices) {
    if (voice.gate && voice.note == note) release_model_voice(voice);
  }
}

void Engine::all_notes_off() {
  if (has_feature(design_, "clav") && !in_clav_event_) {
    if (voice_ && voice_->gate) clav_close_recording(voice_->note);
    for (const GenericVoice& voice : voices_) {
      if (voice.gate) clav_close_recording(voice.note);
    }
  }
  const EngineModel model = engine_model(design_);
  if (is_kit_model(model)) return;
  switch (model) {
    case EngineModel::Operator:
      operator_.held_notes.clear();
      for (placeholder::OperatorVoice& voice : operator_.voices) {
        if (!voice.gate) continue;
        voice.gate = false;
        std::fill(std::begin(voice.env_stages), std::end(voice.env_stages), std::uint8_t{4});
      }
      return;
    // Their all-notes-off routines arrive with the models.
    case EngineModel::Vector:
    case EngineModel::Stack:
    case EngineModel::Station:
    case EngineModel::Twin:
    case EngineModel::Table:
    case EngineModel::Strap:
    case EngineModel::Strain:
    case EngineModel::Norb44:
    case EngineModel::Octet:
      return;
    case EngineModel::Copy:
    case EngineModel::Modular:
    case EngineModel::Generic:
      release_generic_and_modular(std::nullopt);
      return;
    default:
      return;
  }
}

void Engine::set_velocity(double velocity) {
  const double stored = std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 1.0;
  if (has_feature(design_, "strain")) strain_.velocity = stored;
  if (has_feature(design_, "norb44")) norb44_.velocity = stored;
}

std::uint64_t Engine::active_voices() const {
  const auto count = [](std::size_t n) { return static_cast<std::uint64_t>(n); };
  switch (engine_model(design_)) {
    case EngineModel::Click:
      return active_kit_voices(click_kit_);
    case EngineModel::Song:
      return active_kit_voices(song_kit_);
    case EngineModel::Steps:
      return active_kit_voices(steps_kit_);
    case EngineModel::Grid:
      return active_kit_voices(grid_kit_);
    case EngineModel::Console:
      return active_kit_voices(console_kit_);
    case EngineModel::Pads:
      return active_kit_voices(pads_kit_);
    case EngineModel::Dust:
      return active_kit_voices(dust_kit_);
    case EngineModel::Spark:
      return active_kit_voices(spark_kit_);
    case EngineModel::Touch:
      return active_kit_voices(touch_kit_);
    case EngineModel::Operator:
      return count(operator_.voices.size());
    case EngineModel::Vector:
      return count(vector_.voices.size());
    case EngineModel::Copy:
      return count(copy_.voices.size());
    case EngineModel::Stack:
      return count(stack_.voices.size());
    case EngineModel::Station:
      return count(station_.voices.size());
    case EngineModel::Twin:
      return count(twin_.voices.size());
    case EngineModel::Table:
      return count(static_cast<std::size_t>(
          std::count_if(table_.slots.begin(), table_.slots.end(),
                        [](const auto& slot) { return slot.has_value(); })));
    case EngineModel::Strap: {
      if (!strap_.voice) return 0;
      const placeholder::StrapVoice& voice = *strap_.voice;
      return voice.gate || voice.env_levels[voice.second_env ? 1 : 0] > 0.0001 ? 1 : 0;
    }
    case EngineModel::Strain:
      return count(strain_.voices.size());
    case EngineModel::Norb44:
      return count(norb44_.voices.size());
    case EngineModel::Octet:
      return count(voices_.size());
    case EngineModel::Modular:
      return count(static_cast<std::size_t>(
          std::count_if(modular_voices_.begin(), modular_voices_.end(),
                        [](const ModularVoice& voice) { return !voice.held; })));
    case EngineModel::Generic:
      return count(voices_.size()) + (voice_ ? 1 : 0);
  }
  return 0;
}

}  // namespace engine
