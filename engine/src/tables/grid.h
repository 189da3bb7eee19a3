#pragma once
// The Grid kit's controls: nine rows for the whole machine, then three for
// each of its fifteen voices, in voice order. The machine's rows and the
// voice table are the ones the kit's owns-control predicate reads, so the
// rows and the predicate cannot drift apart.

#include <array>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/kit_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {

// The master tune, clock, mix, trigger threshold and output filter, then the
// trims over every voice at once and the pattern bank.
inline constexpr auto kGridMachineRows = std::to_array<ControlRow>({
    {"tune", "TUNE", "cents", -100, 100, 0,
     "the machine's master tuning, in cents over the range the drawing prints (\u00b1100 ct): every voice's "
     "pitch moves with it, and the data sheet prints its default at 0 ct; at its own start it changes nothing"},
    {"tempo", "TEMPO", "BPM", 40, 240, 120,
     "the tempo of the machine's clock, in beats a minute, 40 to 240, the span the drawing prints; the pattern "
     "window and the bench's sequencer run on it, and the data sheet prints its default at 120 BPM"},
    {"mix", "MIX", "0 to 2", 0, 2, 1,
     "the master level of the mixed voices: the drawing prints it in decibels, from -inf to +6 dB, and the "
     "engine takes a share of full, where 1.0 is 0 dB and 2.0 is +6 dB; the data sheet prints its default at "
     "0.0 dB"},
    {"threshold", "THRESHOLD", "0 to 1", 0, 1, 0.2,
     "the machine's trigger threshold: a strike no stronger than the threshold does not fire the drum, the way "
     "the machine's trigger input needs a change past its own threshold; the data sheet prints its default at "
     "20%"},
    {"filter", "FILTER", "Hz", 200, 12000, 12000,
     "the output low-pass, from 200 Hz to 12 kHz, the span the drawing prints: the mix passes through it after "
     "the voices are summed; the data sheet prints its default at 12 kHz, where the filter is open"},
    {"voice_level", "LEVEL", "0 to 1", 0, 1, 0.8,
     "the level of every voice at once, a trim over the desk's own level sliders; the data sheet prints its "
     "default at 80%, and at that start it leaves every voice where the desk has it"},
    {"voice_pitch", "PITCH", "semitones", -12, 12, 0,
     "the pitch of every voice at once, an offset over the desk's own pitch knobs, up to an octave either way; "
     "the data sheet prints its default at 0 st, and at that start it leaves every voice where the desk has "
     "it"},
    {"voice_decay", "DECAY", "s", 0.02, 2, 0.4,
     "the kit's nominal decay, in seconds: every voice's own decay is scaled against it, so the knob turns the "
     "whole kit's length together while the desk keeps each voice's proportion; the data sheet prints its "
     "default at 400 ms, and at that start it changes nothing"},
    {"pattern", "PATTERN", "positions", 1, 8, 3,
     "positions (1 to 8): the machine's own pattern bank, the eight rows of lamps the panel prints; the bench "
     "plays the vrel's pattern in its window, so this selects the machine's own bank and the engine reports "
     "it"},
});
static_assert(kGridMachineRows.size() == 9);
static_assert(rows_in_order(kGridMachineRows));
inline constexpr auto kGridMachineNames = row_names(kGridMachineRows);

struct GridVoice {
  KitVoiceEntry entry;
  double level = 0.0;  // share of full at the mix
  double decay = 0.0;  // seconds to a thousandth of the peak
};

inline constexpr std::array<GridVoice, 15> kGridVoiceTable{{
    {{"kick", "BASS DRUM"}, 0.62, 0.45},
    {{"snare", "SNARE"}, 0.64, 0.22},
    {{"tom", "LOW TOM"}, 0.55, 0.5},
    {{"rim", "SIDE STICK"}, 0.44, 0.06},
    {{"clap", "CLAPS"}, 0.6, 0.3},
    {{"chat", "CLOSED HI HAT"}, 0.46, 0.06},
    {{"ohat", "OPEN HI HAT"}, 0.5, 0.45},
    {{"bell", "COWBELL"}, 0.52, 0.3},
    {{"ride", "RIDE"}, 0.44, 1.6},
    {{"crash", "CRASH"}, 0.42, 2},
    {{"shaker", "TAMBOURINE"}, 0.5, 0.25},
    {{"tom_mid", "MIDDLE TOM"}, 0.5, 0.46},
    {{"tom_hi", "HIGH TOM"}, 0.48, 0.42},
    {{"conga", "CONGA"}, 0.5, 0.35},
    {{"cabasa", "CABASA"}, 0.46, 0.3},
}};

inline constexpr auto kGridVoices = kit_voice_ids(kGridVoiceTable);
inline constexpr std::array<KitRowTemplate<GridVoice>, 3> kGridRows{{
    {{"level", "LEVEL", "0 to 1", 0, 1, 0,
     "the voice's share of full at the mix: the level the machine's own mixer gives it, and the engine's own "
     "figure"},
     &GridVoice::level},
    {{"pitch", "PITCH", "semitones", -12, 12, 0,
     "the voice's pitch against its own, up to an octave either way: the machine's tuning voltage for the "
     "snare, the toms and the conga, and the engine's own figure for the rest"}},
    // Every Grid voice's decay spans the same 0.02 to 2 s.
    {{"decay", "DECAY", "s", 0.02, 2, 0,
     "the time the hit takes to fall to a thousandth of its peak: the length of the machine's own sample for "
     "this voice, and the engine's own figure"},
     &GridVoice::decay},
}};
inline constexpr auto kGridVoiceWords = kit_row_words(kGridRows);

std::vector<Control> grid_voice_rows();

// Replaces the Grid's controls in the list by name and appends the machine's
// rows, then the voice rows in the order grid_voice_rows gives them.
void grid_controls(std::vector<Control>& controls);

}  // namespace engine
