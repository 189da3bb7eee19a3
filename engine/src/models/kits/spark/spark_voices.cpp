#include "engine/src/models/kits/spark/spark_voices.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// The voices' state slots. 10 to 12 hold values fixed for the voice (filter
// poles and the clap's centre), worked out at its first frame; a slot still
// 0 is worked out again, which gives the same value.
constexpr std::size_t kSparkPhase = 0;
constexpr std::size_t kSparkHighpass = 1;
constexpr std::size_t kSparkHighpassIn = 2;
constexpr std::size_t kSparkLowpass = 3;
constexpr std::size_t kSparkHeldA = 10;
constexpr std::size_t kSparkHeldB = 11;
constexpr std::size_t kSparkHeldC = 12;

constexpr double kSparkClapDivisor = 2.2;

constexpr std::array<std::string_view, 1> kSparkControls{"level"};

template <class Compute>
double spark_held(KitVoice& voice, std::size_t slot, Compute&& compute) {
  double& held = voice.state[slot];
  if (held == 0.0) held = compute();
  return held;
}

double spark_tone(const KitVoiceParams& params) { return std::clamp(params.tone, 0.0, 1.0); }
double spark_nyq(const KitVoice& voice) { return 0.45 * voice.sample_rate; }

// The row's sine: its pitch times the ratio, from `lowest` to nyq.
double spark_sine(KitVoice& voice, double lowest) {
  const double f = spark_limit(voice.base_hz * voice.ratio, lowest, spark_nyq(voice));
  return kit_sine(kit_phase(voice, kSparkPhase, f / voice.sample_rate));
}

// The runtime's one-pole stages with their poles held in a slot; the
// corner `fc()` is asked for only when the pole is worked out.
template <class Corner>
double spark_highpass(KitVoice& voice, std::size_t pole_slot, double x, Corner&& fc) {
  const double e = spark_held(voice, pole_slot, [&] { return kit_pole(voice, fc()); });
  double& y = voice.state[kSparkHighpass];
  y = e * (y + x - voice.state[kSparkHighpassIn]);
  voice.state[kSparkHighpassIn] = x;
  return y;
}

template <class Corner>
double spark_lowpass(KitVoice& voice, std::size_t pole_slot, double x, Corner&& fc) {
  const double k = spark_held(voice, pole_slot, [&] { return kit_pole(voice, fc()); });
  double& y = voice.state[kSparkLowpass];
  y = y + (x - y) * (1.0 - k);
  return y;
}

// The tone knob's corner: `base` × `spread`^tone, from `lowest` to nyq.
double spark_tone_corner(const KitVoice& voice, const KitVoiceParams& params, double base, double spread,
                         double lowest) {
  return spark_limit(base * std::pow(spread, spark_tone(params)), lowest, spark_nyq(voice));
}

// One noise value high-passed at the tone knob's corner.
double spark_tone_noise(KitVoice& voice, const KitVoiceParams& params, double base, double spread) {
  return spark_highpass(voice, kSparkHeldA, kit_noise(voice),
                        [&] { return spark_tone_corner(voice, params, base, spread, 200.0); });
}

// Every row has no aliases, the one "level" control, no tune, attack or
// noise default, and ends by its decay.
constexpr KitVoiceSpec spark_row(std::string_view id, std::string_view code, std::string_view name,
                                 std::string_view label, std::uint8_t note, double base_hz, double gain,
                                 double decay_default, double decay_min, double decay_max,
                                 KitVoiceRender render) {
  return {.id = id, .code = code, .name = name, .label = label, .aliases = {}, .controls = kSparkControls,
          .base_hz = base_hz, .gain = gain, .tune_default = 0.0, .attack_default = 0.0,
          .decay_default = decay_default, .decay_min = decay_min, .decay_max = decay_max, .noise_default = 0.0,
          .render = render, .finished = kit_done_decay, .note = note, .second_tune = false};
}

}  // namespace

const std::array<KitVoiceSpec, kSparkVoiceCount> kSparkVoiceTable = {
    spark_row("bass", "BD", "BASS DRUM", "BassDrum", 36, 62.5, 0.4, 0.1, 0.02, 0.25, spark_bass_render),
    spark_row("snare", "SD", "SNARE", "Snare", 38, 340.0, 0.4, 0.06, 0.012, 0.15, spark_snare_render),
    spark_row("rim", "RS", "RIM SHOT", "RimShot", 37, 1480.0, 0.8, 0.005, 0.001, 0.012, spark_rim_render),
    spark_row("clap", "CL", "CLAP", "Clap", 39, 0.0, 0.4, 0.02, 0.004, 0.05, spark_clap_render),
};

double spark_limit(double hz, double lowest, double nyq) { return std::min(std::max(hz, lowest), nyq); }

double spark_bass_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = spark_sine(voice, 20.0);
  const double click = spark_tone_noise(voice, params, 1200.0, 5.0);
  return kit_decay(t, params.decay) * s + kit_decay(t, 0.003) * click * 0.25;
}

double spark_snare_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = spark_sine(voice, 40.0);
  const double d = std::max(params.decay, 0.002);
  const double y = spark_tone_noise(voice, params, 700.0, 9.0);
  return 0.7 * kit_decay(t, d) * s + 0.4 * kit_decay(t, 0.8 * d) * y;
}

double spark_rim_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = spark_sine(voice, 80.0);
  const double ring =
      spark_lowpass(voice, kSparkHeldB, s, [&] { return spark_tone_corner(voice, params, 700.0, 12.0, 200.0); });
  const double tick = spark_highpass(voice, kSparkHeldA, kit_noise(voice), [] { return 3000.0; });
  return kit_decay(t, params.decay) * ring + kit_decay(t, 0.0012) * tick * 0.3;
}

double spark_clap_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double d = std::max(params.decay, 0.002);
  const double o = std::clamp(d / 0.02, 0.2, 1.0);
  const double r = std::max(0.004 * o, 0.001);
  const double fc =
      spark_held(voice, kSparkHeldC, [&] { return spark_tone_corner(voice, params, 900.0, 4.0, 300.0); });
  double acc = kit_decay(t, r) * kit_bandpass(voice, kit_noise(voice), fc, kSparkClapDivisor);
  if (t >= 0.0055 * o) {
    acc += 0.75 * kit_decay(t - 0.0055 * o, r) * kit_bandpass(voice, kit_noise(voice), fc, kSparkClapDivisor);
  }
  if (t >= 0.011 * o) {
    acc += 0.55 * kit_decay(t - 0.011 * o, r) * kit_bandpass(voice, kit_noise(voice), fc, kSparkClapDivisor);
  }
  const double tail = spark_lowpass(voice, kSparkHeldB, kit_noise(voice), [] { return 4000.0; });
  return (kit_decay(t, d) * tail * 0.12 + acc) * 3.2;
}

}  // namespace engine
