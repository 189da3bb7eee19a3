/*
 * Pins the 251 Sound-wide rows that build_sound_wide_rows pushes. They are built once into a
 * shared builder that no test changes, and are then checked from several sides: the count and the
 * builder's closing state, the key at each index, the full settings of sample rows, the rules
 * every row keeps, and the make-up of the four racks. A row's index is its bank slot, so inserting
 * or moving a row shifts all rows behind it, and the order test is the one that shows it.
 */
#include "engine/pellam/pellam-params/sound_rows.h"

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/tests/expected_row.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {
namespace {

using K = RowKind;
using L = ParamLaw;
using D = ValueDisplay;

using testing::expect_row;
using testing::ExpectedRow;
using testing::find_row;

// These 26 labels cover values 0 to 25 of a rack slot, which has 32 positions. "Empty" has to stay
// first, as it is the default value 0.
const std::vector<std::string_view> kSlotLabels = {
    "Empty",        "EQ 1",         "EQ 2",       "Compressor 1", "Compressor 2", "Multiband 1", "Limiter 1",
    "Saturation 1", "Saturation 2", "Reverb 1",   "Reverb 2",     "Delay 1",      "Delay 2",     "Distortion 1",
    "Distortion 2", "Lo-fi 1",      "Chorus 1",   "Ensemble 1",   "Phaser 1",     "Flanger 1",   "Frequency shifter 1",
    "Filter 1",     "Filter 2",     "Convolve 1", "Utility 1",    "Utility 2",
};

// Built once: every test reads the same rows, as the table's readers do.
const RowBuilder& built() {
  // A static local is initialised on the first call, even if several threads arrive at once, and
  // lives until the program ends. That keeps the references and pointers handed out by rows() and
  // find() valid in every test.
  static const RowBuilder builder = [] {
    RowBuilder fresh;
    build_sound_wide_rows(fresh);
    return fresh;
  }();
  return builder;
}

const std::vector<ParamRow>& rows() { return built().rows; }

// Scans from the front and returns the first match, or null when no row has the key. The key must
// be whole, with nothing added or cut.
const ParamRow* find(std::string_view key) {
  for (const ParamRow& row : rows()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

TEST(SoundWideRows, Pushes251RowsAndEndsInTheMasterRack) {
  // The literal is checked as well as the constant below, so changing the builder and
  // kSoundWideRowCount together still fails here.
  EXPECT_EQ(rows().size(), 251u);
  EXPECT_EQ(rows().size(), kSoundWideRowCount);
  // The builder is left in its last section and in the scope without a layer prefix; both are what
  // later pushes into the same builder would start from.
  EXPECT_EQ(built().section, "Master rack");
  EXPECT_EQ(built().scope, kScopeSound);
}

TEST(SoundWideRows, OrderFixesEverySlot) {
  // Fatal, as the checks below index the rows directly.
  ASSERT_EQ(rows().size(), kSoundWideRowCount);
  // The first and last row of each block. Two zone rows come first, so the modulation sources
  // start at 2 and take 136 rows up to 137: envelopes 2 to 21, LFOs 22 to 101, randoms 102 to 121,
  // combiners 122 to 137. The 64 route depths follow from 138.
  const std::pair<std::size_t, std::string_view> anchors[] = {
      {0, "zone.mode"},     {1, "zone.xfade"},     {2, "env.1.a"},       {21, "env.4.curve"},
      {22, "lfo.1.rate"},   {101, "lfo.8.smooth"}, {102, "rnd.1.type"},  {121, "rnd.4.smooth"},
      {122, "cmb.1.op"},    {137, "cmb.4.srcb"},   {138, "mod.1.amount"}, {201, "mod.64.amount"},
  };
  for (const auto& [index, key] : anchors) {
    EXPECT_EQ(rows()[index].key, key) << "row " << index;
  }
  for (int n = 1; n <= 64; ++n) {
    // Routes count from 1, so route 1 is row 138 and route 64 is row 201.
    const ParamRow& row = rows()[137 + static_cast<std::size_t>(n)];
    EXPECT_EQ(row.key, "mod." + std::to_string(n) + ".amount");
    EXPECT_EQ(row.group, "Route " + std::to_string(n));
  }
  // Everything after the route depths, row 202 onwards.
  const std::vector<std::string_view> tail = {
      "mac.m1",     "mac.m2",     "mac.m3",    "mac.m4",     "mac.m5",      "mac.m6",     "mac.m7",
      "mac.m8",     "qc.tone",    "qc.length", "qc.motion",  "qc.space",    "xy.x",       "xy.y",
      "xy.mode",    "vox.mode",   "vox.count", "vox.steal",  "vox.prio",    "vox.glide",  "vox.gcurve",
      "vox.gmode",  "vox.bend",   "vox.mpe",   "vox.mpebend", "tun.a4",     "key.root",   "key.scale",
      "key.snap",   "out.vol",    "out.quality", "out.bounce", "fxa.on",    "fxa.slot1",  "fxa.slot2",
      "fxa.slot3",  "fxb.on",     "fxb.slot1", "fxb.slot2",  "fxb.slot3",   "fxx.on",     "fxx.ret",
      "fxx.slot1",  "fxx.slot2",  "fxx.slot3", "fxm.on",     "fxm.slot1",   "fxm.slot2",  "fxm.slot3",
  };
  // 202 + 49 = 251. Being fatal, it also keeps the loop below from running past the rows when the
  // list grows.
  ASSERT_EQ(202 + tail.size(), rows().size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    EXPECT_EQ(rows()[202 + i].key, tail[i]) << "row " << 202 + i;
  }
  // These slots follow from the list, for example 202 + 25 = 227 for tun.a4, and are repeated as
  // plain numbers so that editing the list alone cannot move them.
  EXPECT_EQ(rows()[227].key, "tun.a4");
  EXPECT_EQ(rows()[243].key, "fxx.ret");
  EXPECT_EQ(rows()[250].key, "fxm.slot3");
}

TEST(SoundWideRows, SampleRowsCarryTheirSettings) {
  // Defaults are worth a look where they are not the minimum. qc.length runs from 0.25 to 4 on a
  // log law with default 1, the middle of that scale, since 0.25 x 4 = 1. vox.glide defaults to 0,
  // below its minimum of 0.001, which its LogOff law permits. The rack slots run to 31 although
  // their label list ends at 25.
  const std::vector<ExpectedRow> cases = {
      {"zone.mode", "layer mode", "Layers", K::Choice, 0, 4, 0, "", L::Linear, D::Choice, 0, 5, 0x39, 0,
       {"Stack", "Split", "Velocity", "Crossfade", "Cycle"}},
      {"zone.xfade", "crossfade", "Layers", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"mod.37.amount", "depth", "Route 37", K::Continuous, -1, 1, 0, "%", L::Linear, D::PercentSigned, 0, 0, 0x00, 2,
       {}},
      {"mac.m5", "macro 5", "Macros", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"qc.tone", "Tone", "Quick controls", K::Continuous, -1, 1, 0, "%", L::Linear, D::PercentSigned, 0, 0, 0x10, 2,
       {}},
      {"qc.length", "Length", "Quick controls", K::Continuous, 0.25, 4, 1, "x", L::Log, D::Multiplier, 2, 0,
       0x10, 1, {}},
      {"qc.motion", "Motion", "Quick controls", K::Continuous, -1, 1, 0, "%", L::Linear, D::PercentSigned, 0, 0, 0x10,
       2, {}},
      {"qc.space", "Space", "Quick controls", K::Continuous, 0, 2, 1, "%", L::Linear, D::Percent, 0, 0, 0x10, 2, {}},
      {"xy.x", "X", "XY pad", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"xy.y", "Y", "XY pad", K::Continuous, 0, 1, 0.5, "%", L::Linear, D::Percent, 0, 0, 0x00, 2, {}},
      {"xy.mode", "mode", "XY pad", K::Choice, 0, 1, 0, "", L::Linear, D::Choice, 0, 2, 0x20, 3, {"Control", "Morph"}},
      {"vox.mode", "voice mode", "Voices", K::Choice, 0, 2, 0, "", L::Linear, D::Choice, 0, 3, 0x38, 3,
       {"Pellam", "Mono", "Legato"}},
      {"vox.count", "polyphony", "Voices", K::Continuous, 1, 32, 16, "notes", L::Linear, D::Count, 0, 0, 0x18, 0, {}},
      {"vox.steal", "steal", "Voices", K::Choice, 0, 3, 0, "", L::Linear, D::Choice, 0, 4, 0x38, 3,
       {"Oldest", "Quietest", "Lowest", "Highest"}},
      {"vox.prio", "note priority", "Voices", K::Choice, 0, 2, 0, "", L::Linear, D::Choice, 0, 3, 0x38, 3,
       {"Last", "Lowest", "Highest"}},
      {"vox.glide", "glide time", "Voices", K::Continuous, 0.001, 10, 0, "s", L::LogOff, D::Time, 0, 0, 0x10,
       1, {}},
      {"vox.gcurve", "glide curve", "Voices", K::Choice, 0, 2, 1, "", L::Linear, D::Choice, 0, 3, 0x38, 3,
       {"Linear", "Exponential", "Glissando"}},
      {"vox.gmode", "glide mode", "Voices", K::Choice, 0, 1, 0, "", L::Linear, D::Choice, 0, 2, 0x38, 3,
       {"Always", "Legato only"}},
      {"vox.bend", "bend range", "Voices", K::Continuous, 0, 24, 2, "st", L::Linear, D::Semitones, 0, 0, 0x18, 2, {}},
      {"vox.mpe", "MPE", "Voices", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x58, 0, {}},
      {"vox.mpebend", "MPE bend range", "Voices", K::Continuous, 0, 96, 48, "st", L::Linear, D::Semitones, 0, 0, 0x18,
       2, {}},
      {"tun.a4", "concert pitch", "Tuning", K::Continuous, 415, 466, 440, "Hz", L::Log, D::FrequencyFixed, 1, 0,
       0x18, 1, {}},
      {"key.root", "key", "Key and Scale", K::Choice, 0, 11, 0, "", L::Linear, D::Choice, 0, 12, 0x38, 3,
       {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}},
      {"key.scale", "scale", "Key and Scale", K::Choice, 0, 17, 0, "", L::Linear, D::Choice, 0, 18, 0x38, 3,
       {"Off", "Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor (Aeolian)", "Locrian", "Harmonic minor",
        "Melodic minor", "Major pentatonic", "Minor pentatonic", "Blues", "Whole tone", "Diminished",
        "Phrygian dominant", "Hungarian minor", "Custom"}},
      {"key.snap", "pitch snap", "Key and Scale", K::Toggle, 0, 1, 0, "", L::Linear, D::Toggle, 0, 0, 0x58, 0, {}},
      {"out.vol", "volume", "Output", K::Continuous, -144, 6, 0, "dB", L::Decibel, D::Decibel, 1, 0, 0x10, 2, {}},
      {"out.quality", "quality", "Output", K::Choice, 0, 2, 1, "", L::Linear, D::Choice, 0, 3, 0xb9, 0,
       {"Draft", "Standard", "Render"}},
      {"out.bounce", "bounce with", "Output", K::Choice, 0, 1, 0, "", L::Linear, D::Choice, 0, 2, 0xb9, 0,
       {"Render", "Same"}},
      {"fxa.on", "on", "Layer A rack", K::Toggle, 0, 1, 1, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"fxb.slot2", "slot 2", "Layer B rack", K::Choice, 0, 31, 0, "", L::Linear, D::Choice, 0, 32, 0x29, 0,
       kSlotLabels},
      {"fxx.on", "on", "Aux rack", K::Toggle, 0, 1, 1, "", L::Linear, D::Toggle, 0, 0, 0x50, 0, {}},
      {"fxx.ret", "return", "Aux rack", K::Continuous, -144, 6, 0, "dB", L::Decibel, D::Decibel, 1, 0, 0x04, 2, {}},
      {"fxx.slot1", "slot 1", "Aux rack", K::Choice, 0, 31, 0, "", L::Linear, D::Choice, 0, 32, 0x29, 0, kSlotLabels},
      {"fxm.slot3", "slot 3", "Master rack", K::Choice, 0, 31, 0, "", L::Linear, D::Choice, 0, 32, 0x29, 0,
       kSlotLabels},
  };
  for (const ExpectedRow& want : cases) {
    const ParamRow* row = find(want.key);
    // Ends the test and names the key when the row is missing, before the pointer is used.
    ASSERT_NE(row, nullptr) << want.key;
    expect_row(*row, want);
  }
}

// What readers of the table assume of every row, whichever builder made it.
TEST(SoundWideRows, EveryRowKeepsTheTableInvariants) {
  std::set<std::string> keys;
  for (const ParamRow& row : rows()) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
    // None of these keys may carry a layer prefix, or it would be taken for a row of layer A or B.
    EXPECT_EQ(split_layer_key(row.key).first, kScopeSound);
    EXPECT_FALSE(row.group.empty());
    // The builder leaves help empty for these rows. The finished table does have help for
    // fxa.slot2 and tun.a4, so it is attached after this step.
    EXPECT_TRUE(row.help.empty());
    switch (row.kind) {
      case RowKind::Choice:
        EXPECT_EQ(row.min, 0.0);
        // Positions count from 0: a maximum of 31 goes with 32 positions, and one of 4 with 5.
        EXPECT_EQ(row.max + 1.0, static_cast<double>(row.positions));
        EXPECT_LE(row.choices.size(), row.positions);
        // Stricter than the view, which accepts a choice row without labels and counts 0 for it.
        EXPECT_FALSE(row.choices.empty());
        EXPECT_EQ(row.display, ValueDisplay::Choice);
        EXPECT_TRUE(row.flags & param_flags::kChoiceRow);
        // The kind and the two flags say the same thing twice, so a reader may go by either. Each
        // kind therefore checks that its own flag is set and the other one is clear.
        EXPECT_FALSE(row.flags & param_flags::kToggleRow);
        break;
      case RowKind::Toggle:
        EXPECT_EQ(row.min, 0.0);
        EXPECT_EQ(row.max, 1.0);
        // A toggle has two states but 0 positions, because positions are counted for choice rows
        // alone.
        EXPECT_EQ(row.positions, 0);
        EXPECT_TRUE(row.choices.empty());
        EXPECT_EQ(row.display, ValueDisplay::Toggle);
        EXPECT_TRUE(row.flags & param_flags::kToggleRow);
        EXPECT_FALSE(row.flags & param_flags::kChoiceRow);
        break;
      case RowKind::Continuous:
        EXPECT_LE(row.min, row.max);
        EXPECT_EQ(row.positions, 0);
        EXPECT_TRUE(row.choices.empty());
        // Masks both flags at once; a continuous row may have neither.
        EXPECT_FALSE(row.flags & (param_flags::kChoiceRow | param_flags::kToggleRow));
        // A fresh Sound must start in range; a log-with-off row may start off.
        if (!(row.law == ParamLaw::LogOff && row.default_value == 0.0)) {
          // The exception above needs both the LogOff law and a default of exactly 0, as vox.glide
          // has. A LogOff row with a minimum of 0.001 and a default of 0.0005 would still fail
          // here.
          EXPECT_GE(row.default_value, row.min);
          EXPECT_LE(row.default_value, row.max);
        }
        // Blend 0 is accepted under any law, as on vox.count. Otherwise the value has to follow
        // the law: 1 for Log and LogOff, 2 for the rest, such as Linear and Decibel.
        if (row.blend != 0) {
          const bool log_law = row.law == ParamLaw::Log || row.law == ParamLaw::LogOff;
          EXPECT_EQ(row.blend, log_law ? 1 : 2);
        }
        break;
    }
    // Choices and toggles have no off value outside their range, so their defaults are checked
    // without an exception.
    if (row.kind != RowKind::Continuous) {
      EXPECT_GE(row.default_value, row.min);
      EXPECT_LE(row.default_value, row.max);
    }
  }
}

TEST(SoundWideRows, OnlyTheQualityRowsBelongToTheProject) {
  std::vector<std::string> project_rows;
  for (const ParamRow& row : rows()) {
    if (row.flags & param_flags::kProject) project_rows.push_back(row.key);
  }
  // Comparing whole vectors checks the order too, and fails as much on an extra project row as on
  // a missing one.
  EXPECT_EQ(project_rows, (std::vector<std::string>{"out.quality", "out.bounce"}));
}

// The racks close the block with 4 + 4 + 5 + 4 = 17 rows, 234 to 250. The aux rack has one more
// than the others.
TEST(SoundWideRows, EachRackHasOnSwitchAndThreeSlotsAndOnlyAuxHasAReturn) {
  const std::pair<std::string_view, std::string_view> racks[] = {
      {"fxa", "Layer A rack"}, {"fxb", "Layer B rack"}, {"fxx", "Aux rack"}, {"fxm", "Master rack"}};
  for (const auto& [id, title] : racks) {
    SCOPED_TRACE(std::string(id));
    const std::string prefix(id);
    std::vector<std::string> keys;
    for (const ParamRow& row : rows()) {
      // The dot belongs to the prefix, so a longer id that starts with the same letters would not
      // be counted in.
      if (row.key.starts_with(prefix + ".")) {
        keys.push_back(row.key);
        EXPECT_EQ(row.group, title);
      }
    }
    std::vector<std::string> want = {prefix + ".on"};
    // Pushed between the switch and the slots because the comparison below goes by order, and the
    // return sits at 243, right after fxx.on.
    if (id == "fxx") want.push_back("fxx.ret");
    for (const char* slot : {".slot1", ".slot2", ".slot3"}) want.push_back(prefix + slot);
    EXPECT_EQ(keys, want);
  }
}

}  // namespace
}  // namespace pellam
