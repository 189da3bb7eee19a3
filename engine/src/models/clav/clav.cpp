#include "engine/src/models/clav/clav.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "common/trig.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// A note as the sequencer records it: rounded and held to 0..`top`.
std::uint8_t clav_note(double note, double top) {
  const double rounded = common::round_half_away(note);
  if (!(rounded > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(rounded, top));
}

}  // namespace

ClavLayer::ClavLayer(std::unique_ptr<Model> below, const TrimmedSlots& values)
    : ModelLayer(std::move(below)),
      slots_{values.slot("seq_tempo"),  values.slot("seq_click"), values.slot("seq_track"),
             values.slot("seq_return"), values.slot("seq_undo"),  values.slot("seq_merge"),
             values.slot("seq_play"),   values.slot("seq_rec"),   values.slot("seq_dub"),
             values.slot("seq_loop")} {}

family_state::ClavSequencerSettings ClavLayer::settings(const TrimmedSlots& values) const {
  family_state::ClavSequencerSettings settings;
  settings.tempo = values.value(slots_.tempo);
  settings.click = values.value(slots_.click) / 100.0;
  settings.track = saturating_u64(common::round_half_away(values.value(slots_.track)));
  settings.return_key = values.value(slots_.return_key);
  settings.undo_key = values.value(slots_.undo_key);
  settings.merge_key = values.value(slots_.merge_key);
  settings.play = values.value(slots_.play) >= 0.5;
  settings.record = values.value(slots_.record) >= 0.5;
  settings.dub = values.value(slots_.dub) >= 0.5;
  settings.loop = values.value(slots_.loop) >= 0.5;
  return settings;
}

void ClavLayer::note_on(ModelContext& context, double note, double sample_rate, bool accent) {
  if (sample_rate > 0.0) rate_ = sample_rate;
  family_state::clavseq_record_note(sequencer_, clav_note(note, 127.0),
                                    settings(context.core.values));
  ModelLayer::note_on(context, note, sample_rate, accent);
}

void ClavLayer::close_recording(double note) {
  const std::uint8_t byte = clav_note(note, 255.0);
  auto& open = sequencer_.open;
  const auto found = std::find_if(open.begin(), open.end(),
                                  [byte](const family_state::ClavRecording& recording) {
                                    return recording.note == byte;
                                  });
  if (found == open.end()) return;
  const family_state::ClavRecording recording = *found;
  open.erase(found);
  auto& patterns = sequencer_.patterns;
  if (recording.pattern >= patterns.size()) return;
  auto& steps = patterns[recording.pattern];
  if (recording.step >= steps.size()) return;
  auto& events = steps[recording.step];
  if (recording.event >= events.size()) return;
  family_state::ClavEvent& event = events[recording.event];
  const double earliest = event.start + 0.02;
  const double position = sequencer_.position;
  event.end = !std::isnan(position) && position > earliest ? position : earliest;
}

void ClavLayer::note_off(ModelContext& context, double note) {
  close_recording(static_cast<double>(clav_note(note, 127.0)));
  ModelLayer::note_off(context, note);
}

void ClavLayer::all_notes_off(ModelContext& context) {
  const EngineCore& core = context.core;
  if (core.voice && core.voice->gate) close_recording(core.voice->note);
  for (const GenericVoice& voice : core.voices) {
    if (voice.gate) close_recording(voice.note);
  }
  ModelLayer::all_notes_off(context);
}

// The steps' notes go straight to the model below: they are played, not
// recorded again.
void ClavLayer::render(ModelContext& context, const RenderPass& pass) {
  const std::span<float> left = pass.left;
  const std::size_t frames = left.size();
  const family_state::ClavSequencerSettings current = settings(context.core.values);
  family_state::clavseq_run(sequencer_, frames, rate_, current, events_);
  const std::uint64_t click_length = saturating_u64(0.03 * rate_);

  std::size_t position = 0;
  std::size_t next = 0;
  while (next < events_.size() || position < frames) {
    if (next < events_.size() && (events_[next].offset <= position || position >= frames)) {
      const family_state::ClavStepEvent event = events_[next++];
      if (event.kind == 0) {
        below().note_on(context, event.note, rate_, false);
      } else if (event.kind == 1) {
        below().note_off(context, event.note);
      } else {
        click_ = ClickTone{click_length, (event.note & 1U) != 0 ? 1500.0 : 1000.0,
                           current.click * 0.35, 0};
      }
      continue;
    }
    const std::size_t end =
        next < events_.size() ? std::min<std::size_t>(events_[next].offset, frames) : frames;
    const std::span<float> chunk = left.subspan(position, end - position);
    context.core.render_voices_chunk(chunk);
    const std::uint64_t played = std::min<std::uint64_t>(chunk.size(), click_.remaining);
    using common::kTwoPi;
    for (std::uint64_t k = 0; k < played; ++k) {
      const double t = static_cast<double>(click_.index + k) / rate_;
      chunk[k] = static_cast<float>(std::clamp(
          static_cast<double>(chunk[k]) + common::sin(kTwoPi * click_.frequency * t) *
                                              std::exp(-90.0 * t) * click_.amplitude,
          -1.0, 1.0));
    }
    click_.remaining -= played;
    click_.index += played;
    position = end;
  }
}

}  // namespace engine
