#pragma once
// The Pads kit's six drum-synth voices: the table of rows and the built-in
// pattern bank, the pads' note map and the pad behind each voice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kPadsRowCount = 6;
inline constexpr std::size_t kPadsPatternSteps = 16;
inline constexpr std::size_t kPadsPatternCount = 8;

// Bass, snare, tom, clap, hat, ride: the row is the channel.
std::span<const KitVoiceSpec> pads_voice_table();

// One value of each voice at t seconds after its strike (tone and decay of
// `params` only); the runtime scales it by level and velocity.
double pads_bass_voice(KitVoice& voice, const KitVoiceParams& params, double t);
double pads_snare_voice(KitVoice& voice, const KitVoiceParams& params, double t);
double pads_tom_voice(KitVoice& voice, const KitVoiceParams& params, double t);
double pads_clap_voice(KitVoice& voice, const KitVoiceParams& params, double t);
double pads_hat_voice(KitVoice& voice, const KitVoiceParams& params, double t);
double pads_ride_voice(KitVoice& voice, const KitVoiceParams& params, double t);

// The bank: each step a mask of rows (bit k strikes row k), step 0 first;
// pattern p (1 to 8) at index p - 1.
using PadsPattern = std::array<std::uint8_t, kPadsPatternSteps>;
const std::array<PadsPattern, kPadsPatternCount>& pads_patterns();

// The row a note strikes once rounded to the nearest whole number: 36 bass,
// 38 snare, 45 tom, 39 clap, 42 hat, 51 ride; none for any other.
std::optional<std::size_t> pads_note_row(double note);

// The trigger pad that plays a voice of row `id`: none for the ride.
std::optional<std::string_view> pads_pad_name(std::string_view id);

}  // namespace engine
