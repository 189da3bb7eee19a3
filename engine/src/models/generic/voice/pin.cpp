/*
 * Turns the Pin's control values into a PinSettings and renders one voice from it, frame by frame,
 * into a stereo pair. Two readers, one over slots bound once per design and one over the design
 * itself, share the same mapping, so both give the render the same ranges. What must outlive a
 * call (phases, trapezoid, reverb lines, matrix sources, last outputs) sits in PinState, while the
 * filter, seed and sample counter sit in the GenericVoice. In each frame the matrix delivers the
 * previous frame's sources first, then oscillators, trapezoid, filter, amplifier and reverb run in
 * that order, and the new sources are stored last. A PinState has to be built for the voice's rate
 * before it is rendered and is put back to its start by each new note.
 */
#include "engine/src/models/generic/voice/pin.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

// Lengths in samples at 44.1 kHz; pin_line_length scales them to the running rate.
constexpr std::array<double, 4> kPinCombLengths{1557, 1617, 1491, 1422};
constexpr std::array<double, 2> kPinAllpassLengths{225, 556};
constexpr double kPinRightSpread = 23.0;
constexpr double kPinTwoPi = 2.0 * std::numbers::pi;

// The destinations the render looks at by number.
constexpr std::size_t kPinOut1 = 0;
constexpr std::size_t kPinOut2 = 1;
constexpr std::size_t kPinFilterIn = 2;
constexpr std::size_t kPinRingInA = 3;
constexpr std::size_t kPinRingInB = 4;
constexpr std::size_t kPinReverbIn = 5;
constexpr std::size_t kPinEnvIn = 6;
constexpr std::size_t kPinOsc1Freq = 7;
constexpr std::size_t kPinOsc2Freq = 8;
constexpr std::size_t kPinOsc3Freq = 9;
constexpr std::size_t kPinOsc1Shape = 10;
constexpr std::size_t kPinOsc2Shape = 11;
constexpr std::size_t kPinFilterFreq = 12;
constexpr std::size_t kPinResponse = 13;
constexpr std::size_t kPinEnvDecay = 14;
constexpr std::size_t kPinOutLevel = 15;

// In the order of PinControl.
constexpr auto kPinControlNames = std::to_array<std::string_view>({
    "tuning",      "attack",      "env_on",       "decay",        "env_off",    "env_trig",
    "osc1_freq",   "osc1_range",  "osc2_freq",    "osc2_range",   "osc3_rate",  "osc3_range",
    "osc2_shape",  "osc1_sym",    "osc2_sym",     "osc3_shape",   "osc3_level", "osc1_sine",
    "osc1_saw",    "osc1_pulse",  "osc2_sine",    "osc2_saw",     "osc2_pulse", "noise_amount",
    "ring_level",  "noise_colour", "stick_x",     "stick_range1", "stick_y",    "stick_range2",
    "vcf_level",   "volume",      "out_filter",   "out_centre",   "rev_level",  "rev_mix",
    "ext_patch",   "in_level1",   "in_level2",
});
// The assert compares counts, not order: a control added to PinControl needs its name at the same
// position here, or both readers fill the wrong field.
static_assert(kPinControlNames.size() == kPinControlCount);

// The mixer's six oscillator levels, as pin_levels6 reads them.
constexpr std::array<std::string_view, 6> kPinLevelNames{"osc1_sine", "osc1_saw", "osc1_pulse",
                                                         "osc2_sine", "osc2_saw", "osc2_pulse"};

// Multiplied by the rate before the division: a ratio taken first truncates
// one sample short at some rates where the product divides exactly.
std::size_t pin_line_length(double nominal, double spread, double rate) {
  // At 48 kHz the first comb is 1557 x 48000 / 44100 = 1694.7, so 1694 samples on the left, and
  // 1580 gives 1719 on the right. The floor of 1 keeps a line from being empty, which
  // pin_reverb_tick relies on when it reads at `position` without a check.
  return std::max<std::uint64_t>(1, common::saturating_trunc<std::uint64_t>((nominal + spread) * rate / 44100.0));
}

// Allocates the lines, so it belongs to voice setup; pin_channel_reset later clears the same
// memory without resizing it.
PinReverbChannel pin_channel_new(double rate, double spread) {
  PinReverbChannel channel;
  for (std::size_t k = 0; k < channel.combs.size(); ++k)
    channel.combs[k].line.samples.assign(pin_line_length(kPinCombLengths[k], spread, rate), 0.0);
  for (std::size_t k = 0; k < channel.allpasses.size(); ++k)
    channel.allpasses[k].samples.assign(pin_line_length(kPinAllpassLengths[k], spread, rate), 0.0);
  return channel;
}

// Positions and damping stores go back along with the samples, so a new note hears no tail of the
// last one and two equal notes start from equal reverb states.
void pin_channel_reset(PinReverbChannel& channel) {
  for (CombLine& comb : channel.combs) {
    std::ranges::fill(comb.line.samples, 0.0);
    comb.line.position = 0;
    comb.filter = 0.0;
  }
  for (DelayLine& line : channel.allpasses) {
    std::ranges::fill(line.samples, 0.0);
    line.position = 0;
  }
}

// Wraps by comparison, so `position` stays a valid index as long as the line holds at least one
// sample.
void pin_advance(DelayLine& line) {
  if (++line.position >= line.samples.size()) line.position = 0;
}

// One sample of one channel; inline, as the render runs two every frame.
inline double pin_reverb_tick(PinReverbChannel& channel, double input) {
  // Each line is read before it is written at the same position, which makes the delay exactly its
  // length. The damping store has a gain of 1 for a steady signal, so the comb's loop gain is 0.84
  // and the ringing dies away. A constant input of 1 settles each comb at 1 / (1 - 0.84) = 6.25;
  // the four sum to 25, the two all-passes pass a constant unchanged, and the final 0.25 returns
  // 6.25.
  double s = 0.0;
  for (CombLine& comb : channel.combs) {
    DelayLine& line = comb.line;
    const double out = line.samples[line.position];
    comb.filter = comb.filter * 0.2 + out * 0.8;
    line.samples[line.position] = comb.filter * 0.84 + input;
    pin_advance(line);
    s += out;
  }
  for (DelayLine& line : channel.allpasses) {
    const double e = line.samples[line.position];
    line.samples[line.position] = e * 0.5 + s;
    s = e - s;
    pin_advance(line);
  }
  return s * 0.25;
}

// Into [0, 1): a tiny negative phase whose floor leaves exactly 1 gives 0.
double pin_wrap(double phase) {
  // 1.25 gives 0.25 and -0.25 gives 0.75. A NaN fails the comparison below and also becomes 0, so
  // a bad pitch cannot leave a phase stuck at NaN.
  const double p = phase - std::floor(phase);
  return p < 1.0 ? p : 0.0;
}

// A switch taken to the nearest position (halves away from zero), then
// held to 0..top; NaN gives 0.
int pin_position(double value, double top) {
  // With top 3, 1.5 gives 2 and 7 gives 3, so the result can select a shape or a range without
  // another check.
  return static_cast<int>(clamp_to(common::round_half_away(value), 0.0, top));
}

// A knob from 0 to 1 gives a duty of 0.1 to 0.9, and 0.5 gives a square. The render adds the shape
// pin to this and holds the sum within 0.05 to 0.95, so a pulse never narrows to nothing.
double pin_pulse_width(double v) { return clamp_to(0.1 + 0.8 * clamp_to(v, 0.0, 1.0), 0.05, 0.95); }

// What both forms of the settings reader read besides the plain values.
struct PinKnobs {
  // These four have been through their taper and the circuit's character before they arrive here.
  // The cutoff is copied into the settings unclamped; the render bounds it per frame.
  double width = 0.0;
  double cutoff_hz = 0.0;
  double resonance = 0.0;
  double env_mod = 0.0;
};

// Every mapping but the reading itself, the same for both forms.
PinSettings pin_settings_from(const std::array<double, kPinControlCount>& raw, const PinKnobs& knobs,
                              const CircuitCharacter& character) {
  // `at` gives the raw value and `unit` holds it within 0 to 1. Times and frequencies go through
  // `at`, so their floors are applied later, in the render.
  const auto at = [&](PinControl c) { return raw[static_cast<std::size_t>(c)]; };
  const auto unit = [&](PinControl c) { return clamp_to(at(c), 0.0, 1.0); };
  PinSettings s;
  s.tuning = at(PinControl::Tuning) + character.detune_cents;
  s.attack = at(PinControl::Attack);
  s.env_on = at(PinControl::EnvOn);
  s.decay = at(PinControl::Decay) * character.decay_scale;
  s.env_off = at(PinControl::EnvOff);
  s.env_trig = at(PinControl::EnvTrig) >= 0.5;
  s.osc1_freq = at(PinControl::Osc1Freq);
  s.osc2_freq = at(PinControl::Osc2Freq);
  s.osc3_rate = at(PinControl::Osc3Rate);
  s.osc1_range = pin_position(at(PinControl::Osc1Range), 1.0);
  s.osc2_range = pin_position(at(PinControl::Osc2Range), 1.0);
  s.osc3_range = pin_position(at(PinControl::Osc3Range), 1.0);
  s.width1 = pin_pulse_width(knobs.width);
  s.width2 = pin_pulse_width(at(PinControl::Osc2Shape));
  // Kept off 0 and 1 because pin_sym_sine divides by both sym and 1 - sym.
  s.sym1 = clamp_to(at(PinControl::Osc1Sym), 0.02, 0.98);
  s.sym2 = clamp_to(at(PinControl::Osc2Sym), 0.02, 0.98);
  s.osc3_shape = pin_position(at(PinControl::Osc3Shape), 3.0);
  s.osc3_level = unit(PinControl::Osc3Level);
  // Walks six neighbouring entries from Osc1Sine, so the enum must keep Osc1Sine to Osc2Pulse
  // together and in the order of `levels`.
  for (std::size_t k = 0; k < s.levels.size(); ++k) {
    s.levels[k] = clamp_to(raw[static_cast<std::size_t>(PinControl::Osc1Sine) + k], 0.0, 1.0);
  }
  s.noise_level = unit(PinControl::NoiseAmount);
  s.ring_level = unit(PinControl::RingLevel);
  s.noise_colour = unit(PinControl::NoiseColour);
  s.cutoff_hz = knobs.cutoff_hz;
  // The loss scales the clamped knob: 0.8 with a loss of 0.25 leaves 0.6.
  s.resonance = clamp_to(knobs.resonance, 0.0, 1.0) * (1.0 - character.resonance_loss);
  // A full knob gives 5 octaves, so a full trapezoid multiplies the cutoff by 32.
  s.env_mod = clamp_to(knobs.env_mod, 0.0, 1.0) * 5.0;
  // The range knob scales the stick: fully left at half range is -0.5, half an octave down.
  s.stick_x = clamp_to(at(PinControl::StickX), -1.0, 1.0) * unit(PinControl::StickRange1);
  s.stick_y = clamp_to(at(PinControl::StickY), -1.0, 1.0) * unit(PinControl::StickRange2);
  s.vcf_level = unit(PinControl::VcfLevel);
  s.volume = unit(PinControl::Volume);
  s.out_filter = unit(PinControl::OutFilter);
  s.out_centre = clamp_to(at(PinControl::OutCentre), -1.0, 1.0);
  s.rev_level = unit(PinControl::RevLevel);
  s.rev_mix = unit(PinControl::RevMix);
  s.ext_patch = at(PinControl::ExtPatch) >= 0.5;
  s.in_drive1 = unit(PinControl::InLevel1) * 4.0;
  s.in_drive2 = unit(PinControl::InLevel2) * 4.0;
  s.wobble_hz = character.vibrato_rate;
  s.wobble_cents = character.vibrato_depth;
  s.bleed = character.amp_bleed;
  s.dropout_period = character.dropout_period;
  s.dropout_length = character.dropout_width;
  return s;
}

// Every mixer level at 0: the voice is silent whatever the matrix routes.
bool pin_mixer_silent(const PinSettings& s) {
  // Tested on the clamped levels, so it has to run after pin_settings_from. The matrix cannot make
  // up for an empty mixer: pin_settings marks such a voice silent and the render returns early.
  return std::ranges::all_of(s.levels, [](double v) { return v <= 0.0; }) && s.noise_level <= 0.0 &&
         s.ring_level <= 0.0;
}

// The rows or columns a bit set names, in ascending order.
struct PinRows {
  std::array<std::uint8_t, kPinMatrixSize> rows{};
  std::size_t count = 0;
};
// Bits 0, 2 and 5 set give rows {0, 2, 5} and count 3. The frame loop then visits the listed
// entries instead of testing each bit on each frame.
PinRows pin_rows_of(std::uint16_t bits) {
  PinRows r;
  for (std::size_t k = 0; k < kPinMatrixSize; ++k) {
    if (((bits >> k) & 1U) != 0) r.rows[r.count++] = static_cast<std::uint8_t>(k);
  }
  return r;
}

// The one-frame-late matrix: what each destination receives from the
// previous frame's sources.
// Only the columns some pin reaches are cleared: the others were cleared
// once before the call's first frame and nothing writes them.
void pin_destinations(const PinRoutes& pins, const PinRows& reached,
                      const std::array<double, kPinMatrixSize>& sources,
                      std::array<double, kPinMatrixSize>& d) {
  // Clearing comes before the sum because pins add up: sources of 0.8 through 0.25 and -0.5
  // through 1.0 into one column give 0.2 - 0.5 = -0.3.
  for (std::size_t k = 0; k < reached.count; ++k) d[reached.rows[k]] = 0.0;
  for (std::size_t k = 0; k < pins.count; ++k) {
    const PinRoute& pin = pins.routes[k];
    d[pin.column] += pin.gain * sources[pin.row];
  }
}

// For p in [0, 1). The triangle starts at -1, crosses 0 at p = 0.25 and peaks at 1 at p = 0.5; the
// ramp rises from -1 to just under 1. The default branch is the square, shape 3.
double pin_osc3_wave(int shape, double p, bool exact) {
  switch (shape) {
    case 0: return voice_sin_turns(p, exact);
    case 1: return 1.0 - 4.0 * std::fabs(p - 0.5);
    case 2: return 2.0 * p - 1.0;
    default: return p < 0.5 ? 1.0 : -1.0;
  }
}

// A sine whose positive half takes `sym` of the cycle.
double pin_sym_sine(double p, double sym, bool exact) {
  // Bends the phase in two straight pieces that meet at half a turn. With sym 0.25, p = 0.125
  // reads the sine at 0.25 turns, its peak, and p = 0.25 reads it at 0.5, its zero crossing.
  const double warped = p < sym ? p * 0.5 / sym : 0.5 + (p - sym) * 0.5 / (1.0 - sym);
  return voice_sin_turns(warped, exact);
}

// Both sections in series with the coefficients they hold (Direct Form I).
double pin_pair_run(VoiceBiquadPair& pair, double x) {
  // Each section's output is the next one's input. The older history moves before the newer is
  // overwritten; the other order would lose a sample of delay.
  double y = x;
  for (VoiceBiquad* section : {&pair.first, &pair.second}) {
    VoiceBiquad& q = *section;
    const double out = q.b0 * y + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
    q.x2 = q.x1;
    q.x1 = y;
    q.y2 = q.y1;
    q.y1 = out;
    y = out;
  }
  return y;
}

// The 24 dB output; the coefficients are designed again only when the
// cutoff or the resonance moved, which gives the same numbers as designing
// them every frame.
double pin_filter_tick(PinState& state, VoiceBiquadPair& filter, double x, double cutoff,
                       double resonance, double rate) {
  // A NaN in the designed cutoff equals nothing, so this test fails and a design follows; that is
  // how a reset forces one. The pair compared must describe the coefficients `filter` holds, so
  // code that replaces the filter must also mark the state undesigned.
  if (cutoff == state.designed_cutoff && resonance == state.designed_resonance) {
    return pin_pair_run(filter, x);
  }
  state.designed_cutoff = cutoff;
  state.designed_resonance = resonance;
  return biquad_pair_tick(filter, x, cutoff, resonance, rate).four_pole;
}

// The trapezoid, one frame; returns its level.
struct PinTrapezoid {
  // Level gained per frame: an attack of 0.01 s at 48 kHz gives 1/480, so the rise from 0 takes
  // 480 frames.
  double attack_step = 0.0;
  double env_on = 0.0;
  double env_off = 0.0;
  double decay = 0.0;
  double decay_factor = 1.0;  // the frame's factor while no pin moves the decay
  double period = 0.0;        // 1 / rate
  bool moved = false;         // a pin goes to "Env decay"
  bool repeat = false;
};

// The end of the attack or the decay: the level lands on its end and the
// timer of the stage that follows starts.
void pin_trap_land(PinState& state, double level, std::uint8_t stage) {
  state.trap_level = level;
  state.trap_timer = 0.0;
  state.trap_stage = stage;
}

// Moves at most one stage per frame: attack to on at full level, on to decay after env_on seconds,
// decay to off below 0.001, off to attack or idle after env_off seconds. The on stage ends by its
// timer even while the key is held. Only the end of the off stage looks at the gate, so a
// repeating trapezoid stops cycling once the key is up.
double pin_trapezoid_tick(PinState& state, const PinTrapezoid& t, double decay_pin, bool gate) {
  switch (state.trap_stage) {
    case 1:
      state.trap_level += t.attack_step;
      if (state.trap_level >= 1.0) pin_trap_land(state, 1.0, 2);
      break;
    case 2:
      state.trap_timer += t.period;
      // The timer need not be cleared here, as the decay does not read it and pin_trap_land zeroes
      // it for the off stage.
      if (state.trap_timer >= t.env_on) state.trap_stage = 3;
      break;
    case 3: {
      // The level falls to a tenth per decay time, so reaching 0.001 from 1 takes three of them:
      // 1.5 s for a decay of 0.5 s. A pin shifts the time by up to three octaves either way, so +1
      // doubles it to 1 s. The floor of 0.001 s prevents a division by zero.
      const double factor =
          t.moved ? std::pow(10.0, -t.period / std::fmax(std::exp2(clamp_to(decay_pin, -3.0, 3.0)) * t.decay, 0.001))
                  : t.decay_factor;
      state.trap_level *= factor;
      if (state.trap_level < 0.001) pin_trap_land(state, 0.0, 4);
      break;
    }
    case 4:
      state.trap_timer += t.period;
      if (state.trap_timer >= t.env_off) state.trap_stage = t.repeat && gate ? 1 : 0;
      break;
    default:
      break;
  }
  return state.trap_level;
}

// The finite test comes before the clamp so that a NaN or an infinity goes out as 0 and not as a
// full-scale sample.
float pin_channel_out(double x) { return static_cast<float>(clamp_to(std::isfinite(x) ? x : 0.0, -1.0, 1.0)); }

// The left channel is rendered straight into `out`, which is then both an input of fold_pair and
// its destination. If the binding is not the Pin's, both buffers are zeroed over their full length
// and the voice is not touched.
std::size_t pin_entry_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                             std::span<float> right) {
  const std::size_t n = std::min(out.size(), right.size());
  const PinVoiceBinding* binding = render.binding.model_voice_as<PinVoiceBinding>();
  if (binding == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    return n;
  }
  const PinSettings settings = pin_settings(*binding, render.values, render.character);
  pin_voice_render(settings, voice, out.first(n), right.first(n));
  return fold_pair(out.first(n), right.first(n), out);
}

std::shared_ptr<const ModelVoiceBinding> pin_bind(const EngineDesign& design, const TrimmedSlots& values) {
  return std::make_shared<const PinVoiceBinding>(design, values);
}

// The state depends on the rate alone, through the line lengths, so the binding is not used.
std::unique_ptr<ModelVoiceState> pin_state_factory(const GenericVoiceBinding&, double rate) {
  return std::make_unique<PinState>(pin_state_new(rate));
}

}  // namespace

// Runs in place on the lines already allocated, so starting a note needs no memory.
void PinState::start(GenericVoice& /*voice*/, const ModelVoiceStart& /*start*/) { pin_state_reset(*this); }

PinState pin_state_new(double rate) {
  PinState state;
  state.reverb_left = pin_channel_new(rate, 0.0);
  state.reverb_right = pin_channel_new(rate, kPinRightSpread);
  return state;
}

void pin_state_reset(PinState& state) {
  pin_channel_reset(state.reverb_left);
  pin_channel_reset(state.reverb_right);
  state.trap_level = 0.0;
  state.trap_timer = 0.0;
  // Stage 1 at level 0: the first rendered frame already climbs by one attack step.
  state.trap_stage = 1;
  state.osc_phase = {};
  state.noise_low = 0.0;
  state.out_low = 0.0;
  state.sources = {};
  state.last_out = {};
  // Taken as held, so a key that is up again before the first render still shows as a release
  // there and sends the trapezoid to its decay.
  state.last_gate = true;
  state.restart_pending = false;
  // Without this, a note with the same cutoff and resonance as the last would skip its first
  // design and run on whatever coefficients the filter then holds.
  state.designed_cutoff = PinState::kPinUndesigned;
  state.designed_resonance = PinState::kPinUndesigned;
}

// Gives code outside this file access to the inline tick the render uses.
double pin_read_out(PinReverbChannel& channel, double input) { return pin_reverb_tick(channel, input); }

double pin_socket_gain(double value) {
  // Most sockets hold no pin; those need no rounding.
  if (std::fabs(value) < 0.5) return 0.0;
  // 2.4 is taken to 2 and gives 0.5. Negative positions and those above 4 fall to the default and
  // count as no pin.
  switch (common::saturating_nearest<std::int64_t>(value)) {
    case 1: return 0.25;
    case 2: return 0.5;
    case 3: return 0.75;
    case 4: return 1.0;
    default: return 0.0;
  }
}

void PinRoutes::add(std::size_t row, std::size_t column, double gain) {
  // A zero gain is dropped before the bits are set, so reaches() and reads() mean a pin that
  // really carries signal. That matters for the ring modulator, where a reached input replaces the
  // oscillator's sine. The bounds keep the writes inside `routes` and the shifts inside the 16-bit
  // sets.
  if (gain == 0.0 || count >= routes.size() || row >= kPinMatrixSize || column >= kPinMatrixSize) return;
  routes[count++] = PinRoute{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), gain};
  // Kept in step with `routes`: the render clears destinations and refreshes sources from these
  // bits, so a route added without them would read stale values.
  columns = static_cast<std::uint16_t>(columns | (1U << column));
  rows = static_cast<std::uint16_t>(rows | (1U << row));
}

// Looks the names up once, so that a render call only indexes. `slots` follows the order of
// PinControl, and a control the design lacks stays an empty optional.
PinVoiceBinding::PinVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      silent(no_oscillator_note(design.features).has_value()),
      width{values.slot("width"), taper_code_of(design.tapers, "width")},
      cutoff{values.slot("cutoff"), taper_code_of(design.tapers, "cutoff")},
      resonance{values.slot("resonance"), taper_code_of(design.tapers, "resonance")},
      env_mod{values.slot("env_mod"), taper_code_of(design.tapers, "env_mod")} {
  for (std::size_t k = 0; k < kPinControlCount; ++k) slots[k] = values.slot(kPinControlNames[k]);
  for (std::size_t k = 0; k < kPinNameCount; ++k) {
    if (const std::optional<std::size_t> slot = values.slot(kPinNames[k])) {
      // kPinNames is in row-major order: with sixteen columns, k = 37 is row 2, column 5. Lacking
      // sockets are skipped, which keeps the array packed and the order ascending.
      sockets[socket_count++] = Socket{*slot, static_cast<std::uint8_t>(k / kPinMatrixSize),
                                       static_cast<std::uint8_t>(k % kPinMatrixSize)};
    }
  }
}

PinSettings pin_settings(const PinVoiceBinding& binding, const TrimmedSlots& values,
                         const CircuitCharacter& character) {
  std::array<double, kPinControlCount> raw{};
  for (std::size_t k = 0; k < kPinControlCount; ++k) raw[k] = values.value(binding.slots[k]);
  PinKnobs knobs;
  knobs.width = scaled_knob(binding.width, values, character, "width");
  knobs.cutoff_hz = knob_cutoff_hz(scaled_knob(binding.cutoff, values, character, "cutoff"));
  knobs.resonance = scaled_knob(binding.resonance, values, character, "resonance");
  knobs.env_mod = scaled_knob(binding.env_mod, values, character, "env_mod");
  PinSettings s = pin_settings_from(raw, knobs, character);
  // Placed after the mapping because pin_mixer_silent reads the finished levels.
  s.silent = binding.silent || pin_mixer_silent(s);
  for (std::size_t k = 0; k < binding.socket_count; ++k) {
    const PinVoiceBinding::Socket& socket = binding.sockets[k];
    s.pins.add(socket.row, socket.column, pin_socket_gain(values.value(socket.slot)));
  }
  return s;
}

// Follows the same steps as the bound form but searches controls by name; a change to how one form
// reads a value has to be made in the other too.
PinSettings pin_settings(const EngineDesign& design, const ControlValues& values,
                         const CircuitCharacter& character) {
  const ReaderDesign reader = reader_view(design);
  const KnobCalibration calibration = character_calibration(character);
  std::array<double, kPinControlCount> raw{};
  for (std::size_t k = 0; k < kPinControlCount; ++k) {
    raw[k] = control_value(design.controls, kPinControlNames[k], values);
  }
  const std::array<double, 6> levels = pin_levels6(kPinLevelNames, reader, values);
  // Replaces the six plain readings the loop has just put at these positions with those of
  // pin_levels6; kPinLevelNames must keep the enum's order for them to land in the right places.
  std::copy(levels.begin(), levels.end(), raw.begin() + static_cast<std::ptrdiff_t>(PinControl::Osc1Sine));
  PinKnobs knobs;
  knobs.width = read_scaled_control(reader, values, &calibration, "width");
  knobs.cutoff_hz = cutoff_setting(design, &calibration, values);
  knobs.resonance = read_scaled_control(reader, values, &calibration, "resonance");
  knobs.env_mod = read_scaled_control(reader, values, &calibration, "env_mod");
  PinSettings s = pin_settings_from(raw, knobs, character);
  s.silent = no_oscillator_note(design.features).has_value() || pin_mixer_silent(s);
  for (std::size_t k = 0; k < kPinNameCount; ++k) {
    s.pins.add(k / kPinMatrixSize, k % kPinMatrixSize,
               pin_socket_gain(control_value(design.controls, kPinNames[k], values)));
  }
  return s;
}

std::size_t pin_voice_render(const PinSettings& s, GenericVoice& voice, std::span<float> left,
                             std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  PinState* held = voice.model_state.as<PinState>();
  if (held == nullptr) {
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    return frames;
  }
  PinState& state = *held;

  // A key let go since the last call moves an attacking or full trapezoid
  // to its decay; a resting or idle one goes on as it was.
  if (state.restart_pending) {
    state.trap_stage = 1;
    state.trap_timer = 0.0;
    state.restart_pending = false;
  }
  if (state.last_gate && !voice.gate && (state.trap_stage == 1 || state.trap_stage == 2)) state.trap_stage = 3;
  state.last_gate = voice.gate;

  const double rate = voice.rate;
  const double tune = std::exp2(s.tuning / 1200.0);
  // Note 45 plays the oscillators at their set frequency; note 57 doubles it and note 33 halves
  // it.
  const double key = std::exp2((voice.note - 45.0) / 12.0);
  // Set ahead of the silent return, so a silent voice reports its pitch as well. Range, stick and
  // wobble are left out.
  voice.target_hz = s.osc1_freq * key * tune;

  if (s.silent) {
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    // Time goes on while silent, as the wobble and the dropouts are placed by this counter.
    voice.sample_counter += frames;
    // Nothing sounds, so nothing holds a released voice in the list.
    voice.amp_env.level = 0.0;
    return frames;
  }

  // The range switch multiplies by 8: 110 Hz at note 57 with the switch up gives 110 x 2 x 8 =
  // 1760 Hz. The third oscillator takes the switch but neither key nor tuning.
  const double f1 = s.osc1_freq * key * tune * std::exp2(3.0 * s.osc1_range);
  const double f2 = s.osc2_freq * key * tune * std::exp2(3.0 * s.osc2_range);
  const double f3 = s.osc3_rate * std::exp2(3.0 * s.osc3_range);
  const double osc3_step = f3 / rate;
  // Summed in the mixer's order, so the normalisation is the one it states.
  const double mix_total = s.levels[0] + s.levels[1] + s.levels[2] + s.levels[3] + s.levels[4] + s.levels[5] +
              s.noise_level + s.ring_level;
  // Levels summing to 1 or less get a gain of 0.5; a sum of 4 gets 0.125. A quiet mix is therefore
  // not lifted, and an empty one does not divide by zero.
  const double norm = 0.5 / std::fmax(mix_total, 1.0);
  const double top = 0.45 * rate;
  PinTrapezoid trap;
  trap.attack_step = 1.0 / (rate * std::fmax(s.attack, 0.001));
  trap.env_on = s.env_on;
  trap.env_off = s.env_off;
  trap.decay = s.decay;
  trap.period = 1.0 / rate;
  // Worked out once so the decay costs one multiplication per frame; the trapezoid falls back to a
  // pow per frame when a pin moves the decay.
  trap.decay_factor = std::pow(10.0, -trap.period / std::fmax(s.decay, 0.001));
  trap.moved = s.pins.reaches(kPinEnvDecay);
  trap.repeat = s.env_trig;
  const bool out_bypass = s.out_filter >= 0.999;
  // One-pole coefficient for a cutoff of 200 x 100^out_filter Hz: 200 Hz at 0, 2 kHz at 0.5 and
  // close to 20 kHz at the top, where the bypass takes over.
  const double out_coefficient = 1.0 - std::exp(-kPinTwoPi * 200.0 * std::pow(100.0, s.out_filter) / rate);
  // Equal-power pan: centre 0 gives a quarter of pi and a gain of 1 on both sides; -1 gives 1.414
  // on the left and 0 on the right.
  const double theta = (s.out_centre + 1.0) * std::numbers::pi / 4.0;
  const double gain_left = std::numbers::sqrt2 * std::cos(theta);
  const double gain_right = std::numbers::sqrt2 * std::sin(theta);
  // Without the third oscillator's depth the pitch factor holds for the call.
  const bool pitch_moves = s.osc3_level != 0.0;
  const double still_pitch = std::exp2(s.stick_x);
  const bool wobble = s.wobble_cents > 0.0;
  const bool ring_a = s.pins.reaches(kPinRingInA);
  const bool ring_b = s.pins.reaches(kPinRingInB);
  const bool env_in = s.pins.reaches(kPinEnvIn);
  const bool moves1 = s.pins.reaches(kPinOsc1Freq);
  const bool moves2 = s.pins.reaches(kPinOsc2Freq);
  const bool moves3 = s.pins.reaches(kPinOsc3Freq);
  const double noise_white = 1.0 - s.noise_colour;
  const bool exact = exact_formulas();
  // A wave that neither the mixer, the ring nor a pin hears is found on the
  // call's last frame alone, where it becomes a source the next call's pins
  // may read; on the other frames it stands at 0, which the mixer's sum,
  // weighted 0, cannot tell from the wave.
  const bool ring_heard = s.ring_level != 0.0 || s.pins.reads(9);
  // The numbers passed to reads() are positions in the `raw` array at the end of the frame;
  // reordering that array means changing them here. The ring needs this sine only while no pin
  // feeds its first input.
  const bool sine1_heard = s.levels[0] != 0.0 || (ring_heard && !ring_a) || s.pins.reads(2);
  const bool sine2_heard = s.levels[3] != 0.0 || (ring_heard && !ring_b) || s.pins.reads(4);
  const bool pulse1_heard = s.levels[2] != 0.0 || s.pins.reads(3);
  const bool pulse2_heard = s.levels[5] != 0.0 || s.pins.reads(5);
  // The saws are not matrix sources, so their mixer level alone decides, and they need no value on
  // the last frame.
  const bool saw1_heard = s.levels[1] != 0.0;
  const bool saw2_heard = s.levels[4] != 0.0;
  const bool in1_heard = s.pins.reads(0);
  const bool in2_heard = s.pins.reads(1);
  const PinRows reached = pin_rows_of(s.pins.columns);
  const PinRows read = pin_rows_of(s.pins.rows);

  std::array<double, kPinMatrixSize> d{};
  // NaN makes the first frame of the call compute the cutoff, which is needed because cutoff_hz
  // may have changed since the last call.
  double cutoff_exponent = std::numeric_limits<double>::quiet_NaN();
  double cutoff = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint64_t n = voice.sample_counter;
    voice.sample_counter += 1;
    const bool last = i + 1 == frames;
    // Runs before anything in the frame writes a source. The frame of delay is what lets a pin
    // patch the filter or the ring back into itself without a loop inside one frame.
    pin_destinations(s.pins, reached, state.sources, d);

    voice.seed = voice.seed * 1664525U + 1013904223U;
    const double white = static_cast<double>(voice.seed >> 8) / 16777216.0 * 2.0 - 1.0;
    // Advanced even when the noise is not heard, so turning its level up does not start it from a
    // stale value.
    state.noise_low += (white - state.noise_low) * 0.05;

    const double p3 = state.osc_phase[2];
    // The wave moves pitch and cutoff by its depth alone, so without depth
    // it is not needed.
    const double o3 = pitch_moves ? pin_osc3_wave(s.osc3_shape, p3, exact) : 0.0;
    // The phase moves after the wave was read from p3. A pin shifts the rate by up to four octaves
    // either way, a factor of 1/16 to 16.
    state.osc_phase[2] =
        pin_wrap(p3 + (moves3 ? std::exp2(clamp_to(d[kPinOsc3Freq], -4.0, 4.0)) * f3 / rate : osc3_step));

    const double pitch = pitch_moves ? std::exp2(o3 * s.osc3_level + s.stick_x) : still_pitch;
    double hz1 = (moves1 ? f1 * std::exp2(clamp_to(d[kPinOsc1Freq], -4.0, 4.0)) : f1) * pitch;
    double hz2 = (moves2 ? f2 * std::exp2(clamp_to(d[kPinOsc2Freq], -4.0, 4.0)) : f2) * pitch;
    if (wobble) {
      const double w = std::exp2(std::sin(kPinTwoPi * s.wobble_hz * static_cast<double>(n) / rate) *
                                 s.wobble_cents / 1200.0);
      hz1 *= w;
      hz2 *= w;
    }
    // At most half a cycle per frame, so a strongly raised pitch stops at half the sample rate.
    const double dt1 = clamp_to(hz1 / rate, 0.0, 0.5);
    const double dt2 = clamp_to(hz2 / rate, 0.0, 0.5);

    // The waves use the phases from before this frame's step together with that step; the phases
    // advance further down, once both pulses have read them.
    const double p1 = state.osc_phase[0];
    const double p2 = state.osc_phase[1];
    const double sine1 = sine1_heard || last ? pin_sym_sine(p1, s.sym1, exact) : 0.0;
    const double sine2 = sine2_heard || last ? pin_sym_sine(p2, s.sym2, exact) : 0.0;
    const double saw1 = saw1_heard ? polyblep_saw(p1, dt1) : 0.0;
    const double saw2 = saw2_heard ? polyblep_saw(p2, dt2) : 0.0;
    double pulse1 = 0.0;
    if (pulse1_heard || last) {
      pulse1 = polyblep_pulse(p1, dt1, clamp_to(s.width1 + 0.4 * d[kPinOsc1Shape], 0.05, 0.95));
    }
    double pulse2 = 0.0;
    if (pulse2_heard || last) {
      pulse2 = polyblep_pulse(p2, dt2, clamp_to(s.width2 + 0.4 * d[kPinOsc2Shape], 0.05, 0.95));
    }
    // Crossfades white noise with its low-passed copy. The 3.5 makes up for level the slow
    // one-pole takes away, and the clamp holds the peaks that gain can raise.
    const double noise = clamp_to(3.5 * state.noise_low, -1.0, 1.0) * s.noise_colour + white * noise_white;
    // A pinned input takes the place of the oscillator's sine and is not added to it.
    const double ring =
        ring_heard || last ? (ring_a ? d[kPinRingInA] : sine1) * (ring_b ? d[kPinRingInB] : sine2) : 0.0;
    state.osc_phase[0] = pin_wrap(p1 + dt1);
    state.osc_phase[1] = pin_wrap(p2 + dt2);

    // Called exactly once per frame, since it advances the stage timers; `e` then serves the
    // cutoff, the amplifier and the matrix.
    const double e = pin_trapezoid_tick(state, trap, d[kPinEnvDecay], voice.gate);

    const double z = clamp_to(
        0.5 * d[kPinFilterIn] +
            norm * (s.levels[0] * sine1 + s.levels[1] * saw1 + s.levels[2] * pulse1 + s.levels[3] * sine2 +
                    s.levels[4] * saw2 + s.levels[5] * pulse2 + s.noise_level * noise + s.ring_level * ring),
        -2.0, 2.0);
    // A sum in octaves: an envelope amount of 2 at a full trapezoid lifts 400 Hz to 1600 Hz. The
    // pin reaches up to nine octaves either way and the stick three.
    const double exponent = 3.0 * clamp_to(d[kPinFilterFreq], -3.0, 3.0) + 2.0 * s.osc3_level * o3 +
                            s.env_mod * e + 3.0 * s.stick_y;
    // Written as a negated equality so that the initial NaN counts as changed; an unchanged
    // exponent skips the exp2.
    if (!(exponent == cutoff_exponent)) {
      cutoff_exponent = exponent;
      // The floor first, then the ceiling: at rates where 0.45 x rate is
      // below 20 Hz the ceiling wins and the filter stays below Nyquist.
      cutoff = std::fmin(top, std::fmax(20.0, s.cutoff_hz * std::exp2(exponent)));
    }
    const double resonance = clamp_to(0.5 * d[kPinResponse] + s.resonance, 0.0, 1.0);
    double f = pin_filter_tick(state, voice.filter, z, cutoff, resonance, rate) * s.vcf_level;
    if (!std::isfinite(f) || std::fabs(f) > 64.0) {
      // A runaway filter would feed its own history for good, so the pair is replaced and its mode
      // carried over. The designed cutoff goes back to NaN because the new pair does not hold the
      // designed coefficients; the next frame designs them again.
      const std::uint64_t mode = voice.filter.mode;
      voice.filter = VoiceBiquadPair{};
      voice.filter.mode = mode;
      state.designed_cutoff = PinState::kPinUndesigned;
      f = 0.0;
    }

    // The pin moves the gain around 1: -1 mutes, +1 doubles, and the product with the volume is
    // held at 1.
    const double g = clamp_to(clamp_to(d[kPinOutLevel] + 1.0, 0.0, 2.0) * s.volume, 0.0, 1.0);
    double u = e * f * g;
    // Bleed skips both the trapezoid and the volume, so some filter output is heard even with the
    // envelope at 0.
    if (s.bleed > 0.0) u += f * s.bleed;
    // Mutes the start of each period: a period of 2 s and a length of 0.01 s silence the first 10
    // ms of every 2 s. A period of 0 makes fmod return NaN, the comparison fails and nothing is
    // muted.
    if (s.dropout_length > 0.0 &&
        s.dropout_length > std::fmod(static_cast<double>(n) / rate, s.dropout_period)) {
      u = 0.0;
    }
    // Comes after the dropout, so an active output filter also rounds off the dropout's edges.
    if (!out_bypass) {
      state.out_low += (u - state.out_low) * out_coefficient;
      u = state.out_low;
    }
    const double send = clamp_to(0.5 * d[kPinReverbIn] + s.rev_level * u, -2.0, 2.0);
    const double rl = pin_reverb_tick(state.reverb_left, send);
    const double rr = pin_reverb_tick(state.reverb_right, send);
    // The pins to the outputs are scaled by g here, while `u` already contains it; the reverb's
    // return is not scaled again, so its tail outlasts a falling gain.
    const double l = g * d[kPinOut1] + s.rev_mix * rl + gain_left * u;
    const double r = g * d[kPinOut2] + s.rev_mix * rr + gain_right * u;
    const double env_signal = env_in ? d[kPinEnvIn] * e : 0.0;

    double in1 = 0.0;
    double in2 = 0.0;
    // `last_out` still holds the previous frame here, as it is rewritten below. The tanh bounds
    // this feedback path within -1 to 1 whatever the drive.
    if (s.ext_patch) {
      if (in1_heard || last) in1 = voice_tanh(state.last_out[0] * s.in_drive1, exact);
      if (in2_heard || last) in2 = voice_tanh(state.last_out[1] * s.in_drive2, exact);
    }
    // Non-finite values are dropped before they reach last_out; otherwise the external patch would
    // carry them into later frames.
    const double lo = std::isfinite(l) ? l : 0.0;
    const double ro = std::isfinite(r) ? r : 0.0;
    state.last_out = {clamp_to(lo, -1.0, 1.0), clamp_to(ro, -1.0, 1.0)};
    // Read after the phase has advanced: the pins use the ramp and the square in the next frame,
    // which starts from this same phase. Both are there whatever shape is selected.
    const double p3_now = state.osc_phase[2];
    const std::array<double, kPinMatrixSize> raw{
        in1,  in2, sine1, pulse1,          sine2, pulse2, 2.0 * p3_now - 1.0, p3_now < 0.5 ? 1.0 : -1.0,
        noise, ring, f,   (rl + rr) * 0.5, env_signal, e, s.stick_x,          s.stick_y};
    // Within the call only the rows some pin reads are looked at again.
    if (last) {
      // The last frame stores the full set, because the next call may come with pins on rows this
      // one did not read.
      state.sources = pin_matrix_clamp(raw);
    } else {
      for (std::size_t k = 0; k < read.count; ++k) {
        state.sources[read.rows[k]] = pin_matrix_source(raw[read.rows[k]]);
      }
    }

    // Counted on the values before clamping, and once per frame even when both sides exceed 1.
    if (std::fabs(lo) > 1.0 || std::fabs(ro) > 1.0) voice.clip_count += 1;
    left[i] = pin_channel_out(lo);
    right[i] = pin_channel_out(ro);
  }
  // The engine keeps a released listed voice while its amplifier envelope
  // is above its floor; the trapezoid is this voice's amplifier envelope,
  // so a released note sounds its decay out instead of stopping at key-up.
  voice.amp_env.level = state.trap_level;
  return frames;
}

VoiceModelEntry pin_voice_model() { return VoiceModelEntry{pin_entry_render, pin_bind, pin_state_factory}; }

}  // namespace engine
