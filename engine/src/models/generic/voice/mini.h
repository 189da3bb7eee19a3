#pragma once
// The Mini's voice, played on the engine's generic voice list: three
// oscillators with octave switches and six waves, white noise and the
// external input (the headphone output, one frame late, while the rear
// cable is patched) into a mixer, the 24 dB low-pass moved by the filter
// contour, the keyboard and the modulation bus, then the loudness contour.
//
// The controls are read once per call into a MiniValues record, from the
// slots bound once per design (the audio thread) or from the design and a
// map of overrides (tests and tools); both give the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/parts/ageing.h"

namespace engine {

struct DesignRender;
struct GenericVoice;

// Every control the Mini's render reads.
enum class MiniControl : std::uint8_t {
  MainOn,
  MixOsc1,
  MixOsc2,
  MixOsc3,
  MixOsc1On,
  MixOsc2On,
  MixOsc3On,
  MixNoiseOn,
  NoiseLevel,
  MixExtOn,
  ExtPatch,
  MixExt,
  Phones,
  Sustain,
  Decay,
  Envelope2Sustain,
  Envelope2Decay,
  Bend,
  BendPitchDepth,
  Tuning,
  Porta,
  Osc1Octave,
  Osc2Octave,
  Osc3Octave,
  Osc1Wave,
  Osc2Wave,
  Osc3Wave,
  Osc2Tune,
  Osc3Tune,
  Osc3Key,
  Cutoff,
  Resonance,
  EnvMod,
  FilterKbd1,
  FilterKbd2,
  Volume,
  ModMix,
  ModWheel,
  OscModOn,
  FilterModOn,
  Count,
};
inline constexpr std::size_t kMiniControlCount = static_cast<std::size_t>(MiniControl::Count);

// The control names, in MiniControl order.
inline constexpr std::array<std::string_view, kMiniControlCount> kMiniControlNames{
    "main_on",     "mix_osc1",      "mix_osc2",    "mix_osc3",     "mix_osc1_on",
    "mix_osc2_on", "mix_osc3_on",   "mix_noise_on", "noise_level", "mix_ext_on",
    "ext_patch",   "mix_ext",       "phones",      "sustain",      "decay",
    "envelope2_sustain", "envelope2_decay", "bend", "bend_pitch_depth", "tuning",
    "porta",       "osc1_octave",   "osc2_octave", "osc3_octave",  "osc1_wave",
    "osc2_wave",   "osc3_wave",     "osc2_tune",   "osc3_tune",    "osc3_key",
    "cutoff",      "resonance",     "env_mod",     "filter_kbd_1", "filter_kbd_2",
    "volume",      "mod_mix",       "mod_wheel",   "osc_mod_on",   "filter_mod_on"};

// The values as `control_value` reads them (a control the design lacks
// reads 0), in MiniControl order.
struct MiniValues {
  std::array<double, kMiniControlCount> read{};

  double operator[](MiniControl control) const { return read[static_cast<std::size_t>(control)]; }
  bool operator==(const MiniValues&) const = default;
};

// The pot tapers of the three knobs the render reads through them.
struct MiniKnobTapers {
  std::uint8_t cutoff = kNoTaper;
  std::uint8_t resonance = kNoTaper;
  std::uint8_t env_mod = kNoTaper;
};
MiniKnobTapers mini_knob_tapers(const EngineDesign& design);

// The slots of a list of control names, bound once per design, and the
// values they hold as `control_value` reads them (0 for a control the
// design lacks).
template <std::size_t N>
struct MiniSlots {
  std::array<std::optional<std::size_t>, N> slots{};

  MiniSlots(const std::array<std::string_view, N>& names, const TrimmedSlots& values) {
    for (std::size_t k = 0; k < N; ++k) slots[k] = values.slot(names[k]);
  }
  std::array<double, N> read(const TrimmedSlots& values) const {
    std::array<double, N> read{};
    for (std::size_t k = 0; k < N; ++k) read[k] = values.value(slots[k]);
    return read;
  }
};

// The same values by name, under effective_values of the design and the
// overrides; builds a map, so tests and tools only.
template <std::size_t N>
std::array<double, N> mini_named_values(const EngineDesign& design,
                                        const std::array<std::string_view, N>& names,
                                        const ControlValues& overrides) {
  const ControlValues values = effective_values(design, overrides);
  std::array<double, N> read{};
  for (std::size_t k = 0; k < N; ++k) read[k] = control_value(design.controls, names[k], values);
  return read;
}

// A knob through the design's taper code for it (kNoTaper: unchanged), then
// through the character's trim of `name` when it has one. The Pilot reads
// its knobs the same way.
double mini_knob(std::uint8_t taper, const CircuitCharacter& character, std::string_view name,
                 double value);

// One sample of the 24 dB low-pass of `pair`, designed again only when the
// cutoff differs from `designed` (the cutoff of the coefficients the pair
// holds; NaN forces a design): the same samples as designing it at every
// sample, without its trigonometry while the cutoff stands.
double mini_held_lowpass_tick(VoiceBiquadPair& pair, double& designed, double x, double cutoff,
                         double resonance, double rate);
inline constexpr double kMiniNoDesignedCutoff = std::numeric_limits<double>::quiet_NaN();

// What a call reads of the circuit's character for every frame; `aged` is
// clear when none of it changes the sound, so the frames skip it.
struct MiniCharacterCall {
  double wobble_turn = 0.0;  // 2 pi x the wobble rate
  double wobble_cents = 0.0;
  double bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_length = 0.0;
  bool aged = false;
};
MiniCharacterCall mini_character_call(const CircuitCharacter& character);
// The wobble of the frequency `hz` at sample n.
void mini_wobble(const MiniCharacterCall& aged, std::uint64_t n, double rate, double& hz);
// The amplifier's output `y` of the signal `x` with the bleed past it, then
// the dropout at sample n.
double mini_aged_output(const MiniCharacterCall& aged, std::uint64_t n, double rate, double y,
                        double x);

// What the Mini's render reads of its design, found once per design.
struct MiniVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Mini;
  MiniVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  MiniSlots<kMiniControlCount> slots;
  MiniKnobTapers tapers;
  bool no_oscillator = false;  // the design has no oscillator: every call is silent
};

MiniValues mini_values(const MiniVoiceBinding& binding, const TrimmedSlots& values);
// effective_values of the design and `overrides`, read by name.
MiniValues mini_values(const EngineDesign& design, const ControlValues& overrides);

// What one call holds for every frame, from the values, the character and
// the voice's rate; the same for every voice but the key factor of
// oscillator 3, which the render applies per voice.
struct MiniSettings {
  bool silent = true;
  bool porta = false;
  std::array<double, 3> factors{1.0, 1.0, 1.0};  // octave x tune; oscillator 3's keyed
  bool osc3_keyed = true;                         // "osc3_key" on: oscillator 3 follows the key
  std::array<std::uint64_t, 3> waves{};           // polyblep_wave codes
  std::array<double, 3> levels{};                 // l1, l2, l3
  double noise = 0.0;                             // ln
  double external = 0.0;                          // le
  double phones = 0.0;                            // lp
  double mixer_norm = 1.0;                        // Nm
  double pitch_factor = 1.0;                      // bend, tuning and the circuit's cents
  double cutoff_hz = 0.0;
  double key_track = 0.0;     // kt, octaves per octave around note 60
  double resonance = 0.0;
  double env_octaves = 0.0;   // of the filter contour at full
  double volume = 0.0;
  double mod_mix = 0.0;       // m: oscillator 3 at 0, noise at 1
  double osc_amount = 0.0;
  double filter_amount = 0.0;
  double amp_sustain = 0.0;
  double amp_release = 0.0;   // samples
  double filter_sustain = 0.0;
  double filter_release = 0.0;
};

// Whether the design and the values leave the voice silent.
bool mini_silence_note(bool no_oscillator, const MiniValues& values);

MiniSettings mini_settings(const MiniValues& values, const MiniKnobTapers& tapers,
                           const CircuitCharacter& character, bool no_oscillator, double rate);

// The octave switch's factor: 2^(k - 3) for positions 1 to 5, six octaves
// under the note at 0; the position is rounded and held to 0..5.
double mini_octave_factor(double position);

// The binding of a model's entry: `Binding` built for the design.
template <class Binding>
std::shared_ptr<const ModelVoiceBinding> mini_bind(const EngineDesign& design, const TrimmedSlots& values) {
  return std::make_shared<Binding>(design, values);
}

// `out` filled with zeros and its length returned; with `clock` the voice's
// time runs on (a silent call), without it the voice is left as it was (a
// voice without its state).
std::size_t mini_zeros(GenericVoice& voice, std::span<float> out, bool clock);

// The Mini's own part of a voice: the phases of its three oscillators and
// the headphone output the patched cable carries back.
class MiniState final : public ModelVoiceStateOf<MiniState, VoiceModel::Mini> {
 public:
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  std::array<double, 3> osc_phase{};
  double phones_out = 0.0;
};

std::unique_ptr<ModelVoiceState> mini_state_new(const GenericVoiceBinding& binding, double rate);

// Renders `out.size()` frames of the voice; a voice without its MiniState
// renders zeros and is left unchanged.
std::size_t mini_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                              std::span<float> right);

// Its entry in the one list of the voice models.
VoiceModelEntry mini_voice_model();

}  // namespace engine
