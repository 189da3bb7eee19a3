#pragma once
// The Strap's one voice: saw, pulse, sub-oscillator and noise into a
// one-pole high-pass, a 24 dB low-pass and the amplifier, with one
// envelope and an LFO that is also the clock of the arpeggiator and the
// step sequencer. The render writes into the caller's span and can stop
// right after a clock edge so that the model steps its clock there.
//
// The controls are read once per call into a StrapValues record, either
// from the slots bound once per design (the audio thread) or from the
// design and a map of overrides (tests and tools); both give the same
// record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {

// Every control the Strap's voice and its note handling read.
enum class StrapControl : std::uint8_t {
  Sustain,
  Release,
  Attack,
  Decay,
  Tuning,
  Bend,
  BendPitchDepth,
  VcoRange,
  Transpose,
  ReferencePitch,
  SawLevel,
  PulseLevel,
  SubLevel,
  NoiseLevel,
  SubMode,
  PulseWidth,
  PwSource,
  LfoRate,
  LfoWave,
  LfoPitch,
  LfoCutoff,
  EnvTrigger,
  VcaMode,
  HpfCut,
  VcfCut,
  Resonance,
  EnvMod,
  FilterKey,
  Volume,
  Hold,
  ArpMode,
  SeqRun,
  SeqLoad,
  SeqSteps,
  Glide,
  GlideMode,
  Count,
};
inline constexpr std::size_t kStrapControlCount = static_cast<std::size_t>(StrapControl::Count);

// The control names, in StrapControl order.
inline constexpr std::array<std::string_view, kStrapControlCount> kStrapControlNames{
    "sustain",    "release",     "attack",      "decay",      "tuning",       "bend",
    "bend_pitch_depth", "vco_range", "transpose", "reference_pitch", "saw_level", "pulse_level",
    "sub_level",  "noise_level", "sub_mode",    "pulse_width", "pw_source",   "lfo_rate",
    "lfo_wave",   "lfo_pitch",   "lfo_cutoff",  "env_trigger", "vca_mode",    "hpf_cut",
    "vcf_cut",    "resonance",   "env_mod",     "filter_key", "volume",       "hold",
    "arp_mode",   "seq_run",     "seq_load",    "seq_steps",  "glide",        "glide_mode"};

// The values as `control_value` reads them (a control the design lacks
// reads 0), in StrapControl order.
struct StrapValues {
  std::array<double, kStrapControlCount> read{};

  double operator[](StrapControl control) const { return read[static_cast<std::size_t>(control)]; }
  bool operator==(const StrapValues&) const = default;
};

// The four VCO range positions, then the three transpose positions.
using StrapOctaves = std::array<double, 7>;

// What the voice reads of its design, found once per design.
struct StrapVoiceBinding {
  StrapVoiceBinding() = default;
  StrapVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  std::array<std::optional<std::size_t>, kStrapControlCount> slots{};
  std::uint8_t resonance_taper = kNoTaper;
  std::uint8_t env_mod_taper = kNoTaper;
  // "vcf_cut"'s min and max, when the design has the control.
  std::optional<std::pair<double, double>> vcf_range;
  bool no_oscillator = false;
  StrapOctaves octaves{};
};

StrapValues strap_values(const StrapVoiceBinding& binding, const TrimmedSlots& values);
// The design's trimmed values with `overrides` laid over them.
StrapValues strap_values(const EngineDesign& design, const ControlValues& overrides);

// The seven octave offsets of the range and transpose positions.
StrapOctaves strap_range_octaves(const EngineDesign& design);

// A knob through the design's taper code for it (kNoTaper: unchanged), then
// through the character's trim of `name` when it has one.
double strap_knob(std::uint8_t taper, const CircuitCharacter& character, std::string_view name,
                  double value);

// The low-pass cutoff in Hz before modulation.
double strap_cutoff(const StrapVoiceBinding& binding, const CircuitCharacter& character,
                    const StrapValues& values);
// Whether the design or the settings leave nothing to hear.
bool strap_silence_note(const StrapVoiceBinding& binding, const StrapValues& values);
// The pitch of `note` in Hz, without the circuit's detune.
double strap_note_pitch(const StrapValues& values, const StrapOctaves& octaves, double note);
// The amplifier envelope at note start, in its attack from level 0.
VoiceEnvelope strap_envelope(const StrapValues& values, const CircuitCharacter& character,
                             double sample_rate);

// The pulse width from its base (held to 0..0.5 by the caller), the
// "pw_source" position (0 LFO, 1 manual, 2 envelope), the LFO value and the
// envelope level: a width past 0.5 mirrors, then it is held to 0.02..0.5.
double strap_pulse_width(double base, std::size_t source, double lfo, double envelope);
// The sub-oscillator's naive level for an oscillator cycle count: a square
// one octave down (mode 0), two octaves down (1), or high for one cycle in
// four at -1/3 otherwise (2).
double strap_sub_value(std::size_t mode, std::uint64_t cycle);

// What the LFO did at a render's last sample.
enum class StrapClockEdge : std::uint8_t { Cycle = 0, Half = 1, None = 2 };

struct StrapRenderEnd {
  std::size_t frames = 0;
  StrapClockEdge edge = StrapClockEdge::None;
};

// Renders up to `out.size()` frames of `voice` into `out`. With `stop_at_edge`
// the render ends right after the first sample at which the LFO completes a
// cycle or passes its middle, and reports that edge; without it every frame
// is written and the edge is None. A voice without its Strap state renders
// zeros and is left as it is.
StrapRenderEnd strap_voice_render(const StrapVoiceBinding& binding, const StrapValues& values,
                                  const CircuitCharacter& character, GenericVoice& voice,
                                  std::span<float> out, bool stop_at_edge);

// The same read from a design and a map of overrides, for tests and tools:
// binds and allocates.
std::pair<std::vector<float>, StrapClockEdge> strap_voice_render(
    const EngineDesign& design, GenericVoice& voice, std::size_t frames,
    const ControlValues& overrides, bool stop_at_edge,
    const CircuitCharacter& character = neutral_character());

// The voice render as the design render plays it (the stop flag clear),
// bound through the design's generic binding.
std::size_t strap_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> right);

}  // namespace engine
