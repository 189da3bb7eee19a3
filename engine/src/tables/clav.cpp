#include "engine/src/tables/clav.h"

#include <array>
#include <string>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// No manual of this instrument is held, so every figure is the engine's.
constexpr std::string_view kClavLeadIn =
    "the engine's own: the bench holds no manual for this instrument, so every range and starting value is "
    "modelled";

constexpr auto kClavRows = std::to_array<ControlRow>({
    {"partial_sel", "PARTIAL SELECT", "positions", 0, 23, 6,
     "which of the twenty-four partials the level, phase and data controls edit: positions 0 to 23 for partials 1 "
     "to 24 (the drawing starts on partial 7)"},
    {"edit_page", "EDIT PAGE", "positions", 0, 2, 0,
     "positions (0, Level; 1, Phase; 2, Env): what the data knob edits on the selected partial, its level, its "
     "phase, or (on the envelope page) the voice's attack"},
    {"edit_which", "PARTIALS EDITED", "positions", 0, 2, 2,
     "positions (0, Odd; 1, Even; 2, All): which partials the Clear, Copy and Norm keys act on"},
    {"tilt", "TILT", "%", -100, 100, 0,
     "the spectral tilt across the partials, in percent: each partial n is scaled by n to the power of the tilt "
     "over a hundred, so +100 lifts the upper partials 6 dB an octave and -100 lets them fall 6 dB an octave"},
    {"odd_even", "ODD/EVEN", "%", -100, 100, 0,
     "the balance of odd against even partials, in percent: above nothing the even partials fall toward silence "
     "(gone at +100), below nothing the odd ones do (gone at -100)"},
    {"velocity_sens", "VELOCITY SENSITIVITY", "%", 0, 100, 50,
     "how far a softer key sounds softer, in percent: at nothing every key is as loud as the loudest, at 100 the "
     "loudness follows the key's velocity (the bench strikes every key at velocity 100 of 127)"},
    {"pressure_sens", "PRESSURE SENSITIVITY", "%", 0, 100, 0,
     "how far the key's pressure brightens the upper partials, in percent: at 100, full pressure lifts the "
     "twenty-fourth partial 6 dB, the first not at all"},
    {"pressure_in", "PRESSURE", "0 to 1", 0, 1, 0,
     "the pressure on the keys now, which the bench has no key to give (the API sets it): with the pressure "
     "sensitivity it brightens the upper partials"},
    {"detune", "DETUNE", "cents", -100, 100, 0, "the timbre's tune, up to a semitone either way"},
    {"out_volume", "VOLUME", "dB", -60, 6, 0,
     "the output level in decibels: silence at the least, 6 dB above the voice's own level at the greatest"},
    {"out_pan", "PAN", "%", -100, 100, 0,
     "where the sound sits between the left (-100) and the right (+100) in a stereo render, constant power, in "
     "percent; the live keyboard sums the two sides to its one output"},
    {"seq_tempo", "SEQUENCE TEMPO", "BPM", 40, 240, 120,
     "the sequence's tempo in quarter notes a minute: the clock, the click and the playback of every track run at "
     "it (the sequencer is the engine's own reading of the drawn keys: src/clavseq.rs)"},
    {"seq_click", "CLICK LEVEL", "%", 0, 100, 0,
     "how loud the click is while the sequence plays: a short tick on every beat, higher on the first of a bar; "
     "nothing at nothing"},
    {"seq_play", "PLAY", "positions", 0, 1, 0,
     "positions (0, Stopped; 1, Playing): the sequence's clock runs and every track plays (1); the Stop key sets "
     "it to 0"},
    {"seq_rec", "RECORD", "positions", 0, 1, 0,
     "positions (0, Off; 1, Armed): while the clock runs, the keys struck are recorded into the selected track as "
     "a new layer, at the beat they were struck"},
    {"seq_dub", "DUB", "positions", 0, 1, 0,
     "positions (0, Replace; 1, Overdub): a new recording replaces the track's layers (0) or is added to them as a "
     "layer (1)"},
    {"seq_loop", "LOOP", "positions", 0, 1, 1,
     "positions (0, Once; 1, Loop): the clock wraps at the end of the sequence (1), or holds there until Return "
     "(0); the sequence is the last key let go rounded up to a whole bar, at least four bars"},
    {"seq_track", "TRACK", "positions", 0, 7, 0,
     "positions (0, 1; 1, 2; 2, 3; 3, 4; 4, 5; 5, 6; 6, 7; 7, 8): the track Record, Undo and Merge act on; every "
     "track plays"},
    {"seq_return", "RETURN", "counts", 0, 9999, 0,
     "a counter the Return key advances: each change of it takes the clock back to the first beat"},
    {"seq_undo", "UNDO", "counts", 0, 9999, 0,
     "a counter the Undo key advances: each change of it takes away the selected track's last layer"},
    {"seq_merge", "MERGE", "counts", 0, 9999, 0,
     "a counter the Merge key advances: each change of it folds the selected track's layers into one"},
    {"voices", "VOICES", "voices", 1, 8, 8, "how many keys sound at once: eight, the drawing's eight voice lamps"},
    {"attack", "ENVELOPE ATTACK", "s", 0.001, 20, 0.012,
     "the voice envelope's time to full (the drawing's window reads 12 ms)"},
    {"decay", "ENVELOPE DECAY", "s", 0.001, 20, 0.9,
     "the time the envelope takes to fall from full to a tenth on its way to the sustain (the drawing's window "
     "reads 0.9 s)"},
    {"sustain", "ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.5, "the level the envelope settles at while the key is held"},
    {"release", "ENVELOPE RELEASE", "s", 0.001, 20, 0.35,
     "the time the envelope takes to fall to a tenth after the key goes up"},
});
static_assert(kClavRows.size() == kClavStaticRowCount);
static_assert(rows_in_order(kClavRows));

constexpr auto kClavRowNames = row_names(kClavRows);

using ClavPartialFigures = std::array<double, kClavPartials>;

// Each partial's starting level in percent and phase in degrees, partial 1
// first: the timbre the drawing opens on.
constexpr ClavPartialFigures kClavPartialLevels{100, 71, 55, 38, 30, 24, 62, 14, 34, 9, 18, 6,
                                                12,  4,  9,  3,  6,  2,  4,  1,  3,  1, 2,  1};
constexpr ClavPartialFigures kClavPartialPhases{0,  90,  180, 45, 270, 135, 90, 0,  225, 315, 45, 180,
                                                90, 0,   270, 135, 0,  90,  180, 45, 225, 0,  315, 90};

// One of a partial's two rows. The note's help names the partial's number
// between its two pieces.
struct ClavPartialRow {
  std::string_view name_head;
  std::string_view label_tail;  // after "PARTIAL {N} "
  std::string_view unit;
  double min = 0.0;
  double max = 0.0;
  const ClavPartialFigures* defaults = nullptr;
  std::string_view help_head;
  std::string_view help_tail;
};

constexpr std::array<ClavPartialRow, 2> kClavPartialRows{{
    {kClavPartialHeads[0], "LEVEL", "%", 0, 100, &kClavPartialLevels, "the level of the sine at ",
     " times the note's pitch, in percent: 100 is the loudest a partial goes"},
    {kClavPartialHeads[1], "PHASE", "deg", 0, 360, &kClavPartialPhases, "the phase of the sine at ",
     " times the note's pitch, in degrees of its own cycle, from the start of the note"},
}};

constexpr bool clav_partials_in_order() {
  for (const ClavPartialRow& row : kClavPartialRows) {
    for (const double value : *row.defaults) {
      if (!(row.min <= value && value <= row.max)) return false;
    }
  }
  return true;
}
static_assert(clav_partials_in_order());

}  // namespace

std::span<const std::string_view> clav_row_names() { return kClavRowNames; }

void clav_controls(std::vector<Control>& controls) {
  std::vector<Control> rows = controls_from_rows(kClavRows, kClavLeadIn, RowsVariant::Plain);
  rows.reserve(rows.size() + kClavPartials * kClavPartialRows.size());
  for (unsigned n = 1; n <= kClavPartials; ++n) {
    const std::string number = std::to_string(n);
    for (const ClavPartialRow& row : kClavPartialRows) {
      rows.push_back(Control::with_note(std::string(row.name_head) + number,
                                        "PARTIAL " + number + " " + std::string(row.label_tail), row.min,
                                        row.max, (*row.defaults)[n - 1], row.unit,
                                        std::string(kClavLeadIn) + "; " + std::string(row.help_head) + number +
                                            std::string(row.help_tail)));
    }
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
