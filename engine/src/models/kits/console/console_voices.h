#pragma once
// The Console's twelve pads: each plays a short stored wave read at a coarse
// grid of positions, smoothed by three low-pass stages, with band-passed
// noise blended in. The stored waves are computed from formulas, once per
// process, at the grid positions the reader asks for, so nothing is loaded
// and a pad sounds the same at every strike.

#include <array>
#include <cstddef>
#include <span>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kConsoleVoiceCount = 12;

// The kit's table: row index = pad number − 1 = output channel.
extern const std::array<KitVoiceSpec, kConsoleVoiceCount> kConsoleVoiceTable;

// A stored wave at the normalised position x in [0, 1) of its sound.
using ConsoleWave = double (*)(double x);

// What a row's reader plays: its wave, the wave's length in seconds at its
// own pitch, the grid positions it is read at, the smoothing corner and
// the noise band's centre.
struct ConsoleRowSound {
  ConsoleWave wave = nullptr;
  double length = 0.0;          // L, s
  std::size_t positions = 0;    // Q
  double lowpass_hz = 0.0;      // fc
  double noise_hz = 0.0;        // fn
};

extern const std::array<ConsoleRowSound, kConsoleVoiceCount> kConsoleRowSounds;

// The hash noise of a wave at x, in [-1, 1).
double console_hash_noise(double x);

double console_bass_wave(double x);
double console_snare_wave(double x);
double console_tom1_wave(double x);
double console_tom2_wave(double x);
double console_tom3_wave(double x);
double console_clap_wave(double x);
double console_hat_wave(double x);
double console_ride_wave(double x);
double console_crash_wave(double x);
double console_cowbell_wave(double x);
double console_conga_wave(double x);
double console_clave_wave(double x);

// A row's wave at its Q grid positions: entry i is wave(i / Q). Built on
// first use (the model's constructor makes sure that is off the audio
// thread) and read-only afterwards.
std::span<const double> console_wave_grid(std::size_t row);

// One value of a voice reading `grid` (Q values of a wave of `length`
// seconds), smoothed at `lowpass_hz`, with noise band-passed at `noise_hz`.
double console_sample_render(KitVoice& voice, double decay, double noise, double t,
                             std::span<const double> grid, double length, double lowpass_hz,
                             double noise_hz);

double console_bass_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_snare_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_tom1_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_tom2_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_tom3_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_clap_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_hat_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_ride_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_crash_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_cowbell_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_conga_render(KitVoice& voice, const KitVoiceParams& params, double t);
double console_clave_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
