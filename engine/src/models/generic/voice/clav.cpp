/*
 * Renders a voice as a sum of sine partials, reading the controls once per call and holding them
 * for the whole span. The binding finds the slots by name beforehand; clav_settings turns their
 * values into working units, from which clav_amplitudes and clav_output_gain derive one amplitude
 * per partial and one common gain. clav_render then sums the partials in one of two ways, by
 * direct sines or by rotating phasors, and applies the amplitude envelope. Only the running phases
 * in ClavState carry the partials from one call to the next, so both ways must advance them alike.
 */
#include "engine/src/models/generic/voice/clav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "common/trig.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/oscillators.h"
#include "engine/src/dsp/reseeded_phasor.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

using common::kTwoPi;

// At or below this the output is silence rather than a very quiet note.
constexpr double kClavSilentDb = -59.999;
constexpr double kClavOutputGain = 0.4;
constexpr double kClavCeiling = 0.45;  // of the rate: partials above it are left out
constexpr std::uint32_t kClavReseedFrames = 256;

// Control names count from 1 while the arrays count from 0: index 0 is "partial_1" and index 23 is
// "partial_24".
std::string clav_level_name(std::size_t i) { return "partial_" + std::to_string(i + 1); }
std::string clav_phase_name(std::size_t i) { return "phase_" + std::to_string(i + 1); }

// The controls other than the partials, in the order of ClavSettings'
// fields and of the binding's slots.
struct ClavNamed {
  double ClavSettings::*field;
  std::optional<std::size_t> ClavVoiceBinding::*slot;
  const char* name;
};
// The binding's constructor and both clav_settings loop over this table, so a control added to the
// structs needs a row here, or its setting stays at 0.
constexpr std::array<ClavNamed, 9> kClavNamed{{
    {&ClavSettings::tilt, &ClavVoiceBinding::tilt, "tilt"},
    {&ClavSettings::odd_even, &ClavVoiceBinding::odd_even, "odd_even"},
    {&ClavSettings::velocity_sens, &ClavVoiceBinding::velocity_sens, "velocity_sens"},
    {&ClavSettings::pressure_sens, &ClavVoiceBinding::pressure_sens, "pressure_sens"},
    {&ClavSettings::pressure_in, &ClavVoiceBinding::pressure_in, "pressure_in"},
    {&ClavSettings::detune, &ClavVoiceBinding::detune, "detune"},
    {&ClavSettings::out_volume, &ClavVoiceBinding::out_volume, "out_volume"},
    {&ClavSettings::sustain, &ClavVoiceBinding::sustain, "sustain"},
    {&ClavSettings::release, &ClavVoiceBinding::release, "release"},
}};

double clav_level(double percent) { return clamp_to(percent / 100.0, 0.0, 1.0); }
// Whole turns drop out: 450 degrees is 1.25 turns and becomes 0.25.
double clav_phase(double degrees) { return wrap_phase(degrees / 360.0); }

// The fractional part, as wrap_phase takes it, without its floor for the
// usual step of less than a turn.
double clav_phase_step(double phase, double step) {
  const double p = phase + step;
  return p < 1.0 ? p : wrap_phase(p);
}

// Fills the whole of out and leaves the right channel untouched.
std::size_t clav_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                        std::span<float> /*right*/) {
  ClavState* state = voice.model_state.as<ClavState>();
  const ClavVoiceBinding* binding = render.binding.model_voice_as<ClavVoiceBinding>();
  if (state == nullptr || binding == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  const double rate = voice.rate;
  const ClavSettings settings = clav_settings(*binding, render.values);
  const bool silent = clav_silence_note(binding->no_oscillator, settings);

  // std::clamp would hand a NaN straight through into the envelope, so a sustain that is not
  // finite becomes 0 first.
  voice.amp_env.sustain =
      std::isfinite(settings.sustain) ? std::clamp(settings.sustain, 0.0, 1.0) : 0.0;
  voice.amp_env.release = tenth_time_constant(std::max(settings.release, 0.0) * rate);
  // Detune is in cents: 1200 doubles the pitch and -1200 halves it. The partials use this pitch
  // directly, so the voice does not glide.
  const double hz = note_frequency(render.binding.voice, render.values, voice.note) *
                    std::exp2(settings.detune / 1200.0);
  voice.target_hz = hz;

  if (silent) {
    // The clock and the envelope run on; the partials stand still.
    for (float& sample : out) {
      // Keeping the envelope running lets a released note go on decaying while it is silent.
      voice.sample_counter += 1;
      (void)envelope_tick(voice.amp_env);
      sample = 0.0F;
    }
    return out.size();
  }

  // Taken once per call, so amplitudes and gain change in steps at call boundaries; only the
  // envelope moves from sample to sample.
  const ClavPartialArray amplitudes = clav_amplitudes(settings, hz, rate);
  double sum = 0.0;
  for (const double a : amplitudes) sum += a;
  const double gain = clav_output_gain(settings, voice.level, sum);

  // The sounding partials, packed, with their start phases; every
  // partial's step, as all of them turn.
  std::array<double, kClavPartialCount> level{};
  std::array<double, kClavPartialCount> start{};
  // Maps a packed place back to its partial, since phase and step stay ordered by partial. With
  // only partials 1 and 5 sounding, index begins 0, 4 and sounding is 2.
  std::array<std::size_t, kClavPartialCount> index{};
  std::size_t sounding = 0;
  ClavPartialArray step{};
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    // Filled for silent partials too: their phases keep turning, so one that is turned up later
    // enters in its proper relation to the others.
    step[i] = hz * static_cast<double>(i + 1) / rate;
    if (amplitudes[i] > 0.0) {
      level[sounding] = amplitudes[i];
      start[sounding] = settings.partials.phases[i];
      index[sounding] = i;
      ++sounding;
    }
  }

  ClavPartialArray& phase = state->partial_phase;
  if (exact_formulas()) {
    // Each sounding partial's sine of its running phase, every sample.
    for (float& sample : out) {
      voice.sample_counter += 1;
      const double e = envelope_tick(voice.amp_env);
      double partials = 0.0;
      for (std::size_t k = 0; k < sounding; ++k) {
        // The start phase is added at the sine and never stored in the running phase, so moving a
        // phase control shifts the partial from the next call without disturbing its run.
        partials += level[k] * std::sin(kTwoPi * (start[k] + phase[index[k]]));
      }
      for (std::size_t i = 0; i < kClavPartialCount; ++i) phase[i] = clav_phase_step(phase[i], step[i]);
      sample = voice_output_sample(voice, e * partials * gain);
    }
    return out.size();
  }

  // Each sounding partial turns as a unit phasor, rotated once a sample and
  // set afresh from its running phase every kClavReseedFrames, so the
  // rounding of the rotation never builds up past a few ulp of a double.
  // The running phases are only read there, so they move a whole stretch
  // at once. The partials are summed in four interleaved sums, so that
  // each sample's sum is four short chains, not one of every partial; the
  // lanes past the last sounding one stand at zero and add nothing.
  constexpr std::size_t kSums = 4;
  // Rounded up to whole groups of four: 5 sounding partials give 8 lanes, and 0 give none. The
  // count of 24 is itself a multiple of four, so the lanes stay within the arrays.
  const std::size_t lanes = (sounding + kSums - 1) / kSums * kSums;
  ReseededPhasors<kClavPartialCount, kClavReseedFrames> turning;
  for (std::size_t k = 0; k < sounding; ++k) {
    // The cosine and sine of one sample's turn, fixed for the call because the pitch is.
    turning.step_cosine[k] = std::cos(kTwoPi * step[index[k]]);
    turning.step_sine[k] = std::sin(kTwoPi * step[index[k]]);
  }
  // Stretches are counted from the start of the call: 600 frames run as 256, 256 and 88.
  for (std::size_t begin = 0; begin < out.size(); begin += kClavReseedFrames) {
    const std::size_t length = std::min<std::size_t>(kClavReseedFrames, out.size() - begin);
    for (std::size_t k = 0; k < sounding; ++k) {
      const double angle = kTwoPi * (start[k] + phase[index[k]]);
      turning.cosine[k] = std::cos(angle);
      turning.sine[k] = std::sin(angle);
    }
    for (float& sample : out.subspan(begin, length)) {
      voice.sample_counter += 1;
      const double e = envelope_tick(voice.amp_env);
      std::array<double, kSums> sums{};
      for (std::size_t k = 0; k < lanes; k += kSums) {
        for (std::size_t j = 0; j < kSums; ++j) sums[j] += level[k + j] * turning.sine[k + j];
      }
      const double partials = (sums[0] + sums[1]) + (sums[2] + sums[3]);
      // Turned after the sum, so the first sample of a stretch uses the freshly set angle itself.
      turning.turn(lanes);
      sample = voice_output_sample(voice, e * partials * gain);
    }
    const auto run = static_cast<double>(length);
    // Uses the stretch's real length, so a short last one leaves the phase right for the next
    // call. A step of 0.01 over 256 samples adds 2.56 turns, and a phase of 0 becomes 0.56.
    for (std::size_t i = 0; i < kClavPartialCount; ++i) phase[i] = wrap_phase(phase[i] + run * step[i]);
  }
  return out.size();
}

std::shared_ptr<const ModelVoiceBinding> clav_bind(const EngineDesign& design,
                                                   const TrimmedSlots& values) {
  return std::make_shared<ClavVoiceBinding>(design, values);
}

std::unique_ptr<ModelVoiceState> clav_state_new(const GenericVoiceBinding& /*binding*/,
                                                double /*rate*/) {
  return std::make_unique<ClavState>();
}

}  // namespace

ClavVoiceBinding::ClavVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel), no_oscillator(no_oscillator_note(design.features).has_value()) {
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    // The names are built and searched here, so the render reads its values through stored slots
    // without handling strings.
    level_slots[i] = values.slot(clav_level_name(i));
    phase_slots[i] = values.slot(clav_phase_name(i));
  }
  for (const ClavNamed& named : kClavNamed) this->*named.slot = values.slot(named.name);
}

ClavSettings clav_settings(const ClavVoiceBinding& binding, const TrimmedSlots& values) {
  ClavSettings settings;
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    settings.partials.levels[i] = clav_level(values.value(binding.level_slots[i]));
    settings.partials.phases[i] = clav_phase(values.value(binding.phase_slots[i]));
  }
  for (const ClavNamed& named : kClavNamed) settings.*named.field = values.value(binding.*named.slot);
  return settings;
}

// Goes through the same clav_level and clav_phase as the slot form, so both forms scale and limit
// the partials alike.
ClavPartials clav_partials(const EngineDesign& design, const ControlValues& values) {
  ClavPartials partials;
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    partials.levels[i] = clav_level(control_value(design.controls, clav_level_name(i), values));
    partials.phases[i] = clav_phase(control_value(design.controls, clav_phase_name(i), values));
  }
  return partials;
}

ClavSettings clav_settings(const EngineDesign& design, const ControlValues& values) {
  ClavSettings settings;
  settings.partials = clav_partials(design, values);
  for (const ClavNamed& named : kClavNamed) {
    settings.*named.field = control_value(design.controls, named.name, values);
  }
  return settings;
}

bool clav_silence_note(bool no_oscillator, const ClavSettings& settings) {
  // The volume limit is the one clav_output_gain turns into a gain of 0, so the two must stay in
  // agreement.
  if (no_oscillator || settings.out_volume <= kClavSilentDb) return true;
  return std::ranges::none_of(settings.partials.levels, [](double level) { return level > 0.0; });
}

bool clav_silence_note(const EngineDesign& design, const ControlValues& values) {
  return clav_silence_note(no_oscillator_note(design.features).has_value(),
                           clav_settings(design, values));
}

ClavPartialArray clav_amplitudes(const ClavSettings& settings, double hz, double rate) {
  const double ceiling = kClavCeiling * rate;
  // A positive balance lowers the even partials and a negative one the odd: 50 leaves odd at 1 and
  // halves even, -50 does the reverse.
  const double balance = settings.odd_even / 100.0;
  const double pressure = settings.pressure_sens / 100.0 * settings.pressure_in;
  const double tilt = settings.tilt / 100.0;
  const double odd = 1.0 - std::max(-balance, 0.0);
  const double even = 1.0 - std::max(balance, 0.0);
  ClavPartialArray amplitudes{};
  for (std::size_t i = 0; i < kClavPartialCount; ++i) {
    const double n = static_cast<double>(i + 1);
    // At 48000 samples a second the ceiling is 21600 Hz, so a 1000 Hz note keeps partials 1 to 21
    // and the last three stay at 0.
    if (hz * n > ceiling) continue;
    const double b = (i % 2 == 0) ? odd : even;  // partial 1 is odd
    // Partial 1 is moved by neither tilt nor pressure, as n is 1. A tilt of -50 scales partial 4
    // by 4 to the power -0.5, which is 0.5. The pressure term grows evenly with n and reaches its
    // full value at partial 24, where (n - 1) / 23 is 1.
    amplitudes[i] = std::pow(n, tilt) * b * (1.0 + pressure * (n - 1.0) / 23.0) *
                    settings.partials.levels[i];
  }
  return amplitudes;
}

double clav_output_gain(const ClavSettings& settings, double velocity, double amplitude_sum) {
  const double volume =
      settings.out_volume <= kClavSilentDb ? 0.0
                                           : kClavOutputGain * std::pow(10.0, settings.out_volume / 20.0);
  const double sensitivity = std::clamp(settings.velocity_sens / 100.0, 0.0, 1.0);
  // Sensitivity blends between the velocity and a constant 1: velocity 0.5 gives 0.5 at 100
  // percent, 0.75 at 50 and 1 at 0. A sum of 4 then divides the gain by 4, while a sum of 0.5 is
  // not raised.
  return (std::clamp(velocity, 0.0, 1.0) * sensitivity + (1.0 - sensitivity)) * volume /
         std::max(amplitude_sum, 1.0);
}

void ClavState::start(GenericVoice& /*voice*/, const ModelVoiceStart& /*start*/) {
  // With every running phase at 0, the start phases alone set the waveform at the onset of a note.
  partial_phase.fill(0.0);
}

VoiceModelEntry clav_voice_model() {
  return VoiceModelEntry{clav_render, clav_bind, clav_state_new};
}

}  // namespace engine
