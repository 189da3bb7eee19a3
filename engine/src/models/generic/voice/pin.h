#pragma once
// The Pin's voice, played on the engine's generic voice list: two keyboard
// oscillators, a slow third one, coloured noise and a ring modulator into a
// 24 dB low-pass, a trapezoid shaper on the amplifier, an output low-pass,
// a pan and a small stereo reverb, with sixteen sources patched to sixteen
// destinations through a pin matrix.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/reverb.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/tables/pin.h"

namespace engine {

struct DesignRender;

// One channel of the Pin's reverb: four damped feedback combs summed into
// two all-passes, at full precision.
struct PinReverbChannel {
  std::array<CombLine, 4> combs;
  std::array<DelayLine, 2> allpasses;
};

// The Pin's part of one voice. The reverb lines are sized for the rate when
// the voice is built; a note puts every field back to its start in place.
class PinState final : public ModelVoiceStateOf<PinState, VoiceModel::Pin> {
 public:
  void start(GenericVoice& voice, const ModelVoiceStart& start) override;
  // A sequencer step struck the voice again: the trapezoid starts over at
  // the next render.
  void restart() override { restart_pending = true; }

  PinReverbChannel reverb_left;   // stereo spread 0
  PinReverbChannel reverb_right;  // 23 samples (at 44.1 kHz) longer, so the sides do not ring in step
  double trap_level = 0.0;
  double trap_timer = 0.0;      // seconds in the on or off stage
  std::uint8_t trap_stage = 1;  // 0 idle, 1 attack, 2 on, 3 decay, 4 off
  std::array<double, 3> osc_phase{};
  double noise_low = 0.0;
  double out_low = 0.0;
  std::array<double, kPinMatrixSize> sources{};  // the last frame's, each within [-4, 4]
  std::array<double, 2> last_out{};              // the last frame's left and right, within [-1, 1]
  bool last_gate = true;
  bool restart_pending = false;
  // The cutoff and resonance the voice's filter coefficients were designed
  // for; NaN until the first design, so the first frame always designs.
  static constexpr double kPinUndesigned = std::numeric_limits<double>::quiet_NaN();
  double designed_cutoff = kPinUndesigned;
  double designed_resonance = kPinUndesigned;
};

// A state at rest for a voice at `rate`: lines of max(1, trunc((n + spread)
// x rate / 44100)) samples for the combs 1557, 1617, 1491, 1422 and the
// all-passes 225, 556, spread 0 on the left and 23 on the right. Allocates:
// setup only.
PinState pin_state_new(double rate);
// Every line, store and field back to its start, in place.
void pin_state_reset(PinState& state);
// One sample through one reverb channel; allocation-free.
double pin_read_out(PinReverbChannel& channel, double input);

// A socket's pin gain: 1 white 0.25, 2 green 0.5, 3 red 0.75, 4 blue 1.0,
// taken to the nearest position (halves away from zero); 0 for no pin.
double pin_socket_gain(double value);

// One pin found in a render call: source row, destination column, gain.
struct PinRoute {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  double gain = 0.0;
};

// The pins of the matrix in row-major order, in a fixed array.
struct PinRoutes {
  std::array<PinRoute, kPinNameCount> routes{};
  std::size_t count = 0;
  std::uint16_t columns = 0;  // bit c set when some pin goes to column c
  std::uint16_t rows = 0;     // bit r set when some pin comes from row r

  bool reaches(std::size_t column) const { return ((columns >> column) & 1U) != 0; }
  bool reads(std::size_t row) const { return ((rows >> row) & 1U) != 0; }
  void add(std::size_t row, std::size_t column, double gain);
};

// The Pin's controls as one render call reads them.
struct PinSettings {
  bool silent = false;
  double tuning = 0.0;  // cents, the circuit's detune included
  double attack = 0.0;  // seconds
  double env_on = 0.0;
  double decay = 0.0;  // seconds, aged by the circuit's envelope scale
  double env_off = 0.0;
  bool env_trig = false;
  double osc1_freq = 0.0;
  double osc2_freq = 0.0;
  double osc3_rate = 0.0;
  int osc1_range = 0;  // 0 or 1: 1 lifts the oscillator three octaves
  int osc2_range = 0;
  int osc3_range = 0;
  double width1 = 0.5;  // the pulse widths
  double width2 = 0.5;
  double sym1 = 0.5;
  double sym2 = 0.5;
  int osc3_shape = 0;  // 0 sine, 1 triangle, 2 ramp, 3 square
  double osc3_level = 0.0;
  // osc1 sine, saw, pulse, osc2 sine, saw, pulse
  std::array<double, 6> levels{};
  double noise_level = 0.0;
  double ring_level = 0.0;
  double noise_colour = 0.0;
  double cutoff_hz = 20.0;
  double resonance = 0.0;
  double env_mod = 0.0;  // octaves at a full trapezoid
  double stick_x = 0.0;  // octaves of oscillators 1 and 2
  double stick_y = 0.0;  // a third of the octaves of cutoff
  double vcf_level = 0.0;
  double volume = 0.0;
  double out_filter = 1.0;
  double out_centre = 0.0;
  double rev_level = 0.0;
  double rev_mix = 0.0;
  bool ext_patch = false;
  double in_drive1 = 0.0;  // the input levels x 4
  double in_drive2 = 0.0;
  // The circuit's wear.
  double wobble_hz = 0.0;
  double wobble_cents = 0.0;
  double bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_length = 0.0;
  PinRoutes pins;
};

// The controls the Pin's render reads by their plain values, in the order
// of `kPinControlNames` (pin.cpp).
enum class PinControl : std::uint8_t {
  Tuning, Attack, EnvOn, Decay, EnvOff, EnvTrig, Osc1Freq, Osc1Range, Osc2Freq, Osc2Range,
  Osc3Rate, Osc3Range, Osc2Shape, Osc1Sym, Osc2Sym, Osc3Shape, Osc3Level, Osc1Sine, Osc1Saw,
  Osc1Pulse, Osc2Sine, Osc2Saw, Osc2Pulse, NoiseAmount, RingLevel, NoiseColour, StickX,
  StickRange1, StickY, StickRange2, VcfLevel, Volume, OutFilter, OutCentre, RevLevel, RevMix,
  ExtPatch, InLevel1, InLevel2, Count
};
inline constexpr std::size_t kPinControlCount = static_cast<std::size_t>(PinControl::Count);

// What the Pin's render reads of its design, found once per design: every
// control's slot, the knobs' tapers and the matrix sockets the design has,
// so a render reads by index and never searches a name.
struct PinVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Pin;
  PinVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  struct Socket {
    std::size_t slot = 0;
    std::uint8_t row = 0;
    std::uint8_t column = 0;
  };

  bool silent = false;  // the design has no oscillator
  std::array<std::optional<std::size_t>, kPinControlCount> slots{};
  BoundKnob width, cutoff, resonance, env_mod;
  // The matrix sockets the design has, in row-major order; a socket it
  // lacks reads 0, no pin.
  std::array<Socket, kPinNameCount> sockets{};
  std::size_t socket_count = 0;
};

// The settings from the bound slots: what the render reads per call.
PinSettings pin_settings(const PinVoiceBinding& binding, const TrimmedSlots& values,
                         const CircuitCharacter& character);
// The same from the design and the values in force (effective_values),
// for tests and tools.
PinSettings pin_settings(const EngineDesign& design, const ControlValues& values,
                         const CircuitCharacter& character);

// Renders `left.size()` frames of the voice into `left` and `right` (as
// long) and returns the count. A voice without its Pin state renders zeros
// and is left unchanged.
std::size_t pin_voice_render(const PinSettings& settings, GenericVoice& voice, std::span<float> left,
                             std::span<float> right);

// Its entry in the one list of the voice models.
VoiceModelEntry pin_voice_model();

}  // namespace engine
