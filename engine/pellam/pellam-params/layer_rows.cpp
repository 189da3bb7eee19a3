/*
 * Pushes one layer's run of parameter rows into the builder, from the mix and zone rows through
 * sources, engines and filters to the pattern rows. build_layer_rows calls one helper per section
 * in a fixed order; each helper sets the builder's section, forms its keys and hands ranges,
 * defaults and flags to a few push functions that fill in a ParamRow. The builder is the only
 * shared state: its scope must name a layer on entry and is set back to the sound-wide scope at
 * the end. Both layers get the same keys in the same order, and differ only in the default of
 * "lay.on".
 */
#include "engine/pellam/pellam-params/layer_rows.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-params/filter_types.h"

namespace pellam {
namespace {

using Labels = std::span<const std::string_view>;

using param_flags::kLevelPitch;
using param_flags::kVoiceSound;

// Carried by the rows that bear on pitch as well as on the voice's sound: octave, semitones, fine
// tune, the shape amounts and the filters' FM.
constexpr std::uint16_t kSoundPitch = param_flags::kVoiceSound | param_flags::kLevelPitch;
// A source's engine and a sample source's mode are never automated: changing
// either builds the source anew.
constexpr std::uint16_t kStructure = param_flags::kNotAutomated | param_flags::kVoiceSetup;
// Unlike kStructure this leaves out kNotAutomated and adds kNoVariation; the voice mode row alone
// uses it.
constexpr std::uint16_t kSetup = param_flags::kVoiceSetup | param_flags::kNoVariation;

// The values of a row's blend field. The push functions pick one from the row's kind and law, and
// callers write kWholeSteps over it where needed, as for notes, the engine and the sample mode.
constexpr std::uint8_t kWholeSteps = 0;
constexpr std::uint8_t kLogBlend = 1;
constexpr std::uint8_t kLinearBlend = 2;
constexpr std::uint8_t kChoiceBlend = 3;

constexpr ParamLaw kLinear = ParamLaw::Linear;
constexpr ParamLaw kLog = ParamLaw::Log;
constexpr ParamLaw kDecibel = ParamLaw::Decibel;
constexpr ParamLaw kLogOff = ParamLaw::LogOff;

using enum ValueDisplay;

// A choice row's value is a position in its label array, so the order of these lists is data.
// Inserting a label in the middle would shift the meaning of stored values and of the numeric
// defaults below; for example, 1.0 on kChordLabels is "Major".
constexpr std::array<std::string_view, 2> kRouteLabels{"Filters", "Direct"};
constexpr std::array<std::string_view, 3> kVoiceModeLabels{"As Sound", "Mono", "Legato"};
// The row order; a source's engine control orders its positions differently.
constexpr std::array<std::string_view, 6> kEngineLabels{"Off", "Analogue", "Wavetable", "Sample", "Harmonic", "Modal"};
constexpr std::array<std::string_view, 3> kUnisonModeLabels{"Detune", "Chord", "Octave"};
constexpr std::array<std::string_view, 12> kChordLabels{"Fifth", "Major",   "Minor",      "Sus2",
                                                        "Sus4",  "Major 7", "Minor 7",    "Dominant 7",
                                                        "Add 9", "Minor 9", "Diminished", "Augmented"};
constexpr std::array<std::string_view, 13> kShapeTypeLabels{
    "Off",   "Sync", "Bend",  "Pulse width", "Mirror", "Phase distortion", "FM", "Fold",
    "Drive", "Ring", "Crush", "Filter",      "Remap"};
constexpr std::array<std::string_view, 5> kShapeSourceLabels{"S1", "S2", "S3", "Sub", "Noise"};
constexpr std::array<std::string_view, 4> kSubWaveLabels{"Sine", "Triangle", "Saw", "Square"};
constexpr std::array<std::string_view, 2> kSubOctaveLabels{"-2", "-1"};
constexpr std::array<std::string_view, 6> kNoiseTypeLabels{"White",   "Pink",     "Brown",
                                                           "Crackle", "Recorded", "Sidechain"};
constexpr std::array<std::string_view, 3> kAnalogueModelLabels{"Single", "DCO", "Multisaw"};
constexpr std::array<std::string_view, 6> kSubShapeLabels{"Square -1", "Pulse -1",  "Narrow -1",
                                                          "Mixed -1",  "Square -2", "Pulse -2"};
constexpr std::array<std::string_view, 2> kFrameBlendLabels{"Smooth", "Stepped"};
constexpr std::array<std::string_view, 3> kSampleModeLabels{"Play", "Granular", "Spectral"};
constexpr std::array<std::string_view, 4> kLoopLabels{"Off", "Forward", "Ping-pong", "Exit on release"};
constexpr std::array<std::string_view, 6> kGrainWindowLabels{"Hann", "Gauss", "Tukey", "Box", "Decay", "Swell"};
constexpr std::array<std::string_view, 4> kResonatorLabels{"String", "Beam", "Plate", "Tube"};
constexpr std::array<std::string_view, 8> kExciterLabels{"Strike", "Bow", "S1",    "S2",
                                                         "S3",     "Sub", "Noise", "Sidechain"};
constexpr std::array<std::string_view, 4> kOnsetLabels{"Free", "Reset osc", "Reset filter", "Reset all"};
constexpr std::array<std::string_view, 2> kAmpModeLabels{"Envelope", "Gate"};
constexpr std::array<std::string_view, 2> kPatternModeLabels{"Arp", "Sequence"};
// Groups of three, plain, D and T, from short to long, so the plain rates sit at multiples of 3:
// "1/16" is 3, "1/4" is 9 and "1 bar" is 15.
constexpr std::array<std::string_view, 18> kPatternRateLabels{"1/32", "1/32D", "1/32T", "1/16",  "1/16D",   "1/16T",
                                                              "1/8",  "1/8D",  "1/8T",  "1/4",   "1/4D",    "1/4T",
                                                              "1/2",  "1/2D",  "1/2T",  "1 bar", "1 bar D", "1 bar T"};
constexpr std::array<std::string_view, 9> kPatternOrderLabels{"Up",     "Down",     "Up/Down", "Down/Up", "As played",
                                                              "Random", "Converge", "Diverge", "Chord"};

// More positions than labels: a stored value past the labels is kept as it
// is and shown by its number.
constexpr std::uint16_t kEnginePositions = 16;
// The row's maximum becomes 31, while the 13 labels cover 0 to 12.
constexpr std::uint16_t kShapeTypePositions = 32;
constexpr std::uint16_t kPatternOrderPositions = 16;

// Named positions for defaults. They must follow the label order: the engine and shape source
// values index the arrays above.
constexpr double kEngineOff = 0.0;
constexpr double kEngineAnalogue = 1.0;
// Positions in kFilterTypeLabels, which comes from filter_types.h, so a change of order there has
// to be matched here.
constexpr double kFilterLadder = 0.0;
constexpr double kFilterMorphSvf = 4.0;
constexpr double kShapeSourceS2 = 1.0;

// Joins text around a number for keys and labels alike: ("sh", 1, "type") gives "sh1type", and an
// empty tail gives "Source 1".
std::string spliced_number(std::string_view before, int n, std::string_view after) {
  std::string text(before);
  text += std::to_string(n);
  text += after;
  return text;
}

// The base of the continuous rows. The default is stored as given, without a clamp to min and max,
// which the log/off rows depend on for their 0. Callers adjust digits or blend through the
// returned reference within the same statement.
ParamRow& push_continuous(RowBuilder& builder, std::string_view key, std::string_view label, double min, double max,
                          double default_value, std::string_view unit, ParamLaw law, ValueDisplay display,
                          std::uint16_t flags) {
  ParamRow row = make_param_row(key, label, RowKind::Continuous, display);
  row.min = min;
  row.max = max;
  row.default_value = default_value;
  row.unit = unit;
  row.law = law;
  row.flags = flags;
  // Log-law rows blend along their curve; rows that only move in whole steps
  // are set back to kWholeSteps by their caller.
  row.blend = (law == kLog || law == kLogOff) ? kLogBlend : kLinearBlend;
  return push_param_row(builder, std::move(row));
}

// The value runs from 0 to 1 and only its display is in percent, so a default of 0.75 stands for
// 75 %.
ParamRow& push_percent(RowBuilder& builder, std::string_view key, std::string_view label, double default_value,
                       std::uint16_t flags) {
  return push_continuous(builder, key, label, 0.0, 1.0, default_value, "%", kLinear, Percent, flags);
}

// The two-sided form, from -1 to 1, with a fixed default of 0 in the middle.
ParamRow& push_signed_percent(RowBuilder& builder, std::string_view key, std::string_view label, std::uint16_t flags) {
  return push_continuous(builder, key, label, -1.0, 1.0, 0.0, "%", kLinear, PercentSigned, flags);
}

// Takes the number of positions apart from the labels, so that a row can reserve room for later
// choices without its range changing when labels are added.
ParamRow& push_choice(RowBuilder& builder, std::string_view key, std::string_view label, std::uint16_t positions,
                      Labels labels, double default_value, std::uint16_t flags = 0) {
  // The kind and the display share the name Choice; the unqualified one is the ValueDisplay,
  // through the using enum above.
  ParamRow row = make_param_row(key, label, RowKind::Choice, Choice);
  // Positions count from 0, so 16 of them end at 15.
  row.max = positions - 1.0;
  row.positions = positions;
  row.default_value = default_value;
  row.choices.assign(labels.begin(), labels.end());
  // The caller's flags are added to the choice flag, whereas push_continuous takes its flags as
  // the complete set.
  row.flags = param_flags::kChoiceRow | flags;
  row.blend = kChoiceBlend;
  return push_param_row(builder, std::move(row));
}

// For lists without spare positions: the range follows the labels, so the 12 chords give a maximum
// of 11. Adding a label to such a list widens the row's range.
ParamRow& push_choice(RowBuilder& builder, std::string_view key, std::string_view label, Labels labels,
                      double default_value, std::uint16_t flags = 0) {
  return push_choice(builder, key, label, static_cast<std::uint16_t>(labels.size()), labels, default_value, flags);
}

// Takes no flags from the caller: each toggle is kept out of variation and moves in whole steps.
ParamRow& push_toggle(RowBuilder& builder, std::string_view key, std::string_view label, double default_value) {
  ParamRow row = make_param_row(key, label, RowKind::Toggle, Toggle);
  row.default_value = default_value;
  row.flags = param_flags::kToggleRow | param_flags::kNoVariation;
  row.blend = kWholeSteps;
  return push_param_row(builder, std::move(row));
}

void push_layer_mix_rows(RowBuilder& builder, std::uint8_t layer) {
  builder.section = "Layer";
  // A fresh Sound plays layer A alone.
  push_toggle(builder, "lay.on", "on", layer == kScopeLayerA ? 1.0 : 0.0);
  // The decibel law is not one of the two log laws, so this row blends linearly. It carries
  // kLevelPitch without kVoiceSound, unlike the filters' level rows.
  push_continuous(builder, "lay.vol", "level", -144.0, 6.0, 0.0, "dB", kDecibel, Decibel, kLevelPitch).digits = 1;
  push_signed_percent(builder, "lay.pan", "pan", 0);
  push_percent(builder, "lay.send", "Aux send", 0.0, 0);
  push_choice(builder, "lay.voice", "voice mode", kVoiceModeLabels, 0.0, kSetup);

  builder.section = "Zone";
  const std::uint16_t zone = param_flags::kNoVariation;
  // The zone defaults span the full range, so a fresh layer is not narrowed by key or velocity.
  // Notes are whole numbers, hence the override of the linear blend.
  push_continuous(builder, "zone.keylo", "lowest key", 0.0, 127.0, 0.0, "", kLinear, Note, zone).blend = kWholeSteps;
  push_continuous(builder, "zone.keyhi", "highest key", 0.0, 127.0, 127.0, "", kLinear, Note, zone).blend = kWholeSteps;
  // Velocity starts at 1 because MIDI reads a note-on with velocity 0 as a note-off.
  push_continuous(builder, "zone.vello", "lowest velocity", 1.0, 127.0, 1.0, "", kLinear, Count, zone).blend =
      kWholeSteps;
  push_continuous(builder, "zone.velhi", "highest velocity", 1.0, 127.0, 127.0, "", kLinear, Count, zone).blend =
      kWholeSteps;
}

// Pushes 20 rows for source n, which runs from 1 to 3. With n = 2 the section is "Source 2" and
// the keys start with "s2.".
void push_source_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Source ", n, "");
  const std::string s = spliced_number("s", n, ".");
  // The first source starts as an analogue oscillator so a fresh Sound sounds.
  push_choice(builder, s + "engine", "engine", kEnginePositions, kEngineLabels, n == 1 ? kEngineAnalogue : kEngineOff,
              kStructure)
      .blend = kWholeSteps;
  push_percent(builder, s + "lvl", "level", 0.75, kVoiceSound);
  push_signed_percent(builder, s + "pan", "pan", kVoiceSound);
  // The three tuning rows keep the linear blend, so a blend between two values can land between
  // whole octaves or semitones, unlike the unison voice count below.
  push_continuous(builder, s + "oct", "octave", -4.0, 4.0, 0.0, "oct", kLinear, Octaves, kSoundPitch);
  push_continuous(builder, s + "semi", "semitones", -12.0, 12.0, 0.0, "st", kLinear, Semitones, kSoundPitch);
  push_continuous(builder, s + "fine", "fine tune", -100.0, 100.0, 0.0, "ct", kLinear, Cents, kSoundPitch);
  push_choice(builder, s + "route", "route", kRouteLabels, 0.0);
  push_percent(builder, s + "bal", "filter balance", 0.0, kVoiceSound);
  push_continuous(builder, s + "uni", "unison voices", 1.0, 8.0, 1.0, "voices", kLinear, Count, kVoiceSound).blend =
      kWholeSteps;
  push_choice(builder, s + "unimode", "unison mode", kUnisonModeLabels, 0.0);
  push_continuous(builder, s + "detune", "unison detune", 0.0, 100.0, 20.0, "ct", kLinear, Cents, kVoiceSound);
  push_percent(builder, s + "spread", "unison spread", 0.5, kVoiceSound);
  push_percent(builder, s + "width", "unison width", 0.0, kVoiceSound);
  // Position 1 is "Major".
  push_choice(builder, s + "chord", "chord", kChordLabels, 1.0);
  // Both shapers' types, then both amounts, then both sources.
  for (int k = 1; k <= 2; ++k) {
    // With n = 2 and k = 1 the key is "s2.sh1type" and the label "shape 1 type". Joining the three
    // loops into one would interleave the rows and move their slots.
    push_choice(builder, s + spliced_number("sh", k, "type"), spliced_number("shape ", k, " type"), kShapeTypePositions,
                kShapeTypeLabels, 0.0);
  }
  for (int k = 1; k <= 2; ++k) {
    // Carries the pitch flag too, unlike the other percent rows of a source.
    push_percent(builder, s + spliced_number("sh", k, "amt"), spliced_number("shape ", k, " amount"), 0.0, kSoundPitch);
  }
  for (int k = 1; k <= 2; ++k) {
    // The default is "S2" for each of the three sources, source 2 included.
    push_choice(builder, s + spliced_number("sh", k, "src"), spliced_number("shape ", k, " source"), kShapeSourceLabels,
                kShapeSourceS2);
  }
}

void push_sub_rows(RowBuilder& builder) {
  builder.section = "Sub";
  push_toggle(builder, "sub.on", "on", 0.0);
  push_choice(builder, "sub.wave", "wave", kSubWaveLabels, 0.0);
  // The default, position 1, is "-1", the higher of the two octaves.
  push_choice(builder, "sub.oct", "octave", kSubOctaveLabels, 1.0);
  push_percent(builder, "sub.lvl", "level", 0.5, kVoiceSound);
  push_choice(builder, "sub.route", "route", kRouteLabels, 0.0);
}

// Off by default like the sub, but at a lower starting level, 0.25 against 0.5.
void push_noise_rows(RowBuilder& builder) {
  builder.section = "Noise";
  push_toggle(builder, "noi.on", "on", 0.0);
  push_choice(builder, "noi.type", "type", kNoiseTypeLabels, 0.0);
  push_percent(builder, "noi.lvl", "level", 0.25, kVoiceSound);
  push_choice(builder, "noi.route", "route", kRouteLabels, 0.0);
}

// The engine sections are pushed for each source whatever engine it is set to, so the table's
// layout does not depend on any value.
void push_analogue_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Analogue ", n, "");
  const std::string an = spliced_number("an", n, ".");
  push_choice(builder, an + "model", "model", kAnalogueModelLabels, 0.0);
  // One third of the way along the range.
  push_percent(builder, an + "wave", "wave", 0.3333333333333333, kVoiceSound);
  // The range stops at 0.5, which is also the default and shows as 50 %: an even pulse, as a width
  // above one half only mirrors one below it.
  push_continuous(builder, an + "pw", "pulse width", 0.05, 0.5, 0.5, "%", kLinear, Percent, kVoiceSound);
  push_percent(builder, an + "sublvl", "sub level", 0.0, kVoiceSound);
  push_choice(builder, an + "subshape", "sub shape", kSubShapeLabels, 0.0);
  push_continuous(builder, an + "mdetune", "Multisaw detune", 0.0, 50.0, 15.0, "ct", kLinear, Cents, kVoiceSound);
}

void push_wavetable_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Wavetable ", n, "");
  const std::string wt = spliced_number("wt", n, ".");
  // The one Count row here that keeps its linear blend, so the position can rest between two
  // frames. Setting it to whole steps, as for the other counts, would take that away.
  push_continuous(builder, wt + "pos", "position", 1.0, 256.0, 1.0, "^frame", kLinear, Count, kVoiceSound);
  push_choice(builder, wt + "interp", "frame blend", kFrameBlendLabels, 0.0);
}

void push_sample_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Sample ", n, "");
  const std::string smp = spliced_number("smp", n, ".");
  // Overrides the choice blend, as the engine row does, because both rebuild the source when they
  // change.
  push_choice(builder, smp + "mode", "mode", kSampleModeLabels, 0.0, kStructure).blend = kWholeSteps;
  push_percent(builder, smp + "start", "start", 0.0, kVoiceSound);
  // Together with a start of 0 this takes in the whole sample.
  push_percent(builder, smp + "end", "end", 1.0, kVoiceSound);
  push_choice(builder, smp + "loop", "loop", kLoopLabels, 0.0);
  push_percent(builder, smp + "pos", "position", 0.0, kVoiceSound);
  // Scan runs backwards and faster than the sample's own speed; 1 is as
  // recorded and shows as 100 %.
  push_continuous(builder, smp + "scan", "scan rate", -4.0, 4.0, 1.0, "%", kLinear, Percent, kVoiceSound);
  // The range spans a factor of 200, from 5 ms to 1 s, which a linear law would crowd into its
  // lowest part. On a log curve the middle is near 71 ms, close to the default of 80 ms.
  push_continuous(builder, smp + "gsize", "grain size", 0.005, 1.0, 0.08, "s", kLog, Time, kVoiceSound);
  push_continuous(builder, smp + "gdens", "grain density", 1.0, 200.0, 20.0, "Hz", kLog, Frequency, kVoiceSound);
  push_continuous(builder, smp + "glimit", "grain limit", 1.0, 64.0, 16.0, "grains", kLinear, Count, kVoiceSound)
      .blend = kWholeSteps;
  push_choice(builder, smp + "gwin", "grain window", kGrainWindowLabels, 0.0);
  // Below its minimum on purpose: 0 is "no spray" under the log/off law.
  push_continuous(builder, smp + "gspray", "grain spray", 0.001, 1.0, 0.0, "s", kLogOff, Time, kVoiceSound);
  push_toggle(builder, smp + "freeze", "freeze", 0.0);
  push_percent(builder, smp + "mask", "mask depth", 0.0, kVoiceSound);
  push_percent(builder, smp + "smorph", "spectral morph", 0.0, kVoiceSound);
}

void push_harmonic_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Harmonic ", n, "");
  const std::string hm = spliced_number("hm", n, ".");
  // Partials are counted whole, so the linear blend is replaced; the range of 8 to 512 covers six
  // doublings.
  push_continuous(builder, hm + "limit", "partial limit", 8.0, 512.0, 64.0, "partials", kLinear, Count, kVoiceSound)
      .blend = kWholeSteps;
  // Runs both ways around a flat 0, with the sign choosing the direction of the slope.
  push_continuous(builder, hm + "tilt", "tilt", -12.0, 12.0, 0.0, "dB/oct", kLinear, DecibelPerOctave, kVoiceSound)
      .digits = 1;
  push_percent(builder, hm + "morph", "spectrum morph", 0.0, kVoiceSound);
  push_signed_percent(builder, hm + "parity", "parity", kVoiceSound);
}

void push_modal_rows(RowBuilder& builder, int n) {
  builder.section = spliced_number("Modal ", n, "");
  const std::string md = spliced_number("md", n, ".");
  push_choice(builder, md + "type", "resonator", kResonatorLabels, 0.0);
  // A whole count like the partial limit, hence the same override.
  push_continuous(builder, md + "modes", "modes", 8.0, 128.0, 32.0, "modes", kLinear, Count, kVoiceSound).blend =
      kWholeSteps;
  // From 10 ms to 20 s is a factor of 2000, so this takes the log law and with it the log blend.
  push_continuous(builder, md + "decay", "decay", 0.01, 20.0, 1.2, "s", kLog, Time, kVoiceSound);
  push_choice(builder, md + "exc", "exciter", kExciterLabels, 0.0);
  push_percent(builder, md + "bright", "brightness", 0.5, kVoiceSound);
  push_percent(builder, md + "damp", "damping", 0.3, kVoiceSound);
}

// One set for the layer rather than one per source, so the keys carry no number.
void push_analogue_core_rows(RowBuilder& builder) {
  builder.section = "Analogue core";
  push_continuous(builder, "drv.amt", "drive", 0.0, 24.0, 0.0, "dB", kLinear, Decibel, kVoiceSound).digits = 1;
  // Off by default, below its minimum: 0 is "no high-pass" under log/off.
  push_continuous(builder, "hp.cut", "high-pass", 20.0, 2000.0, 0.0, "Hz", kLogOff, FrequencyOrOff, kVoiceSound);
  push_percent(builder, "fb.amt", "feedback", 0.0, kVoiceSound);
  push_signed_percent(builder, "fb.tone", "feedback tone", kVoiceSound);
  push_percent(builder, "ana.amt", "Analogue", 0.2, kVoiceSound);
  push_continuous(builder, "ana.drift", "Drift", 0.0, 30.0, 3.0, "ct", kLinear, Cents, kVoiceSound);
  push_choice(builder, "ana.onset", "Onset", kOnsetLabels, 0.0);
}

void push_filter_rows(RowBuilder& builder) {
  for (int n = 1; n <= 2; ++n) {
    builder.section = spliced_number("Filter ", n, "");
    const std::string f = spliced_number("f", n, ".");
    // A fresh Sound runs through filter 1 alone; filter 2 waits off and open.
    const bool first = n == 1;
    push_toggle(builder, f + "on", "on", first ? 1.0 : 0.0);
    push_choice(builder, f + "type", "type", kFilterTypePositions, kFilterTypeLabels,
                first ? kFilterMorphSvf : kFilterLadder);
    // Filter 2 starts at the top of the range, so that switching it on changes little until its
    // cutoff is lowered.
    push_continuous(builder, f + "cut", "cutoff", 20.0, 20000.0, first ? 8000.0 : 20000.0, "Hz", kLog, Frequency,
                    kVoiceSound);
    push_percent(builder, f + "res", "resonance", 0.0, kVoiceSound);
    push_percent(builder, f + "drive", "drive", 0.0, kVoiceSound);
    push_percent(builder, f + "var", "variant", 0.0, kVoiceSound);
    // The range reaches 2, shown as 200 %, and the default of 0.5 is 50 %.
    push_continuous(builder, f + "key", "key tracking", 0.0, 2.0, 0.5, "%", kLinear, Percent, kVoiceSound);
    push_signed_percent(builder, f + "fm", "FM from S1", kSoundPitch);
    push_signed_percent(builder, f + "pan", "pan", kVoiceSound);
    push_continuous(builder, f + "lvl", "level", -144.0, 6.0, 0.0, "dB", kDecibel, Decibel, kVoiceSound).digits = 1;
  }
}

// Kept out of the loop over the filters because it concerns both: the row comes once, after the
// run of filter 2.
void push_filter_blend_row(RowBuilder& builder) {
  builder.section = "Filters";
  push_percent(builder, "flt.blend", "parallel", 0.0, kVoiceSound);
}

void push_amp_rows(RowBuilder& builder) {
  builder.section = "Amp";
  push_choice(builder, "amp.mode", "mode", kAmpModeLabels, 0.0);
  push_percent(builder, "amp.vel", "velocity to level", 0.5, kVoiceSound);
}

void push_amp_envelope_rows(RowBuilder& builder) {
  builder.section = "Amp envelope";
  // Under the log/off law a value of 0 means off. The defaults of the three time rows lie inside
  // the range instead, here 2 ms, so a fresh envelope has all its stages.
  push_continuous(builder, "aenv.a", "attack", 0.001, 20.0, 0.002, "s", kLogOff, Time, kVoiceSound).digits = 1;
  push_continuous(builder, "aenv.d", "decay", 0.001, 20.0, 0.3, "s", kLogOff, Time, kVoiceSound);
  push_percent(builder, "aenv.s", "sustain", 0.8, kVoiceSound);
  push_continuous(builder, "aenv.r", "release", 0.001, 20.0, 0.25, "s", kLogOff, Time, kVoiceSound);
  push_signed_percent(builder, "aenv.curve", "curve", kVoiceSound);
}

// Last in the layer's run: the block render finds these rows by key.
void push_pattern_rows(RowBuilder& builder) {
  builder.section = "Pattern";
  push_toggle(builder, "pat.on", "on", 0.0);
  push_choice(builder, "pat.mode", "mode", kPatternModeLabels, 0.0);
  // 3 is "1/16".
  push_choice(builder, "pat.rate", "rate", kPatternRateLabels, 3.0);
  // Reserves 16 positions for 9 labels, so stored orders from 9 to 15 stay within the row's range.
  push_choice(builder, "pat.order", "order", kPatternOrderPositions, kPatternOrderLabels, 0.0);
  // The continuous pattern rows pass 0 as flags, so they are not marked as part of the voice's
  // sound.
  push_continuous(builder, "pat.oct", "octaves", 1.0, 4.0, 1.0, "oct", kLinear, Octaves, 0).blend = kWholeSteps;
  // Shown as 50 % to 75 %; 0.5 is an even split of a pair of steps and so means no swing.
  push_continuous(builder, "pat.swing", "swing", 0.5, 0.75, 0.5, "%", kLinear, Percent, 0);
  // 0 is "no strum" under the log/off law.
  push_continuous(builder, "pat.strum", "strum", 0.001, 0.1, 0.0, "s", kLogOff, Time, 0);
  push_toggle(builder, "pat.latch", "latch", 0.0);
  // Slots are numbered from 1 to 8, not from 0, so code that uses the value as an array index has
  // to subtract 1.
  push_continuous(builder, "pat.slot", "slot", 1.0, 8.0, 1.0, "^slot", kLinear, Count, 0).blend = kWholeSteps;
}

}  // namespace

// The caller sets the builder's scope to a layer before each call, as the end of this function
// resets it; a second call without setting it again would abort. One call makes 218 pushes.
void build_layer_rows(RowBuilder& builder) {
  const std::uint8_t layer = builder.scope;
  // Without a layer scope the keys would go in unprefixed and shadow
  // sound-wide rows; no input reaches this, only a wrong assembler.
  if (layer != kScopeLayerA && layer != kScopeLayerB) std::abort();

  // The push order decides every row's slot, on which bank layers and bound
  // units rely.
  push_layer_mix_rows(builder, layer);
  // The mix and zone rows take pushes 0 to 8 and each source takes 20, so source 2 starts at push
  // 29. A row added to a helper therefore moves everything pushed after it.
  for (int n = 1; n <= 3; ++n) push_source_rows(builder, n);
  push_sub_rows(builder);
  push_noise_rows(builder);
  // Grouped by engine, not by source: the three analogue sections come before the first wavetable
  // one.
  for (int n = 1; n <= 3; ++n) push_analogue_rows(builder, n);
  for (int n = 1; n <= 3; ++n) push_wavetable_rows(builder, n);
  for (int n = 1; n <= 3; ++n) push_sample_rows(builder, n);
  for (int n = 1; n <= 3; ++n) push_harmonic_rows(builder, n);
  for (int n = 1; n <= 3; ++n) push_modal_rows(builder, n);
  push_analogue_core_rows(builder);
  push_filter_rows(builder);
  push_filter_blend_row(builder);
  push_amp_rows(builder);
  push_amp_envelope_rows(builder);
  push_pattern_rows(builder);

  // Clears the layer scope and the section, so that rows pushed next do not end up under this
  // layer or its last heading.
  builder.scope = kScopeSound;
  builder.section.clear();
}

}  // namespace pellam
