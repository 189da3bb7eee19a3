#pragma once
// One sounding note of the Stack: two oscillators of seven waves, a main
// saw stack with stereo spread, noise, a stereo four-pole ladder with
// feedback, filter and amplifier envelopes, two LFOs and the glide. The
// block render works out once per call what every voice shares
// (`StackVoiceCall`); the voice adds its frames into the two buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/stack/stack_settings.h"
#include "engine/src/voices/voices.h"

namespace engine {

struct StackVoice {
  VoiceEnvelope filter_env;
  VoiceEnvelope amp_env;
  double note = 0.0;
  std::uint64_t serial = 0;
  double cents_offset = 0.0;
  double velocity = 0.0;
  double sample_rate = 44100.0;
  std::uint64_t sample_count = 0;  // the voice's age in samples
  double frequency = 0.0;
  double glide_step = 0.0;
  double osc1_phase = 0.0;
  double osc2_phase = 0.0;
  SupersawPhases osc1_stack{};
  SupersawPhases osc2_stack{};
  SupersawPhases main_stack{};
  std::array<double, 2> lfo_phase{};
  std::array<double, 2> lfo_prev{};
  std::array<double, 2> lfo_held{};
  std::array<double, 3> pink{};
  double drift = 0.0;
  double drift_target = 0.0;
  double key_time_factor = 1.0;
  std::array<double, 4> ladder_left{};
  std::array<double, 4> ladder_right{};
  double feedback = 0.0;
  double amp_level = 0.0;
  double peak = 0.0;
  std::uint32_t rng = 0;
  bool held = true;  // the gate: the key is down
  bool gliding = false;
};

// An LFO's fade-in at the voice's `n`th sample: full at once without a fade.
double stack_lfo_fade(const StackLfo& lfo, double n, double rate);

// The voice's random state for a note and a serial.
std::uint32_t stack_voice_seed(double note, std::uint64_t serial);

// A new voice; `pitch` is the key's pitch with the bender, the beam and
// the voice's detune.
StackVoice stack_voice_init(double note, double pitch, double sample_rate, const StackSettings& settings,
                            double cents_offset, std::uint64_t serial, double velocity);

// Its gate cleared and each envelope that is not idle in release from
// its level.
void stack_voice_release(StackVoice& voice);

struct StackOscOut {
  bool wrapped = false;
  double sample = 0.0;
};

// One sample of an oscillator; `stack` is the saw stack's setting.
StackOscOut stack_osc_tick(std::uint64_t wave, double& phase, SupersawPhases& stack_phases, double frequency,
                           double width, const SupersawSetting& stack, double feedback, std::uint32_t& rng,
                           double sample_rate);

// What every voice of one render call shares.
struct StackVoiceCall {
  double rate = 44100.0;
  std::array<double, 2> lfo_step{};
  double k = 0.0;
  double lp_gain = 1.0;
  double cutoff_ceiling = 0.0;
  double mix_norm = 1.0;
  double cutoff_offset = 0.0;
  double vibrato_depth = 0.0;
  double osc2_ratio = 1.0;
  SupersawSetting osc_stack;   // spread 0
  SupersawSetting main_stack;  // with the spread
};

StackVoiceCall stack_voice_call(const StackSettings& settings, double sample_rate);

// Adds `left.size()` frames of the voice into the buffers (`right` at
// least as long); `key_hz` is note_frequency of the voice's key moved by
// the keyboard octave.
void stack_voice_render(StackVoice& voice, const StackSettings& settings, const StackVoiceCall& call,
                        double key_hz, std::span<float> left, std::span<float> right);

}  // namespace engine
