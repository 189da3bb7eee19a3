#pragma once
// What the engine, the voice models and the model selection ask of an
// instantiated design: which model class it is, the pitch of a note, the
// values in force and the cutoff they give. None fails and none changes the
// design.
//
// Each value query comes in two forms: on a name-keyed map, for callers off
// the audio thread, and on the value slots bound once per design, which the
// note and render paths read without allocating.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/copy_pitch.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/kit_voice_values.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// 440 Hz at note 69, twelve notes an octave; a Strap design tunes to its
// trimmed "reference_pitch" control (not to any caller's values), a Copy
// design plays its drum voices' own pitches (copy_pitch.h).
// None when the design has an oscillator; else why its render is silent,
// quoting the note of its first "oscillator" feature.
std::optional<std::string> no_oscillator_note(std::span<const DesignFeature> features);

double note_frequency(const EngineDesign& design, double note);

// 69 for the Strap, 45 for the Pin, else the note of the "reference_pitch"
// control's default (minus infinity when the design has no such control).
double reference_note(const EngineDesign& design);

// 2 to the rounded "octave" control; 1 without one.
double octave_factor(const EngineDesign& design, const ControlValues& values);
// The same from the bound slot of the design's "octave" control, if any.
double octave_factor(const TrimmedSlots& values, std::optional<std::size_t> octave_slot);

// Whether a new note glides: with "glide_legato" on only when played legato.
bool legato_glide(const EngineDesign& design, bool legato, const ControlValues& values);

// An "articulator_mode" control that rounds to 0 or less.
bool articulator_mode_first(const EngineDesign& design, const ControlValues& values);

// The trimmed stored values, the overrides over them, then the Console's and
// the Dust's selected voice.
ControlValues effective_values(const EngineDesign& design, const ControlValues& overrides);

// The same values in force kept in the slots: after the stored values
// changed (all of them when `key` is empty), the changed slot is read again
// and the kit step rewrites its entries in place.
void refresh_effective_values(const EngineDesign& design, const KitVoiceSlots& kits,
                              TrimmedSlots& values, std::string_view key = {});

// The "cutoff" control through its pot taper and the knob's calibration,
// as 20 Hz to 16 kHz.
double cutoff_setting(const EngineDesign& design, const KnobCalibration* trims,
                      const ControlValues& values);
double cutoff_setting(const EngineDesign& design, const KnobCalibration* trims,
                      const TrimmedSlots& values);

// Some key's slug starts the slug of the block's name or of its id.
bool block_matches_keys(std::span<const std::string_view> keys, const ModelBlock& block);

// The controls and design tests the voice routines read, found once per
// design: the routines run per note and per block.
struct VoiceBinding {
  VoiceBinding() = default;
  VoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  bool strap = false;   // tunes to its "reference_pitch" control
  bool titan = false;   // the Titan's four blocks
  bool triple = false;  // the feature "triple"
  std::optional<std::size_t> hold;
  std::optional<std::size_t> porta;
  std::optional<std::size_t> glide;
  std::optional<std::size_t> glide_legato;
  std::optional<std::size_t> articulator_mode;
  std::optional<std::size_t> voice_mode;
  std::optional<std::size_t> legato;
  std::optional<std::size_t> reference_pitch;
  CopyPitchBinding copy;
};

double note_frequency(const VoiceBinding& bound, const TrimmedSlots& values, double note);
bool legato_glide(const VoiceBinding& bound, const TrimmedSlots& values, bool legato);
bool articulator_mode_first(const VoiceBinding& bound, const TrimmedSlots& values);

}  // namespace engine
