#pragma once
// What the generic voice reads of its design, found once per design: the
// model the design plays, the feature switches, the value slots with their
// pot tapers and the LFO destination of each switch position. The note and
// block paths then read slots by index and never search a name.
//
// Every reading has two forms that give the same result: one on the bound
// slots for the audio thread, one on the design and a map of values for
// tests and tools.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/design_kinds.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"

namespace engine {

struct DesignRender;
struct GenericVoice;
struct StrapVoiceBinding;  // engine/src/models/strap/voice/strap_voice.h
struct OctetVoiceBinding;  // engine/src/models/octet/voice/octet_design_render.h

// Renders `out.size()` frames of one voice into `out` and returns how many
// samples it wrote; `right`, as long as `out`, takes a stereo model's
// second channel. Chosen once per design (models/core/voice_renders.h).
using VoiceRender = std::size_t (*)(const DesignRender& render, GenericVoice& voice,
                                    std::span<float> out, std::span<float> right);

// What one model of the voice list brings: its render, the binding of what
// the render reads (built once per design; allocates) and the factory of
// the state its voices carry; either of the last two is null for a model
// without it.
struct VoiceModelEntry {
  VoiceRender render = nullptr;
  std::shared_ptr<const ModelVoiceBinding> (*bind)(const EngineDesign& design,
                                                   const TrimmedSlots& values) = nullptr;
  ModelStateFactory state = nullptr;
};

// The character that changes nothing.
const CircuitCharacter& neutral_character();

// Which per-model states a voice of the design carries.
struct VoiceStateFlags {
  bool wave = false;
  bool strap = false;
};
VoiceStateFlags voice_state_flags(const EngineDesign& design);

// A control the voice reads: its slot (none when the design lacks it) and
// the code of its pot taper (kNoTaper for none).
struct BoundKnob {
  std::optional<std::size_t> slot;
  std::uint8_t taper = kNoTaper;
};

// Where the second envelope's times come from.
enum class SecondEnvelopeSource : std::uint8_t { None, Envelope2, Filter };

struct EnvelopeSlots {
  std::optional<std::size_t> attack, decay, sustain, release;
};

struct GenericVoiceBinding {
  GenericVoiceBinding() = default;
  GenericVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  VoiceBinding voice;
  VoiceModel model = VoiceModel::Generic;
  // The model's render, which the core holding the binding sets from the
  // one list of them (models/core/voice_renders).
  VoiceRender render = nullptr;
  VoiceStateFlags states;
  bool filter = false;
  bool envelope = false;
  bool amplifier = false;
  bool silent = true;  // no oscillator: the generic render gives zeros
  bool clav = false;   // the feature "clav": notes start at 100/127
  bool amp_on_mod_env = false;

  std::optional<std::size_t> tuning, pitch_bend, octave;
  // "attack" when the design has it, else "gate_pulse_width" in ms.
  std::optional<std::size_t> attack;
  bool attack_in_ms = false;
  std::optional<std::size_t> decay, sustain, release;
  SecondEnvelopeSource second_source = SecondEnvelopeSource::None;
  EnvelopeSlots second;
  EnvelopeSlots wave_env;  // "wenv_*"
  std::optional<std::size_t> lfo_key;

  std::optional<std::size_t> waveform_position, filter_mode;
  BoundKnob width, cutoff, resonance, volume, env_mod, accent;

  // Present when the feature "lfo" is on and the design has "lfo_rate".
  bool lfo = false;
  std::optional<std::size_t> lfo_rate, lfo_delay, lfo_destination;
  BoundKnob lfo_depth;
  // The destination of each "lfo_destination" position its note lists;
  // positions past the list, and a design without the control, give pitch.
  std::vector<std::uint8_t> lfo_destinations;

  std::array<double, 4> strap_range_octaves{};
  std::array<double, 3> strap_transpose_octaves{};
  // What the Strap's voice render reads, bound with the render by the core
  // holding the binding; null for every other design.
  std::shared_ptr<const StrapVoiceBinding> strap_voice;
  // What the Octet family's voice render reads, bound likewise; null for
  // every design whose voice model is not the Octet's.
  std::shared_ptr<const OctetVoiceBinding> octet_voice;
  // What the model's own render reads and the state its voices carry, from
  // the one list of the models (models/core/voice_renders); null for a
  // model without them.
  std::shared_ptr<const ModelVoiceBinding> model_voice;
  ModelStateFactory model_state = nullptr;

  // The bound part of the model as its own record; null when the design's
  // model binds none or another model's.
  template <class Binding>
  const Binding* model_voice_as() const {
    return model_voice != nullptr && model_voice->model() == Binding::kModel
               ? static_cast<const Binding*>(model_voice.get())
               : nullptr;
  }
};

// The values the generic render holds for a whole block: the same for
// every voice of the design, so read once per block.
struct GenericBlockSettings {
  bool filter = false;
  bool envelope = false;
  bool amplifier = false;
  bool silent = true;
  double pitch_factor = 1.0;  // tuning, bend, detune and octave
  std::uint64_t waveform = 0;
  double width = 2.0 / 3.0;
  std::uint64_t filter_mode = 0;
  double cutoff_hz = 0.0;
  double resonance = 0.0;
  double volume = 0.0;  // before the voice's level
  double env_amount = 0.0;
  double accent = 1.0;  // the factor of an accented voice
  std::optional<LfoSettings> lfo;
  double vibrato_rate = 0.0;
  double vibrato_depth = 0.0;
  double amp_bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_width = 0.0;
};

GenericBlockSettings generic_block_settings(const GenericVoiceBinding& binding,
                                            const TrimmedSlots& values,
                                            const CircuitCharacter& character);
// `values` are the values in force (effective_values of the overrides).
GenericBlockSettings generic_block_settings(const EngineDesign& design, const ControlValues& values,
                                            const CircuitCharacter& character);

// The control through its taper, then through the character's trim of its
// name when it has one: clamp((v x scale + offset) x gain, 0, 1).
double scaled_knob(const BoundKnob& knob, const TrimmedSlots& values,
                   const CircuitCharacter& character, std::string_view name);

// The character's trims as the map readers take them.
KnobCalibration character_calibration(const CircuitCharacter& character);

// 2^((tuning + pitch_bend + detune) / 1200) x octave factor, all in cents
// but the factor; the bound form reads tuning, bend and octave from the slots.
double pitch_factor_of(double tuning, double bend, double detune, double octave);
double bound_pitch_factor(const GenericVoiceBinding& binding, const TrimmedSlots& values,
                          double detune_cents);

}  // namespace engine
