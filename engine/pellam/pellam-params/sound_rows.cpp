/*
 * Builds the sound-wide part of the parameter table, the rows that belong to no single layer.
 * Static spec tables hold the fixed rows, and small loops generate the numbered ones for routes,
 * macros and racks. All of them pass through push_sound_row, which the modulation source builders
 * also use; it turns a spec into a ParamRow and lets the builder's scope and section complete it.
 * build_sound_wide_rows runs the groups in one fixed sequence, and that sequence decides the bank
 * slots.
 */
#include "engine/pellam/pellam-params/sound_rows.h"

#include <iterator>
#include <string>
#include <utility>

#include "engine/pellam/pellam-params/mod_source_rows.h"

namespace pellam {
namespace {

using param_flags::kChoiceRow;
using param_flags::kLevelPitch;
using param_flags::kNoVariation;
using param_flags::kNotAutomated;
using param_flags::kProject;
using param_flags::kSwitch;
using param_flags::kToggleRow;
using param_flags::kVoiceSetup;

// The combinations below build on this pair of bits: the choice and toggle forms add their row
// type, and kFixedChoice also bars automation.
constexpr std::uint16_t kSetupValue = kVoiceSetup | kNoVariation;
constexpr std::uint16_t kSetupChoice = kSetupValue | kChoiceRow;
constexpr std::uint16_t kSetupToggle = kSetupValue | kToggleRow;
constexpr std::uint16_t kFixedChoice = kNotAutomated | kSetupChoice;
// Output and bounce quality belong to the project, so a Sound never carries
// them.
constexpr std::uint16_t kProjectChoice = kProject | kFixedChoice;
// Differs from kFixedChoice only in leaving out kNoVariation (0x29 against 0x39), so rack slots
// are not marked as exempt from variations.
constexpr std::uint16_t kSlotChoice = kNotAutomated | kVoiceSetup | kChoiceRow;

// In each label list the index is the row's value, counted from 0, and the matching spec's max is
// the last index. A new label therefore needs a higher max, and one inserted in the middle changes
// the meaning of the values after it.
constexpr std::string_view kLayerModes[] = {"Stack", "Split", "Velocity", "Crossfade", "Cycle"};
constexpr std::string_view kXyModes[] = {"Control", "Morph"};
constexpr std::string_view kVoiceModes[] = {"Pellam", "Mono", "Legato"};
constexpr std::string_view kStealModes[] = {"Oldest", "Quietest", "Lowest", "Highest"};
constexpr std::string_view kPriorities[] = {"Last", "Lowest", "Highest"};
constexpr std::string_view kGlideCurves[] = {"Linear", "Exponential", "Glissando"};
constexpr std::string_view kGlideModes[] = {"Always", "Legato only"};
constexpr std::string_view kKeys[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Eighteen entries for a max of 17. Position 0 is "Off", so the scales themselves start at 1.
constexpr std::string_view kScales[] = {
    "Off", "Major", "Dorian", "Phrygian", "Lydian", "Mixolydian",
    "Minor (Aeolian)", "Locrian", "Harmonic minor", "Melodic minor", "Major pentatonic", "Minor pentatonic",
    "Blues", "Whole tone", "Diminished", "Phrygian dominant", "Hungarian minor", "Custom",
};
constexpr std::string_view kQualities[] = {"Draft", "Standard", "Render"};
constexpr std::string_view kBounceQualities[] = {"Render", "Same"};
// Value v in 1..25 places the rack's unit v - 1; the row takes 32 values, and
// the ones past the last label show it.
constexpr std::string_view kSlotUnits[] = {
    "Empty",        "EQ 1",         "EQ 2",       "Compressor 1", "Compressor 2", "Multiband 1", "Limiter 1",
    "Saturation 1", "Saturation 2", "Reverb 1",   "Reverb 2",     "Delay 1",      "Delay 2",     "Distortion 1",
    "Distortion 2", "Lo-fi 1",      "Chorus 1",   "Ensemble 1",   "Phaser 1",     "Flanger 1",   "Frequency shifter 1",
    "Filter 1",     "Filter 2",     "Convolve 1", "Utility 1",    "Utility 2",
};
// "Empty" plus 25 units. Value 9, "Reverb 1", is unit 8; inserting a label before it would make
// the same value name a different unit.
static_assert(std::size(kSlotUnits) == 26);
// These counts fix how many rows the loops below push. Raising kRouteCount from 64 to 65 would
// move the slot of every row pushed after the routes, the layer rows included.
constexpr int kSlotsPerRack = 3;
constexpr int kRouteCount = 64;
constexpr int kMacroCount = 8;

// Layer mode is not automated and has blend 0, so it moves only in whole steps, while the
// crossfade blends continuously.
constexpr SoundRowSpec kZoneRows[] = {
    {.name = "zone.mode", .label = "layer mode", .kind = RowKind::Choice, .max = 4, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kFixedChoice, .blend = 0, .choices = kLayerModes},
    {.name = "zone.xfade", .label = "crossfade", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
};

// One spec serves all routes; route_depth_rows puts "mod.<n>." in front of its name.
constexpr SoundRowSpec kRouteDepth = {.name = "amount", .label = "depth", .min = -1, .max = 1, .default_value = 0,
                                      .unit = "%", .display = ValueDisplay::PercentSigned, .blend = 2};

// A template for the range, default and display: macro_rows sets the label on a copy and passes
// the key separately.
constexpr SoundRowSpec kMacro = {.name = "", .label = "", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
                                 .display = ValueDisplay::Percent, .blend = 2};

// All four are marked kNoVariation, and each default is the middle of its range. For Length that
// holds on the Log law: 0.25 and 4 are both a factor of four away from 1.
constexpr SoundRowSpec kQuickControlRows[] = {
    {.name = "qc.tone", .label = "Tone", .min = -1, .max = 1, .default_value = 0, .unit = "%",
     .display = ValueDisplay::PercentSigned, .flags = kNoVariation, .blend = 2},
    {.name = "qc.length", .label = "Length", .min = 0.25, .max = 4, .default_value = 1, .unit = "x",
     .law = ParamLaw::Log, .display = ValueDisplay::Multiplier, .digits = 2, .flags = kNoVariation,
     .blend = 1},
    {.name = "qc.motion", .label = "Motion", .min = -1, .max = 1, .default_value = 0, .unit = "%",
     .display = ValueDisplay::PercentSigned, .flags = kNoVariation, .blend = 2},
    {.name = "qc.space", .label = "Space", .min = 0, .max = 2, .default_value = 1, .unit = "%",
     .display = ValueDisplay::Percent, .flags = kNoVariation, .blend = 2},
};

constexpr SoundRowSpec kXyRows[] = {
    {.name = "xy.x", .label = "X", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
    {.name = "xy.y", .label = "Y", .min = 0, .max = 1, .default_value = 0.5, .unit = "%",
     .display = ValueDisplay::Percent, .blend = 2},
    {.name = "xy.mode", .label = "mode", .kind = RowKind::Choice, .max = 1, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kChoiceRow, .blend = 3, .choices = kXyModes},
};

// Glide time is the one row here without kVoiceSetup. Polyphony has blend 0 because it counts
// whole notes.
constexpr SoundRowSpec kVoiceRows[] = {
    {.name = "vox.mode", .label = "voice mode", .kind = RowKind::Choice, .max = 2, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kVoiceModes},
    {.name = "vox.count", .label = "polyphony", .min = 1, .max = 32, .default_value = 16, .unit = "notes",
     .display = ValueDisplay::Count, .flags = kSetupValue, .blend = 0},
    {.name = "vox.steal", .label = "steal", .kind = RowKind::Choice, .max = 3, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kStealModes},
    {.name = "vox.prio", .label = "note priority", .kind = RowKind::Choice, .max = 2, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kPriorities},
    // Off at 0; the shortest glide above off is 1 ms.
    {.name = "vox.glide", .label = "glide time", .min = 0.001, .max = 10, .default_value = 0, .unit = "s",
     .law = ParamLaw::LogOff, .display = ValueDisplay::Time, .flags = kNoVariation, .blend = 1},
    {.name = "vox.gcurve", .label = "glide curve", .kind = RowKind::Choice, .max = 2, .default_value = 1,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kGlideCurves},
    {.name = "vox.gmode", .label = "glide mode", .kind = RowKind::Choice, .max = 1, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kGlideModes},
    {.name = "vox.bend", .label = "bend range", .min = 0, .max = 24, .default_value = 2, .unit = "st",
     .display = ValueDisplay::Semitones, .flags = kSetupValue, .blend = 2},
    {.name = "vox.mpe", .label = "MPE", .kind = RowKind::Toggle, .default_value = 0,
     .display = ValueDisplay::Toggle, .flags = kSetupToggle, .blend = 0},
    {.name = "vox.mpebend", .label = "MPE bend range", .min = 0, .max = 96, .default_value = 48, .unit = "st",
     .display = ValueDisplay::Semitones, .flags = kSetupValue, .blend = 2},
};

constexpr SoundRowSpec kTuningRows[] = {
    {.name = "tun.a4", .label = "concert pitch", .min = 415, .max = 466, .default_value = 440, .unit = "Hz",
     .law = ParamLaw::Log, .display = ValueDisplay::FrequencyFixed, .digits = 1, .flags = kSetupValue,
     .blend = 1},
};

// Root and scale are separate choices, so with the scale at its default of "Off" the key still
// holds a value, 0 for "C".
constexpr SoundRowSpec kKeyScaleRows[] = {
    {.name = "key.root", .label = "key", .kind = RowKind::Choice, .max = 11, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kKeys},
    {.name = "key.scale", .label = "scale", .kind = RowKind::Choice, .max = 17, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kSetupChoice, .blend = 3, .choices = kScales},
    {.name = "key.snap", .label = "pitch snap", .kind = RowKind::Toggle, .default_value = 0,
     .display = ValueDisplay::Toggle, .flags = kSetupToggle, .blend = 0},
};

// Volume stays with the Sound; only the two quality rows carry kProject. They start at "Standard"
// for playing and "Render" for bouncing.
constexpr SoundRowSpec kOutputRows[] = {
    {.name = "out.vol", .label = "volume", .min = -144, .max = 6, .default_value = 0, .unit = "dB",
     .law = ParamLaw::Decibel, .display = ValueDisplay::Decibel, .digits = 1, .flags = kNoVariation, .blend = 2},
    {.name = "out.quality", .label = "quality", .kind = RowKind::Choice, .max = 2, .default_value = 1,
     .display = ValueDisplay::Choice, .flags = kProjectChoice, .blend = 0, .choices = kQualities},
    {.name = "out.bounce", .label = "bounce with", .kind = RowKind::Choice, .max = 1, .default_value = 0,
     .display = ValueDisplay::Choice, .flags = kProjectChoice, .blend = 0, .choices = kBounceQualities},
};

// Racks start switched on, and their slots start at "Empty".
constexpr SoundRowSpec kRackOn = {.name = "on", .label = "on", .kind = RowKind::Toggle, .default_value = 1,
                                  .display = ValueDisplay::Toggle, .flags = kSwitch, .blend = 0};

// The name is already the complete key, since just one rack has this row.
constexpr SoundRowSpec kAuxReturn = {.name = "fxx.ret", .label = "return", .min = -144, .max = 6,
                                     .default_value = 0, .unit = "dB", .law = ParamLaw::Decibel,
                                     .display = ValueDisplay::Decibel, .digits = 1, .flags = kLevelPitch,
                                     .blend = 2};

// A max of 31 gives 32 positions for 26 labels, so up to six more units can be named without
// changing the row's range.
constexpr SoundRowSpec kRackSlot = {.name = "", .label = "", .kind = RowKind::Choice, .max = 31,
                                    .default_value = 0, .display = ValueDisplay::Choice, .flags = kSlotChoice,
                                    .blend = 0, .choices = kSlotUnits};

// The id begins the rack's keys and the title names its section.
struct Rack {
  std::string_view id;
  std::string_view title;
};

// Chain order; the racks place a unit named by two slots in the first of
// them in this order.
constexpr Rack kRacks[] = {
    {"fxa", "Layer A rack"},
    {"fxb", "Layer B rack"},
    {"fxx", "Aux rack"},
    {"fxm", "Master rack"},
};

// Specs pushed here carry their full key in the name, such as "vox.mode", so nothing is put in
// front of it.
void push_group(RowBuilder& builder, std::string_view section, std::span<const SoundRowSpec> rows) {
  builder.section = std::string(section);
  for (const SoundRowSpec& spec : rows) {
    push_sound_row(builder, spec.name, spec);
  }
}

// Every route gets a section of its own: n = 12 gives the key "mod.12.amount" in "Route 12".
void route_depth_rows(RowBuilder& builder) {
  for (int n = 1; n <= kRouteCount; ++n) {
    const std::string number = std::to_string(n);
    builder.section = "Route " + number;
    push_sound_row(builder, "mod." + number + "." + std::string(kRouteDepth.name), kRouteDepth);
  }
}

void macro_rows(RowBuilder& builder) {
  builder.section = "Macros";
  for (int n = 1; n <= kMacroCount; ++n) {
    const std::string number = std::to_string(n);
    SoundRowSpec spec = kMacro;
    // The label needs a named string because spec.label only views it. Assigning the concatenation
    // directly would leave a dangling view before push_sound_row copies the text.
    const std::string label = "macro " + number;
    spec.label = label;
    push_sound_row(builder, "mac.m" + number, spec);
  }
}

// Each rack pushes its switch first and its slots last. The Aux rack's return level sits between
// them, so that rack has five rows, the others four, and the total is 17.
void rack_rows(RowBuilder& builder) {
  for (const Rack& rack : kRacks) {
    builder.section = std::string(rack.title);
    const std::string id(rack.id);
    push_sound_row(builder, id + "." + std::string(kRackOn.name), kRackOn);
    // Only the Aux rack is fed by sends, so only it has a return level.
    if (rack.id == "fxx") {
      push_sound_row(builder, kAuxReturn.name, kAuxReturn);
    }
    for (int n = 1; n <= kSlotsPerRack; ++n) {
      const std::string number = std::to_string(n);
      SoundRowSpec spec = kRackSlot;
      const std::string label = "slot " + number;
      spec.label = label;
      // Keys run from "fxa.slot1" to "fxm.slot3".
      push_sound_row(builder, id + ".slot" + number, spec);
    }
  }
}

}  // namespace

// Copies a spec into a row under the given key; spec.name is not read here, which lets one spec
// serve many keys.
ParamRow& push_sound_row(RowBuilder& builder, std::string_view key, const SoundRowSpec& spec) {
  ParamRow row = make_param_row(key, spec.label, spec.kind, spec.display);
  // Unit and choice labels stay views in the row, unlike key and label, which are copied. Their
  // text must outlive the table, as the string literals in these specs do.
  row.unit = spec.unit;
  row.min = spec.min;
  row.max = spec.max;
  row.default_value = spec.default_value;
  row.flags = spec.flags;
  row.law = spec.law;
  row.blend = spec.blend;
  row.digits = spec.digits;
  if (spec.kind == RowKind::Choice) {
    // Choice values start at 0, so max + 1 is the number of positions: 31 gives 32. It is taken
    // from max and not from the label count, which may be smaller. Other kinds keep positions at
    // 0.
    row.positions = static_cast<std::uint16_t>(spec.max + 1.0);
    row.choices.assign(spec.choices.begin(), spec.choices.end());
  }
  return push_param_row(builder, std::move(row));
}

// Row order fixes every row's bank slot, so it must never change.
void build_sound_wide_rows(RowBuilder& builder) {
  // Starting from an empty builder, the layer rows take slots 0 and 1, the envelopes 2 to 21, the
  // LFOs 22 to 101, the random sources 102 to 121, the combiners 122 to 137 and the routes 138 to
  // 201. The racks end at slot 250, so the next row pushed gets 251.
  push_group(builder, "Layers", kZoneRows);
  envelope_rows(builder);
  lfo_rows(builder);
  random_rows(builder);
  combiner_rows(builder);
  route_depth_rows(builder);
  macro_rows(builder);
  push_group(builder, "Quick controls", kQuickControlRows);
  push_group(builder, "XY pad", kXyRows);
  push_group(builder, "Voices", kVoiceRows);
  push_group(builder, "Tuning", kTuningRows);
  push_group(builder, "Key and Scale", kKeyScaleRows);
  push_group(builder, "Output", kOutputRows);
  rack_rows(builder);
}

}  // namespace pellam
