#include "engine/src/tables/pin.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The service manual names every front-panel control but leaves its span
// open, so all of the Pin's ranges and starting values are the engine's.
constexpr std::string_view kPinLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so its "
    "range and starting value are modelled";

// Where a mix row's help names its oscillator, the oscillator's number goes.
constexpr std::string_view kPinOscillatorMark = "{}";

using PinMixRow = InstanceRow<2>;

// One oscillator's mix rows, defaults {oscillator 1, oscillator 2}: the first
// oscillator starts on its ramp, the second silent.
constexpr auto kPinMixRows = std::to_array<PinMixRow>({
    {"sine", "SINE", "0 to 1", 0, 1, {0, 0}, "oscillator {}'s sine in the mix"},
    {"saw", "RAMP", "0 to 1", 0, 1, {1, 0}, "oscillator {}'s ramp in the mix"},
    {"pulse", "PULSE", "0 to 1", 0, 1, {0, 0}, "oscillator {}'s pulse in the mix"},
    {"sym", "SINE SYMMETRY", "0 to 1", 0, 1, {0.5, 0.5},
     "how much of oscillator {}'s sine cycle the positive half takes: a half is the plain sine, the ends lean it "
     "toward a ramp"},
    {"range", "RANGE", "positions", 0, 1, {0, 0},
     "oscillator {}'s range, positions (0, Lo; 1, Hi): Lo sounds the knob's pitch, Hi sounds it three octaves "
     "higher"},
});

constexpr auto kPinPanelRows = std::to_array<ControlRow>({
    {"osc2_shape", "OSC 2 PULSE SHAPE", "0 to 1", 0, 1, 0.5,
     "oscillator 2's pulse width, from a tenth to nine tenths of the cycle (oscillator 1's is the manual's width)"},
    {"osc2_freq", "OSC 2 FREQUENCY", "Hz", 20, 2000, 110,
     "oscillator 2's pitch at the A key; it follows the keyboard from there"},
    {"osc3_level", "OSC 3 LEVEL", "0 to 1", 0, 1, 0,
     "how far the third oscillator moves the pitch of the first two (up to an octave) and the cutoff (up to two "
     "octaves) at its full wave"},
    {"osc3_rate", "OSC 3 RATE", "Hz", 0.05, 500, 1, "the third oscillator's rate, before its range"},
    {"osc3_range", "OSC 3 RANGE", "positions", 0, 1, 0,
     "the third oscillator's range, positions (0, Lo; 1, Hi): Lo sounds the knob's pitch, Hi sounds it three "
     "octaves higher"},
    {"osc3_shape", "OSC 3 SHAPE", "positions", 0, 3, 0,
     "the third oscillator's wave, positions (0, sine; 1, triangle; 2, ramp; 3, square)"},
    {"noise_amount", "NOISE LEVEL", "0 to 1", 0, 1, 0, "the noise in the mix"},
    {"noise_colour", "NOISE COLOUR", "0 to 1", 0, 1, 0, "white at nothing, low-passed toward a red noise at one"},
    {"ring_level", "RING MODULATOR LEVEL", "0 to 1", 0, 1, 0,
     "the product of the first two oscillators' sines in the mix"},
    {"vcf_level", "FILTER LEVEL", "0 to 1", 0, 1, 1, "the filter's output level"},
    {"env_on", "SHAPER ON", "s", 0, 20, 20,
     "how long the shaper stays at full after its attack while the key is held (a key let go moves it on to its "
     "decay)"},
    {"env_off", "SHAPER OFF", "s", 0, 20, 0,
     "how long the shaper rests at nothing after its decay, before it starts again when its repeat is set"},
    {"env_trig", "SHAPER REPEAT", "positions", 0, 1, 0,
     "the shaper starts again after its off time while the key is held (1), or once per key (0)"},
    {"out_filter", "OUTPUT FILTER", "0 to 1", 0, 1, 1,
     "the output's tone: a low-pass from 200 Hz at nothing to open (20 kHz) at one"},
    {"out_centre", "OUTPUT CENTRE", "position", -1, 1, 0,
     "the balance of the two output channels, centred at nothing"},
    {"rev_level", "REVERB LEVEL", "0 to 1", 0, 1, 0.5, "how much of the output goes to the reverb tank"},
    {"rev_mix", "REVERB MIX", "0 to 1", 0, 1, 0, "how much of the tank's return is added to the output"},
    {"stick_x", "JOYSTICK X", "position", -1, 1, 0,
     "the joystick's horizontal deflection: it moves the pitch of the first two oscillators, scaled by its first "
     "range (up to an octave)"},
    {"stick_y", "JOYSTICK Y", "position", -1, 1, 0,
     "the joystick's vertical deflection: it moves the cutoff, scaled by its second range (up to three octaves)"},
    {"stick_range1", "JOYSTICK RANGE X", "0 to 1", 0, 1, 0.5, "how far the joystick's horizontal axis reaches"},
    {"stick_range2", "JOYSTICK RANGE Y", "0 to 1", 0, 1, 0.5, "how far the joystick's vertical axis reaches"},
});
static_assert(kPinPanelRows.size() == 21);

constexpr auto kPinLastRows = std::to_array<ControlRow>({
    {"osc1_freq", "OSC 1 FREQUENCY", "Hz", 20, 2000, 262,
     "oscillator 1's pitch at the A key; it follows the keyboard from there (its own control, apart from "
     "oscillator 2's)"},
    {"in_level1", "INPUT 1 LEVEL", "0 to 1", 0, 1, 0.3,
     "input 1's level into the matrix: it scales what the rear cable carries from the headphones (a left-hand "
     "signal) before the matrix's pins"},
    {"in_level2", "INPUT 2 LEVEL", "0 to 1", 0, 1, 0,
     "input 2's level into the matrix: it scales the headphones' right-hand signal"},
    {"ext_patch", "HEADPHONES TO INPUTS CABLE", "positions", 0, 1, 1,
     "a patch cable runs from the rear panel's headphones jack to its two input jacks (1) or the jacks are open "
     "(0); patched, the output, one sample late, is what the inputs carry"},
    {"rear_view", "REAR PANEL SHOWN", "positions", 0, 1, 0,
     "the editor shows the rear panel (1) or the front (0); it makes no sound"},
});
static_assert(kPinLastRows.size() == 5);

// A pin is off, or passes a quarter, a half, three quarters or all of its
// source, by its colour.
constexpr double kPinMaxColour = 4;
// The one pin the voice starts with: the first input into the filter, green.
constexpr std::size_t kPinStartRow = 0;
constexpr std::size_t kPinStartColumn = 2;
constexpr double kPinStartColour = 2;

static_assert(instance_rows_in_order<2>(kPinMixRows));
static_assert(rows_in_order(kPinPanelRows) && rows_in_order(kPinLastRows));
static_assert(kPinStartColour <= kPinMaxColour);

constexpr auto kPinMixRowNames = instance_row_names(kPinMixRows);

constexpr auto kPinPanelRowNames = [] {
  std::array<std::string_view, kPinPanelRows.size() + kPinLastRows.size()> names{};
  std::size_t at = 0;
  for (const ControlRow& row : kPinPanelRows) names[at++] = row.name;
  for (const ControlRow& row : kPinLastRows) names[at++] = row.name;
  return names;
}();

std::string pin_mix_note(const RowInstance& oscillator, const PinMixRow& row) {
  std::string help(row.help);
  if (const std::size_t at = help.find(kPinOscillatorMark); at != std::string::npos) {
    help.replace(at, kPinOscillatorMark.size(), oscillator.phrase);
  }
  return std::string(kPinLeadIn) + "; " + help;
}

// The label spells both ends in capitals; only ASCII letters change.
std::string pin_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

void pin_append_rows(std::vector<Control>& out, std::span<const ControlRow> rows) {
  for (Control& row : controls_from_rows(rows, kPinLeadIn, RowsVariant::Plain)) out.push_back(std::move(row));
}

Control pin_matrix_row(std::size_t row, std::size_t column) {
  const std::string_view source = kPinSources[row];
  const std::string_view destination = kPinDestinations[column];
  const std::string label = "MATRIX " + pin_upper(source) + " TO " + pin_upper(destination);
  const std::string help =
      "positions (0, none; 1, white; 2, green; 3, red; 4, blue): the socket where " + std::string(source) +
      " meets " + std::string(destination) +
      "; a pin passes a quarter (white), a half (green), three quarters (red) or all (blue) of the source, and the "
      "matrix adds to the voice's own wiring";
  const double colour = row == kPinStartRow && column == kPinStartColumn ? kPinStartColour : 0;
  return Control::make(kPinLeadIn, pin_name(row, column), label, 0, kPinMaxColour, colour, "positions", help);
}

}  // namespace

std::span<const std::string_view> pin_mix_row_names() { return kPinMixRowNames; }
std::span<const std::string_view> pin_panel_row_names() { return kPinPanelRowNames; }

void pin_controls(std::vector<Control>& controls) {
  std::vector<Control> rows;
  rows.reserve(kPinOscillators.size() * kPinMixRows.size() + kPinPanelRows.size() + kPinNameCount +
               kPinLastRows.size());
  append_instance_rows(rows, kPinOscillators, std::span<const PinMixRow>(kPinMixRows), pin_mix_note);
  pin_append_rows(rows, kPinPanelRows);
  for (std::size_t row = 0; row < kPinMatrixSize; ++row) {
    for (std::size_t column = 0; column < kPinMatrixSize; ++column) rows.push_back(pin_matrix_row(row, column));
  }
  pin_append_rows(rows, kPinLastRows);
  place_table(controls, std::move(rows));
}

}  // namespace engine
