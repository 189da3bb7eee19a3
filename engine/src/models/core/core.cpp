/*
 * Turns a design into a playable core: controls become slots, the voice model's functions are
 * bound, and a pool of voices is built ahead of time so that notes need not allocate. A note or
 * pattern step takes a voice from the pool, each chunk renders the sounding voices and mixes them,
 * and pruned voices go back for reuse. Tempo, polyphony, hold and pattern settings are read
 * through the slots at the time of the call, so a moved control counts without a rebuild. The pool
 * is tied to one sample rate and has to be rebuilt when that rate changes.
 */
#include "engine/src/models/core/core.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/core/voice_renders.h"
#include "engine/src/models/octet/voice/octet_design_render.h"
#include "engine/src/models/strap/voice/strap_voice.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/wave.h"

namespace engine {
namespace {

// The document's keys the pattern reads, made once: a key this long would
// otherwise be built on the heap at every lookup.
const std::string kTempoKey = "tempo";
const std::string kStepsPerMeasureKey = "steps_per_measure";

// The most voices the design's "voices" control lets sound, at least 1.
std::size_t most_voices(const EngineDesign& design) {
  // Reads the control's upper limit, not its present value, so the pool is large enough wherever
  // the control is later set. A design without the control has one voice.
  const Control* control = find_control(design.controls, "voices");
  if (control == nullptr) return 1;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(saturating_u64(common::round_half_away(control->max)), 1, 4096));
}

// The table a Wave design starts on: its "table" control in force, as the
// voices read it (rounded, at most 31), so the first note in real time
// finds its waves built.
std::uint64_t starting_wave(const TrimmedSlots& values) {
  return std::min<std::uint64_t>(saturating_u64(common::round_half_away(values.value("table"))), 31);
}

// The document's own value of `key`, untrimmed: through its control's slot,
// which also holds a value the audio thread stored ahead of the document,
// else (a name no control has) from the document.
std::optional<double> stored_value(const TrimmedSlots& values, std::optional<std::size_t> slot,
                                   const InstrumentDocument& document, const std::string& key) {
  // With a slot, its answer is returned as it is, even if it holds nothing; the document is
  // searched only for a name without a slot.
  if (slot) return values.stored(*slot);
  const auto found = document.controls.find(key);
  if (found == document.controls.end()) return std::nullopt;
  return found->second;
}

// A length in whole steps and never 0: 16.4 becomes 16, and 0.2 rounds to 0 and is raised to 1.
std::uint64_t measure(double value) {
  return std::max<std::uint64_t>(saturating_u64(common::round_half_away(value)), 1);
}

// Puts both envelopes back at the start of their attack and opens the gate; no other field of the
// voice is touched.
void retrigger(GenericVoice& voice) {
  voice.gate = true;
  voice.amp_env.stage = kStageAttack;
  voice.amp_env.counter = 0;
  voice.mod_env.stage = kStageAttack;
  voice.mod_env.counter = 0;
}

// A step's note on a voice that already has the step's pitch as its target.
void sound_step(GenericVoice& voice, const StoredStep& step) {
  voice.note = step.note;
  voice.accent = step.accent;
  // A slide needs a gate that is still open. With the gate closed, a slide step strikes the voice
  // anew like any other.
  if (step.slide && voice.gate) {
    voice.gliding = true;
    // The distance is spread evenly over a tenth of a second: 110 to 220 Hz at 48 kHz is 110 /
    // 4,800, about 0.023 Hz per sample. The floor of 1 keeps the divisor from vanishing at tiny
    // rates.
    voice.glide_step =
        (voice.target_hz - voice.current_hz) / std::max(1.0, 0.1 * voice.rate);
  } else {
    voice.gliding = false;
    retrigger(voice);
    if (ModelVoiceState* state = voice.model_state.get()) state->restart();
  }
}

}  // namespace

// The bindings and slots are built from `values`, so it has to be initialised before them; the
// order of declaration in the class decides that, not the order of this list.
EngineCore::EngineCore(const EngineDesign& design)
    : values(design),
      kit_slots(design, values),
      voice_binding(design, values),
      hold_slot(values.slot("hold")),
      voices_slot(values.slot("voices")),
      solo_slot(values.slot("solo")),
      generic_binding(design, values),
      sequencer_feature(has_feature(design, "sequencer")),
      reference_note(engine::reference_note(design)) {
  const VoiceModelEntry entry = voice_model_entry(generic_binding.model);
  generic_binding.render = entry.render;
  // Not every model has a bind function; without one, model_voice keeps its initial state.
  if (entry.bind != nullptr) generic_binding.model_voice = entry.bind(design, values);
  generic_binding.model_state = entry.state;
  if (generic_binding.states.strap) {
    generic_binding.strap_voice = std::make_shared<const StrapVoiceBinding>(design, values);
  }
  if (generic_binding.model == VoiceModel::Octet) {
    generic_binding.octet_voice = std::make_shared<const OctetVoiceBinding>(design, values);
  }
  kit_slots.apply(design, values);
  // The first match decides the tempo's source: a Stack's host tempo, then a "tempo" control in
  // use, then the first control in table order whose name ends in ".seq.tempo".
  if (has_feature(design, "stack")) {
    tempo_source = TempoSource::HostTempo;
    tempo_slot = values.slot("host_tempo");
  } else {
    if (control_in_use(design, "tempo")) {
      tempo_source = TempoSource::Tempo;
      tempo_slot = values.slot("tempo");
    } else {
      for (const Control& control : design.controls) {
        if (control.name.size() >= 10 && control.name.ends_with(".seq.tempo")) {
          tempo_source = TempoSource::SequencerTempo;
          tempo_slot = values.slot(control.name);
          break;
        }
      }
    }
  }
  // The library has to exist before the pool is built, since each pooled voice is made with a
  // pointer to it.
  if (generic_binding.states.wave) wave_library = std::make_shared<WaveLibrary>(starting_wave(values));
  // The mono voice and the pattern's voice besides the design's most.
  pool_capacity = most_voices(design) + 2;
  // The binding must be complete by now, because the voices are made from it. Until the clock has
  // a rate, this builds for 44.1 kHz.
  build_voice_pool(clock_rate());
  // An empty set of values, so the two pattern defaults come from the control table and not from
  // the document.
  const ControlValues none;
  pattern_tempo_default = control_value(design.controls, "tempo", none);
  pattern_length_default = measure(control_value(design.controls, "steps_per_measure", none));
  pattern_tempo_slot = values.slot(kTempoKey);
  pattern_length_slot = values.slot(kStepsPerMeasureKey);
}

// Null selects the neutral character, so the stored pointer is never null after this call. Only
// the pointer is kept: the character must outlive its use here.
void EngineCore::set_character(const CircuitCharacter* character) {
  character_ = character != nullptr ? character : &neutral_character();
}

// Allocates, and replaces every idle voice. Voices sounding at this moment keep their old rate,
// which is why give_back compares rates before it pools one.
void EngineCore::build_voice_pool(double rate) {
  pool_rate = usable_sample_rate(rate);
  voice_pool.clear();
  voice_pool.reserve(pool_capacity);
  for (std::size_t k = 0; k < pool_capacity; ++k) {
    voice_pool.push_back(generic_voice_for_rate(generic_binding, pool_rate, wave_library.get()));
  }
  // Room for as many sounding voices as the pool holds, so adding one up to that number does not
  // move the list.
  voices.reserve(pool_capacity);
}

GenericVoice EngineCore::take_voice(double note, double rate) {
  GenericVoice taken;
  // Once the rate is prepared, the pool's rate wins over the caller's: a note passed 44100 on an
  // engine prepared at 48000 plays on a 48000 voice.
  const double voice_rate = rate_prepared ? pool_rate : usable_sample_rate(rate);
  if (!voice_pool.empty() && voice_rate == pool_rate) {
    // Taking from the back shifts nothing and leaves the pool's capacity in place for the voice's
    // return.
    taken = std::move(voice_pool.back());
    voice_pool.pop_back();
  } else {
    // The last resort: a note at a rate the pool was not built for (the
    // host skipped prepare) or more voices than the design allows. It
    // allocates, on whatever thread plays the note.
    taken = generic_voice_for_rate(generic_binding, voice_rate, wave_library.get());
  }
  // Runs for pooled and new voices alike: a pooled one may have played another note before.
  generic_voice_start(taken, generic_binding, values, character(), note);
  return taken;
}

// Within pool_capacity the push stays in reserved memory. A voice of another rate, or one too
// many, goes to retired_voices instead, since take_voice hands out pooled voices as being at
// pool_rate.
void EngineCore::give_back(GenericVoice& gone) {
  if (voice_pool.size() < pool_capacity && gone.rate == pool_rate) {
    voice_pool.push_back(std::move(gone));
  } else {
    retired_voices->take(gone);
  }
}

// False without a hold control or while its slot has no held value; otherwise on from 0.5.
bool EngineCore::hold_engaged() const {
  if (!hold_slot) return false;
  const std::optional<double> held = values.held(*hold_slot);
  return held && *held >= 0.5;
}

// Solo at 0.5 or more gives one voice whatever "voices" says. Otherwise the control is rounded,
// 7.6 to 8, and a result of 0 still allows one.
std::uint64_t EngineCore::polyphony() const {
  if (!voices_slot) return 1;
  if (solo_slot && values.value(*solo_slot) >= 0.5) return 1;
  return std::max<std::uint64_t>(saturating_u64(common::round_half_away(values.value(*voices_slot))), 1);
}

TempoReading EngineCore::effective_tempo() const {
  switch (tempo_source) {
    case TempoSource::HostTempo:
      return {values.value(tempo_slot), "the Stack's host tempo control"};
    case TempoSource::Tempo:
      return {values.value(tempo_slot), "the manual's tempo"};
    case TempoSource::SequencerTempo:
      return {values.value(tempo_slot), "the design's sequencer tempo"};
    case TempoSource::Fixed:
      break;
  }
  return {120.0, "120, the engine's own: nothing states a tempo"};
}

double EngineCore::clock_rate() const {
  return clock.sample_rate > 0.0 ? clock.sample_rate : 44100.0;
}

// A stopped clock keeps its place. At 120 beats a minute and 48 kHz, beats_per_sample is 1/24,000,
// so 256 frames add about 0.0107 beats.
void EngineCore::advance(std::size_t frames, double beats_per_sample) {
  if (!clock.running) return;
  clock.samples += frames;
  clock.beat += static_cast<double>(frames) * beats_per_sample;
}

// The table's defaults go in first and stored values replace them. The tempo is passed on as
// stored, while the length is rounded and kept at 1 or more.
void EngineCore::read_pattern(const EngineDesign& design, PatternReading& reading) const {
  reading.tempo = pattern_tempo_default;
  reading.length = pattern_length_default;
  if (const std::optional<double> tempo = stored_value(values, pattern_tempo_slot, design.document, kTempoKey)) {
    reading.tempo = *tempo;
  }
  if (const std::optional<double> length =
          stored_value(values, pattern_length_slot, design.document, kStepsPerMeasureKey)) {
    reading.length = measure(*length);
  }
  const auto& sequence = design.document.sequence;
  // The length decides, not the sequence: with 16 steps and 10 stored, 6 rests follow; with 8,
  // only the first 8 are taken.
  const std::size_t taken =
      static_cast<std::size_t>(std::min<std::uint64_t>(reading.length, sequence.size()));
  reading.steps.assign(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(taken));
  while (reading.steps.size() < reading.length) {
    reading.steps.push_back(StoredStep{reference_note, false, false, 0.0});
  }
}

void EngineCore::play_pattern_step(const StoredStep& step) {
  // A level that is not a number plays as a rest rather than as a NaN gain.
  const double level = std::isnan(step.value) ? 0.0 : std::clamp(step.value, 0.0, 1.0);
  // The first step takes a voice even for a rest, so later steps find one to reuse; that voice is
  // released at once.
  if (!voice) {
    const double rate = pattern ? pattern->sample_rate : 44100.0;
    GenericVoice fresh = take_voice(step.note, rate);
    fresh.level = level;
    if (level == 0.0) {
      voice_release(voice_binding, values, fresh);
    } else {
      sound_step(fresh, step);
    }
    voice = std::move(fresh);
    return;
  }
  GenericVoice& sounding = *voice;
  // Set before sound_step, which measures a slide from the present pitch to this target. The
  // factor carries the design's pitch settings and the character's detune.
  sounding.target_hz = note_frequency(voice_binding, values, step.note) *
                       bound_pitch_factor(generic_binding, values, character().detune_cents);
  sounding.level = level;
  if (level == 0.0) {
    voice_release(voice_binding, values, sounding);
  } else {
    sound_step(sounding, step);
  }
}

std::optional<std::int64_t> EngineCore::pattern_step() const {
  if (!pattern) return std::nullopt;
  return step_as_int64(pattern->step);
}

// Without a note, every voice is released; with one, the match on the number is exact. While hold
// is engaged, the call does nothing. Voices stay in the list here and leave it only when a chunk
// is pruned.
void EngineCore::release_generic(std::optional<double> note) {
  if (hold_engaged()) return;
  if (voice && (!note || voice->note == *note)) voice_release(voice_binding, values, *voice);
  for (GenericVoice& generic : voices) {
    if (!note || generic.note == *note) voice_release(voice_binding, values, generic);
  }
}

void EngineCore::render_voices_chunk(std::span<float> out) {
  const CircuitCharacter& now = character();
  const GenericBlockSettings block = generic_block_settings(generic_binding, values, now);
  const DesignRender render{generic_binding, values, now, block};
  // The chunk must not be longer than the scratch buffers, as first() does not check. All voices
  // share this spare buffer in turn.
  const std::span<float> spare = std::span<float>(scratch_right).first(out.size());
  const std::size_t sounding = voice ? render_design(render, *voice, out, spare) : 0;
  // The mono voice writes straight into `out` and may stop early. The remainder, or all of it when
  // there is no such voice, is cleared before the others are added.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(sounding), out.end(), 0.0F);
  const std::span<float> one = std::span<float>(scratch).first(out.size());
  for (GenericVoice& generic : voices) {
    const std::size_t n = render_design(render, generic, one, spare);
    mix_into(out, one.first(n));
  }
  // Pruned after the loop, since removing a voice during it would upset the iteration. The mono
  // voice is not in this list and stays.
  generic_voices_prune(voices, to_pool());
}

std::size_t build_pending_waves(WaveLibrary& library) { return library.build_pending(); }
std::size_t build_every_wave(WaveLibrary& library) { return library.build_every(); }

// A step is a quarter of a beat: 90 beats a minute at 44.1 kHz gives 7,350 samples. A tempo that
// is zero, negative or not finite counts as 120, which is 0.125 s.
std::uint64_t samples_per_step(double tempo, double rate) {
  const double seconds =
      std::isfinite(tempo) && tempo > 0.0 ? 60.0 / tempo * 0.25 : 0.125;
  return saturating_u64(common::round_half_away(seconds * rate));
}

// Clamps after each source, so the order of mixing can matter: 0.8 + 0.6 is held to 1.0, and
// adding -0.5 then gives 0.5, not 0.9. Frames beyond the shorter span are left alone.
void mix_into(std::span<float> target, std::span<const float> source) {
  const std::size_t n = std::min(target.size(), source.size());
  for (std::size_t k = 0; k < n; ++k) target[k] = std::clamp(target[k] + source[k], -1.0F, 1.0F);
}

}  // namespace engine
