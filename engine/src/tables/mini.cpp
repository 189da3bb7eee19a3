#include "engine/src/tables/mini.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/instance_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

constexpr std::string_view kMiniLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so its "
    "range and starting value are modelled";

// The oscillator's number stands where a row's name, label or help holds
// "{}": it sits inside the names ("mix_osc1_on"), so no head can carry it.
constexpr std::string_view kMiniNumberSlot = "{}";
constexpr std::array<std::string_view, kMiniOscillatorCount> kMiniOscillatorNumbers{"1", "2", "3"};

using MiniOscillatorRow = InstanceRow<kMiniOscillatorCount>;

// One oscillator's rows, defaults {oscillator 1, 2, 3}.
constexpr auto kMiniOscillatorRows = std::to_array<MiniOscillatorRow>({
    {"osc{}_octave", "OSC {} RANGE", "positions", 0, 5, {2, 2, 1},
     "oscillator {}'s range switch, positions (0, LO; 1, 32'; 2, 16'; 3, 8'; 4, 4'; 5, 2'): 8' sounds the note, "
     "each step up doubles the pitch; LO is six octaves below 8', the engine's own (the manual prints only the 2' "
     "and 8' settings)"},
    {"osc{}_wave", "OSC {} WAVE", "positions", 0, 5, {3, 4, 0},
     "oscillator {}'s wave switch, positions (0, triangle; 1, shark tooth; 2, reverse saw; 3, saw; 4, square; 5, "
     "narrow pulse): the six the panel draws (the manual prints only the sawtooth and the triangle); the shark "
     "tooth rises over half the cycle and falls a third short of its start, the narrow pulse is high for 15 "
     "percent of the cycle"},
    {"mix_osc{}", "MIX OSC {}", "0 to 1", 0, 1, {0.8, 0.7, 0.45}, "oscillator {}'s share of the mix"},
    {"mix_osc{}_on", "MIX OSC {} ON", "positions", 0, 1, {1, 1, 1},
     "oscillator {} is in the mix (1) or out of it (0)"},
});
static_assert(kMiniOscillatorRows.size() == kMiniOscillatorRowCount);

static_assert(instance_rows_in_order<kMiniOscillatorCount>(kMiniOscillatorRows));

constexpr auto kMiniFurtherRows = std::to_array<ControlRow>({
    {"osc2_tune", "OSC 2 FREQUENCY", "cents", -100, 100, 0,
     "oscillator 2's tune against the key, up to a semitone either way, the span the panel prints"},
    {"osc3_tune", "OSC 3 FREQUENCY", "cents", -600, 600, 0,
     "oscillator 3's tune against the key (or against middle C with its control off), up to six semitones "
     "either way, the span the panel prints"},
    {"osc3_key", "OSC 3 CONTROL", "positions", 0, 1, 1,
     "oscillator 3 follows the keyboard (1) or sounds at middle C whatever key is struck (0), where at the LO "
     "range it serves as a low-frequency oscillator"},
    {"tuning", "MASTER TUNE", "cents", -100, 100, 0,
     "the whole instrument's tune, up to a semitone either way, the span the panel prints"},
    {"noise_level", "MIX NOISE", "0 to 1", 0, 1, 0, "the white noise's share of the mix"},
    {"mix_noise_on", "MIX NOISE ON", "positions", 0, 1, 1, "the noise is in the mix (1) or out of it (0)"},
    {"mod_mix", "MODULATION MIX", "0 to 1", 0, 1, 0,
     "what the modulation bus carries: oscillator 3's wave at nothing, the noise at one, the two mixed between"},
    {"osc_mod_on", "OSCILLATOR MODULATION", "positions", 0, 1, 0,
     "the modulation bus reaches the pitch of oscillators 1 and 2 (1): up to 200 cents either way at the "
     "wheel's end"},
    {"filter_mod_on", "FILTER MODULATION", "positions", 0, 1, 0,
     "the modulation bus reaches the cutoff (1): up to two octaves either way at the wheel's end"},
    {"filter_kbd_1", "FILTER KEYBOARD 1", "positions", 0, 1, 0,
     "the keyboard moves the cutoff by a third of an octave per octave of pitch above or below middle C (1)"},
    {"filter_kbd_2", "FILTER KEYBOARD 2", "positions", 0, 1, 0,
     "the keyboard moves the cutoff by two thirds of an octave per octave of pitch above or below middle C "
     "(1); with the first switch too, a whole octave"},
    {"envelope2_attack", "FILTER CONTOUR ATTACK", "s", 0.001, 20, 0.005, "the filter contour's time to full"},
    {"envelope2_decay", "FILTER CONTOUR DECAY", "s", 0.001, 20, 0.4,
     "the time the filter contour takes to fall from full to a tenth on its way to the sustain, and to fall "
     "after the key goes up"},
    {"attack", "LOUDNESS CONTOUR ATTACK", "s", 0.001, 20, 0.005, "the loudness contour's time to full"},
    {"decay", "LOUDNESS CONTOUR DECAY", "s", 0.001, 20, 0.4,
     "the time the loudness contour takes to fall from full to a tenth on its way to the sustain, and to fall "
     "after the key goes up"},
    {"envelope2_sustain", "FILTER CONTOUR SUSTAIN", "0 to 1", 0, 1, 0.4,
     "the level the filter contour settles at while the key is held"},
    {"sustain", "LOUDNESS CONTOUR SUSTAIN", "0 to 1", 0, 1, 0.7,
     "the level the loudness contour settles at while the key is held"},
    {"glide", "GLIDE TIME", "s", 0, 20, 0.1,
     "the time a key's pitch takes to arrive from the key before it while the glide is on; the manual's Mini "
     "has the glide switch and states no glide time (the glide's time constant is one of its unknowns), so "
     "the range and the 0.1 s it starts at are the engine's own, and the switch glides on its own"},
    {"porta", "GLIDE ON", "positions", 0, 1, 0, "the glide is on (1) or off (0)"},
    {"bend", "PITCH WHEEL", "position", -1, 1, 0,
     "the pitch wheel's position, centre at nothing; it bends the pitch by the bend range"},
    {"bend_pitch_depth", "BEND RANGE", "semitones", 0, 12, 2,
     "how far the pitch wheel at its end moves the pitch; the panel prints two semitones"},
    {"mod_wheel", "MODULATION WHEEL", "position", 0, 1, 0,
     "the modulation wheel's position: it scales what the modulation bus sends to the oscillators and the "
     "filter"},
    {"main_on", "MAIN OUTPUT", "positions", 0, 1, 1,
     "the main output is on (1) or the instrument is silent (0)"},
    {"a440_on", "A-440 TUNING TONE", "positions", 0, 1, 0,
     "the A-440 reference tone is on (1): a steady 440 Hz tone joins the main output whatever keys are down, "
     "for tuning the oscillators against; the manual puts it on a jack of its own, and this plug-in has the "
     "one output, so it is mixed into it"},
    {"phones", "PHONES LEVEL", "0 to 1", 0, 1, 0.5,
     "the headphone stage's level: the output the headphone jack carries, which feeds the external input "
     "while the cable is patched"},
    {"mix_ext", "MIX EXTERNAL INPUT", "0 to 1", 0, 1, 0, "the external input's level in the mixer"},
    {"mix_ext_on", "MIX EXTERNAL INPUT ON", "positions", 0, 1, 0,
     "the external input is in the mix (1) or out of it (0)"},
    {"ext_patch", "HEADPHONES TO EXTERNAL INPUT CABLE", "positions", 0, 1, 1,
     "a patch cable runs from the rear panel's headphones jack to its external input jack (1) or the jacks "
     "are open (0); patched, the headphone signal, one sample late, is what the external input carries"},
    {"rear_view", "REAR PANEL SHOWN", "positions", 0, 1, 0,
     "the editor shows the rear panel (1) or the front (0); it makes no sound"},

});
static_assert(kMiniFurtherRows.size() == kMiniFurtherRowCount);
static_assert(rows_in_order(kMiniFurtherRows));

std::string mini_numbered(std::string_view text, std::string_view number) {
  std::string out(text);
  for (std::size_t at = out.find(kMiniNumberSlot); at != std::string::npos;
       at = out.find(kMiniNumberSlot, at + number.size())) {
    out.replace(at, kMiniNumberSlot.size(), number);
  }
  return out;
}

}  // namespace

void mini_controls(std::vector<Control>& controls) {
  std::vector<Control> rows;
  rows.reserve(kMiniTableSize);
  for (std::size_t i = 0; i < kMiniOscillatorCount; ++i) {
    const std::string_view number = kMiniOscillatorNumbers[i];
    for (const MiniOscillatorRow& row : kMiniOscillatorRows) {
      rows.push_back(Control::make(kMiniLeadIn, mini_numbered(row.name, number), mini_numbered(row.label, number),
                                   row.min, row.max, row.defaults[i], row.unit, mini_numbered(row.help, number)));
    }
  }
  for (Control& row : controls_from_rows(kMiniFurtherRows, kMiniLeadIn, RowsVariant::Plain)) {
    rows.push_back(std::move(row));
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
