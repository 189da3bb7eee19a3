#pragma once
// The Pilot's voice, played on the engine's generic voice list: three
// oscillators with octave switches, five waves, fine tune, keyboard switch
// and hard sync to oscillator 1, noise and the external input (the voice's
// own output through a soft clipper) into a mixer, an optional 12 dB
// high-pass and 24 dB low-pass, then the amplifier. One LFO drives two
// buses (the LFO row and the wheel row) and an XY pad adds a third, each
// routed to pitch, cutoff and pulse width; a tuning switch replaces the
// output with a 440 Hz sine.
//
// A legato note moves the sounding voice (pilot_legato_retarget, with the
// voices): it sets `gliding` with a `glide_step` of 0 when the design
// glides, and the next render call turns that request into the glide from
// where the pitch stands, under the render's values.
//
// The controls are read once per call into a PilotValues record, from the
// slots bound once per design or from the design and a map of overrides;
// both give the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/generic/voice/mini.h"
#include "engine/src/parts/ageing.h"

namespace engine {

struct DesignRender;
struct GenericVoice;

// Each oscillator's six controls, oscillator 1's first; then the rest.
inline constexpr std::size_t kPilotOscRows = 6;
enum class PilotControl : std::uint8_t {
  Osc1Octave,
  Osc1Wave,
  Osc1Tune,
  Osc1Key,
  MixOsc1,
  MixOsc1On,
  Osc2Octave = Osc1Octave + kPilotOscRows,
  Osc3Octave = Osc2Octave + kPilotOscRows,
  Osc2Sync = Osc3Octave + kPilotOscRows,
  Osc3Sync,
  MixNoiseOn,
  NoiseLevel,
  MixExtOn,
  ExtPatch,
  MixExt,
  FilterHpOn,
  FilterLpOn,
  FilterLink,
  Cutoff,
  FilterKeyTrack,
  Resonance,
  EnvMod,
  FilterSpace,
  Volume,
  LfoRate,
  LfoWave,
  LfoDepth,
  ModWheel,
  ModAmount,
  PadX,
  PadXAmount,
  PadY,
  PadYAmount,
  BusLfoPitch,
  BusLfoFilter,
  BusLfoWave,
  BusWheelPitch,
  BusWheelFilter,
  BusWheelWave,
  BusPadPitch,
  BusPadFilter,
  BusPadWave,
  TuningTone,
  Bend,
  BendPitchDepth,
  Tuning,
  Porta,
  Glide,
  Count,
};
inline constexpr std::size_t kPilotControlCount = static_cast<std::size_t>(PilotControl::Count);

// The control names, in PilotControl order.
inline constexpr std::array<std::string_view, kPilotControlCount> kPilotControlNames{
    "osc1_octave", "osc1_wave", "osc1_tune", "osc1_key", "mix_osc1", "mix_osc1_on",
    "osc2_octave", "osc2_wave", "osc2_tune", "osc2_key", "mix_osc2", "mix_osc2_on",
    "osc3_octave", "osc3_wave", "osc3_tune", "osc3_key", "mix_osc3", "mix_osc3_on",
    "osc2_sync", "osc3_sync", "mix_noise_on", "noise_level", "mix_ext_on", "ext_patch",
    "mix_ext", "filter_hp_on", "filter_lp_on", "filter_link", "cutoff", "filter_key_track",
    "resonance", "env_mod", "filter_space", "volume", "lfo_rate", "lfo_wave", "lfo_depth",
    "mod_wheel", "mod_amount", "pad_x", "pad_x_amount", "pad_y", "pad_y_amount",
    "bus_lfo_pitch", "bus_lfo_filter", "bus_lfo_wave", "bus_wheel_pitch", "bus_wheel_filter",
    "bus_wheel_wave", "bus_pad_pitch", "bus_pad_filter", "bus_pad_wave", "tuning_tone", "bend",
    "bend_pitch_depth", "tuning", "porta", "glide"};

// The values as `control_value` reads them (a control the design lacks
// reads 0), in PilotControl order.
struct PilotValues {
  std::array<double, kPilotControlCount> read{};

  double operator[](PilotControl control) const { return read[static_cast<std::size_t>(control)]; }
  // Row `row` (0 octave to 5 level switch) of oscillator `osc` (0 to 2).
  double osc(std::size_t osc, std::size_t row) const { return read[osc * kPilotOscRows + row]; }
  bool operator==(const PilotValues&) const = default;
};

// What the Pilot's render reads of its design, found once per design.
struct PilotVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Pilot;
  PilotVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  MiniSlots<kPilotControlCount> slots;
  MiniKnobTapers tapers;
  bool no_oscillator = false;  // the design has no oscillator: every call is silent
};

PilotValues pilot_values(const PilotVoiceBinding& binding, const TrimmedSlots& values);
// effective_values of the design and `overrides`, read by name.
PilotValues pilot_values(const EngineDesign& design, const ControlValues& overrides);

// One row of the waveform table: the wave number (0 saw, 1 pulse, 2
// triangle), the pulse width and whether the wave buses move it.
struct PilotWaveRow {
  std::uint64_t wave = 0;
  double width = 0.5;
  bool modulated = false;
};
// The row of a wave control, rounded and held to 0..4.
PilotWaveRow pilot_wave_row(double position);
// The width an oscillator plays with the wave buses' modulation `g`.
double pilot_pulse_width(const PilotWaveRow& row, double g);

struct PilotOscSettings {
  double ratio = 1.0;  // octave x tune; the key factor is the voice's
  bool keyed = true;   // follows the key (else held at note 60)
  PilotWaveRow row;
  double level = 0.0;  // m_N
};

// What one call holds for every frame, from the values, the character and
// the voice's rate.
struct PilotSettings {
  bool silent = true;
  bool porta = false;
  double glide_seconds = 0.0;
  double pitch_factor = 1.0;  // bend, tuning and the circuit's cents
  std::array<PilotOscSettings, 3> oscs{};
  bool sync2 = false;
  bool sync3 = false;
  double noise = 0.0;     // mn
  double external = 0.0;  // e
  double mixer_norm = 1.0;
  bool high_pass = false;
  bool low_pass = false;
  bool link = false;
  double cutoff_hz = 0.0;  // fc0
  double key_track = 0.0;
  double resonance = 0.0;
  double env_octaves = 0.0;
  double space = 1.0;  // the high-pass corner against the cutoff
  double volume = 0.0;
  double lfo_step = 0.0;  // cycles per sample
  std::uint64_t lfo_wave = 0;
  double lfo_amount = 0.0;    // a_l
  double wheel_amount = 0.0;  // a_w
  double lfo_pitch = 0.0, lfo_filter = 0.0, lfo_width = 0.0;        // routes, 0 or 1
  double wheel_pitch = 0.0, wheel_filter = 0.0, wheel_width = 0.0;  // routes, 0 or 1
  double pad_pitch = 0.0;   // cents
  double pad_filter = 0.0;  // octaves
  double pad_width = 0.0;
  bool tone = false;
};

// Whether the design and the values leave the voice silent: no oscillator,
// or every source out and the tuning tone off.
bool pilot_silence_note(bool no_oscillator, const PilotValues& values);

PilotSettings pilot_settings(const PilotValues& values, const MiniKnobTapers& tapers,
                             const CircuitCharacter& character, bool no_oscillator, double rate);

// The Pilot's own part of a voice.
class PilotVoiceState final : public ModelVoiceStateOf<PilotVoiceState, VoiceModel::Pilot> {
 public:
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  double lfo_held = 0.0;  // the sample-and-hold level, -1..1
  double tone_phase = 0.0;
  double last_out = 0.0;  // the last output sample, fed back through the external input
  std::uint32_t lfo_rng = 0;
  VoiceSvf high_pass;  // the high-pass's two integrators
};

// The sample-and-hold's generator and level at note-on for a note index.
std::pair<std::uint32_t, double> pilot_lfo_seed(std::uint32_t index);

std::unique_ptr<ModelVoiceState> pilot_state_new(const GenericVoiceBinding& binding, double rate);

// Renders `out.size()` frames of the voice; a voice without its
// PilotVoiceState renders zeros and is left unchanged.
std::size_t pilot_voice_render(const DesignRender& render, GenericVoice& voice,
                               std::span<float> out, std::span<float> right);

// Its entry in the one list of the voice models.
VoiceModelEntry pilot_voice_model();

}  // namespace engine
