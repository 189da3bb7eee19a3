// The Octet engine's whole-instrument settings: which model reads the
// design, each model's mapping of its controls onto the one record, the
// Split's stated figures, and the slot form against the map form.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/octet/voice/octet_settings.h"
#include "engine/src/models/octet/tests/octet_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::kInf;
using test::kNaN;

// Builds one entry for a design's feature list. An entry that is off keeps its name and loses only
// its component, so a model choice that looked at names alone would take a switched-off feature
// for a live one.
DesignFeature octet_settings_feature(std::string_view name, bool on) {
  DesignFeature feature = test::feature_on(name);
  if (!on) feature.component.reset();
  return feature;
}

// The order of precedence is Quint, Horn, Split, then Octet when none of those is on. Position in
// the list plays no part: split, octet, quint in that order still gives Quint. A feature that is
// off is passed over, so quint off with horn on gives Horn. Names must match in full and in case,
// which is why "Quint" and "horns" both end at Octet.
TEST(OctetSettings, ModelChoiceQuintThenHornThenSplit) {
  struct Case {
    std::string_view label;
    std::vector<std::pair<std::string_view, bool>> features;
    OctetFamilyModel model;
  };
  const std::vector<Case> cases = {
      {"no features", {}, OctetFamilyModel::Octet},
      {"octet", {{"octet", true}}, OctetFamilyModel::Octet},
      {"quint and horn", {{"horn", true}, {"quint", true}}, OctetFamilyModel::Quint},
      {"quint off, horn on", {{"quint", false}, {"horn", true}}, OctetFamilyModel::Horn},
      {"horn and split", {{"split", true}, {"horn", true}}, OctetFamilyModel::Horn},
      {"split", {{"octet", true}, {"split", true}}, OctetFamilyModel::Split},
      {"split and quint", {{"split", true}, {"octet", true}, {"quint", true}}, OctetFamilyModel::Quint},
      {"every one off", {{"quint", false}, {"horn", false}, {"split", false}}, OctetFamilyModel::Octet},
      {"a name only like one", {{"Quint", true}, {"horns", true}}, OctetFamilyModel::Octet},
  };
  for (const Case& c : cases) {
    EngineDesign design;
    for (const auto& [name, on] : c.features) design.features.push_back(octet_settings_feature(name, on));
    EXPECT_EQ(octet_family_model(design.features), c.model) << c.label;
    // The record shows the choice by the fixed figures of each model.
    const OctetSettings s = octet_settings(design, {});
    // Indexed by the enumerator's numeric value, so the table relies on Split being 2 and Quint
    // being 3, with Octet and Horn on 0 and 1. Reordering the enum means reordering this array.
    constexpr std::uint64_t kVoices[] = {8, 8, 6, 5};
    EXPECT_EQ(s.voice_count, kVoices[static_cast<int>(c.model)]) << c.label;
    // The optional is filled for the Split alone. For the other models it stays empty, which is
    // different from a split that is present and switched off.
    EXPECT_EQ(s.split_on.has_value(), c.model == OctetFamilyModel::Split) << c.label;
  }
}

// One row of a model's field table: the values given, then the field read.
struct OctetSettingsRow {
  std::string_view feature;
  // Control values for this row. An empty list leaves the design's own defaults and the model's
  // fixed figures to decide the result.
  test::OctetTestValues values;
  std::string_view field;
  // A plain function pointer, so the lambdas in the macros below must stay without captures.
  double (*read)(const OctetSettings&);
  double expected;
};

// Expands to two initialisers, the field's name as text and its reader, so one macro fills both
// `field` and `read` in a row. The cast to double lets switches, whole numbers and real values
// share one `expected` column.
#define OCTET_FIELD(name) #name, [](const OctetSettings& s) { return static_cast<double>(s.name); }
// Folds the optional switch into one number: -1 when the model has none, 0 when it is off, 1 when
// it is on. Reading it as a plain switch would make the first two look the same.
#define OCTET_SPLIT_ON "split_on", [](const OctetSettings& s) { return s.split_on ? (*s.split_on ? 1.0 : 0.0) : -1.0; }

// Runs each row on a fresh design, so no value carries over from one row to the next. The values
// go in through the map form of octet_settings.
void octet_settings_check(const std::vector<OctetSettingsRow>& rows) {
  for (const OctetSettingsRow& row : rows) {
    const EngineDesign design = test::octet_family_design(row.feature);
    const OctetSettings s = octet_settings(design, test::octet_values(row.values));
    // The label names only the first value given. For rows with two values, such as porta with
    // glide_time, the second has to be looked up in the table.
    const std::string label = std::string(row.feature) + " " + std::string(row.field) +
                              (row.values.empty() ? "" : " " + row.values.front().first + "=" +
                                                             std::to_string(row.values.front().second));
    // Allows a few units in the last place, which the row whose expected value comes from std::pow
    // may need.
    EXPECT_DOUBLE_EQ(row.read(s), row.expected) << label;
  }
}

// Stepped controls are rounded and held in range: split_point 59.5 gives 60 and -61.5 gives -62,
// where truncation would give 59 and -61. voice_assign 3.6 stops at 3, arp_rate 7 at 2 and
// arp_range -3 at 0. Switches turn on from 0.5, so 0.4999 is still off. Volume is held to 0..1 and
// bend to -1..1, while times, depths and tuning pass through as given.
TEST(OctetSettings, OctetFieldTable) {
  octet_settings_check({
      {"octet", {{"key_mode", 2.5}}, OCTET_FIELD(key_mode), 2},
      {"octet", {{"key_mode", 1.4}}, OCTET_FIELD(key_mode), 1},
      {"octet", {{"split_point", 59.5}}, OCTET_FIELD(split_point), 60},
      {"octet", {{"split_point", -61.5}}, OCTET_FIELD(split_point), -62},
      {"octet", {{"voice_assign", 3.6}}, OCTET_FIELD(voice_assign), 3},
      {"octet", {{"voice_assign", -0.4}}, OCTET_FIELD(voice_assign), 0},
      {"octet", {{"voice_assign", 1.5}}, OCTET_FIELD(voice_assign), 2},
      {"octet", {}, OCTET_FIELD(voice_assign), 0},
      {"octet", {{"assign_prio", 1.6}}, OCTET_FIELD(assign_prio), 2},
      {"octet", {{"assign_prio", 9}}, OCTET_FIELD(assign_prio), 2},
      {"octet", {{"glide_time", 0.35}}, OCTET_FIELD(glide_time), 0.35},
      {"octet", {{"glide_on", 0.5}}, OCTET_FIELD(glide_on), 1},
      {"octet", {{"glide_on", 0.4999}}, OCTET_FIELD(glide_on), 0},
      {"octet", {{"glide_legato", 1}}, OCTET_FIELD(glide_legato), 1},
      {"octet", {{"hold", 0.5}}, OCTET_FIELD(hold), 1},
      {"octet", {{"arp_on", 1}}, OCTET_FIELD(arp_on), 1},
      {"octet", {{"arp_latch", 0.7}}, OCTET_FIELD(arp_latch), 1},
      {"octet", {{"arp_tempo", 133}}, OCTET_FIELD(arp_tempo), 133},
      {"octet", {{"arp_mode", 2.6}}, OCTET_FIELD(arp_mode), 3},
      {"octet", {{"arp_rate", 7}}, OCTET_FIELD(arp_rate), 2},
      {"octet", {{"arp_rate", 0.4}}, OCTET_FIELD(arp_rate), 0},
      {"octet", {{"arp_range", -3}}, OCTET_FIELD(arp_range), 0},
      {"octet", {{"arp_range", 1.5}}, OCTET_FIELD(arp_range), 2},
      {"octet", {{"bend_pitch_depth", 7}}, OCTET_FIELD(bend_pitch_depth), 7},
      {"octet", {{"bend_filter_depth", 0.3}}, OCTET_FIELD(bend_filter_depth), 0.3},
      {"octet", {{"bend", 1.5}}, OCTET_FIELD(bend), 1},
      {"octet", {{"bend", -2}}, OCTET_FIELD(bend), -1},
      {"octet", {{"bend", -0.25}}, OCTET_FIELD(bend), -0.25},
      {"octet", {{"tuning", -30}}, OCTET_FIELD(tuning), -30},
      {"octet", {{"volume", 1.2}}, OCTET_FIELD(volume), 1},
      {"octet", {{"volume", 0.45}}, OCTET_FIELD(volume), 0.45},
      {"octet", {}, OCTET_FIELD(volume), 0},
      {"octet", {}, OCTET_FIELD(mod_wheel), 0},
      {"octet", {}, OCTET_FIELD(voice_count), 8},
      {"octet", {}, OCTET_FIELD(patch_voices), 4},
      {"octet", {}, OCTET_FIELD(layer_mix), 1},
      {"octet", {}, OCTET_FIELD(unison_spread), 12},
      {"octet", {}, OCTET_SPLIT_ON, -1},
      {"octet", {}, OCTET_FIELD(layer_on), 0},
  });
}

// The Horn has a unison switch in place of a stepped assign control: from 0.5 it gives
// voice_assign 2, below that 0. The porta switch alone decides glide_on, so porta at 0.2 leaves
// glide off even with a glide_time of 3. The arpeggiator fields get fixed figures, tempo 120 and
// rate 1, with the arpeggiator off.
TEST(OctetSettings, HornFieldTable) {
  octet_settings_check({
      {"horn", {{"key_mode", 2.5}}, OCTET_FIELD(key_mode), 2},
      {"horn", {{"split_point", 71.5}}, OCTET_FIELD(split_point), 72},
      {"horn", {{"unison", 0.5}}, OCTET_FIELD(voice_assign), 2},
      {"horn", {{"unison", 0.49}}, OCTET_FIELD(voice_assign), 0},
      {"horn", {}, OCTET_FIELD(assign_prio), 0},
      {"horn", {{"glide_time", 0.8}}, OCTET_FIELD(glide_time), 0.8},
      {"horn", {{"porta", 1}}, OCTET_FIELD(glide_on), 1},
      {"horn", {{"porta", 0.2}, {"glide_time", 3}}, OCTET_FIELD(glide_on), 0},
      {"horn", {}, OCTET_FIELD(glide_legato), 0},
      {"horn", {{"hold", 1}}, OCTET_FIELD(hold), 1},
      {"horn", {}, OCTET_FIELD(arp_on), 0},
      {"horn", {}, OCTET_FIELD(arp_latch), 0},
      {"horn", {}, OCTET_FIELD(arp_tempo), 120},
      {"horn", {}, OCTET_FIELD(arp_mode), 0},
      {"horn", {}, OCTET_FIELD(arp_rate), 1},
      {"horn", {}, OCTET_FIELD(arp_range), 0},
      {"horn", {{"bend_range", 5}}, OCTET_FIELD(bend_pitch_depth), 5},
      {"horn", {}, OCTET_FIELD(bend_filter_depth), 0},
      {"horn", {{"bend", -3}}, OCTET_FIELD(bend), -1},
      {"horn", {{"tuning", 12}}, OCTET_FIELD(tuning), 12},
      {"horn", {{"volume", -1}}, OCTET_FIELD(volume), 0},
      {"horn", {{"mod", 0.7}}, OCTET_FIELD(mod_wheel), 0.7},
      {"horn", {{"mod", -0.2}}, OCTET_FIELD(mod_wheel), 0},
      {"horn", {{"mod", 1.4}}, OCTET_FIELD(mod_wheel), 1},
      {"horn", {}, OCTET_FIELD(voice_count), 8},
      {"horn", {}, OCTET_FIELD(patch_voices), 4},
      {"horn", {}, OCTET_FIELD(layer_mix), 1},
      {"horn", {}, OCTET_FIELD(unison_spread), 12},
      {"horn", {}, OCTET_SPLIT_ON, -1},
  });
}

// Glide has no switch here: any glide_time above zero turns it on. Tempo is arp_speed times 30, so
// 4 gives 120 and 0.4 gives 12, and arp_mode stops at 2 where the Octet's reaches 3. Volume is
// held to 0..1 first and then multiplied by the attenuator's gain. With the fallback step of 2 dB,
// -5.4 lands on position -5, which is -10 dB or a factor of 10^-0.5, so a volume of 0.5 comes out
// near 0.158.
TEST(OctetSettings, SplitFieldTable) {
  octet_settings_check({
      {"split", {}, OCTET_FIELD(key_mode), 0},
      {"split", {{"split_point", 47.5}}, OCTET_FIELD(split_point), 48},
      {"split", {{"unison", 1}}, OCTET_FIELD(voice_assign), 2},
      {"split", {}, OCTET_FIELD(assign_prio), 0},
      {"split", {{"glide_time", 0}}, OCTET_FIELD(glide_on), 0},
      {"split", {{"glide_time", 0.01}}, OCTET_FIELD(glide_on), 1},
      {"split", {{"glide_time", 0.01}}, OCTET_FIELD(glide_time), 0.01},
      {"split", {}, OCTET_FIELD(glide_legato), 0},
      {"split", {{"hold", 1}}, OCTET_FIELD(hold), 1},
      {"split", {{"arp_on", 1}}, OCTET_FIELD(arp_on), 1},
      {"split", {{"arp_latch", 1}}, OCTET_FIELD(arp_latch), 1},
      {"split", {{"arp_speed", 4}}, OCTET_FIELD(arp_tempo), 120},
      {"split", {{"arp_speed", 0.4}}, OCTET_FIELD(arp_tempo), 12},
      {"split", {{"arp_mode", 2.6}}, OCTET_FIELD(arp_mode), 2},
      {"split", {}, OCTET_FIELD(arp_rate), 0},
      {"split", {{"arp_range", 1.2}}, OCTET_FIELD(arp_range), 1},
      {"split", {{"bend_range", 13}}, OCTET_FIELD(bend_pitch_depth), 13},
      {"split", {}, OCTET_FIELD(bend_filter_depth), 0},
      {"split", {{"bend", 0.5}}, OCTET_FIELD(bend), 0.5},
      {"split", {{"tuning", -7}}, OCTET_FIELD(tuning), -7},
      {"split", {{"volume", 0.6}}, OCTET_FIELD(volume), 0.6},
      {"split", {{"volume", 1.5}, {"attenuator", 0}}, OCTET_FIELD(volume), 1},
      {"split", {{"volume", 0.5}, {"attenuator", -5.4}}, OCTET_FIELD(volume), 0.5 * std::pow(10.0, -0.5)},
      {"split", {{"mod", -0.2}}, OCTET_FIELD(mod_wheel), 0},
      {"split", {{"mod", 0.3}}, OCTET_FIELD(mod_wheel), 0.3},
      {"split", {}, OCTET_FIELD(voice_count), 6},
      {"split", {}, OCTET_FIELD(patch_voices), 3},
      {"split", {{"layer_mix", 1.7}}, OCTET_FIELD(layer_mix), 1},
      {"split", {{"layer_mix", 0.25}}, OCTET_FIELD(layer_mix), 0.25},
      {"split", {}, OCTET_FIELD(unison_spread), 0},
      {"split", {{"split_on", 1}}, OCTET_SPLIT_ON, 1},
      {"split", {}, OCTET_SPLIT_ON, 0},
      {"split", {{"layer_on", 0.5}}, OCTET_FIELD(layer_on), 1},
  });
}

// One glide control supplies both the time and the switch, and very short times count as off:
// 0.0005 is off and 0.0006 is on. The split point is fixed at 60, and a mod_wheel value is
// ignored, so 0.8 still reads 0. A patch has all 5 voices here, where the other models give it
// half of theirs.
TEST(OctetSettings, QuintFieldTable) {
  octet_settings_check({
      {"quint", {}, OCTET_FIELD(key_mode), 0},
      {"quint", {}, OCTET_FIELD(split_point), 60},
      {"quint", {{"unison", 0.5}}, OCTET_FIELD(voice_assign), 2},
      {"quint", {}, OCTET_FIELD(voice_assign), 0},
      {"quint", {{"glide", 0.04}}, OCTET_FIELD(glide_time), 0.04},
      {"quint", {{"glide", 0.0005}}, OCTET_FIELD(glide_on), 0},
      {"quint", {{"glide", 0.0006}}, OCTET_FIELD(glide_on), 1},
      {"quint", {}, OCTET_FIELD(glide_legato), 0},
      {"quint", {}, OCTET_FIELD(hold), 0},
      {"quint", {}, OCTET_FIELD(arp_on), 0},
      {"quint", {}, OCTET_FIELD(arp_tempo), 120},
      {"quint", {}, OCTET_FIELD(arp_rate), 1},
      {"quint", {{"bend_pitch_depth", 9}}, OCTET_FIELD(bend_pitch_depth), 9},
      {"quint", {{"bend", 2}}, OCTET_FIELD(bend), 1},
      {"quint", {{"tuning", 3.5}}, OCTET_FIELD(tuning), 3.5},
      {"quint", {{"volume", 0.8}}, OCTET_FIELD(volume), 0.8},
      {"quint", {{"mod_wheel", 0.8}}, OCTET_FIELD(mod_wheel), 0},
      {"quint", {}, OCTET_FIELD(voice_count), 5},
      {"quint", {}, OCTET_FIELD(patch_voices), 5},
      {"quint", {}, OCTET_FIELD(layer_mix), 1},
      {"quint", {}, OCTET_FIELD(unison_spread), 12},
      {"quint", {}, OCTET_SPLIT_ON, -1},
  });
}

// A value that is not finite reaches a mapping only as a control's default.
TEST(OctetSettings, NonFiniteControlsStayInTheirFields) {
  // Infinities land on the ends of a field's range: key_mode goes to 2, arp_mode to 3 and bend to
  // -1. NaN needs its own handling because every ordered comparison with it is false, so a clamp
  // written with comparisons can let it through. In these rows it gives 0 or off, which for bend
  // is the middle of the range and not its lower end.
  struct Case {
    std::string_view feature;
    std::string_view control;
    double value;
    std::string_view field;
    double (*read)(const OctetSettings&);
    double expected;
  };
  const std::vector<Case> cases = {
      {"octet", "key_mode", kNaN, OCTET_FIELD(key_mode), 0},
      {"octet", "key_mode", kInf, OCTET_FIELD(key_mode), 2},
      {"octet", "voice_assign", -kInf, OCTET_FIELD(voice_assign), 0},
      {"octet", "arp_mode", kInf, OCTET_FIELD(arp_mode), 3},
      {"octet", "glide_on", kNaN, OCTET_FIELD(glide_on), 0},
      {"octet", "volume", kNaN, OCTET_FIELD(volume), 0},
      {"octet", "volume", kInf, OCTET_FIELD(volume), 1},
      {"octet", "bend", -kInf, OCTET_FIELD(bend), -1},
      {"octet", "bend", kNaN, OCTET_FIELD(bend), 0},
      {"horn", "unison", kNaN, OCTET_FIELD(voice_assign), 0},
      {"horn", "mod", kInf, OCTET_FIELD(mod_wheel), 1},
      {"split", "glide_time", kNaN, OCTET_FIELD(glide_on), 0},
      {"split", "arp_range", kNaN, OCTET_FIELD(arp_range), 0},
      {"split", "layer_mix", -kInf, OCTET_FIELD(layer_mix), 0},
      // An attenuator past any position would give an infinite or NaN
      // volume: the voices fall silent instead.
      {"split", "attenuator", kNaN, OCTET_FIELD(volume), 0},
      {"split", "attenuator", kInf, OCTET_FIELD(volume), 0},
      {"split", "attenuator", -kInf, OCTET_FIELD(volume), 0},
      {"quint", "glide", kNaN, OCTET_FIELD(glide_on), 0},
      {"quint", "glide", kInf, OCTET_FIELD(glide_on), 1},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::octet_family_design(c.feature);
    test::octet_default(design, c.control, c.value);
    // The attenuator rows expect silence, and a volume of zero would give that whatever the gain
    // was. With 0.5 the zero has to come from the handling of the attenuator. No split row has
    // volume as its control, so this does not overwrite the value under test.
    if (c.feature == "split") test::octet_default(design, "volume", 0.5);
    // The empty map makes the mapping fall back on the design's defaults, where the non-finite
    // value was just put.
    const OctetSettings s = octet_settings(design, {});
    EXPECT_DOUBLE_EQ(c.read(s), c.expected) << c.feature << " " << c.control << "=" << c.value;
  }
  // A split point that is no number stays none: no key is at or above it.
  EngineDesign design = test::octet_family_design("octet");
  test::octet_default(design, "split_point", kNaN);
  // NaN compares unequal to everything, itself included, so an equality check could not express
  // this.
  EXPECT_TRUE(std::isnan(octet_settings(design, {}).split_point));
}

// The value stays text, as a manual states it, and the figures are parsed out of it later. The
// page number is the same for every entry and no check here reads it.
ModelValue octet_settings_value(std::string name, std::string value) {
  ModelValue v;
  v.name = std::move(name);
  v.value = std::move(value);
  v.pages = {4};
  return v;
}

// Case is folded on both sides, since "voice count" finds "Total VOICE Count" and "KEYB" finds
// "Keyboard". Two names contain "voice count", and the earlier one in the list wins, giving "8"
// and not "4". An empty search text finds nothing, although every name contains it. The result
// points into the caller's vector, so it is valid only while that vector is alive and unchanged.
TEST(OctetSettings, ManualValueContainingFoldsCaseAndTakesTheFirst) {
  const std::vector<ModelValue> values = {
      octet_settings_value("Keyboard", "61 keys"),
      octet_settings_value("Total VOICE Count", "8"),
      octet_settings_value("voice count per layer", "4"),
  };
  const ModelValue* found = manual_value_containing(values, "voice count");
  // An assertion and not an expectation, because the next line dereferences the pointer.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, "8");
  EXPECT_EQ(manual_value_containing(values, "KEYB"), &values[0]);
  EXPECT_EQ(manual_value_containing(values, "per layer"), &values[2]);
  EXPECT_EQ(manual_value_containing(values, "voice counts"), nullptr);
  EXPECT_EQ(manual_value_containing(values, "keyboard and more"), nullptr);
  EXPECT_EQ(manual_value_containing(values, ""), nullptr);
  EXPECT_EQ(manual_value_containing({}, "voice"), nullptr);
}

// Voice counts are rounded and capped at 12, so 20 gives 12 and 2.5 gives 3, but 1.4 is too low
// and falls back to 6. A patch gets half, rounded down: 3 voices leave 1. The attenuator step is
// the range divided by one less than the step count: -12 to +12 over 7 steps is 24 / 6 = 4 dB. A
// range without a tilde, a range running downwards, a single step, a missing count or an infinite
// end falls back to 2 dB.
TEST(OctetSettings, SplitStatedFigures) {
  struct Case {
    std::string_view label;
    std::vector<std::pair<std::string, std::string>> values;
    std::uint64_t voices;
    std::uint64_t patch_voices;
    // Empty when the manual states no usable spread. A negative or infinite figure counts as not
    // stated.
    std::optional<double> spread;
    double step;
  };
  // The largest double is about 1.8e308, so 401 digits overflow it. That lets plain manual text
  // reach the checks for finite figures.
  const std::string kHuge = "1" + std::string(400, '0');  // reads as an infinity
  const std::vector<Case> cases = {
      {"no figures", {}, 6, 3, std::nullopt, 2.0},
      {"20 voices", {{"Voice count", "20"}}, 12, 6, std::nullopt, 2.0},
      {"1.4 voices", {{"voice count", "1.4"}}, 6, 3, std::nullopt, 2.0},
      {"2.5 voices", {{"VOICE COUNT", "2.5"}}, 3, 1, std::nullopt, 2.0},
      {"no number", {{"voice count", "six"}}, 6, 3, std::nullopt, 2.0},
      {"words around", {{"total voice count (poly)", "8 voices"}}, 8, 4, std::nullopt, 2.0},
      {"spread", {{"Poly-to-Unison note difference", "10 cents"}}, 6, 3, 10.0, 2.0},
      {"negative spread", {{"poly-to-unison note difference", "-5 cents"}}, 6, 3, std::nullopt, 2.0},
      {"infinite spread", {{"poly-to-unison note difference", kHuge}}, 6, 3, std::nullopt, 2.0},
      {"stated attenuator", {{"VCA attenuator range", "-10 dB ~ +10 dB"}, {"VCA attenuator step count", "11"}},
       6, 3, std::nullopt, 2.0},
      {"wider attenuator", {{"VCA attenuator range", "-12 dB ~ +12 dB"}, {"VCA attenuator step count", "7 steps"}},
       6, 3, std::nullopt, 4.0},
      {"no tilde", {{"VCA attenuator range", "-12 dB to +12 dB"}, {"VCA attenuator step count", "7"}},
       6, 3, std::nullopt, 2.0},
      {"one step", {{"VCA attenuator range", "-12 ~ 12"}, {"VCA attenuator step count", "1"}},
       6, 3, std::nullopt, 2.0},
      {"range upside down", {{"VCA attenuator range", "12 ~ -12"}, {"VCA attenuator step count", "7"}},
       6, 3, std::nullopt, 2.0},
      {"no step count", {{"VCA attenuator range", "-12 ~ 12"}}, 6, 3, std::nullopt, 2.0},
      {"range to an infinity", {{"VCA attenuator range", "-1 ~ " + kHuge}, {"VCA attenuator step count", "3"}},
       6, 3, std::nullopt, 2.0},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::octet_family_design("split");
    for (const auto& [name, value] : c.values) design.manual.values.push_back(octet_settings_value(name, value));
    // The three readers are checked directly first and then through the record, so a failure shows
    // whether the parsing or the mapping is wrong.
    EXPECT_EQ(split_voice_count(design), c.voices) << c.label;
    EXPECT_EQ(split_unison_spread(design), c.spread) << c.label;
    EXPECT_DOUBLE_EQ(split_attenuator_step(design), c.step) << c.label;
    const OctetSettings s = octet_settings(design, {});
    EXPECT_EQ(s.voice_count, c.voices) << c.label;
    EXPECT_EQ(s.patch_voices, c.patch_voices) << c.label;
    // The record has no empty state for the spread: a figure that was not stated becomes 0.
    EXPECT_DOUBLE_EQ(s.unison_spread, c.spread.value_or(0.0)) << c.label;
  }
}

// The stated range gives (10 - -10) / (11 - 1) = 2 dB a step, so position 5 is +10 dB, a factor of
// 10^(10/20) or about 3.162. The result lies above 1, which shows that the 0..1 limit applies to
// the volume control and not to the product. Clamping after the gain would lose every boost at
// full volume.
TEST(OctetSettings, SplitAttenuatorGainAtPlusFive) {
  EngineDesign design = test::octet_family_design("split");
  design.manual.values.push_back(octet_settings_value("VCA attenuator range", "-10 dB ~ +10 dB"));
  design.manual.values.push_back(octet_settings_value("VCA attenuator step count", "11"));
  const OctetSettings s = octet_settings(design, test::octet_values({{"volume", 1.0}, {"attenuator", 5}}));
  EXPECT_NEAR(s.volume, 3.162, 5e-4);
  EXPECT_DOUBLE_EQ(s.volume, std::pow(10.0, 0.5));
}

// The values in force as the engine binds them, and as the map readers take them.
void octet_settings_expect_slots_equal_map(const EngineDesign& design, std::string_view label) {
  // The binding is made from the same design and slots that are read afterwards, so the slots have
  // to be built first.
  const TrimmedSlots slots(design);
  const OctetSettingsBinding binding(design, slots);
  const OctetSettings bound = octet_settings(binding, slots);
  // This is exact equality of whole records, with no tolerance, so both forms must do the same
  // arithmetic in every field. A NaN in a compared floating-point field would normally fail even
  // when both sides hold it.
  EXPECT_EQ(bound, octet_settings(design, trimmed_control_values(design))) << label;
}

TEST(OctetSettings, SlotFormEqualsMapForm) {
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    EngineDesign design = test::octet_family_design(feature);
    // For the Split these entries state 10 voices and a spread of 7, so the binding has to carry
    // figures from the manual as well as control values. The fallbacks of 6 and 0 would not match
    // the map form.
    design.manual.values.push_back(octet_settings_value("voice count", "10"));
    design.manual.values.push_back(octet_settings_value("poly-to-unison note difference", "7"));
    test::octet_store_spread(design);
    octet_settings_expect_slots_equal_map(design, feature);
    // A design without any control reads the fixed values and zeros alike.
    octet_settings_expect_slots_equal_map(test::design_with({feature}), feature);
  }
}

// Slots, binding and the result are all set up before counting starts, so whatever they allocate
// is left out. Only the repeated read through the binding has to stay off the heap, which means it
// cannot build a map or search the manual by way of temporary strings.
TEST(OctetSettings, SlotFormAllocatesNothing) {
  EngineDesign design = test::octet_family_design("split");
  test::octet_store_spread(design);
  const TrimmedSlots slots(design);
  const OctetSettingsBinding binding(design, slots);
  OctetSettings s;
  {
    // The inner scope limits the counter's lifetime to the loop and its check.
    const test::CountedHeapCalls heap;
    for (int i = 0; i < 4; ++i) s = octet_settings(binding, slots);
    EXPECT_EQ(heap.calls(), 0u);
  }
  // Confirms that the counted reads filled the record: 6 is the Split's voice count when no figure
  // is stated, while another model would give 8 or 5.
  EXPECT_EQ(s.voice_count, 6u);
}

// Runs the same choice and mapping on complete fixture designs, with their own default values,
// where the tests above use small designs made for one control.
TEST(OctetSettings, InstantiatedFixtures) {
  struct Case {
    std::string_view model;
    OctetFamilyModel family;
    std::uint64_t voices;
    double volume;  // the table's default
  };
  const Case cases[] = {
      {"octet", OctetFamilyModel::Octet, 8, 0.6},
      {"horn", OctetFamilyModel::Horn, 8, 0.6},
      {"split", OctetFamilyModel::Split, 6, 0.6},
      {"quint", OctetFamilyModel::Quint, 5, -1.0},
  };
  for (const Case& c : cases) {
    const EngineDesign design = test::instantiate_fixture(test::read_design_fixture(c.model));
    // Without this, a fixture lacking its feature would quietly be read as another model, usually
    // Octet. A failure here ends the whole test, so the fixtures after it are not tried.
    ASSERT_TRUE(test::feature_on(design, c.model)) << c.model;
    EXPECT_EQ(octet_family_model(design.features), c.family) << c.model;
    const OctetSettings s = octet_settings(design, trimmed_control_values(design));
    EXPECT_EQ(s.voice_count, c.voices) << c.model;
    // A negative volume in the table means there is no expected figure, as for quint. Real volumes
    // do not go below 0, so the marker cannot clash with one.
    if (c.volume >= 0.0) {
      EXPECT_DOUBLE_EQ(s.volume, c.volume) << c.model;
    }
    // Repeats the comparison of slot form and map form on the full design, which may hold controls
    // and manual entries that the small designs do not.
    octet_settings_expect_slots_equal_map(design, c.model);
  }
}

#undef OCTET_FIELD
#undef OCTET_SPLIT_ON

}  // namespace
}  // namespace engine
