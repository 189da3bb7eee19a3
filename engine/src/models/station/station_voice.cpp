/*
 * Plays a voice's one or two stored waveforms through a filter, a tilt and an envelope, mixing the
 * result into shared buses. Initialisation fixes the waveforms, attack, decay and velocity; each
 * render call then rereads the part's other settings and advances the state kept in the voice:
 * phases, envelope, filter memory, pressure and fade. Release only changes the gate and the
 * envelope stage, so the tail is produced by later render calls. Buses are added to, so the order
 * in which voices render carries no meaning beyond rounding.
 */
#include "engine/src/models/station/station_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr double kStationLn10 = 2.302585092994046;
constexpr double kStationVelocityFloor = 1.0 / 127.0;
// 2 pi x 800 Hz: the tilt's band split.
constexpr double kStationBandOmega = 5026.548245743669;
// Q = 0.70710678 x 5.65685425898476^res, as the voices' shared pair has it.
constexpr double kStationBaseQ = 0.70710678;
constexpr double kStationQSpan = 5.65685425898476;

// Turns the time for a fall to one tenth into the divisor used with e^-t: 1.2 s at 48000 Hz gives
// 57600 / 2.302585, about 25015 samples. A zero, negative or non-finite time gives 0, which the
// envelope treats as an immediate fall.
double station_time_constant(double seconds, double rate) {
  return std::isfinite(seconds) && seconds > 0.0 ? seconds * rate / kStationLn10 : 0.0;
}

double station_sustain(double sustain) { return std::isfinite(sustain) ? std::clamp(sustain, 0.0, 1.0) : 0.0; }

// One sample of a waveform by the playback contract: the last word leans
// towards the loop's first, and the position wraps back by the loop.
double station_wave_sample(const StationWaveform& wave, double& phase, double step) {
  // The phase must already lie inside the wave, since it is cast straight to an index.
  const std::size_t size = wave.samples.size();
  const auto k = static_cast<std::size_t>(phase);
  const double s0 = wave.samples[k];
  // The clamp keeps the index in range even when the loop is empty and attack_len equals the size.
  const double s1 = k + 1 < size ? wave.samples[k + 1] : wave.samples[std::min<std::size_t>(wave.attack_len, size - 1)];
  const double x = (s0 + (s1 - s0) * (phase - static_cast<double>(k))) / 32768.0;
  phase += step;
  const auto end = static_cast<double>(size);
  // At least 1, or the wrap below would never end. With 100 attack words and a 400-word loop,
  // phase 500.25 returns to 100.25, so the attack is not replayed.
  const auto loop = static_cast<double>(std::max<std::uint32_t>(wave.loop_len, 1));
  // A pitch that is not finite would never come back inside the wave.
  if (!std::isfinite(phase)) phase = 0.0;
  while (phase >= end) phase -= loop;
  return x;
}

// `from` times e^-t: with nothing to fall from, or past the point where
// e^-t is 0 in doubles, the product is known without the exponential.
double station_fall(double from, double t) {
  // A time constant of 0 makes t infinite, which lands here and yields 0.
  if (from == 0.0 || t > 746.0) return from * 0.0;
  return from * std::exp(-t);
}

// The positive base pitch matters because render divides by it.
bool station_playable(const StationWaveform* wave) {
  return wave != nullptr && !wave->samples.empty() && wave->base_hz > 0.0;
}

}  // namespace

StationVoice station_voice_init(double note, std::size_t part_index, const StationPart& part,
                                const StationFigures& figures, double sample_rate, std::uint64_t serial,
                                double velocity, double base_frequency) {
  StationVoice voice;
  VoiceEnvelope& env = voice.envelope;
  env.attack = std::isfinite(part.attack) && part.attack > 0.0
                   ? common::saturating_nearest<std::uint64_t>(part.attack * sample_rate)
                   : 0;
  env.sustain = station_sustain(part.sustain);
  env.release = station_time_constant(part.release, sample_rate);
  env.decay = station_time_constant(part.decay, sample_rate);
  env.stage = kStageAttack;
  voice.oscillator_cost = station_oscillator_cost(figures, part.osc_mode);
  voice.wave_a = &station_waveform(static_cast<std::int64_t>(part.wave1));
  voice.wave_b = &station_waveform(static_cast<std::int64_t>(part.wave2));
  voice.note = note;
  voice.part_index = part_index;
  voice.serial = serial;
  voice.base_frequency = base_frequency;
  // NaN is tested first because clamp would let it through.
  voice.velocity = std::isnan(velocity) ? kStationVelocityFloor : std::clamp(velocity, kStationVelocityFloor, 1.0);
  voice.double_mode = part.osc_mode;
  return voice;
}

void station_voice_release(StationVoice& voice) {
  voice.held = false;
  VoiceEnvelope& env = voice.envelope;
  // An idle envelope has nothing to release, and restarting it would leave the idle stage.
  if (env.stage == kStageIdle) return;
  env.stage = kStageRelease;
  env.counter = 0;
  // Starting from the present level avoids a jump when the key lifts mid-attack. A second release
  // during the tail continues the same exponential curve.
  env.release_from = std::max(env.level, 0.0);
}

void station_voice_render(StationVoice& voice, const StationPart& part, const StationSettings& settings,
                          bool audible, double sample_rate, double pitch_from, double pitch_to,
                          const StationBuses& buses, std::size_t offset, std::size_t frames) {
  // Brightness 0 gives 60 Hz, 0.5 about 1095 Hz and 1 gives 20 kHz.
  const double cutoff_base = 60.0 * std::pow(333.3333333333333, part.bright);
  const double detune_ratio = std::exp2(part.detune2 / 1200.0);
  const bool double_mode = voice.double_mode && station_playable(voice.wave_b);
  // Equal-power mix: 0.5 gives both waveforms about 0.707. The test uses the voice's own flag, so
  // waveform A keeps its share even if B cannot play.
  const double gain_a = voice.double_mode ? std::cos(part.mix2 * std::numbers::pi / 2.0) : 1.0;
  const double gain_b = voice.double_mode ? std::sin(part.mix2 * std::numbers::pi / 2.0) : 0.0;
  const double pan_angle = (part.pan + 1.0) * std::numbers::pi / 4.0;
  const double pan_left = std::cos(pan_angle);
  const double pan_right = std::sin(pan_angle);
  const double band_coefficient = 1.0 - std::exp(-kStationBandOmega / sample_rate);
  const double low_gain = std::exp2(-part.tone);
  const double high_gain = std::exp2(part.tone);
  // Once the gate is off the target is 0, so pressure glides away instead of stopping dead.
  const double pressure_target = voice.held ? settings.aftertouch * settings.aftertouch_sens : 0.0;
  const double pressure_coefficient = 1.0 - std::exp(-1.0 / (0.01 * sample_rate));
  const double amplitude = audible ? part.level * 0.95 * (1.0 - settings.touch * (1.0 - voice.velocity)) : 0.0;
  VoiceEnvelope& env = voice.envelope;
  // Sustain and release follow the controls while the note sounds, even on a call with no frames;
  // attack and decay stay as set at the start.
  env.sustain = station_sustain(part.sustain);
  env.release = station_time_constant(part.release, sample_rate);
  if (frames == 0) return;

  const double velocity_octaves = -2.0 * settings.touch * (1.0 - voice.velocity);
  const double envelope_octaves = 4.0 * part.env_amount;
  const double rate_ratio = kStationWaveRate / sample_rate;
  const double cutoff_ceiling = 0.45 * sample_rate;
  const double q = kStationBaseQ * std::pow(kStationQSpan, std::isfinite(part.res) ? part.res : 0.0);
  const double release = *env.release;
  const bool playable = station_playable(voice.wave_a);
  const double root_a = playable ? voice.wave_a->base_hz : 1.0;
  const double root_b = double_mode ? voice.wave_b->base_hz : 1.0;
  const auto span = static_cast<double>(frames);
  float* bus = part.fx == 1 ? buses.reverb.data() : part.fx == 2 ? buses.chorus.data() : nullptr;
  double peak = 0.0;
  // NaN equals nothing, so the first sample always designs the filter.
  double designed_octaves = std::numeric_limits<double>::quiet_NaN();

  for (std::size_t i = 0; i < frames; ++i) {
    ++voice.age;
    // The glide stops one step short of pitch_to: 64 frames from 1 to 2 end at 1.984375, so a
    // following call starting at 2 repeats no value.
    const double frequency =
        (pitch_from + (pitch_to - pitch_from) * static_cast<double>(i) / span) * voice.base_frequency;
    double x = 0.0;
    if (playable) x = station_wave_sample(*voice.wave_a, voice.phase_a, frequency / root_a * rate_ratio) * gain_a;
    if (double_mode) {
      x += station_wave_sample(*voice.wave_b, voice.phase_b, frequency * detune_ratio / root_b * rate_ratio) *
           gain_b;
    }

    switch (env.stage) {
      case kStageAttack:
        ++env.counter;
        if (env.counter < env.attack) {
          env.level = static_cast<double>(env.counter) / static_cast<double>(env.attack) * (1.0 - env.attack_from) +
                      env.attack_from;
        } else {
          env.level = 1.0;
          env.stage = kStageDecay;
          env.counter = 0;
        }
        break;
      case kStageDecay:
        // Counting before dividing keeps the quotient from being 0/0 when the time constant is 0.
        ++env.counter;
        env.level = env.sustain + station_fall(1.0 - env.sustain, static_cast<double>(env.counter) / env.decay);
        break;
      case kStageRelease:
        ++env.counter;
        env.level = station_fall(env.release_from, static_cast<double>(env.counter) / release);
        break;
      default:
        env.level = 0.0;
        break;
    }

    voice.pressure += (pressure_target - voice.pressure) * pressure_coefficient;
    const double octaves = 3.0 * voice.pressure + envelope_octaves * env.level + velocity_octaves;
    // A held note's cutoff often stands still: the same octaves give the
    // same coefficients, so they are worked out again only when it moves.
    if (!(octaves == designed_octaves)) {
      designed_octaves = octaves;
      // The ceiling is applied last and wins over the 20 Hz floor: at a 30 Hz rate it is 13.5 Hz,
      // a range std::clamp could not accept.
      const double cutoff = std::min(std::max(cutoff_base * std::exp2(octaves), 20.0), cutoff_ceiling);
      biquad_design(voice.filter.first, cutoff, q, sample_rate, kBiquadLowPass);
      // Only coefficients are copied; each section must keep its own running state.
      VoiceBiquad& second = voice.filter.second;
      second.b0 = voice.filter.first.b0;
      second.b1 = voice.filter.first.b1;
      second.b2 = voice.filter.first.b2;
      second.a1 = voice.filter.first.a1;
      second.a2 = voice.filter.first.a2;
    }
    const double y = biquad_section_tick(voice.filter.second, biquad_section_tick(voice.filter.first, x));

    // The low band is a one-pole average of y and the high band is the remainder, so with tone 0
    // the two sum back to y.
    voice.low_band += (y - voice.low_band) * band_coefficient;
    double out = ((y - voice.low_band) * high_gain + voice.low_band * low_gain) * env.level * amplitude *
                 (1.0 + 0.5 * voice.pressure);
    if (voice.fade) {
      // The countdown rests at 0, keeping the voice silent without wrapping the unsigned value.
      out *= static_cast<double>(*voice.fade) / static_cast<double>(kStationStealFade);
      if (*voice.fade > 0) --*voice.fade;
    }
    voice.last_level = env.level;
    const std::size_t at = offset + i;
    buses.left[at] += static_cast<float>(pan_left * out);
    buses.right[at] += static_cast<float>(pan_right * out);
    // The effect send is taken before panning, in addition to the dry pair.
    if (bus != nullptr) bus[at] += static_cast<float>(out);
    const double magnitude = std::abs(out);
    if (magnitude > peak) peak = magnitude;
  }
  voice.peak = peak;
}

}  // namespace engine
