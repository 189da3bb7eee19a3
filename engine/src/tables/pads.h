#pragma once
// The Pads kit's controls: the five pads' levels and rings, the drum-synth
// module's six voices, then the machine's own rows. The row names are the
// ones the kit's owns-control predicate reads, so the table and the
// predicate cannot drift apart.

#include <array>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/static_rows.h"

namespace engine {

inline constexpr auto kPadsRows = std::to_array<ControlRow>({
    {"kick_level", "KICK LEVEL", "0 to 1", 0, 1, 0.7,
     "the bass drum pad's share of the mix: the level the pad's own mixer gives it, and the data sheet prints "
     "its default at 70%"},
    {"kick_decay", "KICK RING", "s", 0.02, 2, 0.4,
     "the bass drum pad's own ring: how long the struck rubber rings and excites the module's voice, from 20 "
     "ms to 2 s, the span the drawing prints; the data sheet prints its default at 400 ms"},
    {"snare_level", "SNARE LEVEL", "0 to 1", 0, 1, 0.7,
     "the snare pad's share of the mix, and the data sheet prints its default at 70%"},
    {"snare_decay", "SNARE RING", "s", 0.02, 1, 0.2,
     "the snare pad's own ring, from 20 ms to 1 s, the span the drawing prints; the data sheet prints its "
     "default at 200 ms"},
    {"tom_level", "TOM LEVEL", "0 to 1", 0, 1, 0.6,
     "the tom pad's share of the mix: the engine's own figure, the design's own surface states the span and no "
     "default"},
    {"tom_decay", "TOM RING", "s", 0.02, 1, 0.4,
     "the tom pad's own ring, from 20 ms to 1 s, the span the drawing prints; the engine's own figure"},
    {"clap_level", "CLAP LEVEL", "0 to 1", 0, 1, 0.5,
     "the clap pad's share of the mix: the engine's own figure, the design's own surface states the span and "
     "no default"},
    {"clap_decay", "CLAP RING", "s", 0.02, 1, 0.3,
     "the clap pad's own ring, from 20 ms to 1 s, the span the drawing prints; the engine's own figure"},
    {"hat_level", "HAT LEVEL", "0 to 1", 0, 1, 0.6,
     "the hi-hat pad's share of the mix, and the data sheet prints its default at 60%"},
    {"hat_decay", "HAT RING", "s", 0.02, 1, 0.15,
     "the hi-hat pad's own ring, from 20 ms to 1 s, the span the drawing prints; the engine's own figure"},
    {"synth_bass_tone", "BASS TONE", "0 to 1", 0, 1, 0.5,
     "the bass voice's tone: the filter the module's voice opens, from dark to bright; the engine's own "
     "figure, the design's own surface states the span"},
    {"synth_bass_decay", "BASS DECAY", "s", 0.04, 2, 0.6,
     "the bass voice's own envelope: how long the module's bass voice rings, from 40 ms to 2 s, the span the "
     "drawing prints; the engine's own figure"},
    {"synth_snare_tone", "SNARE TONE", "0 to 1", 0, 1, 0.5,
     "the snare voice's tone: the filter the module's voice opens, from dark to bright; the engine's own "
     "figure"},
    {"synth_snare_decay", "SNARE DECAY", "s", 0.04, 2, 0.6,
     "the snare voice's own envelope, from 40 ms to 2 s, the span the drawing prints; the engine's own figure"},
    {"synth_tom_tone", "TOM TONE", "0 to 1", 0, 1, 0.5,
     "the tom voice's tone: the filter the module's voice opens, from dark to bright; the engine's own figure"},
    {"synth_tom_decay", "TOM DECAY", "s", 0.04, 2, 0.6,
     "the tom voice's own envelope, from 40 ms to 2 s, the span the drawing prints; the engine's own figure"},
    {"synth_clap_tone", "CLAP TONE", "0 to 1", 0, 1, 0.5,
     "the clap voice's tone: the filter the module's voice opens, from dark to bright; the engine's own "
     "figure"},
    {"synth_clap_decay", "CLAP DECAY", "s", 0.04, 2, 0.6,
     "the clap voice's own envelope, from 40 ms to 2 s, the span the drawing prints; the engine's own figure"},
    {"synth_hat_tone", "HAT TONE", "0 to 1", 0, 1, 0.5,
     "the hi-hat voice's tone: the filter the module's voice opens, from dark to bright; the engine's own "
     "figure"},
    {"synth_hat_decay", "HAT DECAY", "s", 0.04, 2, 0.6,
     "the hi-hat voice's own envelope, from 40 ms to 2 s, the span the drawing prints; the engine's own "
     "figure"},
    {"synth_ride_tone", "RIDE TONE", "0 to 1", 0, 1, 0.5,
     "the ride voice's tone: the filter the module's voice opens, from dark to bright; the engine's own "
     "figure"},
    {"synth_ride_decay", "RIDE DECAY", "s", 0.04, 2, 0.6,
     "the ride voice's own envelope, from 40 ms to 2 s, the span the drawing prints; the engine's own figure"},
    {"synth_tone", "TONE", "0 to 1", 0, 1, 0.5,
     "the drum synth's master tone: it moves every voice's own tone with it, from dark to bright; the data "
     "sheet prints its default at Mid"},
    {"synth_level", "SYNTH LEVEL", "0 to 1", 0, 1, 0.66,
     "the drum synth's own level: the module's output, which every voice it makes is scaled by, the pad's "
     "strikes among them; the engine's own figure"},
    {"source", "SOURCE", "positions", 1, 3, 2,
     "the machine's trigger source, in three positions: 1 the pads, 2 both, 3 the synth alone \u2014 the "
     "switch that mutes the pads and leaves the synth alone; the engine's own figure"},
    {"out_level", "OUT LEVEL", "0 to 2", 0, 2, 1,
     "the machine's output level: the drawing prints it in decibels, from -inf to +6 dB, and the engine takes "
     "a share of full, where 1.0 is 0 dB and 2.0 is +6 dB; the data sheet prints its default at 0.0 dB"},
    {"tempo", "TEMPO", "BPM", 40, 240, 120,
     "the tempo of the machine's clock, in beats a minute, 40 to 240, the span the drawing prints; the pattern "
     "window and the bench's sequencer run on it, and the data sheet prints its default at 120 BPM"},
    {"swing", "SWING", "0 to 1", 0.5, 0.75, 0.5,
     "the clock's swing: the off-beat steps of the machine's sequencer fall late in their pair, from 50% "
     "(straight) to 75%; the engine's own figure"},
    {"pattern", "PATTERN", "positions", 1, 8, 7,
     "positions (1 to 8): the machine's own pattern bank, the eight memories the panel prints; the bench plays "
     "the vrel's pattern in its own window; where the vrel holds no pattern (a plug-in in a host) the "
     "transport plays this memory of the machine's own bank, and the engine reports it"},
});
static_assert(kPadsRows.size() == 29);
static_assert(rows_in_order(kPadsRows));
inline constexpr auto kPadsRowNames = row_names(kPadsRows);

// Replaces the Pads kit's controls in the list by name and appends its rows.
void pads_controls(std::vector<Control>& controls);

}  // namespace engine
