/*
 * Turns compact tables of row specs into numbered parameter rows for the modulation sources. Each
 * public builder hands its family's table, key area and title to one shared helper, which walks
 * the instances from 1 upwards and pushes every spec through push_sound_row. The rows land in the
 * caller's RowBuilder in exactly that order, so instance counts, table order and table length all
 * decide bank slots. Choice rows take their texts from the label lists, where a label's position
 * is the value that selects it.
 */
#include "engine/pellam/pellam-params/mod_source_rows.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-params/sound_rows.h"

namespace pellam {
namespace {

using param_flags::kChoiceRow;
using param_flags::kNoVariation;
using param_flags::kSwitch;
using param_flags::kToggleRow;

// Twelve labels for positions 0 to 11, matching the synced rate row's max of 11. Its default of 4
// selects "1/4".
constexpr std::string_view kSyncDivisions[] = {
    "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars",
};
// The shape row takes 16 values but names 8 shapes; values past the last
// label show "Drawn".
constexpr std::string_view kLfoShapes[] = {
    "Sine", "Triangle", "Saw", "Ramp", "Square", "Sample and hold", "Smooth random", "Drawn",
};
// A label's index is the value the row holds, so in these lists a label inserted in the middle
// would change what every later value means. Value 2 is "Envelope" here, for instance.
constexpr std::string_view kLfoModes[] = {"Loop", "One-shot", "Envelope", "Envelope loop"};
constexpr std::string_view kLfoScopes[] = {"Per voice", "Global"};
constexpr std::string_view kLfoRestarts[] = {"Free", "Note", "Bar"};
constexpr std::string_view kRandomTypes[] = {
    "Smooth", "Sample and hold", "Pellam", "Turing", "Voice step", "Drift",
};
// Ten operations, matched by the op row's max of 9. Its default of 1 selects "Multiply".
constexpr std::string_view kCombinerOps[] = {
    "Add", "Multiply", "Invert", "Rectify", "Quantise", "Lag", "Remap", "Crossfade", "Threshold", "Follower",
};

// Position 0 means no source, so a source's number is its position minus one: "LFO 1" sits at 7
// and is source 6. Reordering the list would re-point the combiner inputs that hold these
// positions.
constexpr std::string_view kModSources[] = {
    "None", "Amp A", "Amp B",
    "Mod 1", "Mod 2", "Mod 3", "Mod 4",
    "LFO 1", "LFO 2", "LFO 3", "LFO 4", "LFO 5", "LFO 6", "LFO 7", "LFO 8",
    "Random 1", "Random 2", "Random 3", "Random 4",
    "Combiner 1", "Combiner 2", "Combiner 3", "Combiner 4",
    "Mod lane A", "Mod lane B",
    "Macro 1", "Macro 2", "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8",
    "XY X", "XY Y",
    "Velocity", "Release velocity", "Key", "Mod wheel", "Pitch bend", "Pressure", "Poly pressure",
    "MPE Pitch", "MPE Slide", "MPE Press",
    "Sustain", "Expression", "Breath",
    "CC A", "CC B", "CC C", "CC D",
    "Voice", "Alternate", "Unison", "Note random",
    "Layer A", "Layer B", "Sidechain",
};
// "None", 55 modulation sources and three extra inputs make 59. The input A row's max of 58 and
// the 56 labels cut out for input B both rest on this count, so a change to the list has to reach
// all of them.
static_assert(std::size(kModSources) == 59);
// The second input stops at "Note random": the layer outputs and the
// sidechain can only enter a combiner as its first input.
constexpr std::size_t kSecondInputSources = 56;

// The three times use the LogOff law over 1 ms to 20 s, while sustain and curve are plain linear
// amounts. Only curve is signed, with 0 in the middle of its range.
constexpr SoundRowSpec kEnvelopeRows[] = {
    {.name = "a", .label = "attack", .min = 0.001, .max = 20, .default_value = 0.01, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .blend = 1},
    {.name = "d", .label = "decay", .min = 0.001, .max = 20, .default_value = 0.5, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .blend = 1},
    {.name = "s", .label = "sustain", .min = 0, .max = 1, .default_value = 0, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
    {.name = "r", .label = "release", .min = 0.001, .max = 20, .default_value = 0.3, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .blend = 1},
    {.name = "curve", .label = "curve", .min = -1, .max = 1, .default_value = 0, .unit = "%",
     .display = ValueDisplay::PercentSigned, .blend = 2},
};

// Both the free rate in Hz and the synced division exist as rows at once, with the sync toggle
// beside them, so each keeps its own value. Fade in and smoothing default to 0, which lies below
// their min of 0.001: under LogOff that is the off position, not a value to clamp up to 1 ms.
constexpr SoundRowSpec kLfoRows[] = {
    {.name = "rate", .label = "rate", .min = 0.01, .max = 100, .default_value = 2, .unit = "Hz",
     .law = ParamLaw::Log, .display = ValueDisplay::FrequencyFixed, .digits = 2, .blend = 1},
    {.name = "sync", .label = "tempo sync", .kind = RowKind::Toggle, .display = ValueDisplay::Toggle,
     .flags = kSwitch},
    {.name = "div", .label = "synced rate", .kind = RowKind::Choice, .max = 11, .default_value = 4,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kSyncDivisions},
    {.name = "shape", .label = "shape", .kind = RowKind::Choice, .max = 15, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kLfoShapes},
    {.name = "mode", .label = "mode", .kind = RowKind::Choice, .max = 3, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kLfoModes},
    {.name = "poly", .label = "scope", .kind = RowKind::Choice, .max = 1, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kLfoScopes},
    {.name = "trig", .label = "restart", .kind = RowKind::Choice, .max = 2, .default_value = 1,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kLfoRestarts},
    {.name = "phase", .label = "phase", .min = 0, .max = 360, .default_value = 0, .unit = "°",
     .display = ValueDisplay::Degrees, .blend = 2},
    {.name = "fade", .label = "fade in", .min = 0.001, .max = 20, .default_value = 0, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .blend = 1},
    {.name = "smooth", .label = "smoothing", .min = 0.001, .max = 1, .default_value = 0, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .blend = 1},
};

// Smoothing here is a linear share from 0 to 1, unlike the LFO row of the same name, which is a
// time in seconds.
constexpr SoundRowSpec kRandomRows[] = {
    {.name = "type", .label = "type", .kind = RowKind::Choice, .max = 5, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kRandomTypes},
    {.name = "rate", .label = "rate", .min = 0.01, .max = 100, .default_value = 4, .unit = "Hz",
     .law = ParamLaw::Log, .display = ValueDisplay::FrequencyFixed, .digits = 2, .blend = 1},
    // A count: blend 0 keeps morphs and blends on whole steps.
    {.name = "steps", .label = "steps", .min = 1, .max = 64, .default_value = 8, .unit = "steps",
     .display = ValueDisplay::Count, .blend = 0},
    {.name = "chance", .label = "chance", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
    {.name = "smooth", .label = "smoothing", .min = 0, .max = 1, .default_value = 0, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
};

// Both inputs start at "None". Input B's max of 55 is the last position of its 56 labels, "Note
// random"; raising it without widening the label span would give positions that have no text.
constexpr SoundRowSpec kCombinerRows[] = {
    {.name = "op", .label = "operation", .kind = RowKind::Choice, .max = 9, .default_value = 1,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kCombinerOps},
    {.name = "amt", .label = "amount", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
    {.name = "srca", .label = "input A", .kind = RowKind::Choice, .max = 58, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kModSources},
    {.name = "srcb", .label = "input B", .kind = RowKind::Choice, .max = 55, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3,
     .choices = std::span<const std::string_view>(kModSources).first(kSecondInputSources)},
};

// Pushes `instances` copies of a family's rows, keyed "<area>.<n>.<name>",
// each instance in the section "<title> <n>".
void push_family(RowBuilder& builder, std::string_view area, std::string_view title, int instances,
                 std::span<const SoundRowSpec> rows) {
  // Instances count from 1 because the number goes into both the key and the visible title.
  for (int n = 1; n <= instances; ++n) {
    const std::string number = std::to_string(n);
    builder.section = std::string(title) + " " + number;
    // For area "lfo", title "LFO" and n = 3 the section is "LFO 3" and the prefix "lfo.3.", so the
    // rate row gets the key "lfo.3.rate".
    const std::string prefix = std::string(area) + "." + number + ".";
    for (const SoundRowSpec& spec : rows) {
      // The joined key is a temporary that lives until the call returns; that is enough, since
      // make_param_row copies it into the row.
      push_sound_row(builder, prefix + std::string(spec.name), spec);
    }
  }
}

}  // namespace

// The span points at an array with static storage, so callers may keep it for the life of the
// process.
std::span<const std::string_view> combiner_input_labels() { return kModSources; }

// The envelopes appear as "Mod 1".."Mod 4" on the panel and in the source
// list, so their sections use that title too.
void envelope_rows(RowBuilder& builder) { push_family(builder, "env", "Mod", 4, kEnvelopeRows); }

// Ten rows for each of eight instances, 80 slots from lfo.1.rate to lfo.8.smooth. One more spec in
// the table would shift all rows from the second LFO onwards.
void lfo_rows(RowBuilder& builder) { push_family(builder, "lfo", "LFO", 8, kLfoRows); }

// Five rows per instance, 20 in all.
void random_rows(RowBuilder& builder) { push_family(builder, "rnd", "Random", 4, kRandomRows); }

// Four rows per instance, 16 in all.
void combiner_rows(RowBuilder& builder) { push_family(builder, "cmb", "Combiner", 4, kCombinerRows); }

}  // namespace pellam
