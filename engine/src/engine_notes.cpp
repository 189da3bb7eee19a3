// Note entry: the Clav sequencer records the notes it is given, then the
// design's model takes them; also the note velocity and the count of
// sounding voices.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/src/engine.h"
#include "common/saturating.h"
#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

// A note as the Clav sequencer records it: rounded and held to 0..`top`.
std::uint8_t clav_note(double note, double top) {
  const double rounded = common::round_half_away(note);
  if (!(rounded > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(rounded, top));
}

}  // namespace

family_state::ClavSequencerSettings Engine::clav_sequencer_settings() const {
  const TrimmedSlots& values = core_.values;
  const ClavSlots& slots = clav_slots_;
  family_state::ClavSequencerSettings settings;
  settings.tempo = values.value(slots.tempo);
  settings.click = values.value(slots.click) / 100.0;
  settings.track = saturating_u64(common::round_half_away(values.value(slots.track)));
  settings.return_key = values.value(slots.return_key);
  settings.undo_key = values.value(slots.undo_key);
  settings.merge_key = values.value(slots.merge_key);
  settings.play = values.value(slots.play) >= 0.5;
  settings.record = values.value(slots.record) >= 0.5;
  settings.dub = values.value(slots.dub) >= 0.5;
  settings.loop = values.value(slots.loop) >= 0.5;
  return settings;
}

std::expected<void, std::string_view> Engine::note_on(double note, double sample_rate,
                                                      bool accent) {
  if (!std::isfinite(note)) return std::unexpected("a note must be a finite number");
  if (clav_ && !in_clav_event_) {
    if (sample_rate > 0.0) clav_rate_ = sample_rate;
    family_state::clavseq_record_note(clav_sequencer_, clav_note(note, 127.0),
                                                 clav_sequencer_settings());
  }
  ModelContext model_context = context();
  model_->note_on(model_context, note, sample_rate, accent);
  return {};
}

void Engine::clav_close_recording(double note) {
  const std::uint8_t byte = clav_note(note, 255.0);
  auto& open = clav_sequencer_.open;
  const auto found = std::find_if(open.begin(), open.end(),
                                  [byte](const family_state::ClavRecording& recording) {
                                    return recording.note == byte;
                                  });
  if (found == open.end()) return;
  const family_state::ClavRecording recording = *found;
  open.erase(found);
  auto& patterns = clav_sequencer_.patterns;
  if (recording.pattern >= patterns.size()) return;
  auto& steps = patterns[recording.pattern];
  if (recording.step >= steps.size()) return;
  auto& events = steps[recording.step];
  if (recording.event >= events.size()) return;
  family_state::ClavEvent& event = events[recording.event];
  const double earliest = event.start + 0.02;
  const double position = clav_sequencer_.position;
  event.end = !std::isnan(position) && position > earliest ? position : earliest;
}

void Engine::note_off(double note) {
  if (clav_ && !in_clav_event_) {
    clav_close_recording(static_cast<double>(clav_note(note, 127.0)));
  }
  ModelContext model_context = context();
  model_->note_off(model_context, note);
}

void Engine::all_notes_off() {
  if (clav_ && !in_clav_event_) {
    if (core_.voice && core_.voice->gate) clav_close_recording(core_.voice->note);
    for (const GenericVoice& voice : core_.voices) {
      if (voice.gate) clav_close_recording(voice.note);
    }
  }
  ModelContext model_context = context();
  model_->all_notes_off(model_context);
}

void Engine::prepare(double sample_rate) {
  const double rate = usable_sample_rate(sample_rate);
  core_.build_voice_pool(rate);
  model_->prepare(rate);
}

void Engine::set_velocity(double velocity) {
  model_->set_velocity(std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 1.0);
}

std::uint64_t Engine::active_voices() const { return model_->active_voices(core_); }

}  // namespace engine
