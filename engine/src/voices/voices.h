#pragma once
// The voices the engine allocates itself: the generic voice of designs that
// have no model of their own (also the Octet family's voice list and the
// voice a step pattern plays) and the voice of a modular design.
//
// The generic voice is built whole, with the states of the model its design
// plays, when the engine sets up (the pool of EngineCore); a note resets one
// in place, so the audio thread never builds one. Its render is in
// render_design.h, the list operations in voice_lists.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/dsp/reverb.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voice_dsp.h"

namespace engine {

struct WaveState;  // engine/src/voices/wave.h, which includes this header
class WaveLibrary;

// One envelope generator of a voice; times in samples. A time constant of
// t seconds is t x rate / ln 10, so a stage covers nine tenths of its way in
// t seconds; a constant of 0 ends its stage at once.
struct VoiceEnvelope {
  // The release time constant; absent for an envelope without a release,
  // which holds its sustain after note-off.
  std::optional<double> release;
  std::uint64_t counter = 0;  // samples in the current stage
  double level = 0.0;
  std::uint64_t attack = 0;  // attack length
  double decay = 0.0;        // decay time constant
  double sustain = 0.0;
  double release_from = 0.0;
  double attack_from = 0.0;
  std::uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay (holding at sustain), 3 release
};

inline constexpr std::uint8_t kStageIdle = 0;
inline constexpr std::uint8_t kStageAttack = 1;
inline constexpr std::uint8_t kStageDecay = 2;
inline constexpr std::uint8_t kStageRelease = 3;

// Advances the envelope by one sample and returns its level. A stage code
// out of the four leaves the envelope as it is.
double envelope_tick(VoiceEnvelope& envelope);

// An envelope's note-off: one with a release goes from any stage but idle to
// release from its level (at least 0); one without moves from attack to
// decay only.
void envelope_release(VoiceEnvelope& envelope);

// The envelope `ticks` samples on: what as many envelope_tick calls leave,
// to the bit, for a render that reads none of the levels between. Each
// stage's level is a function of its counter alone, so only the last one
// is worked out.
void envelope_advance(VoiceEnvelope& envelope, std::uint64_t ticks);

// Whether the envelope is in its decay and every tick from here on gives
// its sustain, to the bit: the decay's term (1 - s) e^-n/d only falls as n
// grows, so once its largest value ahead, taken a little above the
// library's e^-n/d (within an ulp of the true one), rounds away against s,
// every later one does too.
bool envelope_settled(const VoiceEnvelope& envelope);

// The states of the models whose records the voice layer holds itself.

// The Strap's oscillator, sub-oscillator count, LFO clock and smoothing
// (engine/src/models/strap/voice). Every voice starts from the same LFO
// seed, so every voice draws the same random levels.
struct StrapVoiceState {
  std::array<double, 4> range_octaves{};  // each VCO range position
  std::array<double, 3> transpose_octaves{};  // each transpose position
  double osc_phase = 0.0;
  std::uint64_t cycles = 4;  // completed oscillator cycles, which the sub divides
  double lfo_phase = 0.0;  // the LFO's and the clock's
  double lfo_random = 0.0;  // the level drawn at the last LFO cycle
  double gate_level = 0.0;  // the gate smoothed over 2 ms
  double hpf_state = 0.0;  // the high-pass's memory
  double peak = 0.0;  // the last render call's largest magnitude, at most 1
  std::uint32_t lfo_rng = 0x1F2E3D4C;

  bool operator==(const StrapVoiceState&) const = default;
};

// One voice of the Octet engine (the Octet, Horn, Split and Quint): its
// oscillators, LFO, noise and filter memories and its own random state.
struct OctetVoice {
  double note = 0.0;
  double detune_cents = 0.0;  // its place in a unison stack
  std::uint64_t serial = 0;   // its age order in the engine
  double osc1_phase = 0.0;
  double osc2_phase = 0.0;
  double sub_phase = 0.0;
  double osc2_out = 0.0;  // oscillator 2's last sample, the cross-modulation source
  double lfo_phase = 0.0;
  double lfo_held = 0.0;  // the random level the LFO holds
  std::uint64_t lfo_age = 0;  // samples since the voice began, for the LFO's fade-in
  std::array<double, 3> pink{};
  std::array<double, 2> hp{};
  std::array<double, 4> ladder{};
  double gate_level = 0.0;
  double amp_level = 0.0;  // the amplifier gain of the last sample
  double env1_scale = 1.0;  // key follow of the envelopes' times
  double env2_scale = 1.0;
  double peak = 0.0;  // the largest output magnitude of the last stretch
  std::uint32_t rng = 0;
  std::uint8_t patch = 0;  // 0 upper, 1 lower
};

// The Wave state a voice owns. Held by pointer, as the Wave header includes
// this one; a copy of the voice copies it.
class WaveStateBox {
 public:
  WaveStateBox();
  ~WaveStateBox();
  WaveStateBox(const WaveStateBox& other);
  WaveStateBox(WaveStateBox&& other) noexcept;
  WaveStateBox& operator=(const WaveStateBox& other);
  WaveStateBox& operator=(WaveStateBox&& other) noexcept;

  explicit operator bool() const { return state_ != nullptr; }
  WaveState& operator*() const { return *state_; }
  WaveState* operator->() const { return state_.get(); }
  // A state at rest; allocates.
  void emplace();

 private:
  std::unique_ptr<WaveState> state_;
};

// The voice every generic render receives, changed in place by it. The
// optional states are present exactly when the design plays their model;
// they are built with the voice for its rate and reset at each note.
struct GenericVoice {
  VoiceEnvelope amp_env;
  VoiceEnvelope mod_env;  // the second (filter) envelope
  double note = 0.0;
  double rate = 44100.0;  // samples per second, always above 0
  double target_hz = 0.0;
  double current_hz = 0.0;  // glides towards target_hz; a following note glides from here
  // The note's velocity as a gain: 100/127 for a Clav voice, else 1; a step
  // pattern writes its step level here.
  double level = 1.0;
  double glide_step = 0.0;  // Hz per sample while gliding
  double lfo_phase = 0.0;  // turns
  double held_value = 0.0;  // a sample-and-hold of the model renders
  std::uint64_t held_counter = 0;
  std::uint64_t held_cycle = UINT64_MAX;  // no cycle held yet
  std::uint64_t sample_counter = 0;  // frames rendered since note-on
  std::uint64_t clip_count = 0;  // samples whose magnitude exceeded 1
  double velocity_scale = 1.0;  // how hard the key was struck
  OscState osc;
  VoiceBiquadPair filter;  // the 24 dB filter's two stages and mode (low, band, high pass)
  double amp_level = 1.0;  // the gain the last sample was scaled by
  OscState osc2;
  OscState osc3;
  OscState osc4;
  WaveStateBox wave;
  std::optional<StrapVoiceState> strap;
  std::optional<OctetVoice> octet_state;
  // The state of the design's model when the model keeps one of its own
  // (model_voice.h).
  ModelStateBox model_state;
  std::uint32_t seed = 0;
  bool gate = true;  // the key (or the pattern's gate) is down
  bool accent = false;
  bool gliding = false;
  bool amp_on_mod_env = false;  // the amplifier follows mod_env, not amp_env
};

// The note as the voices' seeds take it: rounded and held to
// [0, 4294967295]; NaN gives 0.
std::uint32_t voice_note_index(double note);

// A voice for `rate` (44,100 when not a positive finite number) with every
// state the binding's design plays, all at rest: what the pool holds.
// Allocates; setup only.
GenericVoice generic_voice_for_rate(const GenericVoiceBinding& binding, double rate,
                                    WaveLibrary* library);
GenericVoice generic_voice_for_rate(const VoiceStateFlags& states, double rate,
                                    WaveLibrary* library);

// Note-on of a voice built for the binding's design (by
// generic_voice_for_rate, at any rate): every field takes its note-on value
// from the values in force and the character, the states are reset in
// place. Allocates nothing.
void generic_voice_start(GenericVoice& voice, const GenericVoiceBinding& binding,
                         const TrimmedSlots& values, const CircuitCharacter& character,
                         double note);

// The same voice read from a design and a map of overrides, for tests and
// tools: builds and allocates.
GenericVoice generic_voice_with(const EngineDesign& design, double note, double rate,
                                const ControlValues& overrides,
                                const CircuitCharacter& character = neutral_character(),
                                WaveLibrary* library = nullptr);
GenericVoice generic_voice(const EngineDesign& design, double note, double rate);

// One LFO sample: (pitch factor, cutoff factor); no settings give (1, 1).
// The phase turns for every destination, "off" included; the delay ramps
// in from note-on, counted by `sample`.
std::pair<double, double> lfo_tick(const std::optional<LfoSettings>& settings, double& phase,
                                   std::uint64_t sample, double rate);

// The level of the envelope that drives the voice's amplifier: mod_env's
// when amp_on_mod_env is set, else amp_env's.
double voice_amp_level(const GenericVoice& voice);

// One sample of glide: while gliding, current_hz moves by glide_step and
// lands on target_hz once it reaches or passes it (from below for a step of
// 0 or more, from above for a negative one); otherwise it is target_hz.
void glide_tick(GenericVoice& voice);

// A rendered sample as it leaves the voice: counted in clip_count when its
// magnitude exceeds 1, clamped to [-1, 1]. NaN is neither counted nor
// clamped, as the comparisons leave it.
float voice_output_sample(GenericVoice& voice, double sample);

// Note-off of one voice: the gate clears and each envelope takes its
// note-off; but a voice whose model state holds it (the Pocket's, while
// "hold" is on) keeps sounding.
void voice_release(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice);

// Starts a new voice's glide from `from_hz` when the design glides ("glide"
// above 0 and, when the design has one, "porta" on).
void set_voice_glide(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice,
                     double from_hz);

// The Titan design with "voice_mode" at 2 or more: the monophonic mode.
bool titan_voice_mode_mono(const VoiceBinding& bound, const TrimmedSlots& values);

// The feature "triple" with "legato" at 0.5 or more.
bool pilot_legato_on(const VoiceBinding& bound, const TrimmedSlots& values);
// Moves a sounding voice to `note` without retriggering it.
void pilot_legato_retarget(const VoiceBinding& bound, const TrimmedSlots& values,
                           GenericVoice& voice, double note);

}  // namespace engine
