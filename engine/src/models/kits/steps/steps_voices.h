#pragma once
// The Steps kit's sixteen voices: its table of rows (row index = output
// channel), the note and id maps, and the ten voice renders the rows share.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

// One row a channel.
inline constexpr std::size_t kStepsChannels = 16;

// The kit's rows, in channel order; static data that outlives every voice.
std::span<const KitVoiceSpec> steps_table();

// The row the note strikes by default (rounded half away from zero), or none.
std::optional<std::size_t> steps_row_for_note(double note);
// The row of a two-letter voice id, or none.
std::optional<std::size_t> steps_row_for_id(std::string_view id);

// The voice renders; `t` is seconds since the strike.
double steps_bd_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_sd_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_drum_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_cp_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_hat_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_rs_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_cb_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_cl_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_ep_render(KitVoice& voice, const KitVoiceParams& params, double t);
double steps_ma_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
