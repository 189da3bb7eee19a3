#pragma once
// The Norb44 console's delay: a tape echo unit with a recording head, a loop
// of tape and three playback heads, after the front panels of two outside
// makers' units (model 0 the RE-101, any other model the RE-150). The panel
// is kept as a control set; apply_controls turns it into gains, head delays,
// tape speed and bandwidth, feedback and output level.
// Built off the audio thread; process allocates nothing (the tape is sized
// once for its longest delay).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/src/dsp/reseeded_phasor.h"
#include "engine/src/fx/console_biquad.h"
#include "engine/src/fx/console_signal.h"
#include "engine/src/fx/panel_controls.h"

namespace engine {

// A value that glides toward its target by a fixed fraction per sample.
struct EchoGain {
  float current = 0.0f;
  float target = 0.0f;
  float coefficient = 1.0f;

  float step() {
    current += (target - current) * coefficient;
    return current;
  }
};

struct TapeHead {
  float current_delay = 0.1f;  // samples
  float target_delay = 0.1f;
  float glide = 1.0f;
};

inline constexpr std::size_t kTapeHeads = 4;  // the fourth never sounds

// A sine of a phase that advances by a fixed increment per sample, as a
// phasor turned by the increment's angle. Every kTapeWobbleSpan samples the
// phasor is set again from the exact sine and cosine of the phase, so the
// rounding of the turns never builds up and the frequency stays the phase's
// own. With exact set every sample takes the exact sine instead: the
// reference the tests hold the phasor to.
inline constexpr std::uint32_t kTapeWobbleSpan = 256;

struct TapeWobble {
  double phase = 0.0;  // cycles, 0..1
  double increment = 0.0;
  ReseededPhasors<1, kTapeWobbleSpan> phasor;
  bool exact = false;

  // The sine at the phase, then one sample on.
  double next();
};

struct TapeLoop {
  std::vector<float> samples;     // the tape, floor(longest delay * rate) + 20 samples
  std::uint64_t write_index = 0;  // the sample just written sits at delay 0
  GlidingBiquad pre_emphasis;
  GlidingBiquad de_emphasis;
  TapeWobble wow;
  TapeWobble flutter;
  std::array<TapeHead, kTapeHeads> heads{};
  std::array<float, kTapeHeads> head_gains{};
  // The tape's bandwidth: two cascaded one-pole low-passes.
  double lowpass_coefficient_1 = 1.0;
  double lowpass_state_1 = 0.0;
  double lowpass_coefficient_2 = 1.0;
  double lowpass_state_2 = 0.0;
  std::uint64_t sample_counter = 0;
  float sample_rate = 0.0f;
  float wow_amplitude = 0.0f;      // seconds of delay excursion
  float flutter_amplitude = 0.0f;  // seconds
  float corner = 5000.0f;          // bandwidth corner, Hz
  float corner_target = 5000.0f;
  float corner_glide = 1.0f;
  float hiss_amplitude = 0.0f;
  ConsoleNoise hiss_noise{0x5eed7a9eu};
  float last_output = 0.0f;  // the sample fed back
  float saturation_level = 1.0f;
  // The tape's saturation takes the voices' fast tanh, within a fifth of a
  // float ulp of it, or (the tests' reference) the exact one.
  bool exact = false;

  // One sample of the loop: record input plus feedback, read the sounding
  // heads.
  float process(float input, float feedback);
  // The tape read delay samples behind the write head (Catmull-Rom between
  // whole samples); delay is held to 1..length - 5.
  float read_cubic(double delay) const;
  // Puts every head at its target delay at once: a tape that starts to run
  // (built, reset or back from sleep) runs at the speed it is set to, where a
  // running one glides.
  void settle_heads();
};

TapeLoop tape_loop_new(float sample_rate, float longest_delay_seconds, float head_glide_ms,
                       float wow_flutter_depth, float hiss);

struct TapeEcho {
  ControlSet controls;
  TapeLoop tape;
  EchoGain instrument_gain;
  EchoGain microphone_gain;
  EchoGain echo_level;
  EchoGain feedback;
  EchoGain record_gate;
  EchoGain direct_level;
  EchoGain output_level;
  std::uint8_t model = 0;  // 0 the RE-101, any other value the RE-150
  bool direct_off = false;

  float process(float instrument, float microphone);
  // Re-reads every control. With snap the gains, head delays and bandwidth
  // jump to their new values; without it they glide there. A control whose
  // value is not finite leaves what it sets as it was.
  void apply_controls(bool snap);
};

// While exact_formulas is set the wow and flutter built take the exact sine
// every sample and the tape its exact tanh (the tests' reference).
TapeEcho tape_echo_new(std::uint8_t model, float sample_rate);

// The panel of a model with the unit's starting values.
std::vector<PanelControl> echo_unit_controls(std::uint8_t model);
// The controls of a known panel ("roland-re-101", "roland-re-150"); any
// other id gives an empty list.
std::vector<PanelControl> echo_panel_controls(std::string_view panel_id);

// The loop gain the INTENSITY knob (0..10) sets: 1 at 8.5, past it up to 1.2
// at 10 where the tape's saturation bounds the repeats.
float echo_feedback_amount(float intensity);

}  // namespace engine
