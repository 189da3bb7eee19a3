/*
 * Follows a parameter's value from the design into a voice's slot. Published controls are matched
 * to module parameters by fixed names and converted to the module's units; where none applies, the
 * control under the parameter's own key, a stored value or a starting value decides. Changes to
 * controls reach an existing voice in two steps, a refresh of the trimmed values and then
 * modular_voice_rebind, whereas values stored under a key that no control has are taken when the
 * patch is built. The last tests cover how strongly a cord into a parameter moves it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/patch/patch_values.h"
#include "engine/src/models/modular/patch/tests/patch_rig.h"

namespace engine {
namespace {

using test::patch_rig;
using test::patch_slot;

// Waveform positions are rounded and then remapped: 0, 1 and 2 become 2, 3 and 1, and anything
// outside becomes 2, so 3.0 is not clamped to position 2. A cutoff position is clamped to 0..1 and
// spread exponentially: 0.5 gives 20 * 1000^0.5 = 632.46. Gain turns into decibels with a floor of
// -60, as 1e-4 would be -80, and no ceiling at 0. Pitch goes from cents to semitones, and osc2's
// wave passes unchanged.
TEST(PatchValues, PublishedValuesConvertToTheModulesUnits) {
  struct Case {
    std::string_view module;
    std::string_view param;
    double value;
    double expected;
  };
  const std::vector<Case> cases = {
      {"osc1", "wave", 1.0, 3.0},   {"osc1", "wave", 2.0, 1.0},     {"osc1", "wave", 0.0, 2.0},
      {"osc1", "wave", 0.6, 3.0},   {"osc1", "wave", 2.4, 1.0},     {"osc1", "wave", 3.0, 2.0},
      {"osc1", "wave", -1.0, 2.0},  {"vcf", "cut", 0.5, 632.4555320336759},
      {"vcf", "cut", 0.0, 20.0},    {"vcf", "cut", 1.0, 20000.0},   {"vcf", "cut", 1.5, 20000.0},
      {"vcf", "cut", -0.5, 20.0},   {"vca", "gain", 1.0, 0.0},      {"vca", "gain", 0.5, -6.020599913279624},
      {"vca", "gain", 10.0, 20.0},  {"vca", "gain", 0.0, -60.0},    {"vca", "gain", -1.0, -60.0},
      {"vca", "gain", 1e-4, -60.0}, {"osc1", "pw", 0.5, 0.5},       {"osc1", "pw", 0.0, 0.05},
      {"osc1", "pw", 1.0, 0.95},    {"osc1", "pw", 2.0, 0.95},      {"kb", "pitch", 50.0, 0.5},
      {"kb", "pitch", -200.0, -2.0}, {"vcf", "emph", 0.3, 0.3},     {"osc2", "wave", 1.0, 1.0},
      {"seq", "tempo", 120.0, 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + "." + std::string(c.param) + " " + std::to_string(c.value));
    // The conversion is chosen from the module id and the parameter name alone, then applied to
    // the number; the module's type plays no part.
    EXPECT_NEAR(published_convert(published_conversion(c.module, c.param), c.value), c.expected, 1e-9);
  }
}

// The lookup goes from a module's id and parameter to the published name. It works on exact ids,
// so a second oscillator or envelope has no published controls through this table.
TEST(PatchValues, PublishedNamesOfModuleParameters) {
  const std::vector<std::pair<std::pair<std::string_view, std::string_view>, std::string_view>> rows = {
      {{"kb", "oct"}, "octave"},        {{"kb", "mod"}, "lfo_depth"},      {{"kb", "pitch"}, "pitch_bend"},
      {{"vcf", "cut"}, "cutoff"},       {{"vcf", "env"}, "env_mod"},       {{"vcf", "emph"}, "resonance"},
      {{"vcf", "mode"}, "filter_mode"}, {{"vca", "gain"}, "volume"},       {{"seq", "tempo"}, "tempo"},
      {{"osc1", "pw"}, "width"},        {{"osc1", "wave"}, "waveform_position"},
      {{"osc1", "fine"}, "tuning"},     {{"env1", "att"}, "attack"},       {{"env1", "dec"}, "decay"},
      {{"env1", "sus"}, "sustain"},     {{"env1", "rel"}, "release"},
  };
  for (const auto& [pair, name] : rows) {
    EXPECT_EQ(published_control_name(pair.first, pair.second), name) << pair.first << "." << pair.second;
  }
  // Ids and parameters are compared with their case, and a known module with an unlisted parameter
  // finds nothing either.
  for (const auto& [id, param] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"osc2", "wave"}, {"VCF", "cut"}, {"vcf", "Cut"}, {"env2", "att"}, {"vca", "cv1"}}) {
    EXPECT_FALSE(published_control_name(id, param).has_value()) << id << "." << param;
  }
}

// Five controls go in and one entry comes out: a name with a dot or a colon is left out, "idle" is
// listed as unused, and the two "cutoff" controls share one entry.
TEST(PatchValues, PublishedMapLeavesOutDottedAndUnusedNames) {
  EngineDesign design;
  for (const auto& [name, fallback] : std::vector<std::pair<std::string_view, double>>{
           {"cutoff", 0.5}, {"vcf.cut", 0.1}, {"k:vcf", 0.1}, {"idle", 0.1}, {"cutoff", 0.7}}) {
    design.controls.push_back(Control::make("test", name, name, 0.0, 1.0, fallback, "", ""));
  }
  design.unused_controls = {"idle"};
  // Built after the controls and the unused list are complete, since the slots are laid out from
  // the design as it stands at this point.
  const TrimmedSlots values(design);
  const PublishedControls published = modular_published_controls(design, values);
  ASSERT_EQ(published.size(), 1u);
  ASSERT_TRUE(published.contains("cutoff"));
  // The later control of a name stands for it.
  EXPECT_EQ(published.at("cutoff").default_value, 0.7);
  // The entry carries the slot of the trimmed values, so it has to agree with what looking up the
  // same name there gives.
  EXPECT_EQ(published.at("cutoff").slot, values.slot("cutoff"));
}

// Two oscillators, a filter, a vca and a noise module with a "freq" of
// its own; the design publishes the manual's controls and a dotted one.
constexpr std::string_view kPatchPublishedModules = R"({
  "study": "s", "keyId": "k", "kind": "modular",
  "modules": [
    {"id": "osc1", "type": "oscillator",
     "controls": [{"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 440},
                  {"key": "osc1_wave", "param": "wave", "kind": "knob", "min": 0, "max": 4, "default": 4}]},
    {"id": "osc2", "type": "oscillator",
     "controls": [{"key": "osc2_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 220}]},
    {"id": "vcf", "type": "filter",
     "controls": [{"key": "vcf_cut", "param": "cut", "kind": "knob", "min": 20, "max": 20000, "default": 5000},
                  {"key": "vcf_emph", "param": "emph", "kind": "knob", "min": 0, "max": 1, "drawn": 0.9}]},
    {"id": "vca", "type": "vca",
     "controls": [{"key": "vca_gain", "param": "gain", "kind": "knob", "min": -60, "max": 0, "default": -6}]},
    {"id": "hiss", "type": "noise",
     "controls": [{"key": "hiss_freq", "param": "freq", "kind": "knob", "min": 0, "max": 10, "default": 5}]}
  ]
})";

// Each row is name, min, max and default. The defaults differ from what the modules state, so a
// result shows which source won: resonance gives 0.3 where the drawing says 0.9, and volume 1
// would give 0 dB where the gain's default is -6.
std::vector<test::PatchControlSpec> patch_published_specs() {
  return {{"waveform_position", 0, 2, 0}, {"cutoff", 0, 1, 0.25}, {"resonance", 0, 1, 0.3},
          {"volume", 0, 1, 1},            {"reference_pitch", 400, 480, 440}};
}

// The voice is made once and rebound for each row, as happens when a control moves while the patch
// stays the same. The reference pitch scales an oscillator's own frequency by its ratio to 440:
// osc2 starts at 220, and 220 * 442 / 440 = 221.
TEST(PatchValues, PublishedControlsDriveTheirParametersThroughTheirSlots) {
  auto rig = patch_rig(kPatchPublishedModules, patch_published_specs());
  const PatchPrototype& patch = *rig.patch;
  ModularVoice voice = modular_voice_new(patch, 60, 48000, rig.values);
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, double>> stored;
    std::string module;
    std::string_view param;
    double expected;
  };
  const std::vector<Case> cases = {
      {"waveform position 1", {{"waveform_position", 1}}, "osc1", "wave", 3},
      {"waveform position 2", {{"waveform_position", 2}}, "osc1", "wave", 1},
      {"waveform position 0", {{"waveform_position", 0}}, "osc1", "wave", 2},
      {"cutoff halfway", {{"cutoff", 0.5}}, "vcf", "cut", 632.4555320336759},
      {"cutoff at its default", {}, "vcf", "cut", 20.0 * std::pow(1000.0, 0.25)},
      {"cutoff clamped by its control", {{"cutoff", 3}}, "vcf", "cut", 20000},
      {"resonance over the drawing", {}, "vcf", "emph", 0.3},
      {"volume in dB", {{"volume", 0.5}}, "vca", "gain", -6.020599913279624},
      {"reference pitch on osc1", {{"reference_pitch", 442}}, "osc1", "freq", 442},
      {"reference pitch on osc2", {{"reference_pitch", 442}}, "osc2", "freq", 221},
      {"only oscillators follow the reference", {{"reference_pitch", 442}}, "hiss", "freq", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Cleared first, so that a row which stores nothing really sees the controls' defaults and not
    // the values of the row before.
    rig.design.document.controls.clear();
    for (const auto& [name, value] : c.stored) rig.design.document.controls[name] = value;
    // The refresh has to come before the rebind, because the rebind reads rig.values and not the
    // design.
    rig.values.refresh(rig.design);
    modular_voice_rebind(voice, patch, rig.values);
    EXPECT_NEAR(voice.slots[patch_slot(patch, c.module, c.param)], c.expected, 1e-9);
  }

  // A value stored under a key no control has is taken when the patch is
  // built, and follows the reference too.
  rig.design.document.controls = {{"osc2_freq", 330}, {"reference_pitch", 462}};
  // A refresh would not do here: osc2_freq is no control, so its stored value is picked up by the
  // build. The build also replaces rig.patch, so the reference `patch` must not be used from here
  // on. The result is 330 * 462 / 440 = 346.5.
  rig.build();
  const ModularVoice built = modular_voice_new(*rig.patch, 60, 48000, rig.values);
  EXPECT_NEAR(built.slots[patch_slot(*rig.patch, "osc2", "freq")], 346.5, 1e-9);
}

// Neither control has a published name: "osc1_wave" is a parameter's own key, and "vcf.cut" has a
// dot and must not drive the filter.
TEST(PatchValues, WithoutPublishedControlsKeysAndDefaultsApply) {
  auto rig = patch_rig(kPatchPublishedModules, {{"osc1_wave", 0, 4, 4}, {"vcf.cut", 0, 1, 0.5}},
                       {{"osc1_wave", 1}, {"vcf_cut", 700}});
  const PatchPrototype& patch = *rig.patch;
  const ModularVoice voice = modular_voice_new(patch, 60, 48000, rig.values);
  // A key that is a control reads its stored value; a key no control has
  // keeps the value stored under it; the rest start at their defaults.
  EXPECT_EQ(voice.slots[patch_slot(patch, "osc1", "wave")], 1.0);
  // The value stored under the parameter's key wins over its default of 5000, and the dotted
  // control's 0.5 has no effect.
  EXPECT_EQ(voice.slots[patch_slot(patch, "vcf", "cut")], 700.0);
  EXPECT_EQ(voice.slots[patch_slot(patch, "osc1", "freq")], 440.0);
  EXPECT_EQ(voice.slots[patch_slot(patch, "vcf", "emph")], 0.9);
  EXPECT_EQ(voice.slots[patch_slot(patch, "vca", "gain")], -6.0);

  // Nothing stored under a control's key any more: its default again.
  rig.design.document.controls.erase("osc1_wave");
  rig.values.refresh(rig.design);
  // A copy, as `voice` is const; the rebind alone must bring the changed value into its slots.
  ModularVoice again = voice;
  modular_voice_rebind(again, patch, rig.values);
  EXPECT_EQ(again.slots[patch_slot(patch, "osc1", "wave")], 4.0);
}

// The design has the published "volume" and "cutoff", which would give about -6.02 and 632 in an
// ordinary patch. With ms20 modules the parameters keep to their own keys and starting values.
TEST(PatchValues, TheTwoPanelPatchIgnoresPublishedControls) {
  auto rig = patch_rig(R"({
    "study": "s", "keyId": "k", "kind": "modular",
    "modules": [
      {"id": "vca", "type": "ms20-vca",
       "controls": [{"key": "vca_gain", "param": "gain", "kind": "knob", "min": -60, "max": 0, "default": -10}]},
      {"id": "vcf", "type": "ms20-filters",
       "controls": [{"key": "vcf_cut", "param": "cut", "kind": "knob", "min": 0, "max": 10, "drawn": 4},
                    {"key": "vcf_lppeak", "param": "lppeak", "kind": "knob", "min": 0, "max": 1, "default": 0.9}]},
      {"id": "out", "type": "ms20-output",
       "controls": [{"key": "out_tune", "param": "tune", "kind": "knob", "min": -1, "max": 1}]}
    ]
  })",
                       {{"volume", 0, 1, 1}, {"cutoff", 0, 1, 0.5}}, {{"volume", 0.5}, {"vcf_cut", 6}});
  const PatchPrototype& patch = *rig.patch;
  EXPECT_TRUE(patch.ms20);
  // Three slots lie before it, the vca's gain and the filter's cut and lppeak, so tune is flat
  // slot 3.
  EXPECT_EQ(patch.tune_slot, patch_slot(patch, "out", "tune"));
  const ModularVoice voice = modular_voice_new(patch, 60, 48000, rig.values);
  EXPECT_EQ(voice.slots[patch_slot(patch, "vca", "gain")], -10.0);
  EXPECT_EQ(voice.slots[patch_slot(patch, "vcf", "cut")], 6.0);
  // The low-pass peak starts at 0.2 whatever its control says; the stated default of 0.9 is passed
  // over.
  EXPECT_EQ(voice.slots[patch_slot(patch, "vcf", "lppeak")], 0.2);
}

// The usual order is the drawn value, the default, the drawn position along the range, then the
// middle of the range. A vca's gain and an oscillator's freq put the default before the drawing,
// and lppeak ignores its control. No value is stored, so nothing hides the starting value.
TEST(PatchValues, ParametersStartAtTheirControlsDefaults) {
  // The reader keeps the drawing's value under "drawn" and the knob's
  // position along the range under "drawnValue".
  struct Case {
    std::string_view name;
    std::string id;
    std::string type;
    std::string param;
    // Members of the control's JSON object, pasted in as they are, so a row must not begin or end
    // with a comma.
    std::string control;
    double expected;
  };
  // For the drawn position, 0.25 along 0..10 gives 2.5; without any statement the same range gives
  // its middle, 5.
  const std::vector<Case> cases = {
      {"the drawn value before the default", "mix", "mixer", "lvl1",
       R"("min": 0, "max": 10, "drawn": 3, "default": 5)", 3},
      {"the vca's gain takes the default", "vca", "vca", "gain",
       R"("min": 0, "max": 10, "drawn": 3, "default": 5)", 5},
      {"an oscillator's freq takes the default", "lfo", "oscillator", "freq",
       R"("min": 0, "max": 1000, "drawn": 300, "default": 440)", 440},
      {"an oscillator's freq without a default", "lfo", "oscillator", "freq",
       R"("min": 0, "max": 1000, "drawn": 300)", 300},
      {"the default without a drawing", "mix", "mixer", "lvl2", R"("min": 0, "max": 10, "default": 4)", 4},
      {"the drawn position along the range", "mix", "mixer", "lvl3", R"("min": 0, "max": 10, "drawnValue": 0.25)",
       2.5},
      {"the middle of the range", "mix", "mixer", "lvl4", R"("min": 0, "max": 10)", 5},
      {"the filter's low-pass peak", "vcf", "filter", "lppeak", R"("min": 0, "max": 1, "default": 0.9, "drawn": 0.8)",
       0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::string modules = R"({"study": "s", "keyId": "k", "kind": "modular", "modules": [{"id": ")" + c.id +
                                R"(", "type": ")" + c.type + R"(", "controls": [{"key": "c", "param": ")" +
                                c.param + R"(", "kind": "knob", )" + c.control + "}]}]}";
    const auto rig = patch_rig(modules);
    // Slot 0 is the row's parameter just because the design has a single control, and the
    // assertion keeps the index below within bounds.
    ASSERT_EQ(rig.patch->slot_total, 1u);
    const ModularVoice voice = modular_voice_new(*rig.patch, 60, 48000, rig.values);
    EXPECT_EQ(voice.slots[0], c.expected);
  }
}

// Hertz and octaves count one to one, cents use a fixed 1200, and positions and seconds take a
// fifth of the range: (10 - 0) / 5 = 2. Any other unit, or none, gives 0.2 without regard to the
// range, so -60..0 in dB is still 0.2. A reversed range keeps its ends as stated and gets a
// negative scale.
TEST(PatchValues, CordsIntoParametersScaleByTheControlsUnit) {
  struct Case {
    std::string_view name;
    std::optional<std::string> unit;
    // An absent end is not the same as 0: without both ends the range becomes 0..1, and a fifth of
    // that is the expected 0.2.
    std::optional<double> min;
    std::optional<double> max;
    PatchCvScale expected;
  };
  const std::vector<Case> cases = {
      {"hertz", "Hz", 20, 20000, {20, 20000, 1}},
      {"octaves", "octaves", -2, 2, {-2, 2, 1}},
      {"positions: a fifth of the range", "positions", 0, 10, {0, 10, 2}},
      {"seconds: a fifth of the range", "s", 0, 5, {0, 5, 1}},
      {"cents", "cents", -50, 50, {-50, 50, 1200}},
      {"no unit", std::nullopt, 0, 10, {0, 10, 0.2}},
      {"another unit", "dB", -60, 0, {-60, 0, 0.2}},
      {"a reversed range", "positions", 10, 0, {10, 0, -2}},
      {"no ends", "positions", std::nullopt, std::nullopt, {0, 1, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    DesignControl control;
    control.unit = c.unit;
    control.min = c.min;
    control.max = c.max;
    const PatchCvScale cv = patch_cv_scale(&control);
    EXPECT_EQ(cv.lo, c.expected.lo);
    EXPECT_EQ(cv.hi, c.expected.hi);
    EXPECT_NEAR(cv.scale, c.expected.scale, 1e-12);
  }
  // A parameter with no control at all gets the same result as a control that states neither ends
  // nor unit.
  const PatchCvScale none = patch_cv_scale(nullptr);
  EXPECT_EQ(none.lo, 0.0);
  EXPECT_EQ(none.hi, 1.0);
  EXPECT_EQ(none.scale, 0.2);
}

// With two modules of one id, lookups by id lead to the later one, but the scales of both come
// from the controls of the first. The two differ in the range and unit of "cut", so the numbers
// tell them apart.
TEST(PatchValues, ASlotsCvScaleComesFromTheFirstEntryOfItsId) {
  const auto rig = patch_rig(R"({
    "study": "s", "keyId": "k", "kind": "modular",
    "modules": [
      {"id": "vcf", "type": "filter",
       "controls": [{"key": "a", "param": "cut", "kind": "knob", "min": 0, "max": 10, "unit": "positions"},
                    {"key": "b", "param": "range", "kind": "knob", "min": -4, "max": 4, "unit": "octaves"}]},
      {"id": "vcf", "type": "filter",
       "controls": [{"key": "c", "param": "cut", "kind": "knob", "min": 20, "max": 20000, "unit": "Hz"},
                    {"key": "d", "param": "emph", "kind": "knob", "min": 0, "max": 1}]}
    ]
  })");
  const PatchPrototype& patch = *rig.patch;
  ASSERT_EQ(patch.modules.size(), 2u);
  const PatchModule& later = patch.modules[1];
  ASSERT_EQ(later.slot_cv.size(), 2u);
  // The first entry's 0..10 in positions gives 10 / 5 = 2. From its own control in Hz the later
  // module would have 1 and an upper end of 20000.
  EXPECT_EQ(later.slot_cv[0].scale, 2.0);
  EXPECT_EQ(later.slot_cv[0].hi, 10.0);
  // The first entry draws no "emph".
  EXPECT_EQ(later.slot_cv[1].lo, 0.0);
  // Finding no control for "emph" in the first entry leads to the values for a missing control,
  // 0..1 at 0.2, even though the later module draws one.
  EXPECT_EQ(later.slot_cv[1].hi, 1.0);
  EXPECT_EQ(later.slot_cv[1].scale, 0.2);
  // "range" is in octaves, so its scale is 1 and not a fifth of the eight octaves from -4 to 4.
  EXPECT_EQ(patch.modules[0].slot_cv[1].scale, 1.0);
}

}  // namespace
}  // namespace engine
