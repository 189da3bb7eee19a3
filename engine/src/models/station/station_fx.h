#pragma once
// The Station's effect section: a stereo reverb, two choruses a little apart
// in rate, a converter of the modelled resolution, an 18 kHz four-pole
// output filter, the volume and the soft clip. Built off the audio thread
// for the host's rate; a rebuild for another rate reuses the lines' storage,
// so one for a rate no higher than the built one allocates nothing.

#include <array>
#include <cstddef>
#include <span>

#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/reverb.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/station/station_settings.h"
#include "engine/src/models/station/station_voice.h"

namespace engine {

struct StationFx {
  Reverb reverb;
  ChorusLine chorus_a;
  ChorusLine chorus_b;
  double sample_rate = 0.0;
  double levels = 32768.0;  // converter levels per unit
  // Per channel, the two sections of the Butterworth low-pass.
  std::array<std::array<VoiceBiquad, 2>, 2> output_filter{};
};

StationFx station_fx_new(double sample_rate, double bits);
// The same section in `fx`'s storage, its tails silenced.
void station_fx_rebuild(StationFx& fx, double sample_rate, double bits);

// The output gain: 0 at or below -59.999 dB.
double station_output_gain(double volume_db);

// Runs `frames` samples of the buses through the section into `left` and
// `right`.
void station_fx_process(StationFx& fx, const StationSettings& settings, const StationBuses& buses,
                        std::span<float> left, std::span<float> right, std::size_t frames);

// The converter and the clip, for one sample.
double station_quantise(double x, double levels);
double station_clip(double x);

}  // namespace engine
