/*
 * Checks the questions a design answers about its values in force, its tuning, its model class and
 * its blocks. Many of them exist in two forms, one reading values from a map by name and one from
 * slots. The small query functions ask both, expect the same answer and pass one on to a table
 * that checks it against a worked number. The other tests cover calibration, overrides, model
 * classes, notes and key matching. The last one checks that refreshing the slots and reading the
 * cutoff leaves the heap alone.
 */
#include "engine/src/design/design_queries.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// Each question asked of the map form and of the slot form: the stored
// values make the values in force, so both must agree.
struct ValueCase {
  std::string_view what;
  EngineDesign design;
  // One signature wide enough for every question, so that all of them fit in one table; a query
  // leaves the arguments it does not need unnamed.
  double (*query)(const EngineDesign&, const ControlValues&, const VoiceBinding&,
                  const TrimmedSlots&);
  double expected;
};

// The two forms must agree to the last bit. The tolerance in the table is only for the worked
// number.
double cutoff_both(const EngineDesign& design, const ControlValues& values, const VoiceBinding&,
                   const TrimmedSlots& slots) {
  const double by_name = cutoff_setting(design, nullptr, values);
  EXPECT_EQ(by_name, cutoff_setting(design, nullptr, slots));
  return by_name;
}
// A yes or no becomes 1.0 or 0.0 so that it fits the table's number column. The flag passed here
// says that the new note is played legato.
double legato_held(const EngineDesign& design, const ControlValues& values,
                   const VoiceBinding& bound, const TrimmedSlots& slots) {
  EXPECT_EQ(legato_glide(design, true, values), legato_glide(bound, slots, true));
  return legato_glide(design, true, values) ? 1.0 : 0.0;
}
// The same question for a detached note. It glides unless the glide_legato control is there and
// on; 0.4 still counts as off.
double legato_detached(const EngineDesign& design, const ControlValues& values,
                       const VoiceBinding& bound, const TrimmedSlots& slots) {
  EXPECT_EQ(legato_glide(design, false, values), legato_glide(bound, slots, false));
  return legato_glide(design, false, values) ? 1.0 : 0.0;
}
// True when the mode rounds to 0 or lies below it: 0.4 and -2 are the first mode, 0.5 is not. A
// design without the control answers no.
double articulator(const EngineDesign& design, const ControlValues& values,
                   const VoiceBinding& bound, const TrimmedSlots& slots) {
  EXPECT_EQ(articulator_mode_first(design, values), articulator_mode_first(bound, slots));
  return articulator_mode_first(design, values) ? 1.0 : 0.0;
}
// The setting is rounded to whole octaves before the power is taken, so 0.5 becomes 1 and gives a
// factor of 2, while -1 gives 0.5.
double octave(const EngineDesign& design, const ControlValues& values, const VoiceBinding&,
              const TrimmedSlots&) {
  return octave_factor(design, values);
}
// The note is a template argument because a plain function pointer, as the table holds, cannot
// carry a value along.
template <int Note>
double frequency(const EngineDesign& design, const ControlValues&, const VoiceBinding& bound,
                 const TrimmedSlots& slots) {
  EXPECT_EQ(note_frequency(design, Note), note_frequency(bound, slots, Note));
  return note_frequency(design, Note);
}
// Strap comes before pin: a design with both answers 69, and pin alone answers 45. Otherwise the
// note follows from the control's default: 220 Hz is an octave below 440, so 69 - 12 = 57.
double reference(const EngineDesign& design, const ControlValues&, const VoiceBinding&,
                 const TrimmedSlots&) {
  return reference_note(design);
}

// A reference_pitch control whose default is 220 Hz.
EngineDesign pitched(std::initializer_list<std::string_view> features) {
  return test::design_with(features, {}, {{"reference_pitch", 100.0, 1000.0, 220.0}});
}

// Works on its own copy of the design, so a case can build and fill one in a single expression.
EngineDesign stored(EngineDesign design, std::initializer_list<std::pair<std::string, double>> values) {
  test::store(design, values);
  return design;
}

ControlTaper cutoff_taper(std::uint8_t taper) {
  ControlTaper entry;
  entry.control = "cutoff";
  entry.taper = taper;
  return entry;
}

EngineDesign tapered(std::uint8_t taper, double cutoff) {
  // The range goes up to 2 so that a stored 1.5 is a legal value and any clamping to 1 must come
  // from the cutoff calculation.
  EngineDesign design = test::design_with({}, {}, {{"cutoff", 0.0, 2.0, 0.0}});
  design.tapers.push_back(cutoff_taper(taper));
  return stored(std::move(design), {{"cutoff", cutoff}});
}

TEST(DesignQueries, AnswerTheWorkedExamples) {
  using test::design_with;
  // Where taper 1 puts a knob at half travel: 1/11 of the way instead of 1/2. The cutoff is then
  // about 36.7 Hz, against about 566 Hz for the linear taper.
  const double audio_half = 9.0 / 99.0;
  // The cutoff runs from 20 Hz to 16000 Hz, a ratio of 800, so a position p gives 20 times 800 to
  // the power p. The reverse taper mirrors the audio one, with 10/11 at half travel. The
  // reference_pitch rows use the same stored 432 twice: it tunes note 69 of a strap design, while
  // a plain design stays at 440.
  ValueCase cases[] = {
      {"note 69", design_with({}), frequency<69>, 440.0},
      {"note 81", design_with({}), frequency<81>, 880.0},
      {"strap tunes to its trimmed pitch",
       stored(pitched({"strap"}), {{"reference_pitch", 432.0}}), frequency<69>,
       432.0},
      {"pitch control of a plain design", stored(pitched({}), {{"reference_pitch", 432.0}}),
       frequency<69>, 440.0},
      {"strap reference", pitched({"strap", "pin"}), reference, 69.0},
      {"pin reference", pitched({"pin"}), reference, 45.0},
      {"reference from the default", pitched({}), reference, 57.0},
      {"linear cutoff", tapered(0, 0.5), cutoff_both, 20.0 * std::sqrt(800.0)},
      {"audio cutoff", tapered(1, 0.5), cutoff_both, 20.0 * std::pow(800.0, audio_half)},
      {"reverse audio cutoff", tapered(2, 0.5), cutoff_both, 20.0 * std::pow(800.0, 1.0 - audio_half)},
      {"untapered cutoff clamped at the end", tapered(kNoTaper, 1.5), cutoff_both, 16000.0},
      {"tapered cutoff clamped first", tapered(1, 1.5), cutoff_both, 16000.0},
      {"no glide_legato, detached", design_with({}), legato_detached, 1.0},
      {"glide_legato on, detached",
       stored(design_with({}, {}, {{"glide_legato"}}), {{"glide_legato", 1.0}}), legato_detached, 0.0},
      {"glide_legato on, legato",
       stored(design_with({}, {}, {{"glide_legato"}}), {{"glide_legato", 1.0}}), legato_held, 1.0},
      {"glide_legato off, detached",
       stored(design_with({}, {}, {{"glide_legato"}}), {{"glide_legato", 0.4}}), legato_detached, 1.0},
      {"no articulator_mode", design_with({}), articulator, 0.0},
      {"articulator 0.4",
       stored(design_with({}, {}, {{"articulator_mode", -5, 5}}), {{"articulator_mode", 0.4}}),
       articulator, 1.0},
      {"articulator 0.5",
       stored(design_with({}, {}, {{"articulator_mode", -5, 5}}), {{"articulator_mode", 0.5}}),
       articulator, 0.0},
      {"articulator below 0",
       stored(design_with({}, {}, {{"articulator_mode", -5, 5}}), {{"articulator_mode", -2.0}}),
       articulator, 1.0},
      {"no octave", design_with({}), octave, 1.0},
      {"octave -1", stored(design_with({}, {}, {{"octave", -2, 2}}), {{"octave", -1.0}}), octave, 0.5},
      {"octave 0.5", stored(design_with({}, {}, {{"octave", -2, 2}}), {{"octave", 0.5}}), octave, 2.0},
  };
  for (const ValueCase& c : cases) {
    // No overrides are passed, so the map holds just the stored values and can be compared with
    // the slots built from the same design.
    const ControlValues values = effective_values(c.design, {});
    const TrimmedSlots slots(c.design);
    const VoiceBinding bound(c.design, slots);
    EXPECT_NEAR(c.query(c.design, values, bound, slots), c.expected, 1e-9) << c.what;
  }
}

TEST(DesignQueries, CutoffTakesTheKnobCalibrationAfterTheTaper) {
  const EngineDesign design = tapered(1, 1.0);
  // Full travel stays at 1.0 through the taper and is then trimmed to (1.0 * 0.5 + 0.1) * 0.5 =
  // 0.3, about 149 Hz. If the trim came first, the taper would bend the 0.3 as well. The entry for
  // "other" must have no effect.
  const KnobCalibration trims{{"cutoff", {0.5, 0.1, 0.5}}, {"other", {0.0, 0.0, 0.0}}};
  EXPECT_NEAR(cutoff_setting(design, &trims, ControlValues{{"cutoff", 1.0}}),
              20.0 * std::pow(800.0, 0.3), 1e-9);
  // The overrides of the caller win over the stored value.
  EXPECT_EQ(cutoff_setting(design, nullptr, ControlValues{{"cutoff", 0.0}}), 20.0);
}

TEST(DesignQueries, OverridesReplaceTheStoredValues) {
  EngineDesign design = test::design_with({}, {}, {{"cutoff"}, {"res"}});
  test::store(design, {{"cutoff", 0.2}, {"res", 0.7}});
  // An override may name something that is not a control of the design; it is added to the values
  // rather than dropped.
  const ControlValues values = effective_values(design, {{"cutoff", 0.9}, {"extra", 3.0}});
  EXPECT_EQ(values.at("cutoff"), 0.9);
  EXPECT_EQ(values.at("res"), 0.7);
  EXPECT_EQ(values.at("extra"), 3.0);
}

TEST(DesignQueries, ModelClasses) {
  using test::design_with;
  struct Case {
    std::string_view what;
    EngineDesign design;
    bool two_osc;
    bool duophonic;
  };
  // A second oscillator makes the two-oscillator class, except in a named model. The duophonic
  // class needs an oscillator plus noise or a sub-oscillator, and no second oscillator. The three
  // arpeggiator-model blocks together rule it out, but one of them alone does not.
  const Case cases[] = {
      {"nothing", design_with({}), false, false},
      {"second oscillator", design_with({"oscillator", "oscillator2", "noise"}), true, false},
      {"second oscillator of a named model", design_with({"oscillator2", "norb44"}), false, false},
      {"oscillator and noise", design_with({"oscillator", "noise"}), false, true},
      {"oscillator and sub", design_with({"oscillator", "suboscillator"}), false, true},
      {"oscillator alone", design_with({"oscillator"}), false, false},
      {"arpeggiating", design_with({"oscillator", "noise"}, {test::block("oscillator-slop"),
                                                             test::block("poly-mod"),
                                                             test::block("arpeggiator")}),
       false, false},
      {"one of the three blocks", design_with({"oscillator", "noise"}, {test::block("poly-mod")}),
       false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_two_osc_design(c.design), c.two_osc) << c.what;
    EXPECT_EQ(is_duophonic_design(c.design), c.duophonic) << c.what;
  }
}

TEST(DesignQueries, NoOscillatorNoteQuotesTheFirstOscillatorFeature) {
  const auto feature = [](std::string name, bool on, std::string note) {
    DesignFeature f;
    f.name = std::move(name);
    // The component is an index, so 0 means the first component and the feature is on. Only an
    // empty value means off.
    if (on) f.component = 0;
    f.note = std::move(note);
    return f;
  };
  const std::string lead =
      "the design has no oscillator block, so there is no source and the render is silent (";
  // With no features there is no note to quote, and the brackets stay empty.
  EXPECT_EQ(no_oscillator_note({}), lead + ")");
  // The filter's note must not be quoted although it comes first and is on, and of the two
  // oscillator notes only the earlier one is used.
  const std::vector<DesignFeature> off{feature("filter", true, "f"),
                                       feature("oscillator", false, "no VCO here"),
                                       feature("oscillator", false, "second")};
  EXPECT_EQ(no_oscillator_note(off), lead + "no VCO here)");
  // One oscillator that is on is enough to give no note, even behind one that is off.
  const std::vector<DesignFeature> on{feature("oscillator", false, "a"),
                                      feature("oscillator", true, "b")};
  EXPECT_EQ(no_oscillator_note(on), std::nullopt);
}

TEST(DesignQueries, BlockMatchesKeysByLeadingSlug) {
  const ModelBlock block = test::block("vcf-1", "Voltage Controlled Filter");
  struct Case {
    std::vector<std::string_view> keys;
    bool matches;
  };
  // A key must match the start of the block's id or name, with case ignored and spaces treated
  // like hyphens. "filter" is only the end of the name, and "vcf-12" is longer than the id
  // "vcf-1". One matching key in the list is enough, and an empty list matches nothing.
  const Case cases[] = {
      {{"voltage controlled"}, true}, {{"VCF"}, true},        {{"filter"}, false},
      {{"amp", "vcf 1"}, true},       {{"vcf-12"}, false},    {{}, false},
  };
  for (const Case& c : cases) {
    // The label is guarded because reading the first element of an empty vector is undefined.
    EXPECT_EQ(block_matches_keys(c.keys, block), c.matches) << (c.keys.empty() ? "" : c.keys[0]);
  }
}

TEST(DesignQueries, SlotFormOfTheValuesInForceAllocatesNothing) {
  EngineDesign design = test::design_with({}, {test::block("soundmemory", "Sound Memory"),
                                              test::block("leveldac", "Level DAC"),
                                              test::block("demux", "Demux")},
                                          {{"cutoff"}, {"scan", 1, 26, 15}, {"voice_level"},
                                           {"kick_level"}, {"snar2_level"}});
  design.tapers.push_back(cutoff_taper(1));
  test::store(design, {{"cutoff", 0.5}, {"voice_level", 0.25}});
  TrimmedSlots slots(design);
  const KitVoiceSlots kits(design, slots);
  // A first refresh outside the counted part, so that setup costs are not charged to the loop.
  refresh_effective_values(design, kits, slots);
  const KnobCalibration trims{{"cutoff", {1.0, 0.0, 1.0}}};
  double sum = 0.0;
  // Counting starts here, so everything that may allocate while it is built, such as the slots and
  // the calibration map, has to come before this line.
  const test::CountedHeapCalls counted;
  for (int block = 0; block < 100; ++block) {
    // Even rounds name one control and odd rounds pass an empty name, so both ways of calling are
    // measured fifty times.
    refresh_effective_values(design, kits, slots, block % 2 == 0 ? "scan" : "");
    // The view gives the lookup its name without building a string, which could allocate. The sum
    // is checked at the end, so the reads are really used.
    sum += cutoff_setting(design, &trims, slots) + slots.value(std::string_view("voice_level"));
  }
  EXPECT_EQ(counted.calls(), 0u);
  EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace engine
