#pragma once
// The Norb44 console's distortion: a per-sample circuit model of a pedal
// (input coupling, a gain stage on the drive pot, an op-amp's soft limit and
// bandwidth, diode clippers solved at 4x, a DC blocker, three colour peaks
// and a soft output clip), built from a description of the circuit. Controls
// are smoothed and mapped once per 16 samples; nothing allocates once built.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/fx/console_biquad.h"
#include "engine/src/fx/console_signal.h"
#include "engine/src/fx/diode_clipper.h"
#include "engine/src/fx/panel_controls.h"

namespace engine {

using PedalTaper = float (*)(float);

struct PedalCircuit {
  bool shelf_mode = false;  // the gain stage is a high-pass shelf, not a plain gain
  float shelf_hz = 0.0f;
  DiodeKind diode_kind = 0;  // main clipper
  float diode_volts = 0.0f;
  float clip_ohms = 0.0f;
  float clip_farads = 0.0f;
  std::uint32_t diodes_forward = 0;
  std::uint32_t diodes_reverse = 0;
  std::string id;
  std::string name;
  PedalTaper drive_taper = nullptr;
  std::vector<ExtraClipper> extra_stages;
  PedalTaper level_taper = nullptr;
  float input_hp_hz = 0.0f;
  float pot_ohms = 0.0f;
  float pot_offset_ohms = 0.0f;
  float gain_ohms = 0.0f;
  float gain_farads = 0.0f;
  float input_scale = 1.0f;  // volts per unit of signal
  float pre_clip_hp_hz = 0.0f;
  float clip_divider_ohms = 1.0f;
  float noise_rms = 0.0f;
};

// The one circuit the program carries, "boss-hm-2".
std::shared_ptr<const PedalCircuit> builtin_pedal_circuit();

// LEVEL, COLOR MIX L, COLOR MIX H and DIST: 0..10, default 5, recalled.
std::vector<PanelControl> colour_stage_controls();

// The per-filter gain, dB, at which the two colour-high peaks (950 and
// 1300 Hz, Q 1.2) together reach 21 dB between 300 Hz and 4 kHz.
float colour_high_span(float rate);

struct OnePoleState {
  double coefficient = 0.0;
  double state = 0.0;
};

struct ControlSmoother {
  float value = 0.0f;  // normalised
  float target = 0.0f;
  float coefficient = 0.0f;
};

// Smoother order: dist, colour mix low, colour mix high, level.
inline constexpr std::size_t kColourSmoothDist = 0;
inline constexpr std::size_t kColourSmoothMixLow = 1;
inline constexpr std::size_t kColourSmoothMixHigh = 2;
inline constexpr std::size_t kColourSmoothLevel = 3;

struct ColorStage {
  ControlSet controls;
  std::vector<ClipperStage> extra_stages;
  GlidingBiquad colour_low;
  GlidingBiquad colour_high_a;
  GlidingBiquad colour_high_b;
  std::shared_ptr<const PedalCircuit> circuit;
  OnePoleState input_highpass;
  OnePoleState shelf_lowpass;
  OnePoleState opamp_lowpass;
  OnePoleState pre_clip_highpass;
  ClipperStage main_clipper;
  double dc_pole = 0.0;
  double dc_previous_input = 0.0;
  double dc_previous_output = 0.0;
  std::uint64_t countdown = 0;
  float sample_rate = 0.0f;
  std::array<ControlSmoother, 4> smoothers{};
  float gain = 1.0f;
  float shelf_gain = 0.0f;
  float clip_input_gain = 1.0f;
  float colour_high_span_db = 0.0f;
  // The three colour peaks' angles: their frequencies stay, only their gains
  // move, so update designs them without a sine or cosine.
  console::BiquadAngle colour_low_angle;
  console::BiquadAngle colour_high_a_angle;
  console::BiquadAngle colour_high_b_angle;
  float output_gain = 1.0f;
  ConsoleNoise noise;
  // The bits of the smoothed values the circuit was last mapped from. The
  // mapping depends on nothing else that moves, so while the smoothers hold
  // still (settled, or stuck a last step short of their targets) it is not
  // redone.
  std::array<std::uint32_t, 4> mapped_bits{};
  bool mapped = false;
  // The two saturators' tanh exact (the tests' reference) or in the voices'
  // fast form, within a fifth of a float ulp of it.
  bool exact = false;

  // min(input, output) samples; further output places are left as they are.
  void process(std::span<const float> input, std::span<float> output);

  // Two stages of one circuit (a stereo pair) at once, each exactly as its
  // own process would run: their clippers are solved side by side.
  static void process_pair(ColorStage& left, ColorStage& right, std::span<const float> input_left,
                           std::span<const float> input_right, std::span<float> output_left,
                           std::span<float> output_right);

  // The first control of that key takes clamp(value, 0, 1); a value that is
  // not finite or a key that is not there changes nothing. dist, level and
  // the two colour mixes glide to the new value over the next updates.
  void set_control(std::string_view key, float value);

  // Advances the smoothers by 16 samples and maps them onto the circuit.
  void update();

 private:
  float process_sample(float input);
  // The circuit up to the main clipper's input, then from the last
  // clipper's output on.
  float before_clippers(float input);
  float after_clippers(float v);
};

// While exact_formulas is set the clippers built solve and oversample, and
// the saturators take their tanh, as the tests' reference.
ColorStage color_stage_new(std::shared_ptr<const PedalCircuit> circuit, float sample_rate);

// Newton steps taken by all of the stage's clippers since it was built;
// divide by the samples processed for the solver's cost per sample.
std::uint64_t colour_stage_newton_steps(const ColorStage& stage);

}  // namespace engine
