#include "engine/src/controls/manual_controls.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

ModelValue value(std::string name, std::string text, std::optional<std::string> unit = {},
                 PageList pages = {1}) {
  ModelValue v;
  v.name = std::move(name);
  v.value = std::move(text);
  v.unit = std::move(unit);
  v.pages = std::move(pages);
  return v;
}

ModelParameter parameter(std::string name, std::string text, std::optional<std::string> unit = {}) {
  ModelParameter p;
  p.name = std::move(name);
  p.value = std::move(text);
  p.unit = std::move(unit);
  p.pages = {2};
  return p;
}

ModelBehaviour behaviour(std::string id, std::string block, std::vector<ModelParameter> params) {
  ModelBehaviour b;
  b.id = std::move(id);
  b.block = std::move(block);
  b.parameters = std::move(params);
  return b;
}

const Control* find(const ManualControls& mc, std::string_view name) {
  for (const Control& c : mc.controls) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

ManualControls from_values(std::vector<ModelValue> values) {
  ManualModel manual;
  manual.values = std::move(values);
  return manual_controls(manual);
}

TEST(ManualControls, EmptyManualGivesTheFallbacks) {
  const ManualControls mc = manual_controls(ManualModel{});
  struct Row {
    std::string_view name;
    double min, max, def;
  };
  const Row rows[] = {
      {"tempo", 40, 300, 170},        {"tuning", -700, 700, 0},
      {"reference_pitch", 20, 2000, 110}, {"gate_pulse_width", 0.001, 200, 9},
      {"decay", 0.2, 2.5, 2.5},       {"steps_per_measure", 1, 16, 16},
      {"cutoff", 0, 1, 0.5},          {"resonance", 0, 1, 0},
      {"env_mod", 0, 1, 0},           {"accent", 0, 1, 0},
      {"volume", 0, 1, 1},            {"width", 0, 1, 0.5},
      {"waveform_position", 0, 2, 0},
  };
  ASSERT_EQ(mc.controls.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Control& c = mc.controls[i];
    EXPECT_EQ(c.name, rows[i].name);
    EXPECT_EQ(c.min, rows[i].min) << c.name;
    EXPECT_EQ(c.max, rows[i].max) << c.name;
    EXPECT_EQ(c.default_value, rows[i].def) << c.name;
    EXPECT_FALSE(c.range_from_manual) << c.name;
    EXPECT_FALSE(c.default_from_manual) << c.name;
    EXPECT_TRUE(c.pages.empty()) << c.name;
  }
  EXPECT_EQ(find(mc, "cutoff")->source, "the manual model states no range for CUTOFF FREQ");
  EXPECT_EQ(find(mc, "tempo")->source, "no tempo range found in the manual model");
}

TEST(ManualControls, TuningInSemitonesOrCents) {
  const auto semis = from_values({value("master tune range", "\u00b12 semitones", "semitone")});
  EXPECT_EQ(find(semis, "tuning")->min, -200.0);
  EXPECT_EQ(find(semis, "tuning")->max, 200.0);
  const auto cents = from_values({value("master tune range", "\u00b150", "cents")});
  EXPECT_EQ(find(cents, "tuning")->max, 50.0);
}

TEST(ManualControls, TempoAndDecayFromFigures) {
  const auto mc = from_values({value("tempo", "60 to 240", "bpm"),
                               value("decay time", "10 ms to 10 s"),
                               value("decay position", "center")});
  EXPECT_EQ(find(mc, "tempo")->default_value, 150.0);
  const Control* decay = find(mc, "decay");
  EXPECT_DOUBLE_EQ(decay->min, 0.01);
  EXPECT_EQ(decay->max, 10.0);
  EXPECT_DOUBLE_EQ(decay->default_value, 5.005);
  EXPECT_TRUE(decay->default_from_manual);
}

TEST(ManualControls, StatedTimesGiveAttackReleaseAndModulationDelay) {
  const auto mc = from_values({value("attack time", "2 ms to 500 ms"), value("release time", "0.1 to 2", "s"),
                               value("modulation rate", "0 to 20", "Hz"),
                               value("modulation delay", "0 to 2", "s", {4})});
  struct Row {
    std::string_view name;
    double min, max, def;
  };
  const Row rows[] = {
      {"attack", 0.002, 0.5, 0.002},
      {"release", 0.1, 2.0, 0.1 + 1.9 * 0.05},  // a twentieth of the way up
      {"lfo_delay", 0.0, 2.0, 0.0},
  };
  for (const Row& row : rows) {
    const Control* c = find(mc, row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->unit, "s") << row.name;
    EXPECT_DOUBLE_EQ(c->min, row.min) << row.name;
    EXPECT_DOUBLE_EQ(c->max, row.max) << row.name;
    EXPECT_DOUBLE_EQ(c->default_value, row.def) << row.name;
    EXPECT_TRUE(c->range_from_manual) << row.name;
    EXPECT_FALSE(c->note.empty()) << row.name;
  }
  EXPECT_EQ(find(mc, "lfo_delay")->pages, PageList{4});
  // Without a stated modulation rate there is no delay to give.
  EXPECT_EQ(find(from_values({value("modulation delay", "0 to 2", "s")}), "lfo_delay"), nullptr);
}

// A figure too large for a double reads as infinity; no control may take
// its range or starting value from it, and a later finite figure answers.
TEST(ManualControls, FiguresThatAreNotFiniteAreNotStated) {
  const std::string huge = "1" + std::string(400, '0');
  const auto mc = from_values({value("tempo", "40 to " + huge, "bpm"),
                               value("tempo", "60 to 120", "bpm", {5}),
                               value("master tune range", huge, "cents"),
                               value("reference frequency", huge + " Hz", "Hz"),
                               value("attack time", "2 ms to " + huge + " ms"),
                               value("release time", "0 to " + huge, "s"),
                               value("sustain level", "0 to " + huge, "%"),
                               value("modulation rate", "-" + huge + " to 20", "Hz"),
                               value("pitch bend range", huge + " semitones"),
                               value("waveform switch positions", huge)});
  const Control* tempo = find(mc, "tempo");
  EXPECT_EQ(std::pair(tempo->min, tempo->max), std::pair(60.0, 120.0));
  EXPECT_EQ(tempo->pages, PageList{5});
  EXPECT_EQ(find(mc, "tuning")->max, 700.0);
  EXPECT_FALSE(find(mc, "tuning")->range_from_manual);
  EXPECT_EQ(find(mc, "reference_pitch")->default_value, 110.0);
  EXPECT_FALSE(find(mc, "reference_pitch")->default_from_manual);
  EXPECT_EQ(find(mc, "waveform_position")->max, 2.0);
  for (const std::string_view name : {"attack", "release", "sustain", "lfo_rate", "pitch_bend"}) {
    EXPECT_EQ(find(mc, name), nullptr) << name;
  }
}

TEST(ManualControls, ModulationRateAddsDepthBehindIt) {
  const auto mc = from_values({value("modulation rate", "0 to 20", "Hz")});
  const Control* rate = find(mc, "lfo_rate");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->min, 0.001);
  EXPECT_DOUBLE_EQ(rate->default_value, std::sqrt(0.02));
  EXPECT_EQ((rate + 1)->name, "lfo_depth");
  EXPECT_EQ((rate + 1)->source, rate->source);
}

TEST(ManualControls, SustainNeedsAPercentSign) {
  EXPECT_EQ(find(from_values({value("sustain level", "0 to 100", "%")}), "sustain")->max, 1.0);
  EXPECT_EQ(find(from_values({value("sustain level", "0 to 100")}), "sustain"), nullptr);
}

TEST(ManualControls, ModesAndDestinationsFromBehaviours) {
  ManualModel manual;
  manual.behaviours = {
      behaviour("env", "articulator", {parameter("modes", "A, B")}),
      behaviour("lfo", "modulator",
                {parameter("modulation rate", "0.1 to 10", "Hz"),
                 parameter("destinations", "OFF, filter, FM, pitch")}),
  };
  const auto mc = manual_controls(manual);
  ASSERT_NE(find(mc, "articulator_mode"), nullptr);
  EXPECT_EQ(find(mc, "articulator_mode")->max, 1.0);
  const Control* destination = find(mc, "lfo_destination");
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(destination->max, 3.0);
  EXPECT_EQ(destination->default_value, 2.0);

  manual.behaviours[0].parameters[0].value = "A";
  manual.behaviours[1].parameters[1].value = "OFF and filter";
  const auto fewer = manual_controls(manual);
  EXPECT_EQ(find(fewer, "articulator_mode"), nullptr);
  EXPECT_EQ(find(fewer, "lfo_destination")->max, 1.0);
  EXPECT_EQ(find(fewer, "lfo_destination")->default_value, 1.0);
}

TEST(ManualControls, PitchWheelAmounts) {
  struct Case {
    std::string text;
    std::optional<std::string> unit;
    std::optional<double> amount;
  };
  const Case cases[] = {
      {"2 semitones", {}, 200.0},     {"\u00b17", "perfect fifth", 4900.0},
      {"an octave", {}, 1200.0},      {"200 cents", {}, 200.0},
      {"as far as it goes", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto mc = from_values({value("pitch bend range", c.text, c.unit)});
    const Control* bend = find(mc, "pitch_bend");
    EXPECT_EQ(bend ? std::optional(bend->max) : std::nullopt, c.amount) << c.text;
  }
}

TEST(ManualControls, FootageMarksGiveOctaves) {
  EXPECT_EQ(find(from_values({value("footage", "16', 8', 4'")}), "octave")->min, -1.0);
  EXPECT_EQ(find(from_values({value("footage", "16', 8', 4'")}), "octave")->max, 1.0);
  EXPECT_EQ(find(from_values({value("footage", "16', 8'")}), "octave")->max, 1.0);
  EXPECT_EQ(find(from_values({value("footage", "16'")}), "octave"), nullptr);
}

TEST(ManualControls, KnobPositionsAndSources) {
  const auto mc = from_values({value("width position", "full clockwise", {}, {3}),
                               value("volume position", "center", {}, {5})});
  const Control* width = find(mc, "width");
  EXPECT_EQ(width->default_value, 1.0);
  EXPECT_TRUE(width->default_from_manual);
  EXPECT_FALSE(width->range_from_manual);
  EXPECT_EQ(width->source,
            "the manual model states width position = full clockwise for WIDTH, on page(s) 3");
  const Control* volume = find(mc, "volume");
  EXPECT_EQ(volume->default_value, 1.0);
  EXPECT_FALSE(volume->default_from_manual);
  EXPECT_EQ(volume->pages, (PageList{5}));
}

}  // namespace
}  // namespace engine
