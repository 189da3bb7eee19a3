/*
 * Pins the parameter rows of the effect units: their order and block sizes, sampled definitions,
 * defaults, table-wide rules, the match between paired units, and their help. Most tests read the
 * shared rows from unit_rows(), by position through row_index() or by key through find_row(), and
 * none changes them, so the tests can run in any order. One test fills its own RowBuilder instead,
 * to see what build_effect_unit_rows leaves behind in it. The last test covers parse_unit_id,
 * which splits a slot id into kind, title and instance number.
 */
#include "engine/pellam/pellam-params/fx_rows.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/tests/expected_row.h"
#include "engine/pellam/pellam-params/tests/unit_rows.h"

#include "engine/pellam/pellam-params/help_texts.h"

namespace pellam {
namespace {

using testing::unit_rows;

// Maps each key to its position in unit_rows(). emplace keeps the first position when a key
// repeats, so a duplicate leaves the map smaller than the row list; the uniqueness check in the
// first test depends on that.
std::map<std::string, std::size_t> row_index() {
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < unit_rows().size(); ++i) index.emplace(unit_rows()[i].key, i);
  return index;
}

// Scans the shared rows in order and returns the first match, or nullptr for an unknown key, so
// callers assert on the result before they read through it. The pointer refers into the shared
// rows and is not a copy.
const ParamRow* find_row(std::string_view key) {
  for (const ParamRow& row : unit_rows()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// Walks the rows with a running offset, one block per slot, so an added, dropped or moved row
// shows up at the unit where it happens. Adding a row to a unit means changing its count here, the
// total of 436, and the offsets of the units after it.
TEST(EffectUnitRows, EachUnitIsOneBlockInSlotOrder) {
  const struct {
    std::string_view slot;
    std::size_t count;
  } units[] = {
      {"eq1", 84},   {"eq2", 84},   {"comp1", 11}, {"comp2", 11}, {"mb1", 29},    {"lim1", 8},   {"sat1", 22},
      {"sat2", 22},  {"verb1", 22}, {"verb2", 22}, {"delay1", 27}, {"delay2", 27}, {"dist1", 5},  {"dist2", 5},
      {"lofi1", 5},  {"chor1", 5},  {"ens1", 5},   {"phas1", 6},   {"flng1", 5},   {"shift1", 4}, {"filt1", 6},
      {"filt2", 6},  {"conv1", 5},  {"util1", 5},  {"util2", 5},
  };
  // Must stop the test on a mismatch, because the loop below indexes kUnitSlotIds with positions
  // from this list.
  ASSERT_EQ(std::size(units), kUnitSlotIds.size());
  const auto& rows = unit_rows();
  // The counts in the list add up to 436 as well, so once this holds, the index at + i stays
  // inside rows for the whole walk.
  ASSERT_EQ(rows.size(), 436u);
  std::size_t at = 0;
  for (std::size_t slot = 0; slot < std::size(units); ++slot) {
    const auto& unit = units[slot];
    EXPECT_EQ(kUnitSlotIds[slot], unit.slot);
    // The dot ends the id, so that a prefix for eq1 could not also accept a key such as eq12.on.
    const std::string prefix = std::string(unit.slot) + ".";
    EXPECT_EQ(rows[at].key, prefix + "on") << "a unit's block opens with its switch";
    for (std::size_t i = 0; i < unit.count; ++i) {
      // rfind with start position 0 can match only at the very beginning, which makes this a
      // prefix test that does not search the rest of the key.
      ASSERT_EQ(rows[at + i].key.rfind(prefix, 0), 0u) << rows[at + i].key << " in the block of " << unit.slot;
    }
    at += unit.count;
  }
  EXPECT_EQ(at, rows.size());

  // Offsets within the block match the table slots the racks rely on (687 + offset).
  const auto index = row_index();
  EXPECT_EQ(index.size(), rows.size()) << "keys are unique";
  // Worked offsets: eq1 fills 0 to 83, so eq2.on sits at 771 - 687 = 84. The units before shift1
  // take 405 rows, which puts shift1.on at 405 and shift1.freq at 1093 - 687 = 406.
  EXPECT_EQ(index.at("eq1.on"), 0u);
  EXPECT_EQ(index.at("eq2.on"), 771u - 687u);
  EXPECT_EQ(index.at("shift1.freq"), 1093u - 687u);
  EXPECT_EQ(rows.back().key, "util2.mono");
}

// Runs the builder on a RowBuilder that already holds a row and a section name, the state it meets
// when it follows the sound-wide rows. It must append, set its own group names, clear the section
// at the end and leave the scope at sound.
TEST(EffectUnitRows, AppendAfterEarlierRowsAndLeaveTheSectionEmpty) {
  RowBuilder builder;
  // A leftover section on purpose: if the builder failed to replace it, the first EQ row would be
  // grouped under this name and the check for "EQ 1" would fail.
  builder.section = "Master rack";
  push_param_row(builder, make_param_row("fxm.slot3", "slot 3", RowKind::Choice, ValueDisplay::Choice));
  build_effect_unit_rows(builder);
  // One earlier row plus the 436 unit rows. It is an ASSERT because the next lines index into the
  // vector.
  ASSERT_EQ(builder.rows.size(), 437u);
  EXPECT_EQ(builder.rows[0].key, "fxm.slot3");
  EXPECT_EQ(builder.rows[1].key, "eq1.on");
  EXPECT_EQ(builder.rows[1].group, "EQ 1");
  EXPECT_TRUE(builder.section.empty());
  EXPECT_EQ(builder.scope, kScopeSound);
}

using SampleRow = testing::ExpectedRow;

// Compares chosen rows with complete hand-written definitions, so a changed range, default, law or
// flag is caught even when the row still satisfies the general rules tested further down.
TEST(EffectUnitRows, SampleRowsCarryTheirWholeDefinition) {
  using K = RowKind;
  using L = ParamLaw;
  using D = ValueDisplay;
  // Fields follow the order of ExpectedRow. Choice rows have one more position than their max:
  // eq1.band1.type has max 7 and 8 positions. Flags are plain numbers here, 0x50 for switches and
  // 0x20 for choices, so renumbering the named constants fails this test even though the tests
  // that use the names still pass. Bounds and defaults are compared exactly, without a tolerance.
  const std::vector<SampleRow> samples = {
      {"eq1.on", "on", "EQ 1", K::Toggle, 0, 1, 1, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"eq1.channel", "channel", "EQ 1", K::Choice, 0, 2, 0, "", L::Linear, D::Choice, 0, 3, 0x20, 3,
       {"Stereo", "Mid", "Side"}},
      {"eq1.out.gain", "output gain", "EQ 1", K::Continuous, -18, 18, 0, "", L::Linear, D::DecibelSigned, 1, 0, 0, 2,
       {}},
      {"eq1.band1.type", "type", "EQ 1 Band 1", K::Choice, 0, 7, 0, "", L::Linear, D::Choice, 0, 8, 0x20, 3,
       {"Bell", "Low Cut", "High Cut", "Low Shelf", "High Shelf", "Notch", "Band Pass", "All Pass"}},
      {"eq2.band8.on", "on", "EQ 2 Band 8", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"eq1.band3.q", "Q", "EQ 1 Band 3", K::Continuous, 0.1, 18, 1, "", L::Log, D::Number, 2, 0, 0, 1, {}},
      {"eq1.band4.attack", "attack", "EQ 1 Band 4", K::Continuous, 0.0001, 1, 0.01, "", L::Log, D::Time, 1, 0,
       0, 1, {}},
      {"eq1.band8.release", "release", "EQ 1 Band 8", K::Continuous, 0.01, 3, 0.25, "", L::Log, D::Time, 0, 0,
       0, 1, {}},
      {"comp2.detect", "detector", "Compressor 2", K::Choice, 0, 1, 0, "", L::Linear, D::Choice, 0, 2, 0x20, 3,
       {"Peak", "RMS"}},
      {"comp1.ratio", "ratio", "Compressor 1", K::Continuous, 1, 20, 2, ":1", L::Log, D::Number, 1, 0, 0, 1,
       {}},
      {"comp1.makeup", "make-up gain", "Compressor 1", K::Continuous, -12, 24, 0, "", L::Linear, D::DecibelSigned, 1, 0,
       0, 2, {}},
      {"comp1.mix", "mix", "Compressor 1", K::Continuous, 0, 2, 1, "", L::Linear, D::Percent, 0, 0, 0, 2, {}},
      {"mb1.xover2.freq", "frequency", "Multiband 1 Crossover 2", K::Continuous, 20, 20000, 1200, "", L::Log,
       D::Frequency, 0, 0, 0, 1, {}},
      {"mb1.band4.release", "release", "Multiband 1 Band 4", K::Continuous, 0.01, 2.5, 0.12, "", L::Log,
       D::Time, 1, 0, 0, 1, {}},
      {"mb1.mix", "mix", "Multiband 1", K::Continuous, 0, 2, 1, "", L::Linear, D::Percent, 0, 0, 0, 2, {}},
      {"lim1.target", "loudness target", "Limiter 1", K::Choice, 0, 2, 1, "", L::Linear, D::Choice, 0, 3, 0x20, 3,
       {"-9 LUFS", "-14 LUFS", "-23 LUFS"}},
      {"lim1.ceiling", "ceiling", "Limiter 1", K::Continuous, -30, 0, -1, "dBTP", L::Linear, D::Number, 1, 0, 0, 2,
       {}},
      {"lim1.hold", "hold", "Limiter 1", K::Continuous, 0, 0.05, 0.005, "", L::Linear, D::Time, 1, 0, 0, 2, {}},
      {"sat1.band", "band", "Saturation 1", K::Choice, 0, 2, 1, "", L::Linear, D::Choice, 0, 3, 0x20, 3,
       {"1 Low", "2 Mid", "3 High"}},
      {"sat1.band.freq", "frequency", "Saturation 1 Band", K::Continuous, 400, 12000, 6000, "", L::Log,
       D::Frequency, 0, 0, 0, 1, {}},
      {"sat2.band3.output", "output gain", "Saturation 2 Band 3", K::Continuous, -18, 18, 0, "", L::Linear,
       D::DecibelSigned, 1, 0, 0, 2, {}},
      {"sat1.tape.speed", "speed", "Saturation 1 Tape", K::Continuous, 15, 30, 22.5, "ips", L::Linear, D::Number, 1, 0,
       0, 2, {}},
      {"sat1.tube.bias", "bias", "Saturation 1 Tube", K::Continuous, -1, 1, 0.3, "", L::Linear, D::PercentSigned, 0, 0,
       0, 2, {}},
      {"verb1.mode", "mode", "Reverb 1", K::Choice, 0, 2, 2, "", L::Linear, D::Choice, 0, 3, 0x20, 3,
       {"Plate", "Room", "Hall"}},
      {"verb1.decay", "decay", "Reverb 1", K::Continuous, 0.2, 12, 2.2, "", L::Log, D::Time, 2, 0, 0, 1, {}},
      {"verb1.predelay", "pre-delay", "Reverb 1", K::Continuous, 0, 0.25, 0.024, "", L::Linear, D::Time, 1, 0, 0, 2,
       {}},
      {"verb1.freeze", "freeze", "Reverb 1", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"verb2.rate5.gain", "gain", "Reverb 2 Decay band 5", K::Continuous, -6, 6, -2.5, "", L::Linear,
       D::DecibelSigned, 1, 0, 0, 2, {}},
      {"verb1.rate6.freq", "frequency", "Reverb 1 Decay band 6", K::Continuous, 40, 20000, 10000, "", L::Log,
       D::Frequency, 0, 0, 0, 1, {}},
      {"delay1.sync", "sync", "Delay 1", K::Choice, 0, 6, 3, "", L::Linear, D::Choice, 0, 7, 0x20, 3,
       {"Free", "1/4", "1/8", "1/8D", "1/16", "1/16D", "1/32"}},
      {"delay1.fb", "feedback", "Delay 1", K::Continuous, 0, 0.95, 0.5, "", L::Linear, D::Percent, 0, 0, 0, 2, {}},
      {"delay1.tap1.ratio", "ratio", "Delay 1 Tap 1", K::Continuous, 0.125, 4, 0.25, "", L::Log,
       D::Multiplier, 2, 0, 0, 1, {}},
      {"delay2.tap2.level", "level", "Delay 2 Tap 2", K::Continuous, 0, 1, 0.85, "", L::Linear, D::Percent, 0, 0, 0, 2,
       {}},
      {"delay1.drive.amount", "amount", "Delay 1 Drive", K::Continuous, 0, 1, 0.2, "", L::Linear, D::Percent, 0, 0, 0,
       2, {}},
      {"delay1.tone.hp", "high-pass", "Delay 1 Tone", K::Continuous, 20, 1000, 120, "", L::Log, D::Frequency, 0,
       0, 0, 1, {}},
      {"delay1.mod.rate", "rate", "Delay 1 Modulation", K::Continuous, 0.05, 10, 0.35, "", L::Log,
       D::FrequencyFixed, 2, 0, 0, 1, {}},
      {"delay2.duck", "duck", "Delay 2", K::Continuous, 0, 1, 0, "", L::Linear, D::Percent, 0, 0, 0, 2, {}},
      {"delay2.freeze", "freeze", "Delay 2", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"dist2.mode", "mode", "Distortion 2", K::Choice, 0, 3, 0, "", L::Linear, D::Choice, 0, 4, 0x20, 3,
       {"Soft", "Hard", "Fold", "Rectify"}},
      {"dist1.drive", "drive", "Distortion 1", K::Continuous, 0, 36, 12, "", L::Linear, D::DecibelSigned, 1, 0, 0, 2,
       {}},
      {"lofi1.bits", "bits", "Lo-fi 1", K::Continuous, 1, 24, 12, "bits", L::Linear, D::Count, 0, 0, 0, 0, {}},
      {"lofi1.rate", "sample rate", "Lo-fi 1", K::Continuous, 200, 48000, 12000, "", L::Log, D::Frequency, 0,
       0, 0, 1, {}},
      {"chor1.voices", "voices", "Chorus 1", K::Continuous, 1, 4, 2, "voices", L::Linear, D::Count, 0, 0, 0, 0, {}},
      {"ens1.voices", "voices", "Ensemble 1", K::Continuous, 2, 6, 3, "voices", L::Linear, D::Count, 0, 0, 0, 0, {}},
      {"ens1.detune", "detune", "Ensemble 1", K::Continuous, 0, 1, 0.35, "", L::Linear, D::Percent, 0, 0, 0, 2, {}},
      {"phas1.poles", "poles", "Phaser 1", K::Continuous, 2, 12, 6, "poles", L::Linear, D::Count, 0, 0, 0, 0, {}},
      {"phas1.fb", "feedback", "Phaser 1", K::Continuous, -0.95, 0.95, 0.3, "", L::Linear, D::PercentSigned, 0, 0, 0,
       2, {}},
      {"flng1.rate", "rate", "Flanger 1", K::Continuous, 0.05, 10, 0.2, "", L::Log, D::FrequencyFixed, 2, 0, 0,
       1, {}},
      {"shift1.on", "on", "Frequency shifter 1", K::Toggle, 0, 1, 1, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"shift1.freq", "shift", "Frequency shifter 1", K::Continuous, -2000, 2000, 5, "", L::Linear, D::FrequencySigned,
       2, 0, 0, 2, {}},
      {"filt2.type", "type", "Filter 2", K::Choice, 0, 63, 4, "", L::Linear, D::Choice, 0, 64, 0x20, 3,
       {"Ladder", "Cascade", "Diode", "Sallen-Key", "Morph SVF", "OTA", "Low-pass", "High-pass", "Band-pass", "Notch",
        "Peak", "All-pass", "Comb", "Formant", "Phaser", "Flanger", "Drawn", "Resonator"}},
      {"filt1.cut", "cutoff", "Filter 1", K::Continuous, 20, 20000, 2000, "", L::Log, D::Frequency, 0, 0, 0, 1,
       {}},
      {"conv1.pre", "pre-delay", "Convolve 1", K::Continuous, 0, 0.25, 0, "", L::Linear, D::Time, 0, 0, 0, 2, {}},
      {"conv1.len", "length", "Convolve 1", K::Continuous, 0.01, 2, 2, "", L::Log, D::Time, 0, 0, 0, 1, {}},
      {"util1.gain", "gain", "Utility 1", K::Continuous, -144, 12, 0, "", L::Decibel, D::Decibel, 1, 0, 0x04, 2, {}},
      {"util2.gain", "gain", "Utility 2", K::Continuous, -144, 12, 0, "", L::Decibel, D::Decibel, 1, 0, 0x04, 2, {}},
      {"util1.pan", "pan", "Utility 1", K::Continuous, -1, 1, 0, "", L::Linear, D::PercentSigned, 0, 0, 0, 2, {}},
      {"util2.mono", "mono below", "Utility 2", K::Continuous, 20, 500, 0, "", L::LogOff, D::FrequencyOrOff,
       0, 0, 0, 1, {}},
  };
  for (const SampleRow& s : samples) {
    SCOPED_TRACE(s.key);
    const ParamRow* row = find_row(s.key);
    // Ends the whole test, not just this sample, so the samples after a missing key go unchecked
    // until that key is found again.
    ASSERT_NE(row, nullptr);
    // Uses the field check rather than expect_row, which also demands empty help and try text; the
    // shared unit rows already carry their help.
    testing::expect_row_fields(*row, s);
  }
}

// Checks defaults that differ from one numbered sub-part to the next, where a shifted or swapped
// list would still give values inside the range.
TEST(EffectUnitRows, DefaultListsRunAcrossTheNumberedSubParts) {
  const struct {
    std::string_view key_format;  // '#' is the sub-part number
    std::vector<double> defaults;
  } lists[] = {
      {"mb1.xover#.freq", {120, 1200, 6000}},
      {"verb1.rate#.freq", {100, 250, 630, 1600, 4000, 10000}},
      {"verb2.rate#.gain", {1, 0.5, 0, -1, -2.5, -4}},
      {"delay2.tap#.ratio", {0.25, 0.5, 1, 1.5, 2, 3}},
      {"delay1.tap#.level", {0.6, 0.85, 0.7, 0.45, 0.3, 0.2}},
  };
  for (const auto& list : lists) {
    // Sub-parts are numbered from 1 and the list from 0. For "verb2.rate#.gain" with n = 5 the key
    // becomes verb2.rate5.gain and the expected default is defaults[4], which is -2.5.
    for (std::size_t n = 1; n <= list.defaults.size(); ++n) {
      std::string key(list.key_format);
      // Each format needs a '#': without one, find returns npos and replace throws
      // std::out_of_range.
      key.replace(key.find('#'), 1, std::to_string(n));
      const ParamRow* row = find_row(key);
      ASSERT_NE(row, nullptr) << key;
      EXPECT_EQ(row->default_value, list.defaults[n - 1]) << key;
    }
  }
}

// The units' own switches start on, the EQ band switches and freezes off;
// every switch is left alone by the randomiser and the dice.
TEST(EffectUnitRows, SwitchDefaults) {
  // Counts only the switches named exactly "on" after the unit id, for the comparison with the
  // number of slots at the end.
  std::size_t unit_switches = 0;
  for (const ParamRow& row : unit_rows()) {
    if (row.kind != RowKind::Toggle) continue;
    SCOPED_TRACE(row.key);
    // Compares the whole flag word, so an extra flag on a switch fails just as a missing one does.
    EXPECT_EQ(row.flags, param_flags::kToggleRow | param_flags::kNoVariation);
    const std::string_view key = row.key;
    // Drops the unit id up to the first dot only: eq1.on becomes "on", while eq2.band8.on becomes
    // "band8.on" and is therefore not taken for a unit's own switch.
    const std::string_view name = key.substr(key.find('.') + 1);
    if (name == "on") {
      EXPECT_EQ(row.default_value, 1.0);
      ++unit_switches;
    } else {
      // A switch with any other name fails here, so a new kind of switch has to be given its
      // expected default in this test.
      EXPECT_TRUE(name == "freeze" || (name.starts_with("band") && name.ends_with(".on")));
      EXPECT_EQ(row.default_value, 0.0);
    }
  }
  // Catches a unit that lost its switch, which the loop alone would pass over because it looks
  // only at rows that exist.
  EXPECT_EQ(unit_switches, kUnitSlotIds.size());
}

// What the rest of the table relies on: clampable ranges, choice rows whose
// labels fit their positions, and blend 0 only on rows that move in steps.
TEST(EffectUnitRows, EveryRowKeepsTheTableInvariants) {
  for (const ParamRow& row : unit_rows()) {
    SCOPED_TRACE(row.key);
    EXPECT_FALSE(row.group.empty());
    switch (row.kind) {
      case RowKind::Toggle:
        EXPECT_EQ(row.min, 0.0);
        EXPECT_EQ(row.max, 1.0);
        EXPECT_EQ(row.blend, 0);
        EXPECT_EQ(row.display, ValueDisplay::Toggle);
        break;
      case RowKind::Choice:
        EXPECT_EQ(row.min, 0.0);
        // Positions count from 0, so 3 positions give a max of 2. Subtracting 1.0 makes this a
        // comparison of doubles, like max itself.
        EXPECT_EQ(row.max, row.positions - 1.0);
        // Fewer labels than positions are allowed: filt2.type has 64 positions and names only the
        // first 18. More labels than positions would leave some that no value can reach.
        EXPECT_LE(row.choices.size(), row.positions);
        EXPECT_FALSE(row.choices.empty());
        EXPECT_EQ(row.flags, param_flags::kChoiceRow);
        EXPECT_EQ(row.blend, 3);
        EXPECT_EQ(row.display, ValueDisplay::Choice);
        break;
      case RowKind::Continuous:
        EXPECT_LT(row.min, row.max);
        // LogOff rows may have a default outside their range: util2.mono runs from 20 to 500 and
        // defaults to 0, which its display can show as off.
        if (row.law != ParamLaw::LogOff) {
          EXPECT_GE(row.default_value, row.min);
          EXPECT_LE(row.default_value, row.max);
        }
        // A logarithmic scale has no finite value at zero, so the lower bound has to be above it,
        // for LogOff rows too.
        if (row.law == ParamLaw::Log || row.law == ParamLaw::LogOff) {
          EXPECT_GT(row.min, 0.0);
        }
        // Count rows such as chor1.voices take whole steps, hence blend 0, and they must name what
        // they count.
        if (row.display == ValueDisplay::Count) {
          EXPECT_EQ(row.blend, 0);
          EXPECT_FALSE(row.unit.empty());
        } else {
          // Depends on the numeric values of ParamLaw: odd laws expect blend 1, even ones 2. The
          // samples want 1 for Log and LogOff and 2 for Linear and Decibel, so inserting or
          // reordering enumerators can break this check without any row having changed.
          EXPECT_EQ(row.blend, static_cast<int>(row.law) % 2 == 1 ? 1 : 2);
        }
        break;
    }
  }
}

// A second unit of a kind is the first under another id: the racks bind
// either one with the same code.
TEST(EffectUnitRows, SecondInstanceRepeatsTheFirst) {
  // The titles are listed beside the ids because group names are built from them: a row of eq1 is
  // grouped under "EQ 1", or under "EQ 1" followed by a sub-part.
  const struct {
    std::string_view first, second, first_title, second_title;
  } pairs[] = {
      {"eq1", "eq2", "EQ 1", "EQ 2"},
      {"comp1", "comp2", "Compressor 1", "Compressor 2"},
      {"sat1", "sat2", "Saturation 1", "Saturation 2"},
      {"verb1", "verb2", "Reverb 1", "Reverb 2"},
      {"delay1", "delay2", "Delay 1", "Delay 2"},
      {"dist1", "dist2", "Distortion 1", "Distortion 2"},
      {"filt1", "filt2", "Filter 1", "Filter 2"},
      {"util1", "util2", "Utility 1", "Utility 2"},
  };
  const auto& rows = unit_rows();
  const auto index = row_index();
  for (const auto& pair : pairs) {
    // Each block opens with its switch, as the first test checks, so the two positions mark the
    // block starts and equal offsets from them should be matching rows. at throws if a switch is
    // missing.
    const std::size_t a = index.at(std::string(pair.first) + ".on");
    const std::size_t b = index.at(std::string(pair.second) + ".on");
    // The bounds test comes first so that rows[a + i] is never read past the end. The loop stops
    // at the end of the first unit's block; that the second is no longer is covered by the block
    // counts in the first test.
    for (std::size_t i = 0; a + i < rows.size() && rows[a + i].key.starts_with(std::string(pair.first) + "."); ++i) {
      const ParamRow& one = rows[a + i];
      ASSERT_LT(b + i, rows.size());
      const ParamRow& two = rows[b + i];
      SCOPED_TRACE(one.key);
      // Swaps the id and keeps the rest: eq1.band3.q must pair with eq2.band3.q. The group on the
      // next line works the same way, from "EQ 1 Band 3" to "EQ 2 Band 3".
      EXPECT_EQ(two.key, std::string(pair.second) + one.key.substr(pair.first.size()));
      EXPECT_EQ(two.group, std::string(pair.second_title) + one.group.substr(pair.first_title.size()));
      EXPECT_EQ(two.label, one.label);
      EXPECT_EQ(two.kind, one.kind);
      EXPECT_EQ(two.min, one.min);
      EXPECT_EQ(two.max, one.max);
      EXPECT_EQ(two.default_value, one.default_value);
      EXPECT_EQ(two.unit, one.unit);
      EXPECT_EQ(two.law, one.law);
      EXPECT_EQ(two.display, one.display);
      EXPECT_EQ(two.digits, one.digits);
      EXPECT_EQ(two.positions, one.positions);
      EXPECT_EQ(two.flags, one.flags);
      EXPECT_EQ(two.blend, one.blend);
      EXPECT_EQ(two.choices, one.choices);
      EXPECT_EQ(two.help, one.help);
      EXPECT_EQ(two.try_text, one.try_text);
    }
  }
}

// Holds each multiband band to the compressor's own rows instead of to literal numbers, so
// changing a shared control in one place but not the other fails here.
TEST(EffectUnitRows, MultibandBandsUseTheCompressorCore) {
  const std::string_view core[] = {"threshold", "ratio", "knee", "attack", "release", "makeup"};
  for (int band = 1; band <= 4; ++band) {
    for (const std::string_view name : core) {
      const std::string key = "mb1.band" + std::to_string(band) + "." + std::string(name);
      SCOPED_TRACE(key);
      const ParamRow* row = find_row(key);
      // Every band is compared with comp1. Only the group may differ among the fields checked
      // below, since it names the band.
      const ParamRow* comp = find_row("comp1." + std::string(name));
      ASSERT_NE(row, nullptr);
      ASSERT_NE(comp, nullptr);
      EXPECT_EQ(row->group, "Multiband 1 Band " + std::to_string(band));
      EXPECT_EQ(row->label, comp->label);
      EXPECT_EQ(row->min, comp->min);
      EXPECT_EQ(row->max, comp->max);
      EXPECT_EQ(row->default_value, comp->default_value);
      EXPECT_EQ(row->unit, comp->unit);
      EXPECT_EQ(row->law, comp->law);
      EXPECT_EQ(row->display, comp->display);
      EXPECT_EQ(row->digits, comp->digits);
    }
  }
}

// The unit help file covers every kind's rows, so no unit row is left
// without its sentence; one line serves both instances and every band.
TEST(EffectUnitRows, RowsCarryTheUnitHelpOfTheirKind) {
  for (const ParamRow& row : unit_rows()) EXPECT_FALSE(row.help.empty()) << row.key;

  const ParamRow* tap = find_row("delay1.tap3.ratio");
  ASSERT_NE(tap, nullptr);
  // The sentence states the row's range in words, so changing the range of 0.125 to 4 means
  // changing the help line and this text with it.
  EXPECT_EQ(tap->help, "Where this tap reads along the loop, x0.125 to x4.00 of the time.");
  EXPECT_EQ(tap->try_text, "Set taps to x0.50, x1.00 and x1.50 for a swing.");

  const ParamRow* gain = find_row("util2.gain");
  ASSERT_NE(gain, nullptr);
  // The row's lower bound is -144, which the help describes as minus infinity; the upper bound of
  // 12 appears as +12.0 dB.
  EXPECT_EQ(gain->help, "Level of the sound, minus infinity to +12.0 dB; 0.0 dB leaves it alone.");
  EXPECT_EQ(gain->try_text, "Route an envelope to it for a volume swell.");

  // Looked up by the key without its numbers. The row verb2.rate5.gain must carry the same text,
  // which shows that the unit and band numbers play no part in choosing the line.
  const auto verb_gain = unit_help("verb.rate.gain");
  ASSERT_TRUE(verb_gain.has_value());
  const ParamRow* band = find_row("verb2.rate5.gain");
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->help, verb_gain->sentence);
  EXPECT_EQ(band->try_text, verb_gain->try_text);
}

// An id is a known kind followed directly by a decimal instance number. The parser is not limited
// to existing slots: eq12 is accepted although no slot has that id.
TEST(ParseUnitId, SplitsKindAndInstance) {
  const struct {
    std::string_view id;
    std::string_view kind, title;
    std::uint32_t instance;
  } good[] = {
      {"shift1", "shift", "Frequency shifter", 1},
      {"verb2", "verb", "Reverb", 2},
      {"lofi1", "lofi", "Lo-fi", 1},
      {"eq12", "eq", "EQ", 12},
  };
  for (const auto& c : good) {
    const auto unit = parse_unit_id(c.id);
    ASSERT_TRUE(unit.has_value()) << c.id;
    EXPECT_EQ(unit->kind, c.kind);
    EXPECT_EQ(unit->title, c.title);
    EXPECT_EQ(unit->instance, c.instance);
  }
  // In order: no number, no kind, empty, unknown kind, trailing letter, wrong case, shortened
  // kind, a space inside, and a number above 4294967295, the most a 32-bit instance can hold.
  for (const std::string_view id : {"shift", "12", "", "fuzz1", "eq1a", "Eq1", "e1", "eq 1", "eq99999999999"}) {
    EXPECT_FALSE(parse_unit_id(id).has_value()) << id;
  }
  // Ties the slot list to the parser: a slot of a new kind fails here until parse_unit_id knows
  // that kind.
  for (const std::string_view id : kUnitSlotIds) EXPECT_TRUE(parse_unit_id(id).has_value()) << id;
}

}  // namespace
}  // namespace pellam
