// Building and starting the generic voice: the states are made once for a
// rate (the pool's voices), and each note puts every field back to its
// note-on value in place.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/saturating.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/design/stage_graph.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/voices/voices.h"
#include "engine/src/voices/wave.h"

namespace engine {
namespace {

constexpr double kClavLevel = 100.0 / 127.0;
constexpr double kGenericVoiceTwoPi = 2.0 * std::numbers::pi;

// An envelope at note-on from its times in seconds (the decay already
// scaled); a sustain or release the design lacks is absent.
// A design without a "sustain" gives 0; one without a "release" no
// release stage.
VoiceEnvelope envelope_from_seconds(double attack, double decay, bool has_sustain, double sustain,
                                    bool has_release, double release, double rate) {
  VoiceEnvelope envelope;
  // A zero, negative or non-finite attack leaves the field at its default. Otherwise seconds
  // become whole samples: 0.01 s at 44100 gives 441.
  if (std::isfinite(attack) && attack > 0.0) {
    envelope.attack = common::saturating_nearest<std::uint64_t>(attack * rate);
  }
  envelope.decay = tenth_time_constant(decay * rate);
  // NaN has to be caught before the clamp, which would pass it through into the level.
  if (has_sustain) envelope.sustain = std::isfinite(sustain) ? std::clamp(sustain, 0.0, 1.0) : 0.0;
  if (has_release) envelope.release = tenth_time_constant(release * rate);
  envelope.stage = kStageAttack;
  return envelope;
}

// The second envelope and the "wenv" envelope: a release always present
// when the names were found; all zero without a release otherwise.
VoiceEnvelope timed_envelope(bool present, double attack, double decay, double sustain,
                             double release, double rate) {
  // An absent envelope still stands in the attack stage, with its times and sustain left at their
  // defaults.
  if (!present) {
    VoiceEnvelope none;
    none.stage = kStageAttack;
    return none;
  }
  return envelope_from_seconds(attack, decay, true, sustain, true, release, rate);
}

VoiceEnvelope bound_timed_envelope(const EnvelopeSlots& slots, bool present,
                                   const TrimmedSlots& values, double rate) {
  return timed_envelope(present, values.value(slots.attack), values.value(slots.decay),
                        values.value(slots.sustain), values.value(slots.release), rate);
}

VoiceEnvelope named_timed_envelope(const EngineDesign& design, const ControlValues& values,
                                   std::string_view prefix, bool present, double rate) {
  // Joins prefix and stage into a control name, so "filter_" reads "filter_attack" and so on. All
  // four names are looked up even when `present` is false; the results are then ignored.
  const auto read = [&](std::string_view stage) {
    std::string name(prefix);
    name += stage;
    return control_value(design.controls, name, values);
  };
  return timed_envelope(present, read("attack"), read("decay"), read("sustain"), read("release"),
                        rate);
}

// What the per-model states take from the note and the values.
struct ModelStart {
  double note = 0.0;
  std::uint32_t index = 0;
  VoiceEnvelope wave_env;
  bool key_sync = false;
  std::array<double, 4> strap_octaves{};
  std::array<double, 3> strap_transpose{};
};

// Overwrites the states the voice already has and creates none, so a voice built without a wave or
// strap state is passed over. The wave library pointer is handed back in because the assignment
// replaces the whole state. The model's own state is not touched here; generic_voice_start starts
// it.
void reset_model_states(GenericVoice& voice, const ModelStart& start) {
  if (voice.wave) {
    *voice.wave = wave_state_new(start.wave_env, start.key_sync, start.note, voice.wave->library);
  }
  if (voice.strap) {
    StrapVoiceState& strap = *voice.strap;
    strap = StrapVoiceState{};
    strap.range_octaves = start.strap_octaves;
    strap.transpose_octaves = start.strap_transpose;
  }
}

// Every field to its note-on value; the lists and states the voice owns
// move over untouched, to be reset by reset_model_states.
void start_fields(GenericVoice& voice, double note, double target_hz, const VoiceEnvelope& amp_env,
                  const VoiceEnvelope& mod_env, bool clav, bool amp_on_mod_env,
                  std::uint32_t index) {
  // Starting from a default voice returns every field not named here to its initial value.
  // Anything that must survive from note to note, such as the rate and the allocated states, has
  // to be carried over before the assignment below, or it is lost at the next note.
  GenericVoice fresh;
  fresh.wave = std::move(voice.wave);
  fresh.strap = std::move(voice.strap);
  fresh.model_state = std::move(voice.model_state);
  fresh.rate = voice.rate;
  voice = std::move(fresh);
  voice.note = note;
  voice.target_hz = target_hz;
  voice.current_hz = target_hz;
  voice.amp_env = amp_env;
  voice.mod_env = mod_env;
  voice.level = clav ? kClavLevel : 1.0;
  // The seed depends on the note index alone, so the same note repeats the same seed: index 60
  // (0x3C) gives 0x2545F4AD.
  voice.seed = index ^ 0x2545F491u;
  voice.amp_on_mod_env = amp_on_mod_env;
}

}  // namespace

WaveStateBox::WaveStateBox() = default;
// Defined here because std::unique_ptr needs the complete WaveState type to delete it.
WaveStateBox::~WaveStateBox() = default;
// Copies the state itself, so two copies of a voice never advance the same WaveState; an empty box
// copies as empty.
WaveStateBox::WaveStateBox(const WaveStateBox& other)
    : state_(other.state_ ? std::make_unique<WaveState>(*other.state_) : nullptr) {}
WaveStateBox::WaveStateBox(WaveStateBox&& other) noexcept = default;
WaveStateBox& WaveStateBox::operator=(const WaveStateBox& other) {
  // The new state is made before the old one is freed, and self-assignment skips the allocation.
  if (this != &other) state_ = other.state_ ? std::make_unique<WaveState>(*other.state_) : nullptr;
  return *this;
}
WaveStateBox& WaveStateBox::operator=(WaveStateBox&& other) noexcept = default;
void WaveStateBox::emplace() { state_ = std::make_unique<WaveState>(); }

// Only the seed and the model's start take this whole number; the pitch is worked out from the
// unrounded note.
std::uint32_t voice_note_index(double note) {
  return common::saturating_nearest<std::uint32_t>(note);
}

// Does the allocating for the wave and strap states ahead of the notes. Which states exist is
// settled here, and later starts only reset them. The library is kept as a raw pointer, so it must
// outlive the voice's use of it.
GenericVoice generic_voice_for_rate(const VoiceStateFlags& states, double rate,
                                    WaveLibrary* library) {
  GenericVoice voice;
  voice.rate = usable_sample_rate(rate);
  if (states.wave) {
    voice.wave.emplace();
    voice.wave->library = library;
  }
  if (states.strap) voice.strap.emplace();
  return voice;
}

GenericVoice generic_voice_for_rate(const GenericVoiceBinding& binding, double rate,
                                    WaveLibrary* library) {
  GenericVoice voice = generic_voice_for_rate(binding.states, rate, library);
  // The model's state is made from the voice's checked rate, not the raw argument, and the voice
  // takes ownership of it. A binding without a maker leaves the voice with no model state.
  if (binding.model_state != nullptr) voice.model_state.reset(binding.model_state(binding, voice.rate));
  return voice;
}

// Restarts a pooled voice in place. The voice should have been built by generic_voice_for_rate
// from the same binding, since the states it lacks are skipped rather than added. Everything is
// read from the bound slots first, then the fields are reset, then the states.
void generic_voice_start(GenericVoice& voice, const GenericVoiceBinding& binding,
                         const TrimmedSlots& values, const CircuitCharacter& character,
                         double note) {
  const double rate = voice.rate;
  const std::uint32_t index = voice_note_index(note);
  const double target = note_frequency(binding.voice, values, note) *
                        bound_pitch_factor(binding, values, character.detune_cents);
  // A control in milliseconds is brought to seconds first: 250 becomes 0.25.
  const double attack =
      values.value(binding.attack) / (binding.attack_in_ms ? 1000.0 : 1.0);
  const VoiceEnvelope amp_env = envelope_from_seconds(
      attack, values.value(binding.decay) * character.decay_scale, binding.sustain.has_value(),
      values.value(binding.sustain), binding.release.has_value(), values.value(binding.release),
      rate);
  const VoiceEnvelope mod_env = bound_timed_envelope(
      binding.second, binding.second_source != SecondEnvelopeSource::None, values, rate);
  start_fields(voice, note, target, amp_env, mod_env, binding.clav, binding.amp_on_mod_env, index);

  ModelStart start;
  start.note = note;
  start.index = index;
  // Without a wave state these settings have no reader, so the defaults in ModelStart stand.
  if (voice.wave) {
    start.wave_env = bound_timed_envelope(binding.wave_env, true, values, rate);
    start.key_sync = values.value(binding.lfo_key) >= 0.5;
  }
  start.strap_octaves = binding.strap_range_octaves;
  start.strap_transpose = binding.strap_transpose_octaves;
  reset_model_states(voice, start);
  // The model starts last because it receives the voice itself and must find the pitch, envelopes
  // and seed of the new note already in place.
  if (ModelVoiceState* state = voice.model_state.get()) {
    state->start(voice, ModelVoiceStart{binding, values, note, index});
  }
}

// Builds a fresh voice by looking controls up by name instead of through bound slots, ending in
// the same start_fields and reset_model_states as generic_voice_start. It allocates its states on
// each call and attaches no model state.
GenericVoice generic_voice_with(const EngineDesign& design, double note, double rate,
                                const ControlValues& overrides, const CircuitCharacter& character,
                                WaveLibrary* library) {
  const ControlValues values = effective_values(design, overrides);
  const ReaderDesign reader = reader_view(design);
  const ModelFacts facts = design_facts(design);
  GenericVoice voice = generic_voice_for_rate(facts.voice_states, rate, library);
  const double r = voice.rate;
  const double target =
      note_frequency(design, note) *
      pitch_factor_of(control_value(design.controls, "tuning", values),
                      control_value(design.controls, "pitch_bend", values),
                      character.detune_cents, octave_factor(design, values));
  const EnvelopeReading times = read_envelope_times(reader, values, character.decay_scale, r);
  VoiceEnvelope amp_env;
  amp_env.release = times.release;
  amp_env.attack = times.attack_samples;
  amp_env.decay = times.decay;
  amp_env.sustain = times.sustain;
  amp_env.stage = kStageAttack;
  // Begins as the absent envelope. A design with both "envelope2_decay" and "filter_decay" takes
  // the envelope2 set, as that is tested first.
  VoiceEnvelope mod_env = named_timed_envelope(design, values, "", false, r);
  if (reader.has_control("envelope2_decay")) {
    mod_env = named_timed_envelope(design, values, "envelope2_", true, r);
  } else if (reader.has_control("filter_decay")) {
    mod_env = named_timed_envelope(design, values, "filter_", true, r);
  }
  const bool amp_on_mod_env =
      facts.two_oscillators && envelope_of_control(design, "amplifier") == "envelope2";
  const std::uint32_t index = voice_note_index(note);
  start_fields(voice, note, target, amp_env, mod_env, has_feature(design, "clav"), amp_on_mod_env,
               index);

  ModelStart start;
  start.note = note;
  start.index = index;
  start.wave_env = named_timed_envelope(design, values, "wenv_", true, r);
  start.key_sync = control_value(design.controls, "lfo_key", values) >= 0.5;
  // The stops are worked out from the design's figures only when a strap state exists to receive
  // them.
  if (facts.voice_states.strap) {
    const StrapStops stops = strap_stops(design.figures);
    start.strap_octaves = stops.range_octaves;
    start.strap_transpose = stops.transpose_offsets;
  }
  reset_model_states(voice, start);
  return voice;
}

GenericVoice generic_voice(const EngineDesign& design, double note, double rate) {
  return generic_voice_with(design, note, rate, ControlValues{});
}

// Returns two multipliers, with 1.0 meaning no change. The caller keeps `phase` between samples,
// and it moves on before the sine is read; with no settings it stays put.
std::pair<double, double> lfo_tick(const std::optional<LfoSettings>& settings, double& phase,
                                   std::uint64_t sample, double rate) {
  if (!settings) return {1.0, 1.0};
  phase += settings->rate / rate;
  // Taking off the floor rather than 1 also handles a step of several cycles: 2.3 becomes 0.3.
  if (phase >= 1.0) phase -= std::floor(phase);
  // The depth fades in linearly over the delay: with 0.5 s at 48000, sample 12000 gives 0.5 and
  // sample 24000 onward gives 1. Testing for a positive delay avoids dividing by zero.
  const double ramp = settings->delay > 0.0
                          ? std::min(static_cast<double>(sample) / (rate * settings->delay), 1.0)
                          : 1.0;
  // The per-sample sine of the other voices' LFOs: the exact one costs a
  // microsecond a sample.
  const double s = std::sin(kGenericVoiceTwoPi * phase) * ramp * settings->depth;
  // The phase has already advanced, even for destination 0. Destination 1 swings the second factor
  // by octaves, so s = 1 gives 2 and s = -1 gives 0.5. Other destinations swing the first by up to
  // 50 cents per unit of s, about 1.029 at s = 1.
  switch (settings->destination) {
    case 0:
      return {1.0, 1.0};
    case 1:
      return {1.0, std::exp2(s)};
    default:
      return {std::exp2(s * 50.0 / 1200.0), 1.0};
  }
}

}  // namespace engine
