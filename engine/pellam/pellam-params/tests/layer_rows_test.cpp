/*
 * Runs build_layer_rows for both layers and compares the result with a second, hand-written
 * description of the table. The fixture pushes one sound-wide row, builds layer A, keeps a copy,
 * then builds layer B in the same RowBuilder, so the tests read one finished list split at fixed
 * offsets. One test pins the whole key and section order and another the fields of sampled rows.
 * The others carry those values to the remaining rows, by comparing layer B with layer A and
 * numbered sections with their first instance, and by rules for each row kind.
 */
#include "engine/pellam/pellam-params/layer_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {
namespace {

using enum ValueDisplay;
using param_flags::kChoiceRow;
using param_flags::kNoVariation;
using param_flags::kToggleRow;

// Decibel is an enumerator of both ParamLaw and ValueDisplay, and `using enum` above gives the
// bare name to the display. The laws therefore go by these constants: in the sample table,
// `kDecibel, Decibel` is the law followed by the display.
constexpr ParamLaw kLinear = ParamLaw::Linear;
constexpr ParamLaw kLog = ParamLaw::Log;
constexpr ParamLaw kDecibel = ParamLaw::Decibel;
constexpr ParamLaw kLogOff = ParamLaw::LogOff;

// One sound-wide row ahead of the two layer runs, as in the assembled table,
// so that a pass which cleared or overwrote earlier rows shows.
class LayerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_.section = "Layers";
    push_param_row(builder_, make_param_row("zone.mode", "layer mode", RowKind::Choice, Choice));
    // The scope decides which prefix and group letter the next pass writes. A pass leaves it at
    // kScopeSound, so it has to be set again before layer B.
    builder_.scope = kScopeLayerA;
    build_layer_rows(builder_);
    // Copied between the passes because the second one changes the same builder; the scope,
    // section and row count left by the first pass can then still be checked.
    after_a_ = builder_;
    builder_.scope = kScopeLayerB;
    build_layer_rows(builder_);
  }

  const std::vector<ParamRow>& rows() const { return builder_.rows; }
  // The index is relative to the layer's run and is not checked against it: row_a(218) would be
  // the same row as row_b(0). Callers stay below kLayerRowCount.
  const ParamRow& row_a(std::size_t i) const { return builder_.rows[kFirstA + i]; }
  const ParamRow& row_b(std::size_t i) const { return builder_.rows[kFirstB + i]; }

  // Searches by the full key, prefix included, and returns null when it is absent. The pointer
  // refers into builder_.rows, so it must not be kept while rows are being added.
  const ParamRow* find(std::string_view key) const {
    for (const ParamRow& row : builder_.rows) {
      if (row.key == key) return &row;
    }
    return nullptr;
  }

  // Row 0 is `zone.mode`, so layer A starts at 1 and, with 218 rows to a layer, layer B at 219.
  // Another row pushed ahead of them in SetUp would have to raise this by one.
  static constexpr std::size_t kFirstA = 1;
  static constexpr std::size_t kFirstB = kFirstA + kLayerRowCount;

  RowBuilder builder_;
  RowBuilder after_a_;
};

TEST_F(LayerRows, EachPassAppendsOneLayerRunAfterTheRowsBefore) {
  // The count is written as 218 rather than kLayerRowCount, so that the constant and the builder
  // cannot change together unnoticed. Both size checks are fatal because the lines below index up
  // to row_b(217), the last of 1 + 2 * 218 = 437 rows.
  ASSERT_EQ(after_a_.rows.size(), kFirstA + 218);
  ASSERT_EQ(rows().size(), kFirstA + 2 * 218);
  EXPECT_EQ(rows()[0].key, "zone.mode");
  EXPECT_EQ(rows()[0].group, "Layers");

  EXPECT_EQ(row_a(0).key, "a.lay.on");
  EXPECT_EQ(row_a(0).group, "A Layer");
  EXPECT_EQ(row_a(217).key, "a.pat.slot");
  EXPECT_EQ(row_a(217).group, "A Pattern");
  // Layer A's pattern rows end its run right before layer B's first row.
  EXPECT_EQ(row_b(0).key, "b.lay.on");
  EXPECT_EQ(row_b(0).group, "B Layer");
  EXPECT_EQ(row_b(217).key, "b.pat.slot");
  EXPECT_EQ(row_b(217).group, "B Pattern");

  // The next builder in the table starts from a clean sound-wide builder.
  EXPECT_EQ(after_a_.scope, kScopeSound);
  EXPECT_EQ(after_a_.section, "");
  EXPECT_EQ(builder_.scope, kScopeSound);
  EXPECT_EQ(builder_.section, "");
}

// Keys (layer-relative) of each section in push order; "{}" is the section's
// number, given for each section instance.
struct SectionLayout {
  std::string_view section;
  std::vector<int> numbers;  // empty for an unnumbered section
  std::vector<std::string_view> keys;
};

// Fills in the first `{}`: `s{}.sh1type` with 2 gives `s2.sh1type`. A pattern without braces comes
// back unchanged, so the 0 that the caller passes for unnumbered sections does not show.
std::string with_number(std::string_view pattern, int n) {
  std::string text(pattern);
  if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(n));
  return text;
}

TEST_F(LayerRows, SectionsAndKeysComeInPushOrder) {
  // Order counts between sections, within them and among instances: the rows of Source 1 all come
  // before those of Source 2, and Analogue 1 to 3 are complete before Wavetable 1. A key added to
  // or moved in the builder needs the same change here. The keys add up to 218 for a layer, of
  // which 60 come from the sources, 96 from the five engine sections and 20 from the numbered
  // filters.
  const std::vector<SectionLayout> layout = {
      {"Layer", {}, {"lay.on", "lay.vol", "lay.pan", "lay.send", "lay.voice"}},
      {"Zone", {}, {"zone.keylo", "zone.keyhi", "zone.vello", "zone.velhi"}},
      {"Source {}", {1, 2, 3}, {"s{}.engine",  "s{}.lvl",    "s{}.pan",    "s{}.oct",    "s{}.semi",
                                "s{}.fine",    "s{}.route",  "s{}.bal",    "s{}.uni",    "s{}.unimode",
                                "s{}.detune",  "s{}.spread", "s{}.width",  "s{}.chord",  "s{}.sh1type",
                                "s{}.sh2type", "s{}.sh1amt", "s{}.sh2amt", "s{}.sh1src", "s{}.sh2src"}},
      {"Sub", {}, {"sub.on", "sub.wave", "sub.oct", "sub.lvl", "sub.route"}},
      {"Noise", {}, {"noi.on", "noi.type", "noi.lvl", "noi.route"}},
      {"Analogue {}",
       {1, 2, 3},
       {"an{}.model", "an{}.wave", "an{}.pw", "an{}.sublvl", "an{}.subshape", "an{}.mdetune"}},
      {"Wavetable {}", {1, 2, 3}, {"wt{}.pos", "wt{}.interp"}},
      {"Sample {}",
       {1, 2, 3},
       {"smp{}.mode", "smp{}.start", "smp{}.end", "smp{}.loop", "smp{}.pos", "smp{}.scan", "smp{}.gsize", "smp{}.gdens",
        "smp{}.glimit", "smp{}.gwin", "smp{}.gspray", "smp{}.freeze", "smp{}.mask", "smp{}.smorph"}},
      {"Harmonic {}", {1, 2, 3}, {"hm{}.limit", "hm{}.tilt", "hm{}.morph", "hm{}.parity"}},
      {"Modal {}", {1, 2, 3}, {"md{}.type", "md{}.modes", "md{}.decay", "md{}.exc", "md{}.bright", "md{}.damp"}},
      {"Analogue core", {}, {"drv.amt", "hp.cut", "fb.amt", "fb.tone", "ana.amt", "ana.drift", "ana.onset"}},
      {"Filter {}",
       {1, 2},
       {"f{}.on", "f{}.type", "f{}.cut", "f{}.res", "f{}.drive", "f{}.var", "f{}.key", "f{}.fm", "f{}.pan", "f{}.lvl"}},
      {"Filters", {}, {"flt.blend"}},
      {"Amp", {}, {"amp.mode", "amp.vel"}},
      {"Amp envelope", {}, {"aenv.a", "aenv.d", "aenv.s", "aenv.r", "aenv.curve"}},
      {"Pattern",
       {},
       {"pat.on", "pat.mode", "pat.rate", "pat.order", "pat.oct", "pat.swing", "pat.strum", "pat.latch", "pat.slot"}},
  };

  struct Expected {
    std::string key;
    std::string section;
  };
  std::vector<Expected> expected;
  for (const SectionLayout& s : layout) {
    const std::vector<int> numbers = s.numbers.empty() ? std::vector<int>{0} : s.numbers;
    for (const int n : numbers) {
      for (const std::string_view key : s.keys) expected.push_back({with_number(key, n), with_number(s.section, n)});
    }
  }
  // Checks the hand-written layout before its size is used to index the rows, so a key left out of
  // it stops the test here instead of shifting the comparisons after it.
  ASSERT_EQ(expected.size(), kLayerRowCount);

  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(row_a(i).key, "a." + expected[i].key);
    EXPECT_EQ(row_a(i).group, "A " + expected[i].section);
    EXPECT_EQ(row_b(i).key, "b." + expected[i].key);
    EXPECT_EQ(row_b(i).group, "B " + expected[i].section);
  }
}

// One row as the builder should define it. For a choice row the values are indices into `choices`,
// and `positions` is the size of the range, which may be larger than the list. The sampled rows of
// other kinds have 0 positions and no choices.
struct LayerSampleRow {
  std::string_view key;
  std::string_view label;
  RowKind kind;
  double min;
  double max;
  double default_value;
  std::string_view unit;
  ParamLaw law;
  ValueDisplay display;
  std::uint8_t digits;
  std::uint16_t positions;
  // Compared as a raw number, so a changed bit value shows too. Toggle rows have 0x50, which the
  // invariants test requires to equal kToggleRow | kNoVariation, and the sampled choice rows all
  // contain 0x20.
  std::uint16_t flags;
  std::uint8_t blend;
  std::vector<std::string_view> choices;
};

// RowKind shares the names Toggle and Choice with ValueDisplay, whose enumerators are the ones in
// scope unqualified, so the kinds need names of their own.
constexpr RowKind kCont = RowKind::Continuous;
constexpr RowKind kTog = RowKind::Toggle;
constexpr RowKind kChoice = RowKind::Choice;

const std::vector<std::string_view> kRoute = {"Filters", "Direct"};
// Six names in a range of 16 positions: the engine rows run from 0 to 15, and a name's place in
// the list is its value. A name inserted in the middle would shift the meaning of the values after
// it, and of defaults such as 1, which is Analogue.
const std::vector<std::string_view> kEngines = {"Off", "Analogue", "Wavetable", "Sample", "Harmonic", "Modal"};
const std::vector<std::string_view> kShapeSources = {"S1", "S2", "S3", "Sub", "Noise"};
const std::vector<std::string_view> kShapeTypes = {"Off",  "Sync", "Bend",  "Pulse width", "Mirror", "Phase distortion",
                                                   "FM",   "Fold", "Drive", "Ring",        "Crush",  "Filter",
                                                   "Remap"};
// Eighteen names in 64 positions. Filter 1 defaults to 4, Morph SVF, and filter 2 to 0, Ladder.
const std::vector<std::string_view> kFilterTypes = {
    "Ladder", "Cascade", "Diode",    "Sallen-Key", "Morph SVF", "OTA",    "Low-pass", "High-pass", "Band-pass",
    "Notch",  "Peak",    "All-pass", "Comb",       "Formant",   "Phaser", "Flanger",  "Drawn",     "Resonator"};

// These rows are pinned literally, and the comparisons between layers and between instances extend
// them to rows not listed. Where a default differs by instance, the variants are listed: engine is
// 1 on source 1 and 0 on sources 2 and 3, and cutoff is 8000 on filter 1 and 20000 on filter 2. A
// kLogOff row may default to 0 below its minimum: `a.hp.cut` has a range of 20 to 2000 and starts
// at 0, which is off.
const std::vector<LayerSampleRow> kSampleRows = {
    // key, label, kind, min, max, default, unit, law, display, digits, positions, flags, blend, choices
    {"a.lay.on", "on", kTog, 0, 1, 1, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"b.lay.on", "on", kTog, 0, 1, 0, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"a.lay.vol", "level", kCont, -144, 6, 0, "dB", kDecibel, Decibel, 1, 0, 0x04, 2, {}},
    {"b.lay.pan", "pan", kCont, -1, 1, 0, "%", kLinear, PercentSigned, 0, 0, 0, 2, {}},
    {"a.lay.send", "Aux send", kCont, 0, 1, 0, "%", kLinear, Percent, 0, 0, 0, 2, {}},
    {"a.lay.voice", "voice mode", kChoice, 0, 2, 0, "", kLinear, Choice, 0, 3, 0x38, 3, {"As Sound", "Mono", "Legato"}},
    {"a.zone.keyhi", "highest key", kCont, 0, 127, 127, "", kLinear, Note, 0, 0, 0x10, 0, {}},
    {"b.zone.vello", "lowest velocity", kCont, 1, 127, 1, "", kLinear, Count, 0, 0, 0x10, 0, {}},
    {"a.s1.engine", "engine", kChoice, 0, 15, 1, "", kLinear, Choice, 0, 16, 0x29, 0, kEngines},
    {"b.s1.engine", "engine", kChoice, 0, 15, 1, "", kLinear, Choice, 0, 16, 0x29, 0, kEngines},
    {"b.s2.engine", "engine", kChoice, 0, 15, 0, "", kLinear, Choice, 0, 16, 0x29, 0, kEngines},
    {"a.s3.engine", "engine", kChoice, 0, 15, 0, "", kLinear, Choice, 0, 16, 0x29, 0, kEngines},
    {"a.s2.lvl", "level", kCont, 0, 1, 0.75, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.s1.semi", "semitones", kCont, -12, 12, 0, "st", kLinear, Semitones, 0, 0, 0x06, 2, {}},
    {"a.s3.fine", "fine tune", kCont, -100, 100, 0, "ct", kLinear, Cents, 0, 0, 0x06, 2, {}},
    {"a.s1.route", "route", kChoice, 0, 1, 0, "", kLinear, Choice, 0, 2, 0x20, 3, kRoute},
    {"a.s2.uni", "unison voices", kCont, 1, 8, 1, "voices", kLinear, Count, 0, 0, 0x02, 0, {}},
    {"a.s1.detune", "unison detune", kCont, 0, 100, 20, "ct", kLinear, Cents, 0, 0, 0x02, 2, {}},
    {"b.s3.chord",
     "chord",
     kChoice,
     0,
     11,
     1,
     "",
     kLinear,
     Choice,
     0,
     12,
     0x20,
     3,
     {"Fifth", "Major", "Minor", "Sus2", "Sus4", "Major 7", "Minor 7", "Dominant 7", "Add 9", "Minor 9", "Diminished",
      "Augmented"}},
    {"a.s3.sh2type", "shape 2 type", kChoice, 0, 31, 0, "", kLinear, Choice, 0, 32, 0x20, 3, kShapeTypes},
    {"a.s1.sh1amt", "shape 1 amount", kCont, 0, 1, 0, "%", kLinear, Percent, 0, 0, 0x06, 2, {}},
    {"a.s1.sh1src", "shape 1 source", kChoice, 0, 4, 1, "", kLinear, Choice, 0, 5, 0x20, 3, kShapeSources},
    {"b.s3.sh2src", "shape 2 source", kChoice, 0, 4, 1, "", kLinear, Choice, 0, 5, 0x20, 3, kShapeSources},
    {"a.sub.oct", "octave", kChoice, 0, 1, 1, "", kLinear, Choice, 0, 2, 0x20, 3, {"-2", "-1"}},
    {"a.sub.wave", "wave", kChoice, 0, 3, 0, "", kLinear, Choice, 0, 4, 0x20, 3, {"Sine", "Triangle", "Saw", "Square"}},
    {"a.noi.type",
     "type",
     kChoice,
     0,
     5,
     0,
     "",
     kLinear,
     Choice,
     0,
     6,
     0x20,
     3,
     {"White", "Pink", "Brown", "Crackle", "Recorded", "Sidechain"}},
    {"a.noi.lvl", "level", kCont, 0, 1, 0.25, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.an1.model", "model", kChoice, 0, 2, 0, "", kLinear, Choice, 0, 3, 0x20, 3, {"Single", "DCO", "Multisaw"}},
    {"a.an2.wave", "wave", kCont, 0, 1, 1.0 / 3.0, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.an3.pw", "pulse width", kCont, 0.05, 0.5, 0.5, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.an1.subshape",
     "sub shape",
     kChoice,
     0,
     5,
     0,
     "",
     kLinear,
     Choice,
     0,
     6,
     0x20,
     3,
     {"Square -1", "Pulse -1", "Narrow -1", "Mixed -1", "Square -2", "Pulse -2"}},
    {"b.an1.mdetune", "Multisaw detune", kCont, 0, 50, 15, "ct", kLinear, Cents, 0, 0, 0x02, 2, {}},
    {"a.wt1.pos", "position", kCont, 1, 256, 1, "^frame", kLinear, Count, 0, 0, 0x02, 2, {}},
    {"a.wt3.interp", "frame blend", kChoice, 0, 1, 0, "", kLinear, Choice, 0, 2, 0x20, 3, {"Smooth", "Stepped"}},
    {"a.smp2.mode", "mode", kChoice, 0, 2, 0, "", kLinear, Choice, 0, 3, 0x29, 0, {"Play", "Granular", "Spectral"}},
    {"a.smp1.end", "end", kCont, 0, 1, 1, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.smp1.loop",
     "loop",
     kChoice,
     0,
     3,
     0,
     "",
     kLinear,
     Choice,
     0,
     4,
     0x20,
     3,
     {"Off", "Forward", "Ping-pong", "Exit on release"}},
    {"a.smp1.scan", "scan rate", kCont, -4, 4, 1, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.smp1.gsize", "grain size", kCont, 0.005, 1, 0.08, "s", kLog, Time, 0, 0, 0x02, 1, {}},
    {"b.smp2.gdens", "grain density", kCont, 1, 200, 20, "Hz", kLog, Frequency, 0, 0, 0x02, 1, {}},
    {"a.smp3.glimit", "grain limit", kCont, 1, 64, 16, "grains", kLinear, Count, 0, 0, 0x02, 0, {}},
    {"a.smp1.gwin",
     "grain window",
     kChoice,
     0,
     5,
     0,
     "",
     kLinear,
     Choice,
     0,
     6,
     0x20,
     3,
     {"Hann", "Gauss", "Tukey", "Box", "Decay", "Swell"}},
    {"a.smp3.gspray", "grain spray", kCont, 0.001, 1, 0, "s", kLogOff, Time, 0, 0, 0x02, 1, {}},
    {"a.smp2.freeze", "freeze", kTog, 0, 1, 0, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"a.smp1.smorph", "spectral morph", kCont, 0, 1, 0, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.hm1.limit", "partial limit", kCont, 8, 512, 64, "partials", kLinear, Count, 0, 0, 0x02, 0, {}},
    {"a.hm3.tilt", "tilt", kCont, -12, 12, 0, "dB/oct", kLinear, DecibelPerOctave, 1, 0, 0x02, 2, {}},
    {"a.hm2.parity", "parity", kCont, -1, 1, 0, "%", kLinear, PercentSigned, 0, 0, 0x02, 2, {}},
    {"a.md1.type",
     "resonator",
     kChoice,
     0,
     3,
     0,
     "",
     kLinear,
     Choice,
     0,
     4,
     0x20,
     3,
     {"String", "Beam", "Plate", "Tube"}},
    {"a.md3.modes", "modes", kCont, 8, 128, 32, "modes", kLinear, Count, 0, 0, 0x02, 0, {}},
    {"a.md1.decay", "decay", kCont, 0.01, 20, 1.2, "s", kLog, Time, 0, 0, 0x02, 1, {}},
    {"a.md2.exc",
     "exciter",
     kChoice,
     0,
     7,
     0,
     "",
     kLinear,
     Choice,
     0,
     8,
     0x20,
     3,
     {"Strike", "Bow", "S1", "S2", "S3", "Sub", "Noise", "Sidechain"}},
    {"a.md1.damp", "damping", kCont, 0, 1, 0.3, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.drv.amt", "drive", kCont, 0, 24, 0, "dB", kLinear, Decibel, 1, 0, 0x02, 2, {}},
    {"a.hp.cut", "high-pass", kCont, 20, 2000, 0, "Hz", kLogOff, FrequencyOrOff, 0, 0, 0x02, 1, {}},
    {"a.fb.tone", "feedback tone", kCont, -1, 1, 0, "%", kLinear, PercentSigned, 0, 0, 0x02, 2, {}},
    {"a.ana.amt", "Analogue", kCont, 0, 1, 0.2, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.ana.drift", "Drift", kCont, 0, 30, 3, "ct", kLinear, Cents, 0, 0, 0x02, 2, {}},
    {"a.ana.onset",
     "Onset",
     kChoice,
     0,
     3,
     0,
     "",
     kLinear,
     Choice,
     0,
     4,
     0x20,
     3,
     {"Free", "Reset osc", "Reset filter", "Reset all"}},
    {"a.f1.on", "on", kTog, 0, 1, 1, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"b.f2.on", "on", kTog, 0, 1, 0, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"a.f1.type", "type", kChoice, 0, 63, 4, "", kLinear, Choice, 0, 64, 0x20, 3, kFilterTypes},
    {"a.f2.type", "type", kChoice, 0, 63, 0, "", kLinear, Choice, 0, 64, 0x20, 3, kFilterTypes},
    {"b.f1.cut", "cutoff", kCont, 20, 20000, 8000, "Hz", kLog, Frequency, 0, 0, 0x02, 1, {}},
    {"b.f2.cut", "cutoff", kCont, 20, 20000, 20000, "Hz", kLog, Frequency, 0, 0, 0x02, 1, {}},
    {"a.f2.key", "key tracking", kCont, 0, 2, 0.5, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.f1.fm", "FM from S1", kCont, -1, 1, 0, "%", kLinear, PercentSigned, 0, 0, 0x06, 2, {}},
    {"a.f2.lvl", "level", kCont, -144, 6, 0, "dB", kDecibel, Decibel, 1, 0, 0x02, 2, {}},
    {"a.flt.blend", "parallel", kCont, 0, 1, 0, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.amp.mode", "mode", kChoice, 0, 1, 0, "", kLinear, Choice, 0, 2, 0x20, 3, {"Envelope", "Gate"}},
    {"a.amp.vel", "velocity to level", kCont, 0, 1, 0.5, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"a.aenv.a", "attack", kCont, 0.001, 20, 0.002, "s", kLogOff, Time, 1, 0, 0x02, 1, {}},
    {"a.aenv.d", "decay", kCont, 0.001, 20, 0.3, "s", kLogOff, Time, 0, 0, 0x02, 1, {}},
    {"a.aenv.s", "sustain", kCont, 0, 1, 0.8, "%", kLinear, Percent, 0, 0, 0x02, 2, {}},
    {"b.aenv.r", "release", kCont, 0.001, 20, 0.25, "s", kLogOff, Time, 0, 0, 0x02, 1, {}},
    {"a.aenv.curve", "curve", kCont, -1, 1, 0, "%", kLinear, PercentSigned, 0, 0, 0x02, 2, {}},
    // The pattern section, whole.
    {"a.pat.on", "on", kTog, 0, 1, 0, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"a.pat.mode", "mode", kChoice, 0, 1, 0, "", kLinear, Choice, 0, 2, 0x20, 3, {"Arp", "Sequence"}},
    {"a.pat.rate",
     "rate",
     kChoice,
     0,
     17,
     3,
     "",
     kLinear,
     Choice,
     0,
     18,
     0x20,
     3,
     {"1/32", "1/32D", "1/32T", "1/16", "1/16D", "1/16T", "1/8", "1/8D", "1/8T", "1/4", "1/4D", "1/4T", "1/2", "1/2D",
      "1/2T", "1 bar", "1 bar D", "1 bar T"}},
    {"a.pat.order",
     "order",
     kChoice,
     0,
     15,
     0,
     "",
     kLinear,
     Choice,
     0,
     16,
     0x20,
     3,
     {"Up", "Down", "Up/Down", "Down/Up", "As played", "Random", "Converge", "Diverge", "Chord"}},
    {"a.pat.oct", "octaves", kCont, 1, 4, 1, "oct", kLinear, Octaves, 0, 0, 0, 0, {}},
    {"a.pat.swing", "swing", kCont, 0.5, 0.75, 0.5, "%", kLinear, Percent, 0, 0, 0, 2, {}},
    {"a.pat.strum", "strum", kCont, 0.001, 0.1, 0, "s", kLogOff, Time, 0, 0, 0, 1, {}},
    {"a.pat.latch", "latch", kTog, 0, 1, 0, "", kLinear, Toggle, 0, 0, 0x50, 0, {}},
    {"b.pat.slot", "slot", kCont, 1, 8, 1, "^slot", kLinear, Count, 0, 0, 0, 0, {}},
};

TEST_F(LayerRows, SampleRowsCarryTheirDefinition) {
  for (const LayerSampleRow& want : kSampleRows) {
    SCOPED_TRACE(want.key);
    const ParamRow* row = find(want.key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, want.label);
    EXPECT_EQ(row->kind, want.kind);
    // The doubles are compared exactly, without a tolerance, so the builder has to arrive at the
    // same value: the default of `a.an2.wave` must equal 1.0 / 3.0 as a double, and 0.333 would
    // fail.
    EXPECT_EQ(row->min, want.min);
    EXPECT_EQ(row->max, want.max);
    EXPECT_EQ(row->default_value, want.default_value);
    EXPECT_EQ(row->unit, want.unit);
    EXPECT_EQ(row->law, want.law);
    EXPECT_EQ(row->display, want.display);
    EXPECT_EQ(row->digits, want.digits);
    EXPECT_EQ(row->positions, want.positions);
    EXPECT_EQ(row->flags, want.flags);
    EXPECT_EQ(row->blend, want.blend);
    EXPECT_EQ(row->choices, want.choices);
    // Help is attached after the whole table is built, never by the builder.
    EXPECT_EQ(row->help, "");
    EXPECT_EQ(row->try_text, "");
  }
}

// Everything but the key, group and default.
void expect_same_shape(const ParamRow& row, const ParamRow& like) {
  // These checks are not fatal, so one call reports each compared field that differs. The default
  // is left to the callers, who know which rows may differ in it. A field newly added to ParamRow
  // needs its own line here, or the comparisons between layers and between instances pass over it.
  EXPECT_EQ(row.label, like.label);
  EXPECT_EQ(row.unit, like.unit);
  EXPECT_EQ(row.choices, like.choices);
  EXPECT_EQ(row.min, like.min);
  EXPECT_EQ(row.max, like.max);
  EXPECT_EQ(row.positions, like.positions);
  EXPECT_EQ(row.flags, like.flags);
  EXPECT_EQ(row.kind, like.kind);
  EXPECT_EQ(row.law, like.law);
  EXPECT_EQ(row.blend, like.blend);
  EXPECT_EQ(row.display, like.display);
  EXPECT_EQ(row.digits, like.digits);
}

TEST_F(LayerRows, LayerBRepeatsLayerAButForPrefixLetterAndLayerSwitch) {
  for (std::size_t i = 0; i < kLayerRowCount; ++i) {
    const ParamRow& a = row_a(i);
    const ParamRow& b = row_b(i);
    SCOPED_TRACE(a.key);
    // Taking two characters off the key removes `a.` or `b.`, while one off the group removes just
    // the letter: `A Source 1` and `B Source 1` are both compared as ` Source 1`.
    EXPECT_EQ(b.key.substr(2), a.key.substr(2));
    EXPECT_EQ(b.group.substr(1), a.group.substr(1));
    expect_same_shape(b, a);
    // `lay.on` is the one default that differs, 1 for layer A and 0 for layer B. The sample table
    // pins both values, since they are not compared here.
    if (a.key != "a.lay.on") {
      EXPECT_EQ(b.default_value, a.default_value);
    }
  }
}

// The numbered sections of one layer: sources, engines and filters repeat
// the first instance but for the defaults named here.
TEST_F(LayerRows, NumberedSectionsRepeatTheFirstButForTheirNamedDefaults) {
  // In these rows the first instance has a default of its own. Source 1 has engine 1 and the
  // others 0; filter 1 is on with type 4 and cutoff 8000, filter 2 is off with type 0 and cutoff
  // 20000. Their shape still has to match.
  const std::set<std::string> own_defaults = {"s.engine", "f.on", "f.type", "f.cut"};
  // Layer-relative key with its section number taken out: "s2.engine" -> "s.engine".
  const auto unnumbered = [](std::string_view key) {
    std::string out;
    // Digits are dropped only before the first dot, where the section number is. Those after it
    // tell keys apart: `s2.sh1type` becomes `s.sh1type`, which stays different from `s.sh2type`.
    const std::size_t dot = key.find('.');
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (i < dot && key[i] >= '0' && key[i] <= '9') continue;
      out.push_back(key[i]);
    }
    return out;
  };
  std::size_t compared = 0;
  for (std::size_t i = 0; i < kLayerRowCount; ++i) {
    const ParamRow& row = row_a(i);
    const std::string_view rest = std::string_view(row.key).substr(2);
    const std::string plain = unnumbered(rest);
    if (plain == rest) continue;
    // The first instance with the same unnumbered key is the reference.
    for (std::size_t j = 0; j < i; ++j) {
      // Searching from the start makes the first hit the lowest instance, so `s3.lvl` is compared
      // with `s1.lvl` and not with `s2.lvl`. A first instance finds no match before it and is not
      // counted.
      if (unnumbered(std::string_view(row_a(j).key).substr(2)) != plain) continue;
      SCOPED_TRACE(row.key + " against " + row_a(j).key);
      expect_same_shape(row, row_a(j));
      if (!own_defaults.contains(plain)) {
        EXPECT_EQ(row.default_value, row_a(j).default_value);
      }
      // The count proves that rows were compared at all; without it, keys that no longer matched
      // would let the test pass with nothing checked. The engines give 64 because their five
      // sections hold 6 + 2 + 14 + 4 + 6 = 32 keys, for two further sources.
      ++compared;
      break;
    }
  }
  // Sources 2 and 3 (40), the engines of sources 2 and 3 (64), filter 2 (10).
  EXPECT_EQ(compared, 40u + 64u + 10u);
}

TEST_F(LayerRows, EveryRowKeepsTheTableInvariants) {
  std::set<std::string> keys;
  for (std::size_t i = kFirstA; i < rows().size(); ++i) {
    const ParamRow& row = rows()[i];
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key";
    const std::uint8_t layer = split_layer_key(row.key).first;
    // Ties the prefix to the position: rows 1 to 218 must read back as layer A and the rows after
    // them as layer B.
    EXPECT_EQ(layer, i < kFirstB ? kScopeLayerA : kScopeLayerB);
    switch (row.kind) {
      case RowKind::Toggle:
        EXPECT_EQ(row.min, 0.0);
        EXPECT_EQ(row.max, 1.0);
        EXPECT_EQ(row.flags, kToggleRow | kNoVariation);
        EXPECT_EQ(row.display, Toggle);
        EXPECT_EQ(row.blend, 0);
        EXPECT_TRUE(row.default_value == 0.0 || row.default_value == 1.0);
        break;
      case RowKind::Choice:
        EXPECT_EQ(row.min, 0.0);
        // The range spans all positions, named or not: the engine row has 16 positions and so a
        // maximum of 15, though only six names exist.
        EXPECT_EQ(row.max, row.positions - 1.0);
        EXPECT_GE(row.positions, static_cast<std::uint16_t>(row.choices.size()));
        EXPECT_NE(row.flags & kChoiceRow, 0);
        EXPECT_EQ(row.display, Choice);
        EXPECT_GE(row.default_value, 0.0);
        // Stricter than the row's own maximum: the engine row goes up to 15, but its default must
        // be below 6 so that it has a name.
        EXPECT_LT(row.default_value, static_cast<double>(row.choices.size()));
        break;
      case RowKind::Continuous:
        EXPECT_LE(row.min, row.max);
        EXPECT_EQ(row.flags & (kChoiceRow | kToggleRow), 0);
        // Only log/off rows may start below their range, and then at 0 (off).
        if (row.law == kLogOff && row.default_value == 0.0) break;
        // A kLogOff row gets here too when its default is not 0: `a.aenv.a` with 0.002 must lie
        // within 0.001 to 20, whereas `a.pat.strum` with 0 has already left the switch.
        EXPECT_GE(row.default_value, row.min);
        EXPECT_LE(row.default_value, row.max);
        break;
    }
  }
}

}  // namespace
}  // namespace pellam
