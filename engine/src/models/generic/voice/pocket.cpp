/*
 * Renders the samples of one voice, a call at a time. pocket_render reads the bound controls once,
 * turns them into a PocketCall of fixed per-call numbers and picks one of eight compiled loops by
 * mode and modulation. The loop then carries each sample from the oscillator through the feedback
 * input, filter and envelope to the echo. What must outlast a call, such as phases, the hit clock
 * and the echo line, lives in PocketState, and the filter and envelope memory lives in
 * GenericVoice. PocketState::start has to clear that state before a new note renders, while a
 * restart only rewinds the hit clock.
 */
#include "engine/src/models/generic/voice/pocket.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "common/saturating.h"
#include "common/trig.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

using common::kTwoPi;

// Rates in Hz; pocket_render divides them by the sample rate to get phase steps per sample.
constexpr double kPocketModHz = 5.5;
constexpr double kPocketWowHz = 0.6;
constexpr double kPocketFlutterHz = 7.0;
constexpr double kPocketResonance = 0.15;
constexpr double kPocketOutputGain = 0.8;
// Below 1, so the repeats die away: a full-scale sound comes back at 0.45, then 0.2025 of what
// entered the line.
constexpr double kPocketEchoFeedback = 0.45;
constexpr double kPocketSecondSawRatio = 1.004051543955916;  // seven cents up
// tanh(1.8): the tape's saturation gives back full scale at full scale.
constexpr double kPocketTapeNorm = 0.9468060128462683;
// A time constant, not a length: the extra pitch falls to 1/e of itself every 30 ms.
constexpr double kPocketDrumDropSeconds = 0.03;
// The env control goes down to 2 ms; in drum mode these two floors hold the release at 50 ms or
// more and the decay at 10 ms or more.
constexpr double kPocketDrumShortestRelease = 0.05;
constexpr double kPocketDrumShortestDecay = 0.01;
constexpr double kPocketMicGain = 6.0;

// Selectors handed to polyblep_wave, so they must agree with its numbering.
constexpr std::uint64_t kPocketTriangle = 0;
constexpr std::uint64_t kPocketRisingSaw = 3;
constexpr std::uint64_t kPocketSquare = 4;

double pocket_unit(double x) { return clamp_to(x, 0.0, 1.0); }

// The settings from a reader of the controls by their place in
// kPocketControlNames.
template <class Read>
PocketSettings pocket_mapped(Read read) {
  PocketSettings s;
  // The mode has to be read before fx, which tests s.mode, and further down mic before line, which
  // tests s.mic.
  s.mode = static_cast<PocketMode>(read_position(read(PocketControl::Mode), 0, 3));
  s.shape = pocket_unit(read(PocketControl::Shape));
  s.mod = pocket_unit(read(PocketControl::Mod));
  // Exponential, so equal turns of the control multiply the time equally: 0 gives 2 ms, 0.5 about
  // 89 ms and 1 gives 4 s.
  s.env_seconds = 0.002 * std::pow(2000.0, pocket_unit(read(PocketControl::Env)));
  // Three decades over the travel: 0 gives 20 Hz, 0.5 about 632 Hz, 1 gives 20 kHz.
  s.cutoff_hz = 20.0 * std::pow(1000.0, pocket_unit(read(PocketControl::Filter)));
  s.fx = s.mode == PocketMode::Mixer ? 0.0 : pocket_unit(read(PocketControl::Fx));
  s.volume = pocket_unit(read(PocketControl::Volume));
  s.tape_speed = pocket_unit(read(PocketControl::TapeSpeed));
  s.oct_up = read_flag(read(PocketControl::OctUp));
  s.oct_down = read_flag(read(PocketControl::OctDown));
  s.tuning = read(PocketControl::Tuning);
  s.ext_patch = read_flag(read(PocketControl::ExtPatch));
  s.mic = s.ext_patch && read_flag(read(PocketControl::Mic));
  s.line = s.ext_patch && !s.mic && read_flag(read(PocketControl::Line));
  return s;
}

// A phase of 0..1 moved on by a step of 0 or more, kept in 0..1: the
// fractional part, without the cost of floor for the usual small step.
double pocket_advance(double phase, double step) {
  const double p = phase + step;
  // The floor also covers a step that carries the phase over more than one cycle; 0.9 + 0.3
  // returns 0.2.
  return p < 1.0 ? p : p - std::floor(p);
}

// What one call holds for every sample.
struct PocketCall {
  // The defaults are placeholders; pocket_render fills the call before a loop sees it.
  double rate = 44100.0;
  double target_hz = 0.0;
  double fixed_step = 0.0;  // the oscillator's step while nothing moves the pitch
  double mod = 0.0;
  double mod_step = 0.0;
  double wow_step = 0.0;
  double flutter_step = 0.0;
  std::uint64_t wave_a = kPocketTriangle;
  std::uint64_t wave_b = kPocketRisingSaw;
  double weight = 0.0;       // of wave B
  double second_saw = 0.0;   // its level, 0 up to a half of shape
  double noise = 0.0;        // the drum's noise share
  double drum_decay = 0.01;  // seconds
  double input_gain = 0.0;
  double cutoff_hz = 20.0;
  double cutoff_top = 20.0;
  double volume = 0.0;
  double fx = 0.0;
};

// One sample of the filter pair on coefficients the call designed once, as
// the pair's own tick runs its sections.
double pocket_section_tick(VoiceBiquad& s, double x) {
  const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  // Each exchange stores the new value and passes the old one down, so the older sample is kept
  // before it is overwritten.
  s.x2 = std::exchange(s.x1, x);
  s.y2 = std::exchange(s.y1, y);
  return y;
}

// The per-sample loop for one mode, with the modulation or without it
// (then the pitch and the cutoff hold for the whole call).
template <PocketMode kMode, bool kModulated>
void pocket_run(const PocketCall& c, PocketState& s, GenericVoice& voice, std::span<float> out) {
  // In synth and mixer mode without modulation the pitch holds, so fixed_step serves and the exp2
  // per sample is spared. Those two modes run the same code here; they differ only in that the
  // mapping sets fx to 0 for the mixer.
  constexpr bool kPitchMoves = kModulated || kMode == PocketMode::Tape || kMode == PocketMode::Drum;
  VoiceBiquadPair& filter = voice.filter;
  // At least 1 by pocket_echo_length, so the echo index always has a slot to point at.
  const std::size_t echo_length = s.echo.size();
  for (float& sample : out) {
    voice.sample_counter += 1;
    // Moves on even without modulation, so that raising the control in mid-note joins a running
    // cycle instead of a stopped one.
    s.mod_phase = pocket_advance(s.mod_phase, c.mod_step);
    double lfo = 0.0;
    double cents = 0.0;
    if constexpr (kModulated) {
      lfo = std::sin(kTwoPi * s.mod_phase);
      // Full modulation swings the pitch 30 cents either way.
      cents = lfo * c.mod * 30.0;
    }
    // Taken before the clock moves, so the first sample of a hit has t = 0 and gets the full pitch
    // drop and the full drum level.
    const double t = static_cast<double>(s.hit_clock) / c.rate;
    s.hit_clock += 1;
    double drop = 1.0;
    if constexpr (kMode == PocketMode::Tape) {
      s.wow_phase = pocket_advance(s.wow_phase, c.wow_step);
      s.flutter_phase = pocket_advance(s.flutter_phase, c.flutter_step);
      // Wow and flutter add up to 11 cents either way, on top of the modulation.
      cents += 8.0 * std::sin(kTwoPi * s.wow_phase) + 3.0 * std::sin(kTwoPi * s.flutter_phase);
    }
    if constexpr (kMode == PocketMode::Drum) {
      // A hit starts at 8 times the pitch, three octaves up, and has come down to about 3.6 times
      // after 30 ms.
      drop = 1.0 + 7.0 * std::exp(-t / kPocketDrumDropSeconds);
    }
    double step = c.fixed_step;
    if constexpr (kPitchMoves) {
      // Half a cycle per sample is the Nyquist limit; the clamp matters most at the start of a
      // drum hit, where a 4000 Hz note would ask for 32000 Hz.
      step = std::clamp(std::exp2(cents / 1200.0) * c.target_hz * drop / c.rate, 0.0, 0.5);
    }

    // Both waves read the same phase, so the crossfade between them stays in step. The phase is
    // advanced only afterwards, so the first sample sounds at phase 0.
    double x = polyblep_wave(c.wave_a, s.osc_phase, step) * (1.0 - c.weight) +
               polyblep_wave(c.wave_b, s.osc_phase, step) * c.weight;
    s.osc_phase = pocket_advance(s.osc_phase, step);
    if (c.second_saw > 0.0) {
      const double step2 = std::clamp(step * kPocketSecondSawRatio, 0.0, 0.5);
      // Dividing by the summed weights keeps the level from growing: at shape 1 the second saw
      // enters at 0.5 and the sum is divided by 1.5.
      x = (x + c.second_saw * polyblep_saw(s.saw2_phase, step2)) / (1.0 + c.second_saw);
      s.saw2_phase = pocket_advance(s.saw2_phase, step2);
    }
    if constexpr (kMode == PocketMode::Drum) {
      // A linear congruential step that relies on unsigned wraparound. The low eight bits, the
      // least random of such a generator, are dropped, and the remaining 24 map to -1 up to just
      // below 1.
      voice.seed = voice.seed * 1664525U + 1013904223U;
      const double draw = 2.0 * static_cast<double>(voice.seed >> 8) * 0x1p-24 - 1.0;
      x = x * (1.0 - c.noise) + c.noise * draw;
    }
    // The feedback is one sample old. The tanh bounds the loop, so even the microphone's gain of 6
    // saturates instead of growing without limit.
    if (c.input_gain > 0.0) x = std::tanh(x + static_cast<double>(s.last_out) * c.input_gain);

    double y = 0.0;
    if constexpr (kModulated) {
      // Full modulation moves the cutoff two octaves either way: 1000 Hz sweeps between 250 and
      // 4000 Hz. The filter is therefore redesigned at every sample here.
      const double cutoff =
          std::min(std::max(20.0, c.cutoff_hz * std::exp2(2.0 * lfo * c.mod)), c.cutoff_top);
      y = biquad_pair_tick(filter, x, cutoff, kPocketResonance, c.rate).four_pole;
    } else {
      // Uses the coefficients pocket_render put into the sections before the loop; the first
      // section feeds the second.
      y = pocket_section_tick(filter.second, pocket_section_tick(filter.first, x));
    }
    const double env = envelope_tick(voice.amp_env);

    double o = 0.0;
    if constexpr (kMode == PocketMode::Drum) {
      // The drum falls by its own exponential counted from the hit, since the envelope's sustain
      // is held at 1; the envelope still handles the release.
      o = y * std::exp(-t / c.drum_decay) * env * c.volume * kPocketOutputGain;
    } else {
      o = y * env * c.volume * kPocketOutputGain;
      if constexpr (kMode == PocketMode::Tape) o = std::tanh(1.8 * o) / kPocketTapeNorm;
    }

    // The oldest slot is read before it is overwritten, which makes the delay exactly the length
    // of the line. What goes in is the dry sound plus feedback, whatever fx is, so raising fx lets
    // repeats of earlier sound be heard at once.
    const float old = s.echo[s.echo_index];
    s.echo[s.echo_index] = static_cast<float>(old * kPocketEchoFeedback + o);
    s.echo_index = s.echo_index + 1 == echo_length ? 0 : s.echo_index + 1;
    o += old * c.fx;
    sample = voice_output_sample(voice, o);
    // Stored after the output stage, so the feedback includes the echo.
    s.last_out = sample;
  }
}

using PocketLoop = void (*)(const PocketCall&, PocketState&, GenericVoice&, std::span<float>);

// Indexed by the value of PocketMode, so the order here must follow the enum.
template <bool kModulated>
constexpr std::array<PocketLoop, 4> kPocketLoops{
    pocket_run<PocketMode::Synth, kModulated>, pocket_run<PocketMode::Drum, kModulated>,
    pocket_run<PocketMode::Tape, kModulated>, pocket_run<PocketMode::Mixer, kModulated>};

std::size_t pocket_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                          std::span<float> /*right*/) {
  PocketState* state = voice.model_state.as<PocketState>();
  const PocketVoiceBinding* binding = render.binding.model_voice_as<PocketVoiceBinding>();
  // Without its own state or binding the voice gives silence, yet reports the whole block as
  // rendered.
  if (state == nullptr || binding == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  PocketState& s = *state;
  const double rate = voice.rate;

  // Only the hit clock rewinds on a restart; the phases, filter and echo run on, so the tail of
  // the last hit stays audible under the new one.
  if (voice.sample_counter == 0 || s.restart_pending) {
    s.hit_clock = 0;
    s.restart_pending = false;
  }
  // The key was already released while hold was on, so the release happens here. Clearing the
  // latch first makes it happen once.
  if (s.hold_latched && render.values.value(render.binding.voice.hold) < 0.5) {
    s.hold_latched = false;
    voice.gate = false;
    envelope_release(voice.amp_env);
  }

  const PocketSettings settings = pocket_settings(*binding, render.values);
  const bool drum = settings.mode == PocketMode::Drum;
  // Everything is summed in octaves before one exp2, so both octave switches together cancel. With
  // octave up and tape speed 0.75 the sum is 1.5 octaves, and 440 Hz becomes about 1245 Hz.
  voice.target_hz =
      note_frequency(render.binding.voice, render.values, voice.note) *
      std::exp2(settings.tuning / 1200.0 + (settings.oct_up ? 1.0 : 0.0) +
                (settings.tape_speed - 0.5) * 2.0 - (settings.oct_down ? 1.0 : 0.0));
  // A held note stays at full level, so the env control sets the release and, in drum mode, also
  // the decay.
  voice.amp_env.sustain = 1.0;
  const double release_seconds =
      drum ? std::max(settings.env_seconds, kPocketDrumShortestRelease) : settings.env_seconds;
  voice.amp_env.release = tenth_time_constant(release_seconds * rate);

  PocketCall c;
  c.rate = rate;
  c.target_hz = voice.target_hz;
  c.fixed_step = std::clamp(voice.target_hz / rate, 0.0, 0.5);
  c.mod = settings.mod;
  c.mod_step = kPocketModHz / rate;
  c.wow_step = kPocketWowHz / rate;
  c.flutter_step = kPocketFlutterHz / rate;
  c.input_gain = !settings.ext_patch ? 0.0 : settings.mic ? kPocketMicGain : settings.line ? 1.0 : 0.0;
  const double shape = settings.shape;
  // Nothing up to shape 0.5, then rising evenly to 0.5: shape 0.75 gives 0.25.
  c.second_saw = std::max(2.0 * (shape - 0.5), 0.0) * 0.5;
  // Shape 0.25 is half triangle and half saw, 0.75 half saw and half square. Both branches give a
  // pure saw at 0.5, so the morph has no jump there.
  if (shape <= 0.5) {
    c.wave_a = kPocketTriangle;
    c.wave_b = kPocketRisingSaw;
    c.weight = 2.0 * shape;
  } else {
    c.wave_a = kPocketRisingSaw;
    c.wave_b = kPocketSquare;
    c.weight = 2.0 * (shape - 0.5);
  }
  c.noise = 0.6 * shape;
  c.drum_decay = std::max(settings.env_seconds, kPocketDrumShortestDecay);
  c.cutoff_hz = settings.cutoff_hz;
  // Below 44.45 Hz the ceiling falls under the floor; the ceiling wins, so
  // the filter stays defined at any positive rate.
  c.cutoff_top = 0.45 * rate;
  c.volume = settings.volume;
  c.fx = settings.fx;

  const bool modulated = settings.mod > 0.0;
  if (!modulated && !out.empty()) {
    // The cutoff holds for the call: the pair is designed once, as its own
    // tick would design it for every sample.
    VoiceBiquadPair designed = voice.filter;
    (void)biquad_pair_tick(designed, 0.0, std::min(std::max(20.0, c.cutoff_hz), c.cutoff_top),
                           kPocketResonance, rate);
    // Only the coefficients are taken from the copy. Its memory has run one sample of silence, and
    // copying that back would disturb the sound at every block border.
    voice.filter.first.b0 = voice.filter.second.b0 = designed.first.b0;
    voice.filter.first.b1 = voice.filter.second.b1 = designed.first.b1;
    voice.filter.first.b2 = voice.filter.second.b2 = designed.first.b2;
    voice.filter.first.a1 = voice.filter.second.a1 = designed.first.a1;
    voice.filter.first.a2 = voice.filter.second.a2 = designed.first.a2;
  }
  const std::size_t mode = static_cast<std::size_t>(settings.mode);
  (modulated ? kPocketLoops<true> : kPocketLoops<false>)[mode](c, s, voice, out);
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> pocket_bind(const EngineDesign& design,
                                                     const TrimmedSlots& values) {
  return std::make_shared<PocketVoiceBinding>(design, values);
}

std::unique_ptr<ModelVoiceState> pocket_state_new(const GenericVoiceBinding& /*binding*/,
                                                  double rate) {
  return std::make_unique<PocketState>(rate);
}

}  // namespace

// Names are looked up here once, so that a render reads its controls by index.
PocketVoiceBinding::PocketVoiceBinding(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel) {
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = values.slot(kPocketControlNames[i]);
}

PocketSettings pocket_settings(const PocketVoiceBinding& binding, const TrimmedSlots& values) {
  return pocket_mapped([&](PocketControl control) {
    return values.value(binding.slots[static_cast<std::size_t>(control)]);
  });
}

// Goes through the same pocket_mapped as the bound form, so both give the same ranges and the same
// precedence of mic over line.
PocketSettings pocket_settings(const EngineDesign& design, const ControlValues& values) {
  return pocket_mapped([&](PocketControl control) {
    return control_value(design.controls, kPocketControlNames[static_cast<std::size_t>(control)],
                         values);
  });
}

// 44100 Hz gives 14553 samples; rates below 8000 Hz get the 2640 of 8000 Hz.
std::size_t pocket_echo_length(double rate) {
  const double n = common::round_half_away(std::max(rate, 8000.0) * 0.33);
  return std::max<std::size_t>(common::saturate_whole<std::size_t>(n), 1);
}

// The echo line gets its memory here; start and the render only write into it, so a note allocates
// nothing.
PocketState::PocketState(double rate) : echo(pocket_echo_length(rate), 0.0F) {}

// Clears every field, the pending restart and the hold latch included, so that nothing of the
// voice's last note leaks into the next.
void PocketState::start(GenericVoice& /*voice*/, const ModelVoiceStart& /*start*/) {
  std::fill(echo.begin(), echo.end(), 0.0F);
  echo_index = 0;
  last_out = 0.0F;
  osc_phase = 0.0;
  saw2_phase = 0.0;
  mod_phase = 0.0;
  wow_phase = 0.0;
  flutter_phase = 0.0;
  hit_clock = 0;
  restart_pending = false;
  hold_latched = false;
}

bool PocketState::hold_on_release(const VoiceBinding& bound, const TrimmedSlots& values) {
  // The slot is optional and is tested before it is dereferenced. False means that nothing was
  // latched here.
  if (!bound.hold || values.value(*bound.hold) < 0.5) return false;
  hold_latched = true;
  return true;
}

VoiceModelEntry pocket_voice_model() {
  return VoiceModelEntry{pocket_render, pocket_bind, pocket_state_new};
}

}  // namespace engine
