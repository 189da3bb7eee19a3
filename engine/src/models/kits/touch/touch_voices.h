#pragma once
// The Touch kit's three band voices: one pulse generator and one noise
// source, each band smoothing both through its own one-pole low-passes and
// fading them with its own decay. The table's rows are the bands low, mid
// and high; the params of a strike come from the kit's settings.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "engine/src/models/kits/runtime/kit_voice.h"
#include "engine/src/models/kits/touch/touch_settings.h"

namespace engine {

inline constexpr std::size_t kTouchRows = 3;

// The kit's table: low, mid and high.
std::span<const KitVoiceSpec> touch_voice_table();

// The row a note strikes: one within less than 0.5 of 36, 45 or 51.
std::optional<std::size_t> touch_voice_for_note(double note);

// The params of a strike of `row` (0 to 2) at `velocity`: the band plays
// its pitch control times the pulse generator's tune, at its row's gain.
KitVoiceParams touch_voice_params(const TouchSettings& settings, std::size_t row, double velocity);

// One value of a band voice at t seconds after its strike; it advances the
// voice's phase, smoothing states and noise seed.
double touch_band_tick(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
