#pragma once
// The Click kit's controls: four rows for the whole machine, its per-voice
// rows (four for each of its sixteen voices) and its step switches (sixteen
// for each lane of its sequencer). The machine's rows and the voice and lane
// tables are the ones the kit's owns-control predicate reads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/kit_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {

inline constexpr auto kClickMachineRows = std::to_array<ControlRow>({
    {"tempo", "TEMPO", "BPM", 40, 240, 124,
     "the tempo the bench's sequencer steps the sixteen lanes at, in beats a minute, 40 to 240, the span the "
     "drawing prints; a host's clock (a plug-in's transport) gives its own tempo and the lanes do not run "
     "there"},
    {"shuffle", "SHUFFLE", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): the second sixteenth of each pair is struck a third of a step late, the swing "
     "the engine's own"},
    {"volume", "VOLUME", "0 to 1", 0, 1, 0.8,
     "the output level of the summed voices; the drawing prints it in decibels, the engine takes a share of "
     "full"},
    {"wired", "WIRED", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): on, the voices leave one a bus on the host process's wire (a Drum Mic on each "
     "pad of a Drum Rack picks its own up) and the Click's own output is silent; off, the kit sounds here. The "
     "bench has no wire, so the bench's output follows the switch too and says so"},
});
static_assert(kClickMachineRows.size() == 4);
static_assert(rows_in_order(kClickMachineRows));
inline constexpr auto kClickMachineNames = row_names(kClickMachineRows);

struct ClickVoice {
  KitVoiceEntry entry;
  double level = 0.0;
  // The toms' second tuning knob stands where the others have attack.
  bool second_tune = false;
  double attack = 0.0;  // unused with a second tune
  double decay = 0.0;
  double decay_min = 0.0;
  double decay_max = 0.0;
};

inline constexpr std::array<ClickVoice, 16> kClickVoiceTable{{
    {{"bd", "BASS DRUM"}, 0.8, false, 0.4, 0.6, 0.02, 2},
    {{"sd", "SNARE"}, 0.75, false, 0.5, 0.22, 0.02, 1},
    {{"lt", "LOW TOM"}, 0.7, true, 0, 0.5, 0.02, 2},
    {{"ht", "HI TOM"}, 0.7, true, 0, 0.4, 0.02, 2},
    {{"cl", "CLAP"}, 0.7, false, 0.5, 0.25, 0.02, 2},
    {{"ch", "CLOSED HAT"}, 0.6, false, 0.3, 0.4, 0.01, 2},
    {{"oh", "OPEN HAT"}, 0.6, false, 0.3, 0.6, 0.02, 2},
    {{"lc", "LO CONGA"}, 0.65, false, 0.3, 0.3, 0.02, 2},
    {{"hc", "HI CONGA"}, 0.65, false, 0.3, 0.25, 0.02, 2},
    {{"rs", "RIM SHOT"}, 0.6, false, 0.5, 0.08, 0.02, 2},
    {{"ri", "RIDE"}, 0.5, false, 0.3, 1.2, 0.02, 2},
    {{"cr", "CRASH"}, 0.5, false, 0.3, 1.6, 0.02, 2},
    {{"rv", "REV CYM"}, 0.5, false, 0.3, 0.8, 0.02, 2},
    {{"cb", "COWBELL"}, 0.6, false, 0.3, 0.3, 0.02, 2},
    {{"tb", "TAMBOURINE"}, 0.55, false, 0.3, 0.3, 0.02, 2},
    {{"hp", "HAND CLAP"}, 0.7, false, 0.5, 0.2, 0.02, 2},
}};

inline constexpr auto kClickVoices = kit_voice_ids(kClickVoiceTable);
// The toms' second tuning knob stands in the attack row: a voice has tune2
// or attack, not both.
inline constexpr std::array<KitRowTemplate<ClickVoice>, 5> kClickRows{{
    {{"level", "LEVEL", "0 to 1", 0, 1, 0, "the voice's share of full at the mix"}, &ClickVoice::level},
    {{"tune", "TUNE", "semitones", -12, 12, 0,
     "the voice's pitch against its own, up to an octave either way, the span the drawing prints"}},
    {{"tune2", "TUNE 2", "semitones", -12, 12, 0,
     "the tom's second tone against its own (the drawing's second tuning knob stands in the attack row), up to "
     "an octave either way"},
     nullptr, nullptr, nullptr, [](const ClickVoice& v) { return v.second_tune; }},
    {{"attack", "ATTACK", "0 to 1", 0, 1, 0,
     "how hard the hit starts: nothing is the voice's own onset, one adds the full transient the engine models "
     "for it"},
     &ClickVoice::attack, nullptr, nullptr, [](const ClickVoice& v) { return !v.second_tune; }},
    {{"decay", "DECAY", "s", 0, 0, 0,
     "the time the hit takes to fall to a thousandth of its peak, the span the drawing prints"}, &ClickVoice::decay,
     &ClickVoice::decay_min, &ClickVoice::decay_max},
}};

inline constexpr unsigned kClickSteps = 16;

// The steps a lane strikes, one bit each, step 1 the lowest.
constexpr std::uint16_t click_struck(std::initializer_list<unsigned> steps) {
  std::uint16_t bits = 0;
  for (const unsigned step : steps) bits = static_cast<std::uint16_t>(bits | (1u << (step - 1)));
  return bits;
}

// One lane of the sequencer: it plays the Click voice of the same id, and
// the starting pattern is the one the drawing prints.
struct ClickLane {
  std::string_view id;
  std::uint16_t struck = 0;
};

// The sequencer's lane order, not the voice order.
inline constexpr std::array<ClickLane, 16> kClickLaneTable{{
    {"bd", click_struck({1, 4, 7, 8, 11, 12, 15})},
    {"sd", click_struck({5, 13})},
    {"ch", click_struck({2, 3, 4, 6, 8, 10, 11, 14, 16})},
    {"cl", click_struck({4, 12})},
    {"lt", 0}, {"ht", 0}, {"oh", 0}, {"lc", 0}, {"hc", 0}, {"rs", 0},
    {"ri", 0}, {"cr", 0}, {"rv", 0}, {"cb", 0}, {"tb", 0}, {"hp", 0},
}};

inline constexpr auto kClickLanes = [] {
  std::array<std::string_view, kClickLaneTable.size()> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kClickLaneTable[i].id;
  return ids;
}();

// A lane without a voice would name step rows the kit cannot sound; the
// program does not build with one.
static_assert(std::ranges::all_of(kClickLanes, [](std::string_view lane) {
  return std::ranges::find(kClickVoices, lane) != kClickVoices.end();
}));

std::vector<Control> click_voice_rows();
std::vector<Control> click_step_rows();

// Replaces the Click's controls in the list by name and appends the
// machine's rows, the voice rows, then the step switches lane by lane.
void click_controls(std::vector<Control>& controls);

}  // namespace engine
