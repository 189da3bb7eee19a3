/*
 * Builds the parameter rows of the effect units, one unit for each id in kUnitSlotIds, into the
 * caller's RowBuilder. A slot id such as "verb2" is split into a kind and an instance, which give
 * the section heading, and the kind picks the function that lists the rows. Those functions go
 * through small helpers for ranges, choices, switches and counts, which end in push_unit_row,
 * where the row is stored and its help text attached. The builder's section is shared state that
 * changes between pushes, so the order of calls settles both the row order and the heading in
 * force for each row.
 */
#include "engine/pellam/pellam-params/fx_rows.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <utility>

#include "engine/pellam/pellam-params/filter_types.h"
#include "engine/pellam/pellam-params/help_texts.h"

namespace pellam {
namespace {

// A new kind needs an entry here and a branch in kind_rows; with the entry alone its slot parses
// and gets a heading, but no rows.
struct UnitKind {
  // Compared whole with the part of a slot id before its trailing digits, so "filter1" does not
  // find "filt".
  std::string_view id;
  // Heads the unit's sections, followed by a space and the instance number.
  std::string_view title;
};

// In the order of the unit kind numbers the racks use.
constexpr std::array<UnitKind, 17> kUnitKinds = {{
    {"eq", "EQ"},
    {"comp", "Compressor"},
    {"mb", "Multiband"},
    {"lim", "Limiter"},
    {"sat", "Saturation"},
    {"verb", "Reverb"},
    {"delay", "Delay"},
    {"dist", "Distortion"},
    {"lofi", "Lo-fi"},
    {"chor", "Chorus"},
    {"ens", "Ensemble"},
    {"phas", "Phaser"},
    {"flng", "Flanger"},
    {"shift", "Frequency shifter"},
    {"filt", "Filter"},
    {"conv", "Convolve"},
    {"util", "Utility"},
}};

using Labels = std::span<const std::string_view>;

// In this and the lists below a label's position is the row's value, and defaults are given as
// positions. Moving a label therefore changes what an existing default selects.
constexpr std::array<std::string_view, 3> kChannels = {"Stereo", "Mid", "Side"};
constexpr std::array<std::string_view, 8> kEqBandTypes = {
    "Bell", "Low Cut", "High Cut", "Low Shelf", "High Shelf", "Notch", "Band Pass", "All Pass"};
constexpr std::array<std::string_view, 6> kCompStyles = {"Clean", "Punch", "Glue", "Vocal", "Drum", "Bus"};
constexpr std::array<std::string_view, 2> kCompTopologies = {"Fwd", "Fbk"};
constexpr std::array<std::string_view, 2> kCompDetectors = {"Peak", "RMS"};
constexpr std::array<std::string_view, 3> kLimStyles = {"CLEAN", "DENSE", "PUNCH"};
constexpr std::array<std::string_view, 3> kLimTargets = {"-9 LUFS", "-14 LUFS", "-23 LUFS"};
constexpr std::array<std::string_view, 3> kLimLinks = {"LINK", "L", "R"};
constexpr std::array<std::string_view, 3> kSatModes = {"Tape", "Console", "Tube"};
constexpr std::array<std::string_view, 3> kSatBands = {"1 Low", "2 Mid", "3 High"};
constexpr std::array<std::string_view, 3> kVerbModes = {"Plate", "Room", "Hall"};
constexpr std::array<std::string_view, 3> kDelayRoutings = {"Stereo", "Ping-pong", "Spread"};
constexpr std::array<std::string_view, 2> kDelayGlides = {"Tape", "Digi"};
// The delay starts at position 3, "1/8D". A dotted eighth at 120 beats a minute lasts 0.75 x 0.5 s
// = 0.375 s, the same as the default of the free time row.
constexpr std::array<std::string_view, 7> kDelaySyncs = {"Free", "1/4", "1/8", "1/8D", "1/16", "1/16D", "1/32"};
constexpr std::array<std::string_view, 4> kDistModes = {"Soft", "Hard", "Fold", "Rectify"};

// What a row helper needs to know about the unit being built. It borrows the builder and the slot
// id, so it must not outlive them; and since the builder is a reference, helpers can change it
// through a const scope.
struct UnitRowScope {
  // Kept apart from builder.section, which subsections overwrite, so each heading can start again
  // from the bare title.
  std::string title;  // "Reverb 2"
  RowBuilder& builder;
  std::string_view slot_id;
};

// Looks help up by the full key, slot id included. A row without an entry keeps the help and try
// texts it already had.
void attach_unit_help(ParamRow& row) {
  if (auto help = unit_help(row.key)) {
    row.help = std::move(help->sentence);
    row.try_text = std::move(help->try_text);
  }
}

// The one way into the builder for the rows here. Help goes on the stored row because the argument
// has been moved from by then. Callers that adjust the returned row do so at once, before the next
// push, and do not hold on to the reference.
ParamRow& push_unit_row(const UnitRowScope& scope, ParamRow row) {
  ParamRow& stored = push_param_row(scope.builder, std::move(row));
  attach_unit_help(stored);
  return stored;
}

// Joins slot and name with a point: "verb2" and "size" give "verb2.size". The name may hold points
// of its own, as in "band3.freq".
std::string unit_key(const UnitRowScope& scope, std::string_view name) {
  std::string key(scope.slot_id);
  key.push_back('.');
  key.append(name);
  return key;
}

// "band3.freq" and the like.
std::string numbered(std::string_view word, int n, std::string_view rest) {
  // An empty rest leaves the point at the end, "band2.", which multiband_rows relies on to make a
  // key prefix.
  std::string name(word);
  name.append(std::to_string(n));
  name.push_back('.');
  name.append(rest);
  return name;
}

// The base of the continuous rows. The default is not held to min and max, which the utility's
// "mono" row needs. Blend comes from the parity of the law's enum number: odd gives 2 - 1 = 1,
// even gives 2 - 0 = 2, so renumbering ParamLaw or adding a law to it affects how rows blend.
ParamRow& unit_range_row(const UnitRowScope& scope, std::string_view name, std::string_view label,
                         ValueDisplay display, double min, double max, double default_value, ParamLaw law,
                         std::uint8_t digits) {
  ParamRow row = make_param_row(unit_key(scope, name), label, RowKind::Continuous, display);
  row.min = min;
  row.max = max;
  row.default_value = default_value;
  row.law = law;
  // Log laws blend on the log scale (1), linear and decibel on the plain value (2).
  row.blend = static_cast<std::uint8_t>(2 - static_cast<int>(law) % 2);
  row.digits = digits;
  return push_unit_row(scope, std::move(row));
}

// The number of positions is the larger of min_positions and the label count, so a row can accept
// values that have no label yet. Labels and min_positions must not both be empty or zero, as max
// would then be -1.
ParamRow& unit_choice_row(const UnitRowScope& scope, std::string_view name, std::string_view label, Labels labels,
                          std::uint16_t min_positions, double default_value) {
  ParamRow row = make_param_row(unit_key(scope, name), label, RowKind::Choice, ValueDisplay::Choice);
  row.choices.assign(labels.begin(), labels.end());
  row.positions = std::max(min_positions, static_cast<std::uint16_t>(labels.size()));
  row.min = 0.0;
  // Positions count from 0: three labels with no larger minimum give the range 0 to 2.
  row.max = row.positions - 1.0;
  row.default_value = default_value;
  // Assigned rather than added, so this replaces whatever flags make_param_row set.
  row.flags = param_flags::kChoiceRow;
  row.blend = 3;
  return push_unit_row(scope, std::move(row));
}

ParamRow& unit_choice_row(const UnitRowScope& scope, std::string_view name, std::string_view label, Labels labels,
                          double default_value) {
  // A minimum of 0 lets the label count decide the positions.
  return unit_choice_row(scope, name, label, labels, 0, default_value);
}

// Min and max stay as make_param_row left them; only the default and the flags are set here.
// Unlike choice rows, switches also carry kNoVariation.
ParamRow& unit_switch_row(const UnitRowScope& scope, std::string_view name, std::string_view label, bool on) {
  ParamRow row = make_param_row(unit_key(scope, name), label, RowKind::Toggle, ValueDisplay::Toggle);
  row.default_value = on ? 1.0 : 0.0;
  row.flags = param_flags::kToggleRow | param_flags::kNoVariation;
  return push_unit_row(scope, std::move(row));
}

// A count shows its noun and moves in whole steps.
ParamRow& unit_count_row(const UnitRowScope& scope, std::string_view name, std::string_view label, double min,
                         double max, double default_value, std::string_view noun) {
  // Built as a linear range without decimals, then adjusted in place on the stored row, since the
  // range helper takes neither a unit nor a blend.
  ParamRow& row =
      unit_range_row(scope, name, label, ValueDisplay::Count, min, max, default_value, ParamLaw::Linear, 0);
  row.unit = noun;
  // Replaces the 2 that the range helper derived from the linear law.
  row.blend = 0;
  return row;
}

// The key is fixed, so a unit can have one such row; per-band mixes use unit_percent_row with a
// numbered name. Max is a parameter because the compressor and the multiband reach 2.0 while the
// other units stop at 1.0.
ParamRow& unit_mix_row(const UnitRowScope& scope, double max, double default_value) {
  return unit_range_row(scope, "mix", "mix", ValueDisplay::Percent, 0.0, max, default_value, ParamLaw::Linear, 0);
}

// Values are fractions: a default of 0.45 means 45 %, not 0.45 %.
ParamRow& unit_percent_row(const UnitRowScope& scope, std::string_view name, std::string_view label,
                           double default_value) {
  return unit_range_row(scope, name, label, ValueDisplay::Percent, 0.0, 1.0, default_value, ParamLaw::Linear, 0);
}

// The range is symmetric about 0. A limit of 0.95, as the phaser and flanger feedback use, keeps
// the amount below unity in both directions.
ParamRow& unit_bipolar_row(const UnitRowScope& scope, std::string_view name, std::string_view label, double limit,
                           double default_value) {
  return unit_range_row(scope, name, label, ValueDisplay::PercentSigned, -limit, limit, default_value,
                        ParamLaw::Linear, 0);
}

// Starts at 0.05 rather than 0 because a log scale cannot reach 0.
ParamRow& unit_rate_row(const UnitRowScope& scope, double default_value) {
  return unit_range_row(scope, "rate", "rate", ValueDisplay::FrequencyFixed, 0.05, 10.0, default_value,
                        ParamLaw::Log, 2);
}

// Builds the heading from the title each time, so subsections replace one another and do not nest:
// "Band 2" after "Band 1" gives "EQ 1 Band 2". The heading stays in force until the next section
// call.
void unit_subsection(const UnitRowScope& scope, std::string_view sub) {
  scope.builder.section = scope.title;
  scope.builder.section.push_back(' ');
  scope.builder.section.append(sub);
}

// The number is the 1-based one used in the row keys, so heading and key agree.
void unit_subsection(const UnitRowScope& scope, std::string_view word, int n) {
  std::string sub(word);
  sub.push_back(' ');
  sub.append(std::to_string(n));
  unit_subsection(scope, sub);
}

// Needed before a unit-wide row that follows a subsection, or it would be pushed under that
// subsection's heading.
void unit_main_section(const UnitRowScope& scope) { scope.builder.section = scope.title; }

// The unit-wide rows come first, while the section is still the bare title. With 4 of them and 10
// for each of 8 bands, one equaliser adds 84 rows.
void eq_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "channel", "channel", kChannels, 0);
  unit_range_row(scope, "out.gain", "output gain", ValueDisplay::DecibelSigned, -18.0, 18.0, 0.0, ParamLaw::Linear, 1);
  unit_mix_row(scope, 1.0, 1.0);
  for (int n = 1; n <= 8; ++n) {
    unit_subsection(scope, "Band", n);
    // Returns a temporary string that the helpers take as a view. It lives until the end of the
    // calling statement, and unit_key has copied it into the key by then.
    const auto band = [n](std::string_view rest) { return numbered("band", n, rest); };
    unit_choice_row(scope, band("type"), "type", kEqBandTypes, 0);
    unit_choice_row(scope, band("chan"), "channel", kChannels, 0);
    // Bands start off although the unit itself starts on, so a fresh equaliser has no active band.
    unit_switch_row(scope, band("on"), "on", false);
    unit_range_row(scope, band("freq"), "frequency", ValueDisplay::Frequency, 20.0, 20000.0, 1000.0,
                   ParamLaw::Log, 0);
    unit_range_row(scope, band("gain"), "gain", ValueDisplay::DecibelSigned, -18.0, 18.0, 0.0, ParamLaw::Linear, 1);
    unit_range_row(scope, band("q"), "Q", ValueDisplay::Number, 0.1, 18.0, 1.0, ParamLaw::Log, 2);
    unit_percent_row(scope, band("dyn"), "dynamics", 0.0);
    unit_range_row(scope, band("threshold"), "threshold", ValueDisplay::Decibel, -60.0, 0.0, -24.0, ParamLaw::Linear,
                   1);
    unit_range_row(scope, band("attack"), "attack", ValueDisplay::Time, 0.0001, 1.0, 0.01, ParamLaw::Log, 1);
    unit_range_row(scope, band("release"), "release", ValueDisplay::Time, 0.01, 3.0, 0.25, ParamLaw::Log, 0);
  }
}

// The dynamics of a compressor, shared by each band of the multiband.
void compressor_core_rows(const UnitRowScope& scope, std::string_view prefix) {
  // An empty prefix gives the plain "threshold" of the compressor; "band2." gives
  // "band2.threshold" for the multiband. The prefix must bring its own point.
  const auto name = [prefix](std::string_view word) { return std::string(prefix).append(word); };
  unit_range_row(scope, name("threshold"), "threshold", ValueDisplay::Decibel, -60.0, 0.0, -18.0, ParamLaw::Linear, 1);
  // The range helper has no unit parameter, so the text is set on the stored row through the
  // returned reference.
  unit_range_row(scope, name("ratio"), "ratio", ValueDisplay::Number, 1.0, 20.0, 2.0, ParamLaw::Log, 1).unit =
      ":1";
  unit_range_row(scope, name("knee"), "knee", ValueDisplay::Decibel, 0.0, 36.0, 6.0, ParamLaw::Linear, 1);
  unit_range_row(scope, name("attack"), "attack", ValueDisplay::Time, 0.0001, 0.25, 0.01, ParamLaw::Log, 1);
  unit_range_row(scope, name("release"), "release", ValueDisplay::Time, 0.01, 2.5, 0.12, ParamLaw::Log, 1);
  unit_range_row(scope, name("makeup"), "make-up gain", ValueDisplay::DecibelSigned, -12.0, 24.0, 0.0,
                 ParamLaw::Linear, 1);
}

void compressor_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "style", "style", kCompStyles, 0);
  unit_choice_row(scope, "topology", "topology", kCompTopologies, 0);
  unit_choice_row(scope, "detect", "detector", kCompDetectors, 0);
  // Pushes six rows under the unit's own heading, since no subsection has been opened.
  compressor_core_rows(scope, "");
  unit_mix_row(scope, 2.0, 1.0);
}

// Three crossovers separate four bands, so the two loop counts belong together: changing the
// number of bands also means changing the crossovers and their table of defaults.
void multiband_rows(const UnitRowScope& scope) {
  constexpr std::array<double, 3> kCrossovers = {120.0, 1200.0, 6000.0};
  unit_switch_row(scope, "on", "on", true);
  for (int n = 1; n <= 3; ++n) {
    unit_subsection(scope, "Crossover", n);
    // Keys count from 1 and the table from 0, hence n - 1: "xover1.freq" starts at 120 Hz.
    unit_range_row(scope, numbered("xover", n, "freq"), "frequency", ValueDisplay::Frequency, 20.0, 20000.0,
                   kCrossovers[static_cast<std::size_t>(n - 1)], ParamLaw::Log, 0);
  }
  for (int n = 1; n <= 4; ++n) {
    unit_subsection(scope, "Band", n);
    compressor_core_rows(scope, numbered("band", n, ""));
  }
  // Without this the mix row would fall under "Band 4".
  unit_main_section(scope);
  unit_mix_row(scope, 2.0, 1.0);
}

void limiter_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "style", "style", kLimStyles, 0);
  // Position 1 is "-14 LUFS".
  unit_choice_row(scope, "target", "loudness target", kLimTargets, 1);
  unit_choice_row(scope, "link", "link", kLimLinks, 0);
  unit_range_row(scope, "gain", "input gain", ValueDisplay::DecibelSigned, -12.0, 24.0, 0.0, ParamLaw::Linear, 1);
  // Shown as a plain number with its own unit text, in place of the decibel display used for the
  // gain above.
  unit_range_row(scope, "ceiling", "ceiling", ValueDisplay::Number, -30.0, 0.0, -1.0, ParamLaw::Linear, 1).unit =
      "dBTP";
  unit_range_row(scope, "release", "release", ValueDisplay::Time, 0.001, 1.0, 0.08, ParamLaw::Log, 1);
  // Linear because the range includes 0, which a log law cannot cover; the release above starts at
  // 0.001 and can be logarithmic.
  unit_range_row(scope, "hold", "hold", ValueDisplay::Time, 0.0, 0.05, 0.005, ParamLaw::Linear, 1);
}

void saturation_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "mode", "mode", kSatModes, 1);
  unit_range_row(scope, "drive", "drive", ValueDisplay::DecibelSigned, 0.0, 36.0, 6.0, ParamLaw::Linear, 1);
  unit_bipolar_row(scope, "tone", "tone", 1.0, 0.0);
  unit_mix_row(scope, 1.0, 1.0);
  unit_range_row(scope, "output", "output gain", ValueDisplay::DecibelSigned, -18.0, 18.0, 0.0, ParamLaw::Linear, 1);
  // Positions count from 0 but the labels from 1, so the default 1 is "2 Mid".
  unit_choice_row(scope, "band", "band", kSatBands, 1);
  // An unnumbered heading for the single "band.freq" row; the per-band rows that follow have keys
  // "band1." to "band3.".
  unit_subsection(scope, "Band");
  unit_range_row(scope, "band.freq", "frequency", ValueDisplay::Frequency, 400.0, 12000.0, 6000.0,
                 ParamLaw::Log, 0);
  for (int n = 1; n <= 3; ++n) {
    unit_subsection(scope, "Band", n);
    const auto band = [n](std::string_view rest) { return numbered("band", n, rest); };
    unit_range_row(scope, band("drive"), "drive", ValueDisplay::DecibelSigned, 0.0, 36.0, 6.0, ParamLaw::Linear, 1);
    unit_percent_row(scope, band("mix"), "mix", 1.0);
    unit_range_row(scope, band("output"), "output gain", ValueDisplay::DecibelSigned, -18.0, 18.0, 0.0,
                   ParamLaw::Linear, 1);
  }
  // The tape and tube rows are pushed whatever the mode's default, so the set of rows does not
  // depend on the mode.
  unit_subsection(scope, "Tape");
  unit_range_row(scope, "tape.speed", "speed", ValueDisplay::Number, 15.0, 30.0, 22.5, ParamLaw::Linear, 1).unit =
      "ips";
  unit_bipolar_row(scope, "tape.bias", "bias", 1.0, 0.0);
  unit_percent_row(scope, "tape.hiss", "hiss", 0.0);
  unit_percent_row(scope, "tape.wow", "wow", 0.0);
  unit_subsection(scope, "Tube");
  unit_bipolar_row(scope, "tube.bias", "bias", 1.0, 0.3);
}

void reverb_rows(const UnitRowScope& scope) {
  // Both tables are indexed by decay band and must keep as many entries as the loop below has
  // turns.
  constexpr std::array<double, 6> kBandFreqs = {100.0, 250.0, 630.0, 1600.0, 4000.0, 10000.0};
  // Highs die away faster than lows, as in a real room.
  constexpr std::array<double, 6> kBandGains = {1.0, 0.5, 0.0, -1.0, -2.5, -4.0};
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "mode", "mode", kVerbModes, 2);
  unit_percent_row(scope, "size", "size", 0.45);
  unit_range_row(scope, "decay", "decay", ValueDisplay::Time, 0.2, 12.0, 2.2, ParamLaw::Log, 2);
  unit_range_row(scope, "predelay", "pre-delay", ValueDisplay::Time, 0.0, 0.25, 0.024, ParamLaw::Linear, 1);
  unit_percent_row(scope, "damp", "damping", 0.55);
  // Not a unit_percent_row because it goes past 1.0, to 1.5.
  unit_range_row(scope, "width", "width", ValueDisplay::Percent, 0.0, 1.5, 1.0, ParamLaw::Linear, 0);
  unit_mix_row(scope, 1.0, 0.3);
  unit_percent_row(scope, "duck", "duck", 0.0);
  unit_switch_row(scope, "freeze", "freeze", false);
  for (int n = 1; n <= 6; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    unit_subsection(scope, "Decay band", n);
    // The keys say "rate1.freq" while the heading says "Decay band 1". Help is looked up by the
    // key, so the heading can change without touching it.
    unit_range_row(scope, numbered("rate", n, "freq"), "frequency", ValueDisplay::Frequency, 40.0, 20000.0,
                   kBandFreqs[i], ParamLaw::Log, 0);
    unit_range_row(scope, numbered("rate", n, "gain"), "gain", ValueDisplay::DecibelSigned, -6.0, 6.0, kBandGains[i],
                   ParamLaw::Linear, 1);
  }
}

void delay_rows(const UnitRowScope& scope) {
  // One entry per tap in each table: "tap1" takes 0.25 and 0.6, "tap6" takes 3.0 and 0.2.
  constexpr std::array<double, 6> kTapRatios = {0.25, 0.5, 1.0, 1.5, 2.0, 3.0};
  constexpr std::array<double, 6> kTapLevels = {0.6, 0.85, 0.7, 0.45, 0.3, 0.2};
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "routing", "routing", kDelayRoutings, 0);
  unit_choice_row(scope, "glide", "glide", kDelayGlides, 1);
  unit_range_row(scope, "time", "time", ValueDisplay::Time, 0.001, 2.0, 0.375, ParamLaw::Log, 1);
  unit_choice_row(scope, "sync", "sync", kDelaySyncs, 3);
  // Kept below unity so the loop always dies away.
  unit_range_row(scope, "fb", "feedback", ValueDisplay::Percent, 0.0, 0.95, 0.5, ParamLaw::Linear, 0);
  unit_mix_row(scope, 1.0, 0.3);
  unit_percent_row(scope, "spread", "spread", 0.7);
  for (int n = 1; n <= 6; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    unit_subsection(scope, "Tap", n);
    // On the log scale equal steps are equal ratios: 0.125 to 1 is three doublings, 1 to 4 is two.
    unit_range_row(scope, numbered("tap", n, "ratio"), "ratio", ValueDisplay::Multiplier, 0.125, 4.0, kTapRatios[i],
                   ParamLaw::Log, 2);
    unit_percent_row(scope, numbered("tap", n, "level"), "level", kTapLevels[i]);
  }
  unit_subsection(scope, "Drive");
  unit_percent_row(scope, "drive.amount", "amount", 0.2);
  unit_subsection(scope, "Tone");
  unit_range_row(scope, "tone.lp", "low-pass", ValueDisplay::Frequency, 200.0, 20000.0, 5200.0, ParamLaw::Log,
                 0);
  unit_range_row(scope, "tone.hp", "high-pass", ValueDisplay::Frequency, 20.0, 1000.0, 120.0, ParamLaw::Log,
                 0);
  unit_subsection(scope, "Modulation");
  unit_percent_row(scope, "mod.depth", "depth", 0.12);
  // Same range and law as unit_rate_row, written out because that helper fixes the key to "rate".
  unit_range_row(scope, "mod.rate", "rate", ValueDisplay::FrequencyFixed, 0.05, 10.0, 0.35, ParamLaw::Log, 2);
  // The two rows below concern the whole delay and would otherwise sit under "Modulation".
  unit_main_section(scope);
  unit_percent_row(scope, "duck", "duck", 0.0);
  unit_switch_row(scope, "freeze", "freeze", false);
}

void distortion_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_choice_row(scope, "mode", "mode", kDistModes, 0);
  unit_range_row(scope, "drive", "drive", ValueDisplay::DecibelSigned, 0.0, 36.0, 12.0, ParamLaw::Linear, 1);
  unit_bipolar_row(scope, "tone", "tone", 1.0, 0.0);
  unit_mix_row(scope, 1.0, 1.0);
}

void lofi_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_count_row(scope, "bits", "bits", 1.0, 24.0, 12.0, "bits");
  // Shares the name "rate" with the modulation units but has a range of its own, so unit_rate_row
  // does not fit here.
  unit_range_row(scope, "rate", "sample rate", ValueDisplay::Frequency, 200.0, 48000.0, 12000.0,
                 ParamLaw::Log, 0);
  unit_percent_row(scope, "noise", "noise", 0.0);
  unit_mix_row(scope, 1.0, 1.0);
}

void chorus_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_count_row(scope, "voices", "voices", 1.0, 4.0, 2.0, "voices");
  unit_rate_row(scope, 0.5);
  unit_percent_row(scope, "depth", "depth", 0.4);
  unit_mix_row(scope, 1.0, 0.5);
}

void ensemble_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  // Starts at 2 voices, where the chorus allows a single one.
  unit_count_row(scope, "voices", "voices", 2.0, 6.0, 3.0, "voices");
  unit_percent_row(scope, "detune", "detune", 0.35);
  unit_percent_row(scope, "width", "width", 1.0);
  unit_mix_row(scope, 1.0, 0.5);
}

void phaser_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_count_row(scope, "poles", "poles", 2.0, 12.0, 6.0, "poles");
  unit_rate_row(scope, 0.3);
  unit_percent_row(scope, "depth", "depth", 0.6);
  unit_bipolar_row(scope, "fb", "feedback", 0.95, 0.3);
  unit_mix_row(scope, 1.0, 0.5);
}

void flanger_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_rate_row(scope, 0.2);
  unit_percent_row(scope, "depth", "depth", 0.5);
  unit_bipolar_row(scope, "fb", "feedback", 0.95, 0.5);
  unit_mix_row(scope, 1.0, 0.5);
}

void shifter_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  // The shift runs through 0 to negative values, which rules out a log law.
  unit_range_row(scope, "freq", "shift", ValueDisplay::FrequencySigned, -2000.0, 2000.0, 5.0, ParamLaw::Linear, 2);
  unit_range_row(scope, "fb", "feedback", ValueDisplay::Percent, 0.0, 0.95, 0.0, ParamLaw::Linear, 0);
  unit_mix_row(scope, 1.0, 0.5);
}

void filter_unit_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  // 18 labels but 64 positions, so max is 63 and the values 18 to 63 have no label. The default 4
  // is "Morph SVF".
  unit_choice_row(scope, "type", "type", kFilterTypeLabels, kFilterTypePositions, 4);
  unit_range_row(scope, "cut", "cutoff", ValueDisplay::Frequency, 20.0, 20000.0, 2000.0, ParamLaw::Log, 0);
  unit_percent_row(scope, "res", "resonance", 0.0);
  unit_percent_row(scope, "drive", "drive", 0.0);
  unit_mix_row(scope, 1.0, 1.0);
}

void convolve_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  unit_range_row(scope, "pre", "pre-delay", ValueDisplay::Time, 0.0, 0.25, 0.0, ParamLaw::Linear, 0);
  // The default is also the maximum, so the length can only be shortened from there.
  unit_range_row(scope, "len", "length", ValueDisplay::Time, 0.01, 2.0, 2.0, ParamLaw::Log, 0);
  unit_bipolar_row(scope, "tone", "tone", 1.0, 0.0);
  unit_mix_row(scope, 1.0, 0.3);
}

void utility_rows(const UnitRowScope& scope) {
  unit_switch_row(scope, "on", "on", true);
  // The flag is added with |= after the push, keeping the flags the row already has.
  unit_range_row(scope, "gain", "gain", ValueDisplay::Decibel, -144.0, 12.0, 0.0, ParamLaw::Decibel, 1).flags |=
      param_flags::kLevelPitch;
  unit_range_row(scope, "width", "width", ValueDisplay::Percent, 0.0, 2.0, 1.0, ParamLaw::Linear, 0);
  unit_bipolar_row(scope, "pan", "pan", 1.0, 0.0);
  // Defaults to 0, below the 20 Hz floor: the law reads 0 as off.
  unit_range_row(scope, "mono", "mono below", ValueDisplay::FrequencyOrOff, 20.0, 500.0, 0.0,
                 ParamLaw::LogOff, 0);
}

// The names must match the ids in kUnitKinds. A kind without a branch falls through and adds no
// rows, with no error.
void kind_rows(std::string_view kind, const UnitRowScope& scope) {
  if (kind == "eq") return eq_rows(scope);
  if (kind == "comp") return compressor_rows(scope);
  if (kind == "mb") return multiband_rows(scope);
  if (kind == "lim") return limiter_rows(scope);
  if (kind == "sat") return saturation_rows(scope);
  if (kind == "verb") return reverb_rows(scope);
  if (kind == "delay") return delay_rows(scope);
  if (kind == "dist") return distortion_rows(scope);
  if (kind == "lofi") return lofi_rows(scope);
  if (kind == "chor") return chorus_rows(scope);
  if (kind == "ens") return ensemble_rows(scope);
  if (kind == "phas") return phaser_rows(scope);
  if (kind == "flng") return flanger_rows(scope);
  if (kind == "shift") return shifter_rows(scope);
  if (kind == "filt") return filter_unit_rows(scope);
  if (kind == "conv") return convolve_rows(scope);
  if (kind == "util") return utility_rows(scope);
}

}  // namespace

// Splits an id at the start of its trailing digits: "verb2" gives the kind "verb" and the instance
// 2. The number is read by value, so "verb02" gives 2 as well, and 0 is accepted.
std::optional<UnitId> parse_unit_id(std::string_view id) {
  std::size_t digits_at = id.size();
  while (digits_at > 0 && id[digits_at - 1] >= '0' && id[digits_at - 1] <= '9') --digits_at;
  // Both parts are required: "verb" has no number, "12" has no kind, and an empty id has neither.
  if (digits_at == id.size() || digits_at == 0) return std::nullopt;
  const std::string_view kind = id.substr(0, digits_at);
  const std::string_view number = id.substr(digits_at);
  std::uint32_t instance = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), instance);
  // The text holds digits only, so the failure left to catch is a number too large for 32 bits,
  // such as 4294967296.
  if (parsed.ec != std::errc{}) return std::nullopt;
  for (const UnitKind& k : kUnitKinds) {
    // Id and title come from the fixed table, not from the argument, so the result does not depend
    // on how long the caller's text lives.
    if (k.id == kind) return UnitId{k.id, k.title, instance};
  }
  return std::nullopt;
}

// Rows are added in the order of kUnitSlotIds, after whatever the builder already holds.
void build_effect_unit_rows(RowBuilder& builder) {
  for (const std::string_view slot_id : kUnitSlotIds) {
    // The slot table is fixed, so every id names a kind.
    const std::optional<UnitId> unit = parse_unit_id(slot_id);
    // Makes an id that does not parse add nothing, and guards the uses of unit below.
    if (!unit) continue;
    std::string title(unit->title);
    title.push_back(' ');
    title.append(std::to_string(unit->instance));
    // Has to come before the next statement, which moves the title into the scope.
    builder.section = title;
    kind_rows(unit->kind, UnitRowScope{std::move(title), builder, slot_id});
  }
  // Otherwise rows pushed later by the caller would start out under the last unit's heading.
  builder.section.clear();
}

}  // namespace pellam
