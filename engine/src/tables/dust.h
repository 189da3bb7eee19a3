#pragma once
// The Dust sampler's per-source rows: four for each of the twenty-six
// sounds its memory holds, in source order. The source table is the one the
// sampler's owns-control predicate reads.

#include <array>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/kit_rows.h"

namespace engine {

struct DustSource {
  KitVoiceEntry entry;
  double decay = 0.0;  // seconds to the truncate point
};

inline constexpr std::array<DustSource, 26> kDustSourceTable{{
    {{"kick", "KICK"}, 0.5},     {{"snare", "SNARE"}, 0.3},   {{"clap", "CLAP"}, 0.34},
    {{"tom1", "TOM 1"}, 0.42},   {{"tom2", "TOM 2"}, 0.42},   {{"tom3", "TOM 3"}, 0.42},
    {{"rim", "RIM"}, 0.09},      {{"hat", "HAT"}, 0.14},      {{"hatop", "HATOP"}, 0.42},
    {{"crash", "CRASH"}, 1.6},   {{"ride", "RIDE"}, 0.9},     {{"perc", "PERC"}, 0.18},
    {{"bell", "BELL"}, 1.2},     {{"kick2", "KICK 2"}, 0.38}, {{"snar2", "SNARE 2"}, 0.26},
    {{"clap2", "CLAP 2"}, 0.24}, {{"tom4", "TOM 4"}, 0.4},    {{"tom5", "TOM 5"}, 0.4},
    {{"tom6", "TOM 6"}, 0.38},   {{"shake", "SHAKE"}, 0.22},  {{"zap", "ZAP"}, 0.3},
    {{"vox", "VOICE"}, 0.75},    {{"thud", "THUD"}, 0.34},    {{"amb", "AMB"}, 1.4},
    {{"cow", "COW"}, 0.3},       {{"glass", "GLASS"}, 0.55},
}};

inline constexpr auto kDustSources = kit_voice_ids(kDustSourceTable);
inline constexpr std::array<KitRowTemplate<DustSource>, 4> kDustRows{{
    {{"start", "START", "words", 0, 4095, 0,
     "the word this source's read-out begins at: the address the counter takes first, so the knob skips into "
     "the sample the machine holds"}},
    {{"level", "LEVEL", "0 to 1", 0, 1, 1,
     "this source's own share of full at the mix: the level DAC's eight-bit multiplying attenuator, whose "
     "reference the main DAC's word is fed through"}},
    {{"tune", "TUNE", "semitones", -24, 24, 0,
     "this source's own pitch: the rate the counter clocks the words out at, so the sound rises and shortens "
     "together, as a stored sample does when it is read faster"}},
    {{"decay", "DECAY", "s", 0.01, 2, 0,
     "this source's own length: the truncate point, where the read-out stops and the sound ends"},
     &DustSource::decay},
}};
inline constexpr auto kDustSourceWords = kit_row_words(kDustRows);

std::vector<Control> dust_source_rows();

// STUB: the whole table, not built yet.
void dust_controls(std::vector<Control>& controls);

}  // namespace engine
