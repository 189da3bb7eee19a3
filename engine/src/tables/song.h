#pragma once
// The Song's controls: ten single rows, a mute row for each of its four
// parts, and each part's play-or-rest switch for each of the song's eleven
// sections, expanded from the built-in arrangement.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

inline constexpr std::size_t kSongSections = 11;

// A part's name word and label word; the arrangement's figure for each
// section, section 1 first.
struct SongPart {
  std::string_view key;
  std::string_view label;
  std::array<unsigned char, kSongSections> sections{};
};

// The four parts in order, with the built-in arrangement.
inline constexpr auto kSongParts = std::to_array<SongPart>({
    {"drum", "DRUM", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"bass", "BASS", {0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1}},
    {"chord", "CHORD", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
    {"acc", "ACC", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}},
});

// A part's mute row is the head and the part's key ("part_drum"); its
// arrangement rows are the head, the key, "_" and the section number
// written without leading zeros ("arr_drum_1" ... "arr_acc_11").
inline constexpr std::string_view kSongPartHead = "part_";
inline constexpr std::string_view kSongArrangementHead = "arr_";

// The single rows' names, in table order.
std::span<const std::string_view> song_single_row_names();

// Replaces the Song's controls in the list by name and appends them: the
// single rows, the part rows, then each part's sections 1 to 11.
void song_controls(std::vector<Control>& controls);

}  // namespace engine
