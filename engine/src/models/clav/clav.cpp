/*
 * Feeds played notes to the sequencer on their way to the model below, and renders each block by
 * cutting it at the sequencer's events. The recorder gets a rounded note, the layer below the note
 * as played; notes the sequencer gives back in render skip the recorder. The rate and the click in
 * progress outlive a block, so a click begun near its end finishes in the next.
 */
#include "engine/src/models/clav/clav.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "common/trig.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// A note as the sequencer records it: rounded and held to 0..127.
std::uint8_t clav_note(double note) {
  const double rounded = common::round_half_away(note);
  // Written so that NaN gives 0 as well; 60.5 is recorded as 61 and 130 as 127.
  if (!(rounded > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(rounded, 127.0));
}

// NaN fails the first test; an infinite rate would make the length of a frame in beats zero.
bool clav_usable_rate(double rate) { return rate > 0.0 && std::isfinite(rate); }

}  // namespace

// The slots are filled by position, so this list must keep the order in which Slots declares its
// members.
ClavLayer::ClavLayer(std::unique_ptr<Model> below, const TrimmedSlots& values)
    : ModelLayer(std::move(below)),
      slots_{values.slot("seq_tempo"),  values.slot("seq_click"), values.slot("seq_track"),
             values.slot("seq_return"), values.slot("seq_undo"),  values.slot("seq_merge"),
             values.slot("seq_play"),   values.slot("seq_rec"),   values.slot("seq_dub"),
             values.slot("seq_loop")} {}

ClavSeqControls ClavLayer::clav_seq_controls(const TrimmedSlots& values) const {
  ClavSeqControls controls;
  controls.tempo = values.value(slots_.tempo);
  controls.click = values.value(slots_.click) / 100.0;
  controls.track = common::saturating_nearest<std::uint64_t>(values.value(slots_.track));
  controls.return_value = values.value(slots_.return_key);
  controls.undo_value = values.value(slots_.undo_key);
  controls.merge_value = values.value(slots_.merge_key);
  controls.play = values.value(slots_.play) >= 0.5;
  controls.rec = values.value(slots_.record) >= 0.5;
  controls.dub = values.value(slots_.dub) >= 0.5;
  controls.loop = values.value(slots_.loop) >= 0.5;
  return controls;
}

// The steps and the click keep time at the host's rate even before the
// first note is played in.
void ClavLayer::prepare(double sample_rate) {
  if (clav_usable_rate(sample_rate)) rate_ = sample_rate;
  ModelLayer::prepare(sample_rate);
}

void ClavLayer::note_on(ModelContext& context, double note, double sample_rate, bool accent) {
  if (clav_usable_rate(sample_rate)) rate_ = sample_rate;
  // The controls are read at the note itself, so a record switch turned on since the last block
  // already counts for it.
  clavseq_record_note(sequencer_, clav_note(note), clav_seq_controls(context.core.values));
  ModelLayer::note_on(context, note, sample_rate, accent);
}

void ClavLayer::note_off(ModelContext& context, double note) {
  // Rounded as in note_on, or a key at 60.4 would not find the note held as 60.
  clavseq_release(sequencer_, clav_note(note));
  ModelLayer::note_off(context, note);
}

void ClavLayer::all_notes_off(ModelContext& context) {
  // Ends the notes being recorded at the current position; the take itself stays open.
  clavseq_close_held(sequencer_);
  ModelLayer::all_notes_off(context);
}

void ClavLayer::write_status(ModelContext& context, nlohmann::json& report) {
  ModelLayer::write_status(context, report);
  if (sequencer_.notes_dropped > 0) report["clavNotesDropped"] = sequencer_.notes_dropped;
}

// The steps' notes go straight to the model below: they are played, not
// recorded again.
void ClavLayer::render(ModelContext& context, const RenderPass& pass) {
  const std::span<float> left = pass.left;
  const std::size_t frames = left.size();
  const ClavSeqControls current = clav_seq_controls(context.core.values);
  const std::span<const ClavSeqEvent> events = clavseq_run(sequencer_, frames, rate_, current);
  const std::uint64_t click_length = common::saturating_u64(0.03 * rate_);

  std::size_t position = 0;
  std::size_t next = 0;
  // Each turn hands over one event that is due or renders up to the next one. In an empty block
  // the events are still handed over, since position is then not below frames.
  while (next < events.size() || position < frames) {
    if (next < events.size() && (events[next].offset <= position || position >= frames)) {
      const ClavSeqEvent event = events[next++];
      if (event.kind == kClavSeqNoteOn) {
        below().note_on(context, event.data, rate_, false);
      } else if (event.kind == kClavSeqNoteOff) {
        below().note_off(context, event.data);
      } else {
        click_ = ClickTone{click_length, event.data == 1 ? 1500.0 : 1000.0,
                           current.click * 0.35, 0};
      }
      continue;
    }
    const std::size_t end =
        next < events.size() ? std::min<std::size_t>(events[next].offset, frames) : frames;
    const std::span<float> chunk = left.subspan(position, end - position);
    context.core.render_voices_chunk(chunk);
    const std::uint64_t played = std::min<std::uint64_t>(chunk.size(), click_.remaining);
    using common::kTwoPi;
    for (std::uint64_t k = 0; k < played; ++k) {
      // Time runs from the click's start, not the chunk's, so its tone is unbroken where a chunk
      // ends. The decay leaves about 7 percent of the level at 0.03 s.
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
