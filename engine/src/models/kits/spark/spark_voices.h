#pragma once
// The Spark's four voices: bass drum, snare, rim shot and clap, each a sine
// or a noise burst shaped by one-pole filters and exponential falls, with
// one tone knob for the whole kit brightening the noise and the ring.

#include <array>
#include <cstddef>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kSparkVoiceCount = 4;

// The kit's table: row index = output channel.
extern const std::array<KitVoiceSpec, kSparkVoiceCount> kSparkVoiceTable;

// The lower bound of a voice's corner or pitch, then the upper: at rates so
// low that 0.45 of the rate falls below the lower bound, the upper wins, so
// no corner passes the voice's top frequency.
double spark_limit(double hz, double lowest, double nyq);

double spark_bass_render(KitVoice& voice, const KitVoiceParams& params, double t);
double spark_snare_render(KitVoice& voice, const KitVoiceParams& params, double t);
double spark_rim_render(KitVoice& voice, const KitVoiceParams& params, double t);
double spark_clap_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
