#pragma once
// The two-oscillator voice, played on the engine's generic voice list: two
// naive oscillators (with hard sync) into a morphing state-variable filter
// or a band-pass, an amplifier, an output drive and, for designs with a
// digital stage, a quantiser and a chorus.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/generic/voice/fallback_voice.h"
#include "engine/src/parts/ageing.h"

namespace engine {

// The controls the render reads, in the order of `kTwoOscControlNames`.
enum class TwoOscControl : std::uint8_t {
  OscillatorLevel,
  Oscillator2Level,
  Bend,
  BendRange,
  Tuning,
  PitchBend,
  Octave,
  Glide,
  PathMix,
  BitDepth,
  ChorusLevel,
  Oscillator2Frequency,
  Oscillator2Fine,
  OutDrive,
  LfoShape,
  FilterBand,
  FilterInvert,
  Oscillator2Sync,
  WaveformPosition,
  Oscillator2Waveform,
  Width,
  Oscillator2Width,
  FilterKeyTrack,
  Cutoff,
  Resonance,
  FilterMorph,
  EnvMod,
  Volume,
  LfoRate,
  LfoDepth,
  LfoDelay,
  FilterLfo,
  Count,
};
inline constexpr std::size_t kTwoOscControlCount = static_cast<std::size_t>(TwoOscControl::Count);
extern const std::array<std::string_view, kTwoOscControlCount> kTwoOscControlNames;

// What the design itself decides: its stages and the LFO's and envelopes'
// routes.
struct TwoOscDesignFacts {
  bool oscillator = false;
  bool filter = false;
  bool amplifier = false;
  bool lfo = false;
  bool bitpath = false;
  bool chorus = false;
  bool any_controls = false;
  bool lfo_to_oscillator = false;  // a control link from "lfo" to "oscillator"
  bool lfo_to_filter = false;      // one from "lfo" to "filter"
  bool filter_on_env2 = false;     // "envelope2" controls the filter

  bool operator==(const TwoOscDesignFacts&) const = default;
};
TwoOscDesignFacts two_osc_design_facts(const EngineDesign& design);

// Everything one render call reads of the controls and the circuit's
// character; the same for every voice of the design but the note's part.
struct TwoOscSettings {
  TwoOscDesignFacts facts;
  bool silent = true;
  bool level_mixer = false;  // else the balance mixer
  double level1 = 0.0;
  double level2 = 0.0;
  double pitch_factor = 1.0;  // bend, tuning, detune and octave, over the note's pitch
  bool glide = false;
  bool digital = false;
  double path_mix = 0.0;
  double steps = 1.0;  // the quantiser's levels per polarity, 2^(bits - 1)
  double chorus_level = 0.0;
  double ratio = 1.0;  // oscillator 2 over oscillator 1
  double drive = 0.0;
  double drive_gain = 1.0;
  std::int64_t lfo_shape = 0;
  bool band_pass = false;
  double env_sign = 1.0;
  bool sync = false;
  std::uint64_t wave1 = 0;
  std::uint64_t wave2 = 0;
  double width1 = 0.5;
  double width2 = 0.5;
  double key_track = 0.0;
  double cutoff_hz = 20.0;  // before the key factor
  double q = 0.70710678;
  double morph = 0.0;
  double env_depth = 0.0;  // octaves at full envelope
  double gain = 0.0;
  double lfo_rate = 0.0;   // Hz
  double lfo_depth = 0.0;
  double lfo_delay = 0.0;  // seconds
  double filter_lfo = 0.0;

  bool operator==(const TwoOscSettings&) const = default;
};

struct TwoOscVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::TwoOsc;
  TwoOscVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  TwoOscDesignFacts facts;
  FallbackControlSlots<kTwoOscControlCount> controls;
};

// The bound form, for the audio thread: allocates nothing.
TwoOscSettings two_osc_settings(const TwoOscVoiceBinding& binding, const TrimmedSlots& values,
                                const CircuitCharacter& character);
// The same from the design and the values in force (effective_values of
// the overrides), for tests and tools.
TwoOscSettings two_osc_settings(const EngineDesign& design, const ControlValues& values,
                                const CircuitCharacter& character);

// The filter memory and the chorus line, sized for the voice's rate.
class TwoOscState final : public ModelVoiceStateOf<TwoOscState, VoiceModel::TwoOsc> {
 public:
  explicit TwoOscState(double rate);
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  VoiceSvf svf;
  ChorusModesLine chorus;
};

std::unique_ptr<ModelVoiceState> two_osc_state_new(const GenericVoiceBinding& binding, double rate);

// Its entry in the one list of the voice models.
VoiceModelEntry two_osc_voice_model();

}  // namespace engine
