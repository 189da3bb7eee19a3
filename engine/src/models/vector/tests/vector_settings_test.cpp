/*
 * Stored control values and manual entries go in, and the numbers the vector model plays by come
 * out. The controls are read by vector_settings along two routes, from the values effective_values
 * gives and from the slots an Engine holds, and both must give equal settings. Manual entries are
 * put together by hand through vector_value and vector_manual, then searched for a voice limit and
 * a chorus cutoff, where defaults, bounds and the choice among several entries are pinned. No
 * audio is rendered.
 */
#include "engine/src/models/vector/vector_settings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/vector/tests/vector_test_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

ModelValue vector_value(std::string name, std::string value, std::string block = {}) {
  ModelValue v;
  v.name = std::move(name);
  v.value = std::move(value);
  // Set only for a named block, so in the other cases the entry's name alone has to carry the
  // words searched for.
  if (!block.empty()) v.applies_to = std::move(block);
  return v;
}

ManualModel vector_manual(std::vector<ModelValue> values) {
  ManualModel manual;
  manual.values = std::move(values);
  return manual;
}

// Every control a different value, crossing the switch points and the
// rounding of positions, as a user would store them.
EngineDesign vector_spread_design() {
  EngineDesign design = test::vector_test_design();
  double v = 0.137;
  for (const Control& control : design.controls) {
    // A control without a finite range counts as one unit wide, which keeps an infinite span out
    // of the product below.
    const double span = std::isfinite(control.max - control.min) ? control.max - control.min : 1.0;
    design.document.controls[std::string(control.name)] = control.min + span * v;
    // Walks through (0, 1] without repeating the previous value: 0.137, 0.523, then 1.179 less 1,
    // which is 0.179. From v at most 1 the step gives at most 1.99, so one subtraction is enough
    // to keep the stored value between min and max.
    v = v * 1.7 + 0.29;
    if (v > 1.0) v -= 1.0;
  }
  return design;
}

TEST(VectorSettings, SlotFormMatchesTheMapForm) {
  const EngineDesign design = vector_spread_design();
  Engine engine(design);
  const TrimmedSlots& slots = EngineTestAccess::core(engine).values;
  const VectorSettings from_map = vector_settings(design, effective_values(design, {}));
  const VectorSettings from_slots = vector_settings(VectorSettingsBinding(slots), slots);
  EXPECT_EQ(from_map, from_slots);
  // The spread reaches the fields: not the record's defaults.
  EXPECT_NE(from_map, VectorSettings{});
  // Neighbouring oscillators must differ too, or a reader that took one control for both could
  // pass in both forms.
  EXPECT_NE(from_map.osc[0].wave, from_map.osc[1].wave);
}

TEST(VectorSettings, ReadsTheirControlsAsStated) {
  const EngineDesign design = test::vector_test_design(
      {{"osc_b_wave", 40}, {"osc_b_coarse", -2.5}, {"osc_b_level", 0.7}, {"vec_x", 0.25}, {"venv_dir", 1.6},
       {"venv_mode", 2}, {"lfo_wave", 3}, {"venv_x3", 0.4}, {"venv_y5", 0.9}, {"mod", 0.3}, {"aeg_s", 0.6}});
  const VectorSettings s = vector_settings(design, effective_values(design, {}));
  // 40 lies past the last of the 32 waves and is held at code 31.
  EXPECT_EQ(s.osc[1].wave, 31u);
  EXPECT_EQ(s.osc[1].coarse, -3.0);  // halves away from zero
  EXPECT_EQ(s.osc[1].level, 0.7);
  EXPECT_EQ(s.vec_x, 0.25);
  // Choices are rounded to the nearest code: 1.6 gives 2.
  EXPECT_EQ(s.venv_dir, 2u);
  EXPECT_EQ(s.venv_mode, 2u);
  EXPECT_EQ(s.lfo_wave, 3u);
  // Control names count the points from 1 and the array from 0, so venv_x3 lands in points[2] and
  // venv_y5 in points[4].
  EXPECT_EQ(s.points[2].x, 0.4);
  EXPECT_EQ(s.points[4].y, 0.9);
  EXPECT_EQ(s.mod_wheel, 0.3);
  EXPECT_EQ(s.aeg.sustain, 0.6);
}

TEST(VectorSettings, MonoFromAVoiceModeThatRoundsToOne) {
  for (const auto& [mode, mono] : {std::pair{0.0, false}, std::pair{0.49, false}, std::pair{0.5, true},
                                   std::pair{1.0, true}}) {
    const EngineDesign design = test::vector_test_design({{"voice_mode", mode}});
    EXPECT_EQ(vector_settings(design, effective_values(design, {})).mono, mono) << mode;
  }
}

TEST(VectorManual, VoiceLimitFromTheValueNamingVoiceAndCount) {
  struct Case {
    std::string what;
    std::vector<ModelValue> values;
    std::uint64_t want;
  };
  // The limit stays within 1 to 16 and is 8 when nothing usable is found. Both words must occur in
  // one entry, though the block may supply one of them. In the last case 2 and 32 are passed over,
  // as each entry has just one of the words, and the third gives 12.
  const Case cases[] = {
      {"eight", {vector_value("Voice count", "8 voices")}, 8},
      {"sixteen", {vector_value("Voice count", "16")}, 16},
      {"zero gives one", {vector_value("Voice count", "0")}, 1},
      {"above 16 gives 16", {vector_value("Voice count", "32 voices")}, 16},
      {"rounded", {vector_value("voice count", "5.5")}, 6},
      {"no number", {vector_value("Voice count", "many")}, 8},
      {"no record", {vector_value("Filter", "24 dB")}, 8},
      {"the block's name counts", {vector_value("Count", "4", "Voice Board")}, 4},
      {"one word is not enough",
       {vector_value("Voice assign", "2 modes"), vector_value("Count of waves", "32"),
        vector_value("Voice count", "12")},
       12},
  };
  for (const Case& c : cases) EXPECT_EQ(vector_voice_limit(vector_manual(c.values)), c.want) << c.what;
}

TEST(VectorManual, ChorusCutoffFromTheManual) {
  struct Case {
    std::string what;
    std::vector<ModelValue> values;
    double want;
  };
  // Results stay within 200 Hz to 20 kHz, with 7000 as the default. An entry in megahertz does not
  // qualify, so the search goes on to 9 kHz; "0 Hz" does qualify and ends the search, giving the
  // default and not the 8 kHz behind it.
  const Case cases[] = {
      {"8 kHz", {vector_value("Chorus cutoff", "8 kHz")}, 8000.0},
      {"300 kHz is held at 20 kHz", {vector_value("Chorus cutoff frequency", "300 kHz")}, 20000.0},
      {"hertz", {vector_value("Chorus low-pass cutoff", "5500 Hz")}, 5500.0},
      {"held at 200 Hz", {vector_value("Chorus cutoff", "50 Hz")}, 200.0},
      {"megahertz passed over",
       {vector_value("Chorus cutoff", "1 MHz"), vector_value("Chorus cutoff", "9 kHz")},
       9000.0},
      {"none", {}, 7000.0},
      {"not in hertz", {vector_value("Chorus cutoff", "high")}, 7000.0},
      {"one word is not enough", {vector_value("Filter cutoff", "8 kHz")}, 7000.0},
      {"the first that qualifies decides", {vector_value("Chorus cutoff", "0 Hz"), vector_value("Chorus cutoff", "8 kHz")},
       7000.0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_frequency_reading(vector_manual(c.values)), c.want) << c.what;
}

}  // namespace
}  // namespace engine
