#include "engine/src/tables/horn.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The service manual names every front-panel span as unknown, so each of
// the Horn's ranges and starting values is the engine's.
constexpr std::string_view kHornLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, "
    "so its range and starting value are modelled";

// The envelope times' scale is the one span the drawing prints; its 0 ms
// end would be a stage with no time at all, so the least is 1 ms.
constexpr std::string_view kHornTimeText =
    "the time the stage takes (1 ms to 20 s, the span the drawing prints; the least is the engine's, the "
    "drawing printing 0 ms)";

// Upper first: the voice reads each part back by these heads.
constexpr std::array<RowInstance, kHornPartCount> kHornParts{{
    {"upper.", "UPPER ", "upper"},
    {"lower.", "LOWER ", "lower"},
}};

constexpr std::string_view kHornOctaveHelp =
    "positions (0, 16'; 1, 8'; 2, 4'): 8' sounds the note, each step up doubles the pitch";

using HornPartRow = InstanceRow<kHornPartCount>;

// One part's rows, defaults {upper, lower}.
constexpr auto kHornPartRows = std::to_array<HornPartRow>({
    {"o1_octave", "OSC 1 OCTAVE", "positions", 0, 2, {1, 0}, kHornOctaveHelp},
    {"o1_pw", "OSC 1 PULSE WIDTH", "0 to 1", 0.05, 0.95, {0.5, 0.5},
     "oscillator 1's pulse width, the share of the cycle the pulse is high, 5 to 95 percent"},
    {"o1_saw", "OSC 1 SAW", "positions", 0, 1, {1, 1},
     "oscillator 1's sawtooth is in the voice (1) or out of it (0); the saw and the pulse sound together "
     "when both are in"},
    {"o1_pulse", "OSC 1 PULSE", "positions", 0, 1, {1, 0},
     "oscillator 1's pulse is in the voice (1) or out of it (0); the saw and the pulse sound together when "
     "both are in"},
    {"o1_lfo", "OSC 1 LFO TO PULSE WIDTH", "positions", 0, 1, {0, 0},
     "the LFO swings oscillator 1's pulse width (1) or not (0), by the LFO depth: 0.45 of the cycle either "
     "way at full depth"},
    {"o2_octave", "OSC 2 OCTAVE", "positions", 0, 2, {1, 0}, kHornOctaveHelp},
    {"o2_detune", "OSC 2 DETUNE", "cents", -100, 100, {16, 6},
     "oscillator 2's detune against oscillator 1, a semitone either way (the drawing prints 100 cents)"},
    {"o2_pw", "OSC 2 PULSE WIDTH", "0 to 1", 0.05, 0.95, {0.36, 0.5},
     "oscillator 2's pulse width, the share of the cycle the pulse is high, 5 to 95 percent"},
    {"o2_saw", "OSC 2 SAW", "positions", 0, 1, {1, 1},
     "oscillator 2's sawtooth is in the voice (1) or out of it (0); the saw and the pulse sound together "
     "when both are in"},
    {"o2_pulse", "OSC 2 PULSE", "positions", 0, 1, {0, 0},
     "oscillator 2's pulse is in the voice (1) or out of it (0); the saw and the pulse sound together when "
     "both are in"},
    {"o2_sync", "OSC 2 SYNC", "positions", 0, 1, {0, 0},
     "oscillator 2 restarts its cycle each time oscillator 1 does (1): a hard sync"},
    {"o2_lfo", "OSC 2 LFO TO PITCH", "positions", 0, 1, {0, 0},
     "the LFO moves oscillator 2's pitch (1) or not (0), by the LFO depth: two semitones either way at full "
     "depth"},
    {"lfo_rate", "LFO RATE", "Hz", 0.1, 40, {5.6, 5.6},
     "the low-frequency oscillator's rate, the span the drawing prints"},
    {"lfo_depth", "LFO DEPTH", "0 to 1", 0, 1, {0.22, 0.22},
     "how far the LFO reaches the destinations whose switches are on; the modulation lever adds to it"},
    {"lfo_sine", "LFO SINE", "positions", 0, 1, {1, 1},
     "the LFO's sine is in (1) or out (0); the shapes in sound together, averaged, and none in is no "
     "modulation"},
    {"lfo_square", "LFO SQUARE", "positions", 0, 1, {0, 0},
     "the LFO's square is in (1) or out (0); the shapes in sound together, averaged, and none in is no "
     "modulation"},
    {"lfo_sh", "LFO SAMPLE AND HOLD", "positions", 0, 1, {0, 0},
     "the LFO's sample-and-hold is in (1) or out (0): a new random level held each cycle; the shapes in "
     "sound together, averaged"},
    {"vcf_cut", "FILTER CUTOFF", "Hz", 20, 20000, {1800, 700},
     "the low-pass filter's cutoff, 20 Hz to 20 kHz, the span the drawing prints"},
    {"vcf_res", "FILTER RESONANCE", "0 to 1", 0, 1, {0.32, 0.25},
     "how much of the filter's output is fed back to its input, limited short of self-oscillation"},
    {"vcf_env", "FILTER ENVELOPE AMOUNT", "0 to 1", 0, 1, {0.62, 0.5},
     "how far the filter envelope moves the cutoff: five octaves at one"},
    {"vcf_kbd", "FILTER KEYBOARD", "0 to 1", 0, 1, {0.5, 0.5},
     "how far the cutoff follows the key: at one, an octave of cutoff per octave of pitch above or below "
     "middle C"},
    {"vcf_poles", "FILTER POLES", "positions", 0, 1, {1, 1},
     "positions (0, 2 pole; 1, 4 pole): the low-pass takes its output after two poles or four, 12 or 24 dB "
     "an octave"},
    {"vcf_lfo", "FILTER LFO", "positions", 0, 1, {0, 0},
     "the LFO moves the cutoff (1) or not (0), by the LFO depth: two octaves either way at full depth"},
    {"fenv_a", "FILTER ENVELOPE ATTACK", "s", 0.001, 20, {0.06, 0.005},
     "the filter envelope's attack: the time to full"},
    {"fenv_d", "FILTER ENVELOPE DECAY", "s", 0.001, 20, {0.5, 0.25},
     "the filter envelope's decay: the time to fall from full to a tenth on its way to the sustain"},
    {"fenv_s", "FILTER ENVELOPE SUSTAIN", "0 to 1", 0, 1, {0.4, 0.2},
     "the level the filter envelope settles at while the key is held"},
    {"fenv_r", "FILTER ENVELOPE RELEASE", "s", 0.001, 20, {0.3, 0.15},
     "the filter envelope's release: the time to fall to a tenth after the key goes up"},
    {"aenv_a", "AMPLIFIER ENVELOPE ATTACK", "s", 0.001, 20, {0.09, 0.005},
     "the amplifier envelope's attack: the time to full"},
    {"aenv_d", "AMPLIFIER ENVELOPE DECAY", "s", 0.001, 20, {0.6, 0.3},
     "the amplifier envelope's decay: the time to fall from full to a tenth on its way to the sustain"},
    {"aenv_s", "AMPLIFIER ENVELOPE SUSTAIN", "0 to 1", 0, 1, {0.74, 0.6},
     "the level the amplifier envelope settles at while the key is held"},
    {"aenv_r", "AMPLIFIER ENVELOPE RELEASE", "s", 0.001, 20, {0.4, 0.2},
     "the amplifier envelope's release: the time to fall to a tenth after the key goes up"},
});
static_assert(kHornPartRows.size() == kHornPartRowCount);

// Shared by both parts, after them.
constexpr auto kHornSharedRows = std::to_array<ControlRow>({
    {"key_mode", "KEY MODE", "positions", 0, 2, 0,
     "positions (0, manual; 1, split; 2, double): the upper part on every voice; the lower part below the "
     "split point and the upper at and above it, four voices each; or both parts on every key, four keys at "
     "most"},
    {"split_point", "SPLIT POINT", "note", 36, 96, 60,
     "the key at and above which the upper part plays in the split mode (a note number, C2 to C7, the span "
     "of the sixty-one keys); the drawing has no control that sets it"},
    {"unison", "UNISON", "positions", 0, 1, 0,
     "every voice of the part stacked on the last key struck (1), or each key taking its own voice (0)"},
    {"porta", "PORTAMENTO", "positions", 0, 1, 0, "the glide is on (1) or off (0)"},
    {"glide_time", "GLIDE TIME", "s", 0, 5, 0.12,
     "the time a key's pitch takes to arrive from the key before it while portamento is on, the span the "
     "drawing prints"},
    {"hold", "KEY HOLD", "positions", 0, 1, 0,
     "the keys stay down when they are let go (1) until the hold is let go itself"},
    {"bend", "PITCH LEVER", "position", -1, 1, 0,
     "the pitch lever's position, centre at nothing; it moves the pitch of every voice by the bend range and "
     "springs back to the centre"},
    {"mod", "MODULATION LEVER", "0 to 1", 0, 1, 0,
     "the modulation lever's position: it adds to the LFO's depth, up to the whole of it"},
    {"bend_range", "BEND RANGE", "semitones", 0, 12, 2,
     "how far the pitch lever at its end moves the pitch of every voice (the drawing prints two semitones)"},
    {"tuning", "MASTER TUNE", "cents", -50, 50, 0,
     "the whole instrument's tune, half a semitone either way (the drawing prints 50 cents)"},
    {"volume", "OUTPUT VOLUME", "0 to 1", 0, 1, 0.6,
     "the output volume: at one half the gain is unity, at one it doubles (+6 dB, the top of the drawing's "
     "span) and at nothing the voices are silent"},
});
static_assert(kHornSharedRows.size() == kHornSharedRowCount);

// Control::make keeps a row's figures as typed and control_value would clamp
// a mistyped one silently: a row out of order fails the build here.
static_assert(instance_rows_in_order<kHornPartCount>(kHornPartRows));
static_assert(rows_in_order(kHornSharedRows));

constexpr auto kHornPartRowNames = instance_row_names(kHornPartRows);

constexpr auto kHornSharedNames = row_names(kHornSharedRows);

std::string horn_part_note(const RowInstance& part, const HornPartRow& row) {
  std::string note = std::string(kHornLeadIn) + "; a control of the " + std::string(part.phrase) +
                     " part: " + std::string(row.help);
  if (row.unit == "s") note += "; " + std::string(kHornTimeText);
  return note;
}

}  // namespace

std::span<const RowInstance, kHornPartCount> horn_parts() { return kHornParts; }
std::span<const std::string_view, kHornPartRowCount> horn_part_row_names() { return kHornPartRowNames; }
std::span<const std::string_view, kHornSharedRowCount> horn_shared_names() { return kHornSharedNames; }

void horn_controls(std::vector<Control>& controls) {
  std::vector<Control> rows;
  rows.reserve(kHornPartCount * kHornPartRowCount + kHornSharedRowCount);
  append_instance_rows(rows, kHornParts, std::span<const HornPartRow>(kHornPartRows), horn_part_note);
  for (Control& row : controls_from_rows(kHornSharedRows, kHornLeadIn, RowsVariant::Plain)) {
    rows.push_back(std::move(row));
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
