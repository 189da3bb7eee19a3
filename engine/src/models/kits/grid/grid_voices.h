#pragma once
// The Grid kit's fifteen drum voices: the static table of rows (the row
// index is the voice number and the output channel), the note map and each
// row's synthesis recipe.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kGridRowCount = 15;

extern const std::array<KitVoiceSpec, kGridRowCount> grid_voices;

// The row a note strikes: the note rounded half away from zero, compared
// with each row's note.
std::optional<std::size_t> grid_voice_for_note(double note);

// The recipes; each advances the voice's own state by one sample.
double grid_kick_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_snare_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_tom_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_rim_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_clap_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_chat_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_ohat_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_bell_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_ride_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_crash_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_shaker_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_conga_render(KitVoice& voice, const KitVoiceParams& params, double t);
double grid_cabasa_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
