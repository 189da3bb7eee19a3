#pragma once
// The Dust sampler's controls: eight panel rows, then four rows for each of
// the twenty-six sounds its memory holds, in source order. The panel rows and
// the source table are the ones the sampler's owns-control predicate reads.

#include <array>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/kit_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {

// The panel: the four knobs edit whichever source the scan has picked, then
// the machine's own clock, output and program.
inline constexpr auto kDustPanelRows = std::to_array<ControlRow>({
    {"voice_start", "START", "words", 0, 4095, 0,
     "the start point of the selected source, one of the panel's four knobs: it writes through to that "
     "source's own start, so the machine's one set of knobs edits whichever source the scan knob has picked; "
     "the word the counter addresses first, and the data sheet prints its default at 0000"},
    {"voice_level", "LEVEL", "0 to 1", 0, 1, 1,
     "the level of the selected source, one of the panel's four knobs: it writes through to that source's own "
     "level, so the machine's one set of knobs edits whichever source the scan knob has picked; the level "
     "DAC's own attenuator, and the data sheet prints its default at 100%"},
    {"voice_tune", "TUNE", "semitones", -24, 24, 0,
     "the pitch of the selected source, one of the panel's four knobs: it writes through to that source's own "
     "tune, so the machine's one set of knobs edits whichever source the scan knob has picked; the rate the "
     "counter reads the words out at, so the sound rises and shortens together, and the data sheet prints its "
     "default at 0 st"},
    {"voice_decay", "DECAY", "s", 0.01, 2, 2,
     "the decay of the selected source, one of the panel's four knobs: it writes through to that source's own "
     "decay, so the machine's one set of knobs edits whichever source the scan knob has picked; the truncate "
     "point, where the read-out stops and the sound ends, and the data sheet prints its default at 2.0 s"},
    {"scan", "SCAN", "positions", 1, 26, 15,
     "the source the panel is editing: the machine's own scan, which walks the twenty-six sources of its bank "
     "\u2014 the source buttons are the scan's own positions \u2014 and the data sheet prints its default at "
     "1; the machine's own patch has the second snare selected, as its display reads 15 and its card names "
     "SNARE 2, and that is the source the panel's four knobs edit until the scan is moved"},
    {"tempo", "TEMPO", "BPM", 40, 240, 120,
     "the tempo of the machine's clock, which the phrase and the bench's sequencer run on; the data sheet "
     "prints its default at 120 BPM"},
    {"out_level", "LEVEL", "dB", -60, 6, 0,
     "the output level of the machine: the drawing prints it in decibels, from -inf to +6 dB, and the engine "
     "takes it as a share of full, where 0 dB is the level the mix amp sums the channels at"},
    {"program", "PROGRAM", "positions", 1, 8, 3,
     "the machine's own program: the eight the drawing's program buttons and its red display show, and the "
     "third to begin with, the number that display reads. The manual's program memory is the controller's "
     "RAM, so the engine's eight programs are its own: each a set of tweaks over the bank's twenty-six "
     "sources"},
});
static_assert(kDustPanelRows.size() == 8);
static_assert(rows_in_order(kDustPanelRows));
inline constexpr auto kDustPanelNames = row_names(kDustPanelRows);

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

// Replaces the Dust's controls in the list by name and appends the panel
// rows, then the source rows in the order dust_source_rows gives them.
void dust_controls(std::vector<Control>& controls);

}  // namespace engine
