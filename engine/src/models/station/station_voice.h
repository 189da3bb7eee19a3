#pragma once
// One Station voice: a part's one or two stored waveforms through a
// four-pole low-pass redesigned every sample, a two-band tilt about 800 Hz
// and the amplitude envelope, added into the dry pair and one effect bus.
// A voice holds plain references into the process-wide waveform bank, so
// dropping one frees nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/station/station_settings.h"
#include "engine/src/models/station/station_specs.h"
#include "engine/src/models/station/station_waves.h"
#include "engine/src/voices/voices.h"

namespace engine {

// A stolen voice fades out over this many samples.
inline constexpr std::uint32_t kStationStealFade = 192;

struct StationVoice {
  VoiceEnvelope envelope;  // `release` always present
  std::optional<std::uint32_t> fade;  // a stolen voice's countdown
  const StationWaveform* wave_a = nullptr;
  const StationWaveform* wave_b = nullptr;
  double note = 0.0;
  std::size_t part_index = 0;
  std::uint64_t serial = 0;
  std::uint64_t oscillator_cost = 1;
  double phase_a = 0.0;
  double phase_b = 0.0;
  double base_frequency = 0.0;
  VoiceBiquadPair filter;
  double low_band = 0.0;
  std::uint64_t age = 0;
  double last_level = 0.0;
  double peak = 0.0;
  double velocity = 1.0;
  double pressure = 0.0;
  bool held = true;
  bool double_mode = false;
};

// The four buses the voices add into; none is ever cleared here.
struct StationBuses {
  std::span<float> left;
  std::span<float> right;
  std::span<float> reverb;
  std::span<float> chorus;
};

// `base_frequency` is the note's pitch; `sample_rate` already usable.
StationVoice station_voice_init(double note, std::size_t part_index, const StationPart& part,
                                const StationFigures& figures, double sample_rate, std::uint64_t serial,
                                double velocity, double base_frequency);

// Adds `frames` samples of the voice at `offset` of the buses, its pitch
// ratio gliding from `pitch_from` to `pitch_to` across them. An inaudible
// voice runs its envelope and playback and adds nothing.
void station_voice_render(StationVoice& voice, const StationPart& part, const StationSettings& settings,
                          bool audible, double sample_rate, double pitch_from, double pitch_to,
                          const StationBuses& buses, std::size_t offset, std::size_t frames);

// Gate off; a sounding envelope starts its release from its level.
void station_voice_release(StationVoice& voice);

}  // namespace engine
