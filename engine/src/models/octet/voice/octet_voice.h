#pragma once
// One voice of the Octet engine: its start for a note and a patch, and its
// render. A voice is the generic voice record with an OctetVoice in its
// `octet_state`; the Octet, the Horn and the Split sound through one voice
// here.
//
// The engine starts and renders voices from the settings and the patch it
// read once for the event or block (the slot forms), into the caller's
// spans, allocating nothing. The map forms read a design and a map of
// overrides, for tests and tools, and build what they return.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/models/octet/voice/octet_patch.h"
#include "engine/src/models/octet/voice/octet_settings.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The seeds of the two patches' random states.
inline constexpr std::uint32_t kOctetUpperSeed = 0x2545F491U;
inline constexpr std::uint32_t kOctetLowerSeed = 0xBB728D28U;

// Everything a render call reads beside the voice, read once per block by
// the caller. `note_hz` and `middle_c_hz` are the design's pitches of the
// voice's note and of note 60.
struct OctetVoiceCall {
  const OctetSettings& settings;
  const OctetPatchSettings& patch;
  const CircuitCharacter& character;
  bool no_oscillator = false;  // the design has no oscillator block
  double note_hz = 0.0;
  double middle_c_hz = 0.0;
};

// The envelope from its settings, its times scaled by the key-follow factor
// `scale`, at `rate`.
VoiceEnvelope octet_envelope(const OctetEnvelope& env, double scale, double rate);

// The voice's start for one note in place: on a voice that
// generic_voice_start (or generic_voice_with) has just set for the note,
// writes both envelopes, the amplifier's envelope choice and a fresh
// OctetVoice. Allocates nothing.
void octet_voice_start(GenericVoice& voice, const OctetPatchSettings& patch, double note,
                       double rate, std::uint8_t patch_index, double detune_cents,
                       std::uint64_t serial);

// Renders `out.size()` frames of the voice into `out`, each in [-1, 1]; a
// voice without an OctetVoice gives zeros and is left as it was.
void octet_voice_render(const OctetVoiceCall& call, GenericVoice& voice, std::span<float> out);

// The map forms. A rate that is not above 0 and finite reads as 44,100.
GenericVoice octet_voice_start(const EngineDesign& design, double note, double rate,
                               std::uint8_t patch_index, double detune_cents,
                               std::uint64_t serial, const ControlValues& overrides);
std::vector<float> octet_voice_render(const EngineDesign& design, GenericVoice& voice,
                                      std::size_t frames, const ControlValues& overrides,
                                      const CircuitCharacter& character = neutral_character());

// Pieces the Quint's voice shares with this one.
// The voice's random state advanced once; a value in [-1, 1).
double octet_voice_random(std::uint32_t& state);
// Held to [low, high] by the lower bound first, then the upper: bounds that
// cross (a rate below about 45 Hz puts the cutoff ceiling under the 20 Hz
// floor) give the upper one.
double octet_hold(double value, double low, double high);
// The envelopes' sustain levels and release times from the patch, the
// times scaled by the key-follow factors.
void octet_envelopes_follow(GenericVoice& voice, const OctetPatchSettings& patch, double env1_scale,
                            double env2_scale);
// The four-stage low-pass solved without a delay in its feedback, of
// resonance k at cutoff fc; the fourth stage's output, or the second's.
double octet_ladder(std::array<double, 4>& stages, double input, double fc, double rate, double k,
                    bool four_pole);
// The same at the prewarped g = tan(pi fc / rate), which a voice keeps
// while its cutoff stays the same; unless `exact`, g and the stage's tanh
// in their faster forms (fast_math.h).
double octet_ladder_g(double fc, double rate, bool exact);
double octet_ladder_at(std::array<double, 4>& stages, double input, double g, double k, bool four_pole,
                       bool exact);

// The circuit's vibrato on `hz` at sample `n`.
double octet_wobble(double hz, const CircuitCharacter& character, double n, double rate);
// One sample leaving the voice: the amplifier's bleed of `open` (the
// filter's output at full gain) added, the circuit's dropout and a silent
// voice's zero applied, counted when clipped and clamped.
float octet_voice_out(GenericVoice& voice, const CircuitCharacter& character, double sound, double open,
                      double n, bool silent);

// The patches a key plays (0 upper, 1 lower); for a Split key played by
// both, lower first. Writes into `out` (room for two) and returns the count.
std::size_t octet_patches_for_note(const OctetSettings& settings, double note,
                                   std::span<std::uint8_t, 2> out);

}  // namespace engine
