#pragma once
// The voices the engine allocates itself: the generic voice of designs that
// have no model of their own (also the Octet family's voice list and the
// voice a step pattern plays) and the voice of a modular design.
//
// Allocation, release, glide and the list operations work now. What the
// voices sound like belongs to the design binding: until it exists the
// renders are placeholders that give silence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/src/control.h"
#include "engine/src/design_modules.h"
#include "engine/src/design_queries.h"
#include "engine/src/engine_design.h"
#include "engine/src/trimmed_values.h"

namespace engine {

struct VoiceEnvelope {
  // Non-zero for an attack-decay-sustain-release envelope, zero for a
  // two-stage one; the release rule depends on it.
  std::uint64_t setting = 0;
  std::uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay and sustain, 3 release
  std::uint64_t clock = 0;  // samples in the stage
  double level = 0.0;
  double release_from = 0.0;
};

// An envelope's note-off: an attack-decay-sustain-release envelope goes from
// any stage but idle to release, starting at its level (at least 0); a
// two-stage envelope moves from attack to its second stage only.
void envelope_release(VoiceEnvelope& envelope);

// A unit attached to a voice that follows its retriggers (a glide or hold
// unit of the models).
struct VoiceUnit {
  bool held = false;
  bool glide = false;
  std::uint64_t retriggers = 0;
};

struct GenericVoice {
  double note = 0.0;
  double sample_rate = 44100.0;
  double target_hz = 0.0;
  double current_hz = 0.0;  // a following note glides from here
  double level = 1.0;       // the step level a pattern gives the voice
  bool gate = true;
  bool accent = false;
  bool gliding = false;
  double glide_step = 0.0;  // Hz per sample
  std::uint64_t glide_clock = 0;
  std::uint64_t glide_count = 0;
  VoiceEnvelope amp_env;
  VoiceEnvelope env2;
  bool env2_is_amp = false;  // the amplifier follows the second envelope
  std::optional<VoiceUnit> unit;
  std::optional<VoiceUnit> hold_unit;
};

// The level of the envelope that drives the voice's amplifier.
double voice_level(const GenericVoice& voice);

GenericVoice generic_voice(const VoiceBinding& bound, const TrimmedSlots& values, double note,
                           double sample_rate);

// Note-off of one voice. A voice whose hold unit the design's "hold" control
// keeps is only marked held.
void voice_release(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice);

// Starts a new voice's glide from `from_hz` when the design glides ("glide"
// above 0 and, when the design has one, "porta" on).
void set_voice_glide(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice,
                     double from_hz);

// The Titan design with "voice_mode" at 2 or more.
bool titan_voice_mode_poly(const VoiceBinding& bound, const TrimmedSlots& values);

// The feature "triple" with "legato" at 0.5 or more.
bool pilot_legato_on(const VoiceBinding& bound, const TrimmedSlots& values);
// Moves a sounding voice to `note` without retriggering it.
void pilot_legato_retarget(const VoiceBinding& bound, const TrimmedSlots& values,
                           GenericVoice& voice, double note);

// Stands in for the design binding's voice render until it exists: the
// voices are silent; `out` is filled with zeros.
void render_design_placeholder(GenericVoice& voice, std::span<float> out);

// Keeps the voices that are gated or still sound (level above 0.0001).
void generic_voices_prune(std::vector<GenericVoice>& voices);
void generic_voices_keep_gated(std::vector<GenericVoice>& voices);
void generic_voices_drop_note(std::vector<GenericVoice>& voices, double note);

struct ModularVoice {
  double note = 0.0;
  bool gate = true;
  bool held = false;  // the free-running patch voice: note-off and stealing pass it by
  std::optional<double> keyboard_pitch;
  bool bound = false;
  std::uint64_t bound_journal_length = 0;
  std::optional<std::uint64_t> sequencer_step;
  // The engine clock as given for the block.
  double beat = 0.0;
  double beats_per_sample = 0.0;
  bool running = false;
};

// Stands in for the modular instrument until it exists: a voice with a
// keyboard input at the note's pitch and no modules.
ModularVoice modular_voice_new_placeholder(const VoiceBinding& bound, const TrimmedSlots& values,
                                           double note, double sample_rate);
// Records the binding against the journal length; the patch settings come
// with the modular instrument.
void modular_voice_bind_placeholder(const EngineDesign& design, ModularVoice& voice);
// Silence: `out` filled with zeros.
void modular_voice_render_placeholder(ModularVoice& voice, std::span<float> out,
                                      const DesignModules& modules);

std::optional<double> modular_voice_pitch(const ModularVoice& voice);
void set_modular_voice_pitch(ModularVoice& voice, double pitch);

// Drops the voices that are neither gated nor held (they are silent).
void modular_voices_prune(std::vector<ModularVoice>& voices);
void modular_voices_keep_held(std::vector<ModularVoice>& voices);
void modular_voices_keep_gated_or_held(std::vector<ModularVoice>& voices);
// Drops the voices that are not held and play `note`.
void modular_voices_drop_note(std::vector<ModularVoice>& voices, double note);

}  // namespace engine
