/*
 * Plays notes and a step pattern on the voices held by the engine core: the sounding one in
 * core.voice and, when the polyphony is 2 or more, older ones in core.voices, appended at the
 * back. A note at lower polyphony clears that list and replaces or retargets the sounding voice.
 * render takes in the current pattern first, then cuts the block wherever the step changes, so a
 * step's notes start inside the block and not at its edge.
 */
#include "engine/src/models/generic/generic.h"

#include <algorithm>
#include <cmath>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

void GenericModel::note_on(ModelContext& context, double note, double sample_rate, bool accent) {
  EngineCore& core = context.core;
  const VoiceBinding& bound = core.voice_binding;
  const TrimmedSlots& values = core.values;
  std::optional<GenericVoice>& voice = core.voice;
  std::vector<GenericVoice>& voices = core.voices;
  const std::uint64_t polyphony = core.polyphony();
  std::optional<double> glide_from;
  // The old pitch is read before anything else, since the polyphonic branch empties voice before
  // start_voice runs.
  if (voice && legato_glide(bound, values, voice->gate)) glide_from = voice->current_hz;

  const auto start_voice = [&] {
    GenericVoice fresh = core.take_voice(note, sample_rate);
    fresh.accent = accent;
    if (glide_from) set_voice_glide(bound, values, fresh, *glide_from);
    if (voice) core.retire(*voice);
    voice = std::move(fresh);
  };

  if (polyphony >= 2) {
    if (articulator_mode_first(bound, values)) {
      generic_voices_keep_gated(voices, core.to_pool());
      if (voice && !voice->gate) {
        core.retire(*voice);
        voice.reset();
      }
    }
    if (titan_voice_mode_mono(bound, values)) {
      for (GenericVoice& held : voices) voice_release(bound, values, held);
      if (voice) {
        voice_release(bound, values, *voice);
        voices.push_back(std::move(*voice));
        voice.reset();
      }
    }
    generic_voices_drop_note(voices, note, core.to_pool());
    if (voice) {
      // The sounding voice joins the list unless the new note replaces it.
      if (voice->note != note) {
        voices.push_back(std::move(*voice));
      } else {
        core.give_back(*voice);
      }
      voice.reset();
    }
    // Leaves room for the new voice: with polyphony 4 and four voices listed, the front one, the
    // oldest, goes and three stay. A polyphony of 0 would keep this loop going on an empty list,
    // which the branch's condition rules out.
    while (voices.size() >= polyphony) {
      core.retire(voices.front());
      voices.erase(voices.begin());
    }
    start_voice();
    return;
  }

  for (GenericVoice& gone : voices) core.retire(gone);
  voices.clear();
  if (pilot_legato_on(bound, values) && voice && voice->gate) {
    pilot_legato_retarget(bound, values, *voice, note);
    return;
  }
  start_voice();
}

void GenericModel::note_off(ModelContext& context, double note) {
  context.core.release_generic(note);
}

void GenericModel::all_notes_off(ModelContext& context) {
  context.core.release_generic(std::nullopt);
}

std::uint64_t GenericModel::active_voices(const EngineCore& core) const {
  return core.voices.size() + (core.voice ? 1 : 0);
}

void GenericModel::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  std::optional<EnginePattern>& pattern = core.pattern;
  if (pattern) {
    core.read_pattern(context.design, reading_);
    // Assigned into the pattern's own room, so a playing pattern allocates
    // only when the measure grows.
    pattern->steps.assign(reading_.steps.begin(), reading_.steps.end());
    if (reading_.tempo != pattern->tempo || reading_.length != pattern->length) {
      pattern->samples_per_step = samples_per_step(reading_.tempo, pattern->sample_rate);
    }
    pattern->tempo = reading_.tempo;
    pattern->length = reading_.length;
  }

  const std::size_t frames = pass.left.size();
  const double beats_per_sample = pass.beats_per_sample;
  EngineClock& clock = core.clock;
  std::size_t position = 0;
  while (position < frames) {
    const std::size_t rest = frames - position;
    std::size_t chunk = rest;
    std::optional<StoredStep> changed;
    // An empty step list must take this path, as step_at divides by the number of steps.
    if (!pattern || pattern->steps.empty()) {
      core.advance(rest, beats_per_sample);
    } else {
      // A length of 16 gives 4 steps per beat, so beat 1.5 is step 6; with 16 stored steps, beat
      // 4.25 gives 17 and wraps to step 1.
      const double steps_per_beat =
          static_cast<double>(std::max<std::uint64_t>(pattern->length, 1)) / 4.0;
      const std::uint64_t count = pattern->steps.size();
      const auto step_at = [&](double beat) {
        return saturating_u64(std::floor(steps_per_beat * beat)) % count;
      };
      std::uint64_t step = pattern->step;
      if (clock.running) {
        // The clock moves with the samples counted into the chunk, so on leaving the loop it has
        // advanced by exactly the frames rendered below.
        for (std::size_t k = 1; k <= rest; ++k) {
          clock.samples += 1;
          clock.beat += beats_per_sample;
          step = step_at(clock.beat);
          if (step != pattern->step) {
            chunk = k;
            break;
          }
        }
      } else {
        step = step_at(clock.beat);
        // A standing clock can still land on another step, for instance when the number of steps
        // changed; one sample is rendered before that step plays.
        if (step != pattern->step) chunk = 1;
      }
      if (step != pattern->step) {
        pattern->step = step;
        changed = pattern->steps[step];
      }
    }
    core.render_voices_chunk(pass.left.subspan(position, chunk));
    position += chunk;
    // Played after its chunk, so the step's notes sound from the next sample on.
    if (changed) core.play_pattern_step(*changed);
  }
}

}  // namespace engine
