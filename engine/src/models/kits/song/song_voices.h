#pragma once
// The Song's ten voices and its eleven rhythms: eight drums on the Click's
// recipes, a bass and a chord of its own, and for each rhythm the eleven
// eighths its bass, drum and chord parts play or rest on.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kSongVoiceCount = 10;
inline constexpr std::size_t kSongPatternLength = 11;
inline constexpr std::size_t kSongRhythmCount = 11;

// Rows the player strikes by number.
inline constexpr std::size_t kSongBassDrum = 0;
inline constexpr std::size_t kSongSnare = 1;
inline constexpr std::size_t kSongClap = 2;
inline constexpr std::size_t kSongHat = 3;
inline constexpr std::size_t kSongCowbell = 7;
inline constexpr std::size_t kSongBass = 8;
inline constexpr std::size_t kSongChord = 9;

extern const std::array<KitVoiceSpec, kSongVoiceCount> kSongVoiceTable;

// One built-in rhythm: "1" plays the step, "0" rests.
struct SongRhythm {
  std::string_view name;
  std::string_view bass;
  std::string_view drum;
  std::string_view chord;
};

extern const std::array<SongRhythm, kSongRhythmCount> kSongRhythms;

// Whether `pattern` plays its step `position` (0 to 10).
constexpr bool song_plays(std::string_view pattern, std::size_t position) {
  return position < pattern.size() && pattern[position] == '1';
}

// A saw and a square an octave down through a closing low-pass, saturated.
double song_bass_render(KitVoice& voice, const KitVoiceParams& params, double t);
// A slightly detuned major triad of saws through a closing low-pass.
double song_chord_render(KitVoice& voice, const KitVoiceParams& params, double t);

}  // namespace engine
