#pragma once
// The Copy's controls: the output level, the keyboard's voice, then four
// rows for each of its twelve pads. Their names are the ones the sampler's
// voice owns; the owns-control predicate reads them from here, so the table
// and the predicate cannot drift apart.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

// A pad as its rows name it: the id is the name stem ("v01"), the label
// upper case ("BASS").
struct CopyPad {
  std::string_view id;
  std::string_view label;
};

inline constexpr std::array<CopyPad, 12> kCopyPads{{
    {"v01", "BASS"},
    {"v02", "SNARE"},
    {"v03", "TOM LO"},
    {"v04", "TOM HI"},
    {"v05", "RIM"},
    {"v06", "CLAP"},
    {"v07", "COWBELL"},
    {"v08", "HAT"},
    {"v09", "OPEN HAT"},
    {"v10", "CONGA LO"},
    {"v11", "CONGA HI"},
    {"v12", "MARACAS"},
}};

// The names of the two rows before the pads' ("out_level", "voice").
std::span<const std::string_view> copy_fixed_names();

// The words each pad's names end in, in row order ("start", "pitch", ...).
std::span<const std::string_view> copy_item_keys();

// Replaces the Copy's controls in the list by name and appends them: the
// output level, the voice, then each pad's start, pitch, level and decay.
void copy_controls(std::vector<Control>& controls);

}  // namespace engine
