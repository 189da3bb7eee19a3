#pragma once
// The Clav's voice, played on the engine's generic voice list: 24 sine
// partials at 1 to 24 times the note's pitch, each with its level and start
// phase, shaped as a whole by a tilt, an odd/even balance and the key's
// pressure, scaled by the velocity and the voice's amplitude envelope.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

inline constexpr std::size_t kClavPartialCount = 24;
using ClavPartialArray = std::array<double, kClavPartialCount>;

// The partials as the controls set them, partial 1 first.
struct ClavPartials {
  ClavPartialArray levels{};  // 0..1, from percent
  ClavPartialArray phases{};  // cycles in [0, 1), from degrees
};

// Everything the render reads of the controls, once per call; the values
// in their controls' own units (percent, cents, decibels, seconds).
struct ClavSettings {
  ClavPartials partials;
  double tilt = 0.0;
  double odd_even = 0.0;
  double velocity_sens = 0.0;
  double pressure_sens = 0.0;
  double pressure_in = 0.0;
  double detune = 0.0;
  double out_volume = 0.0;
  double sustain = 0.0;
  double release = 0.0;
};

// The Clav's slots, found once per design.
struct ClavVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Clav;
  ClavVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::array<std::optional<std::size_t>, kClavPartialCount> level_slots{};
  std::array<std::optional<std::size_t>, kClavPartialCount> phase_slots{};
  std::optional<std::size_t> tilt, odd_even, velocity_sens, pressure_sens, pressure_in, detune,
      out_volume, sustain, release;
  bool no_oscillator = true;  // the feature "oscillator" is not on: every call is silent
};

// The settings from the bound slots (the audio thread's form) and from the
// design and the values in force (effective_values; tests and tools).
ClavSettings clav_settings(const ClavVoiceBinding& binding, const TrimmedSlots& values);
ClavSettings clav_settings(const EngineDesign& design, const ControlValues& values);
ClavPartials clav_partials(const EngineDesign& design, const ControlValues& values);

// Whether the voice is silent: no oscillator, the volume at -59.999 dB or
// below, or no partial above 0.
bool clav_silence_note(bool no_oscillator, const ClavSettings& settings);
bool clav_silence_note(const EngineDesign& design, const ControlValues& values);

// Each partial's amplitude for the pitch `hz` at `rate`: 0 above 0.45 x rate.
ClavPartialArray clav_amplitudes(const ClavSettings& settings, double hz, double rate);
// The gain of the summed partials: the velocity through its sensitivity,
// the output volume, and a sum of amplitudes above 1 divided down to 1.
double clav_output_gain(const ClavSettings& settings, double velocity, double amplitude_sum);

// The Clav's part of a voice: the running phase of each partial.
class ClavState final : public ModelVoiceStateOf<ClavState, VoiceModel::Clav> {
 public:
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  ClavPartialArray partial_phase{};  // cycles in [0, 1)
};

// Its entry in the one list of the voice models.
VoiceModelEntry clav_voice_model();

}  // namespace engine
