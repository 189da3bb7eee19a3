/*
 * Defines the three bands and computes their sound one sample at a time. A note picks a row, the
 * settings and that row give the strike's params, and the tick then runs once per frame on the
 * voice's own state. The first tick works out the phase step and the smoothing shares and stores
 * them, so later frames skip those exponentials. The row number also indexes the settings' pitch
 * and decay arrays, so the table's order must match theirs.
 */
#include "engine/src/models/kits/touch/touch_voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "engine/src/dsp/oscillators.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

constexpr std::string_view kTouchBandControls[] = {"pitch", "decay"};

constexpr KitVoiceSpec touch_band(std::string_view id, std::string_view code, std::string_view name,
                                  std::string_view label, std::uint8_t note, double base_hz, double gain,
                                  double decay_default, double decay_min, double decay_max) {
  KitVoiceSpec row;
  row.id = id;
  row.code = code;
  row.name = name;
  row.label = label;
  row.controls = kTouchBandControls;
  row.base_hz = base_hz;
  row.gain = gain;
  row.decay_default = decay_default;
  row.decay_min = decay_min;
  row.decay_max = decay_max;
  row.render = touch_band_tick;
  row.finished = kit_done_decay;
  row.note = note;
  return row;
}

constexpr KitVoiceSpec kTouchTable[kTouchRows] = {
    touch_band("low", "LOW", "LOW BAND", "LowBand", 36, 60.0, 0.95, 0.4, 0.02, 2.0),
    touch_band("mid", "MID", "MID BAND", "MidBand", 45, 300.0, 0.8, 0.18, 0.01, 1.2),
    touch_band("high", "HIGH", "HIGH BAND", "HighBand", 51, 2000.0, 0.6, 0.09, 0.005, 0.4),
};

// The state slots a band voice keeps: the oscillator phase, the two
// smoothing stages, and what stays fixed for the voice's life (its phase
// step and the two smoothing shares), worked out on its first frame.
constexpr std::size_t kTouchPhase = 0;
constexpr std::size_t kTouchStep = 1;
constexpr std::size_t kTouchToneShare = 2;
constexpr std::size_t kTouchNoiseShare = 3;
// 0 until the first tick has stored the fixed values, then 1. A new strike needs this slot back at
// 0, or the voice keeps its old pitch and smoothing.
constexpr std::size_t kTouchFixed = 4;
constexpr std::size_t kTouchToneSmooth = 8;
constexpr std::size_t kTouchNoiseSmooth = 10;

// `x` held at `lo` or above, then at `hi` or below: at a rate so low that
// the top falls under the floor, the top wins.
double touch_floor_then_top(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Both smoothing corners follow the pitch: the tone's is 3.5 times the frequency, and the noise's
// is a multiple of the tone's. At 60 Hz the tone corner is 210 Hz.
void touch_fix_voice(KitVoice& voice, const KitVoiceParams& params) {
  const double r = voice.sample_rate;
  const double top = 0.45 * r;
  const double freq = touch_floor_then_top(voice.base_hz * voice.ratio, 20.0, top);
  const double fc_tone = touch_floor_then_top(3.5 * freq, 80.0, top);
  const double a_tone = std::exp(-2.0 * std::numbers::pi * fc_tone / r);
  // The colour spans a factor of 0.1 to 10: 0 gives 0.1, 0.5 gives 1 and 1 gives 10.
  const double k = std::pow(10.0, 2.0 * std::clamp(params.tone, 0.0, 1.0) - 1.0);
  const double fc_noise = touch_floor_then_top(fc_tone * k, 60.0, top);
  const double a_noise = std::exp(-2.0 * std::numbers::pi * fc_noise / r);
  // The frequency is at most 0.45 of the rate, so the phase moves less than half a cycle per
  // frame.
  voice.state[kTouchStep] = freq / r;
  voice.state[kTouchToneShare] = 1.0 - a_tone;
  voice.state[kTouchNoiseShare] = 1.0 - a_noise;
  voice.state[kTouchFixed] = 1.0;
}

}  // namespace

std::span<const KitVoiceSpec> touch_voice_table() { return kTouchTable; }

std::optional<std::size_t> touch_voice_for_note(double note) {
  for (std::size_t row = 0; row < kTouchRows; ++row) {
    // A note that is not a number fails this test for each row. The rows' notes lie far enough
    // apart that one note cannot match two.
    if (std::abs(note - static_cast<double>(kTouchTable[row].note)) < 0.5) return row;
  }
  return std::nullopt;
}

KitVoiceParams touch_voice_params(const TouchSettings& settings, std::size_t row, double velocity) {
  const KitVoiceSpec& spec = kTouchTable[row];
  const double factor = std::clamp(settings.osc_tune / 240.0, 0.05, 20.0);
  // The lower limit of 1 Hz keeps the logarithm finite when the pitch control reads 0. With
  // osc_tune 480 and pitch 300 the result is 600 Hz, a tune of 12 semitones on the mid row.
  const double frequency = std::clamp(factor * settings.pitch[row], 1.0, 20000.0);
  KitVoiceParams params;
  params.level = spec.gain;
  params.tune = 12.0 * std::log2(frequency / spec.base_hz);
  params.attack = 0.0;
  params.decay = std::max(settings.decay[row], 0.005);
  params.velocity = std::clamp(velocity, 0.0, 1.0);
  params.noise = std::clamp(settings.noise_mix, 0.0, 1.0);
  params.tone = std::clamp(settings.noise_colour, 0.0, 1.0);
  params.width = std::clamp(settings.osc_width, 0.02, 0.98);
  params.start = 0.0;
  return params;
}

double touch_band_tick(KitVoice& voice, const KitVoiceParams& params, double t) {
  // The noise colour is read only on this first frame, while width, decay and noise mix are read
  // again on each tick.
  if (voice.state[kTouchFixed] == 0.0) touch_fix_voice(voice, params);
  const double dt = voice.state[kTouchStep];
  const double p = kit_phase(voice, kTouchPhase, dt);
  const double w = std::clamp(params.width, 0.02, 0.98);
  const double pulse = polyblep_pulse(p, dt, w);
  // Removes the pulse's mean, 2w - 1, then divides by the largest swing left, so a narrow or wide
  // pulse still peaks at 1. At w = 0.98 the high part becomes 0.04 / 1.96, about 0.02, and the low
  // part -1.
  const double tone = (pulse - (2.0 * w - 1.0)) / (std::abs(2.0 * w - 1.0) + 1.0);
  // Drawn even when the mix is 0, so the seed advances once per frame regardless of the settings.
  const double n = kit_noise(voice);
  double& tone_smooth = voice.state[kTouchToneSmooth];
  double& noise_smooth = voice.state[kTouchNoiseSmooth];
  tone_smooth += (tone - tone_smooth) * voice.state[kTouchToneShare];
  noise_smooth += (n - noise_smooth) * voice.state[kTouchNoiseShare];
  const double d = std::max(params.decay, 0.005);
  // The tone fades in 0.7 of the decay time and the noise in all of it, so the end of a strike
  // leans towards noise.
  const double env_tone = std::exp(-6.9078 * t / std::max(0.7 * d, 0.001));
  const double env_noise = std::exp(-6.9078 * t / std::max(d, 0.001));
  const double m = std::clamp(params.noise, 0.0, 1.0);
  // The row's gain and the velocity are not part of this value.
  return (1.0 - m) * env_tone * tone_smooth + m * env_noise * noise_smooth;
}

}  // namespace engine
