#pragma once
// The Click kit's sixteen drum voices: the static table of rows (the row
// index is the voice number and the output channel), the note and code maps
// and the fourteen synthesis recipes. The Song kit plays several of these
// recipes with rows of its own.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kClickVoiceCount = 16;

// The control tables already hold a `kClickVoiceTable` (the panel rows) in
// this namespace, so the synthesis table goes by its own name.
extern const std::array<KitVoiceSpec, kClickVoiceCount> click_voices;

// The row a note strikes: the note rounded half away from zero, compared
// with each row's note.
std::optional<std::size_t> click_voice_for_note(double note);

// The row of a lane's two-letter voice id ("bd" … "hp").
std::optional<std::size_t> click_row_for_code(std::string_view code);

// The recipes; each advances the voice's own state by one sample.
double click_bd_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_sd_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_tom_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_clap_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_hp_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_ch_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_oh_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_conga_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_rs_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_ride_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_crash_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_rev_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_cb_render(KitVoice& voice, const KitVoiceParams& params, double t);
double click_tb_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
