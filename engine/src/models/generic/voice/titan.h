#pragma once
// The Titan's voice, played on the engine's generic voice list: two layers,
// each three copies of a saw/square oscillator with a pulse-width sweep, a
// sub-oscillator and a ring modulator, a resonant state-variable high-pass,
// a brilliance tilt, a driven four-stage low-pass and two envelopes of its
// own; vibrato, tremolo, touch, ribbon and bender shared by both layers.
//
// The controls are read once per call into a TitanSettings record, either
// from the slots bound once per design (the audio thread) or from the
// design and a map of overrides (tests and tools); both give the same
// record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

struct DesignRender;
struct GenericVoice;

// The controls of the whole voice, in the order of kTitanPanelNames.
enum class TitanPanel : std::uint8_t {
  Tuning,
  Octave,
  MixBal,
  LayerMode,
  VoiceMode,
  VibSpd,
  VibDepth,
  VibDly,
  TremSpd,
  TremDepth,
  RingFrq,
  RingLvl,
  RingEnv,
  SubLvl,
  SubOct,
  TouchOn,
  TouchAmt,
  TouchPit,
  TouchBrl,
  TouchLvl,
  BendOn,
  Bend,
  BendPitchDepth,
  BendFilterDepth,
  StickCut,
  Ribbon,
  Volume,
  Count,
};
inline constexpr std::size_t kTitanPanelCount = static_cast<std::size_t>(TitanPanel::Count);
inline constexpr std::array<std::string_view, kTitanPanelCount> kTitanPanelNames{
    "tuning",    "octave",   "mix_bal",   "layer_mode", "voice_mode",       "vib_spd",
    "vib_depth", "vib_dly",  "trem_spd",  "trem_depth", "ring_frq",         "ring_lvl",
    "ring_env",  "sub_lvl",  "sub_oct",   "touch_on",   "touch_amt",        "touch_pit",
    "touch_brl", "touch_lvl", "bend_on",  "bend",       "bend_pitch_depth", "bend_filter_depth",
    "stick_cut", "ribbon",   "volume"};

// The suffixes of one layer's controls ("l1_" or "l2_" before each).
inline constexpr std::size_t kTitanLayerControlCount = 27;
inline constexpr std::array<std::string_view, kTitanLayerControlCount> kTitanLayerSuffixes{
    "saw",     "sqr",     "pwm",     "sub",     "vib",     "trm",     "rng",
    "bnd",     "pw",      "pwm_depth", "det",   "brill",   "hpf_cut", "hpf_res",
    "lpf_cut", "lpf_res", "vcf_il",  "vcf_al",  "vcf_atk", "vcf_dec", "vcf_rel",
    "amp_il",  "amp_al",  "amp_atk", "amp_dec", "amp_rel", "level"};

// What the render reads of the design, found once per design.
struct TitanVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Titan;
  TitanVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::array<std::optional<std::size_t>, kTitanPanelCount> panel{};
  std::array<std::array<std::optional<std::size_t>, kTitanLayerControlCount>, 2> layers{};
};

// Everything one call reads of the controls, mapped; the layers' `gain` is
// the layer's weight in the mix, 0 for a layer that does not sound.
struct TitanSettings {
  std::array<TitanLayerSettings, 2> layers{};
  double tuning_cents = 0.0;
  double octave = 0.0;  // whole octaves
  double unison_floor = 0.0;
  double vib_hz = 0.0;
  double vib_depth = 0.0;  // semitones
  double vib_delay = 0.0;  // seconds
  double trem_hz = 0.0;
  double trem_depth = 0.0;
  double ring_hz = 0.0;
  double ring_amount = 0.0;
  double ring_decay = 0.0;  // the knob, 0..1; the factor per frame needs the rate
  double sub_amplitude = 0.0;
  double sub_divisor = 2.0;
  double kick = 0.0;        // semitones, before the touch envelope
  double brilliance = 0.0;  // the touch's offset b
  double touch_level = 1.0;
  double bend_pitch = 0.0;   // semitones
  double bend_cutoff = 0.0;  // octaves
  double ribbon = 0.0;       // semitones
  double volume = 0.0;
};

// For a voice of `note` struck with `strike` (0 to 1; the voice's
// velocity_scale, 1 for every voice as nothing measures it yet).
TitanSettings titan_settings(const TitanVoiceBinding& binding, const TrimmedSlots& values,
                             double note, double strike);
// The same from the design's values in force under `overrides`; allocates.
TitanSettings titan_settings(const EngineDesign& design, const ControlValues& overrides,
                             double note, double strike);

// A layer's copies of its oscillator, centre, up and down: frequency
// ratios and levels; `count` is 1 when the outer two are silent.
struct TitanCopies {
  std::array<double, 3> ratio{1.0, 1.0, 1.0};
  std::array<double, 3> level{1.0, 0.0, 0.0};
  std::size_t count = 1;
};
TitanCopies titan_copies(double det, double unison_floor);

// The release time constant (in samples) of the voice's own envelope, which
// keeps a released voice listed until both layers have died away.
double titan_hold_release(const TitanSettings& settings, double rate);

// One layer's memories.
struct TitanLayerState {
  std::array<double, 4> ladder{};
  double hp_low = 0.0;
  double hp_band = 0.0;
  double filter_env = 0.0;
  std::uint8_t filter_stage = 0;  // 0 attack, 1 decay, 2 release
  double amp_level = 0.0;
  std::uint8_t amp_stage = 0;
  std::array<double, 3> osc_phase{};  // centre, up, down
  double sub_phase = 0.0;
  double pwm_phase = 0.0;
  double ring_phase = 0.0;
  double tilt_low = 0.0;

  bool operator==(const TitanLayerState&) const = default;
};

class TitanState final : public ModelVoiceStateOf<TitanState, VoiceModel::Titan> {
 public:
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;

  std::array<TitanLayerState, 2> layers{};
  double vib_phase = 0.0;
  double trem_phase = 0.0;
  double ring_env = 1.0;
  double touch_env = 1.0;
  bool initialised = false;  // the layer envelopes stand at their initial levels
};

std::unique_ptr<ModelVoiceState> titan_state_new(const GenericVoiceBinding& binding, double rate);

// Renders `out.size()` frames of `voice` under the call's settings, its
// note sounding at `note_hz` before the tuning and the keyboard range; a
// voice without its Titan state renders zeros and is left unchanged.
void titan_voice_render(const TitanSettings& settings, GenericVoice& voice, double note_hz,
                        std::span<float> out);

// The render as the design render plays it.
std::size_t titan_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> right);

// Its entry in the one list of the voice models.
VoiceModelEntry titan_voice_model();

}  // namespace engine
