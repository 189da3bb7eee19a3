#pragma once
// The Grid kit's per-voice rows: three for each of its fifteen voices, in
// voice order. The voice table is the one the kit's owns-control predicate
// reads, so the rows and the predicate cannot drift apart.

#include <array>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/kit_rows.h"

namespace engine {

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

// STUB: the whole table, not built yet.
void grid_controls(std::vector<Control>& controls);

}  // namespace engine
